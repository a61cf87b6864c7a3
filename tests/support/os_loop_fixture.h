// A running OS thread for tests: the event loop over the fake events
// backend on a thread of its own, known as the OS thread before anyone asks,
// and stopped the way the loader stops it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/device.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "platform/services/services.h"
#include "support/eventually.h"
#include "support/runtime_fixture.h"

extern std::atomic<bool> g_ApplicationThreadDone;

namespace vextest {

class OSLoopTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexThreadRunOnOSInit(), 0);
        ASSERT_EQ(vexDeviceInit(0), 0);
        vexDeviceReadConfig();
        g_ApplicationThreadDone = false;
        ASSERT_EQ(vexDeviceInitOSThread(), 0);
        // As in the loader, the OS thread is known before anyone asks.
        std::atomic<bool> known{false};
        loop_ = std::thread([this, &known] {
            vexThreadSetOSThread();
            known = true;
            vexDeviceRunOSThread();
            ended_ = true;
        });
        ASSERT_TRUE(eventually([&known] { return known.load(); }));
    }
    void stop() {
        g_ShuttingDown = true;
        g_ApplicationThreadDone = true;
        if (loop_.joinable()) {
            ASSERT_TRUE(eventually([this] { return ended_.load(); })) << "the loop did not stop";
            loop_.join();
        }
    }
    void TearDown() override {
        stop();
        vexServicesGet()->events->close();
        vexThreadRunOnOSTerminate();
        RuntimeTest::TearDown();
    }
    std::thread loop_;
    std::atomic<bool> ended_{false};
};

inline vexEvent event(int32_t kind, int32_t code = 0) {
    vexEvent e{};
    e.kind = kind;
    e.code = code;
    return e;
}

}  // namespace vextest
