#!/usr/bin/env bash
# The files termsim writes, under the faults a user meets:
#   saves_test.sh TERMSIM killed [N]
#                                   kill -9 at varied moments of a --save-vars
#                                   of a big variables file (N variables of
#                                   200 characters, 40000 unless given: the
#                                   save must last long enough to be cut)
#   saves_test.sh TERMSIM parallel  50 runs saving to one file at once
#   saves_test.sh TERMSIM full      a full disk (a small tmpfs; needs root,
#                                   else skipped with exit 77) under a save
#                                   and under prints to the printer file
set -euo pipefail
termsim=$(realpath "$1")
mode=$2
work=$(mktemp -d /tmp/termsim-saves-XXXXXX)
mounted=
cleanup() {
    [ -z "$mounted" ] || umount "$mounted"
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# N variables of W characters each, as a save writes them.
make_vars() {
    awk -v n="$1" -v w="$2" 'BEGIN {
        text = ""
        for (i = 0; i < w; i++) text = text sprintf("%c", 97 + i % 26)
        for (i = 0; i < n; i++) printf "%d %s\n", i, text
    }'
}

# The file loads: a run with it as --vars passes and checks a variable.
loads() {
    local file=$1 variable=$2 value=$3
    printf '@expect var %s "%s"\n' "$variable" "$value" > check.tsim
    "$termsim" check.tsim --vars "$file" > /dev/null 2>&1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

case $mode in
killed)
    make_vars "${3:-40000}" 200 > old.vars
    oldtext=$(sed -n 's/^1 //p' old.vars)
    printf '@set 1 "changed"\n' > s.tsim
    cp old.vars target.vars
    started=$(now_ms)
    "$termsim" s.tsim --vars target.vars --save-vars target.vars > /dev/null ||
        fail "an uninterrupted save failed"
    span=$(($(now_ms) - started))
    mv target.vars new.vars
    loads new.vars 1 changed || fail "the saved file does not load"
    # A killed save leaves its temporary (target.vars.XXXXXX) beside the
    # target: no process is left to remove it, and later saves leave it be.
    old=0 new=0 strays=0
    for trial in $(seq 0 39); do
        cp old.vars target.vars
        "$termsim" s.tsim --vars target.vars --save-vars target.vars > /dev/null 2>&1 &
        pid=$!
        sleep "$(awk -v ms=$((span * trial / 36)) 'BEGIN { printf "%.3f", ms / 1000 }')"
        kill -9 "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        if cmp -s target.vars old.vars; then
            old=$((old + 1))
            loads target.vars 1 "$oldtext" || fail "trial $trial: the old file does not load"
        elif cmp -s target.vars new.vars; then
            new=$((new + 1))
            loads target.vars 1 changed || fail "trial $trial: the new file does not load"
        else
            fail "trial $trial: the file is neither the old nor the new content"
        fi
        left=$(find . -maxdepth 1 -name 'target.vars.*' | wc -l)
        [ "$left" -le 1 ] || fail "trial $trial: $left temporaries beside the file"
        strays=$((strays + left))
        # The next save works with a killed one's temporary still there.
        if [ "$left" -eq 1 ] && [ "$trial" -eq 39 ]; then
            "$termsim" s.tsim --vars target.vars --save-vars target.vars > /dev/null ||
                fail "a save beside a stray temporary failed"
            cmp -s target.vars new.vars || fail "the save beside a stray temporary differs"
        fi
        rm -f target.vars.*
    done
    echo "40 kills: $old left the old file, $new the new one, $strays left a temporary"
    ;;
parallel)
    make_vars 5000 200 > base.vars
    for k in $(seq 1 50); do
        printf '@set 1 "writer %s"\n' "$k" > "s$k.tsim"
    done
    pids=()
    for k in $(seq 1 50); do
        "$termsim" "s$k.tsim" --vars base.vars --save-vars shared.vars > "out$k" 2>&1 &
        pids+=($!)
    done
    for k in $(seq 1 50); do
        wait "${pids[$((k - 1))]}" || fail "run $k: $(cat "out$k")"
    done
    winner=$(sed -n 's/^1 writer \([0-9]*\)$/\1/p' shared.vars)
    [ -n "$winner" ] || fail "no run's variable 1 in the saved file"
    sed "s/^1 .*/1 writer $winner/" base.vars | cmp -s - shared.vars ||
        fail "the saved file is not run $winner's whole file"
    loads shared.vars 1 "writer $winner" || fail "the saved file does not load"
    left=$(find . -maxdepth 1 -name 'shared.vars.*' | wc -l)
    [ "$left" -eq 0 ] || fail "$left temporaries left beside the file"
    echo "50 saves at once: run $winner's file remains whole"
    ;;
full)
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: mounting a small tmpfs for a full disk needs root"
        exit 77
    fi
    mkdir disk
    mount -t tmpfs -o size=256k tmpfs disk ||
        { echo "skipped: cannot mount a tmpfs here"; exit 77; }
    mounted=$work/disk
    printf '1 old\n' > disk/kept.vars
    printf '@set 1 "new"\n' > save.tsim
    # The printer file ends 40 bytes short of a page: each piece of a
    # 255-byte print (the module prints at most 100 bytes at a time, and
    # tries a piece again) fits in part, then the disk is full.
    head -c 4056 /dev/zero | tr '\0' p > disk/paper.txt
    cp disk/paper.txt paper.before
    text=$(head -c 255 /dev/zero | tr '\0' t)
    printf '4 %s\n' "$text" > print.vars
    printf '**PRINT VAR 004\n' > print.tsim
    dd if=/dev/zero of=disk/filler bs=4k 2> /dev/null || true

    status=0
    "$termsim" save.tsim --vars disk/kept.vars --save-vars disk/kept.vars > save.out 2> save.err ||
        status=$?
    [ "$status" -eq 2 ] || fail "the save on a full disk exited $status"
    grep -q '^failed to save at .*No space left on device' save.out ||
        fail "the outcome does not tell of the failed save: $(cat save.out)"
    grep -q 'No space left on device' save.err || fail "no diagnostic: $(cat save.err)"
    [ "$(cat disk/kept.vars)" = "1 old" ] || fail "the old file changed"
    left=$(find disk -maxdepth 1 -name 'kept.vars.*' | wc -l)
    [ "$left" -eq 0 ] || fail "the failed save left $left temporaries"

    status=0
    "$termsim" print.tsim --vars print.vars --printer disk/paper.txt --json > print.out ||
        status=$?
    [ "$status" -eq 2 ] || fail "the print on a full disk exited $status"
    grep -q '"status": "failed to print"' print.out || fail "outcome: $(cat print.out)"
    grep -q '"exit_status": 2' print.out || fail "exit status in the document: $(cat print.out)"
    cmp -s disk/paper.txt paper.before || fail "the failed print left a fragment"

    rm disk/filler
    "$termsim" print.tsim --vars print.vars --printer disk/paper.txt > /dev/null ||
        fail "the print with room again failed"
    { cat paper.before; printf '%s' "$text"; } | cmp -s - disk/paper.txt ||
        fail "the retried print is not in the file once"
    echo "full disk: the save failed and kept the old file; the print left no fragment"
    ;;
*)
    fail "mode $mode is none of killed, parallel, full"
    ;;
esac
