/*
 * Bit index of g_GlobalsInited decides whether initialising zeroes a record: a second call leaves
 * live contents alone until a free clears the bit.
 */
#include "loader/globals.h"

#include <cstring>

uint32_t g_GlobalsInited;

void vexInitGlobals(uint32_t index, void *record, uint32_t size) {
    uint32_t bit = 1u << (index & 31);
    if (g_GlobalsInited & bit) return;
    std::memset(record, 0, size);
    g_GlobalsInited |= bit;
}

void vexFreeGlobals(uint32_t index, void *record, uint32_t size) {
    g_GlobalsInited &= ~(1u << (index & 31));
    std::memset(record, 0, size);
}

void vexFreeAllGlobals() { g_GlobalsInited = 0; }
