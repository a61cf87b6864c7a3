// GL on a run without a window system: the fake window has no surface a
// driver can draw into, so EGL runs on the system's surfaceless display.
// That display has only pbuffer configs; they are offered as window configs,
// a window surface is a pbuffer large enough for either way up of the
// screen, and each swap reads the window's part of it back into the fake
// window's buffer and posts it, so the kept frames and --frames see GL.
#include <cstring>
#include <mutex>
#include <vector>

#include "gl/gl.h"
#include "gl_entries.h"
#include "platform/gl_desktop_platform.h"
#include "platform/services/services.h"

namespace {

// From the surfaceless platform's and the platform base's extensions.
constexpr EGLenum kPlatformSurfaceless = 0x31DD;
using GetPlatformDisplay = EGLDisplay(EGLAPIENTRY *)(EGLenum platform, void *native, const EGLint *attributes);

struct HeadlessSurface {
    EGLSurface surface;
    int32_t viewportSet;  // the first make-current has set the window's viewport
};

struct HeadlessRecord {
    EGLDisplay display;  // the surfaceless display handed out; EGL_NO_DISPLAY while none
    HeadlessSurface surfaces[kVexGLWindowSurfaces];
    std::vector<uint8_t> readback;  // one frame's RGBA rows, bottom row first
};

std::mutex g_headlessLock;
HeadlessRecord g_headless = {EGL_NO_DISPLAY, {}, {}};

using Guard = std::lock_guard<std::mutex>;

const vexWindowBackend *fakeWindow() {
    const vexServices *services = vexServicesGet();
    if (!services || !services->window || !services->window->name) return nullptr;
    return std::strcmp(services->window->name, "fake") == 0 ? services->window : nullptr;
}

bool isHeadlessDisplay(EGLDisplay display) {
    Guard guard(g_headlessLock);
    return display != EGL_NO_DISPLAY && display == g_headless.display;
}

HeadlessSurface *findSurface(EGLSurface surface) {
    if (surface == EGL_NO_SURFACE) return nullptr;
    for (HeadlessSurface &s : g_headless.surfaces) {
        if (s.surface == surface) return &s;
    }
    return nullptr;
}

bool hasWord(const char *list, const char *word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char *at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[n] == '\0' || at[n] == ' ')) return true;
    }
    return false;
}

// The window's buffer size; false without a buffer.
bool windowSize(const vexWindowBackend *w, int32_t *width, int32_t *height) {
    vexWindowBuffer b = {};
    if (!w || w->getBuffer(&b) != 0 || b.width <= 0 || b.height <= 0) return false;
    *width = b.width;
    *height = b.height;
    return true;
}

// rgba: height rows of width pixels, bottom row first, as GL reads them.
void copyIntoWindow(const uint8_t *rgba, const vexWindowBuffer &b) {
    auto *base = static_cast<uint8_t *>(b.data);
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t *from = rgba + static_cast<size_t>(b.height - 1 - y) * b.width * 4;
        uint8_t *row = base + static_cast<size_t>(y) * b.stride;
        for (int32_t x = 0; x < b.width; ++x, from += 4) {
            if (b.format == VEX_WINDOW_RGB565) {
                const uint16_t v = static_cast<uint16_t>((from[0] >> 3) << 11 | (from[1] >> 2) << 5 | from[2] >> 3);
                std::memcpy(row + x * 2, &v, 2);
            } else {
                uint8_t *to = row + x * 4;
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = b.format == VEX_WINDOW_RGBX8888 ? 0xFF : from[3];
            }
        }
    }
}

}  // namespace

bool vexGLPlatformGetDisplay(EGLNativeDisplayType native, EGLDisplay *out) {
    const vexWindowBackend *w = fakeWindow();
    if (!w) return vexGLDesktopGetDisplay(native, out);
    const void *token = w->nativeHandle ? w->nativeHandle() : nullptr;
    if (native != EGL_DEFAULT_DISPLAY && (token == nullptr || native != token)) return false;
    const char *clientExtensions = g_vexGLEntries.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ||
        !hasWord(clientExtensions, "EGL_EXT_platform_base")) {
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<GetPlatformDisplay>(g_vexGLEntries.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    const EGLDisplay display = getPlatformDisplay(kPlatformSurfaceless, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    Guard guard(g_headlessLock);
    g_headless.display = display;
    *out = display;
    return true;
}

bool vexGLPlatformChooseConfig(EGLDisplay display, const EGLint *attributes, EGLConfig *configs, EGLint size,
                               EGLint *count, EGLBoolean *result) {
    if (!isHeadlessDisplay(display)) return false;
    // A window is what a request asks for when it names no surface type.
    std::vector<EGLint> asked;
    bool surfaceTypeGiven = false;
    for (const EGLint *a = attributes; a && a[0] != EGL_NONE; a += 2) {
        EGLint value = a[1];
        if (a[0] == EGL_SURFACE_TYPE) {
            surfaceTypeGiven = true;
            if (value != EGL_DONT_CARE && (value & EGL_WINDOW_BIT)) value = (value & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
        }
        asked.push_back(a[0]);
        asked.push_back(value);
    }
    if (!surfaceTypeGiven) {
        asked.push_back(EGL_SURFACE_TYPE);
        asked.push_back(EGL_PBUFFER_BIT);
    }
    asked.push_back(EGL_NONE);
    *result = g_vexGLEntries.eglChooseConfig(display, asked.data(), configs, size, count);
    return true;
}

bool vexGLPlatformGetConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint *value,
                                  EGLBoolean *result) {
    if (attribute != EGL_SURFACE_TYPE || !isHeadlessDisplay(display)) return false;
    *result = g_vexGLEntries.eglGetConfigAttrib(display, config, attribute, value);
    if (*result && value && (*value & EGL_PBUFFER_BIT)) *value |= EGL_WINDOW_BIT;
    return true;
}

bool vexGLPlatformCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                      EGLSurface *out) {
    if (!isHeadlessDisplay(display)) return vexGLDesktopCreateWindowSurface(display, config, window, out);
    *out = EGL_NO_SURFACE;
    const vexWindowBackend *w = fakeWindow();
    const void *token = w && w->nativeHandle ? w->nativeHandle() : nullptr;
    int32_t width = 0, height = 0;
    if (!token || reinterpret_cast<const void *>(window) != token || !windowSize(w, &width, &height)) return true;
    // Square on the longer side: a quarter turn still fits.
    const EGLint side = width > height ? width : height;
    const EGLint attributes[] = {EGL_WIDTH, side, EGL_HEIGHT, side, EGL_NONE};
    const EGLSurface surface = g_vexGLEntries.eglCreatePbufferSurface(display, config, attributes);
    if (surface == EGL_NO_SURFACE) return true;
    Guard guard(g_headlessLock);
    HeadlessSurface *slot = findSurface(surface);
    if (!slot) {
        for (HeadlessSurface &s : g_headless.surfaces) {
            if (s.surface == EGL_NO_SURFACE) {
                slot = &s;
                break;
            }
        }
    }
    // More than the ring holds: the oldest is already out of the ring too.
    if (!slot) slot = &g_headless.surfaces[0];
    *slot = {surface, 0};
    *out = surface;
    return true;
}

bool vexGLPlatformQuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint *value,
                               EGLBoolean *result) {
    if (attribute != EGL_WIDTH && attribute != EGL_HEIGHT) return false;
    if (!isHeadlessDisplay(display)) return false;
    {
        Guard guard(g_headlessLock);
        if (!findSurface(surface)) return false;
    }
    int32_t width = 0, height = 0;
    if (!windowSize(fakeWindow(), &width, &height) || !value) return false;
    *value = attribute == EGL_WIDTH ? width : height;
    *result = EGL_TRUE;
    return true;
}

void vexGLPlatformMadeCurrent(EGLSurface draw) {
    {
        Guard guard(g_headlessLock);
        HeadlessSurface *s = findSurface(draw);
        if (!s || s->viewportSet) return;
        s->viewportSet = 1;
    }
    // A window's first make-current leaves the viewport on the window.
    int32_t width = 0, height = 0;
    if (windowSize(fakeWindow(), &width, &height)) g_vexGLEntries.glViewport(0, 0, width, height);
}

void vexGLPlatformBeforeSwap(EGLDisplay display, EGLSurface surface) {
    if (!isHeadlessDisplay(display)) return;
    const vexWindowBackend *w = fakeWindow();
    vexWindowBuffer b = {};
    if (!w || w->getBuffer(&b) != 0 || !b.data || b.width <= 0 || b.height <= 0) return;
    Guard guard(g_headlessLock);
    if (!findSurface(surface)) return;
    g_headless.readback.resize(static_cast<size_t>(b.width) * b.height * 4);
    g_vexGLEntries.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_vexGLEntries.glReadPixels(0, 0, b.width, b.height, GL_RGBA, GL_UNSIGNED_BYTE, g_headless.readback.data());
    copyIntoWindow(g_headless.readback.data(), b);
    w->post(0, 0, b.width, b.height);
}

void vexGLPlatformSurfaceDestroyed(EGLSurface surface) {
    vexGLDesktopSurfaceDestroyed(surface);
    Guard guard(g_headlessLock);
    if (HeadlessSurface *s = findSurface(surface)) *s = {EGL_NO_SURFACE, 0};
}

void vexGLPlatformDisplayTerminated(EGLDisplay display) {
    vexGLDesktopDisplayTerminated(display);
    Guard guard(g_headlessLock);
    if (display == EGL_NO_DISPLAY || display != g_headless.display) return;
    for (HeadlessSurface &s : g_headless.surfaces) s = {EGL_NO_SURFACE, 0};
}

void vexGLPlatformForget() {
    vexGLDesktopForget();
    Guard guard(g_headlessLock);
    g_headless.display = EGL_NO_DISPLAY;
    for (HeadlessSurface &s : g_headless.surfaces) s = {EGL_NO_SURFACE, 0};
    g_headless.readback = {};
}
