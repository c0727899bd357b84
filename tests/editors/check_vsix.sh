#!/usr/bin/env bash
# Packages the VS Code extension into the folder given (editors/vscode/package,
# which exits 77, skipped, without its packaging tool), then reads the
# package: the manifest, the client, both grammars, and the client library
# it needs at run time.
#   tests/editors/check_vsix.sh FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
status=0
"$here/../../editors/vscode/package" "$1" >"$1/vsix.log" 2>&1 || status=$?
[ "$status" -eq 77 ] && { cat "$1/vsix.log"; exit 77; }
[ "$status" -eq 0 ] || { cat "$1/vsix.log"; exit "$status"; }
node --check "$here/../../editors/vscode/extension.js"
python3 - "$1"/termsim-*.vsix <<'PY'
import json, sys, zipfile
package = zipfile.ZipFile(sys.argv[1])
names = set(package.namelist())
for name in ["extension/package.json", "extension/extension.js", "extension/language-configuration.json",
             "extension/syntaxes/tsim.tmLanguage.json", "extension/syntaxes/tsim-events.tmLanguage.json",
             "extension/node_modules/vscode-languageclient/package.json", "extension/readme.md"]:
    assert name in names, name + " is not in the package"
assert not any("@vscode/vsce" in name for name in names), "the packaging tool is no part of the package"
manifest = json.loads(package.read("extension/package.json"))
assert manifest["main"] == "./extension.js"
assert [l["id"] for l in manifest["contributes"]["languages"]] == ["tsim", "tsim-events"]
print(f"lsp.vsix: {sys.argv[1]} holds {len(names)} files; 1 passed, 0 failed")
PY
