// Debug text in the application surface: glyphs where the font puts them,
// at each scale and in each drawing mode, and never a byte outside the
// surface, whatever the position.
#include <climits>
#include <string>
#include <vector>

#include "device/debug.h"
#include "display/copyup.h"
#include "display/surface_fixture.h"

namespace {

using surface_test::NoMemory;
using surface_test::SurfaceTest;

constexpr uint8_t kGuard = 0xC3;
constexpr uint8_t kPaper = 0x5A;

// A surface of the test's own: rows of pitch bytes with guard bytes on each
// side of the whole and in the padding at the end of each row.
class DebugPrint : public SurfaceTest {
protected:
    static constexpr int32_t kMargin = 64;

    void open(int32_t width, int32_t height, vexSurfacePixelType type, int32_t padding = 5) {
        start(width, height);
        bpp_ = vexPixelBytes(type);
        pitch_ = width * bpp_ + padding * bpp_;
        memory_.assign(kMargin * 2 + static_cast<size_t>(pitch_) * height, kGuard);
        for (int32_t y = 0; y < height; ++y) std::memset(surface() + y * pitch_, kPaper, width * bpp_);
        ASSERT_EQ(vexSurfaceSetup(type, pitch_, surface(), 0), 0);
        width_ = width;
        height_ = height;
    }
    uint8_t *surface() { return memory_.data() + kMargin; }
    const uint8_t *pixel(int32_t x, int32_t y) { return surface() + y * pitch_ + x * bpp_; }

    // Every byte outside the surface still a guard byte.
    void expectGuardsIntact(const std::string &what) {
        for (int32_t i = 0; i < kMargin; ++i) {
            ASSERT_EQ(memory_[i], kGuard) << what << ": before the surface";
            ASSERT_EQ(memory_[memory_.size() - 1 - i], kGuard) << what << ": after the surface";
        }
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t b = width_ * bpp_; b < pitch_; ++b)
                ASSERT_EQ(surface()[y * pitch_ + b], kGuard) << what << ": row " << y << " padding byte " << b;
    }

    // The surface as text: '#' a pixel that is no longer paper.
    std::vector<std::string> picture(int32_t x0, int32_t y0, int32_t w, int32_t h) {
        std::vector<std::string> rows;
        for (int32_t y = y0; y < y0 + h; ++y) {
            std::string row;
            for (int32_t x = x0; x < x0 + w; ++x) {
                bool changed = false;
                for (int32_t i = 0; i < bpp_; ++i) changed |= pixel(x, y)[i] != kPaper;
                row += changed ? '#' : '.';
            }
            rows.push_back(row);
        }
        return rows;
    }
    int32_t changedPixels() { return countIf([](bool changed) { return changed; }); }
    template <typename F>
    int32_t countIf(F f) {
        int32_t n = 0;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) {
                bool changed = false;
                for (int32_t i = 0; i < bpp_; ++i) changed |= pixel(x, y)[i] != kPaper;
                n += f(changed) ? 1 : 0;
            }
        return n;
    }
    uint32_t value(int32_t x, int32_t y) {
        uint32_t v = 0;
        for (int32_t i = 0; i < bpp_; ++i) v |= uint32_t{pixel(x, y)[i]} << (8 * i);
        return v;
    }
    void repaint() {
        for (int32_t y = 0; y < height_; ++y) std::memset(surface() + y * pitch_, kPaper, width_ * bpp_);
    }

    std::vector<uint8_t> memory_;
    int32_t width_ = 0, height_ = 0, pitch_ = 0, bpp_ = 0;
};

TEST_F(DebugPrint, GlyphsStandWhereTheFontPutsThemAtScaleOne) {
    open(40, 20, VEX_PIXEL_RGB565);
    vexDebugSetInt(4, 1);
    vexDebugSetInt(1, 1);  // XOR: set pixels flip, whatever the colours are
    vexDebugPrint(1, 2, "A0g", 0);
    const std::vector<std::string> expected = {
        ".............",
        ".............",
        "....#....###.",
        "...#.#..#...#",
        "..#####.#...#",
        "..#...#.#...#",
        "..#...#.#...#",
        "..#...#..###.",
        ".............",
        ".............",
    };
    EXPECT_EQ(picture(0, 0, 13, 10), expected);
    const std::vector<std::string> g = {
        "......",
        "..####",
        ".#...#",
        ".#...#",
        "..####",
        ".....#",
        "..###.",
        "......",
    };
    EXPECT_EQ(picture(13, 2, 6, 8), g);
    expectGuardsIntact("scale 1");
}

TEST_F(DebugPrint, AtScaleTwoEachFontPixelIsATwoByTwoBlockAndThePenMovesTwelve) {
    open(40, 24, VEX_PIXEL_RGB565);
    vexDebugSetInt(4, 2);
    vexDebugSetInt(1, 1);
    vexDebugPrint(0, 0, "A.", 0);
    const std::vector<std::string> expected = {
        "......##..............",
        "......##..............",
        "....##..##............",
        "....##..##............",
        "..##########..........",
        "..##########..........",
        "..##......##..........",
        "..##......##..........",
        "..##......##..........",
        "..##......##..........",
        "..##......##......##..",
        "..##......##......##..",
        "......................",
        "......................",
    };
    EXPECT_EQ(picture(0, 0, 22, 14), expected);
}

TEST_F(DebugPrint, LinesWrapAndStopAboveTheLastWholeLine) {
    open(30, 30, VEX_PIXEL_RGB565);
    vexDebugSetInt(4, 1);
    vexDebugSetInt(1, 1);
    // "-" marks row 3 of its cell, a single 5-pixel bar per character.
    vexDebugPrint(0, 0, "-----\n-", 0);
    EXPECT_EQ(picture(0, 3, 30, 1)[0], ".#####.#####.#####.#####.#####");
    EXPECT_EQ(picture(0, 12, 30, 1)[0], ".#####........................");
    repaint();
    // Wrapped: a pen past width - 8 starts a new line 2 pixels in.
    vexDebugPrint(0, 0, "------", 1);
    EXPECT_EQ(picture(0, 3, 30, 1)[0], ".#####.#####.#####.#####......");
    EXPECT_EQ(picture(0, 12, 30, 1)[0], "...#####.#####................");
    repaint();
    // The third line would start at y 27, below 30 - 9: nothing drawn there.
    vexDebugPrint(0, 9, "-\n-\n-", 0);
    EXPECT_EQ(changedPixels(), 10);
    repaint();
    vexDebugPrint(0, 30 - 8 + 1, "-", 0);
    EXPECT_EQ(changedPixels(), 0);
    vexDebugPrint(0, 30 - 9, "-", 0);
    EXPECT_EQ(changedPixels(), 5);
}

TEST_F(DebugPrint, TheModesDrawSetAndClearPixelsAsTheySay) {
    open(16, 12, VEX_PIXEL_ARGB8888);
    vexDebugSetInt(4, 1);
    const uint32_t paper = 0x5A5A5A5A;
    const uint32_t white = vexCopyupConvertRGB(VEX_PIXEL_ARGB8888, 255, 255, 255);
    const uint32_t black = vexCopyupConvertRGB(VEX_PIXEL_ARGB8888, 0, 0, 0);
    const uint32_t red = vexCopyupConvertRGB(VEX_PIXEL_ARGB8888, 255, 0, 0);
    // Row 0 of "A" is 0x08: only column 3 set. Row 7 is drawn only with an
    // opaque background.
    const struct {
        const char *what;
        int32_t colour, xorOn, background;
        uint32_t set, clear, inverseClearCols67, row7;
    } cases[] = {
        {"white", 0, 0, 0, white, paper, paper, paper},
        {"a colour", 0xFF0000, 0, 0, red, paper, paper, paper},
        {"a colour wins over XOR", 0xFF0000, 1, 0, red, paper, paper, paper},
        {"XOR", 0, 1, 0, ~paper, paper, paper, paper},
        {"opaque", 0, 0, VEX_DEBUG_TEXT_OPAQUE, white, black, black, black},
        {"inverse", 0, 0, VEX_DEBUG_TEXT_INVERSE, black, white, black, paper},
        {"inverse and opaque", 0, 0, VEX_DEBUG_TEXT_OPAQUE | VEX_DEBUG_TEXT_INVERSE, black, white, black, white},
    };
    for (const auto &c : cases) {
        repaint();
        vexDebugSetInt(0, c.colour);
        vexDebugSetInt(1, c.xorOn);
        vexDebugSetInt(2, c.background);
        vexDebugPrint(0, 0, "A", 0);
        EXPECT_EQ(value(3, 0), c.set) << c.what;
        for (int32_t x : {0, 1, 2, 4, 5}) EXPECT_EQ(value(x, 0), c.clear) << c.what << " column " << x;
        for (int32_t x : {6, 7}) EXPECT_EQ(value(x, 0), c.inverseClearCols67) << c.what << " column " << x;
        EXPECT_EQ(value(8, 0), paper) << c.what << ": the cell is 8 wide";
        EXPECT_EQ(value(3, 7), c.row7) << c.what;
        EXPECT_EQ(value(3, 8), paper) << c.what;
    }
    EXPECT_NE(white, black);
    EXPECT_NE(red, white);
    // The settings read back as set.
    vexDebugSetInt(0, 0xFF0000);
    vexDebugSetInt(2, 0xFF);
    EXPECT_EQ(vexDebugGetInt(0), 0xFF0000);
    EXPECT_EQ(vexDebugGetInt(1), 0);
    EXPECT_EQ(vexDebugGetInt(2), VEX_DEBUG_TEXT_OPAQUE | VEX_DEBUG_TEXT_INVERSE);
}

TEST_F(DebugPrint, NothingIsWrittenOutsideTheSurfaceAtAnyEdge) {
    const struct {
        const char *what;
        int32_t x, y, scale;
        const char *text;
        vexBool wrap;
        bool drawsSomething;
    } cases[] = {
        {"reaching left", -3, 5, 1, "MW", 0, true},
        {"far left", -1000, 5, 1, "MW", 0, false},
        {"the last cell, reaching right", 40 - 6, 5, 1, "M", 0, true},
        {"the last cell at scale 2", 40 - 12, 0, 2, "M", 0, true},
        {"one past the last cell", 40 - 5, 5, 1, "M", 0, false},
        {"reaching over the top", 5, -4, 1, "MW", 0, true},
        {"opaque over the top at scale 2", 5, -15, 2, "MW", 0, true},
        {"the last line", 5, 20 - 9, 1, "MW", 0, true},
        {"the last line at scale 2", 5, 20 - 18, 2, "MW", 0, true},
        {"below the last line", 5, 20 - 8 + 1, 1, "MW", 0, false},
        {"INT_MIN", INT_MIN, INT_MIN, 1, "MWMWMW", 1, false},
        {"INT_MAX", INT_MAX, INT_MAX, 1, "MWMWMW", 1, false},
        {"INT_MIN x, wrapping", INT_MIN, 0, 1, "MW", 1, false},
        {"INT_MAX x, wrapping", INT_MAX, 0, 1, "MW", 1, false},
        {"INT_MAX - 1 y", 0, INT_MAX - 1, 4, "M\nW", 1, false},
        {"wrapping at scale 2", 0, 0, 2, "MWMWMW", 1, true},
        {"codes above 127", 1, 1, 1, "\x80\xFF", 0, true},
    };
    const vexSurfacePixelType types[] = {VEX_PIXEL_RGB565, VEX_PIXEL_RGB888, VEX_PIXEL_RGBA8888};
    for (vexSurfacePixelType type : types) {
        for (const auto &c : cases) {
            open(40, 20, type, 3);
            vexDebugSetInt(4, c.scale);
            vexDebugSetInt(1, 1);
            vexDebugSetInt(2, VEX_DEBUG_TEXT_OPAQUE);
            vexDebugPrint(c.x, c.y, c.text, c.wrap);
            const std::string what = std::string(c.what) + " in type " + std::to_string(type);
            expectGuardsIntact(what);
            EXPECT_EQ(changedPixels() > 0, c.drawsSomething) << what;
            vexDeviceTerminate(VEX_BIT_SURFACE);
        }
    }
}

TEST_F(DebugPrint, ThreeBytePixelsAreThreeBytes) {
    open(12, 10, VEX_PIXEL_RGB888, 0);
    vexDebugSetInt(4, 1);
    vexDebugSetInt(1, 1);
    vexDebugPrint(0, 0, "A", 0);
    // Column 3 of row 0 flipped, all three bytes, and its neighbours not.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pixel(3, 0)[i], static_cast<uint8_t>(~kPaper)) << i;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pixel(4, 0)[i], kPaper) << i;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pixel(2, 0)[i], kPaper) << i;
    EXPECT_EQ(changedPixels(), 1 + 2 + 5 + 2 + 2 + 2);
}

TEST_F(DebugPrint, ASurfaceWithoutABufferTakesNoText) {
    start(64, 32);
    {
        NoMemory none;
        ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB888, 0, nullptr, 0), 1);
    }
    vexDebugPrint(0, 0, "nothing", 1);
    vexDebugPrint(0, 0, nullptr, 1);
    EXPECT_EQ(vexSurfacePtr(), nullptr);
}

}  // namespace
