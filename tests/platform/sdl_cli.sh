#!/bin/sh
# The loader's desktop options as a user meets them: --scale and --fullscreen
# in the help, unusable values refused before anything runs, one line and
# status 1 where there is no display, and a desktop run on SDL's dummy driver.
# Arguments: the loader, then the emulator command if any.
set -u
loader="$1"
shift
emulator="$*"
run() { timeout 120 $emulator "$loader" "$@"; }
# runenv NAME=VALUE... ARGS...: the same with those variables set.
runenv() {
    envs=""
    while [ $# -gt 0 ] && [ "${1#*=}" != "$1" ]; do envs="$envs $1"; shift; done
    # shellcheck disable=SC2086
    timeout 120 env $envs $emulator "$loader" "$@"
}
# Whatever display the test runs under, each case names its own.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { passed=$((passed + 1)); }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

help=$(run --help 2>&1) || fail "--help exited with $?"
for opt in --scale --fullscreen; do
    printf '%s\n' "$help" | grep -q -- "^  $opt" || fail "--help does not list $opt"
done
pass

# Each unusable scale: one line on standard error, status 2, nothing run.
for value in 0 9 x 2x -1 "" 10 " 2"; do
    err=$(cd "$dir" && run --scale "$value" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "--scale '$value' must exit with 2, not $status: $err"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "--scale '$value' must give one line: $err"
    printf '%s\n' "$err" | grep -q '^vexloader: --scale takes a whole number from 1 to 8$' ||
        fail "--scale '$value' printed: $err"
done
err=$(cd "$dir" && run --headless --scale 2>&1 >/dev/null)
[ $? -eq 2 ] || fail "--scale without a value must exit with 2: $err"
pass

# No display named, and a display that nobody serves: one line that points
# at --headless, status 1, before anything runs.
for display in "" ":79"; do
    if [ -z "$display" ]; then
        err=$(cd "$dir" && run 2>&1 >/dev/null)
    else
        err=$(cd "$dir" && runenv DISPLAY="$display" --scale 2 2>&1 >/dev/null)
    fi
    status=$?
    [ $status -eq 1 ] || fail "without a display ('$display') the status must be 1, not $status: $err"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "without a display ('$display') one line, not: $err"
    printf '%s\n' "$err" | grep -q '^vexloader: .*--headless' || fail "no --headless hint: $err"
done
pass

# A desktop run on the dummy driver: the window and its events serve the
# loader's OS thread until the run ends for want of an image.
for opts in "--scale 2" "--fullscreen"; do
    # shellcheck disable=SC2086
    err=$(cd "$dir" && runenv SDL_VIDEODRIVER=dummy $opts 2>&1 >/dev/null)
    status=$?
    [ $status -eq 1 ] || fail "a desktop run ($opts) in an empty directory must end with 1, not $status: $err"
    printf '%s\n' "$err" | grep -q 'No executable to load\. ' || fail "no message about the image ($opts): $err"
    printf '%s\n' "$err" | grep -q 'running without platform events' && fail "the events backend did not open: $err"
done
pass
echo "sdl cli: $passed passed, 0 failed"
