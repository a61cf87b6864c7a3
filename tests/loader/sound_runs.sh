#!/bin/sh
# The sound image as a user hears it. Headless with --audio-out, the WAV file
# holds, after the leading silence, the pattern stored at the output's rate
# bit for bit, then the 1 kHz sine stored at 22050 Hz, resampled by the mixer,
# at its frequency within 0.1 % and within 0.5 dB of sox's resampling of the
# same input. In a desktop run SDL's disk audio driver gets the same pattern.
# An --audio-out path that cannot be written ends the loader before anything
# runs.
# Arguments: the checker, the loader, the directory of built images, then the
# emulator command if any.
set -u
checker="$1"
shift
. "$(dirname "$0")/loader_runs.sh"
command -v sox >/dev/null 2>&1 || fail "sox is missing (scripts/setup installs it)"

app="$work/app"
mkdir "$app" && cp "$apps/sound/sound.vex" "$app/"
printf '[vex]\n' >"$app/vex.kvf"

$emulator "$checker" sine-input "$work/in.wav" || fail "the checker could not write the sine"
sox "$work/in.wav" -r 48000 "$work/sox.wav" || fail "sox could not resample the sine"

out=$(cd "$work" && timeout 120 $emulator "$loader" --headless --audio-out out.wav app 2>&1)
status=$?
[ $status -eq 0 ] || fail "the headless run ended with $status: $out"
echo "$out" | grep -qx 'sound: played both at an output of 48000 Hz' || fail "the image said: $out"
check=$($emulator "$checker" wav "$work/out.wav" "$work/sox.wav") || fail "the WAV file: $check"
echo "audio-out: $check"

out=$(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" \
    timeout 120 $emulator "$loader" app 2>&1)
status=$?
[ $status -eq 0 ] || fail "the run on SDL's disk driver ended with $status: $out"
check=$($emulator "$checker" raw "$work/disk.raw" 1) || fail "SDL's disk file: $check"
echo "SDL disk driver: $check"

err=$(cd "$work" && $emulator "$loader" --headless --audio-out "$work/none/out.wav" app 2>&1)
status=$?
[ $status -eq 2 ] || fail "an unwritable --audio-out ended with $status, not 2: $err"
[ "$err" = "vexloader: cannot write $work/none/out.wav: No such file or directory" ] ||
    fail "an unwritable --audio-out said: $err"
echo "sound runs: 3 passed, 0 failed"
