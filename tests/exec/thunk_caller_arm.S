@ Stands in for a soft-float image calling the runtime: puts known values in
@ r4-r11 and d8-d15, moves sp onto a game stack, pushes argument words 5-12,
@ and enters a thunk routine the way a veneer does (ip = target), then
@ records what came back. See tests/exec/thunk_fixture.h for the layout.

    .syntax unified
    .arch armv7-a
    .fpu vfpv3-d16
    .arm
    .text

    .equ C_THUNK, 0
    .equ C_TARGET, 4
    .equ C_ARGS, 8          @ 12 words
    .equ C_GAMESP, 56
    .equ C_RIN, 60          @ r4-r11 to load (8 words)
    .equ C_DIN, 92          @ d8-d15 to load (8 doublewords, at 4-aligned offsets)
    .equ C_ROUT, 156        @ r0-r3, ip after the call (5 words)
    .equ C_KEPT, 176        @ r4-r11 after the call (8 words)
    .equ C_DKEPT, 208       @ d8-d15 after the call

@ void vexTestCallThunk(ThunkCall *call)
    .global vexTestCallThunk
    .type   vexTestCallThunk, %function
vexTestCallThunk:
    push    {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    vpush   {d8-d15}
    mov     r1, sp
    ldr     r2, [r0, #C_GAMESP]
    cmp     r2, #0
    movne   sp, r2
    @ Above the stack words: the call record and the stack to come back to.
    push    {r0, r1}
    add     r2, r0, #C_ARGS + 16
    ldm     r2, {r3, r4, r5, r6, r7, r8, r9, r10}
    push    {r3, r4, r5, r6, r7, r8, r9, r10}
    add     r2, r0, #C_DIN
    vldmia  r2, {d8-d15}
    mov     ip, r0
    add     r2, r0, #C_RIN
    ldm     r2, {r4, r5, r6, r7, r8, r9, r10, r11}
    ldr     lr, [ip, #C_THUNK]
    add     r0, ip, #C_ARGS
    ldm     r0, {r0, r1, r2, r3}
    ldr     ip, [ip, #C_TARGET]
    blx     lr
    @ sp is back where the call left it: the stack words, then the record.
    add     sp, sp, #32
    push    {r0, r1, r2, r3, ip}
    ldr     r0, [sp, #20]
    add     r1, r0, #C_ROUT
    pop     {r2}
    str     r2, [r1]
    pop     {r2}
    str     r2, [r1, #4]
    pop     {r2}
    str     r2, [r1, #8]
    pop     {r2}
    str     r2, [r1, #12]
    pop     {r2}
    str     r2, [r1, #16]
    add     r1, r0, #C_KEPT
    stm     r1, {r4, r5, r6, r7, r8, r9, r10, r11}
    add     r1, r0, #C_DKEPT
    vstmia  r1, {d8-d15}
    pop     {r0, r1}
    mov     sp, r1
    vpop    {d8-d15}
    pop     {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    bx      lr
    .size   vexTestCallThunk, . - vexTestCallThunk

@ The runtime function the thunks call: hands its register and stack
@ arguments and its entry sp to vexTestTargetBody, returns that 64-bit result
@ and leaves r2, r3 and ip non-zero, so that the thunks' zeroing shows.
    .global vexTestThunkTarget
    .type   vexTestThunkTarget, %function
vexTestThunkTarget:
    push    {r0, r1, r2, r3}
    mov     r0, sp
    add     r1, sp, #16
    mov     r2, r1
    push    {r4, lr}
    bl      vexTestTargetBody
    pop     {r4, lr}
    add     sp, sp, #16
    movw    r2, #0xbeef
    movt    r2, #0xdead
    mov     r3, r2
    mov     ip, r2
    bx      lr
    .size   vexTestThunkTarget, . - vexTestThunkTarget

@ uint32_t vexTestCurrentSp(void)
    .global vexTestCurrentSp
    .type   vexTestCurrentSp, %function
vexTestCurrentSp:
    mov     r0, sp
    bx      lr
    .size   vexTestCurrentSp, . - vexTestCurrentSp

    .section .note.GNU-stack, "", %progbits
