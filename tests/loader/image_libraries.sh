#!/bin/sh
# Images linked from static libraries of their own with target_link_libraries
# (apps/withlib): the libraries' calls into the C library (snprintf, strlen,
# qsort) are served, a library reached only through another one included; the
# C++ library's global object is built before main and destroyed after it.
# In both instruction sets; the exit code is the median the library found.
# Arguments: the loader, the directory of built images, then the emulator
# command if any.
. "$(dirname "$0")/loader_runs.sh"

for image in withlib withlib_thumb; do
    dir="$work/$image"
    mkdir "$dir" && cp "$apps/withlib/$image.vex" "$dir/"
    printf '[vex]\n' >"$dir/vex.kvf"
    run "$dir"
    [ $status -eq 15 ] || fail "$image ended with $status, not 15: $out"
    expected='wordcount ready: 1
pair: answer=42 (9)
short pair: answe (9)
longest word: relocation
words as long as the longest: 2
sorted: 4 5 9 15 23 26 31
median: 15
wordcount: torn down'
    [ "$out" = "$expected" ] || fail "$image printed:
$out
instead of:
$expected"
done

echo "the images' own libraries reached the C library"
