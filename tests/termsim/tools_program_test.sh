#!/usr/bin/env bash
# termsim check, explain and fmt as a user runs them: exit statuses, what
# goes to which stream, the JSON document, and a normal run that the check
# refuses unless --no-check.
set -u
termsim=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# expect WHAT WANTED GOT
expect() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: wanted [$2], got [$3]"
    failed=1
  fi
}
# contains WHAT FILE TEXT
contains() {
  if ! grep -qF -- "$3" "$2"; then
    echo "FAIL: $1: $2 lacks [$3]:"
    sed 's/^/    /' "$2"
    failed=1
  fi
}

printf '**POPUPWN C\n@expect result 0\n' >sound.tsim
printf '@label unused\n**POPUPWN C\n' >warned.tsim
printf '**POPUPWN C\n**COMPAER A=031  EQ B=032   DO: S\n@expect result 0\n' >broken.tsim

"$termsim" check sound.tsim >out 2>err
expect "a sound script" "0 0 0" "$? $(wc -c <out) $(wc -c <err)"
"$termsim" check warned.tsim >out 2>err
expect "warnings only" 0 $?
contains "warnings on standard error" err "warned.tsim:1:8: warning: label unused is never used"
contains "the summary" err "2 warnings"
"$termsim" check sound.tsim broken.tsim >out 2>err
expect "an error" 1 $?
contains "the error's place" err "broken.tsim:2:3: error: unknown command \"COMPAER\""
contains "the caret line" err "  ^~~~~~~"
contains "the summary" err "1 error"
"$termsim" check missing.tsim sound.tsim >out 2>err
expect "an unreadable file" 2 $?
contains "its reason" err "missing.tsim: cannot open"
# The variables and events files the scripts run with, refused as a run refuses them.
printf '1 A\nxyz\n' >bad.vars
printf 'bogus 1\n' >bad.events
for given in "--vars missing.vars|missing.vars: cannot" "--vars bad.vars|bad.vars:2: expected a variable number" \
  "--input missing.events|missing.events: cannot open" "--input bad.events|bad.events:1: unknown event bogus" \
  "--input /dev/zero|/dev/zero:1: the line is longer than 65536 bytes"; do
  "$termsim" check sound.tsim ${given%%|*} >out 2>err
  expect "check ${given%%|*}" 2 $?
  contains "check ${given%%|*}: the reason" err "${given#*|}"
done
"$termsim" check --json broken.tsim warned.tsim >out 2>err
expect "--json" 1 $?
python3 - out <<'PY' || failed=1
import json, sys
doc = json.load(open(sys.argv[1]))
found = doc["files"][0]["diagnostics"][0]
want = {"line": 2, "column": 3, "end_column": 9, "severity": "error"}
assert {k: found[k] for k in want} == want, found
assert doc["errors"] == 1 and doc["warnings"] == 2, doc
PY
"$termsim" check --bogus sound.tsim >out 2>err
expect "a usage error" 2 $?

# Every example passes the check.
for dir in "$examples"/*/; do
  name=$(basename "$dir")
  [ -f "$dir/$name.tsim" ] || continue
  given=()
  [ -f "$dir/vars" ] && given=(--vars vars)
  # The example's own events file sets variables too.
  events=$(grep -o -- '--input [^ ]*' "$dir/args" 2>/dev/null || true)
  [ -n "$events" ] && given+=($events)
  (cd "$dir" && "$termsim" check "$name.tsim" "${given[@]}" >"$work/out" 2>&1)
  expect "the example $name: status and findings" "0 0" "$? $(wc -c <"$work/out")"
done

# A normal run refuses a script with errors; --no-check runs it.
"$termsim" broken.tsim >out 2>err
expect "a run the check refuses" 2 $?
expect "nothing on standard output" 0 "$(wc -c <out)"
contains "the errors" err "broken.tsim:2:3: error: unknown command"
contains "the way out" err "--no-check runs it anyway"
"$termsim" broken.tsim --json >out 2>err
expect "a refusal in JSON" 2 $?
python3 - out <<'PY' || failed=1
import json, sys
outcome = json.load(open(sys.argv[1]))["outcome"]
assert outcome["status"] == "input error" and outcome["line"] == 2, outcome
assert "--no-check" in outcome["message"], outcome
PY
"$termsim" warned.tsim >out 2>err
expect "warnings do not stop a run" 0 $?
expect "nor show in it" 0 "$(wc -c <err)"
"$termsim" broken.tsim --no-check --max-records 5 >out 2>err
contains "a run with --no-check" out "BAD CFR M1:"

# A script on a pipe can be read once only, by the run: it runs unchecked.
printf '**COMPAER A=031\n' | "$termsim" /dev/stdin >out 2>err
contains "a script on a pipe" out "BAD CFR M1"

# explain: a line of a script, records on standard input.
"$termsim" explain broken.tsim:1 >out 2>err
expect "explain LINE" 0 $?
contains "the record" out "  09POPUPWN C"
contains "its field" out "  option    column 10      C: save the display and clear it"
printf '21SEND SERIAL_1 VAR 005\n' | "$termsim" explain - >out 2>err
contains "explain -" out "variable 5"
# Standard input is read with a file's limits: an input without end and
# a line without end are refused at the line that passed the limit.
"$termsim" explain - </dev/zero >out 2>err
expect "explain - of an endless input" \
  "2 <stdin>:1: the line is longer than 65536 bytes, the most termsim reads on one line" \
  "$? $(cat err)"
yes '21SEND SERIAL_1 VAR 005' | "$termsim" explain - >out 2>err
expect "explain - of endless lines" \
  "2 <stdin>:699051: the file is larger than 16777216 bytes, the most termsim reads" \
  "$? $(cat err)"
for line in 3 0 99999999999; do
  "$termsim" explain "broken.tsim:$line" >out 2>err
  expect "explain of line $line, which holds no record" "2 broken.tsim:$line: no record there" \
    "$? $(cat err)"
done

# fmt: to standard output, --check, --in-place.
printf '# kept\n@record SEND port=1 var=5\n**POPUPWN C\n' >f.tsim
"$termsim" fmt f.tsim >out 2>err
expect "fmt" "# kept|21SEND SERIAL_1 VAR 005|09POPUPWN C" "$(paste -sd'|' out)"
"$termsim" fmt --check f.tsim >out 2>err
expect "fmt --check of a script it would change" 1 $?
"$termsim" fmt --in-place f.tsim >out 2>err
expect "fmt --in-place" "0 # kept|21SEND SERIAL_1 VAR 005|09POPUPWN C" "$? $(paste -sd'|' f.tsim)"
"$termsim" fmt --check f.tsim >out 2>err
expect "fmt --check of a formatted script" 0 $?
printf '@record SEND port=3\n' >bad.tsim
"$termsim" fmt bad.tsim >out 2>err
expect "fmt of an @record that cannot be laid out" 2 $?
contains "its message" err "bad.tsim:1: @record SEND: port=3"

exit $failed
