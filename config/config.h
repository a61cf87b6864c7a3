// The configuration module: the KVF reader and the store of settings.
//
// Settings live in one store addressed by a 32-bit hash of group and key
// (djb2 with A-Z folded to a-z). Runtime modules read group "vex" while they
// start; applications reach any group through the exported vexConfigGetInt,
// vexConfigGetIntHash, vexConfigGetString and vexConfigGetStringHash, which
// are declared in exports_decl.h with the rest of the export table.
//
// Every lookup fails, without recording an error, while the device module
// does not count this module as initialised; each caller then takes its
// default.
#pragma once

#include <cstdint>

#include "vex/types.h"

// ---------------------------------------------------------------------------
// The store.

// One setting: its hash and the offset of its value's text in the pool.
struct vexConfigEntry {
    uint32_t hash;
    uint32_t offset;
};

// A slot of the index of texts: the text's hash and its pool offset plus 1
// (0: the slot is free).
struct vexConfigTextSlot {
    uint32_t hash;
    uint32_t offsetPlusOne;
};

struct vexConfigGlobalsRecord {
    vexConfigEntry *entries;  // in order of first assignment
    uint32_t entryCount;
    uint32_t entryCapacity;
    char *pool;  // NUL-terminated texts, each stored once; never shrinks
    uint32_t poolLength;
    uint32_t poolCapacity;
    // Open-addressed indexes, a power of two of slots each (0 before the
    // first setting), at most half full: entry numbers plus 1 by setting
    // hash, and pool offsets by text hash.
    uint32_t *entryIndex;
    uint32_t entryIndexSize;
    vexConfigTextSlot *textIndex;
    uint32_t textIndexSize;
    uint32_t textCount;
    uint32_t groupHash;  // of the last group line; 0: no valid group
    bool condition;      // false inside a block whose condition fails
    const char *osName;  // the device identity of the source being read
    const char *deviceClass;
    int32_t deviceId;
};

// Allocated from the loader heap by vexConfigInit; null before and after.
extern vexConfigGlobalsRecord *vexConfigGlobals;

// The store and the text scan buffers hold at most this many characters of a
// key or value; the lookups' result buffers hold 256 bytes.
constexpr uint32_t kVexConfigMaxText = 127;
constexpr uint32_t kVexConfigResultSize = 256;

// Always 0. A store that already exists is kept, so a second start without
// an end neither leaks nor forgets.
int32_t vexConfigInit();
void vexConfigTerminate();

// The hash of group followed by key, as applications compute it for the
// hash lookups. A null text counts as empty.
uint32_t vexConfigHash(const char *group, const char *key);

// Stores value unless the setting exists and overwrite is 0. Always 0, also
// when the store cannot grow (the allocator shows that and marks the runtime
// out of memory).
vexResult vexConfigSetString(const char *group, const char *key, const char *value, int32_t overwrite);

// ---------------------------------------------------------------------------
// Reading sources.

// Where the reader's characters come from: the two operations every open file
// offers (vexFileGetChar, vexFileEOF) over some context.
struct vexConfigSource {
    int32_t (*getChar)(void *context);  // the next byte as 0-255, or -1 at the end
    vexBool (*atEnd)(void *context);    // 1 once nothing is left to read
    void *context;
};

// A source over text in memory; the text is not copied and must outlive the
// reading.
struct vexConfigTextSource {
    const char *text;
    uint32_t length;
    uint32_t position;
};
vexConfigSource vexConfigTextSourceOpen(vexConfigTextSource *state, const char *text, uint32_t length);

// Reads one source to its end. Each source starts with no group and the
// condition true; settings persist from source to source, and a later
// assignment replaces an earlier one. The device identity (OS name, device
// class, identifier) is what condition lines compare against.
// Returns 1 with error 1 for a null source (or one without its operations).
// When the store cannot grow, reading stops at that line: the store is as it
// was before the line, error 8 is recorded and the result is 1. Malformed
// lines are never reported; otherwise the result is 0.
vexResult vexConfigReadSource(const vexConfigSource *source, const char *osName, const char *deviceClass,
                              int32_t deviceId);
// The same over length bytes of text (null text: as a null source).
vexResult vexConfigReadText(const char *text, uint32_t length, const char *osName, const char *deviceClass,
                            int32_t deviceId);

// Stores [VEX] SCREENSIZE and DispAreaQ (quantised width times quantised
// height) and SCREENSIZE_NQ and DispArea (width times height) for the screen
// of vexConfigGetScreenSize_platform. Every read starts with it.
void vexConfigSetupScreenSize();

// The platform layer: the device screen in pixels.
void vexConfigGetScreenSize_platform(int &width, int &height);

// ---------------------------------------------------------------------------
// Lookups inside the runtime.

// The integer reading of a value: after leading blanks, text beginning with
// "true" or "on" (any case) is 1, with "false" or "off" 0, otherwise the
// number at its start as %i reads it. 0 on success, 1 (result untouched) when
// the text holds no integer.
int32_t vexConfigGetIntFromString(const char *text, int32_t *result);

vexResult vexConfigGetIntVEX(const char *key, int32_t *result);
vexResult vexConfigGetStringVEX(const char *key, char *result);
// The integer of [vex] key, or defaultValue when it is missing or no integer.
int32_t vexConfigGet(const char *key, int32_t defaultValue);
// As vexConfigGet, cut to the low 8 bits ("256" reads as 0).
vexBool vexConfigGetBool(const char *key, vexBool defaultValue);
// The first of [group1] key and [group2] key that exists (and is an integer);
// group2 may be null.
vexResult vexConfigGetString2(const char *group1, const char *group2, const char *key, char *result);
vexResult vexConfigGetInt2(const char *group1, const char *group2, const char *key, int32_t *result);

// The surface's orientation lock from [vex] DispFixRot: 0 free, 1 portrait,
// 2 landscape, 3 fixed portrait, 4 fixed landscape.
int32_t vexConfigGetSurfaceOrientationLock();

// ---------------------------------------------------------------------------
// Seams, so tests can run the store out of memory and change the screen.

struct vexConfigSeams {
    void *(*reallocOS)(void *ptr, int32_t size, int32_t show);  // grows both arrays
    void (*screenSize)(int &width, int &height);
};
extern vexConfigSeams g_ConfigSeams;  // vexReallocOS, vexConfigGetScreenSize_platform

// For tests of other modules: put an integer into group "vex" (starting the
// store and counting the module as initialised if need be), and empty the
// store.
void vexConfigStandinSetInt(const char *key, int32_t value);
void vexConfigStandinClear();
