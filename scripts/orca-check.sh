#!/usr/bin/env bash
# What the screen reader Orca speaks while a user works the Roamdock window by keys. A manual check,
# not part of ./test: the demo's private network and display (scripts/demo-network.sh --a11y) with
# the window up first, then Orca started as a user starts it later, then Tab into the device list,
# moving in it, a sort from the row menu and one by a click on the Host Name header, Enter on a row
# (the URL handler succeeds), Ctrl+C, F5, Space on Refresh, My Storage on a device without a file
# server and Log In with a URL handler that fails.
# For each step it prints what Orca spoke, from the SPEECH OUTPUT lines of Orca's debug file.
#
# Usage: scripts/orca-check.sh [--build DIR] [--tick-ms MS] [--keep DIR]
#   --build   build tree holding bin/roamdock-demo and bin/roamdock-devsim (default: build)
#   --tick-ms the search countdown's tick (default: 500, a five-second search)
#   --keep    where Orca's whole debug file (orca-debug.out) is kept (default: DIR/orca-check)
# Needs root (network namespaces); installs Debian's orca package when it is missing.
# Exit status: 0 when every step reached its goal, otherwise the walker's or the demo's.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
tick_ms=500
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --tick-ms) tick_ms=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "orca-check: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$keep" ] || keep=$build/orca-check
if [ "$(id -u)" -ne 0 ]; then
    echo "orca-check: the demo's network namespaces need root; run it with sudo" >&2
    exit 1
fi
if ! command -v orca >/dev/null; then
    echo "orca-check: installing orca"
    DEBIAN_FRONTEND=noninteractive apt-get install -y orca >/dev/null
fi
echo "orca-check: $(orca --version)"

out=$(mktemp /tmp/orca-check.XXXXXX)
shot=$(mktemp /tmp/orca-check-shot.XXXXXX.png)
trap 'rm -f "$out" "$shot"' EXIT
status=0
rm -f "$keep/orca-debug.out"
A11Y_KEEP=$keep scripts/demo-network.sh --build "$build" --tick-ms "$tick_ms" --shot "$shot" \
    --a11y scripts/orca-walk.py >"$out" 2>&1 || status=$?
# The transcript: the walker's lines without their prefix.
sed -n 's/^orca-walk: //p' "$out"
[ ! -e "$keep/orca-debug.out" ] || echo "orca-check: Orca's debug file is kept in $keep/orca-debug.out"
if [ $status -ne 0 ]; then
    echo "orca-check: the walk ended with status $status; the demo said:" >&2
    grep -v '^orca-walk: ' "$out" >&2 || true
fi
exit $status
