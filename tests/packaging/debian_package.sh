#!/usr/bin/env bash
# The Debian package as a packager checks it: lintian with no errors and no warnings, a clean desktop
# entry and AppStream metainfo, compressed manual pages, icons of the sizes their folders name,
# firewall definitions, and a postinst that grants cap_net_bind_service, permitted only, to the
# port-67 helper and to no other program.
# Usage: debian_package.sh BUILD_DIR      Exit 77: skipped (a packaging tool is missing).
set -euo pipefail
build=$1

missing=()
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli man gzip file; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: packaging tools missing: ${missing[*]} (scripts/install-deps.sh installs them)"
    exit 77
fi

work=$(mktemp -d /tmp/roamdock-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A package of its own, so a user's package in the build folder is left alone.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/roamdock_*.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
# The package's version is the program's version and the release it was built for (1.0.0~deb13).
version=$(dpkg-deb -f "$deb" Version)
release_tag=$(. /etc/os-release && case $ID in debian) echo "~deb$VERSION_ID" ;; ubuntu) echo "~ubuntu$VERSION_ID" ;; esac)
[ "$(basename "$deb")" = "roamdock_${version}_amd64.deb" ] || [ "$(dpkg --print-architecture)" != amd64 ] ||
    fail "the package file is named $(basename "$deb")"
[ -z "$release_tag" ] || [[ $version == *"$release_tag" ]] ||
    fail "version $version does not name the release ($release_tag)"
version=${version%%~*}

# lintian: nothing at warning level or above (infos are shown, not counted).
if ! lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian reports errors or warnings:"
    grep -E '^[EW]: ' "$work/lintian.log" >&2 || cat "$work/lintian.log" >&2
fi

desktop=$root/usr/share/applications/roamdock.desktop
if [ ! -f "$desktop" ]; then
    fail "no desktop entry"
else
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    grep -qx 'Categories=Network;' "$desktop" || fail "the desktop entry's one main category is not Network"
    grep -qx 'StartupNotify=true' "$desktop" || fail "the desktop entry lacks StartupNotify"
    for lang in zh_CN zh_TW; do
        for key in Name Comment; do
            grep -q "^$key\[$lang\]=." "$desktop" || fail "the desktop entry has no $key[$lang]"
        done
    done
fi

metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null || true)
if [ -z "$metainfo" ]; then
    fail "no AppStream metainfo"
else
    out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    ! grep -qE '^[EW]: ' <<<"$out" || fail "appstreamcli validate: $out"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's releases lack $version"
    for element in '<description>' '<screenshot ' '<release '; do
        grep -q "$element" "$metainfo" || fail "the metainfo has no $element"
    done
fi

for page in roamdock roamdock-scan; do
    gz=$root/usr/share/man/man1/$page.1.gz
    if [ ! -f "$gz" ]; then
        fail "manual page $page(1) missing"
        continue
    fi
    gzip -t "$gz" || fail "$page.1.gz is not gzip data"
    zcat "$gz" | grep -q "^\.TH .* \"roamdock $version\"" || fail "$page(1) does not name version $version"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man cannot show $page(1)"
    [ -z "$out" ] || fail "man warns about $page(1): $out"
done
[ -f "$root/usr/share/doc/roamdock/copyright" ] || fail "no copyright file"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/roamdock/copyright" || fail "the copyright file is not machine-readable"
zcat "$root/usr/share/doc/roamdock/changelog.gz" | head -n 1 | grep -q "^roamdock ($version)" ||
    fail "the changelog does not start with this version"
grep -q 'complete -F .* roamdock-scan' "$root/usr/share/bash-completion/completions/roamdock-scan" ||
    fail "no bash completion for roamdock-scan"

for size in 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/roamdock.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon ${size}x$size: $(file "$icon")"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/roamdock.svg" 2>/dev/null || fail "no scalable icon"

# Firewall definitions: UDP 67, 1900 and 1530-2150; the ufw profile is a configuration file.
service=$root/usr/lib/firewalld/services/roamdock.xml
for port in 67 1900 1530-2150; do
    grep -q "<port protocol=\"udp\" port=\"$port\"/>" "$service" 2>/dev/null || fail "firewalld service lacks UDP $port"
done
grep -qx 'ports=67,1900/udp|1530:2150/udp' "$root/etc/ufw/applications.d/roamdock" 2>/dev/null ||
    fail "ufw profile lacks the ports"
grep -qx '/etc/ufw/applications.d/roamdock' "$work/control/conffiles" || fail "the ufw profile is not a conffile"

# Every program built as Debian builds its packages: a position-independent executable, full RELRO
# (a GNU_RELRO segment and immediate binding), the strong stack protector and _FORTIFY_SOURCE (the
# checked variants of libc's functions). The port-67 helper passes only buffers of sizes known when
# it is compiled, which _FORTIFY_SOURCE checks then and there, so it imports no checked variant.
command -v readelf >/dev/null || fail "readelf (binutils) is missing for the hardening check"
for program in "$root"/usr/bin/* "$root"/usr/libexec/roamdock/*; do
    file "$program" | grep -q ELF || continue
    name=${program#"$root"}
    readelf -h "$program" | grep -Eq 'Type: +DYN' || fail "$name is not position-independent"
    readelf -l "$program" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
    readelf -d "$program" | grep -Eq '\(FLAGS\).*BIND_NOW|\(BIND_NOW\)' || fail "$name is not bound immediately"
    readelf -d "$program" | grep -Eq '\(FLAGS_1\).*PIE' || fail "$name lacks the PIE flag"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name is built without the stack protector"
    [ "$(basename "$program")" = roamdock-port67 ] || grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" ||
        fail "$name is built without _FORTIFY_SOURCE"
done

# postinst, run against the unpacked tree with a setcap that records what it is asked: the port-67
# helper gets the right as permitted only, no other program gets any; a failing setcap is reported,
# not fatal.
postinst=$work/control/postinst
grep -q '^set -e' "$postinst" || fail "postinst does not stop on errors"
mkdir -p "$work/fakebin" "$root/usr/libexec/roamdock"
[ -e "$root/usr/libexec/roamdock/roamdock-port67" ] || : >"$root/usr/libexec/roamdock/roamdock-port67"
sed "s|/usr/|$root/usr/|g" "$postinst" >"$work/postinst"
run_postinst() { # setcap exit status; output in $work/setcap.log and $work/postinst.log
    printf '#!/bin/sh\necho "$@" >>"%s"\nexit %s\n' "$work/setcap.log" "$1" >"$work/fakebin/setcap"
    chmod +x "$work/fakebin/setcap"
    : >"$work/setcap.log"
    PATH="$work/fakebin:$PATH" sh "$work/postinst" configure >"$work/postinst.log" 2>&1
}
run_postinst 0 || fail "postinst failed"
expected="cap_net_bind_service=p $root/usr/libexec/roamdock/roamdock-port67"
[ "$(cat "$work/setcap.log")" = "$expected" ] || fail "postinst granted: $(cat "$work/setcap.log")"
run_postinst 1 || fail "postinst fails when setcap fails"
grep -q 'broadcast search will be skipped' "$work/postinst.log" || fail "postinst does not say what a failed setcap means"

[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(basename "$deb"): lintian, desktop entry, metainfo, manual pages, icons, firewall files, hardening, postinst"
