#!/usr/bin/env bash
# Debian's Neovim, headless, with editors/nvim's configuration: it opens a
# copy of the goods-receiving example with a slip (SERIAL-1 for SERIAL_1),
# its built-in client attaches termsim lsp, and the diagnostics and the
# hover on a READ C record's variable are read back (ctest's lsp.nvim).
# Exits 77, which ctest counts as skipped, only when nvim is missing;
# scripts/setup installs it.
#   tests/editors/nvim.sh TERMSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
export TERMSIM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v nvim >/dev/null || { echo "lsp.nvim: skipped, no nvim (scripts/setup installs it)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# In a folder of its name, so that its options file (args) is its own.
example=$source/examples/goods-receiving
copy=$scratch/goods-receiving
cp -r "$example" "$copy"
sed 's/^\*\*SEND SERIAL_1 VAR 011$/**SEND SERIAL-1 VAR 011/' "$example/goods-receiving.tsim" \
  > "$copy/goods-receiving.tsim"
slip=$(grep -n 'SERIAL-1' "$copy/goods-receiving.tsim" | cut -d: -f1)
record=$(grep -n '^\*\*READ C ITEM' "$copy/goods-receiving.tsim" | cut -d: -f1)
[ -n "$slip" ] && [ -n "$record" ] || { echo "lsp.nvim: the example has changed; its slip is not made"; exit 1; }
export SCRIPT=$copy/goods-receiving.tsim RESULT=$scratch/result.json
export HOVER_LINE=$((record - 1)) HOVER_COLUMN=51
cd "$copy"
HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch XDG_STATE_HOME=$scratch \
  timeout 300 nvim --headless -u NONE -i NONE --cmd "set runtimepath^=$source/editors/nvim" \
  -c "luafile $here/nvim_test.lua" </dev/null
python3 - "$RESULT" "$slip" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
slip = int(sys.argv[2]) - 1
print(json.dumps(result, indent=1))
assert "error" not in result, result
assert result["filetype"] == "tsim", result["filetype"]
found = [d for d in result["diagnostics"] if d["code"] == "keyword-missing"]
assert len(found) == 1, result["diagnostics"]
d = found[0]
assert (d["line"], d["column"], d["severity"]) == (slip, 7, 1), d
assert "SEND needs SERIAL_1 or SERIAL_2: the module shows S1; did you mean SERIAL_1?" in d["message"], d
assert len(result["diagnostics"]) == 1, "the example with its options has no other finding"
assert result["hover"].startswith("**var** · columns 50-52 · digits"), result["hover"]
assert "variable 10: variable edited and stored" in result["hover"], result["hover"]
print("lsp.nvim: 1 passed, 0 failed")
PY
