// The fake pcm backend: a device that keeps every byte written, per open,
// and does what the test scripted: its rate, refused opens, short writes,
// status answers, route updates, and a gate that holds writes back.
#include "platform/services/fake/pcm_fake.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

namespace {

// Imitates an audio output: an open adds a record, refused ones included, and an accepted write
// appends its bytes to the newest record, where a test can compare them. A single locked state
// holds the scripts, the counters and the gate. Test controls fill the scripts and the backend
// functions consume them from the front. One condition variable serves both directions, waking
// writes held at the gate and tests waiting for writes to arrive.
struct FakePcm {
    std::mutex lock;
    std::condition_variable changed;
    int32_t rate = 0;
    std::set<std::string> failing;
    int32_t failNext = 0;
    std::deque<int32_t> writeTakes;
    std::deque<int32_t> statusAnswers;
    vexPcmRoute route{};
    bool routeUpdated = false;
    bool gateClosed = false;
    int32_t tickets = 0;
    uint32_t generation = 0;  // moves on at each reset, freeing held writes
    bool open = false;
    std::vector<vexPcmFakeOpen> opens;
    vexPcmFakeStats stats{};
};

FakePcm &state() {
    static FakePcm *s = new FakePcm;
    return *s;
}

// A stuck test fails on its own checks rather than hanging in a write.
constexpr auto kGateLimit = std::chrono::seconds(10);

int32_t fakeOpen(const char *device, int32_t channels, int32_t requestedRate, int32_t *rate) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.open = false;  // a device already open is closed first
    const std::string name = device != nullptr ? device : "";
    bool ok = channels >= 1 && channels <= 2 && requestedRate > 0 && rate != nullptr;
    // Used up by this open even when its arguments or its device would have refused it anyway.
    if (s.failNext > 0) {
        --s.failNext;
        ok = false;
    }
    if (s.failing.count(name) != 0) ok = false;
    s.opens.push_back({name, channels, requestedRate, ok ? 1 : 0, {}});
    if (!ok) return 1;
    *rate = s.rate > 0 ? s.rate : requestedRate;
    s.open = true;
    return 0;
}

// Counts calls, even with nothing open; the implicit close in fakeOpen is not counted. A write
// held at the gate is not woken here and finds the device closed once it is let go.
void fakeClose(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.open = false;
    ++s.stats.closes;
}

int32_t fakeWrite(const void *data, int32_t bytes) {
    FakePcm &s = state();
    std::unique_lock<std::mutex> g(s.lock);
    // Counted before the gate, so vexPcmFakeWaitWrites can see a write that is still held.
    ++s.stats.writes;
    s.changed.notify_all();
    if (s.gateClosed) {
        const uint32_t generation = s.generation;
        s.changed.wait_for(g, kGateLimit, [&] { return !s.gateClosed || s.tickets > 0 || s.generation != generation; });
        // A write let through a closed gate uses one ticket: with three held and 2 released, two
        // go on and the third keeps waiting. One that ran out of time goes on without a ticket.
        if (s.gateClosed && s.tickets > 0 && s.generation == generation) --s.tickets;
    }
    if (!s.open || data == nullptr || bytes < 0) {
        if (!s.open) ++s.stats.closedWrites;
        return -1;
    }
    int32_t take = bytes;
    if (!s.writeTakes.empty()) {
        // A scripted count is clamped between 0 and the request: for 1024 bytes, 100 takes 100,
        // 4096 takes 1024 and -5 takes 0.
        take = std::min(take, std::max(0, s.writeTakes.front()));
        s.writeTakes.pop_front();
    }
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // An open device means the last record is its own: fakeOpen clears the flag before adding a
    // record, and a reset clears both.
    std::vector<uint8_t> &kept = s.opens.back().bytes;
    kept.insert(kept.end(), p, p + take);
    return take;
}

int32_t fakeStatus(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    ++s.stats.statusQueries;
    if (s.statusAnswers.empty()) return VEX_PCM_STATE_READY;
    const int32_t answer = s.statusAnswers.front();
    s.statusAnswers.pop_front();
    return answer;
}

int32_t fakePrepare(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    ++s.stats.prepares;
    return s.open ? 0 : -1;
}

int32_t fakeRoute(vexPcmRoute *out) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (out != nullptr) *out = s.route;
    const bool updated = s.routeUpdated;
    // Reading consumes the update, even with a null out, so the next call returns 0 unless a route
    // is set again.
    s.routeUpdated = false;
    return updated ? 1 : 0;
}

const vexPcmBackend kFakePcm = {"fake", fakeOpen, fakeClose, fakeWrite, fakeStatus, fakePrepare, fakeRoute};

}  // namespace

const vexPcmBackend *vexPcmFake(void) { return &kFakePcm; }

void vexPcmFakeReset(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.rate = 0;
    s.failing.clear();
    s.failNext = 0;
    s.writeTakes.clear();
    s.statusAnswers.clear();
    s.route = vexPcmRoute{};
    s.routeUpdated = false;
    s.gateClosed = false;
    s.tickets = 0;
    // Opening the gate is not enough: if it closes again before a held write gets the lock, the
    // changed generation still lets that write go.
    ++s.generation;
    s.open = false;
    s.opens.clear();
    s.stats = vexPcmFakeStats{};
    s.changed.notify_all();
}

void vexPcmFakeSetRate(int32_t rate) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.rate = rate;
}

void vexPcmFakeFailDevice(const char *device) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failing.insert(device != nullptr ? device : "");
}

void vexPcmFakeFailNextOpens(int32_t n) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.failNext = std::max(0, n);
}

void vexPcmFakeScriptWrites(int32_t takes, int32_t times) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int32_t i = 0; i < times; ++i) s.writeTakes.push_back(takes);
}

void vexPcmFakePushStatus(int32_t status) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.statusAnswers.push_back(status);
}

void vexPcmFakeSetRoute(const vexPcmRoute *route) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.route = route != nullptr ? *route : vexPcmRoute{};
    s.route.defaultPath[sizeof s.route.defaultPath - 1] = '\0';
    s.route.mainPath[sizeof s.route.mainPath - 1] = '\0';
    // Counts on from the passed record's own figure, so 4 reads back as 5.
    ++s.route.changes;
    s.routeUpdated = true;
}

void vexPcmFakeSetGate(int32_t closed) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.gateClosed = closed != 0;
    // Tickets left from before a gate change are dropped, so a freshly closed gate holds the next
    // write.
    s.tickets = 0;
    s.changed.notify_all();
}

void vexPcmFakeRelease(int32_t writes) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.tickets += std::max(0, writes);
    s.changed.notify_all();
}

int32_t vexPcmFakeWaitWrites(int32_t count, int32_t timeoutMs) {
    FakePcm &s = state();
    std::unique_lock<std::mutex> g(s.lock);
    return s.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return s.stats.writes >= count; }) ? 1
                                                                                                                 : 0;
}

std::vector<vexPcmFakeOpen> vexPcmFakeOpens(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.opens;
}

vexPcmFakeStats vexPcmFakeGetStats(void) {
    FakePcm &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    vexPcmFakeStats out = s.stats;
    // Filled in on the copy alone, from the live flag.
    out.open = s.open ? 1 : 0;
    return out;
}
