#!/bin/sh
# The SDK's C library must be relocatable as images are: no MOVW/MOVT address
# pairs anywhere in it (they would be refused in every image that links them).
set -eu
dir="$1"
objdump="${2:-arm-none-eabi-objdump}"
status=0
for lib in libc.a libm.a; do
  [ -f "$dir/lib/$lib" ] || { echo "missing $dir/lib/$lib"; exit 1; }
  pairs=$("$objdump" -r "$dir/lib/$lib" | grep -c 'R_ARM_\(THM_\)\{0,1\}MOV[WT]' || true)
  words=$("$objdump" -r "$dir/lib/$lib" | grep -c 'R_ARM_ABS32' || true)
  echo "$lib: $pairs MOVW/MOVT relocations, $words absolute words"
  [ "$pairs" -eq 0 ] || status=1
done
exit $status
