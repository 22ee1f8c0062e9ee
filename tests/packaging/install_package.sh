#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt into a clean system of the release it was
# built on (none of the build packages), the scanner and the window started, the port-67 helper's
# right checked, then purged with nothing left behind.
# Usage: install_package.sh BUILD_DIR SOURCE_DIR      Exit 77: skipped (no clean system can be made).
set -euo pipefail
build=$1
source=$2

[ "$(id -u)" -eq 0 ] || { echo "SKIP: a clean Debian system needs root"; exit 77; }
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { echo "SKIP: this system names no release code name"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is missing (scripts/install-deps.sh --test)"; exit 77; }

work=$(mktemp -d /tmp/roamdock-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/roamdock_*.deb)

# Runs inside the clean system, in the folder that holds the package.
cat >"$work/inside.sh" <<'EOF'
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
export DEBIAN_FRONTEND=noninteractive
# Every path of the system but the kernel's, the package caches and the logs, sorted.
list_files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /src \
        -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune -o -print 2>/dev/null | sort
}
apt-get update -qq >/dev/null
deb=$(ls roamdock_*.deb)
if ! apt-get install -y -qq --no-install-recommends "./$deb" >apt.log 2>&1; then
    cat apt.log >&2
    echo "FAIL: apt cannot install $deb"
    exit 1
fi
installed=$(mktemp)
list_files >"$installed"

out=$(roamdock-scan --version 2>&1) || fail "roamdock-scan --version: $out"
grep -q '^roamdock-scan ' <<<"$out" || fail "roamdock-scan --version printed: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY roamdock 2>&1) && fail "the window started without a display"
grep -q 'no display' <<<"$out" || fail "the window without a display said: $out"
# With a display that is not there, Qt and its platform plugin load and fail to connect.
out=$(DISPLAY=:97 QT_QPA_PLATFORM=xcb roamdock 2>&1) && fail "the window started on a missing display"
grep -q 'cannot open the display' <<<"$out" || fail "the window on a missing display said: $out"
caps=$(getcap /usr/libexec/roamdock/roamdock-port67 2>&1)
grep -q 'cap_net_bind_service' <<<"$caps" || fail "the port-67 helper has no right: $caps"
for program in /usr/bin/roamdock /usr/bin/roamdock-scan; do
    [ -z "$(getcap "$program")" ] || fail "$program carries a capability: $(getcap "$program")"
done

files=$(dpkg -L roamdock)
apt-get purge -y -qq roamdock >/dev/null 2>&1 || fail "apt cannot purge roamdock"
dpkg -s roamdock >/dev/null 2>&1 && fail "roamdock is still installed after the purge"
# The package's files are gone, and so are its folders that no other package owns.
while read -r path; do
    [ -e "$path" ] || continue
    if [ ! -d "$path" ] || ! dpkg -S "$path" >/dev/null 2>&1; then
        fail "left behind: $path"
    fi
done <<<"$files"
# And the purge made nothing new (a saved configuration file, say).
left=$(list_files | comm -13 "$installed" - | grep -v '^/var/lib/dpkg/' || true)
[ -z "$left" ] || fail "made by the purge: $left"
[ "$failures" -eq 0 ] || exit 1
echo "PASS: $deb installs, starts, carries the helper's right and purges cleanly on $(cat /etc/debian_version)"
EOF

"$source/scripts/debian-system.sh" --release "$release" --clean --copy "$deb" --copy "$work/inside.sh" \
    -- bash inside.sh
