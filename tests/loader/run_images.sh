#!/bin/sh
# Real images through the whole loader: the sample in each form the SDK
# builds, two chained images, an image that restarts itself, an image that
# carries its configuration, installed and under a root, and the images of
# the execution model (threads, a user file system and memory manager) in
# both instruction sets under each way of running application code.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
. "$(dirname "$0")/loader_runs.sh"

# The sample as shipped, as scripts/run-sample runs it: alone in its data
# directory, with the configuration embedded in it.
dir="$work/hello"
mkdir "$dir" && cp "$apps/hello/hello.vex" "$dir/"
run "$dir"
[ $status -eq 0 ] || fail "hello.vex ended with $status: $out"
echo "$out" | grep -q '^Hello from a vex image$' || fail "hello.vex printed: $out"
echo "$out" | grep -q '^two thirds is 0.667$' || fail "hello.vex printed: $out"

# The other forms take their configuration from vex.kvf, which also picks
# the exit code.
for form in hello_arm hello_thumb hello_split hello_zlib hello_gzip hello_lzma; do
    dir="$work/$form"
    mkdir "$dir" && cp "$apps/hello/$form.vex" "$dir/"
    printf '[vex]\nHelloExitCode = 5\n' >"$dir/vex.kvf"
    run "$dir"
    [ $status -eq 5 ] || fail "$form ended with $status, not 5: $out"
    echo "$out" | grep -q '^Hello from a vex image$' || fail "$form printed: $out"
done

# A chain: the first image ends with 3 after pushing the second, which sees
# 3 as the previous code and ends with 7 through vexDeviceExit.
dir="$work/chain"
mkdir "$dir" && cp "$apps/loop/chain_first.vex" "$apps/loop/chain_second.vex" "$dir/"
printf '[vex]\ngameExecutable = chain_first\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 7 ] || fail "the chain ended with $status, not 7: $out"
echo "$out" | grep -q '^first image, previous code 0$' || fail "chain printed: $out"
echo "$out" | grep -q '^second image, previous code 3$' || fail "chain printed: $out"
echo "$out" | grep -q 'vexDeviceExit returned' && fail "vexDeviceExit came back: $out"

# A restart: the same image again, from its stored path.
dir="$work/restart"
mkdir "$dir" && cp "$apps/loop/restart.vex" "$dir/"
printf '[vex]\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 9 ] || fail "the restart ended with $status, not 9: $out"
echo "$out" | grep -q '^run 2$' || fail "restart printed: $out"

# An installed application: its files in app/native, its data in data. The
# image is found there and its embedded configuration read.
dir="$work/installed"
mkdir -p "$dir/app/native" "$dir/data" && cp "$apps/layout/configured.vex" "$dir/app/native/"
run "$dir"
[ $status -eq 6 ] || fail "the installed image ended with $status, not 6: $out"
echo "$out" | grep -q '^configuration says embedded$' || fail "installed image printed: $out"

# The same, with a kvf file in the data naming the image: two sources of
# configuration, which stops the start.
printf '[vex]\ngameExecutable = configured\n' >"$dir/data/app.kvf"
run "$dir"
[ $status -eq 1 ] || fail "embedded and kvf configuration ended with $status, not 1: $out"
echo "$out" | grep -q 'embedded in vex file and in KVF file(s)' || fail "no conflict shown: $out"
echo "$out" | grep -q 'configuration says' && fail "the image ran despite the conflict: $out"

# A chained image pushed as sub/second runs with sub as its root, and gets
# the configuration embedded in it.
dir="$work/rooted"
mkdir -p "$dir/sub" && cp "$apps/layout/chain_to_sub.vex" "$dir/"
cp "$apps/layout/configured.vex" "$dir/sub/second.vex"
printf '[vex]\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 6 ] || fail "the image under a root ended with $status, not 6: $out"
echo "$out" | grep -q '^first image, pushing sub/second$' || fail "rooted chain printed: $out"
echo "$out" | grep -q '^configuration says embedded$' || fail "rooted chain printed: $out"

# Only regular files are images: a directory named like one, sorting first,
# is passed over.
dir="$work/notfile"
mkdir -p "$dir/a.vex" && cp "$apps/hello/hello_arm.vex" "$dir/b.vex"
printf '[vex]\nHelloExitCode = 5\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 5 ] || fail "beside a directory a.vex, b.vex ended with $status, not 5: $out"
echo "$out" | grep -q 'Multiple executable files' && fail "a directory counted as an image: $out"

# An image that cannot be read is skipped, and a run that loaded nothing is
# a failure.
dir="$work/broken"
mkdir "$dir" && printf 'RVX1 but nothing more' >"$dir/broken.vex"
printf '[vex]\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 1 ] || fail "a broken image ended with $status, not 1: $out"
echo "$out" | grep -q 'Invalid VEX file' || fail "no message about the broken image: $out"
# The images of the execution model. image NAME CODE SETTINGS IMAGE...: runs
# the images (paths under the built images) alone in a fresh directory with
# vex.kvf holding group [vex] with SETTINGS, then checks the status is CODE and that each line of
# the lines given next on standard input appears in the output in that order;
# a line starting with "!" must not appear at all.
image() {
    name=$1 code=$2 settings=$3
    shift 3
    dir="$work/$name"
    mkdir "$dir"
    for f in "$@"; do cp "$apps/$f" "$dir/"; done
    printf "[vex]\n$settings" >"$dir/vex.kvf"
    run "$dir"
    [ $status -eq "$code" ] || fail "$name ended with $status, not $code: $out"
    at=0
    while IFS= read -r line; do
        case "$line" in
        !*)
            printf '%s\n' "$out" | grep -qxF -- "${line#!}" && fail "$name printed \"${line#!}\": $out"
            ;;
        *)
            n=$(printf '%s\n' "$out" | awk -v at="$at" -v want="$line" 'NR > at && $0 == want { print NR; exit }')
            [ -n "$n" ] || fail "$name did not print \"$line\" (after line $at): $out"
            at=$n
            ;;
        esac
    done
}

# Each image in ARM and Thumb state, with the default way of running
# application code (entry and callbacks on game stacks, calls through the
# thunks), with stack switching off, and with the thunks off.
for state in "" _thumb; do
    for mode in default noswitch nothunks; do
        case $mode in
        default) kvf='' ;;
        noswitch) kvf='SysStackSwitch = 0\n' ;;
        nothunks) kvf='DisableThunks = 1\n' ;;
        esac

        # A user file system's read nests the image's memory manager inside
        # it and ends the image with exit() from there; a file left open on
        # it is closed by the image's function at teardown; the pushed image
        # runs next and sees the code.
        image "userfs$state-$mode" 16 "${kvf}gameExecutable = userfs$state\n" \
            "userfs/userfs$state.vex" loop/chain_second.vex <<EOF
userfs: read "once upon a time, four levels deep" through the image's allocator
userfs: exit from inside the read
userfs: the image's close ran for open.txt
second image, previous code 12
!userfs: exit came back
EOF

        if [ $mode = nothunks ]; then
            # Without thunks there is no thread extension.
            image "threads$state-$mode" 31 "$kvf" "threads/threads$state.vex" <<EOF
threads: vexExtGet gives 1, no threads
EOF
            continue
        fi
        # Workers pass counters and join with their codes, a waiting thread
        # is cancelled, and the image ends only after the thread still
        # running when main returns.
        image "threads$state-$mode" 30 "$kvf" "threads/threads$state.vex" <<EOF
threads: 8 workers joined with their codes, counters 200 and 1600
threads: the waiting thread was cancelled and ended with 0
threads: main returns 30
threads: the late thread's exit handler ran
EOF
        # vexDeviceExit on a worker ends the image with its code.
        image "threads-exit$state-$mode" 44 "${kvf}ThreadsWorkerExit = 44\n" "threads/threads$state.vex" <<EOF
!threads: main went on after the worker's exit
!threads: main returns 30
EOF
    done
done

echo "all images ran"
