#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a consumer against it
# twice: with find_package(termcmd) and with pkg-config.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libtermcmd_module.so' -printf '%h\n' | head -n1)
test -n "$libdir" || { echo "FAIL: libtermcmd_module.so not installed"; exit 1; }
test -f "$prefix/include/termcmd/platform_abi.h" || { echo "FAIL: header not installed"; exit 1; }
soname=$(objdump -p "$libdir/libtermcmd_module.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtermcmd_module.so.1" ] || { echo "FAIL: soname is '$soname'"; exit 1; }
echo "ok: installed module, static library and header; soname $soname"

cmake -S "$source_dir/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/cmake-build/consumer"
"$scratch/cmake-build/consumer_static"
echo "ok: find_package consumer (shared and static)"

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc "$source_dir/consumer/consumer.c" $(pkg-config --cflags --libs termcmd) -o "$scratch/pc-consumer"
LD_LIBRARY_PATH=$libdir "$scratch/pc-consumer"
echo "ok: pkg-config consumer"
