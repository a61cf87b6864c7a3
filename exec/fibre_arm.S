@ The fibre switch. The callee-saved registers of the hard-float procedure
@ call standard (r4-r11, d8-d15), ip and the return address go onto the
@ current stack, the stack pointer into the current fibre's record; the
@ target's stack pointer comes back from its record and its registers from
@ its stack. Layout of the 104 bytes (see exec/fibre.h): d8-d15 lowest, then
@ r4-r12, then lr. 26 words, so an 8-aligned stack stays 8-aligned.

        .syntax unified
        .arch   armv7-a
        .fpu    vfpv3-d16
        .arm
        .text

        .global vexFibreSwitch_asm
        .type   vexFibreSwitch_asm, %function
        .align  2
@ void vexFibreSwitch_asm(vexFibre *target)
vexFibreSwitch_asm:
        .fnstart
        .cantunwind
        push    {r4-r12, lr}
        vpush   {d8-d15}
        mov     r4, r0                  @ the target survives the calls
        mov     r0, sp
        bl      vexFibreSaveCurrentStackPtr
        mov     r0, r4
        bl      vexFibreSetCurrent
        ldr     sp, [r4]                @ savedSp is the record's first word
        vpop    {d8-d15}
        pop     {r4-r12, lr}
        bx      lr
        .fnend
        .size   vexFibreSwitch_asm, . - vexFibreSwitch_asm

        .section .note.GNU-stack, "", %progbits
