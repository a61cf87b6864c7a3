// The window service: the displays, the application's one window and its
// one buffer that the CPU writes, posting it, filling it, turning it, its
// idle mode, and the handle EGL draws into. Every entry may be called from
// any thread; a backend whose window system wants one thread (SDL: the OS
// thread, the process's first) moves the work there itself.
#pragma once

#include <cstdint>

// Buffer formats, numbered as the device's window system numbers them.
enum : int32_t {
    VEX_WINDOW_RGB565 = 6,
    VEX_WINDOW_RGBA8888 = 8,  // bytes B, G, R, A in memory: pixel type 0x445
    VEX_WINDOW_RGBX8888 = 9,
};

// The window's buffer as the CPU sees it.
struct vexWindowBuffer {
    void *data;  // stable until the buffer is replaced by a quarter turn
    int32_t width, height;
    int32_t stride;  // bytes per row, at least width x bytes per pixel
    int32_t format;  // VEX_WINDOW_*
};

struct vexWindowBackend {
    const char *name;
    // Displays: how many, and the size of one; 0 ok, 1 failed.
    int32_t (*displayCount)(int32_t *count);
    int32_t (*displaySize)(int32_t index, int32_t *width, int32_t *height);
    // The window, once per process; a second call does nothing. 0 ok.
    int32_t (*create)(int32_t format);
    // Its one buffer, of the given size (the display's, exchanged when the
    // window stands turned a quarter at start). 0 ok.
    int32_t (*createBuffer)(int32_t width, int32_t height);
    // What the buffer is now. 0 ok, 1 no buffer (or a failure on request).
    int32_t (*getBuffer)(vexWindowBuffer *out);
    // A quarter turn: a new buffer of this size replaces the current one.
    // The one it replaces stays valid (the application may still draw into
    // it) until retireBuffer says the new size has been applied.
    int32_t (*resizeBuffer)(int32_t width, int32_t height);
    void (*retireBuffer)(void);
    // The window's rotation in degrees (0, 90, 180, 270). 0 ok.
    int32_t (*getRotation)(int32_t *degrees);
    int32_t (*setRotation)(int32_t degrees);
    // The whole buffer set to one value per byte (0: black). 0 ok.
    int32_t (*fill)(uint8_t value);
    // Shows the buffer; the rectangle is what changed. Never waits for the
    // picture to appear. 0 ok, 1 failed.
    int32_t (*post)(int32_t x, int32_t y, int32_t width, int32_t height);
    // 1 keeps the screen awake, 0 lets it sleep as it would.
    int32_t (*setIdleMode)(int32_t mode);
    // What EGL needs to make a window surface; null without one.
    void *(*nativeHandle)(void);
    // The window system's connection EGL opens its display on (the X11
    // Display* under X11); null without one.
    void *(*nativeDisplay)(void);
    // 1: GL draws into the window from now on, so the backend stops showing
    // the CPU's buffer (posts are still taken, just not shown) and gives the
    // window the buffer's size; 0: the CPU's frames are shown again. 0 ok.
    int32_t (*glOwnsWindow)(int32_t owns);
};

// Backends. The fake one is for tests and --headless runs (fake/window_fake.h
// says what tests can set and read); the sdl one serves a desktop.
const vexWindowBackend *vexWindowFake(void);
const vexWindowBackend *vexWindowSdl(void);
