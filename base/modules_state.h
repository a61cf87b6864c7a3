// Which of the runtime's modules are up. Every module asks before it serves;
// the module table (device/) is what changes it.
#pragma once

#include <atomic>
#include <cstdint>

// Module bits of the module table.
enum vexModuleBit : uint32_t {
    VEX_BIT_VIDEO = 0x00000001,
    VEX_BIT_SOUND = 0x00000002,
    VEX_BIT_AUDIO = 0x00000004,
    VEX_BIT_THREAD_CORE = 0x00000008,
    VEX_BIT_POINTER = 0x00000010,
    VEX_BIT_KEYBOARD = 0x00000020,
    VEX_BIT_SURFACE = 0x00000040,
    VEX_BIT_VIBRA = 0x00000080,
    VEX_BIT_TIMER = 0x00000100,
    VEX_BIT_SECURE_STORAGE = 0x00000200,
    VEX_BIT_DEBUG = 0x00002000,
    VEX_BIT_FILE = 0x00004000,
    VEX_BIT_CONFIG = 0x00010000,
    VEX_BIT_MEMORY = 0x00020000,
    VEX_BIT_SOCKET = 0x00040000,
    VEX_BIT_GL = 0x00080000,
    VEX_BIT_ERROR = 0x00100000,
    VEX_BIT_COMPRESSION = 0x00200000,
    VEX_BIT_CALLBACKS = 0x01000000,
    VEX_BIT_FIBRE = 0x02000000,
    VEX_BIT_CRYPTO = 0x04000000,
    VEX_BIT_EXT = 0x08000000,
    VEX_BIT_DEVICE = 0x10000000,
    VEX_BIT_ACCELEROMETER = 0x20000000,
};

// The bits of the modules that are up. Threads that end read it while the
// loader's thread may be taking modules down.
extern std::atomic<uint32_t> g_vexInitialisedModules;

inline bool vexDeviceIsInitialised(uint32_t mask) { return (g_vexInitialisedModules.load() & mask) != 0; }
