#!/usr/bin/env bash
# Cases of bench/budgets/compare: each a stored file, a measured file, the
# status it must end with and a line its output must hold.
#
#   bash bench/budgets/compare_test.sh
set -euo pipefail
compare="$(dirname "$0")/compare"
# shellcheck source=bench/budgets/check_support.sh
source "$(dirname "$0")/check_support.sh"

# check NAME STORED MEASURED STATUS EXPECTED-LINE (files as printf formats)
check() {
  printf "$2" >"$work/stored"
  printf "$3" >"$work/measured"
  expect_output "$1" "$4" "$5" "$compare" "$work/stored" "$work/measured"
}

header='# a comment\n\n'
check "exactly +10% passes" "${header}module.A 1000\n" "module.A 1100\n" 0 "module.A"
check "over +10% fails, naming the measure, stored and measured" \
  "module.A 1000\ntermsim.text 2000\n" "module.A 1000\ntermsim.text 2201\n" 1 \
  "budget failed: termsim.text: measured 2201 instructions, stored 2000 (+10.1%, more than +10%)"
check "a fall within 10% is quiet" "module.A 1000\n" "module.A 901\n" 0 "-9.9%"
check "a fall beyond 10% is noted, not failed" "module.A 1000\n" "module.A 899\n" 0 \
  "well under budget (record to tighten it): module.A: measured 899 instructions, stored 1000"
check "a new measure fails" "module.A 1000\n" "module.A 1000\nmodule.B 5\n" 1 \
  "budget failed: module.B: measured 5 instructions, no stored figure"
check "a stored measure not measured fails" "module.A 1000\nmodule.B 5\n" "module.A 1000\n" 1 \
  "budget failed: module.B: stored 5 instructions, not measured any more"
check "a malformed line is refused" "module.A 1000 extra\n" "module.A 1000\n" 2 \
  "not a measure and its count: module.A 1000 extra"

[ "$failures" -eq 0 ] && echo "compare: every case passed"
exit $((failures > 0))
