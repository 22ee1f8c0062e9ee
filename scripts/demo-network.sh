#!/usr/bin/env bash
# Shows Roamdock without a desktop: a private network of namespaces with simulated devices, an X
# virtual display inside it, and the program's window run as an unprivileged user. After the first
# search it saves a screenshot and prints the devices the window lists. Nothing leaves the private
# network; every namespace and process goes away on exit, also on failure or Ctrl-C.
#
# Usage: scripts/demo-network.sh [--build DIR] [--shot FILE] [--locale LOCALE] [--wayland] [--live]
#                                [--keys] [--restore] [--drag] [--menu] [--menu-key] [--close] [--wm]
#                                [--a11y SCRIPT] [--tick-ms MS] [--remember ID,IP,HOST,PRODUCT]
#   --build   build tree holding bin/roamdock-demo and bin/roamdock-devsim (default: build)
#   --shot    where the screenshot goes (default: DIR/roamdock-screenshot.png)
#   --locale  the system locale the program sees (default: en_US.UTF-8; zh_CN.UTF-8 for Chinese)
#   --wayland a headless weston (pure green desktop) instead of Xvfb, Qt on its wayland platform
#   --live    (X only) after the first search a fifth device announces itself and the "Host Name"
#             header is clicked with xdotool; the window prints its list again once it shows
#             the newcomer in sorted order
#   --keys    (X only) after the first search the first row is clicked and Enter pressed with
#             xdotool; a stub URL handler records what the window opened
#   --restore (X only) after the first search the window is minimised with xdotool and the program
#             started a second time; the window says when that brought it back
#   --drag    after the first search the title is dragged with xdotool; the script says where
#             the display server had the window before and after, and by how much the pointer
#             moved (the screen is larger, so the window moves free of the screen's edges). With
#             --wayland, weston runs inside a larger Xvfb screen to get xdotool's pointer, the
#             window finds itself in the compositor's pictures, and a resize through weston
#             (Super+Shift and the left button) follows the drag; the window then reports its size
#             and size hints
#   --menu    after the first search the first row is right-clicked with xdotool; the script says
#             where the pointer was and the window where its menu opened (with --wayland, as
#             --drag does, and where the compositor shows the menu)
#   --menu-key as --menu, but the row is clicked and the menu asked for with the Menu key
#   --close   (X only) after the first search the close button's click target is clicked with
#             xdotool at its top left corner, away from the button's picture; the window says
#             whether that ended it
#   --wm      (X only) run the openbox window manager on the display
#   --a11y    (X only, with openbox) the window and the Python SCRIPT share a private D-Bus session
#             with the accessibility bus, which says no reader runs (org.a11y.Status IsEnabled false)
#             when the window starts; after the first search SCRIPT runs as the window's user and
#             drives it by xdotool, turning IsEnabled on as a reader does. When SCRIPT creates
#             $A11Y_LATE_REQUEST, a fifth device joins by announcing itself, and when it creates
#             $A11Y_LEAVE_REQUEST that device says goodbye.
#             Log In's URL handler notes each call in $HOME/opened-urls and fails, unless SCRIPT
#             created $HOME/url-handler-works.
#             The script's status is the demo's; A11Y_DUMP=1 has it print the tree and every event,
#             A11Y_PENDING lists checks whose failures it only reports, and A11Y_KEEP names a folder
#             that receives what SCRIPT left in $HOME/keep.
#   --tick-ms the window's search countdown ticks every MS milliseconds instead of every second
#             (the tests' shorter first search; keep MS x 10 above the devices' 3 s answer delay)
#   --remember the window's user remembers this device from an earlier run before the window
#             starts (with --live, the late device AT25,10.0.0.25,Attic-Nas,RD-200 is the one
#             that is listed away until it announces itself)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
shot=""
locale=en_US.UTF-8
wayland=0
live=0
keys=0
close=0
restore=0
drag=0
menu=0
menu_key=0
wm=0
a11y=""
tick_ms=""
remember=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --locale) locale=$2; shift 2 ;;
    --wayland) wayland=1; shift ;;
    --live) live=1; shift ;;
    --keys) keys=1; shift ;;
    --close) close=1; shift ;;
    --restore) restore=1; shift ;;
    --drag) drag=1; shift ;;
    --menu) menu=1; shift ;;
    --menu-key) menu=1; menu_key=1; shift ;;
    --wm) wm=1; shift ;;
    --a11y) a11y=$2; wm=1; shift 2 ;;
    --tick-ms) tick_ms=$2; shift 2 ;;
    --remember) remember=$2; shift 2 ;;
    -h | --help) sed -n '2,48p' "$0"; exit 0 ;;
    *) echo "demo-network: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$shot" ] || shot=$build/roamdock-screenshot.png
demo=$build/bin/roamdock-demo
devsim=$build/bin/roamdock-devsim
for program in "$demo" "$devsim"; do
    [ -x "$program" ] || { echo "demo-network: $program is missing; build it first" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
    echo "demo-network: creating network namespaces needs root; run it with sudo" >&2
    exit 1
fi

tag=rddemo$$
display=""
hostns=$tag-host
work=$(mktemp -d /tmp/roamdock-demo.XXXXXX)
chmod 711 "$work"
pids=()
session_pids=()
namespaces=()

cleanup() {
    local pid ns
    # unshare ignores TERM while its namespace runs; KILL ends it, and with it everything inside.
    for pid in "${session_pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    for ns in "${namespaces[@]}"; do
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

add_ns() {
    ip netns add "$1"
    namespaces+=("$1")
    ip -n "$1" link set lo up
}

# The host: one bridge with 10.0.0.5, carrying the default route so that 255.255.255.255 and the
# multicast group have a way out, into the private network only.
add_ns "$hostns"
ip -n "$hostns" link add br0 type bridge mcast_snooping 0
ip -n "$hostns" addr add 10.0.0.5/24 dev br0
ip -n "$hostns" link set br0 up
ip -n "$hostns" route add default dev br0

# The devices, one namespace each; the last one's vendor is not accepted and must not be listed.
devices=(
    "10.0.0.21 id=RD21 host=Office-Roamdock vendor=VANTRO product=RD-300"
    "10.0.0.22 id=OB22 host=Travel-Box vendor=ORBIT5 product=OB-5"
    "10.0.0.23 id=NX23 host=nexla-pocket vendor=NEXLA product=NX-1"
    "10.0.0.24 id=AC24 host=other-router vendor=ACME product=AC-9"
)
i=0
for entry in "${devices[@]}"; do
    i=$((i + 1))
    address=${entry%% *}
    devns=$tag-d$i
    add_ns "$devns"
    ip -n "$hostns" link add "veth$i" type veth peer name eth0 netns "$devns"
    ip -n "$hostns" link set "veth$i" master br0 up
    ip -n "$devns" addr add "$address/24" dev eth0
    ip -n "$devns" link set eth0 up
    ip -n "$devns" route add default dev eth0
    echo "${entry#* }" >"$work/device$i.txt"
    ip netns exec "$devns" "$devsim" --devices "$work/device$i.txt" >"$work/devsim$i.log" 2>&1 &
    pids+=($!)
done

# Never the window as root: an unprivileged user with its own home and no capability.
user=nobody
group=$(id -gn nobody 2>/dev/null || echo nogroup)
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
chown -R "$user:$group" "$work/home" "$work/run"
# The build folder may lie where that user cannot enter (root's home, a 0700 home): the window and
# the port-67 helper it looks for beside itself run from a copy in the work folder.
mkdir -p "$work/bin"
for program in "$demo" "$build/bin/roamdock-port67"; do
    [ ! -e "$program" ] || cp --preserve=mode "$program" "$work/bin/"
done
chmod 755 "$work/bin"
demo=$work/bin/$(basename "$demo")
# The window holds no capability; its broadcast search goes through the helper, granted as ./run does.
if [ -e "$work/bin/roamdock-port67" ] && command -v setcap >/dev/null; then
    setcap cap_net_bind_service=p "$work/bin/roamdock-port67" ||
        echo "demo-network: could not grant the port-67 helper its right; the broadcast search is skipped" >&2
fi

# An X virtual display in the host namespace; it picks a free display number itself.
start_xvfb() { # screen
    ip netns exec "$hostns" Xvfb -displayfd 3 -screen 0 "$1" -wr -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "demo-network: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    display=:$(head -n 1 "$work/display")
}

if [ $wayland -eq 1 ]; then
    # A weston run by the same user, drawing with pixman so that screenshots have pixels; --debug
    # lets weston-screenshooter ask for them. Its desktop is one flat colour without a panel.
    # Headless, or with --drag or --menu inside an X virtual display whose pointer (xdotool's) is
    # weston's; its output then covers that screen's top-left 640 x 480 (700 x 540 for a menu; see
    # enter_weston).
    for program in weston weston-screenshooter; do
        command -v "$program" >/dev/null || { echo "demo-network: $program is not installed" >&2; exit 1; }
    done
    printf '[core]\nidle-time=0\n[shell]\nbackground-color=0xff00ff00\npanel-position=none\nlocking=false\nanimation=none\nstartup-animation=none\n' \
        >"$work/weston.ini"
    chmod 644 "$work/weston.ini"
    socket=roamdock-demo-0
    backend=(--backend=headless-backend.so --width=360 --height=280)
    if [ $drag -eq 1 ] || [ $menu -eq 1 ]; then
        # Larger than weston's output, so that the pointer has somewhere to leave its window for. A
        # menu run gets a larger output, room for the whole row menu at the row; weston's shell
        # places the window at the same spot each run for a given output size, to the left and high
        # up on this one.
        outer=800x600 output=640x480
        [ $menu -eq 0 ] || outer=800x660 output=700x540
        start_xvfb ${outer}x24
        backend=(--backend=x11-backend.so --width=${output%x*} --height=${output#*x})
    fi
    ip netns exec "$hostns" setpriv --reuid="$user" --regid="$group" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" ${display:+DISPLAY="$display"} \
        weston "${backend[@]}" --use-pixman --debug --socket="$socket" \
        --config="$work/weston.ini" --idle-time=0 >"$work/weston.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -S "$work/run/$socket" ] && break
        sleep 0.1
    done
    [ -S "$work/run/$socket" ] || { echo "demo-network: weston did not start" >&2; cat "$work/weston.log" >&2; exit 1; }
    # The desktop shell client draws the background once it has started.
    sleep 1
    session=(WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland)
    where="the weston $socket"
else
    screen=360x280x24
    [ $drag -eq 0 ] || screen=640x480x24
    # Room for the whole row menu below the first row, where a right-click opens it.
    [ $menu -eq 0 ] || screen=640x600x24
    start_xvfb "$screen"
    if [ $wm -eq 1 ]; then
        command -v openbox >/dev/null || { echo "demo-network: openbox is not installed" >&2; exit 1; }
        ip netns exec "$hostns" env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$display" \
            openbox >"$work/openbox.log" 2>&1 &
        pids+=($!)
        # Managing the display once it owns the WM selection.
        for _ in $(seq 50); do
            ip netns exec "$hostns" env DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
                grep -q 'window id' && break
            sleep 0.1
        done
    fi
    session=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
    where="display $display"
fi

echo "demo-network: devices answer on 10.0.0.21-24; the window runs on $where as $user ($locale)"
search_length="ten seconds"
[ -z "$tick_ms" ] || search_length="ten ticks of $tick_ms ms"
echo "demo-network: waiting for the first search ($search_length)..."
status=0
# With --keys a stub URL handler comes first on the window's PATH: it records what it is asked to open.
path=/usr/bin:/bin
if [ $keys -eq 1 ]; then
    mkdir -p "$work/bin"
    # Written aside and renamed, so the window never reads a half-written file.
    printf '#!/bin/sh\necho "$@" >"$HOME/.opened" && mv "$HOME/.opened" "$HOME/opened"\n' >"$work/bin/xdg-open"
    chmod 755 "$work/bin" "$work/bin/xdg-open"
    path=$work/bin:$path
fi
run_demo() {
    ip netns exec "$hostns" setpriv --reuid="$user" --regid="$group" --init-groups \
        --inh-caps=-all \
        env -i PATH="$path" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_RUNTIME_DIR="$work/run" "${session[@]}" LC_ALL="$locale" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        timeout 60 "$demo" ${tick_ms:+--tick-ms "$tick_ms"} ${remember:+--remember "$remember"} "$@" \
        "$work/run/screenshot.png"
}
# A newcomer at 10.0.0.25 that only announces itself (NOTIFY alive), never asked by a search.
add_late_device() {
    local devns=$tag-late
    add_ns "$devns"
    ip -n "$hostns" link add vethlate type veth peer name eth0 netns "$devns"
    ip -n "$hostns" link set vethlate master br0 up
    ip -n "$devns" addr add 10.0.0.25/24 dev eth0
    ip -n "$devns" link set eth0 up
    ip -n "$devns" route add default dev eth0
    echo "id=AT25 host=Attic-Nas vendor=VANTRO product=RD-200" >"$work/late.txt"
    ip netns exec "$devns" "$devsim" --devices "$work/late.txt" --notify --notify-period 1 \
        >"$work/devsim-late.log" 2>&1 &
    late_pid=$!
    pids+=("$late_pid")
}
# The modes that drive the window with xdotool: the window starts in the background, and they go on
# once it says its first search is over (its line also tells where to click).
start_driven_demo() { # mode
    [ $wayland -eq 0 ] || [ "$1" = --drag ] || [ "$1" = --menu ] ||
        { echo "demo-network: $1 needs the X display" >&2; exit 2; }
    command -v xdotool >/dev/null || { echo "demo-network: xdotool is not installed" >&2; exit 1; }
    run_demo "$1" >"$work/demo.out" 2>&1 &
    demo_pid=$!
    pids+=("$demo_pid")
    while kill -0 "$demo_pid" 2>/dev/null && ! grep -q '^first search done' "$work/demo.out"; do
        sleep 0.2
    done
}
xdo() { ip netns exec "$hostns" env DISPLAY="$display" xdotool "$@"; }
# Where the display server has a window: its top-left corner on the screen, whatever a window
# manager wrapped it in.
window_place() { # window
    ip netns exec "$hostns" env DISPLAY="$display" xwininfo -id "$1" |
        sed -n 's/^ *Absolute upper-left X: *\(-*[0-9]*\)$/\1/p; s/^ *Absolute upper-left Y: *\(-*[0-9]*\)$/\1/p' |
        paste -sd ' '
}
# Puts the pointer at $1,$2 of weston's output by way of a crossing into weston's X window: weston's
# X11 backend moves its pointer by the X pointer's motion since the pointer last entered its window,
# and on some machines, with no such entry, weston's pointer stayed at 0,0 wherever xdotool put the
# X pointer. So the pointer first leaves the window, for the bottom-right corner of the X screen,
# then enters it at the spot. Fails unless weston's window is at the screen's top-left,
# where places on the output and on the screen agree.
enter_weston() { # x y
    local westonwin place
    westonwin=$(xdo search --classname '^weston-' | head -n 1)
    [ -n "$westonwin" ] && place=$(window_place "$westonwin") || place=""
    if [ "$place" != "0 0" ]; then
        echo "demo-network: weston's X window is at '$place', not at the screen's top-left" >&2
        return 1
    fi
    xdo mousemove "$((${outer%x*} - 1))" "$((${outer#*x} - 1))" mousemove "$1" "$2"
}
# Tells the window that the driver is done: a file in its home, written aside and renamed.
tell_window() { # name
    : >"$work/home/.$1" && mv "$work/home/.$1" "$work/home/$1"
}
# Waits for the window's line that matches $1 and prints the two numbers after its "at ".
await_place() { # line pattern
    while kill -0 "$demo_pid" 2>/dev/null && ! grep -q "$1" "$work/demo.out"; do
        sleep 0.2
    done
    grep "$1" "$work/demo.out" | tail -n 1 | sed -n 's/.* at \(-*[0-9]*\),\(-*[0-9]*\), .*/\1 \2/p'
}
# Puts the pointer on the spot the window reported once its first search was done ("<what> at X,Y
# of the window"), and sets x0 y0 to the window's place on the screen (on X also window, its id).
# Fails when the window reported no such spot or cannot be seen.
window=""
point_at() { # what
    local spot sx sy
    spot=$(sed -n "s/^first search done; $1 at \([0-9]*\),\([0-9]*\) of the window\$/\1 \2/p" "$work/demo.out")
    [ -n "$spot" ] || return 1
    read -r sx sy <<<"$spot"
    command -v xwininfo >/dev/null || { echo "demo-network: xwininfo is not installed" >&2; exit 1; }
    if [ $wayland -eq 1 ]; then
        # The window finds itself in the compositor's picture; the pointer goes to it from there.
        read -r x0 y0 <<<"$(await_place '^window on the screen at [-0-9]*,[-0-9]*, [0-9]*x[0-9]*$')"
        [ -n "$x0" ] && [ "$x0" -ge 0 ] || return 1
        enter_weston $((x0 + sx)) $((y0 + sy))
    else
        window=$(xdo search --name 'Vantro Roamdock' | head -n 1)
        [ -n "$window" ] || return 1
        read -r x0 y0 <<<"$(window_place "$window")"
        xdo mousemove --window "$window" "$sx" "$sy"
    fi
}
# Drags with button 1 from the pointer's place by $1,$2 in six steps, as a hand moves.
drag_pointer() { # dx dy
    xdo mousedown 1
    for _ in 1 2 3 4 5 6; do
        xdo sleep 0.1 mousemove_relative -- $(($1 / 6)) $(($2 / 6))
    done
    xdo sleep 0.2 mouseup 1
}
# The row menu, with the pointer on the row: says where the pointer is, then a right-click, or a
# click and the Menu key.
open_row_menu() {
    local pointer
    pointer=$(xdo getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1,\2/p')
    echo "demo-network: the pointer is at $pointer"
    if [ $menu_key -eq 1 ]; then
        xdo click 1 sleep 0.3 key Menu
    else
        xdo click 3
    fi
}
# The accessibility walk: a private session bus, started as the window's user, carries the
# accessibility bus the window registers with and the walker listens on. It runs in its own PID
# namespace under a root init, so the bus daemons it activates end with it whatever happens; its own
# /proc shows the pids its processes know themselves by (Orca looks for other Orcas there).
run_a11y_session() {
    [ $wayland -eq 0 ] || { echo "demo-network: --a11y needs the X display" >&2; exit 2; }
    for program in xdotool dbus-run-session gdbus /usr/bin/python3; do
        command -v "$program" >/dev/null || { echo "demo-network: $program is not installed" >&2; exit 1; }
    done
    cp "$a11y" "$work/bin/a11y-walk.py"
    # No browser: Log In's handler notes each call in $HOME/opened-urls and fails as xdg-open does
    # where nothing can open the address, so the window has a failure to tell; while the walker
    # keeps a file $HOME/url-handler-works, it succeeds instead.
    printf '#!/bin/sh\necho "$@" >>"$HOME/opened-urls"\n[ -e "$HOME/url-handler-works" ] || exit 3\n' \
        >"$work/bin/xdg-open"
    cat >"$work/bin/a11y-session.sh" <<'SESSION'
#!/bin/bash
# Inside the session: the window, then once its first search is over the walker; then the window ends.
out=$1
shift
# The accessibility bus launcher runs with accessibility off, as on a desktop where the reader starts
# after the window: the walker turns it on as a reader does.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<false>' >/dev/null
timeout 150 "$@" >"$out" 2>&1 &
demo=$!
while kill -0 "$demo" 2>/dev/null && ! grep -q '^first search done' "$out"; do
    sleep 0.2
done
timeout 180 /usr/bin/python3 "$WALKER"
walked=$?
touch "$HOME/a11y-done"
wait "$demo"
echo "a11y-session: walker status $walked, window status $?"
exit $walked
SESSION
    chmod 755 "$work/bin/a11y-walk.py" "$work/bin/a11y-session.sh" "$work/bin/xdg-open"
    ip netns exec "$hostns" unshare --pid --fork --kill-child --mount-proc bash -c '"$@"; exit $?' a11y \
        setpriv --reuid="$user" --regid="$group" --init-groups --inh-caps=-all \
        env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${session[@]}" \
        LC_ALL="$locale" \
        WALKER="$work/bin/a11y-walk.py" A11Y_LATE_REQUEST="$work/run/late-wanted" \
        A11Y_LEAVE_REQUEST="$work/run/late-leaving" A11Y_DUMP="${A11Y_DUMP:-}" A11Y_PENDING="${A11Y_PENDING:-}" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        dbus-run-session -- "$work/bin/a11y-session.sh" "$work/run/demo.out" \
        "$demo" --a11y "$work/run/screenshot.png" >"$work/walk.out" 2>&1 &
    local session_pid=$!
    pids+=("$session_pid")
    session_pids+=("$session_pid")
    local late=0
    while kill -0 "$session_pid" 2>/dev/null; do
        if [ $late -eq 0 ] && [ -e "$work/run/late-wanted" ]; then
            add_late_device
            late=1
        elif [ $late -eq 1 ] && [ -e "$work/run/late-leaving" ]; then
            # Stopped, the simulator says goodbye for its device.
            kill -TERM "$late_pid"
            late=2
        fi
        sleep 0.2
    done
    wait "$session_pid" || status=$?
    # What the walker left in $HOME/keep outlives the demo when A11Y_KEEP names a folder for it.
    if [ -n "${A11Y_KEEP:-}" ] && [ -d "$work/home/keep" ]; then
        mkdir -p "$A11Y_KEEP"
        cp -r "$work/home/keep/." "$A11Y_KEEP/"
    fi
    cat "$work/run/demo.out" "$work/walk.out"
}
if [ $drag -eq 1 ]; then
    start_driven_demo --drag
    if point_at title; then
        if [ $wayland -eq 1 ]; then
            # Towards the middle of the 640 x 480 output, so that the window stays whole on it.
            dx=60 dy=48
            [ "$x0" -lt 156 ] || dx=-60
            [ "$y0" -lt 117 ] || dy=-48
            drag_pointer $dx $dy
            tell_window dragged
            read -r x1 y1 <<<"$(await_place '^window on the screen at .* after the drag$')"
            echo "demo-network: the window went from $x0,$y0 to $x1,$y1; the pointer moved by $dx,$dy"
            # Weston's own resize: Super, Shift and the left button dragged from the window's lower right.
            xdo mousemove $((x1 + 300)) $((y1 + 220)) keydown super+shift mousedown 1
            for _ in 1 2 3 4 5 6; do
                xdo sleep 0.1 mousemove_relative -- 10 8
            done
            xdo sleep 0.2 mouseup 1 keyup super+shift
            tell_window resized
        else
            drag_pointer 60 48
            # A window manager moves the window after the pointer: waited for, generously.
            for _ in $(seq 50); do
                read -r x1 y1 <<<"$(window_place "$window")"
                [ "$x1,$y1" != "$((x0 + 60)),$((y0 + 48))" ] || break
                sleep 0.1
            done
            echo "demo-network: the window went from $x0,$y0 to $x1,$y1; the pointer moved by 60,48"
            tell_window dragged
        fi
    fi
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ $menu -eq 1 ]; then
    start_driven_demo --menu
    if point_at "row 0"; then
        open_row_menu
    fi
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ $close -eq 1 ]; then
    start_driven_demo --close
    if point_at "close target [0-9]*x[0-9]*, its corner"; then
        xdo click 1
    fi
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ $restore -eq 1 ]; then
    start_driven_demo --restore
    ip netns exec "$hostns" env DISPLAY="$display" xdotool search --name 'Vantro Roamdock' windowminimize
    while kill -0 "$demo_pid" 2>/dev/null && ! grep -q '^minimised' "$work/demo.out"; do
        sleep 0.2
    done
    # The second start finds the running copy, asks it to the front and ends.
    run_demo >"$work/second.out" 2>&1 || true
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ $keys -eq 1 ]; then
    start_driven_demo --keys
    position=$(sed -n 's/^first search done; row 0 at \([0-9]*\),\([0-9]*\)$/\1 \2/p' "$work/demo.out")
    if [ -n "$position" ]; then
        # shellcheck disable=SC2086
        ip netns exec "$hostns" env DISPLAY="$display" xdotool mousemove $position click 1 sleep 0.3 key Return
    fi
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ $live -eq 1 ]; then
    # The window says when its first search is over and where its header is.
    start_driven_demo --live
    position=$(sed -n 's/^first search done; header section 0 at \([0-9]*\),\([0-9]*\)$/\1 \2/p' "$work/demo.out")
    if [ -n "$position" ]; then
        add_late_device
        # shellcheck disable=SC2086
        ip netns exec "$hostns" env DISPLAY="$display" xdotool mousemove $position click 1
    fi
    wait "$demo_pid" || status=$?
    cat "$work/demo.out"
elif [ -n "$a11y" ]; then
    run_a11y_session
else
    run_demo || status=$?
fi
if [ $status -ne 0 ]; then
    echo "demo-network: the program ended with status $status" >&2
    exit $status
fi
mkdir -p "$(dirname "$shot")"
cp "$work/run/screenshot.png" "$shot"
echo "demo-network: screenshot saved to $shot"
