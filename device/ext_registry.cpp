// The extension registry.
#include <cstring>

#include "device/ext.h"
#include "device/modules.h"
#include "device/standin.h"

vexExtGlobalsRecord vexExtGlobals;

uint32_t vexExtHashName(const char *name) {
    uint32_t h = 5381;
    for (; *name != '\0'; ++name) {
        int32_t c = static_cast<int8_t>(*name);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        h = h * 33u + static_cast<uint32_t>(c);
    }
    return h;
}

VEX_STANDIN("the registry records, starts and wraps extensions");
int32_t vexExtInit() { return 0; }
void vexExtTerminate() {}
void vexExtRegister(const char *, void *const *, uint32_t, const uint32_t *, vexExtInitFunc, vexExtTerminateFunc,
                    int32_t) {}
vexResult vexExtGetHash_internal(const char *, uint32_t, void *, uint32_t) { return 1; }
bool vexExtIsInitialised(uint32_t) { return false; }
void *vexExtGlobalsGet(uint32_t) { return nullptr; }
vexExtension *vexExtLookup(uint32_t) { return nullptr; }
void vexExtReadConfig() {}
