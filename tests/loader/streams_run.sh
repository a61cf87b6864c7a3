#!/bin/sh
# Standard streams, arguments and environment of images as a user meets
# them: the loader run headless from elsewhere, its output redirected to
# files and compared byte for byte, its input piped in.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
. "$(dirname "$0")/loader_runs.sh"

# go DIR ARGS...: the loader headless on DIR with ARGS, standard output and
# error to whatever the caller redirects; sets status.
go() {
    d="$1"
    shift
    timeout 120 $emulator "$loader" --headless "$d" "$@"
}
same() {  # same WHAT FILE EXPECTED
    cmp "$2" "$3" >/dev/null || fail "$1: $(od -c "$2" | head -n 8)"
}

streams="$work/streams" args="$work/args"
mkdir "$streams" "$args"
cp "$apps/streams/streams.vex" "$streams/" && cp "$apps/streams/args.vex" "$args/"

# The image's pattern: bytes 0 to 255 and 768 "x", a hundred times (100 KB,
# NUL bytes, lines of a thousand characters).
i=0
while [ $i -lt 256 ]; do
    printf "\\$(printf %o $i)"
    i=$((i + 1))
done >"$work/block"
printf '%768s' '' | tr ' ' x >>"$work/block"
i=0
while [ $i -lt 100 ]; do
    cat "$work/block"
    i=$((i + 1))
done >"$work/expected"
[ "$(wc -c <"$work/expected")" -eq 102400 ] || fail "the expected pattern is not 100 KB"
printf 'streams: wrote the bytes\0 and a NUL\n' >"$work/expected.err"

cd "$work"
go "$streams" -- binary 102400 >out 2>err
[ $? -eq 0 ] || fail "binary ended with $?: $(cat err)"
same "standard output" out expected
same "standard error" err expected.err

# Redirected to a file that already holds something: at the descriptor's
# offset, after what the shell wrote, nothing truncated; and appended.
{
    printf 'head:'
    go "$streams" -- binary 102400 2>/dev/null
    printf ':tail'
} >out
{ printf 'head:'; cat expected; printf ':tail'; } >want
same "output after the shell's own" out want
printf 'kept' >out
go "$streams" -- binary 102400 >>out 2>/dev/null
{ printf 'kept'; cat expected; } >want
same "output appended" out want

# Standard input from a file, from a pipe, and empty: what main reads is
# what came in, through fread and through read(0).
go "$streams" -- echo <expected >out 2>err
same "input from a file" out expected
grep -qx 'streams: echoed 102400 bytes' err || fail "echo from a file said: $(cat err)"
cat expected | go "$streams" -- read0 2>err | cat >out
same "input through pipes" out expected
grep -qx 'streams: echoed 102400 bytes' err || fail "read0 from a pipe said: $(cat err)"
go "$streams" -- echo </dev/null >out 2>err
[ ! -s out ] || fail "empty input gave output"
grep -qx 'streams: echoed 0 bytes' err || fail "echo of nothing said: $(cat err)"

# expect_args ENV_ARGS -- IMAGE_ARGS: args.vex's report as it must be for
# IMAGE_ARGS, with no variable set or listed.
report() {  # report ARG...: argv, a "!" for each getenv, an empty environ
    printf 'argc=%d\n' $(($# + 1))
    printf '%s\0' args.vex "$@"
    for a in "$@"; do printf '!\0'; done
    printf 'env=0\n'
}

go "$args" -- a "b c" >out 2>err
report a "b c" >want
same "-- a \"b c\"" out want
[ ! -s err ] || fail "args.vex wrote to standard error: $(cat err)"

# Awkward arguments: every byte arrives.
nl='
'
long=$(printf '%300s' '' | tr ' ' '%')
set -- "" " " "  two  " "a=b" "[vex]" "#c" "x // y" '"q"' "it's" 'back\slash\n' "new${nl}line" \
    "$(printf 'tab\tcr\r')" "caf$(printf '\303\251')" "$(printf '\377\200')" "%41" "3:abc" "-- --env" "$long"
go "$args" -- "$@" >out
report "$@" >want
same "awkward arguments" out want

# The environment: listed variables with their exact values, empty ones
# too; an unlisted one and a listed but unset one are not there. HOME is set
# but not listed.
value="x y=z #1 $(printf '\303\251')${nl}end"
env -u NOT_SET_ANYWHERE HOME=/home/someone LISTED="$value" EMPTY= \
    timeout 120 $emulator "$loader" --headless --env LISTED --env EMPTY --env NOT_SET_ANYWHERE --env LISTED "$args" \
    -- LISTED EMPTY NOT_SET_ANYWHERE HOME >out
{
    printf 'argc=5\n'
    printf '%s\0' args.vex LISTED EMPTY NOT_SET_ANYWHERE HOME
    printf '=%s\0' "$value" ""
    printf '!\0!\0'
    printf 'env=2\n'
    printf '%s\0' "LISTED=$value" "EMPTY="
} >want
same "the environment" out want

# A chained image gets the arguments its pusher gives it in the documented
# form, and no environment it was not given.
LISTED=1 go "$args" --env LISTED -- --chain "p q" "" "%41" "$long" >out
{
    printf 'argc=5\n'
    printf '%s\0' args.vex "p q" "" "%41" "$long"
    printf '!\0!\0!\0!\0'
    printf 'env=0\n'
} >want
same "the chained image's arguments" out want

echo "streams: 12 passed, 0 failed"
