// The GL module started as the loader starts it, on the fake libraries the
// settings name; the fakes' logs, and errors recorded as for an application.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error_slots.h"
#include "base/thread_record.h"
#include "config/config.h"
#include "device/device.h"
#include "exports_decl.h"
#include "fake_log.h"
#include "gl/gl.h"
#include "gl_entries.h"
#include "support/runtime_fixture.h"

namespace gl_test {

// A path no library is at.
constexpr const char *kMissing = "/nonexistent/vex/libmissing.so";

// One fake, held open by the test so its log outlives the module's handle.
struct Fake {
    const char *path;
    void *handle = nullptr;
    const fakeGLLog *log = nullptr;
    void open() {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto get = reinterpret_cast<fakeGLLogFunc>(dlsym(handle, "fakeGLLog"));
        auto reset = reinterpret_cast<fakeGLLogResetFunc>(dlsym(handle, "fakeGLLogReset"));
        ASSERT_TRUE(get && reset);
        reset();
        log = get();
    }
    void close() {
        if (handle) dlclose(handle);
        handle = nullptr;
        log = nullptr;
    }
};

// The bits of a double, so that -0.0 and 0.0 differ.
inline uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline vexAnyFunc unavailable() { return reinterpret_cast<vexAnyFunc>(&vexGLUnavailable); }

struct Error {
    int32_t code, priority;
    bool operator==(const Error &o) const { return code == o.code && priority == o.priority; }
};
inline std::ostream &operator<<(std::ostream &o, const Error &e) {
    return o << "error " << e.code << " priority " << e.priority;
}

class GLTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        for (Fake *f : {&egl, &gles1, &gles2}) f->open();
    }
    void TearDown() override {
        vexDeviceTerminate(VEX_BIT_GL);
        for (Fake *f : {&egl, &gles1, &gles2}) f->close();
        ModuleTest::TearDown();
    }

    static void set(const std::string &key, const std::string &value) {
        vexConfigSetString("vex", key.c_str(), value.c_str(), 1);
    }
    // The libraries of a version at positions 1 and 2.
    static void libraries(int version, const char *lib1, const char *lib2) {
        const std::string prefix = "SimulGles" + std::to_string(version) + "Lib";
        set(prefix + "1", lib1);
        set(prefix + "2", lib2);
    }
    // The module as the loader brings it up; whether it came up.
    static bool start() {
        vexDeviceInit(VEX_BIT_GL);
        return vexDeviceIsInitialised(VEX_BIT_GL);
    }

    static Error takeError() {
        vexDeviceTLSRecord *t = vexDeviceGetTLS();
        Error e = {t->errorCode[VEX_MODULE_GL], t->errorPriority[VEX_MODULE_GL]};
        t->errorCode[VEX_MODULE_GL] = 0;
        t->errorPriority[VEX_MODULE_GL] = 0;
        return e;
    }

    // The names the fake logged, in order.
    static std::vector<std::string> names(const Fake &f) {
        std::vector<std::string> out;
        for (int i = 0; i < f.log->count && i < FAKE_GL_MAX_CALLS; ++i) out.push_back(f.log->calls[i].name);
        return out;
    }

    Fake egl{FAKE_EGL};
    Fake gles1{FAKE_GLES1};
    Fake gles2{FAKE_GLES2};
};

}  // namespace gl_test
