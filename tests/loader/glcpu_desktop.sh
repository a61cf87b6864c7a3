#!/bin/sh
# The glcpu image in a real window: under Xvfb the loader (no --headless)
# shows its CPU frame, gives the window to GL for GL's frame, and takes it
# back for the next CPU frame. At each stage the loader is stopped while an
# xwd screenshot of the window is taken, until one shows that stage's
# colour over the whole window; GL's stage failing with the first CPU
# frame's colour means the CPU frame was drawn over GL's. Skips itself
# (status 77) where Xvfb or its tools are missing.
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
vex_desktop_start glcpu

# look LINE STAGE NEXT: waits for the image's LINE, then, the loader stopped
# for each screenshot, looks until one shows STAGE's frame; failing once the
# image has gone on to NEXT (or ended) without one.
look() {
    i=0
    until grep -q "^glcpu: $1\$" "$work/out"; do
        i=$((i + 1))
        kill -0 "$run" 2>/dev/null || fail "the loader ended before \"$1\": $(cat "$work/out" "$work/err")"
        [ $i -le 1200 ] || fail "no \"$1\" in two minutes: $(cat "$work/out" "$work/err")"
        sleep 0.1
    done
    while :; do
        kill -STOP "$run" 2>/dev/null
        gone=0
        { [ -n "$3" ] && grep -q "^glcpu: $3\$" "$work/out"; } && gone=1
        if xwd -silent -name vexloader -nobdrs >"$work/$2.xwd" 2>/dev/null &&
            $emulator "$checker" "$work/$2.xwd" "$2" >"$work/$2.check" 2>&1; then
            kill -CONT "$run" 2>/dev/null
            echo "$(cat "$work/$2.check")"
            return 0
        fi
        kill -CONT "$run" 2>/dev/null
        [ $gone -eq 1 ] && fail "$2: the image went on to \"$3\" first: $(cat "$work/$2.check" "$work/out")"
        kill -0 "$run" 2>/dev/null || fail "$2: the loader ended first: $(cat "$work/$2.check" "$work/out" "$work/err")"
        sleep 0.05
    done
}

look "cpu 1" cpu1 "gl"
look "gl" gl "cpu 2"
look "cpu 2" cpu2 ""
wait "$run"
status=$?
run=""
[ $status -eq 0 ] || fail "the loader ended with $status: $(cat "$work/out" "$work/err")"
[ "$(cat "$work/out")" = "glcpu: cpu 1
glcpu: gl
glcpu: cpu 2" ] || fail "the image's lines: $(cat "$work/out")"
[ -e "$work/dialogs" ] && fail "the run raised a dialog: $(cat "$work/dialogs")"
echo "glcpu desktop: the three frames seen"
