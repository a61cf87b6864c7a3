// The SDL audio backend: the desktop's sound server (PulseAudio, PipeWire or
// ALSA, as SDL finds them) plays the output. The samples are queued on the
// device, and a write waits while more than two writes' worth are still
// queued, which gives the output the device's pace.
//
// Bringing audio up and down goes through the OS thread while it serves, so
// that SDL's subsystems are never started or stopped on two threads at once;
// queueing is SDL's own thread-safe path and runs on the writer's thread.
// The sound server routes audio itself: there is no route to follow.
#include <SDL.h>

#include <ctime>
#include <mutex>

#include "platform/services/pcm.h"
#include "platform/services/pcm_pace.h"
#include "platform/services/sdl/sdl_shared.h"

namespace {

constexpr int32_t kMaxRate = 384000;
// SDL's own buffer, in frames: about 21 ms at 48000 Hz.
constexpr Uint16 kDeviceFrames = 1024;
// With no progress for this long the device is taken for gone.
constexpr int64_t kStuckNs = 2000000000;

struct SdlPcm {
    std::mutex lock;
    SDL_AudioDeviceID device = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t firstRate = 0;  // the rate of the first open; every reopen keeps it
    bool lost = false;      // the device stopped playing: samples are dropped at their pace
    vexPcmPace pace{};
};

SdlPcm &pcm() {
    static SdlPcm p;
    return p;
}

struct OpenRequest {
    const char *name;
    int32_t channels;
    int32_t rate;
    bool allowRateChange;
    SDL_AudioDeviceID device;
    int32_t obtainedRate;
};

void sdlOpenDevice(void *context) {
    OpenRequest &r = *static_cast<OpenRequest *>(context);
    r.device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = r.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(r.channels);
    want.samples = kDeviceFrames;
    want.callback = nullptr;  // queued, not pulled
    SDL_AudioSpec have{};
    const char *name = r.name != nullptr && r.name[0] != '\0' ? r.name : nullptr;
    r.device = SDL_OpenAudioDevice(name, 0, &want, &have, r.allowRateChange ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (r.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    r.obtainedRate = r.allowRateChange ? have.freq : r.rate;
    SDL_PauseAudioDevice(r.device, 0);
}

void sdlCloseDevice(void *context) {
    SDL_CloseAudioDevice(*static_cast<SDL_AudioDeviceID *>(context));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// On the OS thread while it serves; where none serves (tests, a run not
// yet started), here.
int32_t onSdlThread(void (*fn)(void *), void *context) {
    if (vexSdlOnOsThread() || !vexSdlServing()) {
        fn(context);
        return 0;
    }
    return vexSdlRunOnOs(fn, context);
}

void closeLocked(SdlPcm &p) {
    if (p.device != 0) onSdlThread(sdlCloseDevice, &p.device);
    p.device = 0;
    p.lost = false;
}

int32_t pcmOpen(const char *device, int32_t channels, int32_t requestedRate, int32_t *rate) {
    SdlPcm &p = pcm();
    std::lock_guard<std::mutex> g(p.lock);
    closeLocked(p);
    if ((channels != 1 && channels != 2) || requestedRate <= 0 || requestedRate > kMaxRate) return 1;
    // The first open lets SDL choose the rate nearest the device's; later
    // ones ask for that rate and let SDL convert, so the rate never changes
    // under the mixer.
    OpenRequest r{device, channels, p.firstRate != 0 ? p.firstRate : requestedRate, p.firstRate == 0, 0, 0};
    if (onSdlThread(sdlOpenDevice, &r) != 0 || r.device == 0) return 1;
    if (r.obtainedRate <= 0 || r.obtainedRate > kMaxRate) {
        onSdlThread(sdlCloseDevice, &r.device);
        return 1;
    }
    p.device = r.device;
    p.channels = channels;
    p.rate = r.obtainedRate;
    if (p.firstRate == 0) p.firstRate = r.obtainedRate;
    vexPcmPaceReset(&p.pace, static_cast<int64_t>(p.rate) * channels * 2);
    if (rate != nullptr) *rate = p.rate;
    return 0;
}

void pcmClose(void) {
    SdlPcm &p = pcm();
    std::lock_guard<std::mutex> g(p.lock);
    closeLocked(p);
}

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepNs(int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    nanosleep(&t, nullptr);
}

// Whether SDL still plays the device.
bool playing(SDL_AudioDeviceID device) { return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING; }

int32_t pcmWrite(const void *data, int32_t bytes) {
    SdlPcm &p = pcm();
    // Held throughout: a close waits for the write that is under way.
    std::lock_guard<std::mutex> g(p.lock);
    if (p.device == 0 || bytes < 0 || (data == nullptr && bytes > 0)) return -1;
    if (bytes == 0) return 0;
    if (!p.lost && (!playing(p.device) || SDL_QueueAudio(p.device, data, static_cast<Uint32>(bytes)) != 0)) {
        p.lost = true;
    }
    // Waits in steps of about an eighth of the buffer's time, 1-10 ms.
    const int64_t bytesPerSecond = p.pace.bytesPerSecond;
    int64_t step = static_cast<int64_t>(bytes) * 1000000000 / bytesPerSecond / 8;
    step = step < 1000000 ? 1000000 : step > 10000000 ? 10000000 : step;
    const Uint32 most = static_cast<Uint32>(bytes) * 2u;
    Uint32 queued = p.lost ? 0 : SDL_GetQueuedAudioSize(p.device);
    int64_t progressAt = monotonicNs();
    while (!p.lost && queued > most) {
        sleepNs(step);
        const Uint32 now = SDL_GetQueuedAudioSize(p.device);
        if (now < queued) progressAt = monotonicNs();
        queued = now;
        if (!playing(p.device) || monotonicNs() - progressAt > kStuckNs) p.lost = true;
    }
    if (p.lost) {
        // A device that is gone (unplugged, its server stopped) plays
        // nothing: what it holds is dropped and the output keeps its pace.
        SDL_ClearQueuedAudio(p.device);
        vexPcmSleepUntil(vexPcmPaceTake(&p.pace, bytes));
    }
    return bytes;
}

int32_t pcmStatus(void) {
    SdlPcm &p = pcm();
    std::lock_guard<std::mutex> g(p.lock);
    if (p.device == 0) return -1;
    return p.lost ? VEX_PCM_STATE_OTHER : VEX_PCM_STATE_READY;
}

int32_t pcmPrepare(void) {
    SdlPcm &p = pcm();
    std::lock_guard<std::mutex> g(p.lock);
    return p.device != 0 ? 0 : -1;
}

const vexPcmBackend kSdlPcm = {"sdl", pcmOpen, pcmClose, pcmWrite, pcmStatus, pcmPrepare, nullptr};

}  // namespace

const vexPcmBackend *vexPcmSdl(void) { return &kSdlPcm; }
