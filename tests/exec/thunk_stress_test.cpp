// Thunks under several threads at once: each call runs on its own thread's
// loader stack, whoever else is calling, and threads inside their sound
// exemption window never wait for the global lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "exec/global_lock.h"
#include "exec/thread_platform.h"
#include "exec/thunk_fixture.h"

namespace {

constexpr int kThreads = 3;
constexpr uint32_t kGameBytes = 32 * 1024;
constexpr uint32_t kLoaderBytes = 32 * 1024;
constexpr uint32_t kAboveLoader = 512;  // canaries above the loader stack pointer
constexpr uint64_t kCanary = 0xC0DEC0DEC0DEC0DEull;
constexpr int kRounds = 4000;

std::atomic<uint32_t> g_wrongStack{0};
std::atomic<uint32_t> g_wrongRecord{0};
std::atomic<uint32_t> g_lockMissing{0};
uint32_t g_lockedCount;  // only ever changed under the global lock

struct Lane {
    uint32_t gameBottom, gameTop;
    StackBlock loader{kLoaderBytes};
    uint32_t calls = 0;
};

thread_local Lane *t_lane;
thread_local vexStackSwitchTLS *t_record;
thread_local bool t_expectLock;

void checkInTarget() {
    Lane &l = *t_lane;
    uint32_t loaderSp = l.loader.top() - kAboveLoader;
    if (t_seen.sp <= l.loader.bottom() || t_seen.sp > loaderSp) g_wrongStack.fetch_add(1);
    if (vexStackSwitchGetTLS() != t_record) g_wrongRecord.fetch_add(1);
    if (t_expectLock) {
        if (!t_seen.lockHeld || g_GlobalLock == 0) g_lockMissing.fetch_add(1);
        ++g_lockedCount;
    }
}

void *hammer(void *arg) {
    Lane &l = *static_cast<Lane *>(arg);
    t_lane = &l;
    if (vexStackSwitchInitTLS() != 0) return nullptr;
    t_record = vexStackSwitchGetTLS();
    t_record->gameStackBottom = reinterpret_cast<void *>(l.gameBottom);
    t_record->gameStackTop = reinterpret_cast<void *>(l.gameTop);
    t_record->loaderStack = reinterpret_cast<void *>(l.loader.top() - kAboveLoader);
    t_inTarget = checkInTarget;
    const struct {
        vexThunkKind kind;
        bool lock;
    } kinds[] = {{VEX_THUNK_FAST_INT32_FASTLOCK, true},
                 {VEX_THUNK_FAST_INT32, false},
                 {VEX_THUNK_INT32_LOCK, true},
                 {VEX_THUNK_INT64, false},
                 {VEX_THUNK_FAST_VOID_LOCK, true}};
    ThunkCall c{};
    for (int round = 0; round < kRounds; ++round) {
        for (const auto &k : kinds) {
            c.thunk = thunkAddress(k.kind);
            c.target = targetAddress();
            c.gameSp = l.gameTop - 128;
            t_expectLock = k.lock;
            vexTestCallThunk(&c);
            ++l.calls;
        }
    }
    t_inTarget = nullptr;
    vexStackSwitchTermTLS();
    return nullptr;
}

class ThunkThreads : public ThunksOn {};

vexThreadId_platform start(vexThreadStart_platform fn, void *arg) {
    vexThreadCreateRequest_platform req{fn, arg, 0, nullptr};
    return vexThreadCreate_platform(&req);
}

// The three game stacks lie next to each other, so a range made of one
// thread's bottom and another's top would hold the third thread's sp.
TEST_F(ThunkThreads, EachCallRunsOnItsOwnThreadsLoaderStack) {
    std::vector<uint64_t> games(kThreads * kGameBytes / 8);
    Lane lanes[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        lanes[i].gameBottom = addressOf(games.data()) + i * kGameBytes;
        lanes[i].gameTop = lanes[i].gameBottom + kGameBytes;
        std::fill(lanes[i].loader.words.begin(), lanes[i].loader.words.end(), kCanary);
    }
    g_wrongStack = 0;
    g_wrongRecord = 0;
    g_lockMissing = 0;
    g_lockedCount = 0;
    vexThreadId_platform ids[kThreads];
    for (int i = 0; i < kThreads; ++i) ids[i] = start(hammer, &lanes[i]);
    for (auto id : ids) {
        ASSERT_NE(id, nullptr);
        vexThreadJoin_platform(id);
    }
    EXPECT_EQ(g_wrongStack.load(), 0u);
    EXPECT_EQ(g_wrongRecord.load(), 0u);
    EXPECT_EQ(g_lockMissing.load(), 0u);
    EXPECT_EQ(g_lockedCount, uint32_t{kThreads} * kRounds * 3);
    EXPECT_EQ(g_GlobalLock, 0u);
    for (Lane &l : lanes) {
        EXPECT_EQ(l.calls, uint32_t{kRounds} * 5);
        // Nothing above a loader stack pointer is ever written.
        for (size_t w = l.loader.words.size() - kAboveLoader / 8; w < l.loader.words.size(); ++w)
            ASSERT_EQ(l.loader.words[w], kCanary) << "word " << w;
    }
}

std::atomic<int> g_exemptDone{0};
std::atomic<uint32_t> g_exemptLocked{0};

void *exemptCaller(void *) {
    volatile uint32_t marker = 0;
    vexStackSwitchDisable(const_cast<uint32_t *>(&marker));
    ThunkCall c{};
    for (int round = 0; round < 500; ++round) {
        for (vexThunkKind k : {VEX_THUNK_FAST_INT32_NOSS_FASTLOCK, VEX_THUNK_FAST_VOID_NOSS_FASTLOCK,
                               VEX_THUNK_FAST_INT64_NOSS_LOCK, VEX_THUNK_INT32_LOCK}) {
            c.thunk = thunkAddress(k);
            c.target = targetAddress();
            c.gameSp = 0;
            vexTestCallThunk(&c);
            if (t_seen.lockHeld) g_exemptLocked.fetch_add(1);
        }
    }
    vexStackSwitchDisable(nullptr);
    g_exemptDone.fetch_add(1);
    return nullptr;
}

// A sound thread calls the runtime from inside its window while the lock's
// holder waits for it: it must neither take the lock nor wait for it.
TEST_F(ThunkThreads, ExemptThreadsTakeNoLockWhileTheHolderJoinsThem) {
    g_exemptDone = 0;
    g_exemptLocked = 0;
    vexGlobalLock();
    vexThreadId_platform a = start(exemptCaller, nullptr);
    vexThreadId_platform b = start(exemptCaller, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_exemptDone.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool finished = g_exemptDone.load() == 2;
    // Let stuck callers through rather than hang the test run.
    if (!finished) vexGlobalUnlock();
    vexThreadJoin_platform(a);
    vexThreadJoin_platform(b);
    EXPECT_TRUE(finished) << "an exempt thread waited for the global lock";
    EXPECT_EQ(g_exemptLocked.load(), 0u);
    if (finished) {
        EXPECT_TRUE(vexGlobalLockHeldByCaller());
        vexGlobalUnlock();
    }
}

}  // namespace
