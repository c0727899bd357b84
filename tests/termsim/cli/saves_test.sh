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
#   saves_test.sh TERMSIM refused   paths that are no file of a save's to
#                                   replace, and names as long as a file
#                                   system allows
#   saves_test.sh TERMSIM device    a device node as the file to save (in a
#                                   private mount namespace; needs root,
#                                   else skipped with exit 77)
set -euo pipefail
termsim=$(realpath "$1")
mode=$2
self=$(realpath "$0")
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

# The temporaries of saves beside the files: a save's own (.termsim-save-*)
# and the FILE.XXXXXX of older builds.
temporaries() {
    find "${1:-.}" -maxdepth 1 \( -name '.termsim-save-*' -o -name '*.vars.*' \) | wc -l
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
    # A killed save leaves at most its temporary, and only when the kill
    # came between the temporary's naming and its rename; the next save in
    # the folder removes it.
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
        left=$(temporaries)
        [ "$left" -le 1 ] || fail "trial $trial: $left temporaries beside the file"
        strays=$((strays + left))
    done
    # A stray as a killed save leaves it, and the next save.
    cp old.vars target.vars
    cp old.vars .termsim-save-Killed
    "$termsim" s.tsim --vars target.vars --save-vars target.vars > /dev/null ||
        fail "a save beside a stray temporary failed"
    cmp -s target.vars new.vars || fail "the save beside a stray temporary differs"
    [ "$(temporaries)" -eq 0 ] || fail "the next save left the strays: $(ls -A)"
    echo "40 kills: $old left the old file, $new the new one, $strays a temporary, all removed"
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
    left=$(temporaries)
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
    # The printer file ends 160 bytes short of a page: a 255-byte print
    # reaches the printer in blocks of 100, 100 and 55 bytes; the first
    # fits, the second does not, the third would.
    head -c 3936 /dev/zero | tr '\0' p > disk/paper.txt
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
    left=$(temporaries disk)
    [ "$left" -eq 0 ] || fail "the failed save left $left temporaries"

    status=0
    "$termsim" print.tsim --vars print.vars --printer disk/paper.txt --json > print.out ||
        status=$?
    [ "$status" -eq 2 ] || fail "the print on a full disk exited $status"
    grep -q '"status": "failed to print"' print.out || fail "outcome: $(cat print.out)"
    grep -q '"exit_status": 2' print.out || fail "exit status in the document: $(cat print.out)"
    cmp -s disk/paper.txt paper.before || fail "the failed print left a fragment"
    # The transcript and the outcome name the block that failed and the
    # one left out.
    grep -q '"kind": "print-failed"' print.out || fail "no print-failed happening: $(cat print.out)"
    grep -qF 'cannot append block 2 of the print (bytes 101 to 200): No space left on device; block 1 was cut back off the file' print.out ||
        fail "the failed block is not named: $(cat print.out)"
    grep -qF 'block 3 of the print (bytes 201 to 255) is left out' print.out ||
        fail "the block left out is not named: $(cat print.out)"
    grep -qF 'the printer file could not take 1 print, the first at line 1: disk/paper.txt: cannot append block 2' print.out ||
        fail "the outcome does not name the block: $(cat print.out)"

    rm disk/filler
    "$termsim" print.tsim --vars print.vars --printer disk/paper.txt > /dev/null ||
        fail "the print with room again failed"
    { cat paper.before; printf '%s' "$text"; } | cmp -s - disk/paper.txt ||
        fail "the retried print is not in the file once"
    echo "full disk: the save failed and kept the old file; the print left no fragment"
    ;;
refused)
    printf '@set 1 "new"\n' > s.tsim
    printf 'wait 1s\n' > s.events
    printf '1 old\n' > in.vars
    cp s.tsim s.orig
    cp s.events events.orig
    mkdir folder suite
    mkfifo pipe
    ln -s in.vars link.vars
    cp s.tsim suite/one.tsim
    # name | option | what the refusal says
    while IFS='|' read -r name option says; do
        status=0
        "$termsim" s.tsim --input s.events --vars in.vars "$option" "$name" > out 2> err ||
            status=$?
        [ "$status" -eq 2 ] || fail "$option $name exited $status: $(cat err)"
        grep -qF "$name: cannot write " err || fail "$option $name: no diagnostic: $(cat err)"
        grep -qF "$says" err || fail "$option $name: the diagnostic does not say '$says': $(cat err)"
    done << 'CASES'
s.tsim|--save-vars|it is the script this run reads
s.events|--save-vars|it is the events file this run reads
s.tsim|--coverage|it is the script this run reads
in.vars|--coverage|it is the variables file this run reads
folder|--save-vars|it is a folder, not a regular file
pipe|--save-vars|it is a named pipe, not a regular file
pipe|--coverage|it is a named pipe, not a regular file
link.vars|--save-vars|it is a symbolic link, not a regular file
CASES
    status=0
    "$termsim" test suite --junit suite/one.tsim > out 2> err || status=$?
    [ "$status" -eq 2 ] && grep -qF "it is the script suite/one.tsim" err ||
        fail "--junit onto a suite's script: $status $(cat err)"
    cmp -s s.tsim s.orig || fail "the script changed"
    cmp -s suite/one.tsim s.orig || fail "the suite's script changed"
    cmp -s s.events events.orig || fail "the events file changed"
    [ "$(cat in.vars)" = "1 old" ] || fail "the variables file changed"
    [ -p pipe ] && [ -L link.vars ] && [ -d folder ] || fail "a refused path changed"

    # What users rely on: a save over the variables file the run loaded, a
    # new file and a save over an earlier one, --printer - to standard output.
    "$termsim" s.tsim --vars in.vars --save-vars in.vars > /dev/null || fail "a save over --vars"
    [ "$(cat in.vars)" = "1 new" ] || fail "the save over --vars: $(cat in.vars)"
    for round in 1 2; do
        "$termsim" s.tsim --save-vars new.vars > /dev/null || fail "save $round to new.vars"
    done
    [ "$(cat new.vars)" = "1 new" ] || fail "new.vars: $(cat new.vars)"
    printf '@set 4 "paper"\n**PRINT VAR 004\n' > print.tsim
    "$termsim" print.tsim --printer - | grep -q '^paperline 2: ' ||
        fail "--printer - is no longer standard output"

    # Names of 255 bytes, the most a name may have here.
    long=$(head -c 250 /dev/zero | tr '\0' n)
    "$termsim" s.tsim --save-vars "$long.vars" > /dev/null || fail "--save-vars a 255-byte name"
    [ "$(cat "$long.vars")" = "1 new" ] || fail "the 255-byte save"
    "$termsim" s.tsim --coverage "$long.info" > /dev/null 2>&1 || fail "--coverage a 255-byte name"
    grep -q '^SF:' "$long.info" || fail "the 255-byte tracefile"
    "$termsim" test suite --junit "$long.xml" > /dev/null || fail "--junit a 255-byte name"
    grep -q '<testsuites' "$long.xml" || fail "the 255-byte report"
    printf '23SET SERIAL_1 BAUD_9600\n' > "$long.tsim"
    "$termsim" fmt --in-place "$long.tsim" || fail "fmt --in-place of a 255-byte name"
    [ "$(cat "$long.tsim")" = "22SET SERIAL_1 BAUD_9600" ] ||
        fail "the 255-byte script: $(cat "$long.tsim")"
    [ "$(temporaries)" -eq 0 ] || fail "temporaries left: $(ls -A)"
    echo "refused: inputs and paths that are no regular file, all kept; 255-byte names saved"
    ;;
device)
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: a device node in a mount namespace of its own needs root"
        exit 77
    fi
    # The device node lives on a tmpfs that only the namespace sees.
    unshare --mount --propagation private true 2> /dev/null ||
        { echo "skipped: no mount namespace here"; exit 77; }
    status=0
    unshare --mount --propagation private "$self" "$termsim" device-in-namespace || status=$?
    exit $status
    ;;
device-in-namespace)
    mkdir dev suite
    mount -t tmpfs tmpfs dev || { echo "skipped: cannot mount a tmpfs here"; exit 77; }
    mounted=$work/dev
    mknod dev/null c 1 3
    printf '@set 1 "new"\n' > s.tsim
    cp s.tsim suite/one.tsim
    for option in --save-vars --coverage; do
        status=0
        "$termsim" s.tsim "$option" dev/null > out 2> err || status=$?
        [ "$status" -eq 2 ] || fail "$option dev/null exited $status"
        grep -qF "dev/null: cannot write " err && grep -qF "it is a character device" err ||
            fail "$option dev/null: $(cat err)"
        [ -c dev/null ] || fail "$option made dev/null $(stat -c %F dev/null)"
    done
    status=0
    "$termsim" test suite --junit dev/null > out 2> err || status=$?
    [ "$status" -eq 2 ] && grep -qF "it is a character device" err ||
        fail "--junit dev/null: $(cat err)"
    [ -c dev/null ] || fail "--junit made dev/null $(stat -c %F dev/null)"
    echo "device: a device node is refused and stays one"
    ;;
*)
    fail "mode $mode is none of killed, parallel, full, refused, device"
    ;;
esac
