#!/usr/bin/env bash
# Runs termsim interactively inside tmux on the stock-count example: types keys
# with send-keys, reads the screen with capture-pane, and checks the
# display, the stored variables, the CPU a waiting module takes, a resize,
# and that F10, Esc and Ctrl-C end the run cleanly with the terminal given
# back. Usage: interactive_session_test.sh TERMSIM EXAMPLE_DIR
set -euo pipefail
termsim=$(realpath "$1")
example=$(realpath "$2")
work=$(mktemp -d)
socket="termsim-test-$$"
unset TMUX

tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen of session $session:"
  tm capture-pane -p -t "$session" 2>/dev/null || true
  exit 1
}

screen() { tm capture-pane -p -t "$session"; }

# Polls the screen for a text, for at most 15 seconds.
wait_for() {
  local tries=150
  until screen | grep -qF -- "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the screen never showed: $1"
    sleep 0.1
  done
}

# Waits for termsim to end and gives its exit status.
wait_exit() {
  local tries=150
  until [ -s "$work/$session.status" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "termsim did not end"
    sleep 0.1
  done
  cat "$work/$session.status"
}

# Starts termsim with the given options in its own session; the pane stays
# after termsim ends so that what it left on the terminal can be read.
launch() {
  session=$1
  shift
  tm new-session -d -s "$session" -x 80 -y 24 \
    "cd '$work' && '$termsim' '$example/stock-count.tsim' --save-vars $session.vars $*; \
     echo \$? > $session.status; sleep 600"
}

start() {
  launch "$1"
  wait_for "running  line 9: 51READ C ITEM"
}

# "1 6 2": the cursor shown, at column 6 of line 2 (0-based).
cursor() { tm display-message -p -t "$session" '#{cursor_flag} #{cursor_x} #{cursor_y}'; }

termsim_pid() { pgrep -P "$(tm display-message -p -t "$session" '#{pane_pid}')" -x termsim; }

expect_restored() {
  [ "$(tm display-message -p -t "$session" '#{alternate_on}')" = 0 ] ||
    fail "the terminal is still on termsim's screen"
  screen | grep -qF -- "+----" && fail "the frame stayed on the terminal"
  return 0
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

### A whole count: typed item, resize, quantity, scan, F10.
start count
screen | grep -qxF ' |__________                              |' || fail "no empty item field"

[ "$(cursor)" = "1 2 2" ] || fail "the cursor is not on the field's first place: $(cursor)"
pid=$(termsim_pid)
before=$(cpu_ticks "$pid")
sleep 2
used=$(($(cpu_ticks "$pid") - before))
echo "CPU while waiting for a key: $used clock ticks in 2 seconds"
[ "$used" -le 10 ] || fail "waiting for a key took $used clock ticks of CPU in 2 seconds"

tm send-keys -t count -l 'ab$1'
wait_for ' |AB$1______ '
[ "$(cursor)" = "1 6 2" ] || fail "the cursor did not follow the typing: $(cursor)"
tm send-keys -t count Enter
wait_for "result   0 (line 9)"

tm resize-window -t count -x 30 -y 8
wait_for "Window too small for termsim:"
screen | grep -qF -- "+----" && fail "the frame is drawn in a window too small for it"
tm resize-window -t count -x 80 -y 24
wait_for ' |AB$1______ '

tm send-keys -t count 1 2 Enter
wait_for "result   0 (line 12)"
tm send-keys -t count F5
wait_for "scan>"
tm send-keys -t count -l 4006381333931
wait_for "scan> 4006381333931"
tm send-keys -t count Enter
wait_for "script passed"

screen | grep -qxF ' |AB$1______           4006381333931      |' || fail "row 0 is wrong"
screen | grep -qxF ' | 12__                                   |' || fail "row 1 is wrong"
tm capture-pane -p -e -t count | grep -qF $'\e[7m4006381333931' ||
  fail "the scanned data is not highlighted"
screen | grep -qF 'expectations: 5 held, 0 failed' || fail "expectations not all held"
screen | grep -qF 'serial 1 scripted  9600 8N1  sent "AB$1"' || fail "serial line not shown"
[ "$(cursor | cut -d' ' -f1)" = 0 ] || fail "the cursor shows after the scan switched it off"

tm send-keys -t count F10
[ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$work/count.status") after a passed run"
expect_restored
wait_for "passed at "
printf '10 AB$1\n11 \\x2012\n12 4006381333931\n' | diff - "$work/count.vars" ||
  fail "saved variables differ"

### Esc on the empty field abandons the count; Ctrl-C quits at the end.
start abandon
tm send-keys -t abandon Escape
wait_for "script passed"
screen | grep -qF 'expectations: 1 held, 0 failed' || fail "the abandon branch was not taken"
tm send-keys -t abandon C-c
[ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$work/abandon.status") after Ctrl-C at the end"
expect_restored

### Ctrl-C inside the module's wait for a key ends termsim at once.
start stop
tm send-keys -t stop -l x
wait_for ' |X_________ '
tm send-keys -t stop C-c
[ "$(wait_exit)" = 1 ] || fail "exit status $(cat "$work/stop.status") after Ctrl-C in a wait"
expect_restored
wait_for "stopped at "
screen | grep -qF "quit by the user while line 9 ran" || fail "no word of the user's quit"
[ ! -s "$work/stop.vars" ] || fail "a variable was stored by an abandoned entry"

### A SIGTERM from elsewhere also gives the terminal back.
start term
kill -TERM "$(termsim_pid)"
[ "$(wait_exit)" = 143 ] || fail "exit status $(cat "$work/term.status") after SIGTERM"
expect_restored
wait_for "SIGTERM while line 9 ran"

### A pty port's path is on standard error: in a file while the run goes,
### and on the normal screen once termsim has given the terminal back.
pty_notice="termsim: serial 2 is the pty /dev/pts/"
launch ptyfile --serial2 pty 2\>ptyfile.err
wait_for "running  line 9: 51READ C ITEM"
grep -qF "$pty_notice" "$work/ptyfile.err" || fail "no pty path in the standard error file"
pty_path=$(sed -n 's/^termsim: serial 2 is the pty //p' "$work/ptyfile.err")
[ -c "$pty_path" ] || fail "the pty $pty_path named on standard error does not exist"
tm send-keys -t ptyfile F10
[ "$(wait_exit)" = 1 ] || fail "exit status $(cat "$work/ptyfile.status") after F10 in a wait"
launch ptyscreen --serial2 pty
wait_for "running  line 9: 51READ C ITEM"
tm send-keys -t ptyscreen F10
[ "$(wait_exit)" = 1 ] || fail "exit status $(cat "$work/ptyscreen.status") after F10 in a wait"
expect_restored
wait_for "$pty_notice"

### Options that would not work on the screen are refused before it starts.
launch virtual --clock virtual
[ "$(wait_exit)" = 2 ] || fail "--clock virtual was not refused"
wait_for "the interactive terminal runs on the real clock"
launch paper --printer -
[ "$(wait_exit)" = 2 ] || fail "--printer - was not refused"
wait_for "--printer - would write over"

# termsim record: the same session typed, then written as a test that
# termsim test replays; with its scan taken out of the events, it fails.
tm new-session -d -s record -x 80 -y 24 \
  "cd '$work' && '$termsim' record '$example/stock-count.tsim' --output '$work/count-test' \
     2>record.err; echo \$? > record.status; sleep 600"
session=record
wait_for ' |__________ '
tm send-keys -t record -l 'ab$1'
tm send-keys -t record Enter
wait_for "result   0 (line 9)"
tm send-keys -t record 1 2 Enter
wait_for "result   0 (line 12)"
tm send-keys -t record F5
wait_for "scan>"
tm send-keys -t record -l 4006381333931
tm send-keys -t record Enter
wait_for "script passed"
tm send-keys -t record F10
[ "$(wait_exit)" = 0 ] || fail "termsim record ended with $(cat "$work/record.status"): $(cat "$work/record.err")"
for ending in tsim events args; do
  [ -f "$work/count-test.$ending" ] || fail "no count-test.$ending: $(cat "$work/record.err")"
done
grep -qxF 'type "$"' "$work/count-test.events" || fail "the recorded keys: $(cat "$work/count-test.events")"
grep -qxF '@expect var 12 "4006381333931"' "$work/count-test.tsim" || fail "no expectation of the scan"
"$termsim" test "$work/count-test.tsim" >"$work/replay.out" 2>&1 ||
  fail "the recorded session does not pass: $(cat "$work/replay.out")"
grep -v '^scan ' "$work/count-test.events" >"$work/no-scan.events"
mv "$work/no-scan.events" "$work/count-test.events"
"$termsim" test "$work/count-test.tsim" >"$work/replay.out" 2>&1 &&
  fail "the recording without its scan passes"

echo "PASS"
