// The mixer's generator driven directly: a mixer of 24 channels, samples
// started with vexChannelPlay, buffers compared value for value with tables
// worked out by hand. Samples live in vectors of exactly their size, so a
// read past a sample's end is a heap overflow AddressSanitizer reports.
#include <gtest/gtest.h>

#include <vector>

#include "audio/sound.h"
#include "memory/memory.h"

namespace {

using Values = std::vector<int16_t>;

// What the stop callback heard.
struct StopLog {
    int32_t calls = 0;
    int32_t channel = -1;
};

VEX_PCS int32_t onStop(void *event, void *user) {
    auto *log = static_cast<StopLog *>(user);
    auto *e = static_cast<vexSoundStopEvent *>(event);
    ++log->calls;
    log->channel = e->channel;
    EXPECT_EQ(e->repeatsLeft, 0);
    EXPECT_EQ(e->newData, nullptr);
    EXPECT_EQ(e->newLength, 0);
    return 0;
}

// An end-sample callback's answers, one per call (the last one repeats),
// and what it was told.
struct NewData {
    const Values *data;  // null: none
    int32_t length;
};
struct EndScript {
    std::vector<int32_t> results;
    std::vector<NewData> newData;  // per call
    std::vector<int32_t> repeatsSeen;
};

VEX_PCS int32_t onEnd(void *event, void *user) {
    auto *s = static_cast<EndScript *>(user);
    auto *e = static_cast<vexSoundEndSampleEvent *>(event);
    size_t call = s->repeatsSeen.size();
    s->repeatsSeen.push_back(e->repeatsLeft);
    EXPECT_EQ(e->newData, nullptr);
    EXPECT_EQ(e->newLength, 0);
    if (call < s->newData.size() && s->newData[call].data) {
        e->newData = const_cast<int16_t *>(s->newData[call].data->data());
        e->newLength = s->newData[call].length;
    }
    return s->results[call < s->results.size() ? call : s->results.size() - 1];
}

// A generate callback's answers, one per call (the last one repeats): it
// writes value into min(made, count) frames (both sides in stereo, the right
// one negated) and returns made.
struct GenStep {
    int32_t made;
    bool end;
    int16_t value;
};
struct GenScript {
    std::vector<GenStep> steps;
    std::vector<vexSoundGenAudioEvent> seen;
};

VEX_PCS int32_t onGenerate(void *event, void *user) {
    auto *s = static_cast<GenScript *>(user);
    auto *e = static_cast<vexSoundGenAudioEvent *>(event);
    size_t call = s->seen.size();
    s->seen.push_back(*e);
    const GenStep &step = s->steps[call < s->steps.size() ? call : s->steps.size() - 1];
    int32_t n = step.made < e->count ? step.made : e->count;
    for (int32_t i = 0; i < n; ++i) {
        if (e->stereo) {
            vexSoundWrite(e->target + 2 * i, step.value, e->mix != 0);
            vexSoundWrite(e->target + 2 * i + 1, -step.value, e->mix != 0);
        } else {
            vexSoundWrite(e->target + i, step.value, e->mix != 0);
        }
    }
    if (step.end) e->endFlag = 1;
    return step.made;
}

struct MixerTest : ::testing::Test {
    CAudioMixer m{};
    CChannelPCM ch[kVexSoundChannels]{};
    StopLog stops;

    void SetUp() override {
        for (int32_t i = 0; i < kVexSoundChannels; ++i) {
            ch[i] = CChannelPCM{};
            ch[i].index = i;
            ch[i].volume = ch[i].requestedVolume = 256;
            ch[i].rate = kVexSoundDefaultRate;
            ch[i].stopAudioCallback = onStop;
            ch[i].stopAudioData = &stops;
            m.channels[i] = &ch[i];
        }
        m.activeMask = 0;
        m.pendingMask = 0;
        m.channelCount = kVexSoundChannels;
        m.masterVolume = 256;
        m.outputRate = 48000;
        m.defaultRate = kVexSoundDefaultRate;
        g_vexSoundFadingValue = kVexSoundDefaultFade;
    }
    void TearDown() override {
        vexFreeOS(m.monoBuffer);
        g_vexSoundFadingValue = kVexSoundDefaultFade;
    }

    void play(int32_t i, const Values &s, int32_t repeat, int32_t loop = 0, int32_t rate = -1) {
        ch[i].rate = rate < 0 ? m.outputRate : rate;
        vexChannelPlay(&ch[i], s.data(), s.data() + s.size(), repeat, s.data() + loop, m.outputRate);
        m.activeMask |= 1u << i;
    }
    Values run(int32_t frames, bool stereo = false) {
        Values out(static_cast<size_t>(frames) * (stereo ? 2 : 1), 0x5A5A);
        vexMixerGenerateAudio(&m, out.data(), frames, stereo);
        return out;
    }
};

TEST(MixerStep, RoundsTheRateOverTheOutputRate) {
    struct Case {
        int32_t rate, outputRate, step;
    } cases[] = {
        {48000, 48000, 4096}, {22050, 48000, 1882}, {22050, 44100, 2048}, {11000, 44100, 1022},
        {44100, 48000, 3763}, {96000, 48000, 8192}, {1, 8192, 1},         // a half rounds up
        {22050, 0, 4096},     {22050, -1, 4096},    // no output rate known
        {0, 48000, 0},        {-5, 48000, 0},       {0x40000, 8000, 0xFFFF}, {0x7FFFFFFF, 1, 0xFFFF},
    };
    for (const Case &c : cases) EXPECT_EQ(vexMixerStep(c.rate, c.outputRate), c.step) << c.rate << " at " << c.outputRate;
}

// At the output rate the samples are copied, scaled by the volume, and the
// channel's end clears the rest of a buffer it writes; a channel generated
// before it (channel 1) makes it add instead, with saturation.
TEST_F(MixerTest, CopyPathScalesAndSaturates) {
    const Values sample = {1000, -1000, 32767, -32768, 3};
    const Values base(8, 7);
    struct Case {
        int16_t volume;
        bool over;  // channel 1 plays base first
        Values expected;
    } cases[] = {
        {256, false, {1000, -1000, 32767, -32768, 3, 0, 0, 0}},
        {128, false, {500, -500, 16383, -16384, 1, 0, 0, 0}},
        {0, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {256, true, {1007, -993, 32767, -32761, 10, 7, 7, 7}},
        {128, true, {507, -493, 16390, -16377, 8, 7, 7, 7}},
        {0, true, {7, 7, 7, 7, 7, 7, 7, 7}},
    };
    for (const Case &c : cases) {
        SetUp();
        stops = {};
        play(0, sample, 1);
        ch[0].volume = c.volume;
        if (c.over) play(1, base, 1);
        EXPECT_EQ(run(8), c.expected) << "volume " << c.volume << (c.over ? " over another" : "");
        EXPECT_EQ(ch[0].position, nullptr);
        EXPECT_EQ(stops.calls, c.over ? 2 : 1);
        EXPECT_EQ(m.activeMask.load(), 0u);
    }
}

// Other rates interpolate in 20.12; the last pass glides from its last
// sample to silence, the others join into the loop start from it.
TEST_F(MixerTest, ResampledChannels) {
    struct Case {
        const char *what;
        int32_t outputRate, rate;
        Values sample;
        int32_t loop, repeat;
        int16_t volume;
        Values expected;
        bool playing;  // afterwards
    } cases[] = {
        {"step 1882, glide", 48000, 22050, {0, 4096, 8192, 4096}, 0, 1, 256,
         {0, 1882, 3764, 5646, 7528, 6974, 5092, 3210, 1328, 0, 0, 0}, false},
        {"step 1882, negative slopes", 48000, 22050, {-1000, 3001}, 0, 1, 256, {-1000, 838, 2676, 1865, 486, 0}, false},
        {"step 1882, volume 200", 48000, 22050, {-1000, 3001}, 0, 1, 200, {-782, 654, 2090, 1457, 379, 0}, false},
        {"step 8192 passes the last sample", 48000, 96000, {100, 200, 300, 400, 500, 600}, 0, 1, 256,
         {100, 300, 500, 0, 0, 0}, false},
        {"step 8192 lands on the last sample", 48000, 96000, {100, 200, 300, 400, 500, 600, 700}, 0, 1, 256,
         {100, 300, 500, 700, 0, 0}, false},
        {"repeat 3 joins its passes", 44100, 22050, {0, 4096, 8192}, 1, 3, 256,
         {0, 2048, 4096, 6144, 8192, 6144, 4096, 6144, 8192, 6144, 4096, 6144, 8192, 4096, 0, 0}, false},
        {"endless", 44100, 22050, {0, 4096, 8192}, 1, 0, 256,
         {0, 2048, 4096, 6144, 8192, 6144, 4096, 6144, 8192, 6144, 4096, 6144}, true},
        // Each step of 3 samples overshoots a loop of one sample by one: the
        // overshoot stays inside the loop and each pass counts once.
        {"overshoot over a short loop", 48000, 144000, {100, 200, 300, 400, 500}, 4, 10, 256,
         {100, 400, 500, 500, 500, 500, 500, 0}, false},
        {"rate 0 holds the first sample", 48000, 0, {500, 900}, 0, 1, 256, {500, 500, 500, 500}, true},
    };
    for (const Case &c : cases) {
        SetUp();
        m.outputRate = c.outputRate;
        play(0, c.sample, c.repeat, c.loop, c.rate);
        ch[0].volume = c.volume;
        EXPECT_EQ(run(static_cast<int32_t>(c.expected.size())), c.expected) << c.what;
        EXPECT_EQ(ch[0].position != nullptr, c.playing) << c.what;
    }
}

// The end-sample callback decides: 0 stops the channel, anything else goes
// on from the loop start (nothing carried over) or through the data it gave,
// to that data's exact end. Data of no length is a pass that would be empty.
TEST_F(MixerTest, EndSampleCallbacks) {
    const Values more = {7, 8}, other = {1000, 3000};
    struct Case {
        const char *what;
        int32_t rate;
        Values sample;
        int32_t loop, repeat;
        std::vector<int32_t> results;
        std::vector<NewData> newData;
        Values expected;
        std::vector<int32_t> repeatsSeen;
        int32_t stopCalls;
    } cases[] = {
        {"returns 0", 48000, {1, 2, 3}, 0, 5, {0}, {}, {1, 2, 3, 0, 0, 0}, {4}, 1},
        {"returns 1 without data", 48000, {1, 2, 3, 4}, 2, 3, {1, 1, 1, 0}, {}, {1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 0, 0},
         {2, 1, 0, 0}, 1},
        {"new data", 48000, {1, 2, 3}, 0, 1, {1, 0}, {{&more, 2}}, {1, 2, 3, 7, 8, 0, 0, 0}, {0, 0}, 1},
        {"new data of no length", 48000, {1, 2, 3}, 0, 1, {1}, {{&more, 0}}, {1, 2, 3, 0, 0, 0}, {0}, 1},
        {"resampled, restarts without the overshoot", 144000, {100, 200, 300, 400, 500}, 3, 0, {1}, {},
         {100, 400, 400, 400, 400, 400}, {-1, -1, -1, -1}, 0},
        // Steps of 4 samples overshoot the new data's end by 2, its length.
        {"resampled, new data shorter than the overshoot", 192000, {100, 200, 300, 400, 500, 600}, 0, 0, {1},
         std::vector<NewData>(4, {&other, 2}), {100, 500, 1000, 1000, 1000, 1000}, {-1, -1, -1, -1}, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        stops = {};
        EndScript script{c.results, c.newData, {}};
        ch[0].endSampleCallback = onEnd;
        ch[0].endSampleData = &script;
        play(0, c.sample, c.repeat, c.loop, c.rate);
        EXPECT_EQ(run(static_cast<int32_t>(c.expected.size())), c.expected) << c.what;
        EXPECT_EQ(script.repeatsSeen, c.repeatsSeen) << c.what;
        EXPECT_EQ(stops.calls, c.stopCalls) << c.what;
        if (c.stopCalls) {
            EXPECT_EQ(stops.channel, 0);
        }
    }
}

// A loop that starts at or beyond the end gives empty passes: the channel
// ends after its first pass instead of spinning, on either path.
TEST_F(MixerTest, EmptyLoopEndsTheChannel) {
    const Values sample = {10, 20, 30};
    for (int32_t rate : {48000, 22050}) {
        for (int32_t loop : {3, 4}) {
            SetUp();
            stops = {};
            play(0, sample, 5, loop, rate);
            Values out = run(6);
            EXPECT_EQ(out[0], 10);
            EXPECT_EQ(out[5], 0);
            EXPECT_EQ(ch[0].position, nullptr) << rate << " loop " << loop;
            EXPECT_EQ(stops.calls, 1);
        }
    }
}

// A generate callback's results are limited to what is left to make; one
// that makes nothing ends the channel's share of the buffer (the rest is
// cleared) but not the channel; its end flag runs the end of the pass.
TEST_F(MixerTest, GenerateCallbacks) {
    const Values data(4, 0);
    struct Case {
        const char *what;
        int32_t repeat;
        std::vector<GenStep> steps;
        Values expected;
        std::vector<int32_t> counts;  // asked for, call by call
        bool playing;
    } cases[] = {
        {"makes all", 1, {{6, false, 9}}, {9, 9, 9, 9, 9, 9}, {6}, true},
        {"in two calls", 1, {{2, false, 9}, {4, false, 5}}, {9, 9, 5, 5, 5, 5}, {6, 4}, true},
        {"more than asked", 1, {{1000, false, 9}}, {9, 9, 9, 9, 9, 9}, {6}, true},
        {"negative", 1, {{-5, false, 9}}, {0, 0, 0, 0, 0, 0}, {6}, true},
        {"nothing", 1, {{2, false, 9}, {0, false, 9}}, {9, 9, 0, 0, 0, 0}, {6, 4}, true},
        {"end flag, a pass left", 2, {{2, true, 9}, {4, false, 5}}, {9, 9, 5, 5, 5, 5}, {6, 4}, true},
        {"end flag, the last pass", 1, {{2, true, 9}}, {9, 9, 0, 0, 0, 0}, {6}, false},
        {"end flag and nothing, endlessly", 0, {{1, false, 9}, {0, true, 9}}, {9, 0, 0, 0, 0, 0}, {6, 5, 5}, true},
    };
    for (const Case &c : cases) {
        SetUp();
        stops = {};
        GenScript script{c.steps, {}};
        ch[2].genAudioCallback = onGenerate;
        ch[2].genAudioData = &script;
        play(2, data, c.repeat);
        EXPECT_EQ(run(6), c.expected) << c.what;
        std::vector<int32_t> counts;
        for (const vexSoundGenAudioEvent &e : script.seen) counts.push_back(e.count);
        EXPECT_EQ(counts, c.counts) << c.what;
        EXPECT_EQ(ch[2].position != nullptr, c.playing) << c.what;
        ASSERT_FALSE(script.seen.empty());
        const vexSoundGenAudioEvent &first = script.seen[0];
        EXPECT_EQ(first.channel, 2);
        EXPECT_EQ(first.mix, 0);
        EXPECT_EQ(first.source, data.data());
        EXPECT_EQ(first.sourceLeft, 4);
        EXPECT_EQ(first.stereo, 0);
    }
}

// 24 channels at full scale: each addition saturates, from channel 23 down.
TEST_F(MixerTest, TwentyFourChannelsSaturate) {
    const Values high(4, 32767), low(4, -32768), up(4, 30000), down(4, -30000);
    struct Case {
        const Values *upper, *lower;  // channels 23-12, 11-0
        int16_t expected;
    } cases[] = {{&high, &high, 32767}, {&low, &low, -32768}, {&up, &down, -32768}, {&down, &up, 32767}};
    for (const Case &c : cases) {
        SetUp();
        for (int32_t i = 0; i < kVexSoundChannels; ++i) play(i, i >= 12 ? *c.upper : *c.lower, 1);
        EXPECT_EQ(run(4), Values(4, c.expected));
    }
}

// In stereo, mono channels go to both sides of their frame: copied when no
// stereo channel played, added to it otherwise; then the master volume.
TEST_F(MixerTest, MonoChannelsInAStereoOutput) {
    const Values mono = {1000, -2000};
    const Values data(4, 0);
    struct Case {
        bool withStereo;
        int32_t master;
        Values expected;  // left, right
    } cases[] = {
        {false, 256, {1000, 1000, -2000, -2000, 0, 0}},
        {true, 256, {1100, 900, -1900, -2100, 100, -100}},
        {true, 255, {1095, 896, -1893, -2092, 99, -100}},
        {true, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SetUp();
        m.masterVolume = c.master;
        GenScript script{{{8, false, 100}}, {}};
        play(0, mono, 1);
        if (c.withStereo) {
            ch[5].genAudioStereoCallback = onGenerate;
            ch[5].genAudioStereoData = &script;
            play(5, data, 1);
        }
        EXPECT_EQ(run(3, true), c.expected) << c.withStereo << " master " << c.master;
        if (c.withStereo) {
            EXPECT_EQ(script.seen.at(0).stereo, 1);
        }
    }
}

// The 14 levels of a default fade, for a sample value of -1000 (truncated
// towards zero): 14/15 down to 1/15, 20 frames each.
const int16_t kLevels[14] = {-933, -866, -800, -733, -666, -600, -533, -466, -400, -333, -266, -200, -133, -66};

// A stop fades out over 280 frames; the channel stops at the next buffer.
// A pause does the same, and a resume then fades back in.
TEST_F(MixerTest, FadesOutAndIn) {
    const Values sample(64, -1000);
    play(0, sample, 0);
    vexChannelPause(&ch[0]);
    Values out = run(300);
    for (int32_t i = 0; i < 280; ++i) ASSERT_EQ(out[i], kLevels[i / 20]) << "out, frame " << i;
    for (int32_t i = 280; i < 300; ++i) ASSERT_EQ(out[i], 0) << "frame " << i;
    EXPECT_EQ(run(10), Values(10, 0));  // paused
    EXPECT_NE(ch[0].position, nullptr);

    vexChannelResume(&ch[0]);
    out = run(300);
    for (int32_t i = 0; i < 280; ++i) ASSERT_EQ(out[i], kLevels[13 - i / 20]) << "in, frame " << i;
    for (int32_t i = 280; i < 300; ++i) ASSERT_EQ(out[i], -1000) << "frame " << i;

    vexChannelStop(&ch[0]);
    out = run(300);
    for (int32_t i = 0; i < 280; ++i) ASSERT_EQ(out[i], kLevels[i / 20]) << "stop, frame " << i;
    EXPECT_EQ(stops.calls, 0);
    EXPECT_EQ(run(4), Values(4, 0));
    EXPECT_EQ(stops.calls, 1);
    EXPECT_EQ(ch[0].position, nullptr);
}

// A stereo channel's fade counts frames, not values.
TEST_F(MixerTest, StereoFadeStepsEveryTwentyFrames) {
    const Values data(4, 0);
    GenScript script{{{1000, false, 1500}}, {}};
    ch[0].genAudioStereoCallback = onGenerate;
    ch[0].genAudioStereoData = &script;
    play(0, data, 1);
    vexChannelStop(&ch[0]);
    Values out = run(300, true);
    for (int32_t i = 0; i < 280; ++i) {
        int16_t v = static_cast<int16_t>(100 * (14 - i / 20));
        ASSERT_EQ(out[2 * i], v) << i;
        ASSERT_EQ(out[2 * i + 1], -v) << i;
    }
    EXPECT_EQ(out[2 * 280], 0);
}

// "SoundFadingDuration" of 19 ms gives fades of no length: stop and pause
// act at the next buffer. 2600 ms is limited to 125 steps: 2480 frames.
TEST_F(MixerTest, FadeLengths) {
    const Values sample(64, -1000);
    g_vexSoundFadingValue = 0;
    play(0, sample, 0);
    vexChannelPause(&ch[0]);
    EXPECT_EQ(run(4), Values(4, 0));
    vexChannelResume(&ch[0]);
    EXPECT_EQ(run(4), Values(4, -1000));
    vexChannelStop(&ch[0]);
    EXPECT_EQ(run(4), Values(4, 0));
    EXPECT_EQ(ch[0].position, nullptr);

    g_vexSoundFadingValue = 125;
    play(0, sample, 0);
    vexChannelStop(&ch[0]);
    Values out = run(2500);
    EXPECT_EQ(out[0], -992);
    EXPECT_EQ(out[19], -992);
    EXPECT_EQ(out[20], -984);
    EXPECT_EQ(out[2479], -8);
    EXPECT_EQ(out[2480], 0);
    EXPECT_EQ(out[2499], 0);
}

// A fading channel fades alone, whichever order the channels are generated in.
TEST_F(MixerTest, FadeScalesItsOwnChannelOnly) {
    const Values steady(64, 1000), fading(64, 2000);
    for (int32_t fader : {0, 1}) {
        SetUp();
        play(fader, fading, 0);
        play(1 - fader, steady, 0);
        vexChannelStop(&ch[fader]);
        Values out = run(300);
        EXPECT_EQ(out[0], 1000 + 1866) << fader;
        EXPECT_EQ(out[20], 1000 + 1733) << fader;
        EXPECT_EQ(out[279], 1000 + 133) << fader;
        EXPECT_EQ(out[280], 1000) << fader;
        EXPECT_EQ(out[299], 1000) << fader;
    }
}

// Fades follow the audible state: controls that leave it as it is start no
// fade, and one that turns a fade round before it began leaves the level.
TEST_F(MixerTest, ControlsFadeOnlyWhenTheChannelIsHeardDifferently) {
    const Values sample(64, -1000);
    enum Op { PAUSE, RESUME, STOP, RUN };
    struct Case {
        const char *what;
        std::vector<Op> before;
        int16_t first, last;  // frames 0 and 299 of the next buffer
        bool playing;         // after one more buffer
    } cases[] = {
        {"resume while playing", {RESUME}, -1000, -1000, true},
        {"stop then resume", {STOP, RESUME}, -1000, -1000, true},
        {"pause then resume", {PAUSE, RESUME}, -1000, -1000, true},
        {"pause again, then resume", {PAUSE, RUN, PAUSE, RESUME}, -66, -1000, true},
        {"stop while paused", {PAUSE, RUN, STOP}, 0, 0, false},
        {"pause while stopping", {STOP, PAUSE}, -933, 0, false},
    };
    for (const Case &c : cases) {
        SetUp();
        stops = {};
        play(0, sample, 0);
        for (Op op : c.before) {
            if (op == PAUSE) vexChannelPause(&ch[0]);
            if (op == RESUME) vexChannelResume(&ch[0]);
            if (op == STOP) vexChannelStop(&ch[0]);
            if (op == RUN) run(300);
        }
        Values out = run(300);
        EXPECT_EQ(out[0], c.first) << c.what;
        EXPECT_EQ(out[299], c.last) << c.what;
        run(4);
        EXPECT_EQ(ch[0].position != nullptr, c.playing) << c.what;
    }
}

// The active mask after a buffer: the channels still playing and the plays
// still queued.
TEST_F(MixerTest, ActiveMaskKeepsPlayingAndPendingChannels) {
    const Values once = {1, 2}, endless = {1, 2};
    play(3, endless, 0);
    play(4, once, 1);
    m.activeMask |= 1u << 7;  // a channel that is idle
    m.pendingMask = 1u << 9;
    m.activeMask |= 1u << 9;
    run(4);
    EXPECT_EQ(m.activeMask.load(), (1u << 3) | (1u << 9));
}

// OS memory that cannot grow the scratch: the buffer is made in pieces of
// what there is, with the same result; with none at all it is silent and
// every channel keeps its place.
TEST_F(MixerTest, ScratchThatCannotGrow) {
    static vexMemoryOSFunctions real;
    real = g_MemoryOS;
    Values sample(40);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<int16_t>(i * 100);
    Values whole;
    {
        play(0, sample, 1, 0, 22050);
        whole = run(16, true);
        vexFreeOS(m.monoBuffer);
        m.monoBuffer = nullptr;
        m.monoBufferSize = 0;
    }
    g_MemoryOS.reallocate = [](void *, size_t) -> void * { return nullptr; };
    play(0, sample, 1, 0, 22050);
    EXPECT_EQ(run(16, true), Values(32, 0));
    EXPECT_EQ(ch[0].position, sample.data());

    g_MemoryOS = real;
    run(4, true);  // 24 bytes of scratch
    g_MemoryOS.reallocate = [](void *, size_t) -> void * { return nullptr; };
    play(0, sample, 1, 0, 22050);
    Values pieces = run(16, true);
    g_MemoryOS = real;
    vexMemoryGlobals.outOfMemory = 0;
    EXPECT_EQ(pieces, whole);
}

}  // namespace
