// The fake events backend: a queue that tests fill, with the platform's ways
// of misbehaving (lost wake-ups, a failing wait) available on request.
#include "platform/services/fake/events_fake.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Plays an event source from memory: whatever is posted or pushed goes into one queue, and a wait
// takes it out from the front, blocking on a condition variable while the queue is empty and the
// backend open. One shared record, guarded by its lock, joins the backend's functions to the test
// controls. The controls arm failures or lost wake-ups that later calls consume, and read back
// what the runtime passed in.
struct FakeEvents {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<vexEvent> queue;
    std::vector<int32_t> timeouts;
    bool open = false;
    bool failNextOpen = false;
    bool failNextWait = false;
    int32_t wakesToLose = 0;
    int32_t angle = 0;
    std::vector<int32_t> told;
    vexEventsFakeTextState text{0, 0};
};

// Never destroyed: an OS thread may still be inside wait while the process
// runs its exit handlers.
FakeEvents &state() {
    static FakeEvents *s = new FakeEvents;
    return *s;
}

int32_t fakeOpen(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.failNextOpen) {
        s.failNextOpen = false;
        return 1;
    }
    s.open = true;
    return 0;
}

// The queue is left alone, so events still in it are delivered once the backend is opened again.
void fakeClose(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.open = false;
    // A wait that is still blocked sees the closed backend when it wakes.
    s.arrived.notify_all();
}

int32_t fakeWait(vexEvent *out, int32_t timeoutMs) {
    FakeEvents &s = state();
    std::unique_lock<std::mutex> g(s.lock);
    s.timeouts.push_back(timeoutMs);
    // Checked before any blocking and after the timeout is recorded, so arming it during a wait in
    // progress hits the wait after that one.
    if (s.failNextWait) {
        s.failNextWait = false;
        return -1;
    }
    // The closed state belongs in the predicate, or a wait without limit would go back to sleep
    // after fakeClose wakes it.
    auto ready = [&s] { return !s.queue.empty() || !s.open; };
    if (timeoutMs < 0) {
        s.arrived.wait(g, ready);
    } else {
        s.arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
    }
    // Closed wins over queued events: with two queued and the backend closed, the answer is -1 and
    // both stay.
    if (!s.open) return -1;
    if (s.queue.empty()) return 0;
    *out = s.queue.front();
    s.queue.pop_front();
    return 1;
}

int32_t fakePostWake(int32_t code) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.open) return 1;
    // Tested after the open check, so posts refused while closed use up none of the losses. With 2
    // armed, two posts return 0 and queue nothing, and the third is queued.
    if (s.wakesToLose > 0) {
        --s.wakesToLose;
        return 0;
    }
    vexEvent e{};
    e.kind = VEX_EVENT_WAKE;
    e.code = code;
    s.queue.push_back(e);
    s.arrived.notify_all();
    return 0;
}

int32_t fakeDeviceAngle(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.angle;
}

void fakeSetDeviceAngle(int32_t degrees) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.angle = degrees;
    s.told.push_back(degrees);
}

void fakeTextInput(int32_t on) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.text.last = on;
    ++s.text.calls;
}

const vexEventsBackend kFakeEvents = {"fake",          fakeOpen,           fakeClose,    fakeWait, fakePostWake,
                                      fakeDeviceAngle, fakeSetDeviceAngle, fakeTextInput};

}  // namespace

const vexEventsBackend *vexEventsFake(void) {
    return &kFakeEvents;
}

void vexEventsFakeReset(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.queue.clear();
    s.timeouts.clear();
    // Together with the notify below, this ends a wait in progress with -1.
    s.open = false;
    s.failNextOpen = false;
    s.failNextWait = false;
    s.wakesToLose = 0;
    s.angle = 0;
    s.told.clear();
    s.text = {0, 0};
    s.arrived.notify_all();
}

void vexEventsFakePush(const vexEvent &event) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.queue.push_back(event);
    s.arrived.notify_all();
}

void vexEventsFakeLoseWakes(int32_t count) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.wakesToLose = count > 0 ? count : 0;
}

void vexEventsFakeFailNextWait(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failNextWait = true;
}

void vexEventsFakeFailNextOpen(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failNextOpen = true;
}

std::vector<int32_t> vexEventsFakeTimeouts(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.timeouts;
}

// Leaves the told list alone, so that list holds just what came through the backend.
void vexEventsFakeStartAngle(int32_t degrees) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.angle = degrees;
}

std::vector<int32_t> vexEventsFakeToldAngles(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.told;
}

vexEventsFakeTextState vexEventsFakeTextInput(void) {
    FakeEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.text;
}
