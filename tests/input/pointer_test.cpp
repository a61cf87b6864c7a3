// The pointer module on the whole runtime: the test's thread is the
// application thread, which registers for the module's four events and
// drains its queue as a yield would; the setters are called as the OS thread
// calls them, from the test's thread or from a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "input/pointer.h"
#include "support/app_thread_scope.h"
#include "support/runtime_fixture.h"

namespace {

// One delivered event: its type and its words.
struct Event {
    int32_t type;
    std::vector<int32_t> words;
    bool operator==(const Event &o) const { return type == o.type && words == o.words; }
};
std::ostream &operator<<(std::ostream &o, const Event &e) {
    static const char *const kNames[] = {"button", "motion", "touch", "touch-motion"};
    o << kNames[e.type] << "{";
    for (size_t i = 0; i < e.words.size(); ++i) o << (i ? ", " : "") << e.words[i];
    return o << "}";
}

Event button(int32_t b, int32_t pressed, int32_t x, int32_t y) { return {VEX_POINTER_CB_BUTTON, {b, pressed, x, y}}; }
Event motion(int32_t x, int32_t y) { return {VEX_POINTER_CB_MOTION, {x, y}}; }
Event touch(int32_t s, int32_t pressed, int32_t x, int32_t y) { return {VEX_POINTER_CB_TOUCH, {s, pressed, x, y}}; }
Event touchMotion(int32_t s, int32_t x, int32_t y) { return {VEX_POINTER_CB_TOUCH_MOTION, {s, x, y}}; }

std::vector<Event> g_Events;  // the application thread's only

int32_t VEX_PCS record(void *data, void *user) {
    const auto type = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
    const int32_t words = type == VEX_POINTER_CB_MOTION ? 2 : type == VEX_POINTER_CB_TOUCH_MOTION ? 3 : 4;
    const auto *w = static_cast<const int32_t *>(data);
    g_Events.push_back({type, std::vector<int32_t>(w, w + words)});
    return 0;
}

struct Error {
    int32_t code, priority;
    bool operator==(const Error &o) const { return code == o.code && priority == o.priority; }
};
std::ostream &operator<<(std::ostream &o, const Error &e) { return o << "error " << e.code << "/" << e.priority; }

struct Settings {
    int32_t capTouchArea = 0;
    int32_t nonZeroTouchIds = 0;
};

class Pointer : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        app_ = std::make_unique<vextest::AppThreadScope>();
        g_Events.clear();
        window(600, 1024, 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        vexDeviceTerminate(VEX_BIT_POINTER);
        app_.reset();
        window(0, 0, 0);
        RuntimeTest::TearDown();
    }

    // The window's buffer and how the application's picture stands on it.
    static void window(int32_t width, int32_t height, int32_t orientation) {
        vexSurfaceGlobals.device.width = width;
        vexSurfaceGlobals.device.height = height;
        vexSurfaceGlobals.requestedBlitDirection = orientation;
        vexSurfaceGlobals.blitDirection = orientation;
    }

    // The module as the loader starts it, with the four events watched.
    static void start(Settings s = {}) {
        vexConfigStandinSetInt("PointCapTouchArea", s.capTouchArea);
        vexConfigStandinSetInt("PointNonZeroTouchIds", s.nonZeroTouchIds);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_POINTER), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_POINTER));
        for (int32_t type = 0; type < 4; ++type)
            ASSERT_EQ(vexPointerRegister(type, record, reinterpret_cast<void *>(static_cast<intptr_t>(type))), 0);
    }
    static void stop() { vexDeviceTerminate(VEX_BIT_POINTER); }

    // What reached the callbacks since the last call, oldest first.
    static std::vector<Event> delivered() {
        vexGlobalLock();
        vexCallbacksDispatch();
        vexGlobalUnlock();
        std::vector<Event> e = g_Events;
        g_Events.clear();
        return e;
    }

    static Error takeError() {
        vexDeviceTLSRecord *t = vexDeviceGetTLS();
        Error e = {t->errorCode[VEX_MODULE_POINTER], t->errorPriority[VEX_MODULE_POINTER]};
        t->errorCode[VEX_MODULE_POINTER] = 0;
        t->errorPriority[VEX_MODULE_POINTER] = 0;
        return e;
    }

    std::unique_ptr<vextest::AppThreadScope> app_;
};

// Window coordinates reach the application turned back by the way its
// picture stands on the 600 x 1024 window, after the optional cap.
TEST_F(Pointer, TouchesLandOnTheApplicationsPixel) {
    struct Case {
        int32_t orientation, cap, wx, wy, ax, ay;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},       {0, 0, 599, 1023, 599, 1023}, {0, 0, 100, 50, 100, 50},
        {1, 0, 0, 0, 0, 599},     {1, 0, 599, 1023, 1023, 0},   {1, 0, 100, 50, 50, 499},
        {2, 0, 0, 0, 599, 1023},  {2, 0, 599, 1023, 0, 0},      {2, 0, 100, 50, 499, 973},
        {3, 0, 0, 0, 1023, 0},    {3, 0, 599, 1023, 0, 599},    {3, 0, 100, 50, 973, 100},
        // Past the right or bottom edge: kept on the last column or row
        // before the turn, or passed through without the cap.
        {0, 1, 600, 1024, 599, 1023}, {1, 1, 600, 50, 50, 0},   {3, 1, 600, 2000, 0, 599},
        {0, 0, 600, 20, 600, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "U " << c.orientation << " cap " << c.cap << " at " << c.wx << ","
                                        << c.wy);
        window(600, 1024, c.orientation);
        start({c.cap, 0});
        vexPointerSetTouchState(5, 1, c.wx, c.wy);
        EXPECT_EQ(delivered(), (std::vector<Event>{touch(0, 1, c.ax, c.ay), button(0, 1, c.ax, c.ay)}));
        ASSERT_EQ(vexPointerUpdate(), 0);
        EXPECT_EQ(vexPointerGetTouchX(0), c.ax);
        EXPECT_EQ(vexPointerGetTouchY(0), c.ay);
        EXPECT_EQ(vexPointerGetX(), c.ax);
        EXPECT_EQ(vexPointerGetY(), c.ay);
        stop();
    }
}

// A finger in slot 0 is also the primary pointer's button 0, unless slot 0
// is left to the mouse.
TEST_F(Pointer, AFingerDownIsButtonZeroOnlyInSlotZero) {
    struct Case {
        int32_t nonZero;
        std::vector<Event> events;
        int32_t slot, button0, x;
    } cases[] = {
        {0, {touch(0, 1, 10, 20), button(0, 1, 10, 20)}, 0, 3, 10},
        {1, {touch(1, 1, 10, 20)}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "PointNonZeroTouchIds " << c.nonZero);
        start({0, c.nonZero});
        vexPointerSetTouchState(77, 1, 10, 20);
        EXPECT_EQ(delivered(), c.events);
        ASSERT_EQ(vexPointerUpdate(), 0);
        EXPECT_EQ(vexPointerGetTouchState(c.slot), VEX_POINTER_DOWN | VEX_POINTER_WENT_DOWN);
        EXPECT_EQ(vexPointerGetTouchX(c.slot), 10);
        EXPECT_EQ(vexPointerGetTouchY(c.slot), 20);
        EXPECT_EQ(vexPointerGetState(0), c.button0);
        EXPECT_EQ(vexPointerGetX(), c.x);
        stop();
    }
}

// Any platform identifier holds one slot from its first down or move until
// its up; a freed slot goes to the next new identifier.
TEST_F(Pointer, IdentifiersTakeTheFirstFreeSlot) {
    start();
    vexPointerSetTouchState(1000, 1, 10, 10);
    vexPointerSetTouchState(7, 1, 20, 20);
    vexPointerSetTouchState(1000, 0, 11, 11);
    vexPointerSetTouchState(42, 1, 30, 30);
    vexPointerSetPos(25, 26, 7);
    EXPECT_EQ(delivered(), (std::vector<Event>{
                               touch(0, 1, 10, 10), button(0, 1, 10, 10),  // 1000
                               touch(1, 1, 20, 20),                        // 7
                               touch(0, 0, 11, 11), button(0, 0, 11, 11),  // 1000 lifts
                               touch(0, 1, 30, 30), button(0, 1, 30, 30),  // 42 takes slot 0
                               touchMotion(1, 25, 26),                     // 7 still in slot 1
                           }));
    // A move of an identifier never seen takes a free slot too, and slot 0's
    // moves carry the primary pointer along, even when the slot stays put.
    vexPointerSetPos(40, 41, 500);
    vexPointerSetPos(30, 30, 42);
    EXPECT_EQ(delivered(), (std::vector<Event>{touchMotion(2, 40, 41), motion(30, 30)}));
    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetTouchState(2), 0);
    EXPECT_EQ(vexPointerGetTouchX(2), 40);
    EXPECT_EQ(vexPointerGetTouchY(1), 26);
}

// More touches than slots: everything down is lifted, each touch where it
// last was and button 0 once, before the new touch takes the first slot.
TEST_F(Pointer, ATouchBeyondTheLastSlotReleasesEverythingFirst) {
    start();
    for (int32_t i = 0; i < 10; ++i) vexPointerSetTouchState(100 + i, 1, 10 * i + 1, 20 * i + 2);
    // The frame has button 0 down, so both the button and slot 0 are held.
    ASSERT_EQ(vexPointerUpdate(), 0);
    ASSERT_EQ(vexPointerGetState(0), VEX_POINTER_DOWN | VEX_POINTER_WENT_DOWN);
    delivered();

    vexPointerSetTouchState(999, 1, 300, 400);
    std::vector<Event> expected = {touch(0, 0, 1, 2), button(0, 0, 1, 2)};
    for (int32_t i = 1; i < 10; ++i) expected.push_back(touch(i, 0, 10 * i + 1, 20 * i + 2));
    expected.push_back(touch(0, 1, 300, 400));
    expected.push_back(button(0, 1, 300, 400));
    EXPECT_EQ(delivered(), expected);

    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetState(0), VEX_POINTER_DOWN | VEX_POINTER_WENT_DOWN | VEX_POINTER_WENT_UP);
    EXPECT_EQ(vexPointerGetTouchState(1), VEX_POINTER_WENT_UP);
    EXPECT_EQ(vexPointerGetX(), 300);
    // The lifted identifiers are gone: one of them comes back in slot 1.
    vexPointerSetTouchState(105, 1, 5, 5);
    EXPECT_EQ(delivered(), (std::vector<Event>{touch(1, 1, 5, 5)}));
}

// With slot 0 left to the mouse, nine touches fill the slots; the mouse's
// button 0 is lifted where the pointer is, once.
TEST_F(Pointer, ATouchBeyondTheLastSlotAlsoLiftsTheMouse) {
    start({0, 1});
    vexPointerSetButtonState(0, 1, 5, 6);
    for (int32_t i = 1; i < 10; ++i) vexPointerSetTouchState(i, 1, i, i);
    delivered();
    vexPointerSetTouchState(50, 1, 70, 80);
    std::vector<Event> expected = {button(0, 0, 5, 6)};
    for (int32_t i = 1; i < 10; ++i) expected.push_back(touch(i, 0, i, i));
    expected.push_back(touch(1, 1, 70, 80));
    EXPECT_EQ(delivered(), expected);
    EXPECT_FALSE(vexPointerIsButtonDown(0));
}

// The primary pointer moves only when its position changes; a -1 keeps a
// coordinate and nothing lies left of or above the surface.
TEST_F(Pointer, ThePrimaryPointerMovesWhenItsPositionChanges) {
    start();
    struct Case {
        int32_t x, y;
        std::vector<Event> events;
    } cases[] = {
        {10, 20, {motion(10, 20)}}, {10, 20, {}}, {-1, 30, {motion(10, 30)}},
        {-5, 30, {motion(0, 30)}},  {7, -9, {motion(7, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.x << "," << c.y);
        vexPointerSetPos(c.x, c.y, -1);
        EXPECT_EQ(delivered(), c.events);
    }
    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetX(), 7);
    EXPECT_EQ(vexPointerGetY(), 0);
}

// Pressing a button that is down again only moves the pointer, except for
// buttons 3 and 4, which a wheel presses over and over.
TEST_F(Pointer, APressOfAButtonAlreadyDownOnlyMoves) {
    start();
    for (int32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(testing::Message() << "button " << b);
        vexPointerSetButtonState(b, 1, 10, 10);
        delivered();
        vexPointerSetButtonState(b, 1, 30, 40);
        std::vector<Event> expected = {motion(30, 40)};
        if (b >= 3) expected.push_back(button(b, 1, 30, 40));
        EXPECT_EQ(delivered(), expected);
        vexPointerSetButtonState(b, 0, -1, -1);
        EXPECT_EQ(delivered(), (std::vector<Event>{button(b, 0, 30, 40)}));
    }
}

// What happened between two updates shows in the next frame, and only there.
TEST_F(Pointer, APressAndReleaseBetweenUpdatesLeaveBothMarks) {
    start();
    vexPointerSetButtonState(2, 1, -1, -1);
    vexPointerSetButtonState(2, 0, -1, -1);
    vexPointerSetTouchState(8, 1, 1, 1);
    vexPointerSetTouchState(9, 1, 2, 2);
    vexPointerSetTouchState(9, 0, 3, 3);
    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetState(2), VEX_POINTER_WENT_DOWN | VEX_POINTER_WENT_UP);
    EXPECT_EQ(vexPointerGetTouchState(1), VEX_POINTER_WENT_DOWN | VEX_POINTER_WENT_UP);
    EXPECT_EQ(vexPointerGetTouchState(0), VEX_POINTER_DOWN | VEX_POINTER_WENT_DOWN);
    EXPECT_EQ(vexPointerGetTouchX(1), 3);
    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetState(2), 0);
    EXPECT_EQ(vexPointerGetTouchState(1), 0);
    EXPECT_EQ(vexPointerGetTouchState(0), VEX_POINTER_DOWN);
}

// Answers and errors of the queries, up and not up.
TEST_F(Pointer, QueriesAnswerTheirRangesAndErrors) {
    struct Case {
        const char *what;
        int32_t (*call)();
        int32_t up, result;
        Error error;
    } cases[] = {
        {"get-touch-state(10)", [] { return vexPointerGetTouchState(10); }, 1, 5, {0, 0}},
        {"get-touch-state(-1)", [] { return vexPointerGetTouchState(-1); }, 1, 5, {0, 0}},
        {"get-touch-x(10)", [] { return vexPointerGetTouchX(10); }, 1, 0, {0, 0}},
        {"get-touch-y(-1)", [] { return vexPointerGetTouchY(-1); }, 1, 0, {0, 0}},
        {"get-state(5)", [] { return vexPointerGetState(5); }, 1, 5, {0, 0}},
        {"get-state(-1)", [] { return vexPointerGetState(-1); }, 1, 5, {0, 0}},
        {"get-int(0)", [] { return vexPointerGetInt(0); }, 1, 1, {0, 0}},
        {"get-int(1)", [] { return vexPointerGetInt(1); }, 1, 0, {0, 0}},
        {"get-int(2)", [] { return vexPointerGetInt(2); }, 1, 2, {0, 0}},
        {"get-int(3)", [] { return vexPointerGetInt(3); }, 1, 2, {0, 0}},
        {"get-int(4)", [] { return vexPointerGetInt(4); }, 1, 1, {0, 0}},
        {"get-int(5)", [] { return vexPointerGetInt(5); }, 1, -1, {1, 1}},
        {"get-int(-1)", [] { return vexPointerGetInt(-1); }, 1, -1, {1, 1}},
        {"set-int(0, 1)", [] { return vexPointerSetInt(0, 1); }, 1, 1, {1, 1}},
        {"get-x, not up", [] { return vexPointerGetX(); }, 0, 0, {5, 1}},
        {"get-y, not up", [] { return vexPointerGetY(); }, 0, 0, {5, 1}},
        {"get-touch-x(3), not up", [] { return vexPointerGetTouchX(3); }, 0, 0, {5, 1}},
        {"get-touch-y(0), not up", [] { return vexPointerGetTouchY(0); }, 0, 0, {5, 1}},
        {"get-state(0), not up", [] { return vexPointerGetState(0); }, 0, 0, {0, 0}},
        {"get-touch-state(0), not up", [] { return vexPointerGetTouchState(0); }, 0, 0, {0, 0}},
        {"get-int(0), not up", [] { return vexPointerGetInt(0); }, 0, 0, {0, 0}},
        {"update, not up", [] { return static_cast<int32_t>(vexPointerUpdate()); }, 0, 1, {0, 0}},
    };
    for (int32_t up : {1, 0}) {
        if (up) start();
        for (const Case &c : cases) {
            if (c.up != up) continue;
            SCOPED_TRACE(c.what);
            takeError();
            EXPECT_EQ(c.call(), c.result);
            EXPECT_EQ(takeError(), c.error);
        }
        if (up) stop();
    }
}

// A module that is not up takes nothing from the OS thread.
TEST_F(Pointer, TheSettersWaitForTheModule) {
    vexPointerSetTouchState(1, 1, 10, 10);
    vexPointerSetButtonState(1, 1, 10, 10);
    vexPointerSetPos(3, 4, -1);
    EXPECT_FALSE(vexPointerIsButtonDown(1));
    start();
    EXPECT_EQ(delivered(), (std::vector<Event>{}));
    ASSERT_EQ(vexPointerUpdate(), 0);
    EXPECT_EQ(vexPointerGetState(1), 0);
    EXPECT_EQ(vexPointerGetTouchState(0), 0);
    EXPECT_EQ(vexPointerGetX(), 0);
}

// The end of the module removes its callbacks; a new start begins clean.
TEST_F(Pointer, TheEndRemovesTheCallbacksAndTheState) {
    start();
    vexPointerSetTouchState(3, 1, 10, 10);
    stop();
    ASSERT_EQ(vexDeviceInit(VEX_BIT_POINTER), 0);
    EXPECT_FALSE(vexPointerIsButtonDown(0));
    vexPointerSetTouchState(4, 1, 20, 20);
    EXPECT_EQ(delivered(), (std::vector<Event>{}));
    EXPECT_FALSE(vexCallbacksIsRegistered(VEX_MODULE_POINTER, VEX_POINTER_CB_TOUCH, nullptr, app_->self));
    ASSERT_EQ(vexPointerUpdate(), 0);
    // Identifier 3 was forgotten: 4 took slot 0.
    EXPECT_EQ(vexPointerGetTouchX(0), 20);
}

// The OS thread's changes race the application's frames: every change
// arrives as an event, in order, and the frames only ever see whole states.
TEST_F(Pointer, TheOSThreadAndTheApplicationShareTheState) {
    start();
    constexpr int32_t kRounds = 300;
    std::atomic<bool> done{false};
    std::thread os([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            vexPointerSetTouchState(11, 1, i, i);
            vexPointerSetPos(i + 1, i, 11);
            vexPointerSetButtonState(1, 1, -1, -1);
            vexPointerSetButtonState(1, 0, -1, -1);
            vexPointerSetTouchState(11, 0, i + 1, i);
            (void)vexPointerIsButtonDown(0);
        }
        done = true;
    });
    std::vector<Event> events;
    while (!done) {
        ASSERT_EQ(vexPointerUpdate(), 0);
        const int32_t s = vexPointerGetTouchState(0);
        EXPECT_TRUE(s >= 0 && s <= 7) << s;
        EXPECT_LE(vexPointerGetX(), kRounds);
        for (const Event &e : delivered()) events.push_back(e);
    }
    os.join();
    for (const Event &e : delivered()) events.push_back(e);
    std::vector<Event> expected;
    for (int32_t i = 0; i < kRounds; ++i) {
        expected.push_back(touch(0, 1, i, i));
        expected.push_back(button(0, 1, i, i));
        expected.push_back(touchMotion(0, i + 1, i));
        expected.push_back(motion(i + 1, i));
        expected.push_back(button(1, 1, i + 1, i));
        expected.push_back(button(1, 0, i + 1, i));
        expected.push_back(touch(0, 0, i + 1, i));
        expected.push_back(button(0, 0, i + 1, i));
    }
    EXPECT_EQ(events, expected);
}

}  // namespace
