// The generated wrappers: called in the image's convention, each passes its
// arguments to the bound entry point and gives back its result exactly, on
// the calling thread.
#include <pthread.h>

#include <cmath>
#include <limits>
#include <thread>

#include "gl_fixture.h"

namespace {

using gl_test::bits;
using gl_test::GLTest;

// Calls the wrappers with the ES 2.0 fakes bound behind them and reads back what arrived. SetUp
// brings the module up, so each test can call straight away; expectCall then looks at the newest
// entry in a fake's log and compares name, arguments and thread. It must therefore follow the call
// it checks directly, on the same thread, before anything else reaches that fake.
class Wrappers : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        libraries(2, FAKE_EGL, FAKE_GLES2);
        ASSERT_TRUE(start());
    }
    // The last call the fake logged has these arguments, bit for bit.
    static void expectCall(const gl_test::Fake &f, const char *name, std::vector<double> args) {
        // An empty log ends the check here, before count - 1 would index below the array.
        ASSERT_GT(f.log->count, 0);
        const fakeGLCall &c = f.log->calls[f.log->count - 1];
        EXPECT_STREQ(c.name, name);
        ASSERT_EQ(c.argc, static_cast<int>(args.size())) << name;
        for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(bits(c.args[i]), bits(args[i])) << name << " argument " << i;
        EXPECT_EQ(c.thread, static_cast<uint64_t>(pthread_self())) << name;
    }
};

TEST_F(Wrappers, FloatsIntegersAndPointersArriveBitForBit) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    vexgl::glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    expectCall(gles2, "glClearColor", {0.25, 0.5, 0.75, 1.0});
    // These values show a lossy path: a negative integer, a zero whose sign only its bits tell,
    // and the smallest and largest floats.
    vexgl::glUniform4f(-7, -0.0f, denormal, big, -big);
    expectCall(gles2, "glUniform4f", {-7.0, -0.0, denormal, big, -big});
    vexgl::glFrustumf(-1.0f, 1.0f, -0.75f, 0.75f, 0.5f, 100.0f);
    expectCall(gles2, "glFrustumf", {-1.0, 1.0, -0.75, 0.75, 0.5, 100.0});
    vexgl::glVertexAttrib4f(0xFFFFFFFFu, 0.1f, std::nextafter(1.0f, 2.0f), -3.5f, 1e-30f);
    // The expected values are floats widened to double, as 0.1 written as a double has other bits
    // than 0.1f. The index must arrive as 4294967295; read as signed it would be -1.
    expectCall(gles2, "glVertexAttrib4f",
               {4294967295.0, 0.1f, std::nextafter(1.0f, 2.0f), -3.5, static_cast<double>(1e-30f)});
    static const float vertices[3] = {};
    vexgl::glVertexAttribPointer(2, 3, GL_FLOAT, GL_TRUE, 12, vertices);
    expectCall(gles2, "glVertexAttribPointer",
               {2.0, 3.0, static_cast<double>(GL_FLOAT), 1.0, 12.0, static_cast<double>(reinterpret_cast<uintptr_t>(vertices))});
}

TEST_F(Wrappers, ResultsComeBackFromTheLibrary) {
    const GLubyte *name = vexgl::glGetString(GL_VERSION);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(name), "fake OpenGL ES 2.0");
    expectCall(gles2, "glGetString", {static_cast<double>(GL_VERSION)});
    EXPECT_EQ(vexgl::glGetError(), FAKE_GL_ERROR);
    EXPECT_EQ(vexEglGetError(), static_cast<EGLint>(FAKE_EGL_ERROR));
    EGLint value = 0;
    // The result comes back by two ways, the return value and the variable that value's address
    // lets the library fill.
    EXPECT_EQ(vexEglQueryContext(nullptr, nullptr, EGL_CONFIG_ID, &value), EGL_TRUE);
    EXPECT_EQ(value, FAKE_EGL_QUERY);
    expectCall(egl, "eglQueryContext",
               {0.0, 0.0, static_cast<double>(EGL_CONFIG_ID), static_cast<double>(reinterpret_cast<uintptr_t>(&value))});
}

TEST_F(Wrappers, CallsRunOnTheCallingThread) {
    uint64_t caller = 0;
    std::thread other([&] {
        caller = static_cast<uint64_t>(pthread_self());
        vexgl::glClear(GL_COLOR_BUFFER_BIT);
    });
    // Joining before the next call fixes the order of the log, with the other thread's call at 0
    // and this one's at 1, and makes caller ready to read.
    other.join();
    vexgl::glClear(GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(gles2.log->count, 2);
    EXPECT_EQ(gles2.log->calls[0].thread, caller);
    EXPECT_EQ(gles2.log->calls[1].thread, static_cast<uint64_t>(pthread_self()));
    EXPECT_NE(caller, static_cast<uint64_t>(pthread_self()));
}

}  // namespace
