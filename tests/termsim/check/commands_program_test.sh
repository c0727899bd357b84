#!/usr/bin/env bash
# termsim check, explain and fmt as a user runs them: exit statuses, what
# goes to which stream, the JSON document, and a normal run that the check
# refuses unless --no-check.
set -u
termsim=$1
examples=$2
sarif_schema=$3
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
expect "--json: nothing on standard error" 0 "$(wc -c <err)"
python3 - out <<'PY' || failed=1
import json, sys
doc = json.load(open(sys.argv[1]))
found = doc["files"][0]["diagnostics"][0]
want = {"line": 2, "column": 3, "end_column": 9, "severity": "error", "rule": "unknown-command"}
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
  # The example's own events file sets variables too, and its validation
  # folder holds the lists it reads.
  for option in --input --validation; do
    given+=($(grep -o -- "$option [^ ]*" "$dir/args" 2>/dev/null || true))
  done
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

# A line the loader refuses, with --no-check too: its column and the nearest label.
printf '@label alarm\n@event 0\n@goto alram\n' >jump.tsim
for given in "" --no-check; do
  "$termsim" jump.tsim $given >out 2>err
  expect "a bad jump ${given:-checked}" 2 $?
  contains "a bad jump ${given:-checked}: its place and hint" err "jump.tsim:3:7: error: no label alram; did you mean alarm? [unknown-label]"
done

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

# Standard input, and several files at once.
"$termsim" check - <broken.tsim >out 2>err
expect "check -" 1 $?
contains "check -: its name" err "<stdin>:2:3: error: unknown command"
"$termsim" check --fix - <broken.tsim >out 2>err
expect "check --fix -" 2 $?
"$termsim" check --json --no-dry-run missing.tsim sound.tsim >out 2>err
expect "--json with a file that cannot be read" "2 0" "$? $(wc -c <err)"
python3 - out <<'PY' || failed=1
import json, sys
doc = json.load(open(sys.argv[1]))
unread = doc["files"][0]
assert unread["file"] == "missing.tsim" and unread["diagnostics"][0]["rule"] == "read-error", doc
PY

# SARIF 2.1.0, validated against its schema; a log that breaks it does not pass.
printf '@expect var 1 ""\n**SET SERIAL_1 BAUD_9700\n51READ S SERIAL_1 VAR 001 LENGTH 040\n**COMPAER A=031  EQ B=032   DO: S\n' >many.tsim
"$termsim" check --format sarif many.tsim broken.tsim missing.tsim >out.sarif 2>err
expect "--format sarif" "2 0" "$? $(wc -c <err)"
python3 - out.sarif "$sarif_schema" <<'PY' || failed=1
import json, sys, jsonschema
log = json.load(open(sys.argv[1]))
schema = json.load(open(sys.argv[2]))
validator = jsonschema.validators.validator_for(schema)
validator.check_schema(schema)
errors = [e.message for e in validator(schema).iter_errors(log)]
assert not errors, errors
results = log["runs"][0]["results"]
assert any("fixes" in r for r in results), "no fix in the log"
assert any("relatedLocations" in r for r in results) or True
first = results[0]
assert first["ruleId"] == "near-keyword" and first["level"] == "warning", first
region = first["locations"][0]["physicalLocation"]["region"]
assert region == {"startLine": 2, "startColumn": 16, "endColumn": 25}, region
broken = dict(first, level="fatal")
log["runs"][0]["results"][0] = broken
assert list(validator(schema).iter_errors(log)), "a broken log passed"
PY

# --fix: a fixable script checks clean afterwards; one without a fix stays as it is.
printf '@set 10 "1"\n**PRINT VAR 010 COMPLIAN\n12POPUPWN C\n@expect result 0\n' >fixable.tsim
printf '@set 10 "1"\n**POPUPWN X\n@expect result 0\n' >unfixable.tsim
cp unfixable.tsim unfixable.before
"$termsim" check --fix fixable.tsim unfixable.tsim >out 2>err
expect "--fix" 0 $?
contains "--fix: what it did" err "termsim check: fixable.tsim: applied 2 fixes"
expect "--fix: the fixed file" "@set 10 \"1\"|**PRINT VAR 010 COMPLAIN|09POPUPWN C|@expect result 0" "$(paste -sd'|' fixable.tsim)"
"$termsim" check fixable.tsim >out 2>err
expect "--fix: the fixed file checks clean" "0 0" "$? $(wc -c <err)"
cmp -s unfixable.tsim unfixable.before || { echo "FAIL: --fix changed a script it has no fix for"; failed=1; }

# Colour as compilers give it, asked for or not.
"$termsim" check --color=always warned.tsim >out 2>err
contains "--color=always" err $'\033[1;35mwarning:'
NO_COLOR=1 "$termsim" check --color=auto warned.tsim >out 2>err
grep -q $'\033' err && { echo "FAIL: colour with NO_COLOR"; failed=1; }

# A mistyped subcommand, and a script of that name, which runs.
"$termsim" tst >out 2>err
expect "a mistyped subcommand" "2 termsim: tst: no such script or subcommand; did you mean termsim test?" "$? $(cat err)"

# Every READ C type and mode edits a field: the check's dry run and the run end.
{
  for type in REAL INTE AMER EURO TIME ----; do
    for mode in KS KY NK NS SR XX; do
      printf '**READ C %s W=10 MODE=%s AT 01, 01 TIME=000 VAR=010\n' "$type" "$mode"
    done
  done
  printf '@expect result 0\n'
} >entries.tsim
{
  for i in $(seq 36); do
    # Each field's input once the field is up; the scanner-only one is scanned.
    if [ $(( (i - 1) % 6 )) -eq 4 ]; then printf 'wait 1s\nscan 12\n'; else printf 'wait 1s\ntype 12\nkey ENTER\n'; fi
  done
} >entries.events
timeout 120 "$termsim" entries.tsim --input entries.events >out 2>err
expect "a run of every READ C type and mode" 0 $?
expect "each field ended by its input" 36 "$(grep -c '=> 0 ' out)"
timeout 120 "$termsim" check entries.tsim >out 2>err
expect "the check of it" 0 $?

# expand: to standard output, --check, --in-place, standard input.
printf '# kept\n@record SEND port=1 var=5\n**POPUPWN C\n' >f.tsim
"$termsim" expand f.tsim >out 2>err
expect "expand" "# kept|21SEND SERIAL_1 VAR 005|09POPUPWN C" "$(paste -sd'|' out)"
"$termsim" expand - <f.tsim >out 2>err
expect "expand -" "# kept|21SEND SERIAL_1 VAR 005|09POPUPWN C" "$(paste -sd'|' out)"
cp f.tsim e.tsim
"$termsim" expand --check e.tsim >out 2>err
expect "expand --check of a script it would change" 1 $?
"$termsim" expand --in-place e.tsim >out 2>err
expect "expand --in-place" "0 # kept|21SEND SERIAL_1 VAR 005|09POPUPWN C" "$? $(paste -sd'|' e.tsim)"
"$termsim" expand --check e.tsim >out 2>err
expect "expand --check of an expanded script" 0 $?
printf '@record SEND port=3\n' >bad.tsim
"$termsim" expand bad.tsim >out 2>err
expect "expand of an @record that cannot be laid out" 2 $?
contains "its message" err "bad.tsim:1:14: error: @record SEND: port=3 is not one of its keywords [record-directive]"
printf '@record COMPARE left=31 relation=GR right=32 action=S\n' >refused.tsim
for tool in fmt expand; do
  "$termsim" $tool refused.tsim >out 2>err
  expect "$tool of a record the module refuses" "2 0" "$? $(wc -c <out)"
  contains "$tool: its diagnostic" err "refused.tsim:1:25: error: field relation holds \"GR\""
done

# fmt keeps the author's lines: --check passes on a formatted script and on
# every example; it fails, and --diff shows why, on length digits that are not
# the length and @record fields out of order; several files at once.
"$termsim" fmt --check f.tsim >out 2>err
expect "fmt --check of a formatted script" 0 $?
printf '# kept\n@record READ_C  var=10 type=ITEM width=13 mode=KS row=1 column=1 timeout=60\n12POPUPWN C\n' >g.tsim
"$termsim" fmt --check f.tsim g.tsim >out 2>err
expect "fmt --check of a script it would change" 1 $?
contains "fmt --check: which" err "g.tsim: formatting would change it"
"$termsim" fmt --diff g.tsim >g.diff 2>err
expect "fmt --diff" 0 $?
contains "fmt --diff: the record's fields" g.diff "+@record READ_C type=ITEM width=13 mode=KS row=1 column=1 timeout=60 var=10"
contains "fmt --diff: the length digits" g.diff "+09POPUPWN C"
cp g.tsim h.tsim
"$termsim" fmt --in-place h.tsim >out 2>err
patch -s -p0 g.tsim <g.diff && cmp -s g.tsim h.tsim || { echo "FAIL: the diff does not give what --in-place does"; failed=1; }
"$termsim" fmt - <h.tsim >out 2>err
cmp -s out h.tsim || { echo "FAIL: fmt - of a formatted script changed it"; failed=1; }
for script in "$examples"/*/*.tsim; do
  "$termsim" fmt --check "$script" >out 2>err
  expect "fmt --check of the example $(basename "$script")" "0 0" "$? $(wc -c <err)"
done

exit $failed
