// The EGL exports from several threads: the context is made on the OS
// thread, and application threads making surfaces and contexts current at
// once keep the module's record whole.
#include <pthread.h>

#include <atomic>
#include <thread>

#include "egl_fixture.h"
#include "support/os_loop_fixture.h"

namespace {

using gl_test::fakeContext;
using gl_test::kDisplay;
using gl_test::ring;

// The GL module on the fakes, with an OS thread running its loop.
class EglOnOS : public vextest::OSLoopTest {
protected:
    void SetUp() override {
        OSLoopTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG), 0);
        for (gl_test::Fake *f : {&egl, &gles2}) f->open();
        vexConfigSetString("vex", "SimulGles2Lib1", FAKE_EGL, 1);
        vexConfigSetString("vex", "SimulGles2Lib2", FAKE_GLES2, 1);
        vexDeviceInit(VEX_BIT_GL);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_GL));
        fake.attach(egl);
        ASSERT_EQ(vexEglInitialize(kDisplay, nullptr, nullptr), EGL_TRUE);
    }
    void TearDown() override {
        vexDeviceTerminate(VEX_BIT_GL);
        for (gl_test::Fake *f : {&egl, &gles2}) f->close();
        OSLoopTest::TearDown();
    }
    // The thread of the fake's last call named name; 0 when there is none.
    uint64_t threadOf(const char *name) const {
        uint64_t thread = 0;
        for (int i = 0; i < egl.log->count && i < FAKE_GL_MAX_CALLS; ++i)
            if (std::strcmp(egl.log->calls[i].name, name) == 0) thread = egl.log->calls[i].thread;
        return thread;
    }
    uint64_t osThread() { return static_cast<uint64_t>(loop_.native_handle()); }

    gl_test::Fake egl{FAKE_EGL};
    gl_test::Fake gles2{FAKE_GLES2};
    gl_test::FakeEgl fake;
};

TEST_F(EglOnOS, TheContextIsMadeOnTheOSThread) {
    const EGLContext context = vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr);
    ASSERT_EQ(context, fakeContext(1));
    EXPECT_EQ(vexGLGlobals.context, context);
    EXPECT_EQ(threadOf("eglCreateContext"), osThread());
    EXPECT_NE(osThread(), static_cast<uint64_t>(pthread_self()));
}

uint32_t createOnOS(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    uint32_t, uint32_t) {
    return vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr) == fakeContext(1) ? 1 : 0;
}

TEST_F(EglOnOS, OnTheOSThreadItselfTheContextIsMadeAtOnce) {
    // Were it to post a request to itself, the OS thread would wait forever.
    EXPECT_EQ(vexThreadRunOnOS(&createOnOS, 0), 1u);
    EXPECT_EQ(threadOf("eglCreateContext"), osThread());
    EXPECT_EQ(vexGLGlobals.context, fakeContext(1));
}

TEST_F(EglOnOS, TwoThreadsMakingSurfacesAndContextsCurrentKeepTheRecordWhole) {
    const EGLContext context = vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr);
    ASSERT_EQ(context, fakeContext(1));
    constexpr int kIterations = 2000;
    std::atomic<int> failures{0};
    auto work = [&] {
        for (int i = 0; i < kIterations; ++i) {
            const EGLSurface surface = vexEglCreateWindowSurface(kDisplay, nullptr, 0, nullptr);
            if (surface == EGL_NO_SURFACE) {
                ++failures;
                continue;
            }
            if (vexEglMakeCurrent(kDisplay, surface, surface, context) != EGL_TRUE) ++failures;
            vexEglGetCurrentContext();
            if (vexEglMakeCurrent(kDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) != EGL_TRUE) ++failures;
            if (vexEglDestroySurface(kDisplay, surface) != EGL_TRUE) ++failures;
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Each thread held at most one surface at a time, so none was pushed out
    // of the ring: every one was forgotten when it was destroyed.
    EXPECT_EQ(ring(), std::vector<EGLSurface>(kVexGLWindowSurfaces, EGL_NO_SURFACE));
    EXPECT_GE(vexGLGlobals.nextSurfaceSlot, 0);
    EXPECT_LT(vexGLGlobals.nextSurfaceSlot, kVexGLWindowSurfaces);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
    EXPECT_EQ(vexGLGlobals.context, context);
    const fakeEglState s = fake.state();
    EXPECT_EQ(s.surfacesAlive, 0);
    EXPECT_EQ(s.threadsCurrent, 0);
}

}  // namespace
