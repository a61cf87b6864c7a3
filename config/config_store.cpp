// The store of settings: one entry (hash, pool offset) per setting and a pool
// of value texts, each kept once. Both arrays live in OS memory and grow by
// the same rule; a growth that fails leaves the store as it was. Two hash
// indexes, in the same memory, find a setting and a text without scanning.
#include <cstring>

#include "config/config_internal.h"
#include "base/modules_state.h"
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

// The index slot of a hash in a table of size slots (a power of two). The
// setting hashes are djb2, whose low bits follow the last characters, so
// the bits are mixed before they choose a slot.
uint32_t firstSlot(uint32_t hash, uint32_t size) {
    hash ^= hash >> 16;
    hash *= 0x7FEB352Du;
    hash ^= hash >> 15;
    hash *= 0x846CA68Bu;
    hash ^= hash >> 16;
    return hash & (size - 1);
}

// FNV-1a over the bytes as they are: texts differing in case are two texts.
uint32_t textHash(const char *text) {
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        hash = (hash ^ *p) * 16777619u;
    }
    return hash;
}

constexpr uint32_t kFirstIndexSize = 16;

// The size of an index that holds need items at most half full, or 0 when
// the present size does already.
uint32_t grownIndexSize(uint32_t size, uint32_t need) {
    if (static_cast<uint64_t>(need) * 2 <= size) return 0;
    uint64_t grown = size ? size : kFirstIndexSize;
    while (static_cast<uint64_t>(need) * 2 > grown) grown *= 2;
    return grown > (1u << 28) ? UINT32_MAX : static_cast<uint32_t>(grown);
}

// A fresh, empty table of size slots of slotBytes each, from the same memory
// as the arrays; null when it cannot be had.
void *newIndex(uint32_t size, uint32_t slotBytes) {
    if (size == UINT32_MAX) return nullptr;
    uint64_t bytes = static_cast<uint64_t>(size) * slotBytes;
    if (bytes > INT32_MAX) return nullptr;
    void *p = g_ConfigSeams.reallocOS(nullptr, static_cast<int32_t>(bytes), 1);
    if (p) std::memset(p, 0, bytes);
    return p;
}

// The two indexes differ only in what a slot holds: an entry number plus 1
// (its hash is the entry's), or a text's hash and pool offset plus 1.
bool isFree(uint32_t slot) { return slot == 0; }
bool isFree(const vexConfigTextSlot &slot) { return slot.offsetPlusOne == 0; }
uint32_t hashOf(const vexConfigGlobalsRecord &g, uint32_t slot) { return g.entries[slot - 1].hash; }
uint32_t hashOf(const vexConfigGlobalsRecord &, const vexConfigTextSlot &slot) { return slot.hash; }

template <typename Slot>
void insertSlot(Slot *index, uint32_t size, uint32_t hash, Slot slot) {
    uint32_t i = firstSlot(hash, size);
    while (!isFree(index[i])) i = (i + 1) & (size - 1);
    index[i] = slot;
}

// Makes an index hold need items. False, with the index untouched, when
// the memory cannot be had.
template <typename Slot>
bool reserveIndex(const vexConfigGlobalsRecord &g, Slot *&index, uint32_t &indexSize, uint32_t need) {
    const uint32_t size = grownIndexSize(indexSize, need);
    if (size == 0) return true;
    auto *grown = static_cast<Slot *>(newIndex(size, sizeof(Slot)));
    if (!grown) return false;
    for (uint32_t i = 0; i < indexSize; ++i) {
        if (!isFree(index[i])) insertSlot(grown, size, hashOf(g, index[i]), index[i]);
    }
    vexFreeOS(index);
    index = grown;
    indexSize = size;
    return true;
}

// The offset of the text equal to value, whose hash is hash. Every text is
// kept once, so an equal text is the only one.
bool findText(const vexConfigGlobalsRecord &g, const char *value, uint32_t hash, uint32_t *offset) {
    if (g.textIndexSize == 0) return false;
    const uint32_t mask = g.textIndexSize - 1;
    for (uint32_t i = firstSlot(hash, g.textIndexSize);; i = (i + 1) & mask) {
        const vexConfigTextSlot &slot = g.textIndex[i];
        if (slot.offsetPlusOne == 0) return false;
        if (slot.hash == hash && std::strcmp(g.pool + slot.offsetPlusOne - 1, value) == 0) {
            *offset = slot.offsetPlusOne - 1;
            return true;
        }
    }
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
    if (!g || g->entryIndexSize == 0) return nullptr;
    const uint32_t mask = g->entryIndexSize - 1;
    for (uint32_t i = firstSlot(hash, g->entryIndexSize);; i = (i + 1) & mask) {
        const uint32_t number = g->entryIndex[i];
        if (number == 0) return nullptr;
        if (g->entries[number - 1].hash == hash) return &g->entries[number - 1];
    }
}

bool vexConfigStoreValue(uint32_t hash, const char *value) {
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    if (!g || !value) return true;
    // Everything that can fail comes first: the new text's bytes (taken back
    // on a later failure, so no half text stays), then room in the indexes
    // and the entries. Only then do the indexes learn of the new items.
    const uint32_t poolBefore = g->poolLength;
    const uint32_t valueHash = textHash(value);
    uint32_t offset = poolBefore;
    const bool newText = !findText(*g, value, valueHash, &offset);
    if (newText) {
        for (const char *p = value;; ++p) {
            if (!appendPoolByte(*g, *p)) {
                g->poolLength = poolBefore;
                return false;
            }
            if (*p == '\0') break;
        }
        if (!reserveIndex(*g, g->textIndex, g->textIndexSize, g->textCount + 1)) {
            g->poolLength = poolBefore;
            return false;
        }
    }
    vexConfigEntry *e = vexConfigFindEntry(hash);
    if (!e && (!reserveEntries(*g, g->entryCount + 1) || !reserveIndex(*g, g->entryIndex, g->entryIndexSize, g->entryCount + 1))) {
        g->poolLength = poolBefore;
        return false;
    }
    if (newText) {
        insertSlot(g->textIndex, g->textIndexSize, valueHash, vexConfigTextSlot{valueHash, offset + 1});
        ++g->textCount;
    }
    if (e) {
        e->offset = offset;
        return true;
    }
    g->entries[g->entryCount] = {hash, offset};
    insertSlot(g->entryIndex, g->entryIndexSize, hash, g->entryCount + 1);
    ++g->entryCount;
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
    vexFreeOS(g->entryIndex);
    vexFreeOS(g->textIndex);
    vexFreeGlobals(VEX_GLOBALS_CONFIG, g, sizeof *g);
    vexFreeLoader(g);
}

void vexConfigStandinSetInt(const char *key, int32_t value) {
    vexConfigInit();
    // As if the module table had started the module, so the lookups answer.
    g_vexInitialisedModules |= VEX_BIT_CONFIG;
    char text[16];
    QySnprintf(text, sizeof text, "%d", static_cast<int>(value));
    vexConfigSetString("vex", key, text, 1);
}

void vexConfigStandinClear() {
    if (vexConfigGlobalsRecord *g = vexConfigGlobals) {
        g->entryCount = 0;
        g->poolLength = 0;
        g->textCount = 0;
        if (g->entryIndex) std::memset(g->entryIndex, 0, g->entryIndexSize * sizeof *g->entryIndex);
        if (g->textIndex) std::memset(g->textIndex, 0, g->textIndexSize * sizeof *g->textIndex);
    }
}
