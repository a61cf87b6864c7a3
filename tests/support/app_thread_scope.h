// The test's thread as an application thread of a running application, for
// tests that watch callbacks: a small thread core, the thread's records, the
// callback module and appRunning; undone in reverse.
#pragma once

#include <gtest/gtest.h>

#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/thread_fixture.h"

namespace vextest {

struct AppThreadScope {
    AppThreadScope() {
        vexTestThreadCoreUp();
        self = vexTestRegisterThread();
        EXPECT_NE(self, nullptr);
        EXPECT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS), 0);
        vexDeviceGlobals.appRunning = 1;
    }
    ~AppThreadScope() {
        vexDeviceGlobals.appRunning = 0;
        vexCallbacksUnRegisterAll();
        vexTestUnregisterThread();
        vexTestThreadCoreDown();
    }
    AppThreadScope(const AppThreadScope &) = delete;
    AppThreadScope &operator=(const AppThreadScope &) = delete;
    _vexThread *self = nullptr;
};

}  // namespace vextest
