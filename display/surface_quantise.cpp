// Screen dimensions rounded up to the next standard one, so that settings
// and surface properties speak of the screen classes configuration is
// written for rather than of every window size.
#include "display/surface.h"

namespace {

constexpr int32_t kStandardDimensions[] = {128, 176, 208, 220, 240, 288, 320,  352,  416,  480,  512, 540,
                                           600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};

}  // namespace

int32_t vexSurfaceQuantise(int32_t n) {
    for (int32_t d : kStandardDimensions) {
        if (d >= n) return d;
    }
    return n;
}
