#!/usr/bin/env bash
# Reports the static data of the built module and checks that it leaves
# room for the 2048-byte private stack in one 64 KiB segment, the bound the
# module keeps. Counted: writable data (.data, .bss) and constant
# data (.rodata, .data.rel.ro), the module's whole data segment.
#
#   check_static_data.sh LIBRARY
#
# With SANITIZED=1 the library carries the sanitizers' own data, which says
# nothing of the module's: the check is skipped (exit status 77).
set -euo pipefail
lib=$1
if [ "${SANITIZED:-0}" = 1 ]; then
  echo "skipped: a sanitizer build holds the sanitizers' data besides the module's"
  exit 77
fi
nm=${NM:-nm}
size=${SIZE:-size}
stack=2048
segment=65536

section() { "$size" -A "$lib" | awk -v s="$1" '$1 == s {print $2; found=1} END {if (!found) print 0}'; }
data=$(section .data)
bss=$(section .bss)
rodata=$(section .rodata)
relro=$(section .data.rel.ro)
writable=$((data + bss))
constant=$((rodata + relro))
total=$((writable + constant))

echo "static data of $(basename "$lib"):"
printf '  %-26s %6d bytes (.data %d, .bss %d)\n' writable "$writable" "$data" "$bss"
printf '  %-26s %6d bytes (.rodata %d, .data.rel.ro %d)\n' constant "$constant" "$rodata" "$relro"
printf '  %-26s %6d bytes\n' "total" "$total"
printf '  %-26s %6d bytes of %d\n' "with the private stack" "$((total + stack))" "$segment"
echo "largest objects:"
"$nm" -S -C --size-sort --defined-only "$lib" | awk '$3 ~ /^[bBdDrR]$/' | tail -n 8 |
  while read -r _ hexsize type name; do printf '  %6d %s %s\n' "$((16#$hexsize))" "$type" "$name"; done

if [ $((total + stack)) -gt $segment ]; then
  echo "FAIL: the static data and the private stack need more than one 64 KiB segment"
  exit 1
fi
if [ "$writable" -eq 0 ]; then
  echo "FAIL: no writable data found; is $lib the module?"
  exit 1
fi
echo "ok: static data and stack fit one 64 KiB segment"
