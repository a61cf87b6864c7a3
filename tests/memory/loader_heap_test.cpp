// The loader heap: zero-filled blocks, growth past its first 30000 bytes,
// foreign pointers, several threads at once, and messages shown only once
// its lock is free again.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "exec/thread_platform.h"
#include "memory/dl_malloc.h"
#include "memory_fixture.h"
#include "platform/services/services.h"

namespace {

using memory_test::MemoryTest;
using Messages = std::vector<std::string>;

// Reads the shared pointer anew on each call, so a test can see whether the heap has been
// replaced.
DL_Malloc *loaderHeap() { return vexMemoryGlobals.loaderHeap.load(); }

// Walks the list without taking the loader lock, so it may be called only while no other thread
// uses the heap.
uint32_t segmentCount() {
    uint32_t n = 0;
    for (const DL_MallocSegment *s = loaderHeap()->segments; s; s = s->next) ++n;
    return n;
}

// These tests do not call start(): the loader heap has to work before the module's application
// heaps are there.
class LoaderHeap : public MemoryTest {};

TEST_F(LoaderHeap, BootstrapIsHarmlessAgainAndBlocksComeBackZeroed) {
    DL_Malloc *heap = loaderHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->size, kVexLoaderHeapSize);
    EXPECT_EQ(heap->growable, 1u);
    // A second bootstrap reports success but must keep the same heap; a new one would strand the
    // blocks already handed out.
    EXPECT_EQ(vexMemoryBootstrap(), 0);
    EXPECT_EQ(loaderHeap(), heap);
    // The first round dirties its block with 0xEE and frees it. The second may get the same memory
    // back, so zeros there mean that the allocation clears used memory too.
    for (int round = 0; round < 2; ++round) {
        auto *p = static_cast<uint8_t *>(vexMallocLoader(200));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(p[i], 0) << round << " " << i;
        std::memset(p, 0xEE, 200);
        vexFreeLoader(p);
    }
}

TEST_F(LoaderHeap, GrowsBySegmentsAndKeepsEveryBlock) {
    std::vector<uint8_t *> blocks;
    for (int i = 0; i < 40; ++i) {
        auto *p = static_cast<uint8_t *>(vexMallocLoader(1000));
        ASSERT_NE(p, nullptr);
        // Each block gets its own value, 1 to 40, so two blocks that overlap show up when the
        // bytes are read back.
        std::memset(p, i + 1, 1000);
        blocks.push_back(p);
    }
    EXPECT_GE(segmentCount(), 1u) << "40000 bytes do not fit in 30000";
    // Larger than the whole first region, so only a new segment can hold it. Its fill, 0x77, is
    // none of the values 1 to 40.
    auto *big = static_cast<uint8_t *>(vexMallocLoader(40000));
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x77, 40000);
    // A block can grow across into a segment and keep its bytes.
    auto *grown = static_cast<uint8_t *>(vexReallocLoader(blocks[0], 20000));
    ASSERT_NE(grown, nullptr);
    // The old pointer is no longer valid after the resize, and the loops below read and free
    // through this list.
    blocks[0] = grown;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 1000; ++j) ASSERT_EQ(blocks[i][j], i + 1) << i << " " << j;
    for (int j = 0; j < 40000; ++j) ASSERT_EQ(big[j], 0x77) << j;
    EXPECT_EQ(DL_Malloc_check(loaderHeap()), 0);
    for (uint8_t *p : blocks) vexFreeLoader(p);
    vexFreeLoader(big);
    EXPECT_EQ(DL_Malloc_check(loaderHeap()), 0);
    // Growing is normal for this heap and must not show a message.
    EXPECT_EQ(takeMessages(), Messages{});
}

TEST_F(LoaderHeap, PointersFromElsewhereAreIgnoredOrRefused) {
    void *p = vexMallocLoader(64);
    // Counts taken before and after the foreign calls show that none of them changed the heap.
    const DL_MallocInfo before = DL_Malloc_mallinfo(loaderHeap());
    uint8_t local[64];
    std::memset(local, 9, sizeof local);
    void *os = vexMallocOS(64, 0);
    // Three kinds of foreign pointer: one on the stack, one straight from the OS, and one inside a
    // live block of this very heap. The last lies in the heap's range, so a range check alone
    // would not refuse it.
    for (void *foreign : {static_cast<void *>(local + 8), os, static_cast<void *>(static_cast<uint8_t *>(p) + 16)}) {
        vexFreeLoader(foreign);
        EXPECT_EQ(vexReallocLoader(foreign, 128), nullptr);
    }
    vexFreeLoader(nullptr);
    EXPECT_EQ(local[0], 9);
    const DL_MallocInfo after = DL_Malloc_mallinfo(loaderHeap());
    EXPECT_EQ(after.inUse, before.inUse);
    EXPECT_EQ(after.freeChunks, before.freeChunks);
    EXPECT_EQ(takeMessages(), Messages{});
    auto *fresh = static_cast<uint8_t *>(vexReallocLoader(nullptr, 32));
    ASSERT_NE(fresh, nullptr) << "a null pointer allocates";
    EXPECT_EQ(fresh[31], 0);
    vexFreeLoader(fresh);
    vexFreeLoader(p);
    vexFreeOS(os);
}

// Runtime threads share the heap; each checks its own blocks.
TEST_F(LoaderHeap, ThreadsShareItUnderTheLock) {
    // A failure returns early and leaves *ok false, so the main thread does the reporting. The
    // blocks are private to the thread; only the heap is shared.
    auto work = [](uint32_t seed, bool *ok) {
        std::vector<std::pair<uint8_t *, uint32_t>> mine;
        uint32_t x = seed;
        for (int step = 0; step < 3000; ++step) {
            // Unsigned arithmetic wraps, so each seed gives a repeatable series. Seed 1 first
            // gives x = 1103527590 and a size of 2655; bit 0x100 is clear and no block is held
            // yet, so that step does nothing.
            x = x * 1103515245u + 12345u;
            uint32_t size = 1 + (x >> 8) % 3000;
            uint8_t mark = static_cast<uint8_t>(seed);
            if (mine.size() < 20 && (x & 0x100)) {
                auto *p = static_cast<uint8_t *>(vexMallocLoader(size));
                if (!p) return;
                std::memset(p, mark, size);
                mine.push_back({p, size});
            } else if (!mine.empty()) {
                size_t pick = x % mine.size();
                auto &[p, n] = mine[pick];
                // The whole block is checked before it is resized or freed. Another thread's mark
                // here would mean that the heap gave the same bytes to two threads.
                for (uint32_t i = 0; i < n; ++i)
                    if (p[i] != mark) return;
                if (x & 0x200) {
                    auto *q = static_cast<uint8_t *>(vexReallocLoader(p, size));
                    if (!q) return;
                    // Only the old n bytes carry the mark after a resize, so the added part is
                    // filled before n changes; otherwise the next check would fail.
                    if (size > n) std::memset(q + n, mark, size - n);
                    p = q;
                    n = size;
                } else {
                    vexFreeLoader(p);
                    mine.erase(mine.begin() + static_cast<long>(pick));
                }
            }
        }
        for (auto &[p, n] : mine) vexFreeLoader(p);
        *ok = true;
    };
    // Plain bools are separate objects, so the threads can each write their own without a race,
    // which the packed std::vector<bool> would not allow.
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(work, t + 1, &ok[t]);
    for (auto &t : threads) t.join();
    for (bool o : ok) EXPECT_TRUE(o);
    // The check runs after the joins, when no thread can be changing the heap.
    EXPECT_EQ(DL_Malloc_check(loaderHeap()), 0);
}

// A dialog that keeps each text and whether the loader lock was free then.
struct Shown {
    std::string text;
    bool lockFree;
    bool operator==(const Shown &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Shown &s) { return os << s.text << (s.lockFree ? "" : " (lock held)"); }
std::vector<Shown> g_Shown;
// Stands in for the dialog and runs inside the failing call. It tries the lock without waiting,
// notes the result, and gives the lock back at once so that the heap can go on using it.
int32_t showCheckingTheLock(const char *, const char *text, const char *const *, int32_t) {
    auto *lock = vexMemoryGlobals.loaderLock;
    bool free = vexThreadLockAcquire_platform(lock, kVexWaitTry) == 0;
    if (free) vexThreadLockRelease_platform(lock);
    g_Shown.push_back({text, free});
    return 0;
}

void *refuseAllocate(size_t) { return nullptr; }

TEST_F(LoaderHeap, OutOfMemoryIsShownOnceTheLockIsReleased) {
    const vexDialogBackend checking = {"checking", showCheckingTheLock};
    // A copy of the current services with only the dialog replaced. Both it and the backend are
    // locals, so the services are reset before the results are compared.
    vexServices services = *vexServicesGet();
    services.dialog = &checking;
    vexServicesSet(&services);
    g_Shown.clear();
    void *p = vexMallocLoader(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 3, 100);
    // The heap needs a segment of 40040 bytes: the block's 40008, 16 for
    // the top, 16 for the segment.
    g_MemoryOS.allocate = refuseAllocate;
    EXPECT_EQ(vexMallocLoader(40000), nullptr);
    EXPECT_EQ(vexReallocLoader(p, 40000), nullptr);
    vexServicesSet(nullptr);
    // Each request gives two messages, the OS layer's before the heap's own, and true in each row
    // demands that the lock was free while it was shown.
    const std::vector<Shown> expected = {
        {"Out of memory in vexMallocOS allocating 40040 bytes", true},
        {"Internal out of memory in vex loader heap [alloc size = 40000] [total=30000]", true},
        {"Out of memory in vexMallocOS allocating 40040 bytes", true},
        {"Internal out of memory in vex loader heap [alloc size = 40000]", true},
    };
    EXPECT_EQ(g_Shown, expected);
    EXPECT_EQ(vexMemoryGlobals.outOfMemory, 1);
    // The failed resize must leave the old block and its contents as they were.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(p)[i], 3);
    vexFreeLoader(p);
}

}  // namespace
