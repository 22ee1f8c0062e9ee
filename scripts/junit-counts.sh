#!/usr/bin/env bash
# Prints "tests failures skipped" summed over the test suites of ctest's JUnit reports (--output-junit).
# Exit 1 when a report is missing or names no suite.
set -euo pipefail
tests=0 failures=0 skipped=0 suites=0
for report in "$@"; do
    [ -s "$report" ] || { echo "junit-counts: no report at $report" >&2; exit 1; }
    # The attributes of each <testsuite ...> opening tag, one tag a line.
    while IFS= read -r tag; do
        attr() {
            local value
            value=$(sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$tag")
            echo "${value:-0}"
        }
        tests=$((tests + $(attr tests))) failures=$((failures + $(attr failures)))
        skipped=$((skipped + $(attr skipped)))
        suites=$((suites + 1))
    done < <(grep -o '<testsuite [^>]*>' "$report")
done
[ "$suites" -gt 0 ] || { echo "junit-counts: no test suite in $*" >&2; exit 1; }
echo "$tests $failures $skipped"
