// Ctrl+Right in the SDL window turns it: the OS thread's loop over SDL's
// events (dummy video driver), the surface module in an SDL window, and the
// test's thread as the running application.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "device/device.h"
#include "display/surface.h"
#include "exec/global_lock.h"
#include "exec/run_on_os.h"
#include "exports_decl.h"
#include "platform/services/sdl/sdl_shared.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "support/app_thread_scope.h"
#include "support/eventually.h"
#include "support/runtime_fixture.h"
#include "support/scoped_env.h"

// Drives one key press through the whole path from SDL to the application's surface. A separate
// thread opens SDL's events and runs the loop, while the test's thread plays the application and
// holds the global lock from the end of SetUp until TearDown. The test pushes the key into SDL's
// queue, yields until the surface reports the new angle, and then shows to take the new size.
// Anything asked of the SDL window itself goes back to the loop's thread.
extern std::atomic<bool> g_ApplicationThreadDone;

namespace {

using vextest::eventually;

class OrientationSdl : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env_.set("SDL_VIDEODRIVER", "dummy");
        env_.set("SDL_RENDER_DRIVER", nullptr);
        vexDesktopOptions o;
        vexDesktopOptionsDefault(&o);
        o.screenWidth = 64;
        o.screenHeight = 48;
        vexServicesSetDesktopOptions(&o);
        // Static, so that the table whose address goes to vexServicesSet outlives SetUp.
        static const vexServices sdl = {vexEventsSdl(), vexDialogFake(), vexDeviceFactsFake(), vexWindowSdl(), nullptr, nullptr, nullptr};
        vexServicesSet(&sdl);
        ASSERT_EQ(vexThreadRunOnOSInit(), 0);
        ASSERT_EQ(vexDeviceInit(0), 0);
        vexDeviceReadConfig();
        g_ApplicationThreadDone = false;
        // SDL belongs to the thread that opens its events: the loop's.
        std::atomic<int32_t> opened{-1};
        loop_ = std::thread([&opened] {
            vexThreadSetOSThread();
            const int32_t r = vexDeviceInitOSThread();
            opened = r;
            if (r != 0) return;
            vexDeviceRunOSThread();
            vexServicesGet()->events->close();
            // SDL frees its per-thread storage by itself only for threads it made.
            SDL_TLSCleanup();
        });
        // opened holds -1 until vexDeviceInitOSThread has returned, so a result of 0 and a
        // positive one both end the wait; the next line tells them apart.
        ASSERT_TRUE(eventually([&opened] { return opened.load() >= 0; }));
        ASSERT_EQ(opened.load(), 0) << "SDL's dummy driver did not come up";
        app_ = std::make_unique<vextest::AppThreadScope>();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG | VEX_BIT_DEBUG | VEX_BIT_SURFACE), 0);
        ASSERT_EQ(vexSurfaceReadConfig(), 0);
        vexGlobalLock();
        // A failed ASSERT leaves SetUp early and TearDown still runs, so this records whether
        // there is a lock to give back.
        locked_ = true;
    }
    void TearDown() override {
        if (locked_) vexGlobalUnlock();
        vexDeviceTerminate(VEX_BIT_SURFACE);
        app_.reset();
        g_ShuttingDown = true;
        g_ApplicationThreadDone = true;
        // The flags are raised before the join because the thread ends only once
        // vexDeviceRunOSThread returns. The services are taken away after it, since the thread
        // still closes its events through them. If SetUp stopped before starting the thread, there
        // is nothing to join.
        if (loop_.joinable()) loop_.join();
        vexServicesSet(nullptr);
        vexServicesSetDesktopOptions(nullptr);
        vexThreadRunOnOSTerminate();
        RuntimeTest::TearDown();
    }

    static void pressCtrl(SDL_Keycode sym) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = KMOD_LCTRL;
        // SDL copies the event into its queue, so the same struct can be changed and pushed again
        // as the release. Ctrl is present only as the modifier bit; it gets no key event of its
        // own.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // The SDL window's size, asked on the OS thread.
    static void windowSize(int *width, int *height) {
        struct Size {
            int w = 0, h = 0;
        } size;
        // The lambda captures nothing and reaches size through the void pointer. size is a local
        // read straight after the call, so the callback must have finished by the time this
        // returns.
        ASSERT_EQ(vexSdlRunOnOs(
                      [](void *c) {
                          auto *s = static_cast<Size *>(c);
                          SDL_GetWindowSize(static_cast<SDL_Window *>(vexWindowSdlWindow()), &s->w, &s->h);
                      },
                      &size),
                  0);
        *width = size.w;
        *height = size.h;
    }

    std::thread loop_;
    std::unique_ptr<vextest::AppThreadScope> app_;
    ScopedEnv env_;
    bool locked_ = false;
};

TEST_F(OrientationSdl, CtrlRightTurnsTheWindowAQuarterWithTheExchangedSize) {
    g_vexHandshakeTimeouts = 0;
    ASSERT_EQ(vexSurfaceShow(), 0);
    int w = 0, h = 0;
    windowSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    pressCtrl(SDLK_RIGHT);
    bool turned = false;
    for (int i = 0; i < 500 && !turned; ++i) {
        vexDeviceYield(10);
        // currentAngle is a plain integer that the loop's side may change meanwhile, hence the
        // atomic view for the read.
        turned = std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).load() == 90;
    }
    ASSERT_TRUE(turned);
    EXPECT_EQ(vexEventsSdlDeviceAngle(), 90);
    vexWindowBuffer b = {};
    ASSERT_EQ(vexWindowSdl()->getBuffer(&b), 0);
    EXPECT_EQ(b.width, 48);
    EXPECT_EQ(b.height, 64);
    EXPECT_EQ(vexSurfaceShow(), 1) << "the show that takes the new size";
    EXPECT_EQ(vexSurfaceShow(), 0);
    EXPECT_EQ(vexSurfaceGetInt(4), 48);
    EXPECT_EQ(vexSurfaceGetInt(5), 64);
    // The window's own size is polled, as it may follow the buffer's later.
    EXPECT_TRUE(eventually([&] {
        windowSize(&w, &h);
        return w == 48 && h == 64;
    })) << "the SDL window is " << w << " x " << h;
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0);
}

}  // namespace
