#!/bin/sh
# The pattern image in a real window: under Xvfb, the loader at --scale 2
# holds one frame (RGB888 blue-high, a quarter turn, text at scale 2) on its
# 1024x600 display, and an xwd screenshot of the window is that frame, as
# pattern_check computes it, with each pixel doubled; under a window manager
# with --fullscreen the whole screen shows it letterboxed. Skips itself
# (status 77) where Xvfb or its tools are missing.
# Arguments: the checker, the loader, the directory of built images, then
# the emulator command if any.
set -u
. "$(dirname "$0")/../support/xvfb.sh"
if [ "${1:-}" != "--inside" ]; then
    # 1024x600 at twice its size fills the width; the rows left over are
    # the letterbox, 50 above and 50 below.
    vex_xvfb_reexec 2048x1300x24 "$0" "$@"
fi
shift
checker="$1"
loader="$2"
apps="$3"
shift 3
emulator="$*"
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
unset SDL_VIDEODRIVER

vex_no_dialogs "$work"

app="$work/app"
mkdir "$app" && cp "$apps/pattern/pattern.vex" "$app/"
printf '[vex]\nPatternTypes = 835\nPatternDirections = 1\nPatternScales = 2\nPatternBadCalls = 0\nPatternHoldMs = 90000\n' \
    >"$app/vex.kvf"

# shoot NAME XWD-ARGS LOADER-OPTIONS [fullscreen]: runs the loader until the
# image has shown its frame, takes screenshots until one passes the check
# (the server may still be drawing), ends the loader.
shoot() {
    name="$1"
    xwdArgs="$2"
    # shellcheck disable=SC2086
    (cd "$work" && exec $emulator "$loader" $3 "$app") >"$work/$name.out" 2>"$work/$name.err" &
    run=$!
    pids="$pids $run"
    i=0
    until grep -q '^shown ' "$work/$name.out"; do
        i=$((i + 1))
        kill -0 "$run" 2>/dev/null || fail "$name: the loader ended: $(cat "$work/$name.out" "$work/$name.err")"
        [ $i -le 1200 ] || fail "$name: no frame shown in two minutes: $(cat "$work/$name.err")"
        sleep 0.1
    done
    sleep 1
    ok=0
    for try in 1 2 3 4 5 6 7 8 9 10; do
        # shellcheck disable=SC2086
        xwd -silent $xwdArgs >"$work/$name.xwd" 2>"$work/$name.xwd.err" || { sleep 0.5; continue; }
        if $emulator "$checker" xwd "$work/$name.xwd" 835 1 2 1024 600 2 ${4:-} >"$work/$name.check" 2>&1; then
            ok=1
            break
        fi
        sleep 0.5
    done
    kill "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    [ $ok -eq 1 ] || fail "$name: $(cat "$work/$name.check" "$work/$name.xwd.err")"
    echo "$name: $(cat "$work/$name.check")"
}

shoot window "-name vexloader -nobdrs" "--scale 2"

matchbox-window-manager >/dev/null 2>&1 &
pids="$pids $!"
sleep 0.5
shoot fullscreen "-root" "--scale 2 --fullscreen" fullscreen

[ -e "$work/dialogs" ] && fail "the run raised a dialog: $(cat "$work/dialogs")"
echo "pattern desktop: 2 passed, 0 failed"
