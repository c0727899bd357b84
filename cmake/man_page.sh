#!/usr/bin/env bash
# Writes the man page termsim(1) from the manual in docs/ with lowdown: the
# manual, its sections the page's, then the file formats and the command
# records. The build runs it; a test runs it again to see that the page is
# the manual as it stands.
#   cmake/man_page.sh DOCS VERSION OUTPUT    (LOWDOWN names the converter)
set -euo pipefail
docs=$1 version=$2 output=$3
{
    printf '# NAME\n\ntermsim - run a terminal script against the simulated terminal\n\n'
    # The manual's title and its lines about the other documents go; its
    # sections stand as the page's.
    sed -n '/^## /,$p' "$docs/manual.md" | sed 's/^## /# /; s/^### /## /'
    printf '\n'
    cat "$docs/file-formats.md"
    printf '\n'
    cat "$docs/command-records.md"
} | "${LOWDOWN:-lowdown}" -s -Tman --parse-no-metadata -M title=termsim -M section=1 \
        -M "source=termcmd $version" -M "volume=User Commands" |
    # A "|" in the code of a table cell is written "\|" there; and the
    # page's section headings are in capitals, as man pages have them.
    sed 's/\\e|/|/g' |
    awk 'heading && !/\\/ { $0 = toupper($0) } { heading = ($0 == ".SH"); print }' >"$output.new"
mv "$output.new" "$output"
