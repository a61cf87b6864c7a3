// The SDL window backend. The application's buffer is plain memory of this
// backend's, which the application's surface code writes whenever it likes.
// A post copies what changed into a staged frame and wakes the OS thread;
// there, inside the events backend's wait, the newest staged frame goes into
// a streaming texture and SDL's renderer presents it, scaled to the window
// with the buffer as the logical size (nearest pixels, letterboxed). A post
// that finds the previous frame not yet presented overtakes it.
//
// GL draws into the same window: while it has a window surface there (it
// says so through glOwnsWindow) the renderer is gone, so that nothing but
// the application's EGL draws into the window; posts are still staged, and
// the newest one is shown again once GL lets the window go.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/services/png_write.h"
#include "platform/services/sdl/events_sdl_input.h"
#include "platform/services/sdl/sdl_shared.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "platform/services/window.h"

namespace {

constexpr int32_t kMaxSide = 8192;

struct Buffer {
    uint8_t *data;
    int32_t width, height, stride, format;
};

struct SdlWindow {
    std::mutex lock;
    // What the application's threads change, under lock.
    bool created = false;
    int32_t format = VEX_WINDOW_RGBA8888;
    Buffer buffer{};
    std::vector<uint8_t *> retired;  // replaced by quarter turns, not yet retired
    int32_t rotation = 0;
    uint32_t geometry = 0;  // counts the buffer's changes of size
    int32_t idleWanted = -1;
    // The latest post's picture, and what of it the texture lacks.
    std::vector<uint8_t> staged;
    int32_t stagedWidth = 0, stagedHeight = 0, stagedStride = 0, stagedFormat = 0;
    SDL_Rect dirty{};
    bool framePending = false;
    uint64_t posted = 0, presented = 0, overtaken = 0;

    // The OS thread's own.
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int32_t textureWidth = 0, textureHeight = 0, textureFormat = 0;
    int32_t logicalWidth = 0, logicalHeight = 0;
    uint32_t appliedGeometry = 0;
    int32_t idleApplied = -1;
    bool hasFrame = false;
    bool glOwned = false;     // no renderer: GL draws into the window
    bool hiddenNoted = false; // a post while GL owns the window was told of
    std::atomic<void *> handle{nullptr};
    std::atomic<void *> display{nullptr};  // the X11 connection, or null
};

// Never destroyed: threads may still ask about the window as the process ends.
SdlWindow &win() {
    static SdlWindow *w = new SdlWindow;
    return *w;
}

int32_t bytesPerPixel(int32_t format) {
    return format == VEX_WINDOW_RGB565 ? 2 : 4;
}

bool knownFormat(int32_t format) {
    return format == VEX_WINDOW_RGB565 || format == VEX_WINDOW_RGBA8888 || format == VEX_WINDOW_RGBX8888;
}

uint32_t sdlFormat(int32_t format) {
    switch (format) {
    case VEX_WINDOW_RGB565:
        return SDL_PIXELFORMAT_RGB565;
    case VEX_WINDOW_RGBX8888:
        return SDL_PIXELFORMAT_RGB888;  // 32 bits, x R G B from the top: bytes B, G, R, x
    default:
        return SDL_PIXELFORMAT_ARGB8888;  // bytes B, G, R, A
    }
}

int32_t scale() {
    int32_t s = vexServicesDesktopOptions()->scale;
    return s < 1 ? 1 : s > 8 ? 8 : s;
}

bool allocate(Buffer *b, int32_t width, int32_t height, int32_t format) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    int32_t stride = (width * bytesPerPixel(format) + 3) & ~3;
    void *p = std::calloc(static_cast<size_t>(stride) * static_cast<size_t>(height), 1);
    if (p == nullptr) return false;
    *b = {static_cast<uint8_t *>(p), width, height, stride, format};
    return true;
}

// What EGL makes a window surface from: the X11 window (an XID) under X11,
// the wl_surface under Wayland; null under drivers with neither.
// display: the connection EGL opens its display on (the X11 Display*).
void *nativeOf(SDL_Window *window, void **display) {
    *display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        *display = info.info.x11.display;
        return reinterpret_cast<void *>(static_cast<uintptr_t>(info.info.x11.window));
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) return info.info.wl.surface;
#endif
    return nullptr;
}

// Takes the window's handles again: making a renderer may remake the window.
void noteHandles() {
    SdlWindow &w = win();
    void *display = nullptr;
    w.handle.store(nativeOf(w.window, &display));
    w.display.store(display);
}

void present() {
    SdlWindow &w = win();
    if (w.renderer == nullptr) return;
    vexSdlNoteThread();
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (w.hasFrame) SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
}

void setLogical(int32_t width, int32_t height) {
    SdlWindow &w = win();
    w.logicalWidth = width;
    w.logicalHeight = height;
    if (w.renderer != nullptr) SDL_RenderSetLogicalSize(w.renderer, width, height);
}

// The window takes the buffer's size: scale times it, or the whole screen.
void applyGeometry(int32_t width, int32_t height, int32_t format) {
    SdlWindow &w = win();
    vexSdlNoteThread();
    // In full screen this sets the size the window returns to.
    SDL_SetWindowSize(w.window, width * scale(), height * scale());
    setLogical(width, height);
    if (w.texture != nullptr && (w.textureWidth != width || w.textureHeight != height || w.textureFormat != format)) {
        SDL_DestroyTexture(w.texture);
        w.texture = nullptr;
    }
    if (w.texture == nullptr) {
        w.texture = SDL_CreateTexture(w.renderer, sdlFormat(format), SDL_TEXTUREACCESS_STREAMING, width, height);
        if (w.texture != nullptr) {
            SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
        }
        w.textureWidth = width;
        w.textureHeight = height;
        w.textureFormat = format;
        w.hasFrame = false;
    }
}

struct CreateRequest {
    int32_t result;
};

void osCreate(void *context) {
    CreateRequest *r = static_cast<CreateRequest *>(context);
    SdlWindow &w = win();
    vexSdlNoteThread();
    if (w.window != nullptr) {
        r->result = 0;
        return;
    }
    const vexDesktopOptions *o = vexServicesDesktopOptions();
    const int32_t sw = o->screenWidth > 0 ? o->screenWidth : 1024;
    const int32_t sh = o->screenHeight > 0 ? o->screenHeight : 600;
    uint32_t flags = SDL_WINDOW_SHOWN;
    if (o->fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow("vexloader", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sw * scale(),
                                sh * scale(), flags);
    if (w.window == nullptr) {
        r->result = 1;
        return;
    }
    w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer == nullptr) {
        SDL_DestroyWindow(w.window);
        w.window = nullptr;
        r->result = 1;
        return;
    }
    setLogical(sw, sh);
    noteHandles();
    w.hasFrame = false;
    present();
    r->result = 0;
}

struct DisplayRequest {
    int32_t index;  // -1: the count
    int32_t count, width, height;
    int32_t result;
};

void osDisplays(void *context) {
    DisplayRequest *r = static_cast<DisplayRequest *>(context);
    vexSdlNoteThread();
    r->result = 1;
    int n = SDL_GetNumVideoDisplays();
    if (n < 1) return;
    r->count = n;
    if (r->index >= n) return;
    if (r->index == 0) {
        // The first display is the device's own, whatever the desktop's is.
        const vexDesktopOptions *o = vexServicesDesktopOptions();
        r->width = o->screenWidth;
        r->height = o->screenHeight;
    } else if (r->index > 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(r->index, &mode) != 0) return;
        r->width = mode.w;
        r->height = mode.h;
    }
    r->result = 0;
}

int32_t askDisplays(DisplayRequest *r) {
    // The first to ask, before the events backend opens, brings SDL up on
    // its own thread: the desktop check does so on the OS thread.
    if (!vexSdlOnOsThread() && !vexSdlServing() && vexSdlVideoUp() != 0) return 1;
    if (vexSdlRunOnOs(osDisplays, r) != 0) return 1;
    return r->result;
}

int32_t sdlDisplayCount(int32_t *count) {
    DisplayRequest r{-1, 0, 0, 0, 1};
    if (askDisplays(&r) != 0) return 1;
    *count = r.count;
    return 0;
}

int32_t sdlDisplaySize(int32_t index, int32_t *width, int32_t *height) {
    if (index < 0) return 1;
    DisplayRequest r{index, 0, 0, 0, 1};
    if (askDisplays(&r) != 0) return 1;
    *width = r.width;
    *height = r.height;
    return 0;
}

int32_t sdlCreate(int32_t format) {
    SdlWindow &w = win();
    if (!knownFormat(format)) return 1;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.created) return 0;
    }
    CreateRequest r{1};
    if (vexSdlRunOnOs(osCreate, &r) != 0 || r.result != 0) return 1;
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.created) {
        w.created = true;
        w.format = format;
    }
    return 0;
}

int32_t sdlCreateBuffer(int32_t width, int32_t height) {
    SdlWindow &w = win();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (!w.created || w.buffer.data != nullptr) return 1;
        if (!allocate(&w.buffer, width, height, w.format)) return 1;
        ++w.geometry;
    }
    vexSdlKick();
    return 0;
}

int32_t sdlGetBuffer(vexWindowBuffer *out) {
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    if (w.buffer.data == nullptr || out == nullptr) return 1;
    *out = {w.buffer.data, w.buffer.width, w.buffer.height, w.buffer.stride, w.buffer.format};
    return 0;
}

int32_t sdlResizeBuffer(int32_t width, int32_t height) {
    SdlWindow &w = win();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.buffer.data == nullptr) return 1;
        Buffer next;
        if (!allocate(&next, width, height, w.format)) return 1;
        w.retired.push_back(w.buffer.data);
        w.buffer = next;
        ++w.geometry;
    }
    vexSdlKick();
    return 0;
}

void sdlRetireBuffer(void) {
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    for (uint8_t *p : w.retired) std::free(p);
    w.retired.clear();
}

int32_t sdlGetRotation(int32_t *degrees) {
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    *degrees = w.rotation;
    return 0;
}

int32_t sdlSetRotation(int32_t degrees) {
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return 1;
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    // The buffer already holds the turned picture; only the record changes.
    w.rotation = degrees;
    return 0;
}

int32_t sdlFill(uint8_t value) {
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    if (w.buffer.data == nullptr) return 1;
    std::memset(w.buffer.data, value, static_cast<size_t>(w.buffer.stride) * static_cast<size_t>(w.buffer.height));
    return 0;
}

SDL_Rect unite(const SDL_Rect &a, const SDL_Rect &b) {
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    SDL_Rect r;
    SDL_UnionRect(&a, &b, &r);
    return r;
}

int32_t sdlPost(int32_t x, int32_t y, int32_t width, int32_t height) {
    SdlWindow &w = win();
    {
        std::lock_guard<std::mutex> g(w.lock);
        const Buffer &b = w.buffer;
        if (b.data == nullptr) return 1;
        const int32_t bpp = bytesPerPixel(b.format);
        SDL_Rect changed;
        if (w.stagedWidth != b.width || w.stagedHeight != b.height || w.stagedFormat != b.format) {
            // A new size: the texture starts empty, so the whole frame goes up.
            w.staged.resize(static_cast<size_t>(b.stride) * static_cast<size_t>(b.height));
            w.stagedWidth = b.width;
            w.stagedHeight = b.height;
            w.stagedStride = b.stride;
            w.stagedFormat = b.format;
            changed = {0, 0, b.width, b.height};
        } else {
            const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
            const int64_t x1 = std::min<int64_t>(int64_t{x} + width, b.width);
            const int64_t y1 = std::min<int64_t>(int64_t{y} + height, b.height);
            changed = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max<int64_t>(x1 - x0, 0)),
                       static_cast<int>(std::max<int64_t>(y1 - y0, 0))};
        }
        for (int row = changed.y; row < changed.y + changed.h && changed.w > 0; ++row) {
            const size_t at = static_cast<size_t>(row) * b.stride + static_cast<size_t>(changed.x) * bpp;
            std::memcpy(w.staged.data() + at, b.data + at, static_cast<size_t>(changed.w) * bpp);
        }
        if (w.framePending) {
            ++w.overtaken;
            w.dirty = unite(w.dirty, changed);
        } else {
            w.dirty = changed;
        }
        w.framePending = true;
        ++w.posted;
    }
    vexSdlKick();
    return 0;
}

int32_t sdlSetIdleMode(int32_t mode) {
    if (mode != 0 && mode != 1) return 1;
    SdlWindow &w = win();
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.idleWanted = mode;
    }
    vexSdlKick();
    return 0;
}

void *sdlNativeHandle(void) {
    return win().handle.load();
}

void *sdlNativeDisplay(void) {
    return win().display.load();
}

struct GlOwnRequest {
    int32_t owns;
    int32_t result;
};

// GL takes the window: the renderer goes, and the window is the buffer's
// size, one window pixel a buffer pixel, whatever the desktop options say.
void osGlTake() {
    SdlWindow &w = win();
    if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.textureWidth = w.textureHeight = w.textureFormat = 0;
    w.hasFrame = false;
    w.glOwned = true;
    w.hiddenNoted = false;
    int32_t width = w.logicalWidth, height = w.logicalHeight;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.buffer.data != nullptr) {
            width = w.buffer.width;
            height = w.buffer.height;
        }
    }
    const vexDesktopOptions *o = vexServicesDesktopOptions();
    if (scale() != 1 || o->fullscreen) {
        std::fprintf(stderr, "vexloader: GL draws the window at %dx%d; --scale and --fullscreen apply to the CPU's "
                             "frames only\n", width, height);
    }
    if (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(w.window, 0);
    if (width > 0 && height > 0) SDL_SetWindowSize(w.window, width, height);
    noteHandles();
}

// GL lets the window go: a renderer again, the desktop options again, and
// the newest staged frame shown in full.
int32_t osGlRelease() {
    SdlWindow &w = win();
    w.glOwned = false;
    w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer == nullptr) return 1;
    noteHandles();
    if (vexServicesDesktopOptions()->fullscreen) SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    setLogical(w.logicalWidth, w.logicalHeight);
    {
        std::lock_guard<std::mutex> g(w.lock);
        // The texture is new: the whole of the newest post goes up again.
        w.appliedGeometry = w.geometry - 1;
        if (!w.staged.empty()) {
            w.framePending = true;
            w.dirty = {0, 0, w.stagedWidth, w.stagedHeight};
        }
    }
    vexSdlWindowServe();
    present();
    return 0;
}

void osGlOwns(void *context) {
    GlOwnRequest *r = static_cast<GlOwnRequest *>(context);
    SdlWindow &w = win();
    vexSdlNoteThread();
    r->result = 0;
    if (w.window == nullptr) {
        r->result = 1;
    } else if (r->owns && !w.glOwned) {
        osGlTake();
    } else if (!r->owns && w.glOwned) {
        r->result = osGlRelease();
    }
}

int32_t sdlGlOwnsWindow(int32_t owns) {
    GlOwnRequest r{owns ? 1 : 0, 1};
    if (vexSdlRunOnOs(osGlOwns, &r) != 0) return 1;
    return r.result;
}

const vexWindowBackend kSdlWindow = {
    "sdl",          sdlDisplayCount,  sdlDisplaySize, sdlCreate,      sdlCreateBuffer,
    sdlGetBuffer,   sdlResizeBuffer,  sdlRetireBuffer, sdlGetRotation, sdlSetRotation,
    sdlFill,        sdlPost,          sdlSetIdleMode, sdlNativeHandle, sdlNativeDisplay,
    sdlGlOwnsWindow,
};

// One frame's pixels as 8-bit R, G, B, upright; 16-bit colours widen by
// repeating their top bits, so that white stays white.
std::vector<uint8_t> toRgb(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride, int32_t format) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint8_t *o = rgb.data();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *p = pixels + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x, o += 3) {
            if (format == VEX_WINDOW_RGB565) {
                const uint32_t v = p[2 * x] | (p[2 * x + 1] << 8);
                const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                o[0] = static_cast<uint8_t>(r << 3 | r >> 2);
                o[1] = static_cast<uint8_t>(g << 2 | g >> 4);
                o[2] = static_cast<uint8_t>(b << 3 | b >> 2);
            } else {
                o[0] = p[4 * x + 2];
                o[1] = p[4 * x + 1];
                o[2] = p[4 * x];
            }
        }
    }
    return rgb;
}

}  // namespace

const vexWindowBackend *vexWindowSdl(void) {
    return &kSdlWindow;
}

void vexSdlWindowServe(void) {
    SdlWindow &w = win();
    if (w.window == nullptr) return;
    vexSdlNoteThread();
    bool show = false;
    std::unique_lock<std::mutex> g(w.lock);
    if (w.glOwned) {
        // The window follows the buffer's size; posts wait for the renderer.
        const bool resized = w.geometry != w.appliedGeometry && w.buffer.data != nullptr;
        const Buffer b = w.buffer;
        const bool tell = w.framePending && !w.hiddenNoted;
        if (tell) w.hiddenNoted = true;
        w.appliedGeometry = w.geometry;
        g.unlock();
        if (resized) SDL_SetWindowSize(w.window, b.width, b.height);
        if (tell) std::fprintf(stderr, "vexloader: GL draws the window; the CPU's frames are not shown meanwhile\n");
        g.lock();
    }
    if (!w.glOwned && w.geometry != w.appliedGeometry && w.buffer.data != nullptr) {
        const Buffer b = w.buffer;
        const uint32_t geometry = w.geometry;
        g.unlock();
        applyGeometry(b.width, b.height, b.format);
        w.appliedGeometry = geometry;
        show = true;
        g.lock();
    }
    if (w.framePending && w.texture != nullptr && w.stagedWidth == w.textureWidth &&
        w.stagedHeight == w.textureHeight && w.stagedFormat == w.textureFormat) {
        if (w.dirty.w > 0 && w.dirty.h > 0) {
            const size_t at = static_cast<size_t>(w.dirty.y) * w.stagedStride +
                              static_cast<size_t>(w.dirty.x) * bytesPerPixel(w.stagedFormat);
            SDL_UpdateTexture(w.texture, &w.dirty, w.staged.data() + at, w.stagedStride);
        }
        w.framePending = false;
        w.dirty = {};
        ++w.presented;
        w.hasFrame = true;
        show = true;
    }
    const int32_t idle = w.idleWanted;
    g.unlock();
    if (idle != w.idleApplied && idle >= 0) {
        if (idle == 1) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
        w.idleApplied = idle;
    }
    if (show) present();
}

void vexSdlWindowRepaint(void) {
    if (win().window != nullptr) present();
}

void vexSdlWindowToggleFullscreen(void) {
    SdlWindow &w = win();
    if (w.window == nullptr || w.glOwned) return;
    vexSdlNoteThread();
    if (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(w.window, 0);
        SDL_SetWindowSize(w.window, w.logicalWidth * scale(), w.logicalHeight * scale());
    } else {
        SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    present();
}

int32_t vexSdlWindowShot(const char *dir) {
    SdlWindow &w = win();
    std::vector<uint8_t> rgb;
    int32_t width, height;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.staged.empty()) return 1;
        width = w.stagedWidth;
        height = w.stagedHeight;
        rgb = toRgb(w.staged.data(), width, height, w.stagedStride, w.stagedFormat);
    }
    const std::vector<uint8_t> png = vexPngEncodeRGB(width, height, rgb.data());
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "vexloader-%04d.png", n);
        const std::string path = std::string(dir) + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return 1;
        vexWriteAll(fd, reinterpret_cast<const char *>(png.data()), png.size());
        const bool ok = ::close(fd) == 0;
        if (ok) std::fprintf(stderr, "vexloader: saved %s\n", path.c_str());
        return ok ? 0 : 1;
    }
    return 1;
}

void vexSdlWindowDestroy(void) {
    SdlWindow &w = win();
    if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    w.handle.store(nullptr);
    w.display.store(nullptr);
    w.glOwned = false;
    w.hiddenNoted = false;
    w.textureWidth = w.textureHeight = w.textureFormat = 0;
    w.logicalWidth = w.logicalHeight = 0;
    w.appliedGeometry = 0;
    w.idleApplied = -1;
    w.hasFrame = false;
    std::lock_guard<std::mutex> g(w.lock);
    std::free(w.buffer.data);
    for (uint8_t *p : w.retired) std::free(p);
    w.retired.clear();
    w.buffer = {};
    w.created = false;
    w.format = VEX_WINDOW_RGBA8888;
    w.rotation = 0;
    w.geometry = 0;
    w.idleWanted = -1;
    w.staged.clear();
    w.stagedWidth = w.stagedHeight = w.stagedStride = w.stagedFormat = 0;
    w.dirty = {};
    w.framePending = false;
    w.posted = w.presented = w.overtaken = 0;
}

void vexSdlWindowInputView(vexSdlInputView *out) {
    SdlWindow &w = win();
    int32_t width = 0, height = 0;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.buffer.data != nullptr) {
            width = w.buffer.width;
            height = w.buffer.height;
        }
    }
    // The renderer has put the mouse into its logical size already and the
    // fingers into the picture's own 0..1, letterbox and HiDPI accounted for.
    double mouseWidth = w.logicalWidth, mouseHeight = w.logicalHeight;
    if (w.renderer == nullptr) {
        // GL's window: the mouse in window coordinates, over the whole window.
        int ww = 0, wh = 0;
        if (w.window != nullptr) {
            vexSdlNoteThread();
            SDL_GetWindowSize(w.window, &ww, &wh);
        }
        mouseWidth = ww;
        mouseHeight = wh;
    }
    *out = {width, height, 0.0, 0.0, mouseWidth, mouseHeight, 0.0, 0.0, 1.0, 1.0};
}

vexWindowSdlStats vexWindowSdlGetStats(void) {
    SdlWindow &w = win();
    std::lock_guard<std::mutex> g(w.lock);
    return {w.posted, w.presented, w.overtaken, vexSdlOffThreadCalls()};
}

void *vexWindowSdlWindow(void) {
    return win().window;
}

int32_t vexWindowSdlReadPixels(std::vector<uint32_t> *out, int32_t *width, int32_t *height) {
    SdlWindow &w = win();
    if (w.renderer == nullptr || !vexSdlOnOsThread()) return 1;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (w.hasFrame) SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    // Without a logical size the read covers the whole window.
    SDL_RenderSetLogicalSize(w.renderer, 0, 0);
    int ow = 0, oh = 0;
    int32_t result = 1;
    if (SDL_GetRendererOutputSize(w.renderer, &ow, &oh) == 0 && ow > 0 && oh > 0) {
        out->assign(static_cast<size_t>(ow) * oh, 0);
        if (SDL_RenderReadPixels(w.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out->data(), ow * 4) == 0) {
            *width = ow;
            *height = oh;
            result = 0;
        }
    }
    SDL_RenderSetLogicalSize(w.renderer, w.logicalWidth, w.logicalHeight);
    present();
    return result;
}
