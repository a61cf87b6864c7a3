// Values computed from earlier settings, the screen-size settings and the
// quantise table they use.
#include <string>

#include "config_fixture.h"
#include "display/surface.h"

namespace {

using Computed = ConfigTest;

TEST_F(Computed, ExpressionsOverEarlierSettings) {
    // The settings come from an earlier source: expressions reach them too.
    ASSERT_EQ(read("[VEX]\nMemSize = 1000\nMax = 2147483647\nOne = 1\nName = abc"), 0);
    const struct {
        const char *line, *expected;
    } cases[] = {
        {"K = [VEX] MemSize * 2 + 1024", "3024"},
        {"K = 10 + [VEX] MemSize", "1010"},
        {"K = 5 + [VEX] MemSize * 3", "3005"},
        {"K = [VEX] MemSize * 3", "3000"},
        {"K = [VEX] MemSize + 5", "1005"},
        {"K = [VEX] MemSize+5", "1005"},
        {"K = [vex] memsize + 0x10", "1016"},
        {"K = [VEX] MemSize + -5", "995"},
        {"K = [VEX] MemSize + 5   # note", "1005"},
        {"K = [VEX] MemSize + 5 x", "<missing>"},
        {"K = [VEX] MemSize * 2 +", "<missing>"},
        {"K = [ VEX] MemSize + 1", "<missing>"},
        {"K = [VEX] Unset + 1", "<missing>"},
        {"K = [VEX] Name + 1", "<missing>"},
        // The arithmetic wraps at 32 bits; literals saturate as they are read.
        {"K = [VEX] Max + 1", "-2147483648"},
        {"K = [VEX] Max * 2 + 2", "0"},
        {"K = [VEX] One + 99999999999", "-2147483648"},
        {"K = [VEX] One * -99999999999", "-2147483648"},
        {"K = 3000000000 + [VEX] One", "-2147483648"},
    };
    for (const auto &c : cases) {
        vexConfigSetString("VEX", "K", "<missing>", 1);
        EXPECT_EQ(read(std::string("[VEX]\n") + c.line), 0) << c.line;
        EXPECT_EQ(value("VEX", "K"), c.expected) << c.line;
    }
}

TEST_F(Computed, AFailedReferenceLeavesItsLookupError) {
    vexConfigGetError();
    ASSERT_EQ(read("[VEX]\nName = abc\nK = [VEX] Unset + 1"), 0);
    EXPECT_EQ(vexConfigGetError(), VEX_ERR_NOT_FOUND);
    ASSERT_EQ(read("[VEX]\nK = [VEX] Name + 1"), 0);
    EXPECT_EQ(vexConfigGetError(), 6);
    // Inside a false block the reference is still looked up, but nothing is stored.
    ASSERT_EQ(read("[VEX]\nOne = 1\n{OS = none}\nK = [VEX] One + 1"), 0);
    EXPECT_EQ(value("VEX", "K"), "<missing>");
}

TEST_F(Computed, ScreenSizeSettings) {
    g_ConfigSeams.screenSize = testScreenSize;
    const struct {
        int w, h;
        const char *quantised, *area;
    } cases[] = {
        {1024, 600, "614400", "614400"},
        {601, 1000, "655360", "601000"},  // 640 x 1024
        {5000, 100, "640000", "500000"},  // above 4096 a dimension stays as it is
    };
    for (const auto &c : cases) {
        g_TestScreenWidth = c.w;
        g_TestScreenHeight = c.h;
        // Stored before every source, even one that cannot be read.
        EXPECT_EQ(vexConfigReadText(nullptr, 0, "QNX", "QNX", 1), 1);
        EXPECT_EQ(value("VEX", "SCREENSIZE"), c.quantised) << c.w << "x" << c.h;
        EXPECT_EQ(value("vex", "DispAreaQ"), c.quantised);
        EXPECT_EQ(value("VEX", "SCREENSIZE_NQ"), c.area);
        EXPECT_EQ(value("VEX", "DispArea"), c.area);
    }
}

TEST_F(Computed, QuantiseRoundsUpToTheNextStandardDimension) {
    const struct {
        int32_t n, q;
    } cases[] = {{-5, 128}, {0, 128},     {128, 128},   {129, 176},   {600, 600},
                 {601, 640}, {2049, 4096}, {4096, 4096}, {4097, 4097}};
    for (const auto &c : cases) EXPECT_EQ(vexSurfaceQuantise(c.n), c.q) << c.n;
}

}  // namespace
