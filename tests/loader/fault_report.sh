#!/bin/sh
# Images that fault, through the whole loader: the report on standard error
# names the signal, the address and where the faulting instruction lies, and
# the process ends with 128 + the signal. Arguments: the loader, the
# directory of built images, then the emulator command if any.
. "$(dirname "$0")/loader_runs.sh"

# run_image IMAGE: the loader in a directory holding only that image.
run_image() {
    mkdir "$work/$1" && cp "$apps/fault/$1.vex" "$work/$1/"
    run "$work/$1"
}

# expect_segv_report ADDRESS: the report's first lines for a store near 0.
expect_segv_report() {
    echo "$out" | grep -q '^vexloader: the application faulted: SIGSEGV (signal 11)$' || fail "no report: $out"
    echo "$out" | grep -q "^  address $1: no block of the image or the runtime (near address 0: a null pointer)\$" ||
        fail "wrong address: $out"
}

# line PATTERN: the one report line that matches.
line() { echo "$out" | grep -E "$1" | head -n 1; }

# A store through a wild pointer in the image's own code.
run_image fault_store
[ $status -eq 139 ] || fail "the wild store ended with $status, not 139: $out"
echo "$out" | grep -q 'the wild store came back' && fail "the store did not fault: $out"
expect_segv_report 0x00000044
echo "$out" | grep -q '^vexloader: ending with exit status 139$' || fail "no exit line: $out"
# The faulting instruction is a few words into poke, in the image's code.
poke=$(line '^poke is at ' | sed 's/^poke is at //')
pcline=$(line '^  pc ')
echo "$pcline" | grep -qE '^  pc 0x[0-9a-f]{8}: image code block \+0x[0-9a-f]+$' || fail "pc not in the image: $out"
pc=$(echo "$pcline" | sed -E 's/^  pc (0x[0-9a-f]+):.*/\1/')
offset=$(echo "$pcline" | sed -E 's/.*\+(0x[0-9a-f]+)$/\1/')
[ -n "$poke" ] || fail "the image did not say where poke is: $out"
[ $((pc)) -ge $((poke)) ] && [ $((pc)) -lt $((poke + 64)) ] || fail "pc $pc is not inside poke at $poke: $out"
# The offset is the pc's distance from the block: the same for every pc of
# one run, so pc - offset is the block's start, below poke.
base=$((pc - offset))
[ $base -gt 0 ] && [ $base -le $((poke)) ] || fail "offset $offset does not fit pc $pc: $out"
line '^  lr ' | grep -qE ': image code block \+0x[0-9a-f]+$' || fail "the return address is not in the image: $out"

# A bad pointer handed to a runtime function: the fault is in the runtime,
# and the report names the export.
run_image fault_argument
[ $status -eq 139 ] || fail "the bad argument ended with $status, not 139: $out"
echo "$out" | grep -q 'the bad pointer came back' && fail "the bad pointer did not fault: $out"
expect_segv_report 0x00000010
line '^  pc ' | grep -qE '^  pc 0x[0-9a-f]{8}: runtime function vexMemoryGetUserMemMgr \+0x[0-9a-f]+$' ||
    fail "the runtime function is not named: $out"
echo "faults reported"
