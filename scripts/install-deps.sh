#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, skipping those present.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libboost-system-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev
    nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    libx11-dev xvfb xauth x11-utils iproute2 procps libcap2-bin libglib2.0-bin xdg-utils
    fonts-dejavu-core fonts-wqy-zenhei
    dbus-daemon # a private session bus for the notification test
    xdotool # clicks the real window's list header in the live-list test
    weston qt6-wayland # the window under a headless Wayland compositor (real-window test, demo --wayland)
    lintian desktop-file-utils appstream dpkg-dev man-db # the packaging test: cpack's package checked as Debian does
    qt6-svg-dev # the scalable icon rendered against the raster icons
    dnsmasq-base # a real DHCP server sharing port 67 with discovery (port sharing tests)
    isc-dhcp-client # dhclient: a DHCP client taking its lease while discovery runs (port sharing tests)
    nftables # a stateful firewall in the scanner's private test network (the no-answer hint)
    samba # the SMB server of the My Storage test, run only inside the test's namespace
    gvfs-daemons gvfs-backends # GVfs SMB mounts for the My Storage test (gio mount)
    cifs-utils # the kernel CIFS case of the My Storage test (skipped where the kernel has no CIFS)
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# samba comes only for the storage test, which runs its own smbd inside a private namespace. On a
# machine where systemd runs, the package's services would start on the real interfaces (nmbd
# broadcasts), so they are masked before the install; a samba installed earlier is left alone.
if [[ " ${missing[*]} " == *" samba "* ]] && [ -d /run/systemd/system ]; then
    echo "Masking the smbd, nmbd and samba-ad-dc services: the tests start their own smbd in a private network."
    $sudo systemctl mask smbd.service nmbd.service samba-ad-dc.service >/dev/null
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
