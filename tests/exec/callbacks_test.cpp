// Registrations and the event queue on the whole runtime: the test's thread
// is the application thread (holding the global lock), workers are
// application threads of the thread core, and a plain thread without a
// record plays the OS thread.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/thread_core_fixture.h"
#include "exports_decl.h"
#include "support/memory_count.h"

using namespace thread_test;

namespace {

// Calls, in order, as "name:userData" of whoever was called.
std::vector<std::string> g_calls;
// Atomic because a completion runs on whichever thread finishes or drops the event, which may be a
// worker.
std::atomic<int32_t> g_completions{0};

// Prints the user pointer as a number, so cbA registered with ud(1) is noted as "A:1". The pointer
// is never followed.
void note(const char *name, void *user) {
    g_calls.push_back(std::string(name) + ":" + std::to_string(reinterpret_cast<intptr_t>(user)));
}

// cbA, cbB and cbC return different values, so a result handed back by the module shows whose it
// is.
VEX_PCS int32_t cbA(void *, void *user) {
    note("A", user);
    return 10;
}
VEX_PCS int32_t cbB(void *, void *user) {
    note("B", user);
    return 20;
}
VEX_PCS int32_t cbC(void *, void *user) {
    note("C", user);
    return 30;
}
void *g_object;
// Takes the object as a separate first argument, the form used for registrations tied to one
// object, and keeps it so that the test can check which object arrived.
VEX_PCS int32_t cbObject(void *object, void *, void *user) {
    g_object = object;
    note("object", user);
    return 0;
}
// Each N is a function of its own. The module refuses the same function twice for one number, so
// many registrations on one number need many functions.
template <int N>
VEX_PCS int32_t cbN(void *, void *) {
    g_calls.push_back("N" + std::to_string(N));
    return N;
}

void countCompletion(int32_t, int32_t, void *, void *, int32_t, void *) { ++g_completions; }

void *fn(vexCallback f) { return reinterpret_cast<void *>(f); }
void *ud(intptr_t v) { return reinterpret_cast<void *>(v); }

// Allocations of the module, counted, and failing from the n-th on.
std::atomic<int32_t> g_allocs{0};
std::atomic<int32_t> g_failFrom{0};
// Refused requests are counted too. With g_allocs at 5 and g_failFrom at 6, the next request and
// those after it get null until g_failFrom is 0 again, which turns the failing off.
void *countingAllocate(uint32_t size) {
    const int32_t n = ++g_allocs;
    if (g_failFrom > 0 && n >= g_failFrom) return nullptr;
    return vexMallocLoader(size);
}

struct DeviceError {
    int32_t code;
    int32_t priority;
};
// Reads and clears slot 0 of the calling thread's record, the slot of the device module. Other
// modules use the slot of their own number, such as 2 for the surface, and a test has to read and
// clear those itself.
DeviceError takeDeviceError() {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    DeviceError e{t->errorCode[0], t->errorPriority[0]};
    t->errorCode[0] = 0;
    t->errorPriority[0] = 0;
    return e;
}

// Raises an event without data whose completion is counted. The result is 0 when the event was
// accepted, even if nobody is registered for it, and 1 when it was refused.
int32_t raise(int32_t device, int32_t id, bool oneShot = false) {
    return vexCallbacksEnqueue(device, id, nullptr, 0, nullptr, oneShot, countCompletion, nullptr);
}

class Callbacks : public ThreadCoreTest {
protected:
    // The counting allocator goes in before a test can register anything, so each allocation of
    // the module is seen. appRunning must be 1, or raises are refused. The baseline comes last, so
    // that TearDown compares against the heap as the test found it.
    void SetUp() override {
        ThreadCoreTest::SetUp();
        g_calls.clear();
        g_completions = 0;
        g_allocs = 0;
        g_failFrom = 0;
        g_vexCallbacksAllocate = countingAllocate;
        vexDeviceGlobals.appRunning = 1;
        baseline_ = vextest::loaderInUse();
    }
    // Everything is unregistered first, because registrations and queued events hold loader
    // memory. The heap is compared before the base fixture is torn down, and the module's own
    // allocator is put back for later tests.
    void TearDown() override {
        vexCallbacksUnRegisterAll();
        // Nothing the module made is left once everything is unregistered.
        EXPECT_EQ(vextest::loaderInUse(), baseline_);
        vexDeviceGlobals.appRunning = 0;
        g_vexCallbacksAllocate = vexMallocLoader;
        ThreadCoreTest::TearDown();
    }
    uint32_t baseline_ = 0;
};

// What a worker does, run on an application thread with the lock held.
struct Worker {
    // The body runs with the global lock held, so it has to yield or unlock while it waits, or the
    // test's thread could not go on.
    std::function<void(Worker &)> body;
    // step is how the worker tells the test how far it has come, and go is how the test lets the
    // worker move on. Both are atomic, so they can be read with or without the lock.
    std::atomic<int32_t> step{0};
    std::atomic<int32_t> go{0};
    // The worker sets its own record before the body runs, so it is valid once step has left 0.
    _vexThread *record = nullptr;
    // Its own callbacks' calls: they run without the global lock.
    std::mutex m;
    std::vector<std::string> calls;
    void add(std::string s) {
        std::lock_guard<std::mutex> hold(m);
        calls.push_back(std::move(s));
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> hold(m);
        return calls;
    }
};
// Set only on worker threads and null on the test's thread and on plain threads. workerCallback
// and postedWork follow it unchecked, so they may run only on a worker; noteData tests it first.
thread_local Worker *t_worker;

VEX_PCS int32_t workerCallback(void *, void *user) {
    t_worker->add("W:" + std::to_string(reinterpret_cast<intptr_t>(user)));
    return 0;
}

// Entry point of each worker. t_worker is set before anything can call back on this thread, and
// the lock is taken before the record is looked up and held until the body has returned.
VEX_PCS int32_t runWorker(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    t_worker = w;
    vexGlobalLock();
    w->record = vexThreadGetCurrent_internal();
    w->body(*w);
    vexGlobalUnlock();
    return 0;
}

// Yields (as the application would, lock held) until the test moves on.
void yieldUntil(Worker &w, int32_t go) {
    // Queued callbacks for the worker are delivered inside these yields. The number of rounds is
    // bounded, so a worker whose test never raises go still ends.
    for (int i = 0; i < 20000 && w.go.load() < go; ++i) vexDeviceYield(10);
}

int32_t start(Worker &w) { return vexThreadCreate(runWorker, &w, nullptr, 0, nullptr); }

TEST_F(Callbacks, BucketsFollowTheHash) {
    // The buckets are written out as numbers because registering and looking up would still agree
    // with each other after a change to the hash. The table includes -1, which stands for any
    // device elsewhere.
    const struct {
        int32_t device, id;
        uint32_t bucket;
    } cases[] = {{0, 0, 0}, {0, 2, 63}, {2, 1, 44}, {7, 1, 10}, {20, 0, 24}, {-1, 5, 22}, {12, 4, 45}};
    for (const auto &c : cases) EXPECT_EQ(vexCallbacksBucket(c.device, c.id), c.bucket) << c.device << "," << c.id;
}

// The edge list of the module, one row each.
TEST_F(Callbacks, EdgeCases) {
    struct Case {
        const char *name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the same function twice: error 3 and one registration",
         [] {
             EXPECT_EQ(vexDeviceRegister(5, cbA, ud(1)), 0);
             // Another user pointer does not make another registration: the function alone
             // decides. The "A:1" below shows that the first registration kept its own pointer.
             EXPECT_EQ(vexDeviceRegister(5, cbA, ud(2)), 1);
             DeviceError e = takeDeviceError();
             EXPECT_EQ(e.code, 3);
             EXPECT_EQ(e.priority, 0);
             vexCallbackEvent ev = vexCallbackEventMake(0, 5);
             int32_t result = 0;
             // Notifying calls the matching callbacks at once, without the queue, and hands back a
             // callback's result. It answers 0 when somebody was reached and 1 when nobody
             // matched.
             EXPECT_EQ(vexCallbacksNotifyEvent(&ev, &result), 0);
             EXPECT_EQ(result, 10);
             EXPECT_EQ(g_calls, std::vector<std::string>{"A:1"});
         }},
        {"a number equal to the count: error 1",
         [] {
             // The surface has three numbers, 0 to 2, so 3 is the first one out of range.
             EXPECT_EQ(vexSurfaceRegister(3, cbA, nullptr), 1);
             // On the surface's own error record.
             EXPECT_EQ(vexDeviceGetTLS()->errorCode[2], 1);
             EXPECT_EQ(vexDeviceGetTLS()->errorPriority[2], 2);
         }},
        {"unregistering what is not registered: error 4",
         [] {
             EXPECT_EQ(vexDeviceRegister(5, cbA, nullptr), 0);
             EXPECT_EQ(vexDeviceUnRegister(5, cbB), 1);
             EXPECT_EQ(takeDeviceError().code, 4);
             EXPECT_EQ(vexDeviceUnRegister(5, cbA), 0);
             EXPECT_EQ(vexDeviceUnRegister(5, cbA), 1);
             EXPECT_EQ(takeDeviceError().code, 4);
         }},
        {"a one-shot event removes what it reached",
         [] {
             EXPECT_EQ(vexAudioRegister(1, cbA, ud(7)), 0);
             EXPECT_EQ(raise(3, 1, true), 0);
             vexCallbacksDispatch();
             EXPECT_FALSE(vexCallbacksIsRegistered(3, 1, nullptr, nullptr));
             // Accepted although the registration is gone; the single "A:7" shows that this second
             // event reached nobody.
             EXPECT_EQ(raise(3, 1, true), 0);
             vexCallbacksDispatch();
             EXPECT_EQ(g_calls, std::vector<std::string>{"A:7"});
         }},
        {"raised inside the thread's own yield: delivered before the raise returns",
         [] {
             EXPECT_EQ(vexVideoRegister(2, cbB, ud(3)), 0);
             vexDeviceTLSRecord *t = vexDeviceGetTLS();
             // Plays a thread that is inside its yield. It has to go back to 0, or the raises of
             // later cases would be delivered at once instead of queued.
             t->insideYield = 1;
             EXPECT_EQ(raise(8, 2), 0);
             EXPECT_EQ(g_calls, std::vector<std::string>{"B:3"});
             t->insideYield = 0;
         }},
        {"outside a yield the event waits for the next dispatch",
         [] {
             EXPECT_EQ(vexVideoRegister(2, cbB, ud(4)), 0);
             EXPECT_EQ(raise(8, 2), 0);
             EXPECT_TRUE(g_calls.empty());
             vexCallbacksDispatch();
             EXPECT_EQ(g_calls, std::vector<std::string>{"B:4"});
         }},
        {"two callbacks of one thread: both, in order, from one queued copy",
         [] {
             EXPECT_EQ(vexKeyboardRegister(1, cbB, ud(1)), 0);
             EXPECT_EQ(vexKeyboardRegister(1, cbA, ud(2)), 0);
             const int32_t before = g_allocs;
             EXPECT_EQ(raise(13, 1), 0);
             // With one receiving thread the copy is the only allocation. An event for two threads
             // takes three: a copy for each and one completion they share.
             EXPECT_EQ(g_allocs - before, 1);
             vexCallbacksDispatch();
             EXPECT_EQ(g_calls, (std::vector<std::string>{"B:1", "A:2"}));
         }},
        {"no registration: nothing queued, and the raise is still accepted",
         [] {
             const int32_t before = g_allocs;
             EXPECT_EQ(raise(13, 0), 0);
             EXPECT_EQ(g_allocs, before);
         }},
        {"no application running: dropped with 1",
         [] {
             EXPECT_EQ(vexKeyboardRegister(1, cbA, nullptr), 0);
             vexDeviceGlobals.appRunning = 0;
             EXPECT_EQ(raise(13, 1), 1);
             // Switched on again before the dispatch, so the empty call list proves that nothing
             // was queued and not merely that delivery was off.
             vexDeviceGlobals.appRunning = 1;
             vexCallbacksDispatch();
             EXPECT_TRUE(g_calls.empty());
         }},
        {"a registration for one object matches only its events",
         [] {
             int objA = 0, objB = 0;
             EXPECT_EQ(vexCallbacksRegisterSpecific(12, 5, 2, reinterpret_cast<void *>(cbObject), ud(5), true, &objA), 0);
             vexCallbackEvent other = vexCallbackEventMake(12, 2);
             other.specific = &objB;
             // The number matches but the object does not, so nobody is reached and the answer is
             // 1.
             EXPECT_EQ(vexCallbacksNotifyEvent(&other, nullptr), 1);
             vexCallbackEvent mine = vexCallbackEventMake(12, 2);
             mine.specific = &objA;
             EXPECT_EQ(vexCallbacksNotifyEvent(&mine, nullptr), 0);
             EXPECT_EQ(g_calls, std::vector<std::string>{"object:5"});
             EXPECT_EQ(g_object, &objA);
         }},
        {"unique: a second registration for any object of the number: error 3, priority 1",
         [] {
             EXPECT_EQ(vexCallbacksRegister(12, 5, 3, fn(cbA), nullptr, true), 0);
             // A different function is refused as well, because a unique registration allows one
             // per number. Module 0's slot is read first to show that the error did not land
             // there.
             EXPECT_EQ(vexCallbacksRegister(12, 5, 3, fn(cbB), nullptr, true), 1);
             DeviceError e = takeDeviceError();
             // Module 12's slot: errors go to the device the registration is for.
             EXPECT_EQ(vexDeviceGetTLS()->errorCode[12], 3);
             EXPECT_EQ(vexDeviceGetTLS()->errorPriority[12], 1);
             EXPECT_EQ(e.code, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        // Called only to clear module 0's error. Together with emptying g_calls here and
        // unregistering everything after the run, it lets each case start clean.
        takeDeviceError();
        c.run();
        vexCallbacksUnRegisterAll();
    }
}

TEST_F(Callbacks, BadInputToTheDeviceAndThreadExports) {
    // Device types run from 0 to 31, so 32 and -1 lie just outside on either side. Type 4 is
    // valid, which leaves the missing function as the only reason for the third refusal.
    const struct {
        const char *name;
        int32_t type;
        vexCallback f;
    } bad[] = {{"type 32", 32, cbA}, {"type -1", -1, cbA}, {"no function", 4, nullptr}};
    for (const auto &c : bad) {
        EXPECT_EQ(vexDeviceRegister(c.type, c.f, nullptr), 1) << c.name;
        DeviceError e = takeDeviceError();
        EXPECT_EQ(e.code, 1) << c.name;
        EXPECT_EQ(e.priority, 2) << c.name;
    }
    // The online count follows successful registrations of type 24. The refused duplicate leaves
    // it at 1, and the one unregistration that finds something takes it back to 0.
    EXPECT_EQ(vexDeviceRegister(24, cbA, nullptr), 0);
    EXPECT_EQ(vexDeviceNetworkOnlineCount(), 1);
    EXPECT_EQ(vexDeviceRegister(24, cbA, nullptr), 1);
    EXPECT_EQ(takeDeviceError().code, 3);
    EXPECT_EQ(vexDeviceNetworkOnlineCount(), 1);
    EXPECT_EQ(vexDeviceUnRegister(25, cbA), 1);
    EXPECT_EQ(takeDeviceError().code, 4);
    EXPECT_EQ(vexDeviceUnRegister(24, cbA), 0);
    EXPECT_EQ(vexDeviceNetworkOnlineCount(), 0);

    // Cleared before each call, so that what is checked comes from this call and not from an
    // earlier error.
    g_priority = 0;
    EXPECT_EQ(vexThreadEnqueueCallback(3999, cbA, nullptr), 1);
    expectError(1, 2, "no such thread");
    g_priority = 0;
    EXPECT_EQ(vexThreadEnqueueCallback(vexThreadGetCurrent(), nullptr, nullptr), 1);
    expectError(1, 1, "no function");
}

// Negative numbers are out of range, not below the count.
TEST_F(Callbacks, NegativeNumbers) {
    for (int32_t id : {-2, -1, INT32_MIN}) {
        // The second argument is the count of valid numbers, here 0 to 2. A check for "below the
        // count" alone would let negative ids through.
        EXPECT_EQ(vexCallbacksRegister(3, 3, id, fn(cbA), nullptr, false), 1) << id;
        EXPECT_EQ(takeDeviceError().code, 0) << "device 0 untouched";
        EXPECT_EQ(vexDeviceGetTLS()->errorCode[3], 1) << id;
        EXPECT_EQ(vexDeviceGetTLS()->errorPriority[3], 2) << id;
        // Slot 3 is cleared by hand because takeDeviceError touches only slot 0; otherwise the
        // next round could pass on this round's error.
        vexDeviceGetTLS()->errorCode[3] = 0;
    }
    // -1 unregisters the whole device; another negative one is refused.
    EXPECT_EQ(vexAudioRegister(0, cbA, nullptr), 0);
    EXPECT_EQ(vexAudioRegister(2, cbB, nullptr), 0);
    EXPECT_EQ(vexCallbacksUnRegister(3, 3, -2, nullptr, nullptr), 1);
    EXPECT_EQ(vexDeviceGetTLS()->errorCode[3], 1);
    EXPECT_TRUE(vexCallbacksIsRegistered(3, 0, nullptr, nullptr));
    EXPECT_EQ(vexCallbacksUnRegister(3, 3, -1, nullptr, nullptr), 0);
    EXPECT_FALSE(vexCallbacksIsRegistered(3, 0, nullptr, nullptr));
    EXPECT_FALSE(vexCallbacksIsRegistered(3, 2, nullptr, nullptr));
}

TEST_F(Callbacks, AnyDeviceReachesEveryBucket) {
    // Number 1 lands in a different bucket for different devices, 44 for device 2 and 10 for
    // device 7, so unregistering with device -1 cannot look in one bucket only. Number 2 on device
    // 3 must survive the first call.
    for (int32_t device : {2, 3, 7, 8, 13}) EXPECT_EQ(vexCallbacksRegister(device, 4, 1, fn(cbA), nullptr, false), 0);
    EXPECT_EQ(vexCallbacksRegister(3, 4, 2, fn(cbA), nullptr, false), 0);
    EXPECT_EQ(vexCallbacksUnRegister(-1, 4, 1, fn(cbA), nullptr), 0);
    for (int32_t device : {2, 3, 7, 8, 13}) EXPECT_FALSE(vexCallbacksIsRegistered(device, 1, nullptr, nullptr)) << device;
    EXPECT_TRUE(vexCallbacksIsRegistered(3, 2, nullptr, nullptr));
    // And every device at once, for one object or any.
    vexCallbacksUnRegisterDevice(-1, nullptr);
    EXPECT_FALSE(vexCallbacksIsRegistered(3, 2, nullptr, nullptr));
}

// Removes its own registration while it is being called, which must succeed and must not upset the
// rest of the delivery.
VEX_PCS int32_t selfRemoving(void *, void *) {
    g_calls.push_back("self");
    EXPECT_EQ(vexDeviceUnRegister(6, selfRemoving), 0);
    return 0;
}
// The text records whether cbC was still registered: "other" when this call removed it, "other, C
// gone" when there was nothing left to remove.
VEX_PCS int32_t otherRemoving(void *, void *) {
    g_calls.push_back(vexDeviceUnRegister(6, cbC) == 0 ? "other" : "other, C gone");
    return 0;
}

// The delivery works from copies: what a callback removes is gone from the
// registry at once, and nothing follows a freed record.
TEST_F(Callbacks, ACallbackUnregistersItselfAndAnother) {
    // The order matters: cbC comes after the callback that removes it, so it has not been called
    // yet when its registration goes.
    ASSERT_EQ(vexDeviceRegister(6, selfRemoving, nullptr), 0);
    ASSERT_EQ(vexDeviceRegister(6, otherRemoving, nullptr), 0);
    ASSERT_EQ(vexDeviceRegister(6, cbC, ud(1)), 0);
    ASSERT_EQ(raise(0, 6), 0);
    vexCallbacksDispatch();
    // C was copied before it was removed: this delivery still reaches it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"self", "other", "C:1"}));
    g_calls.clear();
    ASSERT_EQ(raise(0, 6), 0);
    vexCallbacksDispatch();
    EXPECT_EQ(g_calls, std::vector<std::string>{"other, C gone"});
}

TEST_F(Callbacks, MoreThanTenMatchingRegistrations) {
    // Thirteen registrations are more than the ten that are handled without allocating an array.
    // Notifying and queueing must both reach all of them in the order they were registered.
    vexCallback fns[] = {cbN<0>, cbN<1>, cbN<2>, cbN<3>, cbN<4>, cbN<5>, cbN<6>,
                         cbN<7>, cbN<8>, cbN<9>, cbN<10>, cbN<11>, cbN<12>};
    for (vexCallback f : fns) ASSERT_EQ(vexPointerRegister(2, f, nullptr), 0);
    std::vector<std::string> want;
    for (int i = 0; i <= 12; ++i) want.push_back("N" + std::to_string(i));

    vexCallbackEvent ev = vexCallbackEventMake(6, 2);
    int32_t result = -1;
    EXPECT_EQ(vexCallbacksNotifyEvent(&ev, &result), 0);
    EXPECT_EQ(g_calls, want);
    // With several callbacks the result is that of the last one called, here cbN<12>.
    EXPECT_EQ(result, 12);

    g_calls.clear();
    ASSERT_EQ(raise(6, 2), 0);
    vexCallbacksDispatch();
    EXPECT_EQ(g_calls, want);

    // The copy array of more than ten is the first allocation: without it
    // the event is refused and nothing is queued.
    g_calls.clear();
    // Fails the very next allocation and those after it, so the raise cannot get its array.
    g_failFrom = g_allocs + 1;
    EXPECT_EQ(raise(6, 2), 1);
    g_failFrom = 0;
    vexCallbacksDispatch();
    EXPECT_TRUE(g_calls.empty());
}

// A finishing thread takes its own registrations and queued events with it;
// the runtime's own, and other threads', stay. An application never removes
// the runtime's.
TEST_F(Callbacks, OwnershipDecidesWhoRemovesWhat) {
    // The runtime's registration and the application's share number 1, so each removal below has
    // both to choose from.
    ASSERT_EQ(vexCallbacksRegisterInternal(8, 3, 1, fn(cbA), ud(9), false), 0);
    ASSERT_EQ(vexVideoRegister(1, cbB, nullptr), 0);
    Worker w;
    w.body = [](Worker &me) {
        EXPECT_EQ(vexVideoRegister(1, workerCallback, nullptr), 0);
        EXPECT_EQ(vexVideoRegister(2, workerCallback, nullptr), 0);
        me.step = 1;
        // Finishes with events still queued for it.
        while (me.go.load() < 1) {
            // Waits by releasing the lock instead of yielding, because a yield would deliver the
            // queued events that this thread is meant to finish with.
            vexGlobalUnlock();
            sleepMs(1);
            vexGlobalLock();
        }
    };
    // Taken after this thread's two registrations and before the worker starts, so the later
    // comparison covers what the worker and its events allocated.
    const uint32_t before = vextest::loaderInUse();
    const int32_t h = start(w);
    ASSERT_TRUE(waitUnderLock([&] { return w.step.load() == 1; }));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(raise(8, 2), 0);
    w.go = 1;
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
    EXPECT_TRUE(w.seen().empty());
    EXPECT_EQ(g_completions, 3) << "dropped events complete too";
    EXPECT_FALSE(vexCallbacksIsRegistered(8, 2, nullptr, nullptr));
    EXPECT_TRUE(vexCallbacksIsRegistered(8, 1, nullptr, nullptr));
    // The last argument limits the question to registrations owned by that thread, so this checks
    // that the test's own cbB is still there and not just the runtime's cbA.
    EXPECT_TRUE(vexCallbacksIsRegistered(8, 1, nullptr, vexThreadGetCurrent_internal()));
    // What is left is what this thread and the runtime registered before it.
    EXPECT_EQ(vextest::loaderInUse(), before);

    // This thread's removal of everything of the number leaves the runtime's.
    EXPECT_EQ(vexCallbacksUnRegister(8, 3, 1, nullptr, nullptr), 0);
    vexCallbacksUnRegisterDevice(8, nullptr);
    vexCallbackEvent ev = vexCallbackEventMake(8, 1);
    EXPECT_EQ(vexCallbacksNotifyEvent(&ev, nullptr), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"A:9"});

    // A thread without a record (runtime code) may remove it.
    std::thread([] { EXPECT_EQ(vexCallbacksUnRegister(8, 3, 1, nullptr, nullptr), 0); }).join();
    EXPECT_FALSE(vexCallbacksIsRegistered(8, 1, nullptr, nullptr));
}

// Events for three threads raised in turn: each thread gets its own in the
// order they were raised, and one that finishes without yielding takes only
// its own with it.
VEX_PCS int32_t noteData(void *data, void *) {
    // The events are raised with a size of 0, so the data pointer arrives as it was passed and can
    // carry the event's number.
    const std::string seen = "E:" + std::to_string(reinterpret_cast<intptr_t>(data));
    if (t_worker) t_worker->add(seen);
    else g_calls.push_back(seen);
    return 0;
}
// Lets other threads run without yielding, so events queued for this worker stay queued until go
// is reached.
void waitUnlocked(Worker &w, int32_t go) {
    while (w.go.load() < go) {
        vexGlobalUnlock();
        sleepMs(1);
        vexGlobalLock();
    }
}
TEST_F(Callbacks, EachThreadGetsItsOwnEventsInOrderWhateverIsQueuedForOthers) {
    ASSERT_EQ(vexDeviceRegister(4, noteData, nullptr), 0);
    Worker yielding, finishing;
    // Waits without yielding first, so its events are still in the queue when the other worker's
    // are dropped. Only go 1 starts the yields that deliver them.
    yielding.body = [](Worker &me) {
        EXPECT_EQ(vexDeviceRegister(5, noteData, nullptr), 0);
        me.step = 1;
        waitUnlocked(me, 1);
        yieldUntil(me, 2);
    };
    finishing.body = [](Worker &me) {
        EXPECT_EQ(vexDeviceRegister(6, noteData, nullptr), 0);
        me.step = 1;
        waitUnlocked(me, 1);
    };
    const int32_t hy = start(yielding);
    const int32_t hf = start(finishing);
    ASSERT_TRUE(waitUnderLock([&] { return yielding.step.load() == 1 && finishing.step.load() == 1; }));
    // i % 3 picks the receiver: 1, 4, 7, 10 go to type 5 and the yielding worker, 2, 5, 8, 11 to
    // type 6 and the finishing one, and 3, 6, 9, 12 to type 4 and this thread. The three sets lie
    // interleaved in the queue, so dropping one must not disturb the others.
    for (intptr_t i = 1; i <= 12; ++i)
        ASSERT_EQ(vexCallbacksEnqueue(0, 4 + static_cast<int32_t>(i % 3), ud(i), 0, nullptr, false, countCompletion,
                                      nullptr),
                  0);
    finishing.go = 1;
    ASSERT_EQ(vexThreadJoin(hf, nullptr), 0);
    EXPECT_TRUE(finishing.seen().empty());
    EXPECT_EQ(g_completions, 4) << "the finished thread's events, dropped";
    yielding.go = 1;
    ASSERT_TRUE(waitUnderLock([&] { return yielding.seen().size() == 4; }));
    EXPECT_EQ(yielding.seen(), (std::vector<std::string>{"E:1", "E:4", "E:7", "E:10"}));
    EXPECT_TRUE(g_calls.empty()) << "this thread has not yielded yet";
    vexCallbacksDispatch();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"E:3", "E:6", "E:9", "E:12"}));
    yielding.go = 2;
    ASSERT_EQ(vexThreadJoin(hy, nullptr), 0);
    // Four events dropped with the finished thread, four delivered to the other worker and four
    // delivered here.
    EXPECT_EQ(g_completions, 12);
}

// One event for two threads: each gets it once, at its own yield.
TEST_F(Callbacks, EachOwningThreadGetsOneCopyAtItsYield) {
    ASSERT_EQ(vexGLRegister(1, cbA, ud(1)), 0);
    Worker w;
    w.body = [](Worker &me) {
        EXPECT_EQ(vexGLRegister(1, workerCallback, ud(2)), 0);
        me.step = 1;
        yieldUntil(me, 1);
        me.step = 2;
    };
    const int32_t h = start(w);
    ASSERT_TRUE(waitUnderLock([&] { return w.step.load() == 1; }));
    // Counted while this thread holds the lock, just before the raise, so the difference is what
    // this one event allocates.
    const int32_t before = g_allocs;
    ASSERT_EQ(raise(20, 1), 0);
    EXPECT_EQ(g_allocs - before, 3) << "a copy per thread and the shared completion";
    ASSERT_TRUE(waitUnderLock([&] { return w.seen().size() == 1; }));
    EXPECT_TRUE(g_calls.empty()) << "this thread has not yielded yet";
    vexCallbacksDispatch();
    EXPECT_EQ(g_calls, std::vector<std::string>{"A:1"});
    // The last of the two deliveries runs the completion: the worker's may
    // still be finishing its callback.
    EXPECT_TRUE(waitUnderLock([] { return g_completions.load() == 1; }));
    w.go = 1;
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
    EXPECT_EQ(w.seen(), std::vector<std::string>{"W:2"});
    EXPECT_EQ(g_completions, 1);
}

// Raised on a thread without a record, with data that the raiser changes
// right after: the callback sees the copy.
VEX_PCS int32_t checkData(void *data, void *user) {
    // The user pointer is the test's vector, which has to outlive the registration's last call.
    // The 40 is the size passed at the raise.
    auto *seen = static_cast<std::vector<uint8_t> *>(user);
    seen->assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + 40);
    return 0;
}
TEST_F(Callbacks, DataRaisedOnTheOSThreadArrivesAsAnIntactCopy) {
    std::vector<uint8_t> seen;
    ASSERT_EQ(vexDeviceRegister(9, checkData, &seen), 0);
    std::thread os([] {
        uint8_t buffer[40];
        for (int i = 0; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(vexCallbacksEnqueue(0, 9, buffer, 40, nullptr, false, nullptr, nullptr), 0);
        // Overwrites the buffer once the raise has returned. The thread has also ended before the
        // dispatch, so the bytes 1 to 40 can only come from the module's copy.
        std::memset(buffer, 0xEE, sizeof buffer);
    });
    os.join();
    vexCallbacksDispatch();
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], i + 1) << i;
}

// Every event that was not refused completes exactly once.
TEST_F(Callbacks, CompletionRunsOnceOnEveryPath) {
    struct Case {
        const char *name;
        std::function<int32_t()> run;  // the raise's result
        // It gives the expected result as well: 1 goes with an accepted raise that returns 0, and
        // 0 with a refused one that returns 1.
        int32_t completions;
    };
    const Case cases[] = {
        {"nobody registered", [] { return raise(2, 0); }, 1},
        {"only the runtime's registration, outside a yield",
         [] {
             // There is no dispatch in this case, so the completion has to have run by the time
             // the raise returns.
             EXPECT_EQ(vexCallbacksRegisterInternal(2, 3, 0, fn(cbA), nullptr, false), 0);
             return raise(2, 0);
         },
         1},
        {"delivered inside the yield",
         [] {
             EXPECT_EQ(vexSurfaceRegister(0, cbA, nullptr), 0);
             vexDeviceGetTLS()->insideYield = 1;
             int32_t r = raise(2, 0);
             vexDeviceGetTLS()->insideYield = 0;
             return r;
         },
         1},
        {"queued and dispatched",
         [] {
             EXPECT_EQ(vexSurfaceRegister(0, cbA, nullptr), 0);
             int32_t r = raise(2, 0);
             EXPECT_EQ(g_completions, 0) << "not before delivery";
             vexCallbacksDispatch();
             return r;
         },
         1},
        {"queued, then unregistered before the dispatch",
         [] {
             EXPECT_EQ(vexSurfaceRegister(0, cbA, nullptr), 0);
             int32_t r = raise(2, 0);
             // The event was accepted, so its completion is owed even though its receiver is gone
             // before delivery.
             EXPECT_EQ(vexSurfaceUnRegister(0, cbA), 0);
             vexCallbacksDispatch();
             return r;
         },
         1},
        {"queued, then everything unregistered",
         [] {
             EXPECT_EQ(vexSurfaceRegister(0, cbA, nullptr), 0);
             int32_t r = raise(2, 0);
             vexCallbacksUnRegisterAll();
             return r;
         },
         1},
        {"no memory for the copy",
         [] {
             EXPECT_EQ(vexSurfaceRegister(0, cbA, nullptr), 0);
             // Fails the event's first allocation. The dispatch below then has nothing to deliver,
             // and a refused event must not complete.
             g_failFrom = g_allocs + 1;
             int32_t r = raise(2, 0);
             g_failFrom = 0;
             vexCallbacksDispatch();
             return r;
         },
         0},
        {"no application running", [] {
             vexDeviceGlobals.appRunning = 0;
             int32_t r = raise(2, 0);
             vexDeviceGlobals.appRunning = 1;
             return r;
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_completions = 0;
        const int32_t r = c.run();
        EXPECT_EQ(r, c.completions == 0 ? 1 : 0);
        EXPECT_EQ(g_completions, c.completions);
        // Drops whatever the case left registered or queued. The count is checked again
        // afterwards, because this is where an event already completed could be completed a second
        // time.
        vexCallbacksUnRegisterAll();
        EXPECT_EQ(g_completions, c.completions) << "nothing completes twice";
    }
}

// A copy that cannot be made refuses the whole event: no thread gets it.
TEST_F(Callbacks, AFailedCopyLeavesTheQueueAsItWas) {
    // cbA belongs to this thread and the worker registers its own callback for the same number, so
    // the second raise needs a copy for each of them.
    ASSERT_EQ(vexGLRegister(0, cbA, nullptr), 0);
    ASSERT_EQ(raise(20, 0), 0);  // already queued, must stay whole
    Worker w;
    w.body = [](Worker &me) {
        EXPECT_EQ(vexGLRegister(0, workerCallback, nullptr), 0);
        me.step = 1;
        yieldUntil(me, 1);
    };
    const int32_t h = start(w);
    ASSERT_TRUE(waitUnderLock([&] { return w.step.load() == 1; }));
    const uint32_t before = vextest::loaderInUse();
    // The raise allocates three times, so g_allocs + 3 fails the second copy. By then one copy
    // exists and has to be given back, which the heap comparison below checks.
    g_failFrom = g_allocs + 3;  // the shared completion and one copy succeed
    EXPECT_EQ(raise(20, 0), 1);
    g_failFrom = 0;
    EXPECT_EQ(vextest::loaderInUse(), before);
    vexCallbacksDispatch();
    // A single call: the event queued before the failure arrives, and the refused one left nothing
    // behind for this thread.
    EXPECT_EQ(g_calls, std::vector<std::string>{"A:0"});
    EXPECT_EQ(g_completions, 1);
    w.go = 1;
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
    EXPECT_TRUE(w.seen().empty());
}

VEX_PCS int32_t postedWork(void *data, void *user) {
    // Posted work has no event data, so "null" is expected; the user pointer tells the two posts
    // apart.
    t_worker->add(std::string(data ? "data" : "null") + ":" + std::to_string(reinterpret_cast<intptr_t>(user)));
    return 0;
}

TEST_F(Callbacks, WorkPostedToAThreadRunsOnceAtItsYield) {
    // The largest value before the serial wraps, 2^24 - 1. The first post uses 16777215 and the
    // second 0, which leaves the counter at 1.
    vexThreadGlobals.callbackSerial = 16777215;
    Worker w;
    w.body = [](Worker &me) {
        me.step = 1;
        yieldUntil(me, 1);
    };
    const int32_t h = start(w);
    ASSERT_TRUE(waitUnderLock([&] { return w.step.load() == 1; }));
    ASSERT_EQ(vexThreadEnqueueCallback(h, postedWork, ud(5)), 0);
    ASSERT_EQ(vexThreadEnqueueCallback(h, postedWork, ud(6)), 0);
    // The serial counts modulo 2^24.
    EXPECT_EQ(vexThreadGlobals.callbackSerial, 1u);
    ASSERT_TRUE(waitUnderLock([&] { return w.seen().size() == 2; }));
    EXPECT_EQ(w.seen(), (std::vector<std::string>{"null:5", "null:6"}));
    // Posted work is registered under this device number with its serial as the id. Both ids must
    // be gone after the one run.
    const int32_t device = static_cast<int32_t>(kVexThreadExtHash);
    EXPECT_FALSE(vexCallbacksIsRegistered(device, 16777215, nullptr, nullptr));
    EXPECT_FALSE(vexCallbacksIsRegistered(device, 0, nullptr, nullptr));
    w.go = 1;
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
}

TEST_F(Callbacks, WorkForAFinishedThreadIsRefused) {
    Worker w;
    w.body = [](Worker &me) { me.step = 1; };
    const int32_t h = start(w);
    // The thread has finished but has not been joined, so the handle still leads to a record, and
    // the refusal has to come from its finished flag.
    ASSERT_TRUE(waitUnderLock([&] { return record(h)->finished != 0; }));
    const uint32_t before = vextest::loaderInUse();
    g_priority = 0;
    EXPECT_EQ(vexThreadEnqueueCallback(h, postedWork, nullptr), 1);
    expectError(1, 1, "finished thread");
    EXPECT_EQ(vextest::loaderInUse(), before) << "nothing registered";
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
}

// A quit asked for where there is no record ends every thread's yield,
// whether it registered an exit callback or not.
TEST_F(Callbacks, AQuitFromTheOSThreadEndsEveryYield) {
    Worker quiet, listening;
    quiet.body = [](Worker &me) {
        me.step = 1;
        // A wait long enough to count as endless, so within the test's time only the quit can
        // bring step to 2.
        vexDeviceYield(0x7FFFFFFF);
        me.step = 2;
    };
    listening.body = [](Worker &me) {
        // The quit reaches this worker as an event of type 2 as well, noted as "W:2", while the
        // quiet one has only its yield ended.
        EXPECT_EQ(vexDeviceRegister(2, workerCallback, ud(2)), 0);
        me.step = 1;
        vexDeviceYield(0x7FFFFFFF);
        me.step = 2;
    };
    const int32_t h1 = start(quiet);
    const int32_t h2 = start(listening);
    ASSERT_TRUE(waitUnderLock([&] { return quiet.step.load() == 1 && listening.step.load() == 1; }));
    sleepMs(20);  // both well inside their yields
    std::thread os([] { vexDeviceRequestQuit(); });
    os.join();
    // Kept in a variable and checked without leaving the test, because the workers live on this
    // stack and must be joined before it goes.
    const bool ended = waitUnderLock([&] { return quiet.step.load() == 2 && listening.step.load() == 2; });
    EXPECT_TRUE(ended);
    if (!ended) {
        // Let them go, so that the test ends either way.
        for (Worker *w : {&quiet, &listening}) {
            // Sets each worker's unyield flag directly, through the record it stored at its start,
            // before the single notification with -1 wakes the waiting threads.
            auto *records = static_cast<vexThreadRecords *>(w->record->tlsBlock);
            records->device->unyield.store(1);
        }
        vexDeviceNotifyEvent(reinterpret_cast<_vexThread *>(static_cast<intptr_t>(-1)));
    }
    ASSERT_EQ(vexThreadJoin(h1, nullptr), 0);
    ASSERT_EQ(vexThreadJoin(h2, nullptr), 0);
    EXPECT_EQ(listening.seen(), std::vector<std::string>{"W:2"});
    EXPECT_EQ(vexDeviceGlobals.quitRequest.load(), 1);
}

// A raiser without a record at full speed while three application threads
// register, yield, unregister and finish: every accepted event completes
// once, and nothing is left.
VEX_PCS int32_t churnCallback(void *, void *) { return 0; }
TEST_F(Callbacks, RaisingOnTheOSThreadWhileThreadsComeAndGo) {
    // The raiser sees stop in both of its loops, so it also ends when it is waiting for
    // completions to catch up.
    std::atomic<bool> stop{false};
    // Raised only after the call has returned, when the event may already have completed. The
    // difference to g_completions can therefore dip below zero for a moment, which the signed
    // types allow.
    std::atomic<int64_t> accepted{0};
    std::thread os([&] {
        uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        while (!stop.load()) {
            for (int32_t id = 0; id < 3; ++id)
                if (vexCallbacksEnqueue(0, 10 + id, payload, 8, nullptr, false, countCompletion, nullptr) == 0)
                    ++accepted;
            // As fast as the threads take them, at most a hundred ahead: the
            // loader heap stays in its first segment.
            while (accepted.load() - g_completions.load() > 100 && !stop.load()) std::this_thread::yield();
        }
    });
    Worker w[3];
    int32_t handles[3];
    for (int k = 0; k < 3; ++k) {
        // k is captured by value because the body runs after the loop has moved on.
        w[k].body = [k](Worker &) {
            for (int i = 0; i < 200; ++i) {
                EXPECT_EQ(vexDeviceRegister(10 + k, churnCallback, nullptr), 0);
                // Each worker also takes its neighbour's number: worker 2 registers 12 and 10.
                // Each number is thus shared by two workers, so events often need two copies and a
                // shared completion.
                EXPECT_EQ(vexDeviceRegister(10 + (k + 1) % 3, churnCallback, nullptr), 0);
                vexDeviceYield(1);
                EXPECT_EQ(vexDeviceUnRegister(10 + k, churnCallback), 0);
                // In the last of the 200 rounds the second registration is kept, so that finishing
                // the thread has to remove it along with its queued events.
                if (i < 199) {
                    EXPECT_EQ(vexDeviceUnRegister(10 + (k + 1) % 3, churnCallback), 0);
                }
            }
            // Finishes with one registration and whatever is queued for it.
        };
    }
    // The second round starts new threads on the same Worker objects, which is possible because
    // the first three have been joined.
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 3; ++k) handles[k] = start(w[k]);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(vexThreadJoin(handles[k], nullptr), 0);
    }
    // The raiser stops only after the workers have ended, so events also arrive while threads
    // finish and when nobody is registered.
    stop = true;
    os.join();

    EXPECT_GT(accepted.load(), 0);
    // No dispatch is needed first: this thread registered nothing, and the workers' events were
    // delivered or dropped before their joins returned.
    EXPECT_EQ(g_completions.load(), accepted.load());
}

}  // namespace
