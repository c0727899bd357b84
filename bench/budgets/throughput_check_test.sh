#!/usr/bin/env bash
# The throughput mix's transcript check (check_mix_transcript in
# bench/throughput-mix.sh) on real runs of a small mix: each transcript,
# text and JSON, passes as it is and fails when termsim failed, when its
# outcome is not "passed" or when a record did not finish.
#
#   bash bench/budgets/throughput_check_test.sh TERMSIM
set -euo pipefail
termsim=$1
# shellcheck source=bench/throughput-mix.sh
source "$(dirname "$0")/../throughput-mix.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
write_mix "$work" 60
failures=0

# expect NAME STATUS REASON FORMAT FILE RECORDS TERMSIM-STATUS (REASON empty: none given)
expect() {
  local name=$1 want=$2 reason=$3 status=0
  shift 3
  check_mix_transcript "$@" 2>"$work/reason" || status=$?
  local told=0
  if [ -z "$reason" ]; then [ ! -s "$work/reason" ] && told=1; else grep -qF -- "$reason" "$work/reason" && told=1; fi
  if [ "$status" -ne "$want" ] || [ "$told" -ne 1 ]; then
    echo "FAIL $name: status $status (expected $want), reason: $(cat "$work/reason")"
    failures=$((failures + 1))
  fi
}

for format in text json; do
  options=()
  [ "$format" = text ] || options=(--json)
  file="$work/transcript.$format"
  "$termsim" "${MIX_ARGS[@]}" "${options[@]}" >"$file"
  expect "$format: a passed run" 0 "" "$format" "$file" 60 0
  expect "$format: a record short" 1 "60 of 61 records finished" "$format" "$file" 61 0
  expect "$format: termsim failed" 1 "termsim exited with 1" "$format" "$file" 60 1

  status=0
  "$termsim" "${MIX_ARGS[@]}" "${options[@]}" --max-records 20 >"$file" || status=$?
  expect "$format: stopped by the loop guard" 1 'the outcome is "loop guard", not "passed"' \
    "$format" "$file" 60 0
  expect "$format: its exit status comes first" 1 "termsim exited with $status" \
    "$format" "$file" 60 "$status"
done

[ "$failures" -eq 0 ] && echo "throughput check: every case passed"
exit $((failures > 0))
