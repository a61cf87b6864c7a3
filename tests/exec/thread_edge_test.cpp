// The thread core's edges: bad handles and forbidden operations, bad entries
// and stacks, where a thread's stack lies, registration by module state, and
// a join racing the end of main.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "exec/thread_core_fixture.h"

using namespace thread_test;

namespace {

VEX_PCS int32_t returnZero(void *) { return 0; }

std::atomic<bool> g_release;
VEX_PCS int32_t untilReleased(void *) {
    for (int i = 0; i < 20000 && !g_release; ++i) sleepMs(1);
    return 5;
}

TEST_F(ThreadCoreTest, BadHandlesAndForbiddenOperationsFailWithTheirErrors) {
    g_release = false;
    const int32_t joined = vexThreadCreate(returnZero, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(vexThreadJoin(joined, nullptr), 0);
    const int32_t detached = vexThreadCreate(untilReleased, nullptr, nullptr, 0, nullptr);
    const int32_t running = vexThreadCreate(untilReleased, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(vexThreadDetach(detached), 0);
    const int32_t self = vexThreadGetCurrent();

    struct Case {
        const char *name;
        vexResult (*op)(int32_t handle);
        int32_t handle;
        int32_t code;
        int32_t priority;
    };
    auto join = [](int32_t h) { return vexThreadJoin(h, nullptr); };
    const Case cases[] = {
        // Handles that name no thread.
        {"join 0", join, 0, 1, 2},
        {"join 3999", join, 3999, 1, 2},
        {"join -1", join, -1, 1, 2},
        {"join 0x7FFFFFFF", join, 0x7FFFFFFF, 1, 2},
        {"join a joined thread", join, joined, 1, 2},
        {"detach 0", vexThreadDetach, 0, 1, 2},
        {"detach 3999", vexThreadDetach, 3999, 1, 2},
        {"detach -1", vexThreadDetach, -1, 1, 2},
        {"detach 0x7FFFFFFF", vexThreadDetach, 0x7FFFFFFF, 1, 2},
        {"detach a joined thread", vexThreadDetach, joined, 1, 2},
        {"cancel 0", vexThreadCancel, 0, 1, 2},
        {"cancel 3999", vexThreadCancel, 3999, 1, 2},
        {"cancel -1", vexThreadCancel, -1, 1, 2},
        {"cancel 0x7FFFFFFF", vexThreadCancel, 0x7FFFFFFF, 1, 2},
        {"cancel a joined thread", vexThreadCancel, joined, 1, 2},
        // Operations the thread's state forbids.
        {"join a detached thread", join, detached, 1, 1},
        {"join the application thread", join, self, 1, 1},
        {"detach a detached thread", vexThreadDetach, detached, 1, 1},
        {"cancel oneself", vexThreadCancel, self, 1, 1},
        {"cancel", vexThreadCancel, running, 0, 0},
        {"cancel again", vexThreadCancel, running, 3, 1},
    };
    for (const Case &c : cases) {
        g_priority = 0;
        EXPECT_EQ(c.op(c.handle), c.code == 0 ? 0 : 1) << c.name;
        expectError(c.code, c.priority, c.name);
    }
    EXPECT_EQ(vexThreadEnqueueCallback(running, nullptr, nullptr), 1);
    expectError(1, 1, "work without a function");
    g_priority = 0;
    EXPECT_EQ(vexThreadEnqueueCallback(3999, nullptr, nullptr), 1);
    expectError(1, 2, "work for no thread");
    g_release = true;
    EXPECT_EQ(vexThreadJoin(running, nullptr), 0);
}

// A creation that cannot be honoured gives 0 and error 1 and leaves neither
// a slot, nor a count, nor memory behind.
TEST_F(ThreadCoreTest, ANullEntryOrABadStackCreatesNothing) {
    alignas(16) static uint8_t buffer[kVexGameStackMin + 64];
    struct Case {
        const char *name;
        vexThreadEntryFunc entry;
        uint32_t size;
        void *buffer;
    };
    const Case cases[] = {
        {"null entry", nullptr, 0, nullptr},
        {"below the smallest stack", returnZero, kVexGameStackMin - 1, nullptr},
        {"above the largest stack", returnZero, kVexGameStackMax + 1, nullptr},
        {"a buffer without its size", returnZero, 0, buffer},
        {"a buffer too small", returnZero, kVexGameStackMin / 2, buffer},
    };
    for (bool stackSwitch : stackSwitchModes()) {
        setStackSwitch(stackSwitch);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stackSwitch ? ", stack switching" : ", no stack switching"));
            const int64_t os = g_osLive;
            g_priority = 0;
            EXPECT_EQ(vexThreadCreate(c.entry, nullptr, nullptr, c.size, c.buffer), 0);
            expectError(1, 1, c.name);
            EXPECT_EQ(vexThreadCount(), 1);
            EXPECT_EQ(usedThreadSlots(), 1);
            EXPECT_EQ(g_osLive.load(), os);
        }
    }
    // Without stack switching the buffer is the platform stack, used inside
    // its bounds: a misaligned start leaves less than a smallest stack.
    setStackSwitch(false);
    EXPECT_EQ(vexThreadCreate(returnZero, nullptr, nullptr, kVexGameStackMin, buffer + 1), 0);
    expectError(1, 1, "misaligned buffer of the smallest size");
}

// Where the platform thread's stack lies, from the platform's own account.
struct StackSeen {
    uintptr_t low = 0, high = 0;
    uintptr_t local = 0;
};
VEX_PCS int32_t seeStack(void *arg) {
    auto *s = static_cast<StackSeen *>(arg);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *base = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        s->low = reinterpret_cast<uintptr_t>(base);
        s->high = s->low + size;
    }
    int32_t here = 0;
    s->local = reinterpret_cast<uintptr_t>(&here);
    return 0;
}

TEST_F(ThreadCoreTest, TheStackBufferIsThePlatformStackOnlyWithoutStackSwitching) {
    // Large enough for the static TLS a sanitizer's C library puts at the
    // top of a stack the caller gives.
    // Not a whole number of pages, and nothing beyond it: rounding the size
    // up would put the stack's top past the buffer.
    constexpr uint32_t kSize = (2u << 20) + 1000;
    std::vector<uint8_t> buffer(kSize + 8);
    uint8_t *start = buffer.data() + 8;  // not page-aligned, and only 8-aligned
    const uintptr_t lo = reinterpret_cast<uintptr_t>(start), hi = lo + kSize;
    for (bool stackSwitch : stackSwitchModes()) {
        SCOPED_TRACE(stackSwitch ? "stack switching" : "no stack switching");
        setStackSwitch(stackSwitch);
        StackSeen seen;
        const int32_t h = vexThreadCreate(seeStack, &seen, nullptr, kSize, start);
        ASSERT_NE(h, 0);
        ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
        ASSERT_NE(seen.low, 0u);
        const bool inBuffer = seen.low >= lo && seen.high <= hi;
        if (stackSwitch) {
            EXPECT_FALSE(inBuffer) << "the platform's default stack becomes the loader stack";
            EXPECT_GE(seen.high - seen.low, size_t{kSize});
        } else {
            EXPECT_TRUE(inBuffer) << std::hex << seen.low << "-" << seen.high << " in " << lo << "-" << hi;
            EXPECT_EQ((seen.high - seen.low) % 4096, 0u);
            EXPECT_GE(seen.high - seen.low, size_t{kSize - 4096});
            EXPECT_TRUE(seen.local >= lo && seen.local < hi);
        }
    }
    // Without a size the thread gets "SysStackSize", not the platform's
    // default (the C library may hand out a cached stack a little larger).
    setStackSwitch(false);
    StackSeen platform;
    pthread_t plain;
    ASSERT_EQ(pthread_create(&plain, nullptr, [](void *arg) -> void * { seeStack(arg); return nullptr; }, &platform), 0);
    pthread_join(plain, nullptr);
    vexConfigStandinSetInt("SysStackSize", 65536);
    StackSeen seen;
    const int32_t h = vexThreadCreate(seeStack, &seen, nullptr, 0, nullptr);
    ASSERT_EQ(vexThreadJoin(h, nullptr), 0);
    EXPECT_GE(seen.high - seen.low, uintptr_t{65536});
    EXPECT_LT(seen.high - seen.low, platform.high - platform.low);
}

// A thread gets the memory module's per-thread record only while that
// module is up.
VEX_PCS int32_t hasMemoryRecord(void *) { return vexMemoryGetTLS() != nullptr ? 1 : 0; }

TEST_F(ThreadCoreTest, RegistrationSetsUpOnlyTheModulesThatAreUp) {
    auto run = [] {
        const int32_t h = vexThreadCreate(hasMemoryRecord, nullptr, nullptr, 0, nullptr);
        int32_t result = -1;
        EXPECT_EQ(vexThreadJoin(h, &result), 0);
        return result;
    };
    EXPECT_EQ(run(), 1);
    vexDeviceTerminate(VEX_BIT_MEMORY);
    const int64_t os = g_osLive;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_osLive.load(), os);
}

// Joins counted per platform thread; a second join of the same thread is
// refused rather than made (it would be undefined). The first join of the
// watched thread holds on after the platform join until the end of main has
// had its chance to interfere, or 300 ms.
struct JoinWatch {
    std::mutex lock;
    std::map<vexThreadId_platform, int> joins;
    vexThreadId_platform watched = nullptr;
    std::atomic<bool> watchedJoinStarted{false};
    std::atomic<bool> watchedJoined{false};
    std::atomic<bool> interfered{false};
};
JoinWatch *g_watch;

int32_t watchedJoin(vexThreadId_platform id) {
    JoinWatch &w = *g_watch;
    int n;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        n = ++w.joins[id];
    }
    if (n > 1) {
        w.interfered = true;
        return 1;
    }
    const bool watched = id == w.watched;
    if (watched) w.watchedJoinStarted = true;
    const int32_t rc = vexThreadJoin_platform(id);
    if (watched) {
        w.watchedJoined = true;
        for (int i = 0; i < 300 && !w.interfered; ++i) sleepMs(1);
    }
    return rc;
}

std::atomic<int32_t> g_joinerResult, g_joinerJoinRc;
VEX_PCS int32_t joinTheOther(void *arg) {
    const int32_t other = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
    int32_t result = -1;
    g_joinerJoinRc = locked([&] { return vexThreadJoin(other, &result); });
    g_joinerResult = result;
    for (int i = 0; i < 20000; ++i) {
        callHook();
        sleepMs(1);
    }
    return 99;
}

TEST_F(ThreadCoreTest, AJoinRacingTheEndOfMainJoinsOnce) {
    JoinWatch watch;
    g_watch = &watch;
    g_ThreadJoinPlatform = watchedJoin;
    g_release = false;
    g_joinerResult = -1;
    g_joinerJoinRc = -1;
    const int32_t target = vexThreadCreate(untilReleased, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(target, 0);
    watch.watched = record(target)->platformThread;
    const vexThreadId_platform targetId = watch.watched;
    const int32_t joiner = vexThreadCreate(joinTheOther, reinterpret_cast<void *>(intptr_t{target}), nullptr, 0, nullptr);
    ASSERT_NE(joiner, 0);
    const vexThreadId_platform joinerId = record(joiner)->platformThread;
    ASSERT_TRUE(waitUnderLock([&] { return watch.watchedJoinStarted.load(); }));
    g_release = true;
    // The target has finished and its platform thread is joined; the joiner
    // has not taken the lock back yet when main ends.
    ASSERT_TRUE(waitUnderLock([&] { return watch.watchedJoined.load(); }));
    vexThreadMainAppThreadDone();
    EXPECT_FALSE(watch.interfered) << "a thread was joined twice";
    EXPECT_EQ(watch.joins[targetId], 1);
    EXPECT_EQ(watch.joins[joinerId], 1);
    EXPECT_EQ(g_joinerJoinRc.load(), 0);
    EXPECT_EQ(g_joinerResult.load(), 5);
    EXPECT_EQ(vexThreadCount(), 1);
    EXPECT_EQ(usedThreadSlots(), 1);
}

}  // namespace
