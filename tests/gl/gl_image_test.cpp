// GL calls from a real soft-float image, through the whole loader in this
// process, to the fake libraries its configuration names: every value and
// result arrives exactly, on the image's own thread.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/ext.h"
#include "fake_log.h"
#include "glcalls_values.h"
#include "loader/export_abi.h"
#include "loader/fault_report.h"
#include "support/loader_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the glcalls image through the loader in this process and compares the fake GLES library's
// log with the values the GLCALLS macros spell. The fixture opens and resets the fake before the
// run, and the test reads the log through the pointer taken then. The image's thread is learned
// from probeHere, registered as an extension function, which leaves its caller's id in
// g_ImageThread.
uint64_t g_ImageThread;

VEX_API void probeHere() { g_ImageThread = static_cast<uint64_t>(pthread_self()); }

void *const kProbe[] = {reinterpret_cast<void *>(&probeHere)};
const uint32_t kProbeFlags[] = {0};
void registerProbe() { vexExtRegister(GLCALLS_PROBE, kProbe, sizeof kProbe, kProbeFlags, nullptr, nullptr, 0); }

uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The arguments the image's macros spell, widened as the fake logs them.
template <typename... T>
std::vector<double> args(T... values) {
    return {static_cast<double>(values)...};
}

class GLImage : public testing::Test {
protected:
    void SetUp() override {
        if (vexFaultInstall_platform() != 0) GTEST_SKIP() << "no fault handler";
        dir_ = fs::temp_directory_path() / ("vex_glcalls_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Held open here so the log outlives the loader's handle.
        gles_ = dlopen(FAKE_GLES2, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(gles_, nullptr) << dlerror();
        // Opening a library that is already loaded gives the same object, so the log cleared and
        // fetched here is the one the image's calls are written to.
        reinterpret_cast<fakeGLLogResetFunc>(dlsym(gles_, "fakeGLLogReset"))();
        log_ = reinterpret_cast<fakeGLLogFunc>(dlsym(gles_, "fakeGLLog"))();
        // Zero stands for a probe that has not run; the test checks for it before comparing any
        // thread with this value.
        g_ImageThread = 0;
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped or failed early, and then gles_ may still be null.
        if (gles_) dlclose(gles_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    void *gles_ = nullptr;
    const fakeGLLog *log_ = nullptr;
};

TEST_F(GLImage, EveryValueAndResultArrivesOnTheImagesThread) {
    fs::copy_file(fs::path(VEX_APPS_DIR) / "glcalls/glcalls.vex", dir_ / "glcalls.vex");
    std::ofstream(dir_ / "vex.kvf") << "[vex]\nSimulGles2Lib1 = " FAKE_EGL "\nSimulGles2Lib2 = " FAKE_GLES2 "\n";

    std::string output;
    const int32_t code = vextest::runLoaderIn(dir_, output, registerProbe);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("glcalls: fake OpenGL ES 2.0, error 0x0505\n"), std::string::npos) << output;

    const struct {
        const char *name;
        std::vector<double> args;
    } expected[] = {
        {"glClearColor", args(GLCALLS_CLEAR)},       {"glUniform4f", args(GLCALLS_UNIFORM)},
        {"glFrustumf", args(GLCALLS_FRUSTUM)},       {"glVertexAttrib4f", args(GLCALLS_ATTRIB)},
        {"glGetString", args(GL_VERSION)},           {"glGetError", {}},
    };
    // A missing or extra call ends the test here, which also keeps the loop below from indexing
    // past expected.
    ASSERT_EQ(log_->count, static_cast<int>(std::size(expected))) << output;
    ASSERT_NE(g_ImageThread, 0u);
    for (int i = 0; i < log_->count; ++i) {
        const fakeGLCall &c = log_->calls[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(c.name, expected[i].name);
        ASSERT_EQ(c.argc, static_cast<int>(expected[i].args.size()));
        // Bit patterns are compared because == would take -0.0 for 0.0.
        for (int k = 0; k < c.argc; ++k) EXPECT_EQ(bits(c.args[k]), bits(expected[i].args[k])) << "argument " << k;
        EXPECT_EQ(c.thread, g_ImageThread);
    }
}

}  // namespace
