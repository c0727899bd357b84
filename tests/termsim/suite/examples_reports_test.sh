#!/usr/bin/env bash
# The examples as a suite with both reports that CI reads: the JUnit file
# must validate against the schema of what termsim writes, and genhtml must
# render the coverage file.
#
#   examples_reports_test.sh TERMSIM EXAMPLES JUNIT_XSD
set -euo pipefail
termsim=$1 examples=$2 xsd=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$termsim" test "$examples" --junit out.xml --coverage cov.info >suite.log 2>&1 || {
  cat suite.log
  exit 1
}
grep -q ' passed, 0 failed$' suite.log
grep -q '^coverage: records [0-9]*/[0-9]*, branches' suite.log
xmllint --noout --schema "$xsd" out.xml
grep -q '<testcase classname=' out.xml
genhtml --quiet --branch-coverage cov.info -o html >genhtml.log 2>&1 || {
  cat genhtml.log
  exit 1
}
test -s html/index.html
echo "examples: suite passed, JUnit file valid, coverage rendered"
