// Checks one PNG frame of a gltri image: gltri_check FILE WIDTH HEIGHT.
// Prints what is wrong and ends with 1, or prints nothing and ends with 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gltri_picture.h"
#include "support/png_read.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    vextest::PngRgb png;
    std::string why;
    if (!vextest::decodePng(vextest::readFileBytes(argv[1]), &png, &why)) {
        std::printf("%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if (png.width != width || png.height != height) {
        std::printf("%s: %dx%d, not %dx%d\n", argv[1], png.width, png.height, width, height);
        return 1;
    }
    const std::string faults = gltri::pictureFaults(png.bytes, width, height);
    if (!faults.empty()) {
        std::printf("%s:\n%s", argv[1], faults.c_str());
        return 1;
    }
    return 0;
}
