// Showing the application surface: the rectangle that changed, the copy-up
// callback, a size left by the OS thread, and what the window is told.
#include <climits>

#include "surface_fixture.h"

namespace {

using surface_test::SurfaceTest;

// Holds the edges of an area, with x1 and y1 one past the last pixel, so a whole 100 by 100
// surface is {0, 0, 100, 100}. Equality and the stream operator below let EXPECT_EQ compare the
// four edges at once and print them.
struct Rect {
    int32_t x0, y0, x1, y1;
    bool operator==(const Rect &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

class Show : public SurfaceTest {
protected:
    // Gathers the module's four dirty edges into one value. All four at -1 means that nothing has
    // been invalidated since the last show.
    static Rect dirty() { return {g().dirtyX0, g().dirtyY0, g().dirtyX1, g().dirtyY1}; }
};

std::ostream &operator<<(std::ostream &o, const Rect &r) {
    return o << "(" << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1 << ")";
}

TEST_F(Show, InvalidatedRectanglesAreClampedJoinedAndForgottenAtTheShow) {
    start(100, 100);
    const Rect none = {-1, -1, -1, -1};
    // The steps build on each other, so their order matters. Past the right edge, 90 + 50 = 140 is
    // cut to 100. INT_MAX - 5 + 100 does not fit in 32 bits and must still clamp to the far
    // corner. The last step covers x -5 to 5 and y 30 to 40; joining it with the empty rectangle
    // left at the origin pulls the top edge from 30 to 0.
    const struct {
        const char *what;
        int32_t x, y, w, h;
        bool showFirst;
        Rect expected;
    } steps[] = {
        {"reaching over the top left", -10, -10, 20, 20, false, {0, 0, 10, 10}},
        {"joined with a second one", 50, 50, 10, 10, false, {0, 0, 60, 60}},
        {"after a show, a negative size", 30, 30, -20, -20, true, {10, 10, 30, 30}},
        {"past the bottom right", 90, 95, 50, 50, true, {90, 95, 100, 100}},
        {"near INT_MAX", INT_MAX - 5, INT_MAX - 5, 100, 100, true, {100, 100, 100, 100}},
        {"near INT_MIN", INT_MIN, INT_MIN, -100, 20, true, {0, 0, 0, 0}},
        {"joined with one reaching left", -5, 40, 10, -10, false, {0, 0, 5, 40}},
    };
    EXPECT_TRUE(dirty() == none);
    for (const auto &s : steps) {
        if (s.showFirst) {
            vexSurfaceShow();
            EXPECT_TRUE(dirty() == none) << s.what;
        }
        vexSurfaceInvalidate(s.x, s.y, s.w, s.h);
        EXPECT_EQ(dirty(), s.expected) << s.what;
    }
}

TEST_F(Show, AShowPostsTheWholeWindowAndUnlocks) {
    start(64, 32);
    vexSurfacePtr();
    EXPECT_EQ(g().locked, 1);
    // Posts are compared as a difference, so those made before this line do not matter.
    const int32_t posts = vexWindowFakePosts();
    EXPECT_EQ(vexSurfaceShow(), 0);
    EXPECT_EQ(g().locked, 0);
    EXPECT_EQ(vexWindowFakePosts(), posts + 1);
    const auto log = vexWindowFakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().entry, VEX_WINDOW_FAKE_POST);
    EXPECT_EQ(log.back().width, 64);
    EXPECT_EQ(log.back().height, 32);
    // One post is made to fail. That show answers 1 and the next one 0, so a failure does not
    // stick.
    vexWindowFakeFail(VEX_WINDOW_FAKE_POST, 1);
    EXPECT_EQ(vexSurfaceShow(), 1);
    EXPECT_EQ(vexSurfaceShow(), 0);
}

// What the copy-up and screen-size callbacks saw, and what they answer.
struct Seen {
    int32_t copyups = 0, sizes = 0;
    vexSurfaceCopyupRecord copyup = {};
    vexSurfaceScreenSizeRecord size = {};
    int32_t answer = 0;
};
// The callbacks are registered with a null user pointer and reach the test's state through this
// global, which SetUp resets for each test.
Seen g_Seen;

int32_t VEX_PCS onCopyup(void *data, void *) {
    ++g_Seen.copyups;
    // Copied by value, so that the test can read the record after the show has returned.
    g_Seen.copyup = *static_cast<vexSurfaceCopyupRecord *>(data);
    return g_Seen.answer;
}
int32_t VEX_PCS onSize(void *data, void *) {
    ++g_Seen.sizes;
    g_Seen.size = *static_cast<vexSurfaceScreenSizeRecord *>(data);
    return 0;
}

class ShowCallbacks : public Show {
protected:
    void SetUp() override {
        Show::SetUp();
        g_Seen = Seen{};
        ASSERT_EQ(vexCallbacksRegisterInternal(VEX_MODULE_SURFACE, VEX_SURFACE_CB_TYPES, VEX_SURFACE_CB_COPYUP,
                                               reinterpret_cast<void *>(onCopyup), nullptr, false),
                  0);
        ASSERT_EQ(vexCallbacksRegisterInternal(VEX_MODULE_SURFACE, VEX_SURFACE_CB_TYPES, VEX_SURFACE_CB_SCREEN_SIZE,
                                               reinterpret_cast<void *>(onSize), nullptr, false),
                  0);
    }
    // Getting the pointer locks the surface until the next show. The fill covers whole rows,
    // padding included, and 0xFF makes each RGB565 pixel white, so a copy must leave non-zero
    // bytes in the window.
    static void paintApp(uint8_t value) {
        auto *p = static_cast<uint8_t *>(vexSurfacePtr());
        std::memset(p, value, static_cast<size_t>(g().app.height) * g().app.pitch);
    }
    static bool windowIsBlack() {
        const vexWindowBuffer w = windowBuffer();
        const auto *p = static_cast<const uint8_t *>(w.data);
        for (int32_t i = 0; i < w.height * w.stride; ++i)
            if (p[i] != 0) return false;
        return true;
    }
};

TEST_F(ShowCallbacks, ACopyupCallbackThatAnswersNonZeroTakesTheCopyOver) {
    start(64, 32);
    paintApp(0xFF);
    g_Seen.answer = 1;
    ASSERT_EQ(vexSurfaceShow(), 0);
    ASSERT_EQ(g_Seen.copyups, 1);
    // A reference into g_Seen, not a copy: the second show below overwrites it, so the record is
    // checked before that.
    const vexSurfaceCopyupRecord &r = g_Seen.copyup;
    EXPECT_EQ(r.source.data, g().app.data);
    EXPECT_EQ(r.source.pixelType, VEX_PIXEL_RGB565);
    EXPECT_EQ(r.destination.data, g().device.data);
    EXPECT_EQ(r.destination.pixelType, VEX_PIXEL_ARGB8888);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 32);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_TRUE(windowIsBlack()) << "the module copied as well";
    EXPECT_EQ(vexWindowFakeFrames().back().number, vexWindowFakePosts()) << "the show still posts";

    // Answering 0 leaves the copy to the module.
    g_Seen.answer = 0;
    ASSERT_EQ(vexSurfaceShow(), 0);
    EXPECT_FALSE(windowIsBlack()) << "the module did not copy";
}

TEST_F(ShowCallbacks, ATurnedSurfaceIsCopiedByTheModuleWhateverTheCallbackAnswers) {
    start(64, 32);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 1), 0);
    paintApp(0xFF);
    g_Seen.answer = 1;
    ASSERT_EQ(vexSurfaceShow(), 0);
    // For a turned surface the callback gets the application's own surface as the destination, 32
    // wide because the quarter turn swaps 64 by 32. The window is filled although the callback
    // answered 1.
    EXPECT_EQ(g_Seen.copyup.destination.data, g().app.data);
    EXPECT_EQ(g_Seen.copyup.destination.width, 32);
    EXPECT_FALSE(windowIsBlack());
}

TEST_F(ShowCallbacks, ASizeLeftByTheOSThreadIsAppliedAtTheNextShowWhichShowsNothing) {
    start(64, 32);
    const vexWindowBuffer old = windowBuffer();
    // The window system turned a quarter: a new buffer, the old one still
    // valid until the new size is applied.
    ASSERT_EQ(vexWindowFake()->resizeBuffer(32, 64), 0);
    // With 0 as the first argument the size is only left pending; with 1, as in the next test, it
    // is applied before the call returns.
    vexSurfaceSetSize(0, 32, 64, 0);
    EXPECT_EQ(g().device.width, 64) << "applied before the show";
    EXPECT_EQ(g_Seen.sizes, 0);
    static_cast<uint8_t *>(vexSurfacePtr())[0] = 1;  // the application draws on meanwhile
    const int32_t posts = vexWindowFakePosts();
    EXPECT_EQ(vexSurfaceShow(), 1);
    EXPECT_EQ(vexWindowFakePosts(), posts);
    ASSERT_EQ(g_Seen.sizes, 1);
    EXPECT_EQ(g_Seen.size.sameSize, 0);
    EXPECT_EQ(g_Seen.size.width, 32);
    EXPECT_EQ(g_Seen.size.height, 64);
    // The record gives the application surface's pitch, 32 pixels of 2 bytes in RGB565. The 128
    // read below is the window's, 32 pixels of 4 bytes.
    EXPECT_EQ(g_Seen.size.pitch, 64);
    EXPECT_EQ(g_Seen.size.direction, 0);
    EXPECT_EQ(vexSurfaceGetInt(4), 32);
    EXPECT_EQ(vexSurfaceGetInt(5), 64);
    EXPECT_EQ(vexSurfaceGetInt(7), 128);
    EXPECT_EQ(g().pendingChange.load(), 0);
    const vexWindowBuffer now = windowBuffer();
    EXPECT_NE(now.data, old.data);
    EXPECT_EQ(g().device.data, now.data);
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 0) << "the old buffer was not retired";
    EXPECT_EQ(vexSurfaceShow(), 0);
    EXPECT_EQ(vexWindowFakePosts(), posts + 1);
    EXPECT_EQ(vexSurfaceApplyPendingChanges(), 0);
}

TEST_F(ShowCallbacks, ASizeAppliedAtOnceNotifiesWithTheNewSize) {
    start(64, 32);
    // A width of 0 keeps the current 64, so only the height changes and the window's pitch stays
    // 64 * 4 = 256.
    vexSurfaceSetSize(1, 0, 20, 0);
    ASSERT_EQ(g_Seen.sizes, 1);
    EXPECT_EQ(g_Seen.size.sameSize, 0);
    EXPECT_EQ(g_Seen.size.width, 64);
    EXPECT_EQ(g_Seen.size.height, 20);
    EXPECT_EQ(vexSurfaceGetInt(7), 256);
    vexSurfaceNotifyRotate(0, false);
    EXPECT_EQ(g_Seen.sizes, 2);
    EXPECT_EQ(g_Seen.size.sameSize, 1);
}

TEST_F(Show, BlankFillsEachRowOfTheSurfaceAndNotThePaddingBetween) {
    start(8, 4);
    // A row of 8 RGB888 pixels takes 24 bytes, so a pitch of 39 leaves 15 bytes of padding that
    // must keep their 0x11.
    std::vector<uint8_t> mine(4 * 39, 0x11);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB888, 39, mine.data(), 0), 0);
    vexSurfaceBlank(0xA5);
    EXPECT_EQ(g().locked, 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 39; ++x) EXPECT_EQ(mine[y * 39 + x], x < 24 ? 0xA5 : 0x11) << x << "," << y;
}

}  // namespace
