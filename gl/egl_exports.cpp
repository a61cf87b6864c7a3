// The EGL exports written by hand: they keep the module's record of the
// display, the one context the application made, whether a context is
// current, and the ring of the last four window surfaces, so that the
// runtime can make nothing current and destroy what the application left
// when it ends.
//
// These exports run without the global lock, from any application thread.
// The record is guarded by the module's lock, which is taken only around the
// bookkeeping itself: never across a call into EGL that can be avoided, and
// never while waiting for the OS thread.
#include <cstdint>
#include <mutex>

#include "device/device.h"
#include "display/surface.h"
#include "exec/run_on_os.h"
#include "exports_decl.h"
#include "gl/gl.h"
#include "gl_entries.h"

namespace {

std::mutex g_eglLock;

using Guard = std::lock_guard<std::mutex>;

// The slot before slot in the ring.
int32_t previousSlot(int32_t slot) { return (slot + kVexGLWindowSurfaces - 1) % kVexGLWindowSurfaces; }

// eglCreateContext's arguments and result, handed to the OS thread by
// address: a request carries 32-bit words, so the address goes in two.
struct CreateContextCall {
    EGLDisplay display;
    EGLConfig config;
    EGLContext share;
    const EGLint *attributes;
    EGLContext result;
};

uint32_t createContextOnOS(uint32_t low, uint32_t high, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t, uint32_t, uint32_t) {
    const uint64_t address = (static_cast<uint64_t>(high) << 32) | low;
    auto *call = reinterpret_cast<CreateContextCall *>(static_cast<uintptr_t>(address));
    call->result = g_vexGLEntries.eglCreateContext(call->display, call->config, call->share, call->attributes);
    return 0;
}

}  // namespace

int32_t vexGLHandleSwapBuffers() {
    {
        Guard guard(g_eglLock);
        vexGLGlobals.contextCurrent = 1;
    }
    return vexSurfaceApplyPendingChanges() ? 0 : 1;
}

void vexGLReleaseEGL() {
    vexGLGlobalsRecord &g = vexGLGlobals;
    EGLDisplay display;
    EGLContext context;
    EGLSurface surfaces[kVexGLWindowSurfaces];
    {
        Guard guard(g_eglLock);
        display = g.display;
        context = g.context;
        for (int32_t i = 0; i < kVexGLWindowSurfaces; ++i) {
            surfaces[i] = g.windowSurfaces[i];
            g.windowSurfaces[i] = EGL_NO_SURFACE;
        }
        g.nextSurfaceSlot = 0;
        g.display = EGL_NO_DISPLAY;
        g.context = EGL_NO_CONTEXT;
        g.contextCurrent = 0;
    }
    // A context still current keeps itself and its surfaces alive past
    // eglTerminate: let go of it first, then of the thread's EGL state.
    g_vexGLEntries.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    g_vexGLEntries.eglReleaseThread();
    for (EGLSurface surface : surfaces) {
        if (surface != EGL_NO_SURFACE) g_vexGLEntries.eglDestroySurface(display, surface);
    }
    if (context != EGL_NO_CONTEXT) g_vexGLEntries.eglDestroyContext(display, context);
    if (display != EGL_NO_DISPLAY) g_vexGLEntries.eglTerminate(display);
}

extern "C" {

VEX_API EGLDisplay vexEglGetDisplay(EGLNativeDisplayType native) {
    EGLDisplay display = EGL_NO_DISPLAY;
    if (vexGLPlatformGetDisplay(native, &display)) return display;
    return g_vexGLEntries.eglGetDisplay(native);
}

VEX_API EGLBoolean vexEglChooseConfig(EGLDisplay display, const EGLint *attributes, EGLConfig *configs,
                                      EGLint size, EGLint *count) {
    EGLBoolean result = EGL_FALSE;
    if (vexGLPlatformChooseConfig(display, attributes, configs, size, count, &result)) return result;
    return g_vexGLEntries.eglChooseConfig(display, attributes, configs, size, count);
}

VEX_API EGLBoolean vexEglGetConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint *value) {
    EGLBoolean result = EGL_FALSE;
    if (vexGLPlatformGetConfigAttrib(display, config, attribute, value, &result)) return result;
    return g_vexGLEntries.eglGetConfigAttrib(display, config, attribute, value);
}

VEX_API EGLBoolean vexEglQuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint *value) {
    EGLBoolean result = EGL_FALSE;
    if (vexGLPlatformQuerySurface(display, surface, attribute, value, &result)) return result;
    return g_vexGLEntries.eglQuerySurface(display, surface, attribute, value);
}

VEX_API EGLBoolean vexEglInitialize(EGLDisplay display, EGLint *major, EGLint *minor) {
    {
        Guard guard(g_eglLock);
        vexGLGlobals.display = display;
    }
    // Some drivers write the version without looking: give them somewhere to.
    EGLint unusedMajor = 0, unusedMinor = 0;
    return g_vexGLEntries.eglInitialize(display, major ? major : &unusedMajor, minor ? minor : &unusedMinor);
}

VEX_API EGLBoolean vexEglTerminate(EGLDisplay display) {
    {
        Guard guard(g_eglLock);
        vexGLGlobals.contextCurrent = 0;
        vexGLGlobals.display = EGL_NO_DISPLAY;
    }
    vexGLPlatformDisplayTerminated(display);
    return g_vexGLEntries.eglTerminate(display);
}

VEX_API EGLContext vexEglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                       const EGLint *attributes) {
    // Contexts are made on the OS thread, where the window lives.
    CreateContextCall call = {display, config, share, attributes, EGL_NO_CONTEXT};
    const uint64_t address = reinterpret_cast<uintptr_t>(&call);
    vexThreadRunOnOS(&createContextOnOS, 2, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32));
    Guard guard(g_eglLock);
    vexGLGlobals.context = call.result;
    return call.result;
}

VEX_API EGLBoolean vexEglDestroyContext(EGLDisplay display, EGLContext context) {
    {
        Guard guard(g_eglLock);
        if (context == vexGLGlobals.context) vexGLGlobals.context = EGL_NO_CONTEXT;
        vexGLGlobals.contextCurrent = 0;
    }
    return g_vexGLEntries.eglDestroyContext(display, context);
}

VEX_API EGLBoolean vexEglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context) {
    {
        // Only the context the runtime knows of may be made current.
        Guard guard(g_eglLock);
        if (context != EGL_NO_CONTEXT && context != vexGLGlobals.context) return EGL_FALSE;
    }
    const EGLBoolean made = g_vexGLEntries.eglMakeCurrent(display, draw, read, context);
    if (made) {
        {
            Guard guard(g_eglLock);
            vexGLGlobals.contextCurrent = context != EGL_NO_CONTEXT ? 1 : 0;
        }
        if (context != EGL_NO_CONTEXT) vexGLPlatformMadeCurrent(draw);
    }
    return made;
}

VEX_API EGLContext vexEglGetCurrentContext(void) {
    {
        Guard guard(g_eglLock);
        if (!vexGLGlobals.contextCurrent) return EGL_NO_CONTEXT;
    }
    return g_vexGLEntries.eglGetCurrentContext();
}

VEX_API EGLSurface vexEglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                             const EGLint *attributes) {
    EGLSurface surface = EGL_NO_SURFACE;
    if (!vexGLPlatformCreateWindowSurface(display, config, window, &surface)) {
        surface = g_vexGLEntries.eglCreateWindowSurface(display, config, window, attributes);
    }
    // A failed creation is not recorded: it would push a live surface out.
    if (surface == EGL_NO_SURFACE) return surface;
    Guard guard(g_eglLock);
    vexGLGlobalsRecord &g = vexGLGlobals;
    g.windowSurfaces[g.nextSurfaceSlot] = surface;
    g.nextSurfaceSlot = (g.nextSurfaceSlot + 1) % kVexGLWindowSurfaces;
    return surface;
}

VEX_API EGLBoolean vexEglDestroySurface(EGLDisplay display, EGLSurface surface) {
    const EGLBoolean destroyed = g_vexGLEntries.eglDestroySurface(display, surface);
    if (surface == EGL_NO_SURFACE) return destroyed;
    vexGLPlatformSurfaceDestroyed(surface);
    Guard guard(g_eglLock);
    vexGLGlobalsRecord &g = vexGLGlobals;
    for (int32_t slot = 0; slot < kVexGLWindowSurfaces; ++slot) {
        if (g.windowSurfaces[slot] != surface) continue;
        g.windowSurfaces[slot] = EGL_NO_SURFACE;
        // The most recent one: the next creation takes its slot again.
        if (slot == previousSlot(g.nextSurfaceSlot)) g.nextSurfaceSlot = slot;
        break;
    }
    return destroyed;
}

VEX_API EGLBoolean vexEglSwapBuffers(EGLDisplay display, EGLSurface surface) {
    // The window changed size: the frame was drawn for the old one.
    if (vexGLHandleSwapBuffers() == 0) return EGL_TRUE;
    vexGLPlatformBeforeSwap(display, surface);
    const EGLBoolean swapped = g_vexGLEntries.eglSwapBuffers(display, surface);
    if (swapped) g_vexFramesPosted.fetch_add(1);
    return swapped;
}

}  // extern "C"
