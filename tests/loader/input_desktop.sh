#!/bin/sh
# Input in a real window: under Xvfb the input image runs in the loader's SDL
# window, xdotool moves the pointer in, types "h" and clicks at (100, 50) of
# the window, and the image's callbacks and polled frames report the key
# (code 30 down and up), the typed character, and button 0 down and up at
# that point. Skips itself (status 77) where Xvfb, xdotool or their tools are
# missing.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
set -u
. "$(dirname "$0")/../support/xvfb.sh"
if [ "${1:-}" != "--inside" ]; then
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is missing"; exit 77; }
    vex_xvfb_reexec 1280x800x24 "$0" "$@"
fi
shift
vex_desktop_begin "$@"
vex_desktop_start input

# waitfor PATTERN WHAT: until the image has written a line matching PATTERN.
waitfor() {
    i=0
    until grep -qx "$1" "$work/err"; do
        i=$((i + 1))
        kill -0 "$run" 2>/dev/null || fail "the loader ended before $2: $(cat "$work/out" "$work/err")"
        [ $i -le 1200 ] || fail "no $2 in two minutes: $(cat "$work/err")"
        sleep 0.1
    done
}

waitfor 'input: surface .*' "start"
window=""
i=0
while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name '^vexloader$' 2>/dev/null | head -n 1)
    i=$((i + 1))
    [ $i -le 100 ] || fail "no window named vexloader"
    [ -n "$window" ] || sleep 0.1
done

# Xvfb without a window manager gives the keys to the window under the
# pointer.
xdotool mousemove --window "$window" 100 50
sleep 0.5
# Each release only once the frame has seen the press.
xdotool keydown h
waitfor 'poll keys 30=3' "frame with the key gone down"
xdotool keyup h
waitfor 'cb key 30 0' "key release"
waitfor 'cb char 0x0068' "typed character"
xdotool mousedown 1
waitfor 'cb button 0 1 100 50' "button press"
waitfor 'poll pointer 3 100 50' "frame with the button gone down"
xdotool mouseup 1
waitfor 'cb button 0 0 100 50' "button release"
waitfor 'poll pointer 4 100 50' "frame with the button gone up"

grep -qx 'cb key 30 1' "$work/err" || fail "no key press before the release: $(cat "$work/err")"
# The typed letter is not also given as the key's symbol.
[ "$(grep -c '^cb char ' "$work/err")" -eq 1 ] || fail "characters other than the typed one: $(cat "$work/err")"
[ -e "$work/dialogs" ] && fail "the run raised a dialog: $(cat "$work/dialogs")"
echo "input desktop: key, character and click arrived"
