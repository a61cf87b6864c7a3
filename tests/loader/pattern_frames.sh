#!/bin/sh
# The pattern image through the loader as a user runs it, headless with its
# frames written to a directory: every frame equal to the one pattern_check
# computes, the refused surface calls answered as they must be, and two
# frames equal to the golden pictures.
# Arguments: few|all, the checker, the golden directory, the loader, the
# directory of built images, then the emulator command if any.
#   few  a few types in every direction and scale, on two screens (one of
#        odd size, so that three-byte rows have an odd pitch)
#   all  all sixteen types in every direction and scale
set -u
mode="$1"
checker="$2"
golden="$3"
shift 3
. "$(dirname "$0")/loader_runs.sh"
[ -n "$emulator" ] && checker="$emulator $checker"

# pattern NAME SCREEN CONFIG-LINES: the image alone in an application
# directory with that configuration, run with --frames; sets out (what it
# printed), frames (the directory) and status.
pattern() {
    dir="$work/$1"
    frames="$work/$1.frames"
    mkdir "$dir" && cp "$apps/pattern/pattern.vex" "$dir/"
    printf '[vex]\n%b' "$3" >"$dir/vex.kvf"
    (cd "$work" && timeout 300 $emulator "$loader" --headless --screen "$2" --frames "$frames" "$dir") \
        >"$work/$1.out" 2>"$work/$1.err"
    status=$?
    out=$(cat "$work/$1.out")
    [ $status -eq 0 ] || fail "$1 ended with $status: $out $(cat "$work/$1.err")"
}

# badLines WIDTH: what the refused calls must print on a surface that wide.
badLines() {
    cat <<LINES
bad vexSurfaceSetup(0x000, 0, NULL, 0): result 1, error 1, surface unchanged
bad vexSurfaceSetup(0x424, 0, NULL, 0): result 1, error 1, surface unchanged
bad vexSurfaceSetup(0x446, 0, NULL, 0): result 1, error 1, surface unchanged
bad vexSurfaceSetup(0x422, $(($1 * 2 - 2)), NULL, 0): result 1, error 1, surface unchanged
bad vexSurfaceSetup(0x422, $(($1 * 2 + 1)), NULL, 0): result 1, error 1, surface unchanged
bad vexSurfaceSetup(0x422, 0, NULL, 5): result 1, error 1, surface unchanged
bad vexSurfaceSetInt(14, 5): result 1, error 1, surface unchanged
bad vexSurfaceSetInt(14, -1): result 1, error 1, surface unchanged
bad vexSurfaceSetDisplayID(1): result 1, error 1, surface unchanged
bad vexSurfaceGetInt(15): result -1, error 1, surface unchanged
LINES
}

# expectLines NAME WIDTH COUNT: the refused calls' lines exactly, then
# COUNT frames shown and nothing else printed.
expectLines() {
    badLines "$2" >"$work/$1.bad.want"
    grep '^bad ' "$work/$1.out" >"$work/$1.bad.got"
    diff -u "$work/$1.bad.want" "$work/$1.bad.got" >"$work/$1.bad.diff" ||
        fail "$1: the refused calls printed otherwise: $(cat "$work/$1.bad.diff")"
    shown=$(grep -c '^shown ' "$work/$1.out")
    [ "$shown" -eq "$3" ] || fail "$1: $shown frames shown, not $3: $out"
    other=$(grep -v -e '^bad ' -e '^shown ' "$work/$1.out")
    [ -z "$other" ] || fail "$1 printed more: $other"
}

# check NAME [--golden ...]: the frames of that run against pattern_check's.
check() {
    name="$1"
    shift
    $checker frames "$frames" "$work/$name.out" "$@" >"$work/$name.check" 2>&1 ||
        fail "$name: $(cat "$work/$name.check")"
    echo "$name: $(cat "$work/$name.check")"
}

case "$mode" in
few)
    pattern few 64x40 'PatternTypes = 422 845 421 447\n'
    expectLines few 64 40
    check few --golden 422 0 1 "$golden/pattern_422_d0_s1.png" --golden 422 1 2 "$golden/pattern_422_d1_s2.png"
    pattern odd 37x23 'PatternTypes = 435 826\n'
    expectLines odd 37 20
    check odd
    ;;
all)
    pattern all 64x40 ''
    expectLines all 64 160
    check all
    ;;
*)
    fail "no mode $mode"
    ;;
esac
echo "pattern frames ($mode): passed"
