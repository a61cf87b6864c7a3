#!/bin/sh
# The input image driven by input scripts, headless, as a user runs it: for
# each CASE.script in the cases directory the loader plays the script into
# the image (with the arguments of CASE.args, if any) and what the image
# writes is compared with CASE.expected line for line within each kind of
# line: the callbacks in the order they ran, then each kind of polled state
# in frame order (the kinds are polled in the same frame, so one kind may
# see an event a frame before another). Then every kind of malformed script,
# and one that cannot be read, ends the loader with its message and status 2
# before the image starts.
# Arguments: the cases directory, the loader, the directory of built images,
# then the emulator command if any.
set -u
cases="$1"
shift
. "$(dirname "$0")/loader_runs.sh"

app="$work/app"
mkdir "$app" && cp "$apps/input/input.vex" "$app/"
printf '[vex]\n' >"$app/vex.kvf"

kinds="cb|poll keys|poll chars|poll pointer|poll touch|poll accel|input:"
passed=0
for script in "$cases"/*.script; do
    name=$(basename "$script" .script)
    args=""
    [ -f "$cases/$name.args" ] && args=$(cat "$cases/$name.args")
    # shellcheck disable=SC2086
    (cd "$work" && timeout 120 $emulator "$loader" --headless --input "$script" app -- $args) \
        >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    [ $status -eq 0 ] || fail "$name: the run ended with $status: $(cat "$work/$name.err")"
    echo "$kinds" | tr '|' '\n' | while read -r kind; do
        grep "^$kind" "$cases/$name.expected" >"$work/want" || true
        grep "^$kind" "$work/$name.err" >"$work/got" || true
        diff -u "$work/want" "$work/got" >"$work/diff" ||
            { echo "FAIL: $name: $kind lines differ:"; cat "$work/diff"; exit 1; }
    done || exit 1
    passed=$((passed + 1))
done
[ $passed -gt 0 ] || fail "no cases in $cases"

# bad NAME TEXT MESSAGE: a script holding TEXT is refused with MESSAGE.
bad() {
    printf '%b' "$2" >"$work/$1.txt"
    err=$(cd "$work" && timeout 120 $emulator "$loader" --headless --input "$1.txt" app 2>&1)
    status=$?
    [ $status -eq 2 ] || fail "$1: status $status, not 2: $err"
    [ "$err" = "vexloader: $1.txt:$3" ] || fail "$1: said \"$err\", not \"vexloader: $1.txt:$3\""
    passed=$((passed + 1))
}
bad unknown 'f1 key down a\n+5 wiggle\n' '2: unknown event "wiggle" (key, text, mouse, touch, tilt, focus or quit)'
bad count '0 mouse down 5\n' '1: mouse takes down, up or move, then X Y'
bad range '0 mouse move 5 16384\n' '1: Y 16384 is out of range (0 to 16383)'
bad touch '0 touch down -1 5 5\n' '1: touch ID -1 is out of range (0 to 2147483647)'
bad back '100 quit\n+5 focus lost\n50 quit\n' '3: time 50 goes back before 105'
bad open '0 text "Hi\n' '1: the string is not closed'
bad key '0 key up Bogus\n' '1: unknown key "Bogus"'
err=$(cd "$work" && timeout 120 $emulator "$loader" --headless --input missing.txt app 2>&1)
status=$?
[ $status -eq 2 ] || fail "an unreadable script: status $status, not 2: $err"
[ "$err" = "vexloader: cannot read input script missing.txt: No such file or directory" ] ||
    fail "an unreadable script: said \"$err\""
echo "input scripts: $((passed + 1)) passed, 0 failed"
