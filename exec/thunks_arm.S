@ The call thunks: where an image's call of a runtime function lands. A veneer
@ loads the target into ip and jumps here with the image's arguments in r0-r3
@ and on its stack. The image is soft-float ARM or Thumb code; the runtime is
@ hard-float, so besides r4-r11 the callee-saved d8-d15 must survive too: no
@ routine here touches a VFP register, and everything they call keeps them.
@
@ Every routine reads the calling thread's own stack-switch record through
@ the thread pointer (TPIDRURO): a call moves to that thread's loader stack
@ only when the caller's sp lies inside that thread's own game stack, so no
@ thread can ever run on another thread's loader stack, and a caller without
@ a live game stack (application code reached from runtime code that was not
@ entered from the game stack, a thread without a record) stays where it is.
@ Every stack pointer handed to runtime code is 8-byte aligned.
@
@ The routines are made from macros, one per family; the table at the end
@ lists them in the order of vexThunkKind (exec/stack_switch.h).

    .syntax unified
    .arch armv7-a
    .arm
    .text

@ t_vexThreadRecords (base/thread_record.h)
    .equ REC_STACKSWITCH, 0
    .equ REC_MARKER, 16
@ vexStackSwitchTLS (exec/stack_switch.h)
    .equ SS_GAMESTACK, 0
    .equ SS_INLOADER, 4
    .equ SS_LOADER, 8
    .equ SS_TOP, 12
    .equ SS_BOTTOM, 16
@ vexFibreGlobals: stackSwitchEnabled, fastThunksDisabled, thunksDisabled
    .equ FG_ENABLED, 8
    .equ FG_THUNKSOFF, 10
@ g_GlobalLockState: mutex, wake, disabled, fast
    .equ GL_MUTEX, 0
    .equ GL_FLAGS, 8
@ The sound exemption window below a thread's marker.
    .equ WINDOW, 4096
@ What the entry routines (and a fast routine's fallback) push before the
@ general body, and what the body pushes itself: the caller's stack words
@ start this far above the body's frame.
    .equ BODY_ARGS, 48

#include "exec/arm_macros.h"

@ rd = &t_vexThreadRecords of the calling thread (local-exec TLS: the
@ executable's block sits at a fixed offset from the thread pointer).
.macro RECORDS rd, tmp, lit
    mrc     p15, 0, \rd, c13, c0, 3
    ldr     \tmp, \lit
    add     \rd, \rd, \tmp
.endm

@ What the routines return with, after a switch and without one.
.macro ZERO_SWITCHED result
    mov     r2, #0
    mov     r3, #0
    mov     ip, #0
    .if \result == 0
    mov     r0, #0
    mov     r1, #0
    .elseif \result == 1
    mov     r1, #0
    .endif
.endm

.macro ZERO_NOSS result
    mov     ip, #0
    .if \result == 0
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    .elseif \result == 1
    mov     r2, #0
    mov     r3, #0
    .endif
.endm

@ The caller's first 8 stack words (argument words 5 to 12) onto the current
@ stack, the four register arguments back, the call. The frame is in r4, the
@ arguments in r5-r8, the target in r9.
.macro COPY_AND_CALL
    sub     sp, sp, #32
    add     lr, r4, #BODY_ARGS
    ldm     lr!, {r0, r1, r2, r3}
    stm     sp, {r0, r1, r2, r3}
    ldm     lr, {r0, r1, r2, r3}
    add     lr, sp, #16
    stm     lr, {r0, r1, r2, r3}
    mov     r0, r5
    mov     r1, r6
    mov     r2, r7
    mov     r3, r8
    blx     r9
    add     sp, sp, #32
.endm

@ The general body of a lock kind (lock 1: the hooks take the global lock).
@ Decides once per call: 2 inside the thread's sound exemption window (no
@ switch, no hooks, no lock), 0 switch to the thread's loader stack, 1 stay.
@ Returns r0, r1 of the target with r4-r11 restored.
.macro GENERAL_BODY name, lock
    .type   \name, %function
\name:
    push    {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    mov     r4, sp
    mov     r5, r0
    mov     r6, r1
    mov     r7, r2
    mov     r8, r3
    mov     r9, ip
    bic     r0, r4, #7
    mov     sp, r0
    RECORDS r10, r0, .Lrecords_\name
    ldr     r0, [r10, #REC_MARKER]
    sub     r0, r0, r4
    mov     r11, #2
    cmp     r0, #WINDOW
    blo     .Lstay_\name
    mov     r11, #1
    ldr     r10, [r10, #REC_STACKSWITCH]
    cmp     r10, #0
    beq     .Lstay_\name
    ADDR    r0, vexFibreGlobals
    ldrb    r1, [r0, #FG_ENABLED]
    ldrb    r2, [r0, #FG_THUNKSOFF]
    cmp     r1, #0
    beq     .Lstay_\name
    cmp     r2, #0
    bne     .Lstay_\name
    ldr     r0, [r10, #SS_BOTTOM]
    cmp     r4, r0
    blo     .Lstay_\name
    ldr     r0, [r10, #SS_TOP]
    cmp     r4, r0
    bhs     .Lstay_\name
    ldr     r0, [r10, #SS_LOADER]
    bics    r0, r0, #7
    beq     .Lstay_\name
    mov     r11, #0
    @ Onto the loader stack; the game stack pointer of this entry is where a
    @ callback made meanwhile runs, the previous one comes back afterwards.
    mov     sp, r0
    mov     r1, #1
    strb    r1, [r10, #SS_INLOADER]
    ldr     r1, [r10, #SS_GAMESTACK]
    str     r4, [r10, #SS_GAMESTACK]
    push    {r1, r10}
    mov     r0, #0
    mov     r1, #\lock
    mov     r2, r9
    bl      vexDeviceLoaderCallStartAs
    COPY_AND_CALL
    mov     r5, r0
    mov     r6, r1
    pop     {r1, r10}
    str     r1, [r10, #SS_GAMESTACK]
    mov     r0, #0
    strb    r0, [r10, #SS_INLOADER]
    mov     r1, #\lock
    bl      vexDeviceLoaderCallDoneAs
    b       .Lreturn_\name
.Lstay_\name:
    cmp     r11, #2
    beq     1f
    mov     r0, r11
    mov     r1, #\lock
    mov     r2, r9
    bl      vexDeviceLoaderCallStartAs
1:  COPY_AND_CALL
    mov     r5, r0
    mov     r6, r1
    cmp     r11, #2
    beq     .Lreturn_\name
    mov     r0, r11
    mov     r1, #\lock
    bl      vexDeviceLoaderCallDoneAs
.Lreturn_\name:
    mov     r0, r5
    mov     r1, r6
    mov     sp, r4
    pop     {r4, r5, r6, r7, r8, r9, r10, r11, ip, lr}
    bx      lr
    .align  2
.Lrecords_\name:
    .word   t_vexThreadRecords(tpoff)
    .size   \name, . - \name
.endm

@ A general routine: the body of its lock kind, then the result registers.
.macro GENERAL name, body, result
    .global \name
    .type   \name, %function
\name:
    push    {r4, lr}
    bl      \body
    pop     {r4, lr}
    ZERO_SWITCHED \result
    bx      lr
    .size   \name, . - \name
.endm

@ The lock work of a four-argument routine, around the call. Kind 0 none,
@ 1 the call hooks (decision as given), 2 the global lock inline: the fast
@ kind's exchange when that kind is in force, vexGlobalLock otherwise; the
@ release undoes what the acquire did, by the kind the thread recorded.
@ The target is in ip and r0-r3 are the arguments; r4, r5, r7, r8 are free.
.macro LOCK_TAKE kind, decision, name
    .if \kind == 1
    push    {r0, r1, r2, r3, ip, lr}
    mov     r2, ip
    mov     r1, #1
    mov     r0, #\decision
    bl      vexDeviceLoaderCallStartAs
    pop     {r0, r1, r2, r3, ip, lr}
    .elseif \kind == 2
    ADDR    r4, g_GlobalLockState
    ldr     r5, [r4, #GL_MUTEX]
    cmp     r5, #0
    beq     8f
    ldrh    r5, [r4, #GL_FLAGS]
    cmp     r5, #0x100
    bne     7f
    ADDR    r4, g_GlobalLock
    mov     r5, #1
    XCHG    r7, r5, r4, r8
    dmb     ish
    cmp     r7, #0
    blne    vexGlobalLock_asm_contended
    RECORDS r4, r5, .Lheld_\name
    mov     r7, #1
    strb    r7, [r4]
    b       8f
7:  tst     r5, #0xff
    bne     8f
    push    {r0, r1, r2, r3, ip, lr}
    bl      vexGlobalLock_thunk
    pop     {r0, r1, r2, r3, ip, lr}
8:
    .endif
.endm

.macro LOCK_GIVE kind, decision, name
    .if \kind == 1
    push    {r0, r1, r2, r3}
    mov     r1, #1
    mov     r0, #\decision
    bl      vexDeviceLoaderCallDoneAs
    pop     {r0, r1, r2, r3}
    .elseif \kind == 2
    RECORDS r4, r5, .Lheld_\name
    ldrb    r7, [r4]
    cmp     r7, #1
    bne     7f
    mov     r7, #0
    strb    r7, [r4]
    ADDR    r4, g_GlobalLock
    dmb     ish
    XCHG    r5, r7, r4, r8
    cmp     r5, #2
    bleq    vexGlobalLock_asm_wake
    b       8f
7:  cmp     r7, #0
    beq     8f
    push    {r0, r1, r2, r3}
    bl      vexGlobalUnlock_thunk
    pop     {r0, r1, r2, r3}
8:
    .endif
.endm

.macro LOCK_LITERALS kind, name
    .if \kind == 2
.Lheld_\name:
    .word   t_vexGlobalLockHeld(tpoff)
    .endif
.endm

@ A four-argument routine with a stack switch. It switches only for a caller
@ on its own game stack and outside its exemption window; any other caller
@ goes through the general body of the same lock kind, which runs the call
@ where the caller is. No record is touched: a fast function never calls
@ back into the application.
.macro FAST name, kind, result, body
    .global \name
    .type   \name, %function
\name:
    push    {r4, r5, r6, r7, r8, lr}
    RECORDS r4, r5, .Lrecords_\name
    ldr     r5, [r4, #REC_MARKER]
    sub     r5, r5, sp
    cmp     r5, #WINDOW
    blo     .Lfallback_\name
    ldr     r4, [r4, #REC_STACKSWITCH]
    cmp     r4, #0
    beq     .Lfallback_\name
    ldr     r5, [r4, #SS_BOTTOM]
    cmp     sp, r5
    blo     .Lfallback_\name
    ldr     r5, [r4, #SS_TOP]
    cmp     sp, r5
    bhs     .Lfallback_\name
    ldr     r5, [r4, #SS_LOADER]
    bics    r5, r5, #7
    beq     .Lfallback_\name
    mov     r6, sp
    mov     sp, r5
    LOCK_TAKE \kind, 0, \name
    blx     ip
    LOCK_GIVE \kind, 0, \name
    mov     sp, r6
    pop     {r4, r5, r6, r7, r8, lr}
    ZERO_SWITCHED \result
    bx      lr
.Lfallback_\name:
    pop     {r4, r5, r6, r7, r8, lr}
    push    {r4, lr}
    bl      \body
    pop     {r4, lr}
    ZERO_SWITCHED \result
    bx      lr
    .align  2
.Lrecords_\name:
    .word   t_vexThreadRecords(tpoff)
    LOCK_LITERALS \kind, \name
    .size   \name, . - \name
.endm

@ A four-argument routine on the caller's stack. A thread inside its sound
@ exemption window takes no lock and runs no hook, whatever the lock kind.
.macro NOSS name, kind, result
    .global \name
    .type   \name, %function
\name:
    push    {r4, r5, r6, r7, r8, lr}
    mov     r6, sp
    bic     r4, r6, #7
    mov     sp, r4
    .if \kind != 0
    RECORDS r4, r5, .Lrecords_\name
    ldr     r5, [r4, #REC_MARKER]
    sub     r5, r5, r6
    cmp     r5, #WINDOW
    blo     .Lexempt_\name
    .endif
    LOCK_TAKE \kind, 1, \name
    blx     ip
    LOCK_GIVE \kind, 1, \name
    .if \kind != 0
    b       .Lout_\name
.Lexempt_\name:
    blx     ip
.Lout_\name:
    .endif
    mov     sp, r6
    pop     {r4, r5, r6, r7, r8, lr}
    ZERO_NOSS \result
    bx      lr
    .align  2
    .if \kind != 0
.Lrecords_\name:
    .word   t_vexThreadRecords(tpoff)
    .endif
    LOCK_LITERALS \kind, \name
    .size   \name, . - \name
.endm

    GENERAL_BODY vexStackSwitchCallVEXFuncR12, 0
    GENERAL_BODY vexStackSwitchCallVEXFuncR12_Lock, 1
@ The FastLock body is the Lock body: vexGlobalLock picks the kind.
    .set    vexStackSwitchCallVEXFuncR12_FastLock, vexStackSwitchCallVEXFuncR12_Lock

.macro RESULT_KIND res, n
    GENERAL vexStackSwitchCallVEXFuncR12_\res, vexStackSwitchCallVEXFuncR12, \n
    GENERAL vexStackSwitchCallVEXFuncR12_\res\()_Lock, vexStackSwitchCallVEXFuncR12_Lock, \n
    GENERAL vexStackSwitchCallVEXFuncR12_\res\()_FastLock, vexStackSwitchCallVEXFuncR12_FastLock, \n
    FAST vexStackSwitchCallVEXFuncR12_4Args_Fast_\res, 0, \n, vexStackSwitchCallVEXFuncR12
    FAST vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_Lock, 1, \n, vexStackSwitchCallVEXFuncR12_Lock
    FAST vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_FastLock, 2, \n, vexStackSwitchCallVEXFuncR12_FastLock
    NOSS vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS, 0, \n
    NOSS vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS_Lock, 1, \n
    NOSS vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS_FastLock, 2, \n
.endm

    RESULT_KIND Void, 0
    RESULT_KIND Int32Ret, 1
    RESULT_KIND Int64Ret, 2

@ The routines in the order of vexThunkKind.
.macro ROW family, res
    .ifc \family, general
    .word   vexStackSwitchCallVEXFuncR12_\res
    .word   vexStackSwitchCallVEXFuncR12_\res\()_Lock
    .word   vexStackSwitchCallVEXFuncR12_\res\()_FastLock
    .endif
    .ifc \family, fast
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_Lock
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_FastLock
    .endif
    .ifc \family, noss
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS_Lock
    .word   vexStackSwitchCallVEXFuncR12_4Args_Fast_\res\()_NoSS_FastLock
    .endif
.endm

    .section .data.rel.ro, "aw"
    .align  2
    .global vexThunkRoutineTable
    .type   vexThunkRoutineTable, %object
vexThunkRoutineTable:
    .irp family, general, fast, noss
    ROW \family, Void
    ROW \family, Int32Ret
    ROW \family, Int64Ret
    .endr
    .size   vexThunkRoutineTable, . - vexThunkRoutineTable

    .section .note.GNU-stack, "", %progbits
