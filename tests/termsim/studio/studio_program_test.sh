#!/bin/bash
# termsim studio as a user starts it: the page's address first on standard
# output, the serving line on standard error, a warning for an address
# that is not loopback, and each signal that ends it ending the paused run
# with 128 plus its number, --save-vars written. --open hands xdg-open a
# file only its owner reads that leads on to the address, never the
# address (with the token) itself, and the file goes when termsim ends.
set -u
termsim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    cat "$dir/err"
    exit 1
}
printf '@set 1 A\n' >"$dir/s.tsim"
# Waits for the serving line of the termsim started last.
serving() {
    for _ in $(seq 100); do
        grep -q "Ctrl-C ends it" "$dir/err" && return
        sleep 0.05
    done
}
# On 0.0.0.0 the address printed is one of the machine's own, which another
# machine can use (127.0.0.1 on a machine with no other).
for case in "INT 127.0.0.1:0 127.0.0.1" "TERM 0.0.0.0:0 [0-9.]+" "HUP localhost:0 localhost"; do
    read -r signal listen host <<<"$case"
    rm -f "$dir/vars.txt"
    "$termsim" studio "$dir/s.tsim" --listen "$listen" --save-vars "$dir/vars.txt" \
        >"$dir/out" 2>"$dir/err" &
    pid=$!
    serving
    url=$(head -n 1 "$dir/out")
    [[ $url =~ ^http://$host:[0-9]+/\?token=[0-9a-f]{64}$ ]] || fail "$case: url $url"
    [[ $url == http://0.0.0.0:* ]] && fail "$case: the address 0.0.0.0 printed"
    grep -qxF "termsim studio: serving $dir/s.tsim; Ctrl-C ends it" "$dir/err" ||
        fail "$case: no serving line"
    if [ "$signal" = TERM ]; then
        grep -q "anyone who can reach 0.0.0.0 and has the address with its token" "$dir/err" ||
            fail "$case: no warning"
    elif grep -q "anyone who can reach" "$dir/err"; then
        fail "$case: a warning for a loopback address"
    fi
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$case: exit status $status"
    [ -f "$dir/vars.txt" ] || fail "$case: --save-vars not written"
done

mkdir -m 700 "$dir/bin" "$dir/run" "$dir/none"
cat >"$dir/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >"$dir/argv"
stat -c %a "\$1" >"$dir/mode"
cat "\$1" >"$dir/opened"
EOF
chmod +x "$dir/bin/xdg-open"
PATH="$dir/bin:$PATH" XDG_RUNTIME_DIR="$dir/run" "$termsim" studio "$dir/s.tsim" --open \
    >"$dir/out" 2>"$dir/err" &
pid=$!
serving
for _ in $(seq 100); do
    [ -s "$dir/opened" ] && break
    sleep 0.05
done
url=$(head -n 1 "$dir/out")
token=${url##*token=}
grep -qF "$token" "$dir/argv" && fail "--open: the token on xdg-open's command line"
grep -qF "url=$url\"" "$dir/opened" || fail "--open: the file does not lead to $url"
[ "$(cat "$dir/mode")" = 600 ] || fail "--open: the file's mode is $(cat "$dir/mode")"
kill -INT "$pid"
wait "$pid"
[ -z "$(ls -A "$dir/run")" ] || fail "--open: left $(ls -A "$dir/run")"

PATH="$dir/none" "$termsim" studio "$dir/s.tsim" --open >"$dir/out" 2>"$dir/err" &
pid=$!
serving
kill -INT "$pid"
wait "$pid"
grep -qxF "termsim studio: no xdg-open on PATH; open the address yourself" "$dir/err" ||
    fail "--open without xdg-open: no message"
echo "studio program: passed"
