// The null sink: a device that takes every sample at its rate and drops it.
// Runs without sound (headless, --no-sound, or where no audio device opens)
// keep the output's pace, and so the application's, as with a device.
#include <mutex>

#include "platform/services/pcm.h"
#include "platform/services/pcm_pace.h"

namespace {

constexpr int32_t kMaxRate = 384000;

struct NullSink {
    std::mutex lock;
    bool open = false;
    vexPcmPace pace{};
};

NullSink &sink() {
    static NullSink s;
    return s;
}

int32_t nullOpen(const char *, int32_t channels, int32_t requestedRate, int32_t *rate) {
    NullSink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.open = false;
    if ((channels != 1 && channels != 2) || requestedRate <= 0 || requestedRate > kMaxRate) return 1;
    // Any rate asked for is the rate it runs at.
    vexPcmPaceReset(&s.pace, static_cast<int64_t>(requestedRate) * channels * 2);
    s.open = true;
    if (rate != nullptr) *rate = requestedRate;
    return 0;
}

void nullClose(void) {
    NullSink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.open = false;
}

int32_t nullWrite(const void *data, int32_t bytes) {
    NullSink &s = sink();
    int64_t due = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.open || bytes < 0 || (data == nullptr && bytes > 0)) return -1;
        due = vexPcmPaceTake(&s.pace, bytes);
    }
    // Outside the lock: a close need not wait for the samples to play out.
    vexPcmSleepUntil(due);
    return bytes;
}

int32_t nullStatus(void) {
    NullSink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return s.open ? VEX_PCM_STATE_READY : -1;
}

int32_t nullPrepare(void) {
    NullSink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return s.open ? 0 : -1;
}

// No route: nothing to follow.
const vexPcmBackend kNullSink = {"null", nullOpen, nullClose, nullWrite, nullStatus, nullPrepare, nullptr};

}  // namespace

const vexPcmBackend *vexPcmNull(void) { return &kNullSink; }
