// The images of apps/events through the whole loader in this process, with
// the default configuration: what an application sees of exit callbacks,
// timers, work posted to a thread, the error notification and pause and
// unpause. Where the platform has to say something (a navigator exit, a
// focus change) a second thread of the test plays it through the fake
// events backend, once the image has registered the callback that is to
// hear it. Only a 32-bit ARM process can run the images.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error_slots.h"
#include "exec/callbacks.h"
#include "platform/services/fake/events_fake.h"
#include "support/eventually.h"
#include "support/loader_run.h"

namespace {

namespace fs = std::filesystem;

using vextest::eventually;

vexEvent platformEvent(int32_t kind, int32_t code = 0) {
    vexEvent e{};
    e.kind = kind;
    e.code = code;
    return e;
}

// The lines of output that start with prefix, in order.
std::vector<std::string> linesStarting(const std::string &output, const std::string &prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// What the platform thread did during a run.
struct Platform {
    bool sawRegistration = false;  // the image registered the callback in time
    bool neededExit = false;       // the image did not end by itself after the events
};

class EventImage : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vex_events_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vexEventsFakeReset();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts apps/events/NAME.vex alone in the directory with vex.kvf holding
    // group [vex] with settings.
    void place(const char *name, const std::string &settings) {
        const std::string file = std::string(name) + ".vex";
        fs::copy_file(fs::path(VEX_APPS_DIR) / "events" / file, dir_ / file);
        std::ofstream(dir_ / "vex.kvf") << "[vex]\n" << settings;
    }

    int32_t run(const char *name, const std::string &settings, std::string &output) {
        place(name, settings);
        return vextest::runLoaderIn(dir_, output, nullptr);
    }

    // Runs the image while a second thread waits for its device callback
    // readyType to be registered, then pushes events. An image still running
    // five seconds later is ended with a navigator exit, so that a missing
    // notification fails the test instead of hanging it.
    int32_t runWithEvents(const char *name, const std::string &settings, int32_t readyType,
                          const std::vector<vexEvent> &events, std::string &output, Platform &platform) {
        place(name, settings);
        std::atomic<bool> ended{false};
        std::thread player([&] {
            platform.sawRegistration = eventually([&] {
                return ended.load() || vexCallbacksIsRegistered(VEX_MODULE_DEVICE, readyType, nullptr, nullptr);
            }) && !ended.load();
            if (!platform.sawRegistration) return;
            for (const vexEvent &e : events) vexEventsFakePush(e);
            if (eventually([&] { return ended.load(); })) return;
            platform.neededExit = true;
            vexEventsFakePush(platformEvent(VEX_EVENT_EXIT_REQUEST));
        });
        const int32_t code = vextest::runLoaderIn(dir_, output, nullptr);
        ended = true;
        player.join();
        return code;
    }

    fs::path dir_;
};

// A navigator exit reaches the exit callback, which picks the status; main
// ends without choosing one.
TEST_F(EventImage, NavigatorExitEndsWithTheCodeTheExitCallbackSets) {
    std::string output;
    Platform platform;
    const int32_t code = runWithEvents("exit_code", "ExitCallbackCode = 41\n", 2,
                                       {platformEvent(VEX_EVENT_EXIT_REQUEST)}, output, platform);
    ASSERT_TRUE(platform.sawRegistration) << output;
    EXPECT_EQ(code, 41) << output;
    EXPECT_EQ(linesStarting(output, "exit: "),
              (std::vector<std::string>{"exit: waiting for the quit",
                                        "exit: the exit callback ran 1 time(s), on main, with the quit requested"}))
        << output;
}

// Each thread's timers fire in the order they fall due, not the order they
// were set, each on the thread that set it and inside that thread's yield,
// and each once.
TEST_F(EventImage, TimersOfTwoThreadsFireInOrderInTheirOwnThreadsYields) {
    std::string output;
    ASSERT_EQ(run("timers", "", output), 0) << output;
    EXPECT_EQ(linesStarting(output, "timers: "), (std::vector<std::string>{
                                                     "timers: main 10 ms on main in a yield",
                                                     "timers: main 20 ms on main in a yield",
                                                     "timers: main 30 ms on main in a yield",
                                                     "timers: worker 5 ms on worker in a yield",
                                                     "timers: worker 15 ms on worker in a yield",
                                                     "timers: worker 25 ms on worker in a yield",
                                                 }))
        << output;
}

// Work main posts to a worker waits for the worker's next yield (main's own
// yields and the worker's semaphore wait leave it alone), runs there once
// with null event data and the posted user data.
TEST_F(EventImage, WorkPostedToAWorkerRunsOnceAtItsNextYield) {
    std::string output;
    ASSERT_EQ(run("enqueue", "", output), 0) << output;
    EXPECT_EQ(linesStarting(output, "enqueue: "),
              (std::vector<std::string>{
                  "enqueue: runs before the worker's first yield: 0",
                  "enqueue: runs after it: 1",
                  "enqueue: ran on the worker in a yield, event data null, the posted user data",
                  "enqueue: runs in all: 1",
              }))
        << output;
}

// The error notification gets the runtime's message first; its answer
// decides whether the runtime still shows it.
TEST_F(EventImage, ErrorNotificationHidesOrPassesTheRuntimesMessage) {
    const std::string message = "vexMallocBase [16 bytes] failed because heap 3 is not created";
    const struct {
        int32_t answer;
        bool shown;
    } cases[] = {{0, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("the callback answers " + std::to_string(c.answer));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string output;
        ASSERT_EQ(run("debug_message", "DebugAnswer = " + std::to_string(c.answer) + "\n", output), 0) << output;
        EXPECT_EQ(linesStarting(output, "debug: "),
                  (std::vector<std::string>{"debug: vexMallocBase on heap 3 gave null",
                                            "debug: the callback ran 1 time(s), told \"" + message + "\", answered " +
                                                std::to_string(c.answer)}))
            << output;
        // The runtime's own line ends with the text; the image's quotes it.
        const size_t runtimeLines = [&] {
            size_t n = 0;
            std::istringstream in(output);
            for (std::string line; std::getline(in, line);)
                if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(),
                                                                   message) == 0)
                    ++n;
            return n;
        }();
        EXPECT_EQ(runtimeLines, c.shown ? 1u : 0u) << output;
    }
}

// Losing the focus pauses the application and gaining it again unpauses
// it: the pause callback and then the unpause callback run, once each, on
// the thread that registered them.
TEST_F(EventImage, FocusLossAndGainRunThePauseAndUnpauseCallbacks) {
    std::string output;
    Platform platform;
    const int32_t code = runWithEvents("pause", "", 1,
                                       {platformEvent(VEX_EVENT_FOCUS, 0), platformEvent(VEX_EVENT_FOCUS, 1)}, output,
                                       platform);
    ASSERT_TRUE(platform.sawRegistration) << output;
    EXPECT_EQ(code, 0) << output;
    EXPECT_FALSE(platform.neededExit) << "the image never saw its unpause\n" << output;
    EXPECT_EQ(linesStarting(output, "pause: "),
              (std::vector<std::string>{"pause: waiting for focus changes", "pause: pause on main",
                                        "pause: unpause on main"}))
        << output;
}

}  // namespace
