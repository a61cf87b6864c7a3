// Pausing the application from the OS thread's loop over the fake events
// backend, with two application threads: the test's thread, which has the
// pause and unpause callbacks and so runs the suspend sequence, and a second
// one that only yields. The module hooks count their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device.h"
#include "exec/thread_fixture.h"
#include "exports_decl.h"
#include "platform/services/fake/events_fake.h"
#include "support/app_thread_scope.h"
#include "support/os_loop_fixture.h"

namespace {

using vextest::event;
using vextest::eventually;

struct Counts {
    std::atomic<int32_t> mediaSuspends{0};  // sound, audio and video together
    std::atomic<int32_t> mediaResumes{0};
    std::atomic<int32_t> keyboardClears{0};
};
Counts *g_Counts;

void mediaSuspended() { ++g_Counts->mediaSuspends; }
void mediaResumed() { ++g_Counts->mediaResumes; }
void keyboardCleared() { ++g_Counts->keyboardClears; }

struct Note {
    int32_t type;
    std::thread::id thread;
    int32_t state;  // the device state when it ran
    bool operator==(const Note &) const = default;
};
std::mutex g_NotesLock;
std::vector<Note> g_Notes;

int32_t VEX_PCS onPauseOrUnpause(void *, void *user) {
    std::lock_guard<std::mutex> hold(g_NotesLock);
    g_Notes.push_back({static_cast<int32_t>(reinterpret_cast<intptr_t>(user)), std::this_thread::get_id(),
                       vexDeviceGlobals.deviceState.load()});
    return 0;
}

std::vector<Note> notes() {
    std::lock_guard<std::mutex> hold(g_NotesLock);
    return g_Notes;
}

class Suspend : public vextest::OSLoopTest {
protected:
    void SetUp() override {
        OSLoopTest::SetUp();
        g_Counts = &counts_;
        g_Notes.clear();
        g_vexHandshakeTimeouts = 0;
        saved_ = g_vexSuspendHooks;
        for (auto *slot : {&g_vexSuspendHooks.soundSuspend, &g_vexSuspendHooks.audioSuspend,
                           &g_vexSuspendHooks.videoSuspend})
            *slot = mediaSuspended;
        for (auto *slot : {&g_vexSuspendHooks.soundResume, &g_vexSuspendHooks.audioResume,
                           &g_vexSuspendHooks.videoResume})
            *slot = mediaResumed;
        g_vexSuspendHooks.keyboardClear = keyboardCleared;
        app_ = std::make_unique<vextest::AppThreadScope>();
        ASSERT_EQ(vexDeviceRegister(0, onPauseOrUnpause, reinterpret_cast<void *>(intptr_t{0})), 0);
        ASSERT_EQ(vexDeviceRegister(1, onPauseOrUnpause, reinterpret_cast<void *>(intptr_t{1})), 0);
        other_.start([this] {
            while (!stop_.load()) {
                vexGlobalLock();
                vexDeviceYield(10);
                vexGlobalUnlock();
                ++otherYields_;
            }
        });
        ASSERT_TRUE(eventually([this] { return otherYields_.load() > 2; }));
    }
    void TearDown() override {
        stop_ = true;
        other_.join();
        app_.reset();
        g_vexSuspendHooks = saved_;
        g_vexSuspendEntrySeam = nullptr;
        g_vexHandshakeWaitMs = 5000;
        vexDeviceGlobals.quietSuspend = 0;
        g_Counts = nullptr;
        OSLoopTest::TearDown();
    }
    // Paused: the others stopped by the pausing thread, which is parked too.
    // (Both threads also count as suspended while they sleep in a yield.)
    bool paused() const {
        return std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load() != 0 &&
               vexTestIsSuspended(app_->self) && other_.suspended();
    }
    // Full yields (of 10 ms: shorter ones soon after a full one only tick) on
    // the test's thread, as an application's main loop does, until
    // done says so; a yield more after that.
    template <typename F>
    bool yieldUntil(F done) {
        vexGlobalLock();
        bool ok = false;
        for (int i = 0; i < 4000 && !ok; ++i) {
            vexDeviceYield(10);
            ++mainYields_;
            ok = done();
        }
        vexDeviceYield(10);
        vexGlobalUnlock();
        return ok;
    }
    Counts counts_;
    vexSuspendHooks saved_{};
    std::unique_ptr<vextest::AppThreadScope> app_;
    vexTestWorker other_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> otherYields_{0};
    std::atomic<int64_t> mainYields_{0};
};

struct Case {
    const char *name;
    bool quiet;
    bool quitWhilePaused;  // a navigator exit instead of the focus coming back
    std::vector<int32_t> notified;
    int32_t stateWhilePaused;
    int32_t stateAfter;
    int32_t mediaSuspends;
    int32_t mediaResumes;
    int32_t keyboardClears;
};

TEST_F(Suspend, FocusLossParksEveryThreadUntilTheFocusReturnsOrAQuitComes) {
    const Case cases[] = {
        {"focus lost and regained", false, false, {0, 1}, VEX_STATE_PAUSED, VEX_STATE_RUNNING, 3, 3, 1},
        {"quiet", true, false, {}, VEX_STATE_RUNNING, VEX_STATE_RUNNING, 0, 0, 0},
        // The media stay stopped for an application that is going.
        {"quit while paused", false, true, {0, 1}, VEX_STATE_PAUSED, VEX_STATE_QUITTING, 3, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_Notes.clear();
        counts_.mediaSuspends = counts_.mediaResumes = counts_.keyboardClears = 0;
        vexDeviceGlobals.quietSuspend = c.quiet ? 1 : 0;
        vexDeviceGlobals.quitRequest = 0;
        vexDeviceGlobals.deviceState = VEX_STATE_RUNNING;

        // The user: once the application is paused, watch that nothing of it
        // runs, then give the focus back (or close it).
        std::atomic<bool> sawPause{false}, done{false};
        std::atomic<int32_t> stateWhilePaused{-1};
        std::atomic<int64_t> yieldsWhilePaused{-1};
        std::thread user([&] {
            if (eventually([this] { return paused(); })) {
                sawPause = true;
                stateWhilePaused = vexDeviceGlobals.deviceState.load();
                const int64_t at = otherYields_.load() + mainYields_.load();
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                yieldsWhilePaused = otherYields_.load() + mainYields_.load() - at;
            }
            vexEventsFakePush(c.quitWhilePaused ? event(VEX_EVENT_EXIT_REQUEST) : event(VEX_EVENT_FOCUS, 1));
            eventually([] { return vexDeviceGlobals.suspendSignalled.load() == 0; });
            done = true;
        });
        vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
        EXPECT_TRUE(yieldUntil([&] { return done.load(); }));
        user.join();

        EXPECT_TRUE(sawPause.load());
        EXPECT_EQ(stateWhilePaused.load(), c.stateWhilePaused);
        EXPECT_EQ(yieldsWhilePaused.load(), 0);
        std::vector<Note> expected;
        const int32_t states[] = {VEX_STATE_PAUSED, c.stateAfter};
        for (int32_t type : c.notified) expected.push_back({type, std::this_thread::get_id(), states[type]});
        EXPECT_EQ(notes(), expected);
        EXPECT_EQ(counts_.mediaSuspends.load(), c.mediaSuspends);
        EXPECT_EQ(counts_.mediaResumes.load(), c.mediaResumes);
        EXPECT_EQ(counts_.keyboardClears.load(), c.keyboardClears);
        EXPECT_EQ(vexDeviceGlobals.deviceState.load(), c.stateAfter);
        EXPECT_EQ(vexDeviceCheckPauseRequest(), c.quiet ? 0 : 1);
        EXPECT_EQ(vexDeviceCheckQuitRequest(), c.quitWhilePaused ? 1 : 0);
        EXPECT_EQ(std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load(), 0);
        const int64_t after = otherYields_.load();
        EXPECT_TRUE(eventually([&] { return otherYields_.load() > after + 2; })) << "the other thread stayed parked";
        EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0) << "a wait of the handshake ran to its bound";
    }
}

// The OS thread gave up waiting for the pause (its bound, shortened here)
// and the focus came back while the application was still entering its
// suspend: the application must not park for a resume that has been.
TEST_F(Suspend, AResumeWhileTheApplicationEntersItsSuspendIsNotLost) {
    g_vexHandshakeWaitMs = 30;
    static std::atomic<bool> resumed;
    resumed = false;
    g_vexSuspendEntrySeam = [] {
        g_vexSuspendEntrySeam = nullptr;
        // The wait for the pause has begun with the short bound; the wait
        // for the resume gets the whole one.
        g_vexHandshakeWaitMs = 5000;
        vexEventsFakePush(event(VEX_EVENT_FOCUS, 1));
        resumed = eventually([] { return vexDeviceGlobals.suspendSignalled.load() == 0; });
    };
    // Should the application park all the same, let it go after a while so
    // that the test ends and says so.
    std::atomic<bool> finished{false}, rescued{false};
    std::thread guard([&] {
        for (int i = 0; i < 3000 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (finished.load()) return;
        rescued = true;
        vexThreadResumeAll();
    });
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
    EXPECT_TRUE(yieldUntil([] { return resumed.load() && vexDeviceGlobals.deviceState.load() == VEX_STATE_RUNNING; }));
    finished = true;
    guard.join();

    EXPECT_FALSE(rescued.load()) << "the application parked after its resume";
    EXPECT_TRUE(resumed.load());
    const std::thread::id self = std::this_thread::get_id();
    EXPECT_EQ(notes(), (std::vector<Note>{{0, self, VEX_STATE_PAUSED}, {1, self, VEX_STATE_RUNNING}}));
    // Nothing was stopped, so nothing is started again.
    EXPECT_EQ(counts_.mediaSuspends.load(), 0);
    EXPECT_EQ(counts_.mediaResumes.load(), 0);
    EXPECT_EQ(std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load(), 0);
    const int64_t after = otherYields_.load();
    EXPECT_TRUE(eventually([&] { return otherYields_.load() > after + 2; })) << "the other thread stayed parked";
    // Only the OS thread's wait for the pause reached its (short) bound.
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 1);
}

}  // namespace
