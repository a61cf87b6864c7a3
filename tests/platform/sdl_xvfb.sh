#!/bin/sh
# The SDL window on a real X server: under Xvfb, a 320x200 device at scale 2
# is a 640x400 window whose screenshot (xwd) is the pattern with each pixel
# doubled; with --fullscreen under a window manager (bare Xvfb ignores full
# screen) the whole screen shows it letterboxed. Skips itself (status 77)
# where Xvfb or its tools are missing.
# Arguments: the helper program, then the emulator command if any.
set -u
. "$(dirname "$0")/../support/xvfb.sh"
if [ "${1:-}" != "--inside" ]; then
    # A screen whose size the letterbox divides evenly: 320x200 at 4 times
    # is 1280x800, with 112 black rows above and below.
    vex_xvfb_reexec 1280x1024x24 "$0" "$@"
fi
shift
helper="$1"
shift
emulator="$*"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
unset SDL_VIDEODRIVER

# waitFor FILE: up to a minute.
waitFor() {
    i=0
    while [ ! -e "$1" ]; do
        i=$((i + 1))
        [ $i -le 600 ] || return 1
        sleep 0.1
    done
}

# shoot CASE XWD-ARGS SHOW-MODE CHECK-ARGS, with $tries screenshots at most: shows the window (SHOW-MODE
# "window" or "fullscreen"), takes screenshots until one passes the check
# (the server may still be drawing), ends the window.
shoot() {
    name="$1"
    xwdArgs="$2"
    mode="$3"
    shift 3
    mkdir "$dir/$name"
    $emulator "$helper" show "$dir/$name" "$1" "$2" "$3" "$mode" &
    show=$!
    waitFor "$dir/$name/ready" || fail "$name: the window never became ready"
    ok=0
    for try in $(seq "$tries"); do
        # shellcheck disable=SC2086
        xwd -silent $xwdArgs >"$dir/$name/shot.xwd" 2>"$dir/$name/xwd.err" || { sleep 0.3; continue; }
        if $emulator "$helper" check "$dir/$name/shot.xwd" "$@" >"$dir/$name/check.out" 2>&1; then
            ok=1
            break
        fi
        sleep 0.3
    done
    touch "$dir/$name/done"
    wait "$show"
    [ $ok -eq 1 ] || fail "$name: $(cat "$dir/$name/check.out" "$dir/$name/xwd.err")"
    echo "$name: $(cat "$dir/$name/check.out")"
}

tries=10
shoot window "-name vexloader -nobdrs" window 320 200 2

matchbox-window-manager >/dev/null 2>&1 &
pids="$pids $!"
sleep 0.5
shoot fullscreen "-root" fullscreen 320 200 1 fullscreen
# The window manager enlarges a plain window too, but under its title bar:
# that is no full screen, and the check tells them apart.
( tries=2 && shoot managed "-root" window 320 200 1 fullscreen ) >/dev/null 2>&1 &&
    fail "a managed window that is not full screen passed for one"
echo "sdl xvfb: 3 passed, 0 failed"
