#!/bin/sh
# The gltri image in a real window: under Xvfb the loader (no --headless)
# gives GL the window, and an xwd screenshot of it, taken while the loader
# is stopped between its frames, shows the triangle on the clear colour at
# the window's 1024x600. Skips itself (status 77) where Xvfb or its tools
# are missing.
# Arguments: the checker, the loader, the directory of built images, then
# the emulator command if any.
set -u
. "$(dirname "$0")/../support/xvfb.sh"
if [ "${1:-}" != "--inside" ]; then
    vex_xvfb_reexec 1280x800x24 "$0" "$@"
fi
shift
checker="$1"
shift
vex_desktop_begin "$@"
vex_desktop_start gltri

# The frames come and the window goes within moments: the loader is stopped
# for each look, so that the window stays while xwd reads it.
i=0
ok=0
until grep -q '^gltri: window' "$work/out"; do
    i=$((i + 1))
    kill -0 "$run" 2>/dev/null || fail "the loader ended before GL had the window: $(cat "$work/out" "$work/err")"
    [ $i -le 1200 ] || fail "no window surface in two minutes: $(cat "$work/err")"
    sleep 0.1
done
while kill -0 "$run" 2>/dev/null; do
    kill -STOP "$run" 2>/dev/null
    if xwd -silent -name vexloader -nobdrs >"$work/shot.xwd" 2>/dev/null &&
        $emulator "$checker" "$work/shot.xwd" >"$work/check" 2>&1; then
        ok=1
        kill -CONT "$run" 2>/dev/null
        break
    fi
    kill -CONT "$run" 2>/dev/null
    sleep 0.05
done
wait "$run"
status=$?
run=""
[ $ok -eq 1 ] || fail "no screenshot showed the triangle: $(cat "$work/check" "$work/out" "$work/err" 2>/dev/null)"
[ $status -eq 0 ] || fail "the loader ended with $status: $(cat "$work/out" "$work/err")"
grep -q '^gltri: window 1024x600, window config yes' "$work/out" || fail "the surface: $(cat "$work/out")"
grep -q '^gltri: 3 frames' "$work/out" || fail "the frames: $(cat "$work/out")"
[ -e "$work/dialogs" ] && fail "the run raised a dialog: $(cat "$work/dialogs")"
echo "gltri desktop: $(cat "$work/check")"
