/* Forms addresses from a pc-relative offset, less 8 because ARM-state pc reads two instructions
   ahead, and swaps words atomically, retrying until strex succeeds and overwriting the flags. */
@ Assembler macros the ARM routines of the execution model share; included
@ from their .S files only.

@ rd = &sym, position-independent (the loader is a PIE executable).
.macro ADDR rd, sym
    movw    \rd, #:lower16:(\sym - (9f + 8))
    movt    \rd, #:upper16:(\sym - (9f + 8))
9:  add     \rd, pc, \rd
.endm

@ old = exchange [addr] with new; tmp is scratch.
.macro XCHG old, new, addr, tmp
1:  ldrex   \old, [\addr]
    strex   \tmp, \new, [\addr]
    cmp     \tmp, #0
    bne     1b
.endm
