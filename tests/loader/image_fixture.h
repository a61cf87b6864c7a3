// A runtime ready to read images at fake 32-bit addresses: code at
// kCodeAddress, a split image's data at kDataAddress, export x's function at
// fakeFunction(x) unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/debug.h"
#include "exec/stack_switch.h"
#include "loader/exec.h"
#include "loader/export_info.h"
#include "support/image_harness.h"
#include "support/runtime_fixture.h"

namespace imagetest {

// Filled in call order by recordFlush while it is the installed hook. Being inline, the list is
// one object shared by the test files that include this header.
inline std::vector<std::pair<void *, uint32_t>> g_Flushed;
inline void recordFlush(void *address, uint32_t length) { g_Flushed.emplace_back(address, length); }

class ImageTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_DEVICE | VEX_BIT_DEBUG | VEX_BIT_FIBRE), 0);
        vexExportInfoBuild();
        // The pair in force is kept before it is replaced, so that TearDown can put it back; a
        // load made after this point works with fake addresses.
        saved_ = g_ImageAddressing;
        g_ImageAddressing = {fakeBlock, fakeFunction};
        g_FakeFunction = nullptr;
        // Thunks start off, so a test that wants the 16-byte veneers has to clear this before it
        // loads.
        vexFibreGlobals.thunksDisabled = 1;
        g_Flushed.clear();
        g_ExecICacheFlushHook = recordFlush;
    }
    void TearDown() override {
        g_ExecICacheFlushHook = nullptr;
        g_ImageAddressing = saved_;
        g_FakeFunction = nullptr;
        // Both are globals that a test may have changed, and they would carry over into the next
        // test.
        vexDeviceGlobals.quitRequest = 0;
        vexDeviceGlobals.archOverride = -1;
        vexExportInfoClear();
        RuntimeTest::TearDown();
    }

    QyVEX *load(const Bytes &bytes, bool relocate = true) {
        // source_ outlives the call, so a test can see from its pos how far the reader got.
        source_ = MemorySource{bytes};
        vexDialogFakeReset();
        return QyVEXRead("test.vex", readMemory, &source_, relocate);
    }
    static std::vector<std::string> shown() {
        std::vector<std::string> texts;
        for (const auto &m : vexDialogFakeShown()) texts.push_back(m.text);
        return texts;
    }

    MemorySource source_;
    vexImageAddressing saved_{};
};

}  // namespace imagetest
