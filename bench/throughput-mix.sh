# Sourced by bench/termsim-throughput and bench/check-budgets: the
# throughput mix, a script that mixes every command that needs nobody at the
# terminal (waits and V_DELAYs among them) with the files it reads, and the
# check that termsim ran all of it.
#
#   write_mix DIR RECORDS          writes the mix into DIR and sets the array
#                                  MIX_ARGS to termsim's script and options
#                                  (with --no-check) and MIX_CHECKED_ARGS to
#                                  the same without --no-check;
#                                  more than 10,000 records (a whole number
#                                  of 10,000-record rounds) loop the script
#                                  of one round, so the script stays small
#   check_mix_transcript FORMAT FILE RECORDS STATUS
#                                  fails (status 1, reason on standard error)
#                                  unless the run of FORMAT (text or json)
#                                  exited with 0, its outcome is "passed" and
#                                  every one of RECORDS records finished

# shellcheck source=bench/record.sh
source "$(dirname "${BASH_SOURCE[0]}")/record.sh"

# One block of the script; blocks repeat until the records are written.
mix_block() {
  local value=$1
  echo '@reset 1'
  record INTMATH 12=012 17=+ 21=013
  record INTMATH 12=012 17=/ 21=013
  record COMPARE 12=010 17=LT 22=011 32=S
  echo '@expect result 1'
  record CMP_INT 12=012 17=GT 22=013 32=S
  echo '@reset 30'
  record TM_DATE 10=24 18=030 23=EURO 35=030 38=' '
  record TM_DATE 10=12 18=031 23=AMER 35=032 38=' '
  echo '@reset 31'
  echo '@reset 32'
  record SET 9=SERIAL_1 18=BAUD_9600 28=PARITY_NONE 40=STOP_BITS_1 52=DATA_BITS_8
  record SET 9=SERIAL_2 18=BAUD_19200 29=PARITY_EVEN
  record SEND 9=SERIAL_1 18='VAR 040'
  record SEND 9=SERIAL_2 18='VAR 041'
  echo '@reset 60'
  record 'READ S' 9=SERIAL_2 18='VAR 060' 26='CHAR 013' 35='TIMEOUT 002'
  record CHKUNIQ 10=V 14="0$value" 26=1
  record CHKUNIQ 10=R 23=2
  record V_DELAY 10=100
  record WAIT_UV 14=009 22=005
  record WAIT_UV 14=070 22=001
  record DICOUNT 10=I 20=007
  echo '@reset 50'
  record DICOUNT 10=S 20=007 32=050
  echo '@reset 51'
  record DI_RATE 10=S 19=007 31=051 34=' '
  record POPUPWN 10=C
  record POPUPWN 10=R
  record PRINT 8='VAR 040'
  record VERIFY- 14=005 27=CARDS.DAT
}

# The first RECORDS records of the blocks, one after another.
mix_records() {
  local total=$1 records=0 value=20 line
  while [ "$records" -lt "$total" ]; do
    while IFS= read -r line; do
      [ "$records" -lt "$total" ] || break
      [[ $line == '**'* ]] && records=$((records + 1))
      printf '%s\n' "$line"
    done < <(mix_block "$value")
    value=$((value == 31 ? 20 : value + 1))
  done
}

write_mix() {
  local dir=$1 total=$2 round=10000 rounds=1 body=$2
  if [ "$total" -gt "$round" ]; then
    if [ $((total % round)) -ne 0 ]; then
      echo "write_mix: more than $round records are whole rounds of $round, not $total" >&2
      return 2
    fi
    rounds=$((total / round))
    body=$((round - 3))
  fi
  # Variables: operands, a line for the host computer with escapes, an
  # answer that comes back on the loopback port, values for CHKUNIQ, a
  # filled variable for WAIT_UV and a number the validation file accepts.
  {
    echo '5 123456'
    echo '9 x'
    echo '10 ITEM-004711'
    echo '11 ITEM-004712'
    echo '12  1234'
    echo '13 -567'
    for i in $(seq 20 31); do echo "$i PALLET-0001$i"; done
    echo '40 \\x02PALLET 004711 QTY 0012 LOC A-07\\x0D\\x0A'
    echo '41 ACK\r'
  } >"$dir/vars"
  mkdir -p "$dir/validation"
  echo 123456 >"$dir/validation/CARDS.DAT"
  # One event far beyond the run's end keeps input pending, so that the
  # terminal never takes the run's many empty key polls for starvation.
  printf 'wait 1000h\nkey CANCEL\n' >"$dir/events"

  {
    if [ "$rounds" -gt 1 ]; then
      echo "@set 92 \"$rounds\""
      echo '@label round'
    fi
    mix_records "$body"
    if [ "$rounds" -gt 1 ]; then
      # The round's last three records: counter 6 counts the rounds into
      # variable 90, and CMP_INT's result 1 (90 < 92) starts the next round.
      echo '@reset 90'
      record DICOUNT 10=I 20=006
      record DICOUNT 10=S 20=006 32=090
      record CMP_INT 12=090 17=LT 22=092 32=S
      echo '@on 1 goto round'
    fi
  } >"$dir/script"

  MIX_ARGS=("$dir/script" --input "$dir/events" --vars "$dir/vars"
    --validation "$dir/validation" --serial1 none --serial2 loopback --printer /dev/null
    --clock virtual=2026-01-05T08:00:00 --no-check)
  [ "$rounds" -eq 1 ] || MIX_ARGS+=(--max-records "$total")
  # The run as it is by default: the script checked first.
  MIX_CHECKED_ARGS=()
  local argument
  for argument in "${MIX_ARGS[@]}"; do
    [ "$argument" = --no-check ] || MIX_CHECKED_ARGS+=("$argument")
  done
}

check_mix_transcript() {
  local format=$1 file=$2 records=$3 status=$4 outcome finished
  if [ "$format" = json ]; then
    # The outcome object's status, and one numeric result per finished record.
    outcome=$(awk '/^  "outcome": \{/ {inside = 1} inside && /"status":/ {
      sub(/.*"status": *"/, ""); sub(/".*/, ""); print; exit }' "$file")
    finished=$(grep -cE '^ *"result": [0-9]+' "$file" || true)
  else
    # The last line starts with the outcome; each finished record has a "=>" line.
    outcome=$(tail -n 1 "$file" | sed -E 's/ at [0-9]+\.[0-9]{3}s.*//')
    finished=$(grep -c '^  => ' "$file" || true)
  fi
  local fault=""
  if [ "$status" -ne 0 ]; then
    fault="termsim exited with $status"
  elif [ "$outcome" != passed ]; then
    fault="the outcome is \"$outcome\", not \"passed\""
  elif [ "$finished" -ne "$records" ]; then
    fault="$finished of $records records finished"
  fi
  if [ -n "$fault" ]; then
    echo "the $format run of the throughput mix failed: $fault" >&2
    return 1
  fi
}
