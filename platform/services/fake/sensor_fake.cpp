// The fake sensor backend: an accelerometer that gives the readings a test
// queued, and remembers how it was driven.
#include "platform/services/fake/sensor_fake.h"

#include <deque>
#include <mutex>

namespace {

// Plays back queued accelerometer readings through a backend table of plain functions. Those
// functions and the vexSensorFake controls share one state object and take its lock, so a test can
// drive them from another thread. Tests push readings and arm failures; a read hands out the
// oldest reading, but only between a start that worked and a stop or a failed read.
struct Reading {
    float x, y, z;
};

struct FakeSensor {
    std::mutex lock;
    int32_t supported = 1;
    bool failStart = false, failRead = false;
    std::deque<Reading> queue;
    vexSensorFakeCounts counts{0, 0, 0, 0};
    std::thread::id startThread;
};

// Never destroyed: the OS thread may read it while the process exits.
FakeSensor &state() {
    static FakeSensor *s = new FakeSensor;
    return *s;
}

int32_t fakeSupported(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.supported;
}

int32_t fakeStart(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Either reason uses up an armed failure, so a start refused for want of an accelerometer also
    // disarms it.
    if (!s.supported || s.failStart) {
        s.failStart = false;
        return 1;
    }
    ++s.counts.starts;
    s.counts.started = 1;
    s.startThread = std::this_thread::get_id();
    return 0;
}

void fakeStop(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Counted even when the sensor was not started.
    ++s.counts.stops;
    s.counts.started = 0;
}

int32_t fakeRead(float *x, float *y, float *z) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // A read while stopped leaves both the queue and an armed failure alone for the next start.
    if (!s.counts.started) return 0;
    if (s.failRead) {
        s.failRead = false;
        // As after fakeStop, the sensor must be started again, but counts.stops does not go up;
        // the queued readings stay.
        s.counts.started = 0;
        return -1;
    }
    if (s.queue.empty()) return 0;
    const Reading r = s.queue.front();
    s.queue.pop_front();
    *x = r.x;
    *y = r.y;
    *z = r.z;
    ++s.counts.reads;
    return 1;
}

// Filled by position: the functions must stand in the order vexSensorBackend declares them.
const vexSensorBackend kFakeSensor = {"fake", fakeSupported, fakeStart, fakeStop, fakeRead};

}  // namespace

const vexSensorBackend *vexSensorFake(void) { return &kFakeSensor; }

void vexSensorFakeReset(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.supported = 1;
    s.failStart = s.failRead = false;
    s.queue.clear();
    s.counts = {0, 0, 0, 0};
    s.startThread = std::thread::id();
}

void vexSensorFakeSetSupported(int32_t supported) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.supported = supported != 0 ? 1 : 0;
}

void vexSensorFakePush(float x, float y, float z) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.queue.push_back({x, y, z});
}

void vexSensorFakeFailNextStart(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failStart = true;
}

void vexSensorFakeFailNextRead(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failRead = true;
}

vexSensorFakeCounts vexSensorFakeCountsGet(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.counts;
}

std::thread::id vexSensorFakeStartThread(void) {
    FakeSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.startThread;
}
