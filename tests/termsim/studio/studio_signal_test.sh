#!/bin/bash
# termsim studio ends promptly on SIGINT or SIGTERM in every state a page
# can leave the run in (paused, waiting for the person, running at 1x or on the real
# clock, paused because the last page closed, ended), with 128 plus the
# signal's number (an ended run: with its own status), --save-vars written and a device line given its
# settings back. On the way, 1x and the real clock keep the run in step
# with the wall clock. A page (page_client.py) drives it over its socket.
set -u
termsim=$1
page="python3 $(dirname "$0")/page_client.py"
dir=$(mktemp -d)
socat_pid=
trap '[ -n "$socat_pid" ] && kill "$socat_pid"; rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    cat "$dir/err"
    exit 1
}
read_key='**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010'
timed_key='**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=001 VAR=010'
printf '%s\n@set 1 A\n' "$read_key" >"$dir/wait.tsim"
printf '%s\n@set 1 A\n' "$timed_key" >"$dir/timed.tsim"
printf '@label top\n%s\n@goto top\n' "$timed_key" >"$dir/loop.tsim"
printf '**SET SERIAL_1 BAUD_9600 PARITY_NONE STOP_BITS_1 DATA_BITS_8\n%s\n' "$read_key" \
    >"$dir/device.tsim"

# Starts termsim studio on a script with more options; sets pid.
start() {
    local script=$1
    shift
    rm -f "$dir/vars.txt" "$dir/out"
    "$termsim" studio "$dir/$script" --save-vars "$dir/vars.txt" "$@" >"$dir/out" 2>"$dir/err" &
    pid=$!
    for _ in $(seq 100); do
        [ -s "$dir/out" ] && return
        sleep 0.05
    done
    fail "$script: no address"
}

# Sends the signal and expects the end within 2 s with 128 plus its number,
# or (an ended run) with the run's own status.
stop() {
    local what=$1 signal=$2 expected=${3:-$((128 + $(kill -l "$2")))}
    local begin=$SECONDS
    kill -"$signal" "$pid"
    (sleep 3 && kill -KILL "$pid" 2>/dev/null) &
    local watchdog=$!
    wait "$pid"
    local status=$?
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    [ $((SECONDS - begin)) -le 2 ] || fail "$what: $signal took $((SECONDS - begin)) s"
    [ "$status" -eq "$expected" ] || fail "$what: $signal: exit status $status"
    [ -f "$dir/vars.txt" ] || fail "$what: --save-vars not written"
}

start wait.tsim
$page "$dir/out" wait:paused || fail "paused"
stop "paused" INT

start wait.tsim
$page "$dir/out" '{"type":"run"}' waits || fail "waiting"
stop "waiting" TERM

# The page closes during an endless run: it holds (paused, or waiting once
# the reads' time-outs have run for long enough with nothing coming).
start loop.tsim
$page "$dir/out" '{"type":"run"}' sleep:0.1 close || fail "closed"
sleep 0.5
$page "$dir/out" 'is:paused|waiting' || fail "held after the close"
stop "held after the close" INT

# 1x: half a second in, the read's two seconds have not passed.
start timed.tsim
$page "$dir/out" '{"type":"speed","speed":"1x"}' '{"type":"run"}' sleep:0.5 is:running ms:300:1500 \
    wait:ended || fail "1x"
stop "ended at 1x" TERM 0

start wait.tsim --clock real
$page "$dir/out" '{"type":"run"}' sleep:0.5 is:running '{"type":"pause"}' wait:paused ||
    fail "real clock waiting"
stop "waiting on the real clock" INT

start timed.tsim --clock real
$page "$dir/out" '{"type":"run"}' sleep:0.5 is:running wait:ended || fail "real clock"
stop "ended on the real clock" TERM 0

# A device line: its settings are the run's while it runs, its own after.
if command -v socat >/dev/null; then
    socat pty,raw,echo=0,link="$dir/line" pty,raw,echo=0,link="$dir/peer" 2>/dev/null &
    socat_pid=$!
    for _ in $(seq 100); do
        [ -e "$dir/line" ] && break
        sleep 0.05
    done
    stty -F "$dir/line" 2400 || fail "stty"
    start device.tsim --serial1 "$dir/line"
    $page "$dir/out" '{"type":"run"}' waits || fail "device"
    [ "$(stty -F "$dir/line" speed)" = 9600 ] || fail "the run's settings are not on the line"
    stop "waiting with a device" TERM
    [ "$(stty -F "$dir/line" speed)" = 2400 ] || fail "the device's speed was not given back"
fi
echo "studio signals: passed"
