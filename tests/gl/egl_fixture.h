// The GL module up on the fake EGL, with the fake's display model reset:
// what the fake holds and the handles it will hand out.
#pragma once

#include "gl_fixture.h"

namespace gl_test {

inline EGLContext fakeContext(uintptr_t n) { return reinterpret_cast<EGLContext>(FAKE_EGL_CONTEXT(n)); }
inline EGLSurface fakeSurface(uintptr_t n) { return reinterpret_cast<EGLSurface>(FAKE_EGL_SURFACE(n)); }
inline double arg(const void *p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }

// A display handle the application got from eglGetDisplay.
inline EGLDisplay const kDisplay = reinterpret_cast<EGLDisplay>(uintptr_t{0xD15});

// The fake EGL of a test, held open so that its state outlives the module.
struct FakeEgl {
    fakeEglStateFunc stateOf = nullptr;
    void attach(Fake &egl) {
        stateOf = reinterpret_cast<fakeEglStateFunc>(dlsym(egl.handle, "fakeEglState"));
        auto reset = reinterpret_cast<fakeEglResetFunc>(dlsym(egl.handle, "fakeEglReset"));
        ASSERT_TRUE(stateOf && reset);
        reset();
    }
    fakeEglState state() const {
        fakeEglState s{};
        stateOf(&s);
        return s;
    }
};

// The module's window surface ring, in slot order.
inline std::vector<EGLSurface> ring() {
    return std::vector<EGLSurface>(vexGLGlobals.windowSurfaces, vexGLGlobals.windowSurfaces + kVexGLWindowSurfaces);
}

}  // namespace gl_test
