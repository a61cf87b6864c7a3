#!/bin/sh
# --orientation as a user meets it: in the help, unusable angles refused
# before anything runs, and the device's angle at start deciding, with the
# image's lock, which way the window's first buffer is made.
# Arguments: the loader, then the emulator command if any.
set -u
loader="$1"
shift
emulator="$*"
run() { timeout 120 $emulator "$loader" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

run --help 2>&1 | grep -q -- "^  --orientation" || fail "--help does not list --orientation"

for value in 45 360 -90 x "" 0x5a " 90" 90.0; do
    err=$(cd "$dir" && run --headless --orientation "$value" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "--orientation '$value' must exit with 2, not $status: $err"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "--orientation '$value' must give one line: $err"
    printf '%s\n' "$err" | grep -q '^vexloader: --orientation takes 0, 90, 180 or 270$' ||
        fail "--orientation '$value' printed: $err"
done
err=$(cd "$dir" && run --headless --orientation 2>&1 >/dev/null)
[ $? -eq 2 ] || fail "--orientation without a value must exit with 2: $err"

# The first frame (the blank window) of a run without an image, on a 64x48
# display: turned when the device stands across the lock.
mkdir "$dir/app"
for case in "Landscape 0 64 48" "Landscape 90 48 64" "Portrait 0 48 64" "Portrait 270 64 48" "Free 90 64 48"; do
    # shellcheck disable=SC2086
    set -- $case
    printf '[vex]\nDispFixRot = %s\n' "$1" >"$dir/app/vex.kvf"
    rm -rf "$dir/shots"
    err=$(cd "$dir" && run --headless --screen 64x48 --orientation "$2" --frames shots app 2>&1 >/dev/null)
    [ $? -eq 1 ] || fail "a run without an image must end with status 1: $err"
    first=$(head -n 1 "$dir/shots/frames.txt" 2>/dev/null)
    printf '%s\n' "$first" | grep -Eq "^1 $3 $4 " || fail "$1 at $2: the first frame is '$first', not $3 x $4"
done
echo "orientation command line: all passed"
