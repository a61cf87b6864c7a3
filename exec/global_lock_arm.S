@ The fast kind of the global lock: one word exchanged with ldrex/strex, a
@ barrier after an acquire and before a release, and the semaphore of the
@ C++ side to sleep on. These routines are entered from C++ and from the
@ inline-lock thunks, so each keeps the registers a thunk still needs:
@   vexGlobalLock_asm, vexGlobalLock_asm_contended   keep r0-r3 and ip
@   vexGlobalUnlock_asm(_arm), vexGlobalLock_asm_wake keep r0-r3 and ip
@ Only lr and the flags change.

    .syntax unified
    .arch armv7-a
    .arm
    .text

#include "exec/arm_macros.h"

    .global vexGlobalLock_asm
    .type   vexGlobalLock_asm, %function
vexGlobalLock_asm:
    push    {r4, r5, r6, lr}
    ADDR    r4, g_GlobalLock
    mov     r5, #1
    XCHG    r6, r5, r4, lr
    dmb     ish
    cmp     r6, #0
    popeq   {r4, r5, r6, pc}
    pop     {r4, r5, r6, lr}
    b       vexGlobalLock_asm_contended
    .size   vexGlobalLock_asm, . - vexGlobalLock_asm

@ The word was found held: leave it at 2, so that the holder's release posts,
@ and sleep until an exchange finds it free.
    .global vexGlobalLock_asm_contended
    .type   vexGlobalLock_asm_contended, %function
vexGlobalLock_asm_contended:
    push    {r0, r1, r2, r3, r4, r5, r6, ip, lr}
    sub     sp, sp, #4                  @ 40 bytes: sp stays 8-aligned for the C++ call
    ADDR    r4, g_GlobalLock
    mov     r5, #2
2:  XCHG    r6, r5, r4, lr
    dmb     ish
    cmp     r6, #0
    beq     3f
    bl      vexGlobalLock_sleep
    b       2b
3:  add     sp, sp, #4
    pop     {r0, r1, r2, r3, r4, r5, r6, ip, pc}
    .size   vexGlobalLock_asm_contended, . - vexGlobalLock_asm_contended

    .global vexGlobalUnlock_asm
    .global vexGlobalUnlock_asm_arm
    .type   vexGlobalUnlock_asm, %function
    .type   vexGlobalUnlock_asm_arm, %function
vexGlobalUnlock_asm:
vexGlobalUnlock_asm_arm:
    push    {r4, r5, r6, lr}
    ADDR    r4, g_GlobalLock
    mov     r5, #0
    dmb     ish
    XCHG    r6, r5, r4, lr
    cmp     r6, #2
    pop     {r4, r5, r6, lr}
    beq     vexGlobalLock_asm_wake
    bx      lr
    .size   vexGlobalUnlock_asm, . - vexGlobalUnlock_asm

@ Posts the semaphore once; keeps the result registers (and r2, r3, ip).
    .global vexGlobalLock_asm_wake
    .type   vexGlobalLock_asm_wake, %function
vexGlobalLock_asm_wake:
    push    {r0, r1, r2, r3, ip, lr}
    bl      vexGlobalLock_wake
    pop     {r0, r1, r2, r3, ip, pc}
    .size   vexGlobalLock_asm_wake, . - vexGlobalLock_asm_wake

    .section .note.GNU-stack, "", %progbits
