// What tests and benchmarks may read of the SDL backends. The backends
// themselves are vexWindowSdl() in window.h and vexEventsSdl() in events.h.
#pragma once

#include <cstdint>
#include <vector>

struct vexWindowSdlStats {
    uint64_t posted;          // posts accepted
    uint64_t presented;       // frames uploaded and presented
    uint64_t overtaken;       // frames replaced by a newer post before they were presented
    uint64_t offThreadCalls;  // calls into SDL away from the OS thread (always 0)
};

// Any thread.
vexWindowSdlStats vexWindowSdlGetStats(void);

// On the OS thread: the SDL_Window (null before create), for tests that ask
// SDL about it directly.
void *vexWindowSdlWindow(void);

// On the OS thread: draws the current frame again and reads back the whole
// window, letterbox included, one 0xAARRGGBB value a pixel, row by row. 0 ok.
int32_t vexWindowSdlReadPixels(std::vector<uint32_t> *out, int32_t *width, int32_t *height);

// The device's angle that Ctrl+Left and Ctrl+Right turn. Any thread.
int32_t vexEventsSdlDeviceAngle(void);
