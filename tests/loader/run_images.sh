#!/bin/sh
# Real images through the whole loader: the sample in each form the SDK
# builds, two chained images, an image that restarts itself, and an image
# that carries its configuration, installed and under a root. Arguments:
# the loader, the directory of built images, then the emulator command if any.
. "$(dirname "$0")/loader_runs.sh"

# The sample with its embedded configuration, as the README runs it.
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
    printf '[vex]\nDisableThunks = 1\nHelloExitCode = 5\n' >"$dir/vex.kvf"
    run "$dir"
    [ $status -eq 5 ] || fail "$form ended with $status, not 5: $out"
    echo "$out" | grep -q '^Hello from a vex image$' || fail "$form printed: $out"
done

# A chain: the first image ends with 3 after pushing the second, which sees
# 3 as the previous code and ends with 7 through vexDeviceExit.
dir="$work/chain"
mkdir "$dir" && cp "$apps/loop/chain_first.vex" "$apps/loop/chain_second.vex" "$dir/"
printf '[vex]\nDisableThunks = 1\ngameExecutable = chain_first\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 7 ] || fail "the chain ended with $status, not 7: $out"
echo "$out" | grep -q '^first image, previous code 0$' || fail "chain printed: $out"
echo "$out" | grep -q '^second image, previous code 3$' || fail "chain printed: $out"
echo "$out" | grep -q 'vexDeviceExit returned' && fail "vexDeviceExit came back: $out"

# A restart: the same image again, from its stored path.
dir="$work/restart"
mkdir "$dir" && cp "$apps/loop/restart.vex" "$dir/"
printf '[vex]\nDisableThunks = 1\n' >"$dir/vex.kvf"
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
printf '[vex]\nDisableThunks = 1\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 6 ] || fail "the image under a root ended with $status, not 6: $out"
echo "$out" | grep -q '^first image, pushing sub/second$' || fail "rooted chain printed: $out"
echo "$out" | grep -q '^configuration says embedded$' || fail "rooted chain printed: $out"

# Only regular files are images: a directory named like one, sorting first,
# is passed over.
dir="$work/notfile"
mkdir -p "$dir/a.vex" && cp "$apps/hello/hello_arm.vex" "$dir/b.vex"
printf '[vex]\nDisableThunks = 1\nHelloExitCode = 5\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 5 ] || fail "beside a directory a.vex, b.vex ended with $status, not 5: $out"
echo "$out" | grep -q 'Multiple executable files' && fail "a directory counted as an image: $out"

# An image that cannot be read is skipped, and a run that loaded nothing is
# a failure.
dir="$work/broken"
mkdir "$dir" && printf 'RVX1 but nothing more' >"$dir/broken.vex"
printf '[vex]\nDisableThunks = 1\n' >"$dir/vex.kvf"
run "$dir"
[ $status -eq 1 ] || fail "a broken image ended with $status, not 1: $out"
echo "$out" | grep -q 'Invalid VEX file' || fail "no message about the broken image: $out"
echo "all images ran"
