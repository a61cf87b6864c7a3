// The sound output over the fake pcm device: what the output thread writes
// and at what pace, which device it opens as the route moves, and how it
// starts, stops and recovers. The mixer is not involved: a generator of the
// test's own numbers every sample it hands out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound.h"
#include "platform/services/fake/pcm_fake.h"
#include "platform/services/services.h"
#include "platform/sound_platform.h"

namespace {

constexpr int32_t kWait = 10000;  // ms: only a broken output waits this long

// Numbers the samples 0, 1, 2... across buffers, so that a lost or repeated
// piece shows where it happened.
struct Generator {
    // These are atomic because the test reads them while the output thread is generating.
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> lastCount{0};
    std::atomic<int32_t> channels{1};
    uint16_t next = 0;  // the output thread's alone
};

// `count` is in frames, so stereo writes two values for each. The numbering wraps after 65535. The
// call counter goes up last, so a test that sees a new call also finds that call's lastCount.
void generate(void *context, int16_t *buffer, int32_t count) {
    Generator *g = static_cast<Generator *>(context);
    const int32_t values = count * g->channels.load();
    for (int32_t i = 0; i < values; ++i) buffer[i] = static_cast<int16_t>(g->next++);
    g->lastCount.store(count);
    g->calls.fetch_add(1);
}

// Copies the recorded bytes into 16-bit samples, so nothing depends on how the byte buffer is
// aligned.
std::vector<int16_t> samplesOf(const vexPcmFakeOpen &open) {
    std::vector<int16_t> out(open.bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), open.bytes.data(), out.size() * 2);
    return out;
}

// The index of the first sample that breaks the count from `first`, or the
// number of samples when none does.
size_t firstBreak(const std::vector<int16_t> &s, size_t from, uint16_t first) {
    for (size_t i = from; i < s.size(); ++i) {
        // Both sides are cut to 16 bits so that the comparison survives the generator's wrap. With
        // from 500 and first 2048, sample 500 must be 2048, sample 501 must be 2049, and so on.
        if (static_cast<uint16_t>(s[i]) != static_cast<uint16_t>(first + (i - from))) return i;
    }
    return s.size();
}

vexPcmRoute route(const char *defaultPath, const char *mainPath, int32_t hdmiChannels) {
    vexPcmRoute r{};
    // Copying one byte less than the array leaves the zero from the initialisation as terminator,
    // even for a path that is too long.
    std::strncpy(r.defaultPath, defaultPath, sizeof r.defaultPath - 1);
    std::strncpy(r.mainPath, mainPath, sizeof r.mainPath - 1);
    r.hdmiChannels = hdmiChannels;
    return r;
}

std::atomic<int32_t> g_created{0};
vexThreadId_platform countingCreate(const vexThreadCreateRequest_platform *request) {
    g_created.fetch_add(1);
    return vexThreadCreate_platform(request);
}
// Stands for a failed creation by returning no id. It does not touch g_created, so a test that
// uses it counts only the later, real attempt.
vexThreadId_platform refusingCreate(const vexThreadCreateRequest_platform *) { return nullptr; }

bool waitFor(const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        vexPcmFakeReset();
        // Takes the current set and swaps only the pcm backend. The set is installed by address,
        // so a test that later assigns services_.pcm changes the backend without installing it
        // again.
        services_ = *vexServicesGet();
        services_.pcm = vexPcmFake();
        vexServicesSet(&services_);
        globals_.generateFunction = generate;
        globals_.generateContext = &gen_;
        g_created.store(0);
        g_vexSoundThreadCreate = countingCreate;
    }
    void TearDown() override {
        // The gate is opened first, since a thread held in a gated write could not finish and let
        // the shutdown complete. The services are cleared last because services_ dies with the
        // fixture.
        vexPcmFakeSetGate(0);
        SND1_Shutdown();
        g_vexSoundThreadCreate = vexThreadCreate_platform;
        vexServicesSet(nullptr);
    }

    int32_t init(bool stereo) {
        const int32_t ok = SND1_Init(&globals_, stereo);
        // Only SND1_Init settles the channel count, and the generator needs it before the thread
        // starts; otherwise a stereo buffer would be only half filled.
        gen_.channels.store(globals_.outputChannels);
        return ok;
    }
    // Starts with the gate closed: the thread then waits in its first write.
    void startGated() {
        vexPcmFakeSetGate(1);
        SND1_Start();
        ASSERT_EQ(vexPcmFakeWaitWrites(1, kWait), 1);
    }
    // Lets n writes finish; returns once the thread is in the next one, so
    // everything they wrote is recorded.
    void letThrough(int32_t n) {
        // A write counts when the thread enters it. With 1 before and 3 released, waiting for 4
        // means three writes are done and the fourth is held at the gate.
        const int32_t before = vexPcmFakeGetStats().writes;
        vexPcmFakeRelease(n);
        ASSERT_EQ(vexPcmFakeWaitWrites(before + n, kWait), 1) << "the output stopped writing";
    }
    std::string lastDevice() {
        // The list holds refused opens too, so this is the device last asked for, not necessarily
        // one that is open.
        const std::vector<vexPcmFakeOpen> opens = vexPcmFakeOpens();
        return opens.empty() ? "(none)" : opens.back().device;
    }

    vexServices services_{};
    vexSoundGlobalsRecord globals_{};
    Generator gen_;
};

TEST_F(SoundOutput, EachBufferIsFourKilobytesOfFramesInMonoAndStereo) {
    struct Case {
        bool stereo;
        int32_t frames;
    };
    // 4096 bytes are 2048 mono frames of two bytes, or 1024 stereo frames of four.
    for (const Case c : {Case{false, 2048}, Case{true, 1024}}) {
        SCOPED_TRACE(c.stereo ? "stereo" : "mono");
        vexPcmFakeReset();
        gen_.calls.store(0);
        gen_.next = 0;
        ASSERT_EQ(init(c.stereo), 1);
        EXPECT_EQ(globals_.outputChannels, c.stereo ? 2 : 1);
        startGated();
        letThrough(3);
        // Once the gate is open the thread may write further buffers before the shutdown. The
        // checks therefore ask for whole buffers and at least three, not for an exact size.
        vexPcmFakeSetGate(0);
        SND1_Shutdown();
        EXPECT_EQ(gen_.lastCount.load(), c.frames);
        const std::vector<vexPcmFakeOpen> opens = vexPcmFakeOpens();
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].channels, c.stereo ? 2 : 1);
        EXPECT_EQ(opens[0].requestedRate, 48000);
        EXPECT_EQ(opens[0].bytes.size() % 4096, 0u);
        EXPECT_GE(opens[0].bytes.size(), 3u * 4096);
        const std::vector<int16_t> s = samplesOf(opens[0]);
        EXPECT_EQ(firstBreak(s, 0, 0), s.size());
        EXPECT_EQ(vexPcmFakeGetStats().open, 0);
    }
}

TEST_F(SoundOutput, TheDevicesRateIsAdoptedAndAReopenKeepsIt) {
    vexPcmFakeSetRate(44100);
    const vexPcmRoute speaker = route("speaker", "", 0);
    vexPcmFakeSetRoute(&speaker);
    ASSERT_EQ(init(false), 1);
    // The output asks for 48000 and accepts the 44100 that the device offers.
    EXPECT_EQ(SND1_GetSamplesPerSecond(), 44100);
    EXPECT_EQ(globals_.samplesPerSecond, 44100);

    startGated();
    // The device could now run at 48000, but the mixer already works at 44100, so the reopening
    // must ask for that rate.
    vexPcmFakeSetRate(48000);
    const vexPcmRoute headphones = route("headphones", "", 0);
    vexPcmFakeSetRoute(&headphones);
    // The thread is held in a write when the route changes. Letting that write finish brings it
    // round to notice the new route and reopen.
    letThrough(1);
    const std::vector<vexPcmFakeOpen> opens = vexPcmFakeOpens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].requestedRate, 48000);
    EXPECT_EQ(opens[1].device, "headphones");
    EXPECT_EQ(opens[1].requestedRate, 44100);  // the mixer's rate is asked for again
    EXPECT_EQ(SND1_GetSamplesPerSecond(), 44100);
}

TEST_F(SoundOutput, OpeningFollowsTheRouteThenThePreferredDevice) {
    struct Case {
        const char *name;
        bool hasRoute;  // false: the backend has no route at all
        vexPcmRoute route;
        const char *failing;  // a device that refuses, or null
        std::vector<std::string> tried;
    };
    // An empty name stands for the preferred device. An HDMI default counts only when it has
    // channels and otherwise gives way to the main path; a routed device that refuses is followed
    // by one try of the preferred one.
    const Case cases[] = {
        {"no route hook", false, route("", "", 0), nullptr, {""}},
        {"empty route", true, route("", "", 0), nullptr, {""}},
        {"default device", true, route("speaker", "main", 2), nullptr, {"speaker"}},
        {"hdmi without channels", true, route("hdmi0", "speaker", 0), nullptr, {"speaker"}},
        {"hdmi with channels", true, route("hdmi0", "speaker", 2), nullptr, {"hdmi0"}},
        {"routed device refuses", true, route("speaker", "", 0), "speaker", {"speaker", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SND1_Shutdown();
        vexPcmFakeReset();
        // This copy lives for one round only, so the round shuts the output down before it ends,
        // and the fixture's pointer is put back after the loop.
        vexPcmBackend noRoute = *vexPcmFake();
        noRoute.route = nullptr;
        services_.pcm = c.hasRoute ? vexPcmFake() : &noRoute;
        if (c.hasRoute) vexPcmFakeSetRoute(&c.route);
        if (c.failing != nullptr) vexPcmFakeFailDevice(c.failing);
        ASSERT_EQ(init(false), 1);
        std::vector<std::string> tried;
        for (const vexPcmFakeOpen &o : vexPcmFakeOpens()) tried.push_back(o.device);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(vexPcmFakeGetStats().open, 1);
        SND1_Shutdown();
    }
    services_.pcm = vexPcmFake();
}

TEST_F(SoundOutput, ShortWritesAfterUnderrunOrReadyAreMadeWholeOthersAbandonTheRest) {
    struct Case {
        const char *name;
        int32_t status;
        bool whole;
    };
    // The first write takes only 1000 of the 4096 bytes, and the status pushed below decides what
    // becomes of the other 3096.
    const Case cases[] = {
        {"underrun", VEX_PCM_STATE_UNDERRUN, true},
        {"ready", VEX_PCM_STATE_READY, true},
        {"other state", VEX_PCM_STATE_OTHER, false},
        {"status fails", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SND1_Shutdown();
        vexPcmFakeReset();
        gen_.next = 0;
        ASSERT_EQ(init(false), 1);
        // The short write and its status are set up before the thread starts, so they hit the very
        // first buffer.
        vexPcmFakeScriptWrites(1000, 1);
        vexPcmFakePushStatus(c.status);
        startGated();
        // Made whole, the three writes are 1000, 3096 and 4096 bytes, which is two buffers.
        // Abandoned, they are 1000, 4096 and 4096, and the second buffer starts at sample number
        // 2048.
        letThrough(3);
        const std::vector<int16_t> s = samplesOf(vexPcmFakeOpens().at(0));
        const vexPcmFakeStats st = vexPcmFakeGetStats();
        if (c.whole) {
            // 1000 bytes, the other 3096 after a prepare, then the next buffer.
            ASSERT_EQ(s.size(), 2u * 2048);
            EXPECT_EQ(firstBreak(s, 0, 0), s.size());
            EXPECT_EQ(st.prepares, 1);
        } else {
            // 500 samples of the first buffer, then the next two buffers whole.
            ASSERT_EQ(s.size(), 500u + 2 * 2048);
            EXPECT_EQ(firstBreak(s, 0, 0), 500u);
            EXPECT_EQ(firstBreak(s, 500, 2048), s.size());
            EXPECT_EQ(st.prepares, 0);
        }
        vexPcmFakeSetGate(0);
        SND1_Shutdown();
    }
}

TEST_F(SoundOutput, StopReturnsWhileTheDeviceKeepsTakingNothing) {
    ASSERT_EQ(init(false), 1);
    vexPcmFakeScriptWrites(0, 1000000);  // a device that is ready and takes nothing, for ever
    SND1_Start();
    // The thread gives up on a buffer and goes on to the next one.
    ASSERT_TRUE(waitFor([&] { return gen_.calls.load() >= 3; }));
    // That this call returns at all is the main check, as the device never accepts a byte.
    SND1_Stop();
    const int32_t writes = vexPcmFakeGetStats().writes;
    EXPECT_GE(writes, gen_.calls.load());
    // Every buffer gets at least one write and on average no more than eight, so the retries on a
    // stuck device are bounded.
    EXPECT_LE(writes, 8 * gen_.calls.load());
    EXPECT_EQ(globals_.outputThreadRunning.load(), 0);
}

TEST_F(SoundOutput, StartTwiceMakesOneThreadAndStopWithoutOneDoesNothing) {
    ASSERT_EQ(init(false), 1);
    // Stopping before any start must neither create a thread nor upset the running flag.
    SND1_Stop();
    EXPECT_EQ(g_created.load(), 0);
    EXPECT_EQ(globals_.outputThreadRunning.load(), 0);
    SND1_Start();
    SND1_Start();
    EXPECT_EQ(g_created.load(), 1);
    EXPECT_EQ(globals_.outputThreadRunning.load(), 1);
    SND1_Stop();
    SND1_Stop();
    EXPECT_EQ(globals_.outputThreadRunning.load(), 0);
    EXPECT_EQ(g_created.load(), 1);
}

TEST_F(SoundOutput, AThreadThatCannotBeCreatedLeavesTheOutputStartable) {
    ASSERT_EQ(init(false), 1);
    g_vexSoundThreadCreate = refusingCreate;
    SND1_Start();
    // A failed creation has to take the running flag back, or the second SND1_Start would believe
    // a thread exists and do nothing.
    EXPECT_EQ(globals_.outputThreadRunning.load(), 0);
    g_vexSoundThreadCreate = countingCreate;
    SND1_Start();
    EXPECT_EQ(vexPcmFakeWaitWrites(1, kWait), 1);
    EXPECT_EQ(g_created.load(), 1);
}

TEST_F(SoundOutput, AfterAFailedReopenNothingWritesAndStopStartSoundsAgain) {
    const vexPcmRoute speaker = route("speaker", "", 0);
    vexPcmFakeSetRoute(&speaker);
    ASSERT_EQ(init(false), 1);
    startGated();
    vexPcmFakeFailNextOpens(2);  // the new route and the preferred device
    const vexPcmRoute hdmi = route("hdmi0", "", 2);
    vexPcmFakeSetRoute(&hdmi);
    vexPcmFakeRelease(1);
    // Three opens are the speaker, the refused hdmi0 and the refused preferred device. With none
    // open, the output has given up.
    ASSERT_TRUE(waitFor([] { return vexPcmFakeOpens().size() == 3 && vexPcmFakeGetStats().open == 0; }));
    vexPcmFakeSetGate(0);
    // Gives a thread that wrongly kept going time to show itself; the count must stay at the one
    // write released above.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vexPcmFakeGetStats().writes, 1);
    EXPECT_EQ(vexPcmFakeGetStats().closedWrites, 0);

    const int32_t before = gen_.calls.load();
    SND1_Stop();
    // Both scripted failures are used up, so the fresh start opens the current route, hdmi0, as
    // the fourth attempt.
    SND1_Start();
    ASSERT_EQ(vexPcmFakeWaitWrites(3, kWait), 1);
    const std::vector<vexPcmFakeOpen> opens = vexPcmFakeOpens();
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[3].device, "hdmi0");
    EXPECT_EQ(opens[3].ok, 1);
    EXPECT_GT(gen_.calls.load(), before);
    SND1_Stop();
    EXPECT_FALSE(vexPcmFakeOpens()[3].bytes.empty());
    EXPECT_EQ(vexPcmFakeGetStats().closedWrites, 0);
}

TEST_F(SoundOutput, TheDeviceMovesOnlyWhenTheChosenRouteChanges) {
    struct Step {
        const char *name;
        vexPcmRoute route;
        size_t opens;        // opens asked so far
        const char *device;  // the device open afterwards
    };
    // The rows build on each other and `opens` is cumulative: it rises only when the chosen device
    // changes, from speaker to hdmi0 in the third row and back in the last. An empty route in
    // mid-play keeps hdmi0, although at the first opening it would mean the preferred device.
    const Step steps[] = {
        {"another hdmi count, same default", route("speaker", "", 2), 1, "speaker"},
        {"hdmi default without channels: the main device, as before", route("hdmi0", "speaker", 0), 1, "speaker"},
        {"hdmi gets channels", route("hdmi0", "speaker", 2), 2, "hdmi0"},
        {"more hdmi channels", route("hdmi0", "speaker", 6), 2, "hdmi0"},
        {"no route at all keeps the device", route("", "", 0), 2, "hdmi0"},
        {"hdmi default loses its channels", route("hdmi0", "speaker", 0), 3, "speaker"},
    };
    const vexPcmRoute speaker = route("speaker", "", 0);
    vexPcmFakeSetRoute(&speaker);
    // A reopen that fell back on the preferred device would find none.
    vexPcmFakeFailDevice("");
    ASSERT_EQ(init(false), 1);
    startGated();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        vexPcmFakeSetRoute(&s.route);
        letThrough(1);
        EXPECT_EQ(vexPcmFakeOpens().size(), s.opens);
        EXPECT_EQ(lastDevice(), s.device);
        EXPECT_EQ(vexPcmFakeGetStats().open, 1);
    }
    EXPECT_EQ(vexPcmFakeGetStats().closedWrites, 0);
}

TEST_F(SoundOutput, StereoThatCannotOpenLeavesNothingBehindForTheMonoTry) {
    vexPcmFakeFailNextOpens(1);
    // Stereo without a device is refused with 0, whereas mono falls back on the null sink. That
    // lets the caller try mono next.
    EXPECT_EQ(init(true), 0);
    EXPECT_EQ(vexPcmFakeGetStats().open, 0);
    // With no successful init behind it, starting must not create a thread.
    SND1_Start();
    EXPECT_EQ(g_created.load(), 0);
    EXPECT_EQ(SND1_GetSamplesPerSecond(), 0);

    ASSERT_EQ(init(false), 1);
    const std::vector<vexPcmFakeOpen> opens = vexPcmFakeOpens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].channels, 2);
    EXPECT_EQ(opens[0].ok, 0);
    EXPECT_EQ(opens[1].channels, 1);
    EXPECT_EQ(opens[1].ok, 1);
    EXPECT_EQ(globals_.outputChannels, 1);
}

TEST_F(SoundOutput, WithNoDeviceTheNullSinkKeepsSoundTimedWithoutSpinning) {
    vexPcmFakeFailDevice("");
    ASSERT_EQ(init(false), 1);
    EXPECT_EQ(SND1_GetSamplesPerSecond(), 48000);
    EXPECT_EQ(vexPcmFakeGetStats().open, 0);
    SND1_Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    SND1_Stop();
    // 2048 frames at 48000 Hz are 43 ms: about nine passes.
    EXPECT_GE(gen_.calls.load(), 2);
    EXPECT_LE(gen_.calls.load(), 40);
    // The null sink never goes through the pcm backend, so the fake sees no write.
    EXPECT_EQ(vexPcmFakeGetStats().writes, 0);
}

}  // namespace
