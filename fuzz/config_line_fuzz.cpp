// The configuration reader over arbitrary text: every line form, limit and
// scan must stay inside its buffers, and whatever the store ends up holding
// must read back through every lookup.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "exports_decl.h"

namespace {

// The screen follows the input's length, so inputs reach every screen class
// and the sizes beyond them.
size_t g_Length;
void fuzzScreen(int &w, int &h) {
    w = static_cast<int>(100 + (g_Length * 37) % 2000);
    h = static_cast<int>(100 + (g_Length * 11) % 1500);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_Length = size;
    g_ConfigSeams.screenSize = fuzzScreen;
    g_vexInitialisedModules |= VEX_BIT_CONFIG;  // so lookups answer
    vexConfigInit();

    const char *text = reinterpret_cast<const char *>(data);
    int32_t id = static_cast<int32_t>(size % 12) - 2;
    vexConfigReadText(text, static_cast<uint32_t>(size), "QNX", size % 2 ? "QNX" : "Tablet", id);
    // A second source over the same store: replacements and the state reset.
    vexConfigReadText(text, static_cast<uint32_t>(size / 2), "qnx", "QNX", id);

    const vexConfigGlobalsRecord *g = vexConfigGlobals;
    char buf[kVexConfigResultSize];
    int32_t v = 0;
    for (uint32_t i = 0; g && i < g->entryCount; ++i) {
        if (g->entries[i].offset >= g->poolLength) __builtin_trap();
        if (vexConfigGetStringHash(g->entries[i].hash, buf) != 0) __builtin_trap();
        vexConfigGetIntHash(g->entries[i].hash, &v);
    }
    vexConfigGetString("VEX", "SCREENSIZE", buf);
    vexConfigGetInt("vex", "DispArea", &v);
    vexConfigGetSurfaceOrientationLock();

    // The input as one value, as the integer reading sees it.
    std::vector<char> z(data, data + size);
    z.push_back('\0');
    vexConfigGetIntFromString(z.data(), &v);

    vexConfigTerminate();
    return 0;
}
