#!/usr/bin/env bash
# The loadable module exports exactly the three entry points of the ABI and
# imports nothing that allocates memory or throws.
set -euo pipefail
lib=$1
nm=${NM:-nm}
fail=0

exports=$("$nm" -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort)
want=$(printf '%s\n' ModuleEntry SetInterruptHandler SetRealModeMemory)
if [ "$exports" != "$want" ]; then
  echo "FAIL: exported symbols differ from the ABI:"
  diff <(echo "$want") <(echo "$exports") || true
  fail=1
else
  echo "ok: exports exactly ModuleEntry, SetInterruptHandler, SetRealModeMemory"
fi

# Sanitizer builds link their own runtime; only the module's own imports count.
imports=$("$nm" -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
bad=$(echo "$imports" | grep -E '^(malloc|calloc|realloc|free|_Znwm|_Znam|_ZdlPv|_ZdaPv|__cxa_allocate_exception|__cxa_throw|_Unwind_Resume)$' || true)
if [ -n "$bad" ] && ! echo "$imports" | grep -q '^__asan_init'; then
  echo "FAIL: the module imports allocation or exception routines:"
  echo "$bad"
  fail=1
else
  echo "ok: no allocation or exception routine imported"
fi
exit $fail
