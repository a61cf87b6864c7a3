// Colour conversion of the copy-up: components into each pixel code and
// back out.
#include <gtest/gtest.h>

#include <random>

#include "display/copyup.h"
#include "tests/display/copyup_fixture.h"

namespace {

// The three hex digits of type, as the cases use them: the top one is the channel order (4
// red-high, 8 blue-high), the middle one the byte count, the low one the layout, 1 to 7.
struct ConvertCase {
    vexSurfacePixelType type;
    uint8_t r, g, b;
    uint32_t want;
};

TEST(CopyupConvert, EdgeValues) {
    // Components are truncated, not rounded: in 0x421 the colour 0x12, 0x34, 0x56 keeps its high
    // nibbles 1, 3 and 5, giving 0x135. The rows that want 0 have an order digit other than 4 or 8
    // (0x000, 0x022, 0xC22) or a layout outside 1 to 7 (0x420, 0x428, 0x82F).
    const ConvertCase cases[] = {
        {0x422, 255, 255, 255, 0xFFFF},     {0x422, 255, 0, 0, 0xF800},         {0x822, 255, 0, 0, 0x001F},
        {0x423, 0, 0, 0, 0x8000},           {0x445, 1, 2, 3, 0xFF010203},       {0x447, 1, 2, 3, 0x010203FF},
        {0x444, 255, 255, 255, 0xFF03FFFF}, {0x421, 0x12, 0x34, 0x56, 0x135},   {0x000, 255, 255, 255, 0},
        {0x022, 255, 255, 255, 0},          {0xC22, 255, 255, 255, 0},          {0x420, 255, 255, 255, 0},
        {0x428, 255, 255, 255, 0},          {0x82F, 255, 255, 255, 0},
    };
    for (const ConvertCase &c : cases) {
        EXPECT_EQ(vexCopyupConvertRGB(c.type, c.r, c.g, c.b), c.want) << std::hex << "type 0x" << c.type;
    }
}

// Each red-high layout with full red, full green and full blue: the fields
// where the layout puts them, with the marker or alpha bits of the layout.
TEST(CopyupConvert, PrimariesLandInTheirFields) {
    struct Primaries {
        vexSurfacePixelType type;
        uint32_t red, green, blue;
    };
    // Layout 3 sets its marker at bit 15, so pure red is 0x7C00 | 0x8000 = 0xFC00, while layout 6
    // leaves its spare bit 0 clear.
    const Primaries table[] = {
        {0x421, 0x0F00, 0x00F0, 0x000F},
        {0x422, 0xF800, 0x07E0, 0x001F},
        {0x423, 0xFC00, 0x83E0, 0x801F},
        {0x426, 0xF800, 0x07C0, 0x003E},
        {0x435, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
        {0x444, 0xFF03F000, 0xFF000FC0, 0xFF00003F},
        {0x445, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
        {0x447, 0xFF0000FF, 0x00FF00FF, 0x0000FFFF},
    };
    for (const Primaries &p : table) {
        SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << p.type);
        EXPECT_EQ(vexCopyupConvertRGB(p.type, 255, 0, 0), p.red);
        EXPECT_EQ(vexCopyupConvertRGB(p.type, 0, 255, 0), p.green);
        EXPECT_EQ(vexCopyupConvertRGB(p.type, 0, 0, 255), p.blue);
    }
}

// Blue-high codes are their red-high twins with red and blue exchanged, and
// the byte count never changes the value.
TEST(CopyupConvert, OrderBitExchangesRedAndBlueAndByteCountPlaysNoPart) {
    // The fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int32_t layout = 1; layout <= 7; ++layout) {
        for (int i = 0; i < 200; ++i) {
            const uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
            const uint32_t red = vexCopyupConvertRGB(0x420 | layout, r, g, b);
            EXPECT_EQ(vexCopyupConvertRGB(0x820 | layout, b, g, r), red) << "layout " << layout;
            // Byte counts 0 and 7 must give the value that 2 gives.
            EXPECT_EQ(vexCopyupConvertRGB(0x400 | layout, r, g, b), red) << "layout " << layout;
            EXPECT_EQ(vexCopyupConvertRGB(0x470 | layout, r, g, b), red) << "layout " << layout;
        }
    }
}

TEST(CopyupGetRGB, EdgeValues) {
    uint8_t r = 1, g = 1, b = 1;
    vexCopyupGetRGB(0x422, 0xFFFF, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{248, 252, 248}));
    // Reset to nonzero, so that the zeros expected next can only come from the call writing them.
    r = g = b = 1;
    vexCopyupGetRGB(0x423, 0x8000, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0}));
    // Alpha and the marker bit are ignored.
    vexCopyupGetRGB(0x445, 0x00123456, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x12, 0x34, 0x56}));
    // In a blue-high code the top byte is blue: 0x12 goes to b and 0x56 to r.
    vexCopyupGetRGB(0x847, 0x12345600, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x56, 0x34, 0x12}));
}

TEST(CopyupGetRGB, TypeOutsideTheFamiliesLeavesOutputsAlone) {
    for (vexSurfacePixelType type : {0x000, 0x022, 0xC22, 0x045, 0x420, 0x848}) {
        // Three different start values, so that a write to one output or an exchange of two shows
        // up.
        uint8_t r = 0x5A, g = 0x5B, b = 0x5C;
        vexCopyupGetRGB(type, 0xFFFFFFFF, &r, &g, &b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x5A, 0x5B, 0x5C})) << std::hex << type;
    }
}

// Into a code and back: the colour with the bits the code cannot hold
// cleared.
TEST(CopyupConvert, EveryCodeThereAndBackClearsOnlyLowBits) {
    struct Masks {
        uint8_t r, g, b;
    };
    // Indexed by the low digit of the type, so allPixelTypes() must yield no layout above 7; entry
    // 0 only fills the gap. One table serves both orders because red and blue have equal widths in
    // each layout; only layout 2 gives green an extra bit (0xFC).
    const Masks byLayout[8] = {{0, 0, 0},          {0xF0, 0xF0, 0xF0}, {0xF8, 0xFC, 0xF8}, {0xF8, 0xF8, 0xF8},
                               {0xFC, 0xFC, 0xFC}, {0xFF, 0xFF, 0xFF}, {0xF8, 0xF8, 0xF8}, {0xFF, 0xFF, 0xFF}};
    std::mt19937 rng(11);
    for (vexSurfacePixelType type : allPixelTypes()) {
        const Masks m = byLayout[type & 0xF];
        for (int i = 0; i < 500; ++i) {
            const uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
            const uint32_t p = storedBits(type, vexCopyupConvertRGB(type, r, g, b));
            uint8_t r2 = 0, g2 = 0, b2 = 0;
            vexCopyupGetRGB(type, p, &r2, &g2, &b2);
            // Expanding fills the low bits with zeros rather than repeating the high ones, so
            // masking the input gives the exact result: 0x12 through layout 1 comes back as 0x10.
            // ASSERT ends the test at the first mismatch instead of reporting up to 500 per type.
            ASSERT_EQ((std::vector<int>{r2, g2, b2}), (std::vector<int>{r & m.r, g & m.g, b & m.b}))
                << std::hex << "type 0x" << type << " colour " << int(r) << "," << int(g) << "," << int(b);
        }
    }
}

}  // namespace
