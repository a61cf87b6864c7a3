// Whether an xwd screenshot of the window is gltri's frame: every point of a
// grid over the window is the fill colour inside the triangle and the clear
// colour outside it; points within a few pixels of an edge are left out.
// Arguments: the screenshot. Prints what it found; 0 when it is the frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gltri_colours.h"
#include "platform/xwd_read.h"

namespace {

constexpr float kCorners[] = {GLTRI_CORNERS};

// Signed distance in pixels from (x, y) to the edge a-b, positive on the
// side of the third corner.
float side(float x, float y, const float *a, const float *b, const float *c) {
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float len = std::sqrt(ex * ex + ey * ey);
    const float d = (ex * (y - a[1]) - ey * (x - a[0])) / len;
    const float dc = ex * (c[1] - a[1]) - ey * (c[0] - a[0]);
    return dc > 0 ? d : -d;
}

bool close(uint32_t rgb, int r, int g, int b) {
    return std::abs(static_cast<int>(rgb >> 16 & 0xFF) - r) <= 2 && std::abs(static_cast<int>(rgb >> 8 & 0xFF) - g) <= 2 &&
           std::abs(static_cast<int>(rgb & 0xFF) - b) <= 2;
}

}  // namespace

int main(int argc, char **argv) {
    vextest::Xwd shot;
    if (argc != 2 || !vextest::readXwd(argv[1], &shot) || shot.width < 16 || shot.height < 16) {
        std::printf("no screenshot\n");
        return 1;
    }
    const float w = static_cast<float>(shot.width), h = static_cast<float>(shot.height);
    // The corners in window pixels, y down.
    float p[3][2];
    for (int i = 0; i < 3; ++i) {
        p[i][0] = (kCorners[2 * i] + 1) * 0.5f * w;
        p[i][1] = (1 - kCorners[2 * i + 1]) * 0.5f * h;
    }
    int inside = 0, outside = 0, wrong = 0;
    for (int gy = 0; gy < 24; ++gy) {
        for (int gx = 0; gx < 32; ++gx) {
            const int x = static_cast<int>((gx + 0.5f) * w / 32), y = static_cast<int>((gy + 0.5f) * h / 24);
            const float cx = x + 0.5f, cy = y + 0.5f;
            float nearest = 1e9f;
            for (int e = 0; e < 3; ++e) {
                const float d = side(cx, cy, p[e], p[(e + 1) % 3], p[(e + 2) % 3]);
                if (d < nearest) nearest = d;
            }
            if (std::fabs(nearest) < 3) continue;
            const uint32_t got = shot.rgb[static_cast<size_t>(y) * shot.width + x];
            const bool in = nearest > 0;
            const bool ok = in ? close(got, GLTRI_FILL_R, GLTRI_FILL_G, GLTRI_FILL_B)
                               : close(got, GLTRI_CLEAR_R, GLTRI_CLEAR_G, GLTRI_CLEAR_B);
            (in ? inside : outside)++;
            if (!ok && wrong++ < 5) std::printf("(%d,%d) %s: %06x\n", x, y, in ? "inside" : "outside", got);
        }
    }
    std::printf("%ux%u: %d inside, %d outside, %d wrong\n", shot.width, shot.height, inside, outside, wrong);
    return wrong == 0 && inside > 20 && outside > 20 ? 0 : 1;
}
