#!/usr/bin/env bash
# Grants cap_net_bind_service to the build tree's programs that bind UDP port 67 for the broadcast
# search: the scanner and the window's port-67 helper, never the window. Run by ./run as a normal
# user; asks sudo once and says what and why, or that the broadcast search will be skipped.
# Usage: grant-port67.sh BUILD_DIR     ROAMDOCK_SUDO names the sudo program (tests replace it).
set -uo pipefail
build=$1
sudo_bin=${ROAMDOCK_SUDO:-sudo}
# Root grants directly: ./run then starts the window as a normal user, whose broadcast search gets
# its socket from the port-67 helper.
as_root=0
[ "$(id -u)" -ne 0 ] || as_root=1

setcap_bin=$(command -v setcap || echo /usr/sbin/setcap)
getcap_bin=$(command -v getcap || echo /usr/sbin/getcap)
need=()
for program in "$build/bin/roamdock-scan" "$build/bin/roamdock-port67"; do
    [ -x "$program" ] || continue
    # A rebuilt program has lost the right again.
    "$getcap_bin" "$program" 2>/dev/null | grep -q cap_net_bind_service || need+=("$program")
done
[ ${#need[@]} -gt 0 ] || exit 0

# setcap takes a capability before each file.
grants=()
for program in "${need[@]}"; do
    grants+=(cap_net_bind_service=+ep "$program")
done
skipped="the broadcast search will be skipped (the multicast and per-interface searches still run)"
if [ "$as_root" -eq 1 ] && [ -x "$setcap_bin" ]; then
    echo "run: granting cap_net_bind_service to ${need[*]} with setcap, so that the broadcast" \
        "search can bind UDP port 67 without root"
    "$setcap_bin" "${grants[@]}" || echo "run: could not grant cap_net_bind_service; $skipped"
    exit 0
fi
if [ "$as_root" -eq 1 ] || ! command -v "$sudo_bin" >/dev/null || [ ! -x "$setcap_bin" ]; then
    echo "run: no sudo or setcap to grant cap_net_bind_service to ${need[*]}; $skipped"
    exit 0
fi
echo "run: granting cap_net_bind_service to ${need[*]} with sudo setcap, so that the broadcast" \
    "search can bind UDP port 67 without root"
"$sudo_bin" "$setcap_bin" "${grants[@]}" || echo "run: could not grant cap_net_bind_service; $skipped"
exit 0
