// Setting the application surface up: what is refused, which buffer the
// application draws into, and how often the module allocates.
#include <climits>

#include "surface_fixture.h"

namespace {

using surface_test::g_Allocations;
using surface_test::NoMemory;
using surface_test::SurfaceTest;

// Checks which buffer vexSurfaceSetup hands the application: one the module allocates, the cached
// one, the window's, the caller's or a back buffer. Tests begin with start(), which leaves a 565
// surface in a buffer the module owns, and then follow pointers, ownership flags and g_Allocations
// through further set-ups. A buffer the module owns moves to the cache when another takes its
// place, and a later set-up of the same shape brings it back.
class Setup : public SurfaceTest {};

// Everything a set-up may change.
struct Snapshot {
    // Copied whole, pointers included, so a buffer swapped for another of the same shape also
    // counts as a change.
    vexSurfaceInfo app, cache, doubleBuffer;
    int32_t cacheValid, blit, requested;
    uint8_t owns, separate;
    static Snapshot take() {
        const vexSurfaceGlobalsRecord &s = vexSurfaceGlobals;
        return {s.app, s.cache, s.doubleBuffer, s.cacheValid, s.blitDirection, s.requestedBlitDirection,
                s.ownsBuffer, s.separateBuffer};
    }
    bool operator==(const Snapshot &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

TEST_F(Setup, EachInvalidSetupIsRefusedAndChangesNothing) {
    start();
    // Turned a quarter first, so that a refused set-up would show in the
    // direction and the size as well as in the buffer.
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 1), 0);
    const int32_t w = g().app.width;  // 600
    // Bad arguments give error 1, sizes beyond 32 bits give error 8. For the last row, INT32_MAX /
    // 600 is 3579139, rounded up to 3579141 to be a multiple of the 3-byte pixel; times 600 rows
    // that is 2147484600, just 953 over the limit.
    const struct {
        const char *what;
        int32_t type, pitch, direction;
        Error error;
    } cases[] = {
        {"a type outside the sixteen", 0x424, 0, 0, {1, 1}},
        {"no type at all", 0, 0, 0, {1, 1}},
        {"a pitch below the row", VEX_PIXEL_RGB565, 2 * w - 2, 0, {1, 1}},
        {"a pitch between pixels", VEX_PIXEL_RGB565, 2 * w + 1, 0, {1, 1}},
        {"a negative pitch", VEX_PIXEL_RGB565, -2 * w, 0, {1, 1}},
        {"direction -1", VEX_PIXEL_RGB565, 0, -1, {1, 1}},
        {"direction 5", VEX_PIXEL_RGB565, 0, 5, {1, 1}},
        {"direction INT_MIN", VEX_PIXEL_RGB565, 0, INT_MIN, {1, 1}},
        {"a pitch whose buffer overflows 32 bits", VEX_PIXEL_RGB565, 0x7FFFFFFE, 0, {8, 2}},
        {"a pitch whose buffer just overflows", VEX_PIXEL_RGB888, (INT32_MAX / 600 + 3) / 3 * 3, 0, {8, 2}},
    };
    for (const auto &c : cases) {
        const Snapshot before = Snapshot::take();
        const int32_t allocations = g_Allocations;
        EXPECT_EQ(vexSurfaceSetup(c.type, c.pitch, nullptr, c.direction), 1) << c.what;
        EXPECT_EQ(takeError(), c.error) << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
        // Holds for the error 8 rows too: an overflowing size is turned down before the OS is
        // asked for memory.
        EXPECT_EQ(g_Allocations, allocations) << c.what;
    }
}

// One buffer is in use and the other waits in the cache, so each turn after the first only swaps
// the two.
TEST_F(Setup, TurningToAndFroAllocatesOnceForEachShapeThenNever) {
    start();
    void *upright = g().app.data;
    ASSERT_NE(upright, nullptr);
    const int32_t before = g_Allocations;
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 1), 0);
    void *turned = g().app.data;
    ASSERT_NE(turned, nullptr);
    EXPECT_NE(turned, upright);
    const int32_t afterFirstTurn = g_Allocations;
    EXPECT_GT(afterFirstTurn, before);
    for (int32_t i = 0; i < 6; ++i) {
        // Starts with 0 because the surface is already turned here, so each of the six passes
        // really changes direction.
        const int32_t d = i % 2 == 0 ? 0 : 1;
        ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, d), 0);
        EXPECT_EQ(g().app.data, d == 0 ? upright : turned) << i;
        EXPECT_EQ(g().app.width, d == 0 ? 1024 : 600) << i;
        EXPECT_EQ(g().app.height, d == 0 ? 600 : 1024) << i;
        // Two bytes a pixel: 1024 * 2 upright and 600 * 2 turned.
        EXPECT_EQ(g().app.pitch, d == 0 ? 2048 : 1200) << i;
        EXPECT_EQ(g().blitDirection, d) << i;
        EXPECT_EQ(g().ownsBuffer, 1) << i;
        EXPECT_EQ(g().cacheValid, 1) << i;
    }
    EXPECT_EQ(g_Allocations, afterFirstTurn);
    // The buffer in use and the one in the cache.
    EXPECT_EQ(surfaceBlocks(), 2);
}

TEST_F(Setup, TheWindowsOwnShapeDrawsStraightIntoTheWindowAndAShowCopiesNothing) {
    start(64, 32);
    const vexWindowBuffer w = windowBuffer();
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 0);
    EXPECT_EQ(vexSurfacePtr(), w.data);
    EXPECT_EQ(g().separateBuffer, 0);
    EXPECT_EQ(g().ownsBuffer, 0);
    // The module's own buffer went to the cache, and comes back for 565.
    EXPECT_EQ(g().cacheValid, 1);
    auto *p = static_cast<uint8_t *>(vexSurfacePtr());
    for (int32_t i = 0; i < w.height * w.stride; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    // Copied before the show, because p points into the window itself and would follow any change
    // the show made.
    const std::vector<uint8_t> drawn(p, p + w.height * w.stride);
    ASSERT_EQ(vexSurfaceShow(), 0);
    const auto frames = vexWindowFakeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().pixels, drawn);
    void *cached = g().cache.data;
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 0), 0);
    EXPECT_EQ(g().app.data, cached);
    // The cache is empty again: its buffer is in use, and the window's buffer, which the module
    // does not own, did not take its place.
    EXPECT_EQ(g().cacheValid, 0);
}

TEST_F(Setup, AGivenBufferIsUsedAsGivenAndNeverFreed) {
    start(40, 20);
    std::vector<uint8_t> mine(20 * 100);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB888, 0, mine.data(), 0), 0);
    EXPECT_EQ(vexSurfacePtr(), mine.data());
    // A pitch of 0 asks for tightly packed rows: 40 pixels * 3 bytes.
    EXPECT_EQ(vexSurfaceGetInt(2), 120);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB888, 100 * 3, mine.data(), 2), 0);
    // A pitch that is given is kept, even when wider than the row.
    EXPECT_EQ(vexSurfaceGetInt(2), 300);
    EXPECT_EQ(vexSurfaceGetInt(8), 2);
    EXPECT_EQ(g().ownsBuffer, 0);
    // Terminating (in the tear-down) must leave the test's buffer alone;
    // the module's first buffer is in the cache and is freed there.
    EXPECT_EQ(g().cacheValid, 1);
}

// The blit direction is the requested direction plus the device's rotation, modulo 4, except that
// 4 always means upright. Property 8 keeps returning the request, here 4, while blitDirection is
// 0.
TEST_F(Setup, DirectionFourIgnoresTheDevicesRotation) {
    start(64, 32);
    vexSurfaceNotifyRotate(1, false);
    EXPECT_EQ(g().blitDirection, 1);
    EXPECT_EQ(vexSurfaceGetInt(0), 32);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 4), 0);
    EXPECT_EQ(g().blitDirection, 0);
    EXPECT_EQ(vexSurfaceGetInt(0), 64);
    EXPECT_EQ(vexSurfaceGetInt(8), 4);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 3), 0);
    // Request 3 plus rotation 1 makes 4, which wraps to 0. Property 11 still being 1 shows that
    // direction 4 only ignored the rotation and did not reset it.
    EXPECT_EQ(g().blitDirection, 0);
    EXPECT_EQ(vexSurfaceGetInt(11), 1);
}

class DoubleBuffered : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // Must be set before the test calls start(), which reads the settings.
        vexConfigStandinSetInt("DoubleBuffer", 1);
    }
};

TEST_F(DoubleBuffered, TheWindowsShapeDrawsIntoABackBufferKeptWhileTheShapeHolds) {
    start(64, 32);
    const vexWindowBuffer w = windowBuffer();
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 0);
    void *back = vexSurfacePtr();
    EXPECT_NE(back, w.data);
    EXPECT_EQ(g().ownsDoubleBuffer, 1);
    EXPECT_EQ(g().ownsBuffer, 0);
    const int32_t allocations = g_Allocations;
    // The 565 surface uses its own buffer again while the back buffer stays allocated, so going
    // there and back costs no allocation and yields the same pointer.
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 0), 0);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 0);
    EXPECT_EQ(vexSurfacePtr(), back);
    EXPECT_EQ(g_Allocations, allocations);
}

}  // namespace
