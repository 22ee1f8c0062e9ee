#!/usr/bin/env bash
# Prints "tests failures skipped" summed over the test suites of ctest's JUnit reports (--output-junit).
# Exit 1 when a report is missing or names no suite.
set -euo pipefail

# The value of attribute $1 in the tag $2; 0 when the tag has none.
attr() {
    local value
    value=$(sed -n "s/.*[[:space:]]$1=\"\([0-9]*\)\".*/\1/p" <<<"$2")
    echo "${value:-0}"
}

tests=0 failures=0 skipped=0 suites=0
for report in "$@"; do
    [ -s "$report" ] || { echo "junit-counts: no report at $report" >&2; exit 1; }
    # ctest spreads a tag's attributes over several lines: one tag a line first.
    while IFS= read -r tag; do
        tests=$((tests + $(attr tests "$tag")))
        failures=$((failures + $(attr failures "$tag")))
        skipped=$((skipped + $(attr skipped "$tag")))
        suites=$((suites + 1))
    done < <(tr '\n\t' '  ' <"$report" | grep -o '<testsuite[[:space:]][^>]*>')
done
[ "$suites" -gt 0 ] || { echo "junit-counts: no test suite in $*" >&2; exit 1; }
echo "$tests $failures $skipped"
