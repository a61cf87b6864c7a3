// The thread core up on the test's thread, which is the application thread
// and holds the global lock as the loader's would. Worker code calls the
// runtime the way a thunk does: take the lock, call, give it back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/error_slots.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "memory/memory.h"
#include "support/runtime_fixture.h"

namespace thread_test {

// The thread extension's error slot: the registry is not part of these
// tests, so they lend the slot themselves.
inline std::atomic<int32_t> g_code{0};
inline std::atomic<int32_t> g_priority{0};

inline bool slotFinder(uint32_t hash, std::atomic<int32_t> **code, std::atomic<int32_t> **priority) {
    if (hash != kVexThreadExtHash) return false;
    *code = &g_code;
    *priority = &g_priority;
    return true;
}

// Live blocks of OS memory, counted through the allocator's seam.
inline std::atomic<int64_t> g_osLive{0};
inline vexMemoryOSFunctions g_osReal;

inline void *countedAllocate(size_t size) {
    void *p = g_osReal.allocate(size);
    if (p) ++g_osLive;
    return p;
}
inline void *countedReallocate(void *ptr, size_t size) {
    void *p = g_osReal.reallocate(ptr, size);
    if (!ptr && p) ++g_osLive;
    return p;
}
inline void countedRelease(void *ptr) {
    if (ptr) --g_osLive;
    g_osReal.release(ptr);
}

// Runs f as a runtime call from application code: under the global lock.
template <typename F>
auto locked(F f) {
    vexGlobalLock();
    auto r = f();
    vexGlobalUnlock();
    return r;
}

// A locked runtime call as the thunks make it: the call hooks around it
// (stack switching's decision 0 or 1 alike: not the sound exemption).
inline void callHook() {
    vexDeviceLoaderCallStartAs(0, 1, nullptr);
    vexDeviceLoaderCallDoneAs(0, 1);
}

inline _vexThread *record(int32_t handle) { return vexHandleGet(&vexThreadGlobals.threads, handle); }

inline int32_t usedThreadSlots() {
    int32_t n = 0;
    vexHandleEnumerate(
        &vexThreadGlobals.threads,
        [](_vexThread *, void *arg) {
            ++*static_cast<int32_t *>(arg);
            return false;
        },
        &n);
    return n;
}

// Waits (without the lock, as a blocking runtime call would) until pred
// holds when looked at under the lock; false after 20 s.
template <typename P>
bool waitUnderLock(P pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    vexGlobalUnlock();
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        vexGlobalLock();
        ok = pred();
        vexGlobalUnlock();
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    vexGlobalLock();
    return ok;
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ThreadCoreTest : public RuntimeTest {
protected:
    static constexpr uint32_t kModules = VEX_BIT_CALLBACKS | VEX_BIT_FIBRE | VEX_BIT_THREAD_CORE | VEX_BIT_MEMORY;

    void SetUp() override {
        RuntimeTest::SetUp();
        g_osReal = g_MemoryOS;
        g_MemoryOS = {countedAllocate, countedReallocate, countedRelease};
        g_code = 0;
        g_priority = 0;
        vexErrorSetExtensionSlotFinder(slotFinder);
        ASSERT_EQ(vexDeviceInit(kModules), 0);
        vexErrorEnable();
    }

    void TearDown() override {
        // As the loader does: no thread outlives the end of main.
        vexThreadMainAppThreadDone();
        vexFibreGlobals.stackSwitchEnabled = 0;
        g_ThreadJoinPlatform = vexThreadJoin_platform;
        RuntimeTest::TearDown();
        vexErrorSetExtensionSlotFinder(nullptr);
        g_MemoryOS = g_osReal;
    }

    // Stack switching as an image's settings would leave it.
    static void setStackSwitch(bool on) { vexFibreGlobals.stackSwitchEnabled = on ? 1 : 0; }

    // The error the last failing call left, read as the application would.
    static void expectError(int32_t code, int32_t priority, const char *what) {
        EXPECT_EQ(g_priority.load(), priority) << what;
        EXPECT_EQ(vexThreadGetError(), code) << what;
    }
};

// Stack switching runs application code on game stacks, which only the ARM
// build has.
inline std::vector<bool> stackSwitchModes() {
#ifdef __arm__
    return {false, true};
#else
    return {false};
#endif
}

}  // namespace thread_test
