#!/bin/sh
# The gltri images through the loader as a user runs it, headless on a 64x48
# screen with their frames written to a directory: each ends with 0 and
# prints what it must, and every frame after the surface module's first
# black one is the triangle, checked by gltri_check on the size frames.txt
# gives it. gltri and gltri1 (OpenGL ES 2.0 and 1.1) stay landscape;
# gltri_turn turns the window a quarter while it draws, so its frames are
# 64x48 up to the turn and 48x64 from the one after the skipped swap.
# gltri_chain runs itself ten times, one frame each, and leaves what it made
# in EGL to the runtime: the process ends with the last run's 9, not a
# crash, and each run's black post is followed by its triangle.
# Arguments: the checker, the loader, the directory of built images, then
# the emulator command if any.
set -u
checker="$1"
shift
. "$(dirname "$0")/loader_runs.sh"
[ -n "$emulator" ] && checker="$emulator $checker"

# gltri IMAGE KVF [STATUS]: the image alone in an application directory,
# with an empty vex.kvf beside it when KVF is yes, ending with STATUS (0
# unless given); sets out and list (frames.txt).
gltri() {
    dir="$work/$1"
    frames="$work/$1.frames"
    mkdir "$dir" && cp "$apps/gltri/$1.vex" "$dir/"
    [ "$2" = yes ] && printf '[vex]\n' >"$dir/vex.kvf"
    (cd "$work" && timeout 300 $emulator "$loader" --headless --screen 64x48 --frames "$frames" "$dir") \
        >"$work/$1.out" 2>"$work/$1.err"
    status=$?
    out=$(cat "$work/$1.out")
    [ $status -eq "${3:-0}" ] || fail "$1 ended with $status, not ${3:-0}: $out $(cat "$work/$1.err")"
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
gltri gltri_chain yes 9
[ "$(printf '%s\n' "$out" | grep -c '^gltri: window 64x48, window config yes$')" = 10 ] ||
    fail "gltri_chain: not ten windows: $out"
run=1
while [ $run -le 10 ]; do
    expect gltri_chain "gltri: chain: run $run drew its frame"
    run=$((run + 1))
done
[ "$(wc -l <"$list")" -eq 20 ] || fail "gltri_chain: $(wc -l <"$list") frames, not 20"
n=2
while [ $n -le 20 ]; do
    file=$(printf '%s/%06d.png' "$frames" $n)
    $checker "$file" 64 48 >"$work/gltri_chain.check" 2>&1 || fail "gltri_chain: $(cat "$work/gltri_chain.check")"
    n=$((n + 2))
done
echo "gltri_chain: 10 runs, their frames checked"
echo "gltri frames: passed"
