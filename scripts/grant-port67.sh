#!/usr/bin/env bash
# Grants cap_net_bind_service to the build tree's port-67 helper, the one program that may bind UDP
# port 67 for the broadcast search: permitted only (=p), so that it raises the right around its one
# bind and still starts under a reduced bounding set or no_new_privs. The scanner and the window
# never get it; a scanner that still carries it from an older grant loses it. Run by ./run as a
# normal user; asks sudo once and says what and why, or that the broadcast search will be skipped.
# Usage: grant-port67.sh BUILD_DIR     ROAMDOCK_SUDO names the sudo program (tests replace it).
set -uo pipefail
build=$1
sudo_bin=${ROAMDOCK_SUDO:-sudo}
# Root grants directly: ./run then starts the window as a normal user, whose broadcast search runs
# through the port-67 helper.
as_root=0
[ "$(id -u)" -ne 0 ] || as_root=1

setcap_bin=$(command -v setcap || echo /usr/sbin/setcap)
getcap_bin=$(command -v getcap || echo /usr/sbin/getcap)
helper=$build/bin/roamdock-port67
scanner=$build/bin/roamdock-scan
# setcap takes a capability (or -r, remove) before each file.
grants=()
# A rebuilt helper has lost the right again; one granted before as =ep gets =p instead.
if [ -x "$helper" ] && ! "$getcap_bin" "$helper" 2>/dev/null | grep -Eq 'cap_net_bind_service[=+]p$'; then
    grants+=(cap_net_bind_service=p "$helper")
fi
if [ -x "$scanner" ] && [ -n "$("$getcap_bin" "$scanner" 2>/dev/null)" ]; then
    grants+=(-r "$scanner")
fi
[ ${#grants[@]} -gt 0 ] || exit 0

skipped="the broadcast search will be skipped (the multicast and per-interface searches still run)"
what="granting cap_net_bind_service (permitted only) to the port-67 helper, so that the broadcast search"\
" can bind UDP port 67 without root"
if [ "$as_root" -eq 1 ] && [ -x "$setcap_bin" ]; then
    echo "run: $what"
    "$setcap_bin" "${grants[@]}" || echo "run: could not grant cap_net_bind_service; $skipped"
    exit 0
fi
if [ "$as_root" -eq 1 ] || ! command -v "$sudo_bin" >/dev/null || [ ! -x "$setcap_bin" ]; then
    echo "run: no sudo or setcap to grant cap_net_bind_service to $helper; $skipped"
    exit 0
fi
echo "run: $what, with sudo setcap"
"$sudo_bin" "$setcap_bin" "${grants[@]}" || echo "run: could not grant cap_net_bind_service; $skipped"
exit 0
