#!/usr/bin/env bash
# The man page names every option of termsim --help and of its
# subcommands' --help, and no other but those of the other programs it
# shows (genhtml's and lcov's in Coverage), and formats without a warning.
set -euo pipefail
termsim=$1
page=$2
[ -f "$page" ] || { echo "FAIL: no man page at $page (is lowdown installed? scripts/setup)"; exit 1; }

options() { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
others="--branch-coverage --rc"
from_help=$({ "$termsim" --help
              for subcommand in test check explain fmt expand studio record lsp completion; do
                  "$termsim" "$subcommand" --help
              done
              printf '%s\n' $others; } | options)
from_page=$(sed 's/\\-/-/g' "$page" | options)
if [ "$from_help" != "$from_page" ]; then
    echo "FAIL: the options of --help and of the man page differ (< --help, > man page):"
    diff <(echo "$from_help") <(echo "$from_page") || true
    exit 1
fi
echo "ok: the man page names the $(echo "$from_help" | wc -l) options of --help"

if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL: groff warns:"; echo "$warnings"; exit 1; }
    echo "ok: groff formats it without a warning"
fi
