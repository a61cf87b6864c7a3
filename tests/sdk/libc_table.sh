#!/bin/sh
# The C library of images against the build machine's: the same portable
# table (apps/libc/libc_table.c), built as an image and with the build
# machine's compiler, must print the same bytes. The image runs in ARM and
# Thumb state; each run starts in an empty directory, since the table makes
# and removes files there, and must leave it as it found it.
# Arguments: the table built for the build machine, the loader, the
# directory of built images, then the emulator command if any.
native="$1"
shift
. "$(dirname "$0")/../loader/loader_runs.sh"

# mktime takes local time: both sides run in UTC (an image has no zone).
mkdir "$work/native"
(cd "$work/native" && TZ=UTC "$native" >"$work/native.out" 2>"$work/native.err")
status=$?
[ $status -eq 0 ] || fail "the native table ended with $status: $(cat "$work/native.err")"
[ -z "$(ls -A "$work/native")" ] || fail "the native table left files: $(ls -A "$work/native")"
head -n 1 "$work/native.out" | grep -qxF 'libc table begins' || fail "the native table printed: $(head -n 3 "$work/native.out")"

for image in libc libc_thumb; do
    dir="$work/$image"
    mkdir "$dir" && cp "$apps/libc/$image.vex" "$dir/"
    printf '[vex]\n' >"$dir/vex.kvf"
    (cd "$dir" && timeout 300 $emulator "$loader" --headless >"$work/$image.stdout" 2>"$work/$image.stderr")
    status=$?
    [ $status -eq 0 ] || fail "$image ended with $status: $(tail -n 20 "$work/$image.stderr")"
    # The image's standard output is where it prints, once standard streams
    # are real; until then its lines reach the runtime's log on standard
    # error, each whole, mixed with the runtime's own messages. The table's
    # lines are those from its first line to its last: anything else in
    # between, the runtime's included, is a difference.
    if grep -qxF 'libc table begins' "$work/$image.stdout"; then
        printed="$work/$image.stdout"
    else
        printed="$work/$image.stderr"
    fi
    sed -n '/^libc table begins$/,/^libc table ends$/p' "$printed" >"$work/$image.out"
    if ! cmp -s "$work/native.out" "$work/$image.out"; then
        diff "$work/native.out" "$work/$image.out" | head -n 60
        fail "$image printed other lines than the build machine (< native, > image)"
    fi
    left=$(cd "$dir" && ls -A | grep -vxF -e "$image.vex" -e vex.kvf)
    [ -z "$left" ] || fail "$image left files behind: $left"
done

echo "the table printed $(wc -l <"$work/native.out") lines alike on the build machine and in both images"
