// Error codes: per thread and per module, recorded only while application
// code runs on the thread, cleared when read. Extensions keep theirs in the
// registry, which lends its slots through a finder.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/thread_record.h"

// Module numbers. Anything above the last built-in one is the hash of a
// registered extension.
enum vexModuleNumber : uint32_t {
    VEX_MODULE_DEVICE = 0,
    VEX_MODULE_FILE = 1,
    VEX_MODULE_SURFACE = 2,
    VEX_MODULE_AUDIO = 3,
    VEX_MODULE_POINTER = 6,
    VEX_MODULE_DEBUG = 7,
    VEX_MODULE_VIDEO = 8,
    VEX_MODULE_MEMORY = 9,
    VEX_MODULE_SOUND = 11,
    VEX_MODULE_SOCKET = 12,
    VEX_MODULE_KEYBOARD = 13,
    VEX_MODULE_TIMER = 14,
    VEX_MODULE_SECURE_STORAGE = 16,
    VEX_MODULE_VIBRA = 17,
    VEX_MODULE_CONFIG = 18,
    VEX_MODULE_GL = 20,
    VEX_MODULE_COMPRESSION = 21,
    VEX_MODULE_CRYPTO = 22,
    VEX_MODULE_EXT = 24,
    VEX_MODULE_ACCELEROMETER = 25,
};

// Codes the modules share; 1000 and up are a module's own.
enum vexErrorCode : int32_t {
    VEX_ERR_NONE = 0,
    VEX_ERR_ARGUMENT = 1,
    VEX_ERR_TABLE_FULL = 2,
    VEX_ERR_ALREADY_REGISTERED = 3,
    VEX_ERR_NOT_FOUND = 4,
    VEX_ERR_NOT_AVAILABLE = 5,
    VEX_ERR_PLATFORM = 6,
    VEX_ERR_STATE = 7,
    VEX_ERR_NO_MEMORY = 8,
    VEX_ERR_FILE_PLATFORM = 9,
};

void vexErrorSet_internal(uint32_t module, int32_t code, int32_t priority);
int32_t vexErrorGet(uint32_t module);
int32_t vexErrorPeek(uint32_t module, char *text);
void vexErrorEnable();
void vexErrorDisable();
void vexInternalCallBegin();
void vexInternalCallEnd();

// An error recorded on a thread without a device record (the OS thread
// doing work for an application thread) waits here until it is handed back.
struct vexErrorPendingRecord {
    uint32_t module;
    int32_t code;
    int32_t priority;
};
extern vexErrorPendingRecord g_vexErrorPending;

// The slots of an extension, found by the hash of its name. Functions that
// run without the global lock write them, so they are atomic. Returns false
// for a hash nobody registered.
typedef bool (*vexErrorSlotFinder)(uint32_t hash, std::atomic<int32_t> **code, std::atomic<int32_t> **priority);
void vexErrorSetExtensionSlotFinder(vexErrorSlotFinder finder);
