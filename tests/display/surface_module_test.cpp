// The module's start and end, its properties, its settings, a window that
// cannot be used, and memory that runs out at each point it is needed.
#include <climits>

#include "surface_fixture.h"

namespace {

using surface_test::NoMemory;
using surface_test::SurfaceTest;

// Drives the surface module through its life on the fake window: init, reading the settings,
// property access, showing and termination. Tests of a working module call start(), while tests of
// failures take its steps one at a time so that a fault can be arranged before the step that
// should meet it. The module keeps its state in globals and the window outlives it, so loops
// terminate the module and reset the window between cases. takeError() clears what it returns, so
// a check sees only errors raised since the last one.
class Module : public SurfaceTest {};

TEST_F(Module, StartsOnTheWindowsBufferWithA565SurfaceOfItsSize) {
    start(1024, 600);
    EXPECT_EQ(vexWindowFakeCreated(), 1);
    EXPECT_EQ(vexWindowFakeFormat(), VEX_WINDOW_RGBA8888);
    const vexWindowBuffer w = windowBuffer();
    EXPECT_EQ(g().device.data, w.data);
    // Pitches are in bytes: the 565 surface has 1024 * 2 = 2048 and the 32-bit window 1024 * 4 =
    // 4096, so properties 2 and 7 differ although both sizes agree.
    const struct {
        int32_t property, value;
    } cases[] = {
        {0, 1024}, {1, 600}, {2, 2048}, {3, VEX_PIXEL_RGB565}, {4, 1024}, {5, 600}, {6, VEX_PIXEL_ARGB8888},
        {7, 4096}, {8, 0}, {9, 0}, {10, 1}, {11, 0}, {12, 1024}, {13, 600}, {14, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(vexSurfaceGetInt(c.property), c.value) << c.property;
    // start() cleared the error, so this shows that none of the fifteen reads above raised one.
    EXPECT_EQ(takeError(), (Error{0, 0}));
    // The window was cleared and shown once.
    const auto log = vexWindowFakeLog();
    // An ASSERT, because the entries are indexed next and a shorter log would be read past its
    // end.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].entry, VEX_WINDOW_FAKE_FILL);
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[1].entry, VEX_WINDOW_FAKE_POST);
    // Debug text grows with the surface.
    EXPECT_EQ(vexDebugGetInt(4), 3);
}

// Each side is rounded up by itself to the next class: 321 by 241 gives 352 by 288. A side above
// the largest class comes back as it is, so 4097 stays 4097 while the height of 100 beside it
// still becomes 128.
TEST_F(Module, SizesAreQuantisedToTheScreenClasses) {
    const struct {
        int32_t w, h, qw, qh;
    } cases[] = {{1024, 600, 1024, 600}, {1000, 590, 1024, 600}, {100, 50, 128, 128}, {4097, 100, 4097, 128},
                 {321, 241, 352, 288}};
    for (const auto &c : cases) {
        start(c.w, c.h);
        EXPECT_EQ(vexSurfaceGetInt(12), c.qw) << c.w;
        EXPECT_EQ(vexSurfaceGetInt(13), c.qh) << c.h;
        // One step of text size for each full 320 pixels of width, but at least 1: 100 / 320 is 0
        // and counts as 1, 1000 / 320 gives 3 and 4097 / 320 gives 12.
        EXPECT_EQ(vexDebugGetInt(4), c.w / 320 < 1 ? 1 : c.w / 320) << c.w;
        vexDeviceTerminate(VEX_BIT_SURFACE);
        vexWindowFakeReset();
    }
}

TEST_F(Module, UnknownPropertiesAndDisplaysAreRefused) {
    start(64, 32);
    // Valid properties run from 0 to 14, so -1 and 15 are the nearest values outside.
    for (int32_t p : {-1, 15, INT_MAX}) {
        EXPECT_EQ(vexSurfaceGetInt(p), -1) << p;
        EXPECT_EQ(takeError(), (Error{1, 1})) << p;
    }
    // Property 14 takes 0 to 4. Properties 0 and 8 can be read but not set, so they fail with the
    // same error as a value out of range.
    const struct {
        int32_t property, value, result;
        Error error;
    } sets[] = {
        {14, 2, 0, {0, 0}}, {14, 4, 0, {0, 0}}, {14, 0, 0, {0, 0}},  {14, 5, 1, {1, 1}},
        {14, -1, 1, {1, 1}}, {14, INT_MIN, 1, {1, 1}}, {0, 100, 1, {1, 1}}, {8, 1, 1, {1, 1}},
    };
    for (const auto &s : sets) {
        EXPECT_EQ(vexSurfaceSetInt(s.property, s.value), s.result) << s.property << "=" << s.value;
        EXPECT_EQ(takeError(), s.error) << s.property << "=" << s.value;
    }
    // The last accepted write was 0, so a refused 5, -1 or INT_MIN that had been stored would show
    // here.
    EXPECT_EQ(vexSurfaceGetInt(14), 0);
    EXPECT_EQ(vexSurfaceSetDisplayID(0), 0);
    EXPECT_EQ(takeError(), (Error{0, 0}));
    // start() sets up one display, which makes 0 the only valid index and 1 the first past the
    // end.
    for (int32_t id : {1, -1}) {
        EXPECT_EQ(vexSurfaceSetDisplayID(id), 1);
        EXPECT_EQ(takeError(), (Error{1, 1}));
    }
}

// Names match in any case and numbers may be hexadecimal, but the number 3 yields no lock although
// the name FixedPortrait yields 3. The two orientation queries follow the lock and not the shape:
// the display is 64 by 32 throughout, yet without a lock neither is true.
TEST_F(Module, TheOrientationLockComesFromDispFixRot) {
    const struct {
        const char *value;  // null: none
        int32_t lock;
        bool portrait, landscape;
    } cases[] = {
        {nullptr, 0, false, false},        {"Free", 0, false, false},         {"portrait", 1, true, false},
        {"LANDSCAPE", 2, false, true},     {"FixedPortrait", 3, true, false}, {"fixedlandscape", 4, false, true},
        {"1", 1, true, false},             {"0x2", 2, false, true},           {"3", 0, false, false},
        {"upside down", 0, false, false},
    };
    for (const auto &c : cases) {
        // The value must be in place before start(), which reads the settings, and clearing first
        // keeps one case's value out of the next.
        vexConfigStandinClear();
        if (c.value) vexConfigSetString("vex", "DispFixRot", c.value, 1);
        start(64, 32);
        EXPECT_EQ(vexSurfaceGetInt(14), c.lock) << (c.value ? c.value : "(none)");
        EXPECT_EQ(vexSurfaceIsPortraitOrientation(), c.portrait) << (c.value ? c.value : "(none)");
        EXPECT_EQ(vexSurfaceIsLandscapeOrientation(), c.landscape) << (c.value ? c.value : "(none)");
        vexDeviceTerminate(VEX_BIT_SURFACE);
        vexWindowFakeReset();
    }
}

// The size from the settings is stored before the window is asked for its own. Making the display
// count fail stops vexSurfaceReadConfig in between, which leaves the configured size visible in
// the globals.
TEST_F(Module, WinWidthAndWinHeightCountOnlyTogetherAndYieldToTheWindow) {
    vexConfigStandinSetInt("WinWidth", 320);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    vexWindowFakeFail(VEX_WINDOW_FAKE_DISPLAY_COUNT, 1);
    EXPECT_EQ(vexSurfaceReadConfig(), 1);
    EXPECT_EQ(g().device.width, 0) << "WinWidth alone";
    vexDeviceTerminate(VEX_BIT_SURFACE);
    // WinWidth is still configured from above, so this completes the pair; the module is started
    // afresh to read both.
    vexConfigStandinSetInt("WinHeight", 240);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    vexWindowFakeFail(VEX_WINDOW_FAKE_DISPLAY_COUNT, 1);
    EXPECT_EQ(vexSurfaceReadConfig(), 1);
    EXPECT_EQ(g().device.width, 320);
    EXPECT_EQ(g().device.height, 240);
    vexDeviceTerminate(VEX_BIT_SURFACE);
    // With a window to read, its size wins.
    start(64, 32);
    EXPECT_EQ(vexSurfaceGetInt(4), 64);
}

// Init succeeds in each of the table's cases, and the fault comes out only when the settings are
// read. Cases that call create themselves rely on init accepting a window that already exists.
TEST_F(Module, AWindowThatCannotBeUsedFailsTheSettings) {
    const struct {
        const char *what;
        void (*arrange)();
    } cases[] = {
        {"no display",
         [] {
             // The window is made before the display is taken away, so that init has one to use
             // and the missing display is first met in vexSurfaceReadConfig.
             ASSERT_EQ(vexWindowFake()->create(VEX_WINDOW_RGBA8888), 0);
             vexWindowFakeSetDisplays(0, 1024, 600);
         }},
        {"the display count fails", [] { vexWindowFakeFail(VEX_WINDOW_FAKE_DISPLAY_COUNT, 1); }},
        {"the display size fails", [] { vexWindowFakeFail(VEX_WINDOW_FAKE_DISPLAY_SIZE, 1); }},
        {"no buffer can be made", [] { vexWindowFakeFail(VEX_WINDOW_FAKE_CREATE_BUFFER, 1); }},
        {"the buffer cannot be read", [] { vexWindowFakeFail(VEX_WINDOW_FAKE_GET_BUFFER, -1); }},
        {"a format the module cannot draw", [] { ASSERT_EQ(vexWindowFake()->create(7), 0); }},
        {"a stride below the row", [] { vexWindowFakeSetStridePadding(-4); }},
    };
    for (const auto &c : cases) {
        vexWindowFakeReset();
        c.arrange();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0) << c.what;
        EXPECT_EQ(vexSurfaceReadConfig(), 1) << c.what;
        EXPECT_EQ(g().device.data, nullptr) << c.what;
        // Nothing is copied into a window the module does not know.
        vexSurfaceShow();
        vexDeviceTerminate(VEX_BIT_SURFACE);
    }
    // No window at all: the module does not start.
    vexWindowFakeReset();
    vexWindowFakeFail(VEX_WINDOW_FAKE_CREATE, 1);
    // Unlike the faults above, this one is met by init itself. The fixture's tear-down then
    // terminates a module that never started.
    EXPECT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 1);
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_SURFACE));
}

// The module takes over the window made here. Its first surface is 565 too, so the formats agree
// and no buffer of its own is needed, hence no guarded blocks.
TEST_F(Module, AWindowIn565DrawsStraightIntoTheWindow) {
    ASSERT_EQ(vexWindowFake()->create(VEX_WINDOW_RGB565), 0);
    start(64, 32);
    EXPECT_EQ(vexSurfaceGetInt(6), VEX_PIXEL_RGB565);
    EXPECT_EQ(vexSurfacePtr(), windowBuffer().data);
    EXPECT_EQ(surfaceBlocks(), 0);
}

TEST_F(Module, TheWindowAndItsBufferOutliveTheModule) {
    start(64, 32);
    void *buffer = windowBuffer().data;
    vexDeviceTerminate(VEX_BIT_SURFACE);
    EXPECT_EQ(g().app.data, nullptr);
    EXPECT_EQ(g().device.data, nullptr);
    start(64, 32);
    EXPECT_EQ(g().device.data, buffer);
    // Each start logs one fill and one post, and the log is not reset between the two.
    EXPECT_EQ(vexWindowFakeLog().size(), 4u) << "cleared and shown again for the next image";
}

// A disabled module makes init return 0, so only vexDeviceIsInitialised tells it from a running
// one.
TEST_F(Module, DisableSurfaceLeavesEveryExportAtItsFailureValue) {
    vexConfigStandinSetInt("DisableSurface", 1);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_SURFACE));
    EXPECT_EQ(vexSurfaceReadConfig(), 0);
    EXPECT_EQ(vexWindowFakeCreated(), 0);
    const struct {
        const char *what;
        // The exports return different types, so each result is widened to 64 bits to fit one
        // table. White is used for ConvertRGB because a working conversion would not give 0.
        int64_t (*call)();
        int64_t failure;
    } cases[] = {
        {"GetInt", [] { return int64_t{vexSurfaceGetInt(0)}; }, -1},
        {"SetInt", [] { return int64_t{vexSurfaceSetInt(14, 1)}; }, 1},
        {"Setup", [] { return int64_t{vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 0)}; }, 1},
        {"Ptr", [] { return static_cast<int64_t>(reinterpret_cast<intptr_t>(vexSurfacePtr())); }, 0},
        {"Show", [] { return int64_t{vexSurfaceShow()}; }, 1},
        {"ConvertRGB", [] { return int64_t{vexSurfaceConvertRGB(255, 255, 255)}; }, 0},
        {"SetDisplayID", [] { return int64_t{vexSurfaceSetDisplayID(0)}; }, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.call(), c.failure) << c.what;
    // These two calls have no row in the table; the post count shows that they put nothing on the
    // window.
    vexSurfaceInvalidate(0, 0, 10, 10);
    vexDebugPrint(0, 0, "text", 1);
    EXPECT_EQ(vexWindowFakePosts(), 0);
}

// Memory refused at each point the module needs some: the call fails with
// error 8, the surface has no buffer and owns none, and showing, debug text
// and the end go on without touching memory that is not there.
TEST_F(Module, MemoryRefusedAtEachPointLeavesASurfaceWithoutABuffer) {
    const struct {
        const char *what;
        bool doubleBuffer;
        void (*fail)();
    } cases[] = {
        {"the first buffer, while the settings are read", false,
         [] {
             // The refusal ends with the lambda, so the checks after c.fail() run with memory
             // available again.
             NoMemory none;
             // Reading the settings still returns 0 here; the refused buffer shows only in the
             // recorded error.
             EXPECT_EQ(vexSurfaceReadConfig(), 0);
             EXPECT_EQ(takeError(), (Error{8, 2}));
         }},
        {"a buffer of another type", false,
         [] {
             // Read before the refusal starts, so the module has a working buffer and it is the
             // replacement that fails.
             EXPECT_EQ(vexSurfaceReadConfig(), 0);
             NoMemory none;
             EXPECT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB888, 0, nullptr, 0), 1);
             EXPECT_EQ(takeError(), (Error{8, 2}));
         }},
        {"a turned buffer", false,
         [] {
             EXPECT_EQ(vexSurfaceReadConfig(), 0);
             NoMemory none;
             // Direction 3 swaps the sides to 32 by 64. The byte count stays 4096, but the other
             // shape still needs a buffer of its own.
             EXPECT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 3), 1);
             EXPECT_EQ(takeError(), (Error{8, 2}));
         }},
        {"the back buffer", true,
         [] {
             EXPECT_EQ(vexSurfaceReadConfig(), 0);
             NoMemory none;
             // This is the window's own format, so with DoubleBuffer set the only memory needed is
             // the back buffer. Its failure has priority 1, not 2.
             EXPECT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 1);
             EXPECT_EQ(takeError(), (Error{8, 1}));
             EXPECT_EQ(vexSurfaceGlobals.doubleBuffer.data, nullptr);
             EXPECT_EQ(vexSurfaceGlobals.ownsDoubleBuffer, 0);
         }},
    };
    for (const auto &c : cases) {
        vexWindowFakeReset();
        vexWindowFakeSetDisplays(1, 64, 32);
        vexConfigStandinClear();
        if (c.doubleBuffer) vexConfigStandinSetInt("DoubleBuffer", 1);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0) << c.what;
        clearError();
        c.fail();
        EXPECT_EQ(vexSurfacePtr(), nullptr) << c.what;
        EXPECT_EQ(g().ownsBuffer, 0) << c.what;
        const int32_t posts = vexWindowFakePosts();
        vexSurfaceInvalidate(0, 0, 5, 5);
        EXPECT_EQ(vexSurfaceShow(), 0) << c.what;
        EXPECT_EQ(vexSurfaceShow(), 0) << c.what;
        // Both shows must post although there is no surface to copy from.
        EXPECT_EQ(vexWindowFakePosts(), posts + 2) << c.what;
        vexSurfaceBlank(0xFF);
        vexDebugPrint(0, 0, "no buffer", 1);
        // The window's buffer was never the module's to free.
        const vexWindowBuffer w = windowBuffer();
        vexDeviceTerminate(VEX_BIT_SURFACE);
        // Writing after termination checks that the window's memory is still there.
        static_cast<uint8_t *>(w.data)[0] = 1;
        // The message is built only when the check fails, so indexing the first dialog never meets
        // an empty list.
        EXPECT_TRUE(vexDialogFakeShown().empty()) << c.what << ": " << vexDialogFakeShown()[0].text;
        EXPECT_EQ(surfaceBlocks(), 0) << c.what;
        // A later set-up with memory again gets a buffer.
        start(64, 32);
        EXPECT_NE(vexSurfacePtr(), nullptr) << c.what;
        vexDeviceTerminate(VEX_BIT_SURFACE);
    }
}

TEST_F(Module, AShowIntoAWindowWithoutABufferCopiesNothingAndStillPosts) {
    start(64, 32);
    // Gives the surface something to copy, so that a copy would have work to do once the window's
    // pointer is gone.
    static_cast<uint8_t *>(vexSurfacePtr())[0] = 0xFF;
    g().device.data = nullptr;
    const auto log = vexWindowFakeLog().size();
    vexSurfaceShow();
    ASSERT_EQ(vexWindowFakeLog().size(), log + 1);
    EXPECT_EQ(vexWindowFakeLog().back().entry, VEX_WINDOW_FAKE_POST);
}

}  // namespace
