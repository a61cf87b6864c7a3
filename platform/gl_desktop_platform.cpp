// GL in the desktop's window under X11. eglGetDisplay there is the X11
// platform display opened on SDL's own connection, so that a window surface
// can be made on the window's X11 id. The window backend stops drawing into
// the window while any window surface on it exists, and draws again when
// the last one is gone (or its display is).
#include "platform/gl_desktop_platform.h"

#include <cstring>
#include <mutex>

#include "gl_entries.h"
#include "platform/services/services.h"

namespace {

// The X11 platform's token, the same in its EXT and KHR forms.
constexpr EGLenum kPlatformX11 = 0x31D5;
using GetPlatformDisplay = EGLDisplay(EGLAPIENTRY *)(EGLenum platform, void *native, const EGLint *attributes);

struct DesktopRecord {
    EGLDisplay display;  // the X11 platform display handed out; EGL_NO_DISPLAY while none
    EGLSurface surfaces[kVexGLWindowSurfaces];  // live window surfaces on the window
    int32_t owned;  // the window backend was told GL owns the window
};

std::mutex g_desktopLock;
DesktopRecord g_desktop = {EGL_NO_DISPLAY, {}, 0};

using Guard = std::lock_guard<std::mutex>;

const vexWindowBackend *sdlWindow() {
    const vexServices *services = vexServicesGet();
    if (!services || !services->window || !services->window->name) return nullptr;
    const vexWindowBackend *w = services->window;
    if (std::strcmp(w->name, "sdl") != 0 || !w->nativeDisplay || !w->glOwnsWindow) return nullptr;
    return w;
}

bool hasWord(const char *list, const char *word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char *at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        if ((at == list || at[-1] == ' ') && (at[n] == '\0' || at[n] == ' ')) return true;
    }
    return false;
}

int32_t liveSurfaces() {
    int32_t n = 0;
    for (EGLSurface s : g_desktop.surfaces) n += s != EGL_NO_SURFACE;
    return n;
}

// Gives the window back once no surface is left. Called without the lock:
// the backend waits for the OS thread.
void releaseIfIdle() {
    {
        Guard guard(g_desktopLock);
        if (!g_desktop.owned || liveSurfaces() != 0) return;
        g_desktop.owned = 0;
    }
    if (const vexWindowBackend *w = sdlWindow()) w->glOwnsWindow(0);
}

}  // namespace

bool vexGLDesktopGetDisplay(EGLNativeDisplayType native, EGLDisplay *out) {
    const vexWindowBackend *w = sdlWindow();
    void *x11 = w ? w->nativeDisplay() : nullptr;
    if (!x11) return false;
    if (native != EGL_DEFAULT_DISPLAY && reinterpret_cast<void *>(native) != x11) return false;
    const char *clientExtensions = g_vexGLEntries.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasWord(clientExtensions, "EGL_EXT_platform_base") ||
        !(hasWord(clientExtensions, "EGL_EXT_platform_x11") || hasWord(clientExtensions, "EGL_KHR_platform_x11"))) {
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<GetPlatformDisplay>(g_vexGLEntries.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    const EGLDisplay display = getPlatformDisplay(kPlatformX11, x11, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    Guard guard(g_desktopLock);
    g_desktop.display = display;
    *out = display;
    return true;
}

bool vexGLDesktopCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                     EGLSurface *out) {
    const vexWindowBackend *w = sdlWindow();
    {
        Guard guard(g_desktopLock);
        if (display == EGL_NO_DISPLAY || display != g_desktop.display) return false;
    }
    *out = EGL_NO_SURFACE;
    const void *handle = w ? w->nativeHandle() : nullptr;
    if (!handle || reinterpret_cast<const void *>(window) != handle) return false;
    // The renderer goes first: it must not draw into the window GL draws into.
    bool tookNow = false;
    {
        Guard guard(g_desktopLock);
        tookNow = !g_desktop.owned;
        g_desktop.owned = 1;
    }
    if (tookNow && w->glOwnsWindow(1) != 0) {
        Guard guard(g_desktopLock);
        g_desktop.owned = 0;
        return true;
    }
    const EGLSurface surface = g_vexGLEntries.eglCreateWindowSurface(display, config, window, nullptr);
    if (surface != EGL_NO_SURFACE) {
        Guard guard(g_desktopLock);
        EGLSurface *slot = nullptr;
        for (EGLSurface &s : g_desktop.surfaces) {
            if (s == surface || (!slot && s == EGL_NO_SURFACE)) slot = &s;
        }
        // More than the ring holds: the oldest is already out of the ring too.
        *(slot ? slot : &g_desktop.surfaces[0]) = surface;
        *out = surface;
    }
    releaseIfIdle();
    return true;
}

void vexGLDesktopSurfaceDestroyed(EGLSurface surface) {
    if (surface == EGL_NO_SURFACE) return;
    {
        Guard guard(g_desktopLock);
        bool ours = false;
        for (EGLSurface &s : g_desktop.surfaces) {
            if (s == surface) {
                s = EGL_NO_SURFACE;
                ours = true;
            }
        }
        if (!ours) return;
    }
    releaseIfIdle();
}

void vexGLDesktopDisplayTerminated(EGLDisplay display) {
    {
        Guard guard(g_desktopLock);
        if (display == EGL_NO_DISPLAY || display != g_desktop.display) return;
        for (EGLSurface &s : g_desktop.surfaces) s = EGL_NO_SURFACE;
    }
    releaseIfIdle();
}

void vexGLDesktopForget() {
    {
        Guard guard(g_desktopLock);
        g_desktop.display = EGL_NO_DISPLAY;
        for (EGLSurface &s : g_desktop.surfaces) s = EGL_NO_SURFACE;
    }
    releaseIfIdle();
}
