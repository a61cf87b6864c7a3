#!/bin/sh
# vexloader as a user runs it: usage, and a headless run in a directory that
# holds no image. Arguments: the loader, then the emulator command if any.
# The time-outs only catch a loop that never stops.
set -u
loader="$1"
shift
# run ARGS...: the emulator (if any) in front of the loader, then ARGS.
emulator="$*"
run() { timeout 120 $emulator "$loader" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

out=$(run --help 2>&1) || fail "--help exited with $?"
echo "$out" | grep -q '^usage: vexloader' || fail "--help printed: $out"

out=$(run --version 2>&1) || fail "--version exited with $?"
echo "$out" | grep -q 'vexloader 4.35.0' || fail "--version printed: $out"

# A bad option: one line on standard error, status 2, nothing run. "-h" is
# not a second spelling of --help.
for bad in --no-such-option -h; do
    err=$(cd "$dir" && run "$bad" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "the option $bad must exit with 2, not $status"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "the option $bad must give one line: $err"
    printf '%s\n' "$err" | grep -q "^vexloader: unknown option $bad" || fail "the option $bad printed: $err"
done

err=$(cd "$dir" && run --headless 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || fail "an empty directory must end with status 1, not $status: $err"
echo "$err" | grep -q 'No executable to load\. ' || fail "no message about the missing image: $err"

# A directory named like an image is no image: the run says so.
mkdir "$dir/a.vex"
err=$(cd "$dir" && run --headless 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || fail "a directory a.vex must end with status 1, not $status: $err"
echo "$err" | grep -q 'No executable to load\. ' || fail "no message about a directory a.vex: $err"
rmdir "$dir/a.vex"

# A malformed --screen or an unusable --frames directory: one line, status
# 2, nothing run (no frame written, no directory made).
: >"$dir/plain-file"
for bad in "--screen" "--screen 1024" "--screen 1024x" "--screen x600" "--screen 0x600" "--screen 1024x600x2" \
    "--screen -5x600" "--screen 99999x600" "--frames" "--frames $dir/plain-file" "--frames $dir/missing/deeper"; do
    # shellcheck disable=SC2086
    err=$(cd "$dir" && run --headless $bad 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "$bad must exit with 2, not $status: $err"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$bad must give one line: $err"
    printf '%s\n' "$err" | grep -q '^vexloader: ' || fail "$bad printed: $err"
done
[ ! -e "$dir/missing" ] || fail "a refused --frames made a directory"
rm -f "$dir/plain-file"

# Frames go where --frames says, relative to where the loader started even
# with APP_DIR elsewhere: the window's first, blank frame at the --screen size.
mkdir "$dir/app" "$dir/start"
err=$(cd "$dir/start" && run --headless --screen 64x48 --frames shots "$dir/app" 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "a run without an image must end with status 1: $err"
[ -f "$dir/start/shots/000001.png" ] || fail "no first frame in the --frames directory: $(ls -R "$dir")"
[ "$(head -c 4 "$dir/start/shots/000001.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "the frame is no PNG file"
first=$(head -n 1 "$dir/start/shots/frames.txt")
printf '%s\n' "$first" | grep -Eq '^1 64 48 [0-9a-f]{8}$' || fail "frames.txt begins: $first"
rm -rf "$dir/app" "$dir/start"

# The application directory may also be given as an argument.
err=$(run --headless "$dir" 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "APP_DIR run must end with status 1: $err"

# --help names every option and the separator of the image's arguments.
out=$(run --help 2>&1)
for word in --headless --env --frames --screen --orientation --input --audio-out --no-sound --version --help \
    '\[-- ARG\.\.\.\]'; do
    echo "$out" | grep -q -- "$word" || fail "--help does not mention $word: $out"
done

# Unusable --env names and stray arguments: one line each, status 2, and
# nothing runs (an empty directory would otherwise say there is no image).
# A name with a line feed in it still makes one line.
nl='
'
expect_usage() {  # expect_usage WHAT PATTERN ARGS...
    what="$1" pattern="$2"
    shift 2
    err=$(cd "$dir" && run "$@" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "$what must exit with 2, not $status: $err"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$what must give one line: $err"
    printf '%s\n' "$err" | grep -q "^vexloader: $pattern" || fail "$what printed: $err"
}
expect_usage "--env at the end" "--env needs the name" --headless --env
for name in "" "1ABC" "A-B" "A=B" "A B" "PATH;rm" "caf\303\251" "A${nl}B"; do
    expect_usage "--env '$name'" "--env: \".*\" is not a valid environment variable name" --headless --env "$name"
done
expect_usage "a second directory" "only one application directory" --headless "$dir" "$dir"
expect_usage "an option after the directory" "unknown option --bogus" --headless "$dir" --bogus

# After "--" everything is the image's, even what looks like an option: the
# run gets as far as looking for the image.
for args in "-- --bogus" "-- --env" "-- -- x"; do
    err=$(cd "$dir" && run --headless $args 2>&1 >/dev/null)
    status=$?
    [ $status -eq 1 ] || fail "arguments $args after the directory must reach the run, not end with $status: $err"
    echo "$err" | grep -q 'No executable to load\. ' || fail "arguments $args: $err"
done
# An input script is read and checked whole before anything runs: a file that
# cannot be read or a bad line is one line naming it, and status 2.
expect_usage "--input at the end" "--input needs a script file" --headless --input
expect_usage "a missing script" "cannot read input script $dir/missing.txt: No such file or directory\$" \
    --headless --input "$dir/missing.txt"
expect_usage "a directory as script" "cannot read input script $dir: Is a directory\$" --headless --input "$dir"
printf '# warm up\n0 key down A\n\n+10 jump\n' >"$dir/bad.txt"
expect_usage "a bad script line" "$dir/bad.txt:4: unknown event \"jump\" (key, text, mouse" \
    --headless --input "$dir/bad.txt"
printf '100 quit\n50 quit\n' >"$dir/back.txt"
expect_usage "a time going back" "$dir/back.txt:2: time 50 goes back before 100\$" --headless --input "$dir/back.txt"
# A good script, relative to where the loader started: the run goes on as
# without one.
printf '0 key down Enter\n+16 key up Enter\nf2 text "hi\\n"\n30 touch down 0 5 5 # tap\n40 quit\n' >"$dir/good.txt"
mkdir "$dir/app"
err=$(cd "$dir" && run --headless --input good.txt app 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || fail "a good script on a directory without an image must end with 1, not $status: $err"
echo "$err" | grep -q 'No executable to load\. ' || fail "a good script: $err"
rmdir "$dir/app"
rm -f "$dir/bad.txt" "$dir/back.txt" "$dir/good.txt"

# The sound output's file is made before anything runs: one that cannot be
# written is one line with the reason, and status 2; --audio-out wants a file
# and excludes --no-sound.
expect_usage "--audio-out at the end" "--audio-out needs a WAV file" --headless --audio-out
expect_usage "--audio-out in a missing directory" \
    "cannot write $dir/missing/out.wav: No such file or directory\$" --headless --audio-out "$dir/missing/out.wav"
expect_usage "--audio-out to a directory" "cannot write $dir: Is a directory\$" --headless --audio-out "$dir"
expect_usage "--audio-out with --no-sound" "--audio-out and --no-sound cannot be used together" \
    --headless --no-sound --audio-out "$dir/out.wav"
[ ! -e "$dir/out.wav" ] || fail "a refused --audio-out made its file"
# A good one is made, relative to where the loader started, even when no
# image runs; --no-sound runs as without it.
mkdir "$dir/app"
err=$(cd "$dir" && run --headless --audio-out out.wav app 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "--audio-out on a directory without an image must end with 1: $err"
[ -f "$dir/out.wav" ] || fail "--audio-out did not make its file: $(ls "$dir")"
err=$(cd "$dir" && run --headless --no-sound app 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "--no-sound on a directory without an image must end with 1: $err"
echo "$err" | grep -q 'No executable to load\. ' || fail "--no-sound: $err"
rmdir "$dir/app"
rm -f "$dir/out.wav"
echo "vexloader: 16 passed, 0 failed"
