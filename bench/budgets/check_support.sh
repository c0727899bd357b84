# Sourced by the tests of the budget scripts: a work folder, removed at
# exit, and expect_output, which runs a command and counts a failure unless
# it ends with the status given and prints a line that holds the text.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect_output NAME STATUS TEXT COMMAND [ARG...]
expect_output() {
  local name=$1 want=$2 text=$3 status=0
  shift 3
  "$@" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL $name: status $status (expected $want), output:"
    sed 's/^/  /' "$work/out"
    echo "  expected a line with: $text"
    failures=$((failures + 1))
  fi
}
