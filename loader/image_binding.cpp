// Binding an image's imports: the export lookup table, the veneers, and the
// patching of branches and function words to reach the exports.
#include <cstring>
#include <vector>

#include "device/debug.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "loader/export_info.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "memory/words.h"

namespace {

constexpr uint32_t kBuckets = 1024;

// Bucket heads, then one node per export: its link to the next node of the
// same bucket (-1 ends a chain). A bucket lists higher indices first.
struct Lookup {
    int32_t heads[kBuckets];
    int32_t next[1];  // g_ExportInfo.count of them
};

uint16_t rd16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void wr16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

bool isArm4Class(int32_t arch) { return arch == 0 || arch == 1; }

void *asPointer(uint32_t address) { return reinterpret_cast<void *>(static_cast<uintptr_t>(address)); }

// The export serving an import: the same hash, and the same name, so that a
// name that merely collides with an export is reported missing.
int32_t findExport(const QyVEX *image, uint32_t hash, const char *name) {
    const auto *lookup = static_cast<const Lookup *>(image->importLookup);
    for (int32_t i = lookup->heads[hash & (kBuckets - 1)]; i >= 0; i = lookup->next[i]) {
        if (g_ExportInfo.hashes[i] == hash && std::strcmp(g_SymbolNames[i], name) == 0) return i;
    }
    return -1;
}

// A Thumb BL (or BLX) pair at p, to reach d bytes past the pair's address + 4.
void encodeThumbCall(uint8_t *p, uint32_t d, bool blx) {
    uint32_t k = d / 2;
    uint16_t first = rd16(p), second = rd16(p + 2);
    if (blx && (k & 1)) ++k;  // BLX lands on a word boundary
    first = static_cast<uint16_t>((first & 0xF800) | ((k >> 11) & 0x7FF));
    second = blx ? static_cast<uint16_t>((second & 0xE800) | (k & 0x7FF))
                 : static_cast<uint16_t>((second & 0xF800) | (k & 0x7FF));
    wr16(p, first);
    wr16(p + 2, second);
}

bool fastAllowed(uint32_t index) {
    // The GL substitutes may show a dialog: they never take the fast thunks.
    vexAnyFunc f = g_ExportInfo.functions[index];
    if (f == reinterpret_cast<vexAnyFunc>(&vexGLUnavailable)) return false;
    return (g_ExportInfo.attributes[index] & 0x10) != 0;
}

}  // namespace

uint32_t vexImageHash(const char *name) {
    uint32_t h = 5381;
    for (const char *p = name; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

void vexImageBuildLookup(QyVEX *image) {
    vexImageFreeLookup(image);
    uint32_t n = g_ExportInfo.count;
    auto *lookup = static_cast<Lookup *>(vexMallocOS(static_cast<int32_t>(sizeof(Lookup) + n * sizeof(int32_t)), 0));
    if (!lookup) return;
    for (int32_t &h : lookup->heads) h = -1;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t b = g_ExportInfo.hashes[i] & (kBuckets - 1);
        lookup->next[i] = lookup->heads[b];
        lookup->heads[b] = static_cast<int32_t>(i);
    }
    image->importLookup = lookup;
}

void vexImageFreeLookup(QyVEX *image) {
    vexFreeOS(image->importLookup);
    image->importLookup = nullptr;
}

void vexImageWriteVeneers(QyVEX *image) {
    bool arm4 = isArm4Class(image->deviceArch);
    bool stackSwitch = vexStackSwitchIsEnabled();
    for (uint32_t x = 0; x < g_ExportInfo.count; ++x) {
        uint8_t *v = image->veneerArea + x * image->veneerSize;
        uint32_t f = g_ImageAddressing.functionAddress(x);
        uint8_t attr = g_ExportInfo.attributes[x];
        uint32_t thunk = image->thunks
                             ? vexStackSwitchGetThunkAddress(stackSwitch, attr & 0x0F, fastAllowed(x), (attr & 0x40) != 0)
                             : 0;
        if (arm4) {
            // Thumb callers enter at 0 and switch to ARM (bx pc; nop).
            wr16(v, 0x4778);
            wr16(v + 2, 0x46C0);
            vexMemSetWord(v + 4, 0xE59FC000u);  // ldr ip, [pc]
            if (image->thunks) {
                vexMemSetWord(v + 8, 0xE59FF000u);  // ldr pc, [pc]
                vexMemSetWord(v + 12, f);
                vexMemSetWord(v + 16, thunk);
            } else {
                vexMemSetWord(v + 8, 0xE12FFF1Cu);  // bx ip
                vexMemSetWord(v + 12, f);
            }
        } else if (image->thunks) {
            vexMemSetWord(v, 0xE59FC000u);
            vexMemSetWord(v + 4, 0xE59FF000u);
            vexMemSetWord(v + 8, f);
            vexMemSetWord(v + 12, thunk);
        } else {
            vexMemSetWord(v, 0xE51FF004u);  // ldr pc, [pc, #-4]
            vexMemSetWord(v + 4, f);
        }
    }
}

uint32_t vexImageListMissing(const char *const *names, uint32_t count, char *list) {
    uint32_t used = 0;
    list[0] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = static_cast<uint32_t>(std::strlen(names[i]));
        // A name that does not fit with its line end and the final NUL is
        // left out; once the list is long enough nothing more goes in.
        if (used > kVexMissingListFull || uint64_t{used} + len + 1 >= kVexMissingListSize) continue;
        std::memcpy(list + used, names[i], len);
        list[used + len] = '\n';
        used += len + 1;
        list[used] = 0;
    }
    return used;
}

int32_t QyVEXDoExternalRelocs(QyVEX *image, const uint8_t *section, const uint32_t *importHashes,
                              const char *const *importNames, uint32_t importCount, bool thumb, bool data) {
    uint32_t size = vexMemWord(section + 4);
    uint32_t count = size >= 12 ? vexMemWord(section + 8) : 0;
    if (size < 12 || count > (size - 12) / 6) {
        vexImageShowIncorrect();
        return 1;
    }
    bool arm4 = isArm4Class(image->deviceArch);
    if (thumb && image->deviceArch == 1 && count > 0) {
        QyDebugErrorShow("This vex image contains thumb code, it cannot run on a ARM4 processor");
        return 1;
    }
    uint32_t veneers = vexImageAddressOf(image, image->veneerArea);
    std::vector<uint32_t> missing;  // import indices, each name once
    uint32_t missingCount = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t *entry = section + 12 + 6 * e;
        uint32_t offset = (uint32_t{rd16(entry)} << 16) | rd16(entry + 2);
        uint32_t import = rd16(entry + 4);
        uint8_t *at = import < importCount ? vexImageLocate(image, offset, 4) : nullptr;
        bool aligned = data || (offset % (thumb ? 2 : 4)) == 0;
        if (!at || !aligned) {
            vexImageShowIncorrect();
            return 1;
        }
        int32_t x = findExport(image, importHashes[import], importNames[import]);
        if (x < 0) {
            ++missingCount;
            bool listed = false;
            for (uint32_t m : missing) listed = listed || std::strcmp(importNames[m], importNames[import]) == 0;
            if (!listed) missing.push_back(import);
            continue;
        }
        uint32_t f = g_ImageAddressing.functionAddress(static_cast<uint32_t>(x));
        uint32_t veneer = veneers + static_cast<uint32_t>(x) * image->veneerSize;
        uint32_t armEntry = veneer + (arm4 ? 4 : 0);
        uint32_t location = vexImageAddressOf(image, at);
        if (data) {
            vexMemSetWord(at, image->thunks || arm4 ? armEntry : f);
            continue;
        }
        bool thumbTarget = (f & 1) != 0;
        uint32_t target = f & ~1u;
        if (!thumb) {
            uint32_t ins = vexMemWord(at);
            uint32_t d = target - (location + 8);
            bool direct = !image->thunks && d < 0x2000000u &&
                          (!thumbTarget || (!arm4 && (ins >> 24) == 0xEB && (target & 2) == 0));
            if (direct && !thumbTarget) {
                ins = (ins & 0xFF000000u) | ((d / 4) & 0xFFFFFF);
            } else if (direct) {
                ins = 0xFA000000u | ((d / 4) & 0xFFFFFF);  // BLX: the target is Thumb
            } else {
                d = armEntry - (location + 8);
                if (d >= 0x2000000u) {
                    QyDebugErrorShow("ARM relocation out of range! %p -> %p ", asPointer(location), asPointer(armEntry));
                    return 1;
                }
                ins = (ins & 0xFF000000u) | ((d / 4) & 0xFFFFFF);
            }
            vexMemSetWord(at, ins);
            continue;
        }
        uint32_t d = target - (location + 4);
        if (!image->thunks && d < 0x400000u && !(arm4 && !thumbTarget)) {
            encodeThumbCall(at, d, !thumbTarget);
            continue;
        }
        d = veneer - (location + 4);
        if (d >= 0x400000u) {
            QyDebugErrorShow("Thumb relocation out of range! %p -> %p ", asPointer(location), asPointer(veneer));
            return 1;
        }
        // On ARM4-class devices the veneer starts with Thumb code.
        encodeThumbCall(at, d, !arm4);
    }
    if (missingCount == 0) return 0;
    std::vector<const char *> names;
    for (uint32_t m : missing) names.push_back(importNames[m]);
    char list[kVexMissingListSize];
    vexImageListMissing(names.data(), static_cast<uint32_t>(names.size()), list);
    QyDebugErrorShow("Error loading vex!\n Functions required by game but not defined in loader:\n%s", list);
    return 1;
}
