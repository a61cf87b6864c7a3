// The fake vibra backend: a motor that is there only when a test says so,
// and records what it was asked.
#include "platform/services/fake/vibra_fake.h"

#include <mutex>

namespace {

// Records rumbles and stops as a list of calls and answers as a machine with or without a motor.
// The backend functions and the vexVibraFake controls share one locked state object, so the list
// keeps the order in which the calls took the lock.
struct FakeVibra {
    std::mutex lock;
    int32_t motor = 0;
    std::vector<vexVibraFakeCall> calls;
};

FakeVibra &state() {
    // Never deleted, so a thread still calling the backend while the process exits finds a live
    // lock.
    static FakeVibra *s = new FakeVibra;
    return *s;
}

int32_t fakeHasMotor(void) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.motor;
}

int32_t fakeRumble(uint8_t level, uint32_t durationMs) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.push_back({0, level, durationMs});
    return s.motor ? 0 : 1;
}

void fakeStop(void) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.push_back({1, 0, 0});
}

void fakeClose(void) {}

const vexVibraBackend kFakeVibra = {"fake", fakeHasMotor, fakeRumble, fakeStop, fakeClose};

}  // namespace

const vexVibraBackend *vexVibraFake(void) { return &kFakeVibra; }

void vexVibraFakeReset(void) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.motor = 0;
    s.calls.clear();
}

void vexVibraFakeSetMotor(int32_t hasMotor) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.motor = hasMotor != 0 ? 1 : 0;
}

std::vector<vexVibraFakeCall> vexVibraFakeCalls(void) {
    FakeVibra &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Copied under the lock; later calls do not change what the caller holds.
    return s.calls;
}
