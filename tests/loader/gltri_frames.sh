#!/bin/sh
# The gltri images through the loader as a user runs it, headless on a 64x48
# screen with their frames written to a directory: each ends with 0 and
# prints what it must, and every frame after the surface module's first
# black one is the triangle, checked by gltri_check on the size frames.txt
# gives it. gltri and gltri1 (OpenGL ES 2.0 and 1.1) stay landscape;
# gltri_turn turns the window a quarter while it draws, so its frames are
# 64x48 up to the turn and 48x64 from the one after the skipped swap.
# Arguments: the checker, the loader, the directory of built images, then
# the emulator command if any.
set -u
checker="$1"
shift
. "$(dirname "$0")/loader_runs.sh"
[ -n "$emulator" ] && checker="$emulator $checker"

# gltri IMAGE KVF: the image alone in an application directory, with an
# empty vex.kvf beside it when KVF is yes; sets out and list (frames.txt).
gltri() {
    dir="$work/$1"
    frames="$work/$1.frames"
    mkdir "$dir" && cp "$apps/gltri/$1.vex" "$dir/"
    [ "$2" = yes ] && printf '[vex]\n' >"$dir/vex.kvf"
    (cd "$work" && timeout 300 $emulator "$loader" --headless --screen 64x48 --frames "$frames" "$dir") \
        >"$work/$1.out" 2>"$work/$1.err"
    status=$?
    out=$(cat "$work/$1.out")
    [ $status -eq 0 ] || fail "$1 ended with $status: $out $(cat "$work/$1.err")"
    list="$frames/frames.txt"
    [ -f "$list" ] || fail "$1 wrote no frames.txt"
}

# expect IMAGE LINE: the image printed that line.
expect() {
    printf '%s\n' "$out" | grep -qxF "$2" || fail "$1 did not print '$2': $out"
}

# checkFrames IMAGE SIZES: frames.txt's sizes after the first are SIZES (one
# WIDTHxHEIGHT a frame, space separated), and each of those frames is the
# triangle on that size.
checkFrames() {
    got=$(awk 'NR > 1 { printf "%s%dx%d", (NR > 2 ? " " : ""), $2, $3 }' "$list")
    [ "$got" = "$2" ] || fail "$1: frames of $got, not $2"
    n=1
    for size in $got; do
        n=$((n + 1))
        file=$(printf '%s/%06d.png' "$frames" $n)
        $checker "$file" "${size%x*}" "${size#*x}" >"$work/$1.check" 2>&1 || fail "$1: $(cat "$work/$1.check")"
    done
    echo "$1: $n frames checked"
}

for image in gltri gltri1; do
    kvf=yes
    [ $image = gltri1 ] && kvf=no  # its configuration is in the image
    gltri $image $kvf
    expect $image "$image: window 64x48, window config yes"
    expect $image "$image: 3 frames"
    checkFrames $image "64x48 64x48 64x48"
done

gltri gltri_turn yes
expect gltri_turn "gltri: turn: gl pause 1 unpause 1, device pause 0 unpause 0"
expect gltri_turn "gltri: turn: size 48x64, the swap that brought it returned 1"
swaps=$(printf '%s\n' "$out" | sed -n 's/^gltri: turn: \([0-9]*\) swaps, the last 2 at 48x64$/\1/p')
[ -n "$swaps" ] || fail "gltri_turn: no line of its swaps: $out"
# One frame a swap but the skipped one: swaps - 3 landscape, then 2 portrait.
sizes=""
i=0
while [ $i -lt $((swaps - 3)) ]; do
    sizes="$sizes 64x48"
    i=$((i + 1))
done
checkFrames gltri_turn "${sizes# } 48x64 48x64"
echo "gltri frames: passed"
