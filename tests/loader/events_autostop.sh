#!/bin/sh
# AutoStop as a user meets it: the loader run headless in a directory holding
# the exit-code image and its configuration asks for the quit after that many
# milliseconds, and the image's exit callback picks the status the process
# ends with. Once from vex.kvf, once from app.kvf, with two codes, so a fixed
# status cannot pass.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
. "$(dirname "$0")/loader_runs.sh"

for case in "vex.kvf 37" "app.kvf 200"; do
    set -- $case
    kvf=$1 code=$2
    dir="$work/autostop-$code"
    mkdir "$dir" && cp "$apps/events/exit_code.vex" "$dir/"
    printf '[vex]\nAutoStop = 150\nExitCallbackCode = %s\n' "$code" >"$dir/$kvf"
    run "$dir"
    [ $status -eq "$code" ] || fail "AutoStop from $kvf ended with $status, not $code: $out"
    echo "$out" | grep -qxF 'exit: waiting for the quit' || fail "the image did not start ($kvf): $out"
    echo "$out" | grep -qxF 'exit: the exit callback ran 1 time(s), on main, with the quit requested' ||
        fail "the exit callback did not run once on main after the quit ($kvf): $out"
done

echo "AutoStop ended each run with its exit callback's code"
