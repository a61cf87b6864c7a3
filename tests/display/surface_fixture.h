// The surface module on the fake window: a clean window and runtime for each
// test, the module started as the loader starts it (init, then its settings
// once configuration is read), errors recorded as for an application.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error_slots.h"
#include "base/thread_record.h"
#include "config/config.h"
#include "device/device.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "exports_decl.h"
#include "memory/memory.h"
#include "platform/services/fake/dialog_fake.h"
#include "platform/services/fake/window_fake.h"
#include "support/runtime_fixture.h"

namespace surface_test {

// OS memory through a seam that counts what is asked for and refuses it on
// request.
inline std::atomic<int32_t> g_Allocations{0};
inline std::atomic<bool> g_Refuse{false};
inline void *countingAllocate(size_t n) {
    if (g_Refuse) return nullptr;
    ++g_Allocations;
    return std::malloc(n);
}
inline void *countingReallocate(void *p, size_t n) {
    if (g_Refuse) return nullptr;
    return std::realloc(p, n);
}
inline void countingRelease(void *p) { std::free(p); }

// Memory the OS refuses while it lives.
struct NoMemory {
    NoMemory() { g_Refuse = true; }
    ~NoMemory() { g_Refuse = false; }
};

struct Error {
    int32_t code, priority;
    bool operator==(const Error &o) const { return code == o.code && priority == o.priority; }
};
inline std::ostream &operator<<(std::ostream &o, const Error &e) {
    return o << "error " << e.code << " priority " << e.priority;
}

class SurfaceTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        vexWindowFakeReset();
        savedOS_ = g_MemoryOS;
        g_MemoryOS = {countingAllocate, countingReallocate, countingRelease};
        g_Refuse = false;
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        vexDeviceTerminate(VEX_BIT_SURFACE);
        EXPECT_EQ(surfaceBlocks(), 0) << "the module left buffers behind";
        RuntimeTest::TearDown();
        g_MemoryOS = savedOS_;
        vexWindowFakeReset();
    }

    // The module as the loader brings it up, on a display of this size.
    void start(int32_t width = 1024, int32_t height = 600) {
        vexWindowFakeSetDisplays(1, width, height);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
        ASSERT_EQ(vexSurfaceReadConfig(), 0);
        clearError();
    }

    static vexSurfaceGlobalsRecord &g() { return vexSurfaceGlobals; }

    static vexWindowBuffer windowBuffer() {
        vexWindowBuffer b = {};
        EXPECT_EQ(vexWindowFake()->getBuffer(&b), 0);
        return b;
    }

    // The surface module's last error, cleared.
    using Error = surface_test::Error;
    static Error takeError() {
        vexDeviceTLSRecord *t = vexDeviceGetTLS();
        Error e = {t->errorCode[VEX_MODULE_SURFACE], t->errorPriority[VEX_MODULE_SURFACE]};
        clearError();
        return e;
    }
    static void clearError() {
        vexDeviceTLSRecord *t = vexDeviceGetTLS();
        t->errorCode[VEX_MODULE_SURFACE] = 0;
        t->errorPriority[VEX_MODULE_SURFACE] = 0;
    }

    // Guarded blocks the module holds.
    static int32_t surfaceBlocks() {
        int32_t n = 0;
        for (const vexGuardedBlock *b = vexMemoryGlobals.guarded; b; b = b->next)
            if (b->name && std::strcmp(b->name, "Surface") == 0) ++n;
        return n;
    }

private:
    vexMemoryOSFunctions savedOS_{};
};

}  // namespace surface_test
