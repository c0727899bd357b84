#!/usr/bin/env bash
# Builds the Debian package of the build, checks its control fields and
# file list, unpacks it into a scratch root (never into the system) and
# uses termsim, the examples and the libraries from there.
set -euo pipefail
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool (Debian's dpkg-dev)"; exit 77; }
done
source "$(dirname "$0")/installed.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
debs=("$scratch"/out/termcmd_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then echo "FAIL: not one termcmd_*.deb"; exit 1; fi
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(basename "$deb")" = "termcmd_${version}_$(dpkg --print-architecture).deb" ] ||
    { echo "FAIL: package file $(basename "$deb")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = termcmd ] || { echo "FAIL: Package $(field Package)"; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "FAIL: Version $(field Version)"; exit 1; }
[ "$(field Section)" = devel ] || { echo "FAIL: Section $(field Section)"; exit 1; }
field Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' || { echo "FAIL: Maintainer $(field Maintainer)"; exit 1; }
field Description | sed -n 2p | grep -q . || { echo "FAIL: no long description"; exit 1; }
# The C and C++ runtimes and the libraries termsim links (the interactive
# terminal's curses; the studio's web server is header-only Boost), each
# with the lowest version that dpkg-shlibdeps found the binaries need.
depends=$(field Depends)
for needed in libc6 libstdc++6 libncurses6; do
    echo "$depends" | sed 's/, /\n/g' | grep -q "^$needed (>= [0-9][^)]*)$" ||
        { echo "FAIL: Depends '$depends' lacks $needed"; exit 1; }
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs | grep -qx "libtermcmd_module 1 termcmd (>= $version)" ||
    { echo "FAIL: no shlibs entry for the module"; exit 1; }
echo "ok: control fields; Depends: $depends"
# What `apt install ./termcmd_*.deb` would do here, simulated only.
if command -v apt-get >/dev/null; then
    (cd "$(dirname "$deb")" && apt-get install --simulate "./$(basename "$deb")") \
        >"$scratch/apt.log" 2>&1 || true
    grep -q "^Inst termcmd ($version " "$scratch/apt.log" ||
        { cat "$scratch/apt.log"; echo "FAIL: apt would not install the package"; exit 1; }
    echo "ok: apt would install it with its dependencies"
fi

dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "/", $6); print $6, $7, $8 }' >"$scratch/files"
libdir=$(awk '$1 ~ /\/libtermcmd_module\.so$/ { sub(/\/[^\/]*$/, "", $1); print $1 }' "$scratch/files")
[ -n "$libdir" ] || { echo "FAIL: no libtermcmd_module.so in the package"; exit 1; }
# The libraries in Debian's multiarch folder, where its tools look.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$libdir" = "/usr/lib/$multiarch" ] || { echo "FAIL: libraries in $libdir, not /usr/lib/$multiarch"; exit 1; }
expected=(
    "/usr/bin/termsim"
    "$libdir/libtermcmd_module.so.$version"
    "$libdir/libtermcmd_module.so.1 -> libtermcmd_module.so.$version"
    "$libdir/libtermcmd_module.so -> libtermcmd_module.so.1"
    "$libdir/libtermcmd_module_static.a"
    "$libdir/libtermcmd_sim.a"
    "/usr/include/termcmd/platform_abi.h"
    "/usr/include/termcmd/host_protocol.h"
    "/usr/include/termcmd/sim/terminal.h"
    "$libdir/cmake/termcmd/termcmdConfig.cmake"
    "$libdir/cmake/termcmd/termcmdConfigVersion.cmake"
    "$libdir/cmake/termcmd/termcmdTargets.cmake"
    "$libdir/pkgconfig/termcmd.pc"
    "/usr/share/man/man1/termsim.1.gz"
    "/usr/share/bash-completion/completions/termsim"
    "/usr/share/zsh/vendor-completions/_termsim"
    "/usr/share/doc/termcmd/examples/run-all"
    "/usr/share/doc/termcmd/examples/goods-receiving/goods-receiving.tsim"
    "/usr/share/doc/termcmd/examples/minimal_host.c"
    "/usr/share/doc/termcmd/copyright"
    "/usr/share/doc/termcmd/changelog.gz"
)
for entry in "${expected[@]}"; do
    grep -qxF -- "$entry" <(sed 's/ *$//' "$scratch/files") ||
        { echo "FAIL: the package lacks $entry"; cat "$scratch/files"; exit 1; }
done
if grep -v '^/usr/' "$scratch/files" | grep -vxE '/ *|/usr/ *'; then
    echo "FAIL: files outside /usr"; exit 1
fi
echo "ok: file list ($(wc -l <"$scratch/files") entries)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
shown=$(LD_LIBRARY_PATH=$root$libdir "$root/usr/bin/termsim" --version)
[ "$shown" = "termsim $version" ] || { echo "FAIL: termsim --version says '$shown'"; exit 1; }
echo "ok: $shown from the package"
gzip -dc "$root/usr/share/man/man1/termsim.1.gz" | grep '^RUNNING A SCRIPT$' >/dev/null ||
    { echo "FAIL: the man page does not read back"; exit 1; }

# The copyright file carries the tree's licence whole; the changelog names
# this version.
root_doc=$root/usr/share/doc/termcmd
grep -qx 'License: Expat' "$root_doc/copyright" || { echo "FAIL: copyright names no licence"; exit 1; }
licence=$(dirname "$0")/../../LICENSE
sed -n '/^License: Expat$/,$p' "$root_doc/copyright" | tail -n +2 | sed 's/^ \.$//; s/^ //' |
    cmp -s - <(sed -n '/^Permission/,$p' "$licence") || { echo "FAIL: copyright differs from LICENSE"; exit 1; }
gzip -dc "$root_doc/changelog.gz" | head -n1 | grep -q "^termcmd ($version) " ||
    { echo "FAIL: the changelog does not begin with $version"; exit 1; }
echo "ok: copyright from LICENSE, changelog of $version"

# Debian's own package checker finds no error.
if command -v lintian >/dev/null; then
    status=0
    lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
    if [ "$status" -gt 1 ] || grep -q '^E: ' "$scratch/lintian.log"; then
        cat "$scratch/lintian.log"; echo "FAIL: lintian reports errors (status $status)"; exit 1
    fi
    echo "ok: lintian, no error ($(grep -c '^W: ' "$scratch/lintian.log") warnings)"
elif [ "${CI:-}" = true ]; then
    echo "FAIL: no lintian in CI (scripts/setup installs it)"; exit 1
else
    echo "note: no lintian here; the package was not checked by it"
fi

check_termsim "$root/usr" "$scratch"
check_consumers "$root/usr" "$scratch" "$root"
