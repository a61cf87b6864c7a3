// The mixer's buffers against the bare cost of mixing: 1, 8 and 24 playing
// channels on each path of a stereo output at 44100 Hz (mono channels at
// the output rate, copied; mono channels at 22050 Hz, interpolated; mono
// generate callbacks; copied channels in a fade), against adding 24
// prepared streams with saturation. One count is one buffer of 256 frames.
//
//   mixer_bench [--rounds R]
//   mixer_bench --only NAME --count C
//
// NAME is copy1, copy8, copy24, resample1 ... resample24, generate1 ...,
// fade1 ..., or add24. The mixers are made before any side runs, so guest
// instruction counts of C and 2C runs give the exact cost of a side
// (bench/icount-ratio).
#include <cstdio>
#include <cstring>
#include <iterator>

#include "audio/sound.h"
#include "bench/bench_pairs.h"
#include "memory/memory.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kOutputRate = 44100;
constexpr int32_t kSampleLength = 4096;

enum Path { COPY, RESAMPLE, GENERATE, FADE };

int16_t g_sample[kSampleLength];
int16_t g_out[2 * kFrames];
int16_t g_streams[24][kFrames];
int16_t g_sum[kFrames];
volatile int32_t g_sink;

VEX_PCS int32_t generateRamp(void *event, void *) {
    auto *e = static_cast<vexSoundGenAudioEvent *>(event);
    int16_t *t = e->target;
    for (int32_t i = 0; i < e->count; ++i) vexSoundWrite(t + i, static_cast<int16_t>(i * 97), e->mix != 0);
    return e->count;
}

struct Mixer {
    CAudioMixer m{};
    CChannelPCM ch[kVexSoundChannels]{};
    Path path = COPY;
};

void prepare(Mixer &x, Path path, int32_t playing) {
    x.path = path;
    CAudioMixer &m = x.m;
    m.channelCount = kVexSoundChannels;
    m.masterVolume = 255;  // as at start-up: the scaling pass runs
    m.outputRate = kOutputRate;
    for (int32_t i = 0; i < kVexSoundChannels; ++i) {
        CChannelPCM &c = x.ch[i];
        c.index = i;
        c.volume = c.requestedVolume = static_cast<int16_t>(200 + i);
        c.rate = path == RESAMPLE ? 22050 : kOutputRate;
        m.channels[i] = &c;
        if (i >= playing) continue;
        if (path == GENERATE) c.genAudioCallback = generateRamp;
        // Each channel starts elsewhere in the sample, endlessly.
        const int16_t *start = g_sample + (i * 157) % kSampleLength;
        vexChannelPlay(&c, start, g_sample + kSampleLength, 0, g_sample, kOutputRate);
        m.activeMask |= 1u << i;
    }
    vexMixerGenerateAudio(&m, g_out, kFrames, true);  // the scratch grows here
}

Mixer g_mixers[4][3];
const int32_t kCounts[3] = {1, 8, 24};

template <int P, int K>
void runMixer(uint32_t count, void *) {
    Mixer &x = g_mixers[P][K];
    for (uint32_t n = 0; n < count; ++n) {
        if (P == FADE) {
            // Keep every channel inside a fade-in that lasts past the buffer.
            for (int32_t i = 0; i < kCounts[K]; ++i) {
                x.ch[i].fadeRemaining = static_cast<int16_t>(g_vexSoundFadingValue);
                x.ch[i].fadeIn = 1;
                x.ch[i].fadeCounter = 0;
            }
        }
        vexMixerGenerateAudio(&x.m, g_out, kFrames, true);
    }
    g_sink = g_out[kFrames];
}

inline int16_t saturated(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The floor: 24 ready mono streams added with saturation, spread to stereo.
void runAdd(uint32_t count, void *) {
    for (uint32_t n = 0; n < count; ++n) {
        std::memcpy(g_sum, g_streams[0], sizeof g_sum);
        for (int32_t s = 1; s < 24; ++s)
            for (int32_t i = 0; i < kFrames; ++i) g_sum[i] = saturated(g_sum[i] + g_streams[s][i]);
        for (int32_t i = 0; i < kFrames; ++i) g_out[2 * i] = g_out[2 * i + 1] = g_sum[i];
    }
    g_sink = g_out[kFrames];
}

const vexBenchSide kSides[] = {
    {"add24", runAdd},
    {"copy1", runMixer<COPY, 0>},         {"copy8", runMixer<COPY, 1>},         {"copy24", runMixer<COPY, 2>},
    {"resample1", runMixer<RESAMPLE, 0>}, {"resample8", runMixer<RESAMPLE, 1>}, {"resample24", runMixer<RESAMPLE, 2>},
    {"generate1", runMixer<GENERATE, 0>}, {"generate8", runMixer<GENERATE, 1>}, {"generate24", runMixer<GENERATE, 2>},
    {"fade1", runMixer<FADE, 0>},         {"fade8", runMixer<FADE, 1>},         {"fade24", runMixer<FADE, 2>},
};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    // A loud wave with every slope: a triangle with a little noise on it.
    uint32_t noise = 12345;
    for (int32_t i = 0; i < kSampleLength; ++i) {
        noise = noise * 1103515245u + 12345u;
        int32_t tri = (i % 512 < 256 ? i % 256 : 255 - i % 256) * 200 - 25600;
        g_sample[i] = static_cast<int16_t>(tri + static_cast<int32_t>((noise >> 16) % 2001) - 1000);
    }
    for (int32_t s = 0; s < 24; ++s)
        for (int32_t i = 0; i < kFrames; ++i) g_streams[s][i] = g_sample[(s * 157 + i) % kSampleLength];
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t k = 0; k < 3; ++k) prepare(g_mixers[p][k], static_cast<Path>(p), kCounts[k]);

    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), nullptr, &status)) return status;

    const uint32_t buffers = 200;
    std::printf("%d rounds; %u buffers of %d stereo frames at %d Hz a round\n", options.rounds, buffers, kFrames,
                kOutputRate);
    std::printf("%-12s %14s %22s\n", "side", "frames/s", "time / add24 (median)");
    for (size_t i = 1; i < std::size(kSides); ++i) {
        vexBenchPairResult r = vexBenchPairs(kSides[0], kSides[i], buffers, nullptr, options.rounds);
        std::printf("%-12s %14.0f %22.2f\n", kSides[i].name, kFrames / r.secondSeconds, r.ratio);
    }
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t k = 0; k < 3; ++k) vexFreeOS(g_mixers[p][k].m.monoBuffer);
    return 0;
}
