/* Calls across the boundary between an image and the runtime with every
   kind of value the base procedure-call standard passes differently: twelve
   argument words, doubles in register pairs and on the stack, 64-bit
   integers, floats in core registers, and 64-bit, float and double results.
   The functions belong to the probe extension that the test registers; each
   checks what arrives and answers with a known value, which is checked here.
   Values live across the calls in callee-saved core and VFP registers, so a
   call that clobbers one shows up in the running sums. */
#include <stdio.h>

#include "vex/vex.h"
#include "probe_values.h"

struct probeTable {
    int32_t (VEX_PCS *words)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t);
    double (VEX_PCS *mixed)(int32_t, double, int64_t, float, int32_t, int32_t, int32_t, int32_t, int32_t);
    int64_t (VEX_PCS *fastInt64)(int64_t, int32_t, int32_t);
    float (VEX_PCS *fastFloat)(float, float, int32_t, const volatile int32_t *);
    double (VEX_PCS *fastDouble)(double, double);
    double (VEX_PCS *noLock)(int32_t, float, double, int64_t);
    int64_t (VEX_PCS *fastNoLock)(int32_t, int32_t);
};

#define ROUNDS 3

static int fail(const char *what, int round)
{
    printf("abi: %s came back wrong in round %d\n", what, round);
    return 100 + round;
}

int main(void)
{
    struct probeTable probe;
    if (vexExtGet(PROBE_EXTENSION, &probe, sizeof probe) != 0) {
        printf("abi: no probe extension\n");
        return 2;
    }

    /* Sums kept in registers across every call of the loop. */
    double dsum = 0.0;
    float fsum = 0.0f;
    int64_t isum = 0;
    uint32_t wsum = 0;
    volatile int32_t local = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        int32_t w = probe.words(PROBE_WORD(0), PROBE_WORD(1), PROBE_WORD(2), PROBE_WORD(3), PROBE_WORD(4),
                                PROBE_WORD(5), PROBE_WORD(6), PROBE_WORD(7), PROBE_WORD(8), PROBE_WORD(9),
                                PROBE_WORD(10), PROBE_WORD(11));
        if (w != PROBE_WORDS_RESULT) return fail("twelve words", round);
        wsum += (uint32_t)w;

        double m = probe.mixed(PROBE_INT_A, PROBE_DOUBLE_B, PROBE_INT64_C, PROBE_FLOAT_D, PROBE_TAIL(0),
                               PROBE_TAIL(1), PROBE_TAIL(2), PROBE_TAIL(3), PROBE_TAIL(4));
        if (m != PROBE_MIXED_RESULT) return fail("mixed twelve words", round);
        dsum += m;

        int64_t i = probe.fastInt64(PROBE_FAST_A64, PROBE_FAST_B, PROBE_FAST_C);
        if (i != PROBE_FAST_INT64_RESULT) return fail("fast int64", round);
        isum += i;

        float f = probe.fastFloat(PROBE_FLOAT_A, PROBE_FLOAT_B, PROBE_FLOAT_C, &local);
        if (f != PROBE_FAST_FLOAT_RESULT) return fail("fast float", round);
        fsum += f;

        double d = probe.fastDouble(PROBE_DOUBLE_A, PROBE_DOUBLE_B2);
        if (d != PROBE_FAST_DOUBLE_RESULT) return fail("fast double", round);
        dsum += d * 0x1p-1023;

        double n = probe.noLock(PROBE_NOLOCK_A, PROBE_NOLOCK_B, PROBE_NOLOCK_C, PROBE_NOLOCK_D);
        if (n != PROBE_NOLOCK_RESULT) return fail("no-lock", round);
        dsum += n;

        int64_t k = probe.fastNoLock(PROBE_FAST_NOLOCK_A, PROBE_FAST_NOLOCK_B);
        if (k != PROBE_FAST_NOLOCK_RESULT) return fail("fast no-lock", round);
        isum += k;
    }

    /* The same sums worked out without any call in between. */
    double dwant = 0.0;
    float fwant = 0.0f;
    int64_t iwant = 0;
    uint32_t wwant = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        wwant += (uint32_t)PROBE_WORDS_RESULT;
        dwant += PROBE_MIXED_RESULT;
        iwant += PROBE_FAST_INT64_RESULT;
        fwant += PROBE_FAST_FLOAT_RESULT;
        dwant += PROBE_FAST_DOUBLE_RESULT * 0x1p-1023;
        dwant += PROBE_NOLOCK_RESULT;
        iwant += PROBE_FAST_NOLOCK_RESULT;
    }
    if (wsum != wwant || isum != iwant || fsum != fwant || dsum != dwant) {
        printf("abi: values kept across the calls changed\n");
        return 3;
    }
    printf("abi: every value arrived and came back\n");
    return PROBE_IMAGE_OK;
}
