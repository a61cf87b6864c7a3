/* What the ABI image and the probe extension of the in-process test agree
   on: the extension's name, the order of its functions, the argument values
   the image passes and the results the probe gives back when every argument
   arrived intact. Plain C, so that the image and the test both include it. */
#ifndef VEX_PROBE_VALUES_H
#define VEX_PROBE_VALUES_H

#include <stdint.h>

#define PROBE_EXTENSION "vexProbe"

/* Function indexes in the table, with the flag word each is registered with:
   0 the general thunk, 0x10 the fast four-word one, 0x40 no lock. */
enum {
    PROBE_WORDS,         /* twelve int32 words; general */
    PROBE_MIXED,         /* int32, double, int64, float, five int32: twelve words; general */
    PROBE_FAST_INT64,    /* int64, int32, int32 -> int64; fast */
    PROBE_FAST_FLOAT,    /* float, float, int32, pointer -> float; fast */
    PROBE_FAST_DOUBLE,   /* double, double -> double; fast */
    PROBE_NOLOCK,        /* int32, float, double, int64 -> double; no lock */
    PROBE_FAST_NOLOCK,   /* int32, int32 -> int64; fast, no lock */
    PROBE_COUNT
};

/* The twelve words: each a different pattern, so that a shifted or dropped
   word never matches its neighbour. */
#define PROBE_WORD(i) ((int32_t)(0x10203040u * (uint32_t)((i) + 1) ^ 0x5A5A0000u))
#define PROBE_WORDS_RESULT ((int32_t)0x7E57AB1E)

#define PROBE_INT_A ((int32_t)-123456789)
#define PROBE_DOUBLE_B (-1.0e300 / 3.0)
#define PROBE_INT64_C ((int64_t)0x8123456789ABCDEFull)
#define PROBE_FLOAT_D (-0.15625f)
#define PROBE_TAIL(i) ((int32_t)(0x0F000000 + 0x10101 * ((i) + 1)))
#define PROBE_MIXED_RESULT (6.02214076e23)

#define PROBE_FAST_A64 ((int64_t)-0x0123456789ABCDEFll)
#define PROBE_FAST_B ((int32_t)0x7FFFFFFF)
#define PROBE_FAST_C ((int32_t)0x80000000u)
#define PROBE_FAST_INT64_RESULT ((int64_t)0xFEDCBA9876543210ull)

#define PROBE_FLOAT_A (3.0e38f)
#define PROBE_FLOAT_B (1.0e-38f)
#define PROBE_FLOAT_C ((int32_t)-1)
#define PROBE_FAST_FLOAT_RESULT (-1.25e-7f)

#define PROBE_DOUBLE_A (2.718281828459045)
#define PROBE_DOUBLE_B2 (-4.9e-324)
#define PROBE_FAST_DOUBLE_RESULT (1.7976931348623157e308)

#define PROBE_NOLOCK_A ((int32_t)0x13579BDF)
#define PROBE_NOLOCK_B (65504.0f)
#define PROBE_NOLOCK_C (-0.1)
#define PROBE_NOLOCK_D ((int64_t)-2)
#define PROBE_NOLOCK_RESULT (1.0 / 7.0)

#define PROBE_FAST_NOLOCK_A ((int32_t)0x2468ACE0)
#define PROBE_FAST_NOLOCK_B ((int32_t)-7)
#define PROBE_FAST_NOLOCK_RESULT ((int64_t)0x00000001FFFFFFFFll)

/* The image ends with this code when every result came back as expected. */
#define PROBE_IMAGE_OK 21

#endif
