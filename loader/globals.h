// Module global records: each is zeroed once per life of its module, and a
// mask remembers which are live.
#pragma once

#include <cstdint>

// Bit numbers of the modules' records.
enum vexGlobalsIndex : uint32_t {
    VEX_GLOBALS_EXEC = 1,
    VEX_GLOBALS_MEMORY = 2,
    VEX_GLOBALS_CALLBACKS = 3,
    VEX_GLOBALS_DEVICE = 4,  // shared by the error module
    VEX_GLOBALS_KEYBOARD = 5,
    VEX_GLOBALS_AUDIO = 6,
    VEX_GLOBALS_SURFACE = 9,
    VEX_GLOBALS_GL = 10,
    VEX_GLOBALS_VIBRA = 11,
    VEX_GLOBALS_SOUND = 12,
    VEX_GLOBALS_FILE = 13,
    VEX_GLOBALS_CONFIG = 14,
    VEX_GLOBALS_DEBUG = 15,
    VEX_GLOBALS_SOCKET = 17,
    VEX_GLOBALS_VIDEO = 18,
    VEX_GLOBALS_TIMER = 20,
    VEX_GLOBALS_COMPRESSION = 21,
    VEX_GLOBALS_FIBRE = 23,
    VEX_GLOBALS_CRYPTO = 24,
    VEX_GLOBALS_EXT = 25,
    VEX_GLOBALS_POINTER = 26,
    VEX_GLOBALS_ACCELEROMETER = 27,
    VEX_GLOBALS_THREAD_CORE = 30,
};

extern uint32_t g_GlobalsInited;

// Zeroes the record and marks it, unless it is marked already.
void vexInitGlobals(uint32_t index, void *record, uint32_t size);
// Unmarks and zeroes the record.
void vexFreeGlobals(uint32_t index, void *record, uint32_t size);
// Unmarks every record.
void vexFreeAllGlobals();
