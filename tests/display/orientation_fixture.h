// The window's turns as the device makes them: the OS thread's loop over the
// fake events, the surface module on the fake window, and the test's thread
// as the running application, which yields as a main loop does. The
// application's callbacks (device pause and unpause, GL's, the surface's new
// size) and the suspend's module hooks count what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "display/gl_state.h"
#include "display/surface.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/fake/window_fake.h"
#include "support/app_thread_scope.h"
#include "support/os_loop_fixture.h"

namespace orientation_test {

struct Counts {
    std::atomic<int32_t> devicePauses{0}, deviceUnpauses{0};
    std::atomic<int32_t> glPauses{0}, glUnpauses{0};
    std::atomic<int32_t> media{0};  // any sound, audio or video hook
    // The window's posts when GL's pause and unpause callbacks ran.
    std::atomic<int32_t> postsAtGLPause{-1}, postsAtGLUnpause{-1};
    std::atomic<int32_t> sizes{0};
    vexSurfaceScreenSizeRecord size = {};  // the application thread's only
};
inline Counts *g_Counts;

inline int32_t VEX_PCS onDevice(void *, void *user) {
    ++(user ? g_Counts->deviceUnpauses : g_Counts->devicePauses);
    return 0;
}
inline int32_t VEX_PCS onGL(void *, void *user) {
    if (user) {
        ++g_Counts->glUnpauses;
        g_Counts->postsAtGLUnpause = vexWindowFakePosts();
    } else {
        ++g_Counts->glPauses;
        g_Counts->postsAtGLPause = vexWindowFakePosts();
    }
    return 0;
}
inline int32_t VEX_PCS onSize(void *data, void *) {
    ++g_Counts->sizes;
    g_Counts->size = *static_cast<vexSurfaceScreenSizeRecord *>(data);
    return 0;
}
inline void onMedia() { ++g_Counts->media; }

class OrientationTest : public vextest::OSLoopTest {
protected:
    void SetUp() override {
        vexWindowFakeReset();
        OSLoopTest::SetUp();
        g_Counts = &counts_;
        g_vexHandshakeTimeouts = 0;
        g_vexSuspendHooks = {};
        g_vexSuspendHooks.glActive = vexGLSuspendsWithApp;
        for (auto *slot : {&g_vexSuspendHooks.soundSuspend, &g_vexSuspendHooks.soundResume,
                           &g_vexSuspendHooks.audioSuspend, &g_vexSuspendHooks.audioResume,
                           &g_vexSuspendHooks.videoSuspend, &g_vexSuspendHooks.videoResume})
            *slot = onMedia;
        app_ = std::make_unique<vextest::AppThreadScope>();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG | VEX_BIT_DEBUG), 0);
        ASSERT_EQ(vexDeviceRegister(0, onDevice, nullptr), 0);
        ASSERT_EQ(vexDeviceRegister(1, onDevice, this), 0);
        ASSERT_EQ(vexGLRegister(0, onGL, nullptr), 0);
        ASSERT_EQ(vexGLRegister(1, onGL, this), 0);
        ASSERT_EQ(vexSurfaceRegister(VEX_SURFACE_CB_SCREEN_SIZE, onSize, nullptr), 0);
        // The application runs with the global lock, which its yields and
        // callbacks give up.
        vexGlobalLock();
        locked_ = true;
    }
    void TearDown() override {
        if (locked_) vexGlobalUnlock();
        vexDeviceTerminate(VEX_BIT_SURFACE);
        app_.reset();
        g_vexSuspendHooks = {};
        g_vexSuspendHooks.glActive = vexGLSuspendsWithApp;
        g_Counts = nullptr;
        OSLoopTest::TearDown();
        vexWindowFakeReset();
    }

    // The surface module as an image starts it: lock (a DispFixRot word, or
    // null), the device's angle, then the module on a display of this size.
    void start(const char *lock, int32_t angle, int32_t width, int32_t height) {
        if (lock) vexConfigSetString("vex", "DispFixRot", lock, 1);
        vexEventsFakeStartAngle(angle);
        vexWindowFakeSetDisplays(1, width, height);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
        ASSERT_EQ(vexSurfaceReadConfig(), 0);
    }

    // Full yields on the test's thread, as an application's main loop makes
    // them, until done says so (at most about 40 s); then one more.
    template <typename F>
    static bool yieldUntil(F done) {
        bool ok = false;
        for (int i = 0; i < 4000 && !ok; ++i) {
            vexDeviceYield(10);
            ok = done();
        }
        vexDeviceYield(10);
        return ok;
    }

    // A few full yields, for what must not happen.
    static void yieldFor(int32_t times) {
        for (int32_t i = 0; i < times; ++i) vexDeviceYield(10);
    }

    static void turn(int32_t angle) {
        vexEventsFakePush(vextest::event(VEX_EVENT_ORIENTATION_CHECK, angle));
        vexEventsFakePush(vextest::event(VEX_EVENT_ORIENTATION, angle));
    }
    static size_t told() { return vexEventsFakeToldAngles().size(); }
    // The screen's angle, which the OS thread sets last in a turn.
    static int32_t screenAngle() { return std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).load(); }
    static int32_t lastTold() {
        const std::vector<int32_t> t = vexEventsFakeToldAngles();
        return t.empty() ? -1 : t.back();
    }
    static vexWindowBuffer windowBuffer() {
        vexWindowBuffer b = {};
        EXPECT_EQ(vexWindowFake()->getBuffer(&b), 0);
        return b;
    }
    // Every byte of the application surface's rows set to value.
    static void paint(uint8_t value) {
        auto *p = static_cast<uint8_t *>(vexSurfacePtr());
        const vexSurfaceInfo &a = vexSurfaceGlobals.app;
        const size_t row = static_cast<size_t>(a.width) * vexPixelBytes(a.pixelType);
        for (int32_t y = 0; y < a.height; ++y) std::memset(p + static_cast<size_t>(y) * a.pitch, value, row);
    }

    Counts counts_;
    std::unique_ptr<vextest::AppThreadScope> app_;
    bool locked_ = false;
};

}  // namespace orientation_test
