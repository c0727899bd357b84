#!/usr/bin/env bash
# Cases of bench/budgets/floors: a table written from measures passes its
# own check, and each way a check can fail does, naming what failed.
#
#   bash bench/budgets/floors_test.sh
set -euo pipefail
floors="$(dirname "$0")/floors"
# shellcheck source=bench/budgets/check_support.sh
source "$(dirname "$0")/check_support.sh"

# check NAME MEASURED STATUS EXPECTED-LINE: the table and budgets are those
# written from $work/recorded, the measures given (a printf format).
check() {
  printf "$2" >"$work/measured"
  expect_output "$1" "$3" "$4" "$floors" check "$work/table" "$work/measured" "$work/budgets"
}

recorded='SET 700 250\nV_DELAY 150 72\n'
printf "$recorded" >"$work/recorded"
"$floors" write "$work/recorded" >"$work/table"
printf '# budgets\nmodule.SET 700\nmodule.V_DELAY 150\ntermsim.text_per_record 5000\n' >"$work/budgets"

check "the recorded measures pass" "$recorded" 0 "SET                                     700      250   2.80"
check "three times the floor passes" 'SET 750 250\nV_DELAY 216 72\n' 0 "V_DELAY"
check "more than three times fails, naming the case and its figures" \
  'SET 700 250\nV_DELAY 217 72\n' 1 \
  "floor failed: V_DELAY: 217 instructions, 3.01 times its floor of 72 (at most 3)"
check "a floor the table does not hold fails" 'SET 700 260\nV_DELAY 150 72\n' 1 \
  "floor failed: SET: floor 260, the table says 250"
check "a new case fails" "${recorded}PRINT 900 800\n" 1 "floor failed: PRINT: not in the table"
check "a case no longer measured fails" 'SET 700 250\n' 1 \
  "floor failed: V_DELAY: in the table, not measured any more"
printf '# budgets\nmodule.SET 690\nmodule.V_DELAY 150\n' >"$work/budgets"
check "a table whose instructions are not the stored budgets fails" "$recorded" 1 \
  "floor failed: SET: the table says 700 instructions, the stored budget 690"
check "a malformed measure stops the check" 'SET 700\n' 2 "not a case, instructions and floor"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) of bench/budgets/floors failed"
  exit 1
fi
echo "every case of bench/budgets/floors passed"
