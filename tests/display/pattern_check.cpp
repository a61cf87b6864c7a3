// The checks on what the pattern image shows, for pattern_frames.sh and
// pattern_desktop.sh. The expected frame is made here the way the image
// makes it: the same drawing code (apps/pattern/pattern_draw.c) into a
// surface of the same type and shape, the caption drawn by the runtime's own
// debug printer, then turned into the window's format by the naive
// reference copy. A second look needs none of the runtime's colour code:
// every pixel must show the colour the picture asks for, cut to the bits its
// pixel type keeps.
//
//   pattern_check frames DIR OUTPUT [--golden TYPE DIRECTION SCALE FILE]...
//     DIR is a --frames directory, OUTPUT what the image printed. Each
//     "shown" line is one of the last frames, in order; any frame before
//     them must be black.
//   pattern_check xwd SHOT TYPE DIRECTION SCALE WIDTH HEIGHT WINDOW-SCALE [fullscreen]
//     An xwd screenshot of the loader's window (of the whole screen when
//     fullscreen) showing that frame of a WIDTH x HEIGHT display.
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_slots.h"
#include "config/config.h"
#include "device/device.h"
#include "display/copyup_fixture.h"
#include "display/surface.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "loader/globals.h"
#include "support/png_read.h"
#include "pattern_draw.h"
#include "platform/sdl_frames.h"
#include "platform/services/fake/device_facts_fake.h"
#include "platform/services/fake/dialog_fake.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/fake/window_fake.h"
#include "platform/services/services.h"
#include "platform/xwd_read.h"

namespace {

struct Frame {
    int32_t type = 0, direction = 0, scale = 0;
};

// RGB bytes, three a pixel, rows packed.
struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

int fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
int fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("pattern_check: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    return 1;
}

// A frame or golden file as the fake window writes them; an empty result
// and the reason otherwise.
Rgb readPng(const std::string &path, std::string *why) {
    vextest::PngRgb png;
    if (!vextest::decodePng(vextest::readFileBytes(path), &png, why)) return {};
    return {png.width, png.height, std::move(png.bytes)};
}

uint32_t convertThroughRuntime(uint8_t r, uint8_t g, uint8_t b) { return vexSurfaceConvertRGB(r, g, b); }

// The runtime on the fake window, the surface module up on one display of
// width x height, as the loader starts it.
bool startRuntime(int32_t width, int32_t height) {
    vexServicesSelect(1);
    vexEventsFakeReset();
    vexDialogFakeReset();
    vexDeviceFactsFakeReset();
    vexConfigStandinClear();
    vexLoaderBootstrap();
    vexWindowFakeReset();
    if (vexDeviceInitTLS() != 0 || vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG) != 0) return false;
    vexErrorEnable();
    vexWindowFakeSetDisplays(1, width, height);
    return vexDeviceInit(VEX_BIT_SURFACE) == 0 && vexSurfaceReadConfig() == 0;
}

// Bits a component keeps in each layout (index 1-7), the same for red and
// blue whichever is high.
uint8_t keptBits(vexSurfacePixelType type, int component) {
    static const uint8_t kBits[8][3] = {{0, 0, 0}, {4, 4, 4}, {5, 6, 5}, {5, 5, 5},
                                        {6, 6, 6}, {8, 8, 8}, {5, 5, 5}, {8, 8, 8}};
    return kBits[type & 7][component];
}

uint8_t cut(uint8_t v, uint8_t bits) { return uint8_t(v & (0xFF00u >> bits)); }

// The frame the window should show for f on a width x height display: the
// picture and caption drawn as the image draws them, copied with the naive
// reference. independent receives what the picture's own colours say, cut
// to the type's bits, caption pixels white.
bool expectedFrame(const Frame &f, int32_t width, int32_t height, Rgb *frame, Rgb *independent, std::string *why) {
    const int32_t turn = f.direction == 4 ? 0 : (f.direction + vexSurfaceGetInt(11)) & 3;
    const bool across = (turn & 1) != 0;
    const int32_t w = across ? height : width, h = across ? width : height;
    TestSurface app = makeSurface(w, h, f.type);
    if (vexSurfaceSetup(f.type, app.info.pitch, app.info.data, f.direction) != 0) {
        *why = "the runtime refuses the set-up";
        return false;
    }
    if (vexSurfaceGetInt(0) != w || vexSurfaceGetInt(1) != h) {
        *why = "the runtime's surface is " + std::to_string(vexSurfaceGetInt(0)) + "x" +
               std::to_string(vexSurfaceGetInt(1)) + ", not " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    const int32_t bytes = vexPixelBytes(f.type);
    patternDraw(app.info.data, w, h, app.info.pitch, bytes, convertThroughRuntime);
    const TestSurface plain = cloneSurface(app);
    char caption[8];
    int32_t x = 0, y = 0;
    patternCaption(f.type, f.direction, caption);
    patternCaptionAt(h, &x, &y);
    vexDebugSetInt(4, f.scale);
    vexDebugPrint(x, y, caption, 1);

    TestSurface window = makeSurface(width, height, VEX_PIXEL_ARGB8888);
    referenceCopy(app.info, window.info, turn);
    frame->width = independent->width = width;
    frame->height = independent->height = height;
    frame->bytes.assign(size_t(width) * height * 3, 0);
    independent->bytes.assign(frame->bytes.size(), 0);
    for (int32_t yd = 0; yd < height; ++yd) {
        for (int32_t xd = 0; xd < width; ++xd) {
            uint8_t *out = &frame->bytes[(size_t(yd) * width + xd) * 3];
            const uint32_t v = readAt(window.info, xd, yd);
            out[0] = uint8_t(v >> 16);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v);

            const SourcePoint p = sourceFor(xd, yd, width, height, w, h, turn);
            uint8_t rgb[3];
            if (readAt(app.info, p.x, p.y) != readAt(plain.info, p.x, p.y)) {
                rgb[0] = rgb[1] = rgb[2] = 255;
            } else {
                patternColour(p.x, p.y, w, h, rgb);
            }
            uint8_t *ind = &independent->bytes[(size_t(yd) * width + xd) * 3];
            for (int c = 0; c < 3; ++c) ind[c] = cut(rgb[c], keptBits(f.type, c));
        }
    }
    return true;
}

// Where two pictures differ: the count and the first pixel.
std::string difference(const Rgb &got, const Rgb &want) {
    if (got.width != want.width || got.height != want.height) {
        return "the frame is " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", not " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    int64_t count = 0;
    char first[128] = "";
    for (int32_t i = 0; i < want.width * want.height; ++i) {
        const uint8_t *g = &got.bytes[size_t(i) * 3], *w = &want.bytes[size_t(i) * 3];
        if (std::memcmp(g, w, 3) == 0) continue;
        if (count++ == 0)
            std::snprintf(first, sizeof first, "the first at %d,%d: %02x%02x%02x, not %02x%02x%02x", i % want.width,
                          i / want.width, g[0], g[1], g[2], w[0], w[1], w[2]);
    }
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ, " + first;
}

std::string frameName(const Frame &f) {
    char s[32];
    std::snprintf(s, sizeof s, "%03x direction %d scale %d", unsigned(f.type), int(f.direction), int(f.scale));
    return s;
}

struct Listed {
    int32_t number, width, height;
    uint32_t crc;
};

int checkFrames(const std::string &dir, const std::string &outputPath, const std::vector<std::string> &goldens) {
    std::vector<Frame> shown;
    {
        std::ifstream in(outputPath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word, type;
            Frame f;
            if (!(words >> word) || word != "shown") continue;
            if (!(words >> type >> f.direction >> f.scale)) return fail("cannot read \"%s\"", line.c_str());
            f.type = int32_t(std::strtol(type.c_str(), nullptr, 16));
            shown.push_back(f);
        }
    }
    if (shown.empty()) return fail("the image showed nothing");
    std::vector<Listed> listed;
    {
        std::ifstream in(dir + "/frames.txt");
        Listed l;
        std::string crc;
        while (in >> l.number >> l.width >> l.height >> crc) {
            l.crc = uint32_t(std::strtoul(crc.c_str(), nullptr, 16));
            listed.push_back(l);
        }
    }
    if (listed.size() < shown.size())
        return fail("%zu frames in frames.txt for %zu shows", listed.size(), shown.size());
    const int32_t width = listed.back().width, height = listed.back().height;
    if (!startRuntime(width, height)) return fail("the runtime does not start on a %dx%d display", width, height);

    const size_t first = listed.size() - shown.size();
    std::vector<Rgb> frames;
    for (size_t i = 0; i < listed.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", int(listed[i].number));
        std::string why;
        Rgb png = readPng(dir + name, &why);
        if (png.bytes.empty()) return fail("%s: %s", name + 1, why.c_str());
        if (png.width != listed[i].width || png.height != listed[i].height)
            return fail("%s is %dx%d, frames.txt says %dx%d", name + 1, png.width, png.height, listed[i].width,
                        listed[i].height);
        if (crc32(crc32(0, Z_NULL, 0), png.bytes.data(), uInt(png.bytes.size())) != listed[i].crc)
            return fail("%s: the CRC in frames.txt is not that of its pixels", name + 1);
        if (i < first) {
            // The window blanked before the image drew anything.
            for (uint8_t b : png.bytes)
                if (b != 0) return fail("%s, before the image's first show, is not black", name + 1);
            continue;
        }
        const Frame &f = shown[i - first];
        Rgb want, colours;
        if (!expectedFrame(f, width, height, &want, &colours, &why))
            return fail("%s: %s", frameName(f).c_str(), why.c_str());
        std::string d = difference(png, want);
        if (!d.empty())
            return fail("frame %d (%s) against the expected frame: %s", int(listed[i].number), frameName(f).c_str(),
                        d.c_str());
        if (crc32(crc32(0, Z_NULL, 0), want.bytes.data(), uInt(want.bytes.size())) != listed[i].crc)
            return fail("frame %d (%s): the CRC in frames.txt is not the expected frame's", int(listed[i].number),
                        frameName(f).c_str());
        d = difference(png, colours);
        if (!d.empty())
            return fail("frame %d (%s) against the picture's colours: %s", int(listed[i].number),
                        frameName(f).c_str(), d.c_str());
        frames.push_back(std::move(png));
    }
    for (size_t g = 0; g + 3 < goldens.size(); g += 4) {
        Frame f;
        f.type = int32_t(std::strtol(goldens[g].c_str(), nullptr, 16));
        f.direction = std::atoi(goldens[g + 1].c_str());
        f.scale = std::atoi(goldens[g + 2].c_str());
        size_t k = 0;
        while (k < shown.size() &&
               !(shown[k].type == f.type && shown[k].direction == f.direction && shown[k].scale == f.scale))
            ++k;
        if (k == shown.size()) return fail("golden %s: no such frame shown", frameName(f).c_str());
        std::string why;
        const Rgb golden = readPng(goldens[g + 3], &why);
        if (golden.bytes.empty()) return fail("%s: %s", goldens[g + 3].c_str(), why.c_str());
        const std::string d = difference(frames[k], golden);
        if (!d.empty()) return fail("%s against %s: %s", frameName(f).c_str(), goldens[g + 3].c_str(), d.c_str());
    }
    std::printf("%zu frames of %dx%d as expected, %zu golden\n", shown.size(), width, height, goldens.size() / 4);
    return 0;
}

int checkShot(const std::string &path, const Frame &f, int32_t width, int32_t height, int32_t scale,
              bool fullscreen) {
    vextest::Xwd shot;
    if (!vextest::readXwd(path, &shot)) return fail("%s is no screenshot I can read", path.c_str());
    if (!startRuntime(width, height)) return fail("the runtime does not start on a %dx%d display", width, height);
    Rgb want, colours;
    std::string why;
    if (!expectedFrame(f, width, height, &want, &colours, &why))
        return fail("%s: %s", frameName(f).c_str(), why.c_str());
    vextest::Picture p;
    p.width = width;
    p.height = height;
    for (size_t i = 0; i < want.bytes.size(); i += 3)
        p.rgb.push_back(uint32_t{want.bytes[i]} << 16 | uint32_t{want.bytes[i + 1]} << 8 | want.bytes[i + 2]);
    double s = scale;
    int32_t left = 0, top = 0;
    if (fullscreen) {
        s = std::min(double(shot.width) / width, double(shot.height) / height);
        left = int32_t((shot.width - width * s) / 2);
        top = int32_t((shot.height - height * s) / 2);
    } else if (shot.width != uint32_t(width * scale) || shot.height != uint32_t(height * scale)) {
        return fail("the window is %ux%u, not %dx%d", shot.width, shot.height, width * scale, height * scale);
    }
    const vextest::Mismatch m =
        vextest::compareScaled(p, s, left, top, int32_t(shot.width), int32_t(shot.height),
                               [&](int32_t x, int32_t y) { return shot.rgb[size_t(y) * shot.width + x]; });
    if (m.count != 0)
        return fail("%lld pixels of the %ux%u screenshot differ, the first at %d,%d: %06x, not %06x",
                    static_cast<long long>(m.count), shot.width, shot.height, m.x, m.y, m.got, m.want);
    std::printf("the %ux%u screenshot shows %s at %g times from %d,%d\n", shot.width, shot.height,
                frameName(f).c_str(), s, left, top);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv, argv + argc);
    if (argc >= 4 && a[1] == "frames") {
        std::vector<std::string> goldens;
        for (size_t i = 4; i < a.size(); i += 5) {
            if (a[i] != "--golden" || i + 4 >= a.size()) return fail("usage: --golden TYPE DIRECTION SCALE FILE");
            goldens.insert(goldens.end(), a.begin() + ptrdiff_t(i + 1), a.begin() + ptrdiff_t(i + 5));
        }
        return checkFrames(a[2], a[3], goldens);
    }
    if (argc >= 9 && a[1] == "xwd") {
        Frame f;
        f.type = int32_t(std::strtol(argv[3], nullptr, 16));
        f.direction = std::atoi(argv[4]);
        f.scale = std::atoi(argv[5]);
        return checkShot(a[2], f, std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]),
                         argc > 9 && a[9] == "fullscreen");
    }
    std::fprintf(stderr,
                 "usage: %s frames DIR OUTPUT [--golden TYPE DIRECTION SCALE FILE]...\n"
                 "       %s xwd SHOT TYPE DIRECTION SCALE WIDTH HEIGHT WINDOW-SCALE [fullscreen]\n",
                 argv[0], argv[0]);
    return 2;
}
