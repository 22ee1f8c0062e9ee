#!/usr/bin/env bash
# Installs the Debian packages that are missing. Without an argument: what building and running the
# program needs (./run). With --test: also what the tests use (./test), which brings servers and
# tools a user does not need (Samba, GVfs, dnsmasq, a DHCP client, nftables, weston, lintian, clang).
# Package names are the release's unversioned ones, so the same list serves Debian 12 and 13.
set -euo pipefail

with_tests=0
[ "${1:-}" != --test ] || with_tests=1

packages=(
    cmake ninja-build g++ ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libboost-system-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev
    nlohmann-json3-dev libx11-dev libsqlite3-dev
    fonts-dejavu-core fonts-wqy-zenhei
    xdg-utils libglib2.0-bin # Log In opens the browser with xdg-open; My Storage uses gio
    libcap2-bin # setcap: ./run grants the port-67 helper its one right
    dpkg-dev # dpkg-shlibdeps: `cpack -G DEB` computes the package's library dependencies
    xvfb xauth iproute2 procps # ./run without a display: the demo under Xvfb in a private network
)
test_packages=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev git
    clang libclang-rt-dev # the sanitizer tree and the fuzz targets; the runtime matches the release's clang
    clang-format # the format check of changed files
    x11-utils dbus-daemon # a private session bus for the notification test
    dunst # a real notification server that shows buttons, on that bus (notification test)
    xdotool openbox # the real window driven by keys and clicks, under a window manager
    at-spi2-core python3-pyatspi # the real window read over the accessibility bus (screen-reader walk)
    qt6-translations-l10n # Qt's own dialog texts in the layouts' languages
    weston qt6-wayland # the window under a headless Wayland compositor (real-window test, demo --wayland)
    lintian desktop-file-utils appstream man-db file # the packaging test
    qt6-svg-dev # the scalable icon rendered against the raster icons
    dnsmasq-base # a real DHCP server sharing port 67 with discovery (port sharing tests)
    isc-dhcp-client # dhclient: a DHCP client taking its lease while discovery runs (port sharing tests)
    nftables # a stateful firewall in the scanner's private test network (the no-answer hint, --diagnose)
    samba # the SMB server of the My Storage test, run only inside the test's namespace
    gvfs-daemons gvfs-backends # GVfs SMB mounts for the My Storage test (gio mount)
    cifs-utils # the kernel CIFS case of the My Storage test (skipped where the kernel has no CIFS)
    debootstrap # clean Debian systems for the package install test
)
[ "$with_tests" -eq 0 ] || packages+=("${test_packages[@]}")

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
# broadcasts), so ./test masks them before the install; a samba installed earlier is left alone.
if [[ " ${missing[*]} " == *" samba "* ]] && [ -d /run/systemd/system ]; then
    echo "test: masking the smbd, nmbd and samba-ad-dc services: the tests start their own smbd in a private network."
    $sudo systemctl mask smbd.service nmbd.service samba-ad-dc.service >/dev/null
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
