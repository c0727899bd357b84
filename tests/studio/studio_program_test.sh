#!/bin/bash
# termsim studio as a user starts it: the page's address first on standard
# output, the serving line on standard error, a warning for an address
# that is not loopback, and each signal that ends it ending the paused run
# with 128 plus its number, --save-vars written.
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
for case in "INT 127.0.0.1:0 127.0.0.1" "TERM 0.0.0.0:0 0.0.0.0" "HUP localhost:0 localhost"; do
    read -r signal listen host <<<"$case"
    rm -f "$dir/vars.txt"
    "$termsim" studio "$dir/s.tsim" --listen "$listen" --save-vars "$dir/vars.txt" \
        >"$dir/out" 2>"$dir/err" &
    pid=$!
    for _ in $(seq 100); do
        grep -q "Ctrl-C ends it" "$dir/err" && break
        sleep 0.05
    done
    url=$(head -n 1 "$dir/out")
    [[ $url =~ ^http://$host:[0-9]+/\?token=[0-9a-f]{64}$ ]] || fail "$case: url $url"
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
echo "studio program: passed"
