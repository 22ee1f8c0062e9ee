#!/usr/bin/env bash
# Runs a command inside a Debian system of another release, made with debootstrap from the archive
# this machine's apt uses. One minimal system per release is made once and then reused, never
# changed: it is the lower layer of an overlay. The build system keeps its own layer on top (the
# packages ./test installs, the compiler cache); --clean gives a throw-away layer instead, a system
# with none of the build packages, for installing the Debian package as a user would.
#
# Usage: debian-system.sh [--release NAME] [--clean] [--source DIR] [--copy FILE]... -- COMMAND...
#   --release   Debian code name (default trixie)
#   --source    copy DIR's files (tracked and untracked, not ignored) to /src, the command's folder;
#               build* folders there are kept from the last run
#   --copy      copy FILE into /src as well (a package to install, say)
# ROAMDOCK_DEBIAN_DIR holds the systems (default /var/tmp/roamdock-debian). Needs root.
# Exit 77: the system cannot be made here (not root, no debootstrap, no overlay or mount namespace).
set -euo pipefail

release=trixie
clean=0
source_dir=""
copies=()
while [ $# -gt 0 ]; do
    case $1 in
    --release) release=$2; shift 2 ;;
    --clean) clean=1; shift ;;
    --source) source_dir=$2; shift 2 ;;
    --copy) copies+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "debian-system: unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: debian-system.sh [--release NAME] [--clean] [--source DIR] -- COMMAND..." >&2; exit 2; }

skip() { echo "SKIP: no Debian $release system: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making one needs root"
for tool in debootstrap unshare chroot flock; do
    command -v "$tool" >/dev/null || skip "$tool is missing (apt-get install debootstrap)"
done

top=${ROAMDOCK_DEBIAN_DIR:-/var/tmp/roamdock-debian}/$release
base=$top/base
mkdir -p "$top"

# The archive this machine's apt uses: the first Debian URI of its sources (deb822 or one-line).
mirror() {
    local uri
    uri=$(grep -hsE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' |
        grep -v -- '-security' | head -n 1 || true)
    [ -n "$uri" ] || uri=$(grep -hsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        grep -v -- '-security' | awk '{for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' | head -n 1 || true)
    echo "${uri:-http://deb.debian.org/debian}"
}

# One maker at a time; the finished mark is written last, so a broken debootstrap is made anew.
exec 9>"$top/lock"
flock 9
if [ ! -f "$base/.roamdock-complete" ]; then
    rm -rf "$base"
    url=$(mirror)
    echo "debian-system: making a minimal Debian $release system in $base from $url"
    debootstrap --variant=minbase "$release" "$base" "$url" >"$top/debootstrap.log" 2>&1 ||
        { tail -n 20 "$top/debootstrap.log" >&2; echo "debian-system: debootstrap failed" >&2; exit 1; }
    touch "$base/.roamdock-complete"
fi

if [ "$clean" -eq 1 ]; then
    layer=$(mktemp -d "$top/clean.XXXXXX")
else
    layer=$top/layer
    # The build layer is this release's own: one run at a time uses it.
    exec 8>"$top/layer.lock"
    flock 8
fi
flock -u 9
cleanup() {
    [ "$clean" -eq 0 ] || rm -rf "$layer"
}
trap cleanup EXIT

# Everything is mounted in a mount namespace of its own, so the mounts vanish with the command,
# whatever way it ends; nothing leaks into the machine's mount table.
inner=$(
    cat <<'EOF'
set -euo pipefail
root=$LAYER/root
# A throw-away layer lives in memory: an overlay's upper layer cannot lie on another overlay, as it
# would when this runs inside such a system itself.
[ "$CLEAN" -eq 0 ] || mount -t tmpfs -o mode=0755 tmpfs "$LAYER"
mkdir -p "$LAYER/upper" "$LAYER/work" "$root"
mount -t overlay overlay -o "lowerdir=$BASE,upperdir=$LAYER/upper,workdir=$LAYER/work" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
# A throw-away system keeps apt's package lists and downloads across runs: installing into it again
# downloads only what changed in the archive.
if [ "$CLEAN" -eq 1 ]; then
    mkdir -p "$APT_CACHE/archives/partial" "$APT_CACHE/lists/partial"
    mount --bind "$APT_CACHE/archives" "$root/var/cache/apt/archives"
    mount --bind "$APT_CACHE/lists" "$root/var/lib/apt/lists"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# No package's service starts in here: it would share the machine's network (nmbd broadcasts).
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
grep -q "$(hostname)" "$root/etc/hosts" 2>/dev/null || echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
# A fresh copy of the sources each time; the build trees beside them stay, so a second run rebuilds
# only what changed (tar keeps the files' times).
mkdir -p "$root/src"
find "$root/src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
if [ -n "$SOURCE" ]; then
    (cd "$SOURCE" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) | tar -C "$root/src" -xf -
fi
for f in "${@:1:$NCOPIES}"; do cp "$f" "$root/src/"; done
shift "$NCOPIES"
exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /src && exec "$@"' bash "$@"
EOF
)
status=0
LAYER=$layer BASE=$base CLEAN=$clean APT_CACHE=$top/apt-cache SOURCE=$source_dir NCOPIES=${#copies[@]} \
    unshare --mount --propagation private bash -c "$inner" bash "${copies[@]}" "$@" || status=$?
exit "$status"
