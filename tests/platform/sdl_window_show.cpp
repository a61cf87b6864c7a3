// A real window for sdl_xvfb.sh. Two modes:
//   show DIR WIDTH HEIGHT SCALE [fullscreen]
//     opens the SDL window of a WIDTH x HEIGHT device at SCALE, posts the
//     test pattern, writes DIR/ready once it has been on the screen a while,
//     and serves the window until DIR/done appears (a minute at most).
//   check SHOT.xwd WIDTH HEIGHT SCALE [fullscreen]
//     reads an xwd screenshot (of the window, or of the root window when
//     fullscreen) and exits 0 when it shows the pattern as the window should:
//     each pixel SCALE x SCALE, or letterboxed in the middle of the screen.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sdl_frames.h"
#include "platform/xwd_read.h"
#include "platform/services/events.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "platform/services/window.h"

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The pattern as the window buffer would hold it, without a window.
vextest::Picture pattern(int32_t width, int32_t height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    vexWindowBuffer b{bytes.data(), width, height, width * 4, VEX_WINDOW_RGBA8888};
    vextest::paintPattern(b, 7);
    return vextest::pictureOf(b);
}

int show(const std::string &dir, int32_t width, int32_t height, int32_t scale, bool fullscreen) {
    vexDesktopOptions o;
    vexDesktopOptionsDefault(&o);
    o.scale = scale;
    o.fullscreen = fullscreen ? 1 : 0;
    o.screenWidth = width;
    o.screenHeight = height;
    vexServicesSetDesktopOptions(&o);
    const vexEventsBackend *events = vexEventsSdl();
    const vexWindowBackend *window = vexWindowSdl();
    vexWindowBuffer b{};
    if (events->open() != 0 || window->create(VEX_WINDOW_RGBA8888) != 0 || window->createBuffer(width, height) != 0 ||
        window->getBuffer(&b) != 0) {
        std::fprintf(stderr, "sdl_window_show: no window\n");
        return 1;
    }
    vextest::paintPattern(b, 7);
    window->post(0, 0, width, height);
    const auto start = Clock::now();
    auto lastChange = start;
    bool ready = false;
    while (!exists(dir + "/done") && Clock::now() - start < std::chrono::seconds(60)) {
        vexEvent e{};
        if (events->wait(&e, 20) == 1 && e.kind == VEX_EVENT_WINDOW_STATE) lastChange = Clock::now();
        // Ready once presented and the window manager has been quiet a while.
        if (!ready && vexWindowSdlGetStats().presented > 0 && Clock::now() - lastChange > std::chrono::milliseconds(700)) {
            window->post(0, 0, width, height);
            std::ofstream(dir + "/ready") << "ready\n";
            ready = true;
        }
    }
    events->close();
    return ready ? 0 : 1;
}

int check(const std::string &path, int32_t width, int32_t height, int32_t scale, bool fullscreen) {
    vextest::Xwd shot;
    if (!vextest::readXwd(path, &shot)) {
        std::fprintf(stderr, "sdl_window_show: %s is no screenshot I can read\n", path.c_str());
        return 1;
    }
    const vextest::Picture want = pattern(width, height);
    double s = scale;
    int32_t left = 0, top = 0;
    if (fullscreen) {
        // The whole screen, the picture as large as fits, in the middle.
        s = std::min(double(shot.width) / width, double(shot.height) / height);
        left = static_cast<int32_t>((shot.width - width * s) / 2);
        top = static_cast<int32_t>((shot.height - height * s) / 2);
    } else if (shot.width != uint32_t(width * scale) || shot.height != uint32_t(height * scale)) {
        std::fprintf(stderr, "sdl_window_show: the window is %ux%u, not %dx%d\n", shot.width, shot.height,
                     width * scale, height * scale);
        return 1;
    }
    auto m = vextest::compareScaled(want, s, left, top, int32_t(shot.width), int32_t(shot.height),
                                    [&](int32_t x, int32_t y) { return shot.rgb[size_t(y) * shot.width + x]; });
    if (m.count != 0) {
        std::fprintf(stderr, "sdl_window_show: %lld pixels of %ux%u differ, the first at %d,%d: %06x, not %06x\n",
                     static_cast<long long>(m.count), shot.width, shot.height, m.x, m.y, m.got, m.want);
        return 1;
    }
    std::printf("the %ux%u screenshot shows the %dx%d pattern at %g times from %d,%d\n", shot.width, shot.height,
                width, height, s, left, top);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6 || (std::strcmp(argv[1], "show") != 0 && std::strcmp(argv[1], "check") != 0)) {
        std::fprintf(stderr, "usage: %s show DIR|check SHOT WIDTH HEIGHT SCALE [fullscreen]\n", argv[0]);
        return 2;
    }
    const int32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]), scale = std::atoi(argv[5]);
    const bool fullscreen = argc > 6 && std::strcmp(argv[6], "fullscreen") == 0;
    if (std::strcmp(argv[1], "show") == 0) return show(argv[2], width, height, scale, fullscreen);
    return check(argv[2], width, height, scale, fullscreen);
}
