// Whether an xwd screenshot of the window is the glcpu frame of one stage:
// every point of a grid over the whole window is that stage's colour.
// Arguments: the screenshot, then the stage: cpu1, gl or cpu2. Prints what
// it found; 0 when it is that frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glcpu_colours.h"
#include "platform/xwd_read.h"

namespace {

struct Colour {
    const char *stage;
    int r, g, b;
};

constexpr Colour kStages[] = {
    {"cpu1", GLCPU_CPU1_R, GLCPU_CPU1_G, GLCPU_CPU1_B},
    {"gl", GLCPU_GL_R, GLCPU_GL_G, GLCPU_GL_B},
    {"cpu2", GLCPU_CPU2_R, GLCPU_CPU2_G, GLCPU_CPU2_B},
};

bool close(uint32_t rgb, const Colour &c) {
    return std::abs(static_cast<int>(rgb >> 16 & 0xFF) - c.r) <= 2 &&
           std::abs(static_cast<int>(rgb >> 8 & 0xFF) - c.g) <= 2 && std::abs(static_cast<int>(rgb & 0xFF) - c.b) <= 2;
}

}  // namespace

int main(int argc, char **argv) {
    const Colour *want = nullptr;
    for (const Colour &c : kStages)
        if (argc == 3 && std::strcmp(argv[2], c.stage) == 0) want = &c;
    vextest::Xwd shot;
    if (!want || !vextest::readXwd(argv[1], &shot) || shot.width < 16 || shot.height < 16) {
        std::printf("no screenshot or no such stage\n");
        return 1;
    }
    int wrong = 0, points = 0;
    for (int gy = 0; gy < 24; ++gy) {
        for (int gx = 0; gx < 32; ++gx) {
            const uint32_t x = (2 * gx + 1) * shot.width / 64, y = (2 * gy + 1) * shot.height / 48;
            const uint32_t got = shot.rgb[static_cast<size_t>(y) * shot.width + x];
            ++points;
            if (!close(got, *want) && wrong++ < 5) std::printf("(%u,%u): %06x\n", x, y, got);
        }
    }
    // The corners too: a frame drawn into part of the window is not the frame.
    const uint32_t corners[4] = {shot.rgb[0], shot.rgb[shot.width - 1],
                                 shot.rgb[static_cast<size_t>(shot.height - 1) * shot.width],
                                 shot.rgb[static_cast<size_t>(shot.height) * shot.width - 1]};
    for (uint32_t c : corners) {
        ++points;
        if (!close(c, *want) && wrong++ < 5) std::printf("corner: %06x\n", c);
    }
    std::printf("%s %ux%u: %d points, %d not %02x%02x%02x\n", want->stage, shot.width, shot.height, points, wrong,
                want->r, want->g, want->b);
    return wrong == 0 ? 0 : 1;
}
