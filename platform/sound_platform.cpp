// The sound module's output: a playback device of the pcm service, and the
// runtime's own output thread that pulls the mixer's buffers and writes them
// at the device's pace. The device follows the system's audio route; when
// no device opens at all, the null sink keeps the sound timed.
#include "platform/sound_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/sound.h"
#include "platform/services/services.h"

vexThreadId_platform (*g_vexSoundThreadCreate)(const vexThreadCreateRequest_platform *request) =
    vexThreadCreate_platform;

namespace {

constexpr int32_t kBufferBytes = 4096;
constexpr int32_t kAskedRate = 48000;
// A device that keeps taking part of a buffer gets this many tries at it;
// a stop (taken under the global lock) must not wait on it for ever.
constexpr int32_t kWriteRounds = 8;

struct SoundOutput {
    vexSoundGlobalsRecord *globals;
    const vexPcmBackend *selected;  // the service's device, which routes
    const vexPcmBackend *active;    // what is open now (selected, or the null sink); null: closed
    char routePath[256];            // the route chosen when the device was last opened
    vexThreadId_platform thread;
    int16_t buffer[kBufferBytes / 2];
};

SoundOutput *g_output;

// The system's route, or an empty one where the system routes audio itself.
bool readRoute(const vexPcmBackend *b, vexPcmRoute *out) {
    std::memset(out, 0, sizeof *out);
    if (b->route == nullptr) return false;
    const bool updated = b->route(out) == 1;
    out->defaultPath[sizeof out->defaultPath - 1] = '\0';
    out->mainPath[sizeof out->mainPath - 1] = '\0';
    return updated;
}

// An HDMI default whose channels are not known yet cannot play: the main
// device takes the sound.
const char *chosenPath(const vexPcmRoute &r) {
    if (std::strstr(r.defaultPath, "hdmi") != nullptr && r.hdmiChannels == 0) return r.mainPath;
    return r.defaultPath;
}

void copyPath(char *dst, const char *src) {
    const size_t n = strnlen(src, sizeof SoundOutput::routePath - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void closeDevice(SoundOutput *o) {
    if (o->active != nullptr) o->active->close();
    o->active = nullptr;
}

// The routed device, else the preferred one, else (when allowed) the null
// sink. *rate gets the rate the device runs at. False when none opened, and
// then nothing is left open.
bool openDevice(SoundOutput *o, int32_t voices, int32_t askedRate, bool allowNull, int32_t *rate) {
    // The null sink does not close when the service's device opens.
    if (o->active != nullptr && o->active != o->selected) closeDevice(o);
    o->active = nullptr;
    int32_t got = 0;
    if (o->routePath[0] != '\0' && o->selected->open(o->routePath, voices, askedRate, &got) == 0) {
        o->active = o->selected;
    } else if (o->selected->open("", voices, askedRate, &got) == 0) {
        o->active = o->selected;
    } else if (allowNull && o->selected != vexPcmNull() && vexPcmNull()->open("", voices, askedRate, &got) == 0) {
        o->active = vexPcmNull();
    }
    if (o->active == nullptr) return false;
    *rate = got > 0 ? got : askedRate;
    return true;
}

// The whole buffer: a short write after an underrun, or on a device that is
// merely ready, is prepared and tried again with the rest; any other state
// abandons the rest. False when the buffer did not go out whole.
bool writeBuffer(SoundOutput *o, const uint8_t *data, int32_t bytes) {
    const vexPcmBackend *d = o->active;
    int32_t written = 0;
    for (int32_t round = 1;; ++round) {
        const int32_t left = bytes - written;
        const int32_t n = d->write(data + written, left);
        if (n >= left) return true;
        if (n > 0) written += n;
        if (round == kWriteRounds || !o->globals->outputThreadRunning.load()) return false;
        const int32_t state = d->status();
        if (state != VEX_PCM_STATE_UNDERRUN && state != VEX_PCM_STATE_READY) return false;
        if (d->prepare() < 0) return false;
    }
}

// A device that refuses samples at once must not make the thread spin: the
// pass takes as long as its buffer would have played, in short naps so that
// a stop is not held up.
void waitOutBuffer(SoundOutput *o, std::chrono::steady_clock::time_point start, int32_t frames) {
    const int32_t rate = o->globals->samplesPerSecond > 0 ? o->globals->samplesPerSecond : kAskedRate;
    const auto end = start + std::chrono::microseconds(int64_t{frames} * 1000000 / rate);
    while (o->globals->outputThreadRunning.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        const std::chrono::steady_clock::duration nap = std::chrono::milliseconds(5);
        std::this_thread::sleep_for(std::min(end - now, nap));
    }
}

// On a route update the device moves only when the chosen route is another
// one; an update that leaves no route keeps the device it has. A reopen asks
// for the rate the mixer already runs at, which does not change.
bool followRoute(SoundOutput *o) {
    vexPcmRoute r;
    if (!readRoute(o->selected, &r)) return true;
    const char *path = chosenPath(r);
    if (path[0] == '\0' || std::strcmp(path, o->routePath) == 0) return true;
    copyPath(o->routePath, path);
    int32_t rate = 0;
    return openDevice(o, o->globals->outputChannels, o->globals->samplesPerSecond, false, &rate);
}

void *outputThread(void *arg) {
    SoundOutput *o = static_cast<SoundOutput *>(arg);
    vexSoundGlobalsRecord *g = o->globals;
    std::memset(o->buffer, 0, sizeof o->buffer);
    const int32_t frames = g->outputChannels == 2 ? kBufferBytes / 4 : kBufferBytes / 2;
    while (g->outputThreadRunning.load()) {
        if (!followRoute(o)) {
            // Nothing opened: no write goes to a closed device. SND1_Start
            // opens one again after the next stop.
            closeDevice(o);
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (g->generateFunction != nullptr) {
            g->generateFunction(g->generateContext, o->buffer, frames);
        } else {
            std::memset(o->buffer, 0, sizeof o->buffer);
        }
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(o->buffer);
        if (!writeBuffer(o, bytes, kBufferBytes)) waitOutBuffer(o, start, frames);
    }
    return nullptr;
}

}  // namespace

int32_t SND1_Init(vexSoundGlobalsRecord *globals, bool stereo) {
    if (globals == nullptr) return 0;
    if (g_output != nullptr) SND1_Shutdown();
    const vexServices *services = vexServicesGet();
    const vexPcmBackend *selected = services != nullptr && services->pcm != nullptr ? services->pcm : vexPcmNull();
    SoundOutput *o = new SoundOutput{globals, selected, nullptr, {}, nullptr, {}};
    const int32_t voices = stereo ? 2 : 1;
    vexPcmRoute r;
    readRoute(selected, &r);
    copyPath(o->routePath, chosenPath(r));
    // Stereo gives up on the service's devices alone, so that the mixer tries
    // them in mono before the null sink takes over.
    int32_t rate = 0;
    if (!openDevice(o, voices, kAskedRate, !stereo, &rate)) {
        delete o;
        return 0;
    }
    g_output = o;
    globals->samplesPerSecond = rate;
    globals->outputChannels = voices;
    return 1;
}

void SND1_Start() {
    SoundOutput *o = g_output;
    if (o == nullptr || o->globals->outputThreadRunning.load()) return;
    if (o->active == nullptr) {
        // A failed reopen closed the device: open it again where the route
        // points, at the rate the mixer runs at.
        int32_t rate = 0;
        if (!openDevice(o, o->globals->outputChannels, o->globals->samplesPerSecond, true, &rate)) return;
    }
    o->globals->outputThreadRunning.store(1);
    const vexThreadCreateRequest_platform request = {outputThread, o, 0, nullptr};
    o->thread = g_vexSoundThreadCreate(&request);
    if (o->thread == nullptr) o->globals->outputThreadRunning.store(0);
}

void SND1_Stop() {
    SoundOutput *o = g_output;
    if (o == nullptr) return;
    o->globals->outputThreadRunning.store(0);
    if (o->thread == nullptr) return;
    vexThreadJoin_platform(o->thread);
    vexThreadDestroy_platform(o->thread);
    o->thread = nullptr;
}

void SND1_Shutdown() {
    SND1_Stop();
    SoundOutput *o = g_output;
    if (o == nullptr) return;
    closeDevice(o);
    g_output = nullptr;
    delete o;
}

// The output thread does all the work; the tick has none.
void SND1_Tick() {}

int32_t SND1_GetSamplesPerSecond() { return g_output != nullptr ? g_output->globals->samplesPerSecond : 0; }
