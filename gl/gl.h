// The GL module: the system's EGL and OpenGL ES libraries, opened when the
// runtime starts, and their entry points bound behind the GL and EGL exports.
#pragma once

#include <cstdint>

#include "loader/export_abi.h"

constexpr int32_t kVexGLLibrarySlots = 3;
constexpr int32_t kVexGLWindowSurfaces = 4;
// Paths of libraries are at most this long, with their terminating NUL.
constexpr uint32_t kVexGLPathSize = 256;

struct vexGLGlobalsRecord {
    int32_t glVersion;   // 0x101 (ES 1.1) or 0x200 (ES 2.0); 0 while none is loaded
    int32_t eglVersion;  // 0x101, 0x103, then 0x104 once the platform is up
    EGLSurface windowSurfaces[kVexGLWindowSurfaces];
    int32_t nextSurfaceSlot;
    EGLDisplay display;
    EGLContext context;
    int32_t contextCurrent;
    int32_t glReady;
    // Whether GL goes to sleep and wakes with the application is
    // g_vexGLSuspendWithApp (display/gl_state.h), which outlives the module.
    void *libraries[kVexGLLibrarySlots];  // opened libraries, in the order they are searched
};
extern vexGLGlobalsRecord vexGLGlobals;

// The default libraries of a version: up to three positions, null where a
// position has none.
struct vexGLLibraryNames {
    const char *names[kVexGLLibrarySlots];
};

// Opens the libraries of GL version 1 or 2 ("SysGlesVersion", default 2),
// the other version when that fails, and binds every entry point. 0 when a
// version is loaded; 1, with nothing open and both versions 0, otherwise.
int32_t vexGLInit_loadlib(const vexGLLibraryNames &version1, const vexGLLibraryNames &version2);
// Closes every library the module opened and unbinds every entry point.
void vexGLUnloadLibraries();

// The first definition of name in the opened libraries, in slot order.
vexAnyFunc vexGetGLSymbol(const char *name);
// Binds every GL and EGL entry point with vexGetGLSymbol; one no library
// defines is vexGLUnavailable.
void vexGLBind();

// The platform layer: opens the system's libraries (0, or 1 when no version
// loads) and brings up what depends on them; then closes them.
int32_t vexGLInit_platform();
void vexGLTerminate_platform();

// The platform's part of the hand-written EGL exports. A run without a
// window system (the fake window) draws on the system's surfaceless display,
// which has only pbuffers: the window's surface is a pbuffer that each swap
// copies into the window's buffer. A call on any other display is not the
// platform's: each entry then returns false (or does nothing) and the export
// forwards the call unchanged.
bool vexGLPlatformGetDisplay(EGLNativeDisplayType native, EGLDisplay *out);
bool vexGLPlatformChooseConfig(EGLDisplay display, const EGLint *attributes, EGLConfig *configs, EGLint size,
                               EGLint *count, EGLBoolean *result);
bool vexGLPlatformGetConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint *value,
                                  EGLBoolean *result);
bool vexGLPlatformCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                      EGLSurface *out);
bool vexGLPlatformQuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint *value,
                               EGLBoolean *result);
// After a successful make-current, and before a swap is forwarded.
void vexGLPlatformMadeCurrent(EGLSurface draw);
void vexGLPlatformBeforeSwap(EGLDisplay display, EGLSurface surface);
// The surface or display is gone; the platform forgets it.
void vexGLPlatformSurfaceDestroyed(EGLSurface surface);
void vexGLPlatformDisplayTerminated(EGLDisplay display);
// At the module's end: no display or surface is the platform's any more.
void vexGLPlatformForget();

// The EGL bookkeeping (gl/egl_exports.cpp). The hand-written EGL exports run
// without the global lock, so the display, context, contextCurrent and the
// window surface ring are only touched under the module's own lock, which is
// never held across a wait for the OS thread.

// Before a swap: a context is current again, and a size the OS thread left
// is applied. 1 when nothing was applied, 0 when a change was (the frame
// drawn for the old size is not shown).
int32_t vexGLHandleSwapBuffers();
// At termination, while the libraries are still open: no context current on
// this thread, every recorded window surface and the context destroyed, the
// display terminated; the records cleared.
void vexGLReleaseEGL();
