// The store of settings: one entry (hash, pool offset) per setting and a pool
// of value texts, each kept once. Both arrays live in OS memory and grow by
// the same rule; a growth that fails leaves the store as it was.
#include <cstring>

#include "config/config_internal.h"
#include "device/device.h"
#include "loader/globals.h"
#include "memory/memory.h"
#include "text/text.h"

vexConfigGlobalsRecord *vexConfigGlobals;

vexConfigSeams g_ConfigSeams = {vexReallocOS, vexConfigGetScreenSize_platform};

namespace {

// Room for need elements: a small array gets two spare, a larger one an
// eighth of what it had, so appending stays amortised without doubling.
uint32_t grownCapacity(uint32_t capacity, uint32_t need) {
    return capacity > 15 ? need + capacity / 8 : need + 2;
}

// Makes room for need elements of size bytes. False, with *data and
// *capacity untouched, when the memory cannot be had.
bool reserve(void **data, uint32_t *capacity, uint32_t need, uint32_t size) {
    if (need <= *capacity) return true;
    uint64_t grown = grownCapacity(*capacity, need);
    uint64_t bytes = grown * size;
    if (need == 0 || bytes > INT32_MAX) return false;
    void *p = g_ConfigSeams.reallocOS(*data, static_cast<int32_t>(bytes), 1);
    if (!p) return false;
    *data = p;
    *capacity = static_cast<uint32_t>(grown);
    return true;
}

bool reserveEntries(vexConfigGlobalsRecord &g, uint32_t need) {
    void *p = g.entries;
    if (!reserve(&p, &g.entryCapacity, need, sizeof(vexConfigEntry))) return false;
    g.entries = static_cast<vexConfigEntry *>(p);
    return true;
}

// The pool grows a character at a time, by the same rule as the entries.
bool appendPoolByte(vexConfigGlobalsRecord &g, char c) {
    void *p = g.pool;
    if (!reserve(&p, &g.poolCapacity, g.poolLength + 1, 1)) return false;
    g.pool = static_cast<char *>(p);
    g.pool[g.poolLength++] = c;
    return true;
}

// The offset of a text equal to value. Every text is kept once, so the
// first equal string is the only one. The first string is compared as it
// is; any later one stands between two NULs, so one search of the pool for
// NUL, value, NUL finds it without stepping from string to string.
bool findText(const vexConfigGlobalsRecord &g, const char *value, uint32_t *offset) {
    if (g.poolLength == 0) return false;
    if (std::strcmp(g.pool, value) == 0) {
        *offset = 0;
        return true;
    }
    const size_t length = QyStrLen(value);
    char needle[kVexConfigResultSize + 2];
    if (length + 2 <= sizeof needle) {
        needle[0] = '\0';
        std::memcpy(needle + 1, value, length + 1);
        const void *hit = memmem(g.pool, g.poolLength, needle, length + 2);
        if (!hit) return false;
        *offset = static_cast<uint32_t>(static_cast<const char *>(hit) + 1 - g.pool);
        return true;
    }
    // Only vexConfigSetString stores texts this long: walk the strings.
    for (uint32_t at = 0; at < g.poolLength;) {
        const char *s = g.pool + at;
        if (std::strcmp(s, value) == 0) {
            *offset = at;
            return true;
        }
        at += QyStrLen(s) + 1;
    }
    return false;
}

}  // namespace

uint32_t vexConfigHashContinue(uint32_t hash, const char *text) {
    if (!text) return hash;
    for (const char *p = text; *p; ++p) {
        int32_t b = static_cast<signed char>(*p);
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        hash = hash * 33u + static_cast<uint32_t>(b);
    }
    return hash;
}

uint32_t vexConfigHash(const char *group, const char *key) {
    return vexConfigHashContinue(vexConfigHashContinue(kVexConfigHashStart, group), key);
}

vexConfigEntry *vexConfigFindEntry(uint32_t hash) {
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    if (!g) return nullptr;
    for (uint32_t i = 0; i < g->entryCount; ++i) {
        if (g->entries[i].hash == hash) return &g->entries[i];
    }
    return nullptr;
}

bool vexConfigStoreValue(uint32_t hash, const char *value) {
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    if (!g || !value) return true;
    // Anything appended to the pool before a failure is taken back, so a
    // failed store leaves no half text behind.
    const uint32_t poolBefore = g->poolLength;
    uint32_t offset = g->poolLength;
    if (!findText(*g, value, &offset)) {
        for (const char *p = value;; ++p) {
            if (!appendPoolByte(*g, *p)) {
                g->poolLength = poolBefore;
                return false;
            }
            if (*p == '\0') break;
        }
    }
    if (vexConfigEntry *e = vexConfigFindEntry(hash)) {
        e->offset = offset;
        return true;
    }
    if (!reserveEntries(*g, g->entryCount + 1)) {
        g->poolLength = poolBefore;
        return false;
    }
    g->entries[g->entryCount++] = {hash, offset};
    return true;
}

vexResult vexConfigSetString(const char *group, const char *key, const char *value, int32_t overwrite) {
    if (!group || !key || !value) return 0;
    uint32_t hash = vexConfigHash(group, key);
    if (!overwrite && vexConfigFindEntry(hash)) return 0;
    vexConfigStoreValue(hash, value);
    return 0;
}

int32_t vexConfigInit() {
    if (vexConfigGlobals) return 0;
    auto *g = static_cast<vexConfigGlobalsRecord *>(vexMallocLoader(sizeof(vexConfigGlobalsRecord)));
    if (!g) return 0;
    vexInitGlobals(VEX_GLOBALS_CONFIG, g, sizeof *g);
    g->condition = true;
    vexConfigGlobals = g;
    return 0;
}

void vexConfigTerminate() {
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    if (!g) return;
    vexConfigGlobals = nullptr;
    vexFreeOS(g->entries);
    vexFreeOS(g->pool);
    vexFreeGlobals(VEX_GLOBALS_CONFIG, g, sizeof *g);
    vexFreeLoader(g);
}

void vexConfigStandinSetInt(const char *key, int32_t value) {
    vexConfigInit();
    // As if the module table had started the module, so the lookups answer.
    vexDeviceGlobals.initialisedModules |= VEX_BIT_CONFIG;
    char text[16];
    QySnprintf(text, sizeof text, "%d", static_cast<int>(value));
    vexConfigSetString("vex", key, text, 1);
}

void vexConfigStandinClear() {
    if (vexConfigGlobalsRecord *g = vexConfigGlobals) {
        g->entryCount = 0;
        g->poolLength = 0;
    }
}
