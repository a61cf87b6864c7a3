// The image reader over arbitrary files, relocating and binding at fake
// 32-bit addresses: every size, offset and section must be checked before
// it is used, and a refused image must leave no code memory behind. The
// first byte picks the device class and whether thunks are on. Run it with
// -close_fd_mask=2: every refused image shows its message on stderr.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/device.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "loader/export_info.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "platform/services/fake/dialog_fake.h"
#include "platform/services/services.h"
#include "support/image_harness.h"

namespace {

using namespace imagetest;

// Odd exports are Thumb functions, and the spacing is not a power of two.
uint32_t fuzzFunction(uint32_t x) { return 0x01000000u + x * 0x104u + (x & 1); }

bool setUp() {
    vexServicesSelect(1);
    vexLoaderBootstrap();
    vexDeviceInitTLS();
    vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_DEVICE | VEX_BIT_DEBUG | VEX_BIT_FIBRE);
    vexExportInfoBuild();
    g_ImageAddressing = {fakeBlock, fakeFunction};
    g_FakeFunction = fuzzFunction;
    for (uint32_t k = 0; k < VEX_THUNK_KINDS; ++k) g_ThunkRoutines[k] = 0x70000000u + 4 * k;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    if (size < 1) return 0;
    static const int32_t arches[] = {0, 1, 12, 12};
    vexDeviceGlobals.archOverride = arches[data[0] & 3];
    vexFibreGlobals.thunksDisabled = (data[0] & 4) ? 0 : 1;
    vexFibreGlobals.stackSwitchEnabled = 1;
    vexDialogFakeReset();
    MemorySource source{Bytes(data + 1, data + size)};
    QyVEX *image = QyVEXRead("fuzz.vex", readMemory, &source, true);
    if (image) {
        auto *entry = static_cast<uint8_t *>(QyVEXGetEntryPoint(image));
        if (entry < image->codeBlock || entry >= image->codeBlock + image->codeBlockSize) __builtin_trap();
        QyVEXDelete(image);
    }
    if (codeBlocksLeft()) __builtin_trap();
    return 0;
}
