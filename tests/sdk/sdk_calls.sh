#!/bin/sh
# What only an image shows of the SDK's system calls (apps/libc/sdk_calls.c):
# each line the image prints is checked in order, and the file it leaves is
# looked at natively: made with mode 0644 less the umask.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
. "$(dirname "$0")/../loader/loader_runs.sh"

dir="$work/sdk_calls"
mkdir "$dir" && cp "$apps/libc/sdk_calls.vex" "$dir/"
printf '[vex]\n' >"$dir/vex.kvf"
umask 027
# Both streams: the image prints to the runtime's log on standard error
# today, to its standard output once standard streams are real.
out=$(cd "$dir" && timeout 120 $emulator "$loader" --headless 2>&1)
status=$?
[ $status -eq 0 ] || fail "sdk_calls ended with $status: $out"

at=0
while IFS= read -r line; do
    n=$(printf '%s\n' "$out" | awk -v at="$at" -v want="$line" 'NR > at && $0 == want { print NR; exit }')
    [ -n "$n" ] || fail "sdk_calls did not print \"$line\" (after line $at): $out"
    at=$n
done <<'EOF_LINES'
fork -> -1 ENOSYS
execve -> -1 ENOSYS
wait -> -1 ENOSYS
kill -> -1 ENOSYS
sigprocmask -> -1 ENOSYS
getentropy -> -1 ENOSYS
rpmatch -> -1
towupper -> Q
aligned_alloc 8 -> block
link -> -1 EPERM
link missing -> -1 ENOENT
link onto a file -> -1 EEXIST
rename a directory -> -1 ENOTSUP
rename a file onto a directory -> -1 EISDIR
unlink a directory -> -1 EISDIR
fcntl append -> write-only append
dup -> -1 ENOSYS
fcntl read-write -> read-write
fdopen -> stream
fcntl closed -> -1 EBADF
close closed -> -1 EBADF
read bad descriptor -> -1 EBADF
tmpnam on ram -> yes
tempnam on ram -> yes
tmpfile fstat -> 0 size 1
gettimeofday -> 0, usec below a million yes, within a second of the runtime yes
time within a second of the runtime -> yes
clock follows the runtime -> yes
times counts user time -> yes
stat kept -> 0 mode 100644 size 5
sdk calls end
EOF_LINES

# Only kept.txt is left: the temporary file went with its close.
left=$(cd "$dir" && ls -A | grep -vxF -e sdk_calls.vex -e vex.kvf | tr '\n' ' ')
[ "$left" = "kept.txt " ] || fail "sdk_calls left \"$left\", not just kept.txt"
mode=$(stat -c %a "$dir/kept.txt")
[ "$mode" = 640 ] || fail "kept.txt was made with mode $mode, not 0644 under umask 027"

echo "the SDK's system calls answered as expected"
