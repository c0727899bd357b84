#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks what went where and
# builds the consumers against it.
set -euo pipefail
build=$1
source "$(dirname "$0")/installed.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(module_libdir "$prefix")
test -n "$libdir" || { echo "FAIL: libtermcmd_module.so not installed"; exit 1; }
for file in include/termcmd/platform_abi.h include/termcmd/host_protocol.h include/termcmd/sim/terminal.h bin/termsim \
    share/doc/termcmd/examples/run-all share/doc/termcmd/examples/minimal_host.c \
    share/doc/termcmd/editors/nvim/lua/termsim/init.lua share/doc/termcmd/editors/vscode/package.json; do
    test -f "$prefix/$file" || { echo "FAIL: $file not installed"; exit 1; }
done
ls "$prefix"/share/man/man1/termsim.1* >/dev/null 2>&1 || { echo "FAIL: no man page"; exit 1; }
soname=$(objdump -p "$libdir/libtermcmd_module.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtermcmd_module.so.1" ] || { echo "FAIL: soname is '$soname'"; exit 1; }
echo "ok: installed module, libraries, headers, termsim, man page, examples; soname $soname"

check_termsim "$prefix" "$scratch"
check_consumers "$prefix" "$scratch"
