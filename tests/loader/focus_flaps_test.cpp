// The focus comes and goes a hundred times while the loader runs image after
// image: each image has two threads that yield, and pause and unpause
// callbacks. Pauses land in every phase of an image's life, its teardown and
// the next one's start included; nothing may hang and no wait of the
// handshake may run to its bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "device/device.h"
#include "exec/global_lock.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "platform/services/fake/events_fake.h"
#include "support/os_loop_fixture.h"
#include "support/runtime_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFlaps = 100;
constexpr int32_t kYieldsPerImage = 15;

std::atomic<bool> g_FlapsDone;
std::atomic<int32_t> g_ImagesRun;
std::atomic<int32_t> g_Pauses;
std::atomic<int32_t> g_Unpauses;
std::atomic<bool> g_WorkerStop;

int32_t VEX_PCS onPause(void *, void *) {
    ++g_Pauses;
    return 0;
}
int32_t VEX_PCS onUnpause(void *, void *) {
    ++g_Unpauses;
    return 0;
}

int32_t VEX_PCS yieldingWorker(void *) {
    vexGlobalLock();
    while (!g_WorkerStop.load()) vexDeviceYield(10);
    vexGlobalUnlock();
    return 0;
}

// One image's run, on the application thread with the global lock held, as
// the loader calls an image.
int32_t flappingImage(void *) {
    vexDeviceGlobals.appRunning = 1;
    ++g_ImagesRun;
    EXPECT_EQ(vexDeviceRegister(0, onPause, nullptr), 0);
    EXPECT_EQ(vexDeviceRegister(1, onUnpause, nullptr), 0);
    g_WorkerStop = false;
    const int32_t worker = vexThreadCreate(yieldingWorker, nullptr, nullptr, 0, nullptr);
    EXPECT_GT(worker, 0);
    for (int32_t i = 0; i < kYieldsPerImage; ++i) vexDeviceYield(10);
    g_WorkerStop = true;
    if (worker > 0) {
        EXPECT_EQ(vexThreadJoin(worker, nullptr), 0);
    }
    // Run again until the focus has stopped changing.
    if (!g_FlapsDone.load()) {
        EXPECT_EQ(vexDeviceExecPushNext(nullptr, nullptr, nullptr), 0);
    }
    vexDeviceSetInt(15, 7);
    vexThreadMainAppThreadDone();
    vexDeviceGlobals.appRunning = 0;
    return 0;
}

// The image record starts with its path, as the loader expects.
void *loadFlapping(const char *path) {
    auto *record = static_cast<char *>(std::calloc(1, 256));
    if (record) std::snprintf(record, 256, "%s", path);
    return record;
}
void deleteFlapping(void *image) { std::free(image); }
int32_t findFlapping(char *name, uint32_t size) {
    std::snprintf(name, size, "flap.vex");
    return 0;
}

class FocusFlaps : public RuntimeTest {};

TEST_F(FocusFlaps, AHundredFocusChangesWhileImagesComeAndGo) {
    g_ExecSeams.load = loadFlapping;
    g_ExecSeams.execute = flappingImage;
    g_ExecSeams.deleteImage = deleteFlapping;
    g_ExecSeams.findExecutable = findFlapping;
    g_FlapsDone = false;
    g_ImagesRun = g_Pauses = g_Unpauses = 0;
    g_vexHandshakeTimeouts = 0;

    char tmpl[] = "/tmp/vexflaps.XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::FILE *f = std::fopen((dir / "flap.vex").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const fs::path old = fs::current_path();
    fs::current_path(dir);

    // A hang would leave nothing to report: say so where the run's standard
    // error goes (the loader's own is captured below), and stop.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    const int realStderr = dup(2);
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(m);
        if (!cv.wait_for(hold, std::chrono::seconds(120), [&] { return finished; })) {
            char line[200];
            const int n = std::snprintf(line, sizeof line,
                                        "focus flaps: the loader hung (%d images, %d pauses, %d unpauses, "
                                        "device state %d, %d handshake timeouts)\n",
                                        g_ImagesRun.load(), g_Pauses.load(), g_Unpauses.load(),
                                        static_cast<int>(vexDeviceGlobals.deviceState),
                                        static_cast<int>(g_vexHandshakeTimeouts.load()));
            if (n > 0 && write(realStderr, line, static_cast<size_t>(n)) < 0) std::abort();
            std::abort();
        }
    });
    std::thread user([] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> pause(0, 12);
        while (g_ImagesRun.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int32_t i = 0; i < kFlaps; ++i) {
            vexEventsFakePush(vextest::event(VEX_EVENT_FOCUS, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            vexEventsFakePush(vextest::event(VEX_EVENT_FOCUS, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
        g_FlapsDone = true;
    });

    testing::internal::CaptureStderr();
    const int32_t code = vexLoaderRunProcess(true);
    const std::string output = testing::internal::GetCapturedStderr();
    user.join();
    {
        std::lock_guard<std::mutex> hold(m);
        finished = true;
    }
    cv.notify_one();
    watchdog.join();
    close(realStderr);
    fs::current_path(old);
    fs::remove_all(dir);

    EXPECT_EQ(code, 7) << output;
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0) << "a wait of the handshake ran to its bound";
    EXPECT_GE(g_ImagesRun.load(), 2);
    // Some pauses reached an image; each that did was ended by its unpause.
    EXPECT_GT(g_Pauses.load(), 0);
    EXPECT_EQ(g_Unpauses.load(), g_Pauses.load());
}

}  // namespace
