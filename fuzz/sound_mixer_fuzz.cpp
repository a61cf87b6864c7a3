// The mixer's generator under random control: the input plays samples
// (any length, loop start, rate, volume and repeat count), stops, pauses
// and resumes channels, registers end-sample and generate callbacks whose
// answers it also supplies, and asks for buffers. Samples and buffers are
// heap blocks of exactly their size, so a read or write outside them is
// reported; the generator must end (libFuzzer's -timeout catches a spin),
// give callbacks targets inside the buffer it fills, and keep the active
// mask equal to the channels that play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sound.h"
#include "memory/memory.h"

namespace {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int32_t word() { return static_cast<int32_t>(byte() | byte() << 8); }
};

constexpr int32_t kSamples = 6;

struct Run {
    Input in;
    CAudioMixer mixer{};
    CChannelPCM channels[kVexSoundChannels]{};
    int16_t *sample[kSamples];
    int32_t length[kSamples];
    const int16_t *buffer = nullptr;  // the buffer being filled
    size_t bufferValues = 0;
};
Run *g_run;

// Whether [p, p + values) lies inside the buffer being filled or inside the
// mixer's scratch block.
bool inside(const int16_t *p, int32_t values) {
    const Run &r = *g_run;
    auto within = [&](const int16_t *lo, size_t size) { return p >= lo && values >= 0 && p + values <= lo + size; };
    if (within(r.buffer, r.bufferValues)) return true;
    return r.mixer.monoBuffer && within(r.mixer.monoBuffer, static_cast<size_t>(r.mixer.monoBufferSize) / 2);
}

VEX_PCS int32_t onEnd(void *event, void *) {
    auto *e = static_cast<vexSoundEndSampleEvent *>(event);
    Input &in = g_run->in;
    uint8_t how = in.byte();
    if (how & 1) {
        int32_t k = (how >> 1) % kSamples;
        e->newData = g_run->sample[k];
        // Any length up to the block's, or none, or less than none.
        e->newLength = static_cast<int32_t>(in.byte() % (g_run->length[k] + 3)) - 2;
    }
    return (how & 0x80) ? 0 : 1;
}

VEX_PCS int32_t onGenerate(void *event, void *) {
    auto *e = static_cast<vexSoundGenAudioEvent *>(event);
    Input &in = g_run->in;
    const int32_t width = e->stereo ? 2 : 1;
    if (e->count <= 0 || !inside(e->target, e->count * width)) __builtin_trap();
    uint8_t how = in.byte();
    int32_t made = static_cast<int32_t>(in.byte() % (e->count + 8)) - 4;  // a little outside 0..count too
    int32_t writes = made < e->count ? made : e->count;
    for (int32_t i = 0; i < writes * width; ++i)
        vexSoundWrite(e->target + i, static_cast<int16_t>(how * 257), e->mix != 0);
    if (how & 1) e->endFlag = 1;
    return made;
}

VEX_PCS int32_t onStop(void *, void *) { return 0; }

void play(Run &r, CChannelPCM *c) {
    Input &in = r.in;
    int32_t k = in.byte() % kSamples;
    int32_t count = static_cast<int32_t>(in.byte() % (r.length[k] + 3)) - 2;  // -2..length
    int32_t loop = static_cast<int32_t>(in.byte() % (r.length[k] + 2));      // 0..length + 1
    int32_t repeat = static_cast<int32_t>(in.byte() % 8) - 2;                 // -2..5
    static const int32_t kRates[] = {8000, 11000, 22050, 44100, 48000, 96000, 0};
    uint8_t rate = in.byte();
    c->rate = rate < 200 ? kRates[rate % 7] : in.word() * 8;
    const int16_t *start = r.sample[k];
    vexChannelPlay(c, start, start + count, repeat, start + loop, r.mixer.outputRate);
    r.mixer.activeMask |= 1u << c->index;
}

void generate(Run &r, bool stereo) {
    int32_t frames = 1 + r.in.byte() % 160 + (r.in.byte() & 1) * 300;
    size_t values = static_cast<size_t>(frames) * (stereo ? 2 : 1);
    auto *out = static_cast<int16_t *>(std::malloc(values * sizeof(int16_t)));
    r.buffer = out;
    r.bufferValues = values;
    vexMixerGenerateAudio(&r.mixer, out, frames, stereo);
    uint32_t playing = 0;
    for (int32_t i = 0; i < kVexSoundChannels; ++i) {
        const CChannelPCM &c = r.channels[i];
        if (c.position) playing |= 1u << i;
        if (c.fadeRemaining < 0 || c.fadeRemaining > g_vexSoundFadingValue) __builtin_trap();
    }
    if (r.mixer.activeMask.load() != playing) __builtin_trap();
    r.buffer = nullptr;
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Run r;
    g_run = &r;
    r.in = {data, size};
    Input &in = r.in;

    CAudioMixer &m = r.mixer;
    m.activeMask = 0;
    m.pendingMask = 0;
    static const int32_t kOutputRates[] = {44100, 48000, 22050, 8000, 0};
    m.outputRate = kOutputRates[in.byte() % 5];
    m.masterVolume = 256;
    m.channelCount = kVexSoundChannels;
    const bool stereo = in.byte() & 1;
    g_vexSoundFadingValue = in.byte() % 126;
    for (int32_t i = 0; i < kVexSoundChannels; ++i) {
        CChannelPCM &c = r.channels[i];
        c = CChannelPCM{};
        c.index = i;
        c.volume = c.requestedVolume = 256;
        c.rate = kVexSoundDefaultRate;
        c.stopAudioCallback = onStop;
        m.channels[i] = &c;
    }
    for (int32_t k = 0; k < kSamples; ++k) {
        r.length[k] = 1 + in.byte() % 48;
        r.sample[k] = static_cast<int16_t *>(std::malloc(static_cast<size_t>(r.length[k]) * sizeof(int16_t)));
        for (int32_t i = 0; i < r.length[k]; ++i) r.sample[k][i] = static_cast<int16_t>(in.word());
    }

    for (int32_t ops = 0; in.n && ops < 200; ++ops) {
        uint8_t op = in.byte();
        CChannelPCM *c = &r.channels[in.byte() % kVexSoundChannels];
        switch (op % 11) {
        case 0: play(r, c); break;
        case 1: vexChannelStop(c); break;
        case 2: vexChannelPause(c); break;
        case 3: vexChannelResume(c); break;
        case 4: c->volume = static_cast<int16_t>(in.byte() % 2 ? 256 : in.word() % 257); break;
        case 5: c->endSampleCallback = c->endSampleCallback ? nullptr : onEnd; break;
        case 6: c->genAudioCallback = c->genAudioCallback ? nullptr : onGenerate; break;
        case 7: c->genAudioStereoCallback = c->genAudioStereoCallback ? nullptr : onGenerate; break;
        case 8: m.masterVolume = in.byte() % 2 ? 256 : in.word() % 257; break;
        case 9:
            c->rate = in.word() * 4;
            c->step = vexMixerStep(c->rate, m.outputRate);
            break;
        default: generate(r, stereo); break;
        }
    }
    generate(r, stereo);

    for (int32_t k = 0; k < kSamples; ++k) std::free(r.sample[k]);
    vexFreeOS(m.monoBuffer);
    m.monoBuffer = nullptr;
    m.monoBufferSize = 0;
    return 0;
}
