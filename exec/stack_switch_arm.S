@ The callback switch: runtime code calls application code on the game stack
@ the application left when it entered the runtime through a general thunk.
@
@ int64_t vexStackSwitchCallCallback_asm(fn, a1, a2, a3, a4, a5, a6, a7)
@   r0 fn, r1-r3 a1-a3, [sp] a4, [sp+4..12] a5-a7
@
@ It switches only when the calling thread has a record and is inside
@ runtime code entered from its own game stack (inLoader); otherwise its
@ game stack pointer is stale or belongs to no live frame, and fn runs on
@ the current stack. On the switch the thread's loaderStack moves below
@ this frame, so runtime calls the callback makes continue underneath, and
@ r4-r11 reach fn zeroed. r4-r11 and d8-d15 come back as they were.

    .syntax unified
    .arch armv7-a
    .fpu vfpv3-d16
    .arm
    .text

    .equ SS_GAMESTACK, 0
    .equ SS_INLOADER, 4
    .equ SS_LOADER, 8
@ Saved: r4-r11, ip, lr (40) and d8-d15 (64).
    .equ ARGS, 104

    .global vexStackSwitchCallCallback_asm
    .type   vexStackSwitchCallCallback_asm, %function
vexStackSwitchCallCallback_asm:
    push    {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    vpush   {d8-d15}
    mov     r4, sp
    add     r5, r4, #ARGS
    mov     ip, r0
    mrc     p15, 0, r6, c13, c0, 3
    ldr     r7, .Lrecords
    ldr     r6, [r6, r7]
    cmp     r6, #0
    beq     .Ldirect
    ldrb    r7, [r6, #SS_INLOADER]
    cmp     r7, #0
    beq     .Ldirect
    ldr     r7, [r6, #SS_GAMESTACK]
    bics    r7, r7, #7
    beq     .Ldirect

    @ Application code runs from here on: not in the loader any more.
    mov     r8, #0
    strb    r8, [r6, #SS_INLOADER]
    bic     r8, r4, #7
    mov     sp, r8
    ldr     r8, [r6, #SS_LOADER]
    push    {r4, r8}                    @ this frame, the loaderStack to restore
    mov     r9, sp
    str     r9, [r6, #SS_LOADER]
    mov     sp, r7
    ldr     r8, [r5, #4]                @ a5
    ldr     r10, [r5, #8]               @ a6
    ldr     r11, [r5, #12]              @ a7
    ldr     r5, [r5]                    @ a4
    push    {r9, r10}                   @ the loader stack pointer (and a pad word)
    sub     sp, sp, #16
    stm     sp, {r8, r10, r11}          @ a5, a6, a7 as the fifth to seventh words
    mov     r0, r1
    mov     r1, r2
    mov     r2, r3
    mov     r3, r5
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    blx     ip
    add     sp, sp, #16
    pop     {r9, r10}
    mov     sp, r9
    pop     {r4, r8}
    mrc     p15, 0, r6, c13, c0, 3
    ldr     r7, .Lrecords
    ldr     r6, [r6, r7]
    str     r8, [r6, #SS_LOADER]
    mov     r7, #1
    strb    r7, [r6, #SS_INLOADER]
    b       .Lreturn

.Ldirect:
    bic     r8, r4, #7
    mov     sp, r8
    ldr     r8, [r5, #4]
    ldr     r9, [r5, #8]
    ldr     r10, [r5, #12]
    ldr     r5, [r5]
    sub     sp, sp, #16
    stm     sp, {r8, r9, r10}
    mov     r0, r1
    mov     r1, r2
    mov     r2, r3
    mov     r3, r5
    blx     ip

.Lreturn:
    mov     sp, r4
    vpop    {d8-d15}
    pop     {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    bx      lr
    .align  2
.Lrecords:
    .word   t_vexThreadRecords(tpoff)
    .size   vexStackSwitchCallCallback_asm, . - vexStackSwitchCallCallback_asm

    .section .note.GNU-stack, "", %progbits
