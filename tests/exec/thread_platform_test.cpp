#include "exec/thread_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>

#include "base/error_slots.h"

// Errors are per thread in the runtime, so the stand-in records them per
// thread too: each test reads what its own thread recorded.
namespace {
struct RecordedError {
    int calls;
    uint32_t module;
    int32_t code;
    int32_t priority;
};
thread_local RecordedError t_error{};
}  // namespace

void vexErrorSet_internal(uint32_t module, int32_t code, int32_t priority) {
    t_error = {t_error.calls + 1, module, code, priority};
}

namespace {

void clearError() { t_error = {}; }

// The error a failed wait leaves: busy or timed out, of the thread extension.
void expectTimeoutRecorded(const RecordedError &e) {
    EXPECT_EQ(e.calls, 1);
    EXPECT_EQ(e.module, kVexThreadExtHash);
    EXPECT_EQ(e.code, 1000);
    EXPECT_EQ(e.priority, 0);
}

TEST(ThreadExtHash, IsTheFoldedSignedDjb2OfItsName) {
    // 5381 -v-> 177691 -e-> 5863904 -x-> 193508952 -t-> 2090828236 -h->
    // 277855156 -r-> 579285670 -e-> 1936558027 -a-> 3776872844 -d-> 82752368
    // (each step h*33 + c modulo 2^32, "T" folded to 't').
    EXPECT_EQ(kVexThreadExtHash, 82752368u);
    struct Case {
        const char *name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 5381u},
        {"VEXTHREAD", 82752368u},
        {"\x80", 177445u},  // 5381*33 - 128: the byte is signed
        {"[", 177664u},     // 5381*33 + 91: only A-Z fold
    };
    for (const Case &c : cases) EXPECT_EQ(vex_thread_platform::hashNameNoCase(c.name), c.hash) << c.name;
}

TEST(TimerUTC, ReadsTheWallClockInMilliseconds) {
    auto realtimeMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    const int64_t before = realtimeMs();
    const int64_t utc = vexTimerGetUTC_platform();
    const int64_t after = realtimeMs();
    EXPECT_LE(before, utc);
    EXPECT_LE(utc, after);
}

// The mutex is held by the test's thread; another thread tries it.
TEST(PlatformMutex, BusyMutexFailsWithTimeoutErrorThenIsAcquiredOnceReleased) {
    vexThreadMutex_platform *m = vexThreadLockCreate_platform();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(vexThreadLockAcquire_platform(m, -1), 0);

    for (int32_t timeoutMs : {0, 30}) {
        int32_t result = -1;
        RecordedError error{};
        std::thread([&] {
            result = vexThreadLockAcquire_platform(m, timeoutMs);
            error = t_error;
        }).join();
        EXPECT_EQ(result, 1) << timeoutMs;
        expectTimeoutRecorded(error);
    }

    ASSERT_EQ(vexThreadLockRelease_platform(m), 0);
    for (int32_t timeoutMs : {0, 60000, -1}) {
        int32_t acquired = -1, released = -1;
        RecordedError error{};
        std::thread([&] {
            acquired = vexThreadLockAcquire_platform(m, timeoutMs);
            released = vexThreadLockRelease_platform(m);
            error = t_error;
        }).join();
        EXPECT_EQ(acquired, 0) << timeoutMs;
        EXPECT_EQ(released, 0) << timeoutMs;
        EXPECT_EQ(error.calls, 0) << timeoutMs;
    }
    EXPECT_EQ(vexThreadLockDestroy_platform(m), 0);
    EXPECT_EQ(vexThreadLockDestroy_platform(nullptr), 0);
}

// A semaphore made with n gives n tries, then reports a time-out; a timed
// wait on a zero count does the same once its time is up.
TEST(PlatformSemaphore, WaitsTakeTheCountThenTimeOut) {
    struct Case {
        int32_t initial;
        int32_t timeoutMs;
    };
    const Case cases[] = {{0, 0}, {0, 50}, {1, 0}, {3, 0}, {2, 50}};
    for (const Case &c : cases) {
        vexThreadSem_platform *s = vexThreadSemCreate_platform(c.initial);
        ASSERT_NE(s, nullptr);
        clearError();
        for (int32_t i = 0; i < c.initial; ++i) EXPECT_EQ(vexThreadSemWait_platform(s, c.timeoutMs), 0);
        EXPECT_EQ(t_error.calls, 0);
        EXPECT_EQ(vexThreadSemWait_platform(s, c.timeoutMs), 1) << c.initial << " " << c.timeoutMs;
        expectTimeoutRecorded(t_error);
        int32_t count = -1;
        EXPECT_EQ(vexThreadSemGetValue_platform(s, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(vexThreadSemDestroy_platform(s), 0);
    }
}

TEST(PlatformSemaphore, PostThenTryTakesThePostedUnit) {
    vexThreadSem_platform *s = vexThreadSemCreate_platform(0);
    ASSERT_NE(s, nullptr);
    clearError();
    int32_t count = -1;
    EXPECT_EQ(vexThreadSemPost_platform(s), 0);
    EXPECT_EQ(vexThreadSemPost_platform(s), 0);
    vexThreadSemGetValue_platform(s, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vexThreadSemWait_platform(s, 0), 0);
    EXPECT_EQ(vexThreadSemWait_platform(s, 0), 0);
    vexThreadSemGetValue_platform(s, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t_error.calls, 0);
    vexThreadSemDestroy_platform(s);
}

TEST(PlatformSemaphore, NegativeCountWaitsUntilPostedAboveZero) {
    vexThreadSem_platform *s = vexThreadSemCreate_platform(-1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vexThreadSemWait_platform(s, 0), 1);
    vexThreadSemPost_platform(s);
    EXPECT_EQ(vexThreadSemWait_platform(s, 0), 1);
    vexThreadSemPost_platform(s);
    EXPECT_EQ(vexThreadSemWait_platform(s, 0), 0);
    vexThreadSemDestroy_platform(s);
}

// Waiters already asleep on a zero count, then as many posts back to back:
// every waiter must get a unit even though only the first post finds the
// count at 0. A lost wake-up hangs here, which the test run's time-out
// catches.
TEST(PlatformSemaphore, PostsWakeWaitersBlockedOnAZeroCount) {
    struct Case {
        int32_t waiters;
        int32_t timeoutMs;
    };
    const Case cases[] = {{1, -1}, {3, -1}, {3, 60000}};
    for (const Case &c : cases) {
        vexThreadSem_platform *s = vexThreadSemCreate_platform(0);
        ASSERT_NE(s, nullptr);
        std::atomic<int32_t> started{0};
        std::vector<int32_t> results(static_cast<size_t>(c.waiters), -1);
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < c.waiters; ++i) {
            threads.emplace_back([&, i] {
                started.fetch_add(1);
                results[static_cast<size_t>(i)] = vexThreadSemWait_platform(s, c.timeoutMs);
            });
        }
        while (started.load() < c.waiters) std::this_thread::yield();
        // Gives the waiters time to go to sleep; the outcome does not depend
        // on whether they have.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int32_t i = 0; i < c.waiters; ++i) vexThreadSemPost_platform(s);
        for (std::thread &t : threads) t.join();
        for (int32_t r : results) EXPECT_EQ(r, 0) << c.waiters << " " << c.timeoutMs;
        int32_t count = -1;
        vexThreadSemGetValue_platform(s, &count);
        EXPECT_EQ(count, 0);
        vexThreadSemDestroy_platform(s);
    }
}

TEST(PlatformTLS, KeysAreNonZeroAndHoldAValuePerThread) {
    // A key is the platform's key plus one, so that the platform's key 0
    // stays usable. The C library hands out the lowest free key, so a key
    // just given back is the next one made.
    pthread_key_t raw;
    ASSERT_EQ(pthread_key_create(&raw, nullptr), 0);
    ASSERT_EQ(pthread_key_delete(raw), 0);
    const uint32_t reused = vexThreadTLSCreate_platform();
    EXPECT_EQ(reused, static_cast<uint32_t>(raw) + 1u);
    EXPECT_EQ(vexThreadTLSDestroy_platform(reused), 0);

    uint32_t keys[4];
    for (uint32_t &k : keys) {
        k = vexThreadTLSCreate_platform();
        EXPECT_NE(k, 0u);
    }
    int a = 0, b = 0;
    EXPECT_EQ(vexThreadTLSGet_platform(keys[0]), nullptr);
    EXPECT_EQ(vexThreadTLSSet_platform(keys[0], &a), 0);
    EXPECT_EQ(vexThreadTLSSet_platform(keys[1], &b), 0);
    EXPECT_EQ(vexThreadTLSGet_platform(keys[0]), &a);
    EXPECT_EQ(vexThreadTLSGet_platform(keys[1]), &b);

    void *seenElsewhere = &a;
    std::thread([&] { seenElsewhere = vexThreadTLSGet_platform(keys[0]); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);

    // 0 is "no key": nothing is stored under it.
    EXPECT_EQ(vexThreadTLSGet_platform(0), nullptr);
    EXPECT_EQ(vexThreadTLSSet_platform(0, &a), 1);
    EXPECT_EQ(vexThreadTLSDestroy_platform(0), 1);

    for (uint32_t k : keys) EXPECT_EQ(vexThreadTLSDestroy_platform(k), 0);
}

struct ThreadRun {
    bool ran;
    bool pastExit;
    bool exitEarly;
    vexThreadId_platform self;
    void *stackAddr;
    size_t stackSize;
    uintptr_t local;
};

void *threadBody(void *arg) {
    auto *run = static_cast<ThreadRun *>(arg);
    run->ran = true;
    run->self = vexThreadGetCurrent_platform();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &run->stackAddr, &run->stackSize);
        pthread_attr_destroy(&attr);
    }
    int onStack = 0;
    run->local = reinterpret_cast<uintptr_t>(&onStack);
    if (run->exitEarly) vexThreadExit_platform();
    run->pastExit = true;
    return nullptr;
}

// Sizes are rounded up to a page multiple. With a buffer the thread runs on
// exactly that memory (ThreadSanitizer keeps its own thread state there and
// needs nearly 1 MiB). Without one, the size asked for is larger than the
// platform's default stack, so a size left unapplied shows; the platform may
// hand out a larger cached stack, or count its guard page in, so only a lower
// bound holds.
TEST(PlatformThread, RunsOnTheStackAskedForAndJoins) {
    constexpr size_t kBufferSize = 513 * 4096;
    void *buffer = mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(buffer, MAP_FAILED);

    struct Case {
        uint32_t stackSize;
        void *stackBuffer;
        bool exitEarly;
        size_t rounded;
    };
    const Case cases[] = {
        {0, nullptr, false, 0},
        {8192 * 4096 + 1, nullptr, false, 8193 * 4096},
        {512 * 4096 + 1, buffer, false, kBufferSize},
        {0, nullptr, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stackSize << (c.stackBuffer ? " buffer" : "") << (c.exitEarly ? " exit" : ""));
        ThreadRun run{};
        run.exitEarly = c.exitEarly;
        const vexThreadCreateRequest_platform request{threadBody, &run, c.stackSize, c.stackBuffer};
        vexThreadId_platform id = vexThreadCreate_platform(&request);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(vexThreadJoin_platform(id), 0);
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.pastExit, !c.exitEarly);
        EXPECT_TRUE(vexThreadEqual_platform(run.self, id));
        EXPECT_FALSE(vexThreadEqual_platform(run.self, vexThreadGetCurrent_platform()));
        if (c.stackBuffer != nullptr) {
            EXPECT_EQ(run.stackAddr, c.stackBuffer);
            EXPECT_EQ(run.stackSize, c.rounded);
            const auto lo = reinterpret_cast<uintptr_t>(c.stackBuffer);
            EXPECT_TRUE(run.local >= lo && run.local < lo + c.rounded);
        } else if (c.stackSize != 0) {
            EXPECT_GE(run.stackSize, c.rounded - 4096);
        }
    }
    munmap(buffer, kBufferSize);
}

TEST(PlatformThread, RefusedStackAndSelfJoinFail) {
    ThreadRun run{};
    // Rounds to 4096, below what the platform lets a thread have.
    const vexThreadCreateRequest_platform tooSmall{threadBody, &run, 1, nullptr};
    EXPECT_EQ(vexThreadCreate_platform(&tooSmall), nullptr);
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(vexThreadJoin_platform(vexThreadGetCurrent_platform()), 1);
}

}  // namespace
