# shellcheck shell=bash
# Sourced by the install checks: what a user does with a termcmd installed
# under PREFIX, with WORK as a scratch folder.
consumer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/consumer

module_libdir() {
    find "$1" -name 'libtermcmd_module.so' -printf '%h\n' | head -n1
}

# The installed termsim runs the installed examples (run-all takes it from
# the PATH), and runs one with the installed shared module.
check_termsim() {
    local prefix=$1 work=$2 examples=$1/share/doc/termcmd/examples
    PATH=$prefix/bin:$PATH "$examples/run-all" >"$work/run-all.log" ||
        { cat "$work/run-all.log"; echo "FAIL: the installed examples"; return 1; }
    tail -n1 "$work/run-all.log"
    (cd "$examples/serial-exchange" &&
        "$prefix/bin/termsim" serial-exchange.tsim --input serial-exchange.events \
            --serial1 loopback --module "$(module_libdir "$prefix")/libtermcmd_module.so.1" \
            >"$work/module.log") ||
        { cat "$work/module.log"; echo "FAIL: termsim with the installed module"; return 1; }
    echo "ok: the installed termsim runs the installed examples, also with --module"
}

# Builds the consumers and runs them: with find_package(termcmd) (shared
# module, static module, simulated terminal) and with pkg-config, whose
# flags must be plain paths. SYSROOT, when given, is the folder the tree of
# an unpacked package stands in (its pkg-config file names /usr).
check_consumers() {
    local prefix=$1 work=$2 sysroot=${3:-} libdir flags
    libdir=$(module_libdir "$prefix")
    test -n "$libdir" || { echo "FAIL: no libtermcmd_module.so under $prefix"; return 1; }

    cmake -S "$consumer_dir" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/cmake-build" >/dev/null
    LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer"
    "$work/cmake-build/consumer_static"
    "$work/cmake-build/sim_consumer"
    echo "ok: find_package consumers (shared, static, simulated terminal)"

    if cmake -S "$consumer_dir" -B "$work/cmake-wrong" -DCMAKE_PREFIX_PATH="$prefix" \
        -DTERMCMD_WANTED=2.0 >"$work/wrong.log" 2>&1; then
        echo "FAIL: find_package(termcmd 2.0) accepted version 1"; return 1
    fi
    grep -q 'compatible with requested version "2.0"' "$work/wrong.log" ||
        { echo "FAIL: find_package(termcmd 2.0) failed for another reason:"; cat "$work/wrong.log"; return 1; }
    echo "ok: find_package(termcmd 2.0) refuses version 1"

    flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$sysroot \
        pkg-config --cflags --libs termcmd)
    case " $flags " in
    *..* | *//*) echo "FAIL: pkg-config flags are not plain paths: $flags"; return 1 ;;
    esac
    # shellcheck disable=SC2086 # pkg-config gives several flags
    cc "$consumer_dir/consumer.c" $flags -o "$work/pc-consumer"
    LD_LIBRARY_PATH=$libdir "$work/pc-consumer"
    echo "ok: pkg-config consumer"
}
