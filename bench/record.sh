# Sourced by the termsim scripts. record NAME [COLUMN=TEXT ...] prints a
# script record with "**" for its length digits, the command name at
# column 2 and each field at its 0-based column, blanks between.
record() {
  local line="  $1" field column text
  shift
  for field in "$@"; do
    column=${field%%=*}
    text=${field#*=}
    while [ ${#line} -lt "$column" ]; do line+=" "; done
    line="${line:0:column}${text}${line:column+${#text}}"
  done
  printf '**%s\n' "${line:2}"
}
