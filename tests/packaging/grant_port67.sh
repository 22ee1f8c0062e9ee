#!/usr/bin/env bash
# ./run's grant of cap_net_bind_service (scripts/grant-port67.sh), as a normal user with a recording
# sudo: only the port-67 helper is named, with the right permitted only (=p); a scanner that still
# carries a right from an older grant loses it; the window is never named. Said once, and where the
# grant cannot happen the user hears that the broadcast search will be skipped.
# Usage: grant_port67.sh SOURCE_DIR      Exit 77: skipped (needs root to act as another user).
set -uo pipefail
src=$1
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: acting as a normal user needs root"
    exit 77
fi
for tool in setpriv setcap getcap; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (libcap2-bin, util-linux)"; exit 77; }
done

work=$(mktemp -d /tmp/roamdock-grant.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$src/scripts/grant-port67.sh" "$work/grant-port67.sh"
group=$(id -gn nobody 2>/dev/null || echo nogroup)
failures=0

# name | sudo: ok, fail or none | who runs it | setup | expected sudo call (after "setcap ") | said
cases=(
    "HelperGranted|ok|nobody||cap_net_bind_service=p B/roamdock-port67|granting"
    "SudoRefuses|fail|nobody||cap_net_bind_service=p B/roamdock-port67|granting,skipped"
    "NoSudo|none|nobody|||skipped"
    "AlreadyGranted|ok|nobody|setcap cap_net_bind_service=p B/roamdock-port67||"
    "EffectiveFromAnOlderGrant|ok|nobody|setcap cap_net_bind_service=ep B/roamdock-port67|cap_net_bind_service=p B/roamdock-port67|granting"
    "ScannerKeepsAnOlderGrant|ok|nobody|setcap cap_net_bind_service=p B/roamdock-port67 cap_net_bind_service=ep B/roamdock-scan|-r B/roamdock-scan|granting"
    "NoPortHelperYet|ok|nobody|rm B/roamdock-port67||"
    "Root|ok|root|||granting"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name sudo_mode who setup expected said <<<"$row"
    b=$work/$name/build/bin
    mkdir -p "$b"
    for program in roamdock roamdock-scan roamdock-port67; do
        cp /bin/true "$b/$program"
    done
    [ -z "$setup" ] || ${setup//B\//$b/}
    log=$work/$name/sudo.log
    : >"$log"
    chmod 666 "$log"
    printf '#!/bin/sh\necho "$@" >>"%s"\nexit %s\n' "$log" "$([ "$sudo_mode" = ok ] && echo 0 || echo 1)" \
        >"$work/$name/sudo"
    chmod 755 "$work/$name/sudo" "$work/$name" "$work/$name/build"
    sudo_path=$work/$name/sudo
    [ "$sudo_mode" != none ] || sudo_path=$work/$name/no-such-sudo
    as=()
    [ "$who" = root ] || as=(setpriv --reuid=nobody --regid="$group" --clear-groups)
    out=$("${as[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin ROAMDOCK_SUDO="$sudo_path" \
        "$work/grant-port67.sh" "$work/$name/build" 2>&1)
    status=$?

    problems=()
    [ $status -eq 0 ] || problems+=("exit status $status")
    call=$(sed -E 's|^[^ ]*setcap ||' "$log")
    [ "$call" = "${expected//B\//$b/}" ] || problems+=("sudo was asked: '$(cat "$log")'")
    grep -q "$b/roamdock\( \|$\)" "$log" && problems+=("the window was named")
    if [ "$who" = root ]; then
        # Root sets the capability itself, without sudo: the helper alone, permitted only.
        getcap "$b/roamdock-port67" | grep -Eq 'cap_net_bind_service[=+]p$' ||
            problems+=("the helper is not granted =p: $(getcap "$b/roamdock-port67")")
        for program in roamdock roamdock-scan; do
            [ -z "$(getcap "$b/$program")" ] || problems+=("$program holds a capability")
        done
    fi
    for word in granting skipped; do
        n=$(grep -c "$word" <<<"$out")
        if [[ ",$said," == *",$word,"* ]]; then
            [ "$n" -eq 1 ] || problems+=("'$word' said $n times")
        else
            [ "$n" -eq 0 ] || problems+=("'$word' said but not expected")
        fi
    done
    if [ ${#problems[@]} -gt 0 ]; then
        echo "FAIL $name: ${problems[*]}; output: $out" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: ${#cases[@]} cases"
