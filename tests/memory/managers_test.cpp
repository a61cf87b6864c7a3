// Memory managers: what vexMalloc, vexRealloc and vexFree call, per thread,
// and how the defaults are published.
#include <gtest/gtest.h>

#include <thread>

#include "memory/dl_malloc.h"
#include "memory_fixture.h"

namespace {

using memory_test::MemError;
using memory_test::MemoryTest;

// Counts the calls to each user function, and separately those that pass through the replaced
// invokeAllocate.
struct Calls {
    int allocate, reallocate, free, invoked;
};
Calls g_Calls;

// Counts the call and hands it to the module's own allocator, so the blocks are real and can be
// resized and freed in the usual way.
void *VEX_PCS userAllocate(uint32_t size) {
    ++g_Calls.allocate;
    return vexMallocBase(size);
}
void *VEX_PCS userReallocate(void *ptr, uint32_t size) {
    ++g_Calls.reallocate;
    return vexReallocBase(ptr, size);
}
void VEX_PCS userFree(void *ptr) {
    ++g_Calls.free;
    vexFreeBase(ptr);
}

// Managers are the same when all three function pointers match; there is no other identity to
// compare.
bool sameManager(const vexMemoryManager &a, const vexMemoryManager &b) {
    return a.allocate == b.allocate && a.reallocate == b.reallocate && a.free == b.free;
}

// Asks for the calling thread's manager. It uses EXPECT, as ASSERT does not compile in a function
// that returns a value.
vexMemoryManager current() {
    vexMemoryManager m{};
    EXPECT_EQ(vexMemoryGetUserMemMgr(&m), 0);
    return m;
}

const vexMemoryManager kDefault = {vexMallocBase, vexReallocBase, vexFreeBase};

class Managers : public MemoryTest {};

TEST_F(Managers, NothingIsCalledBeforeTheModuleStarts) {
    int x = 0;
    // start() is deliberately not called, so there is no manager to use. Each call must fail with
    // the same error, and &x, which no heap owns, must not be touched.
    EXPECT_EQ(vexMalloc(10), nullptr);
    EXPECT_EQ(takeError(), (MemError{5, 1}));
    EXPECT_EQ(vexRealloc(&x, 10), nullptr);
    EXPECT_EQ(takeError(), (MemError{5, 1}));
    vexFree(&x);
    EXPECT_EQ(takeError(), (MemError{5, 1}));
}

TEST_F(Managers, TheDefaultManagerAllocatesInTheCallingThreadsCurrentHeap) {
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(sameManager(current(), kDefault));
    void *p = vexMalloc(100);
    EXPECT_TRUE(DL_Malloc_owns(heap(0).allocator, p));
    // From here heap 7 is current in this thread, as its default size of 51200 confirms, while p
    // still belongs to heap 0.
    ASSERT_EQ(vexMemorySetInt(0, 7), 0);
    EXPECT_EQ(vexMemoryGetInt(1), 51200);
    void *q = vexMalloc(100);
    EXPECT_TRUE(DL_Malloc_owns(heap(7).allocator, q));
    // Resizing and freeing find the block's own heap.
    void *r = vexRealloc(p, 3000);
    EXPECT_TRUE(DL_Malloc_owns(heap(0).allocator, r));
    vexFree(q);
    vexFree(r);
    vexFree(nullptr);
    EXPECT_EQ(DL_Malloc_mallinfo(heap(0).allocator).inUse, 0u);
    EXPECT_EQ(DL_Malloc_mallinfo(heap(7).allocator).inUse, 0u);

    // Another thread starts with heap 0 and the defaults, and its record
    // goes when it ends.
    int32_t otherHeap = -1;
    bool otherDefault = false, goneAfter = false;
    std::thread([&] {
        // The thread sets up its own record before it asks for anything and removes it before it
        // ends; join() then makes its results readable here.
        vexMemoryInitTLS();
        otherHeap = vexMemoryGetInt(0);
        vexMemoryManager m{};
        otherDefault = vexMemoryGetUserMemMgr(&m) == 0 && sameManager(m, kDefault);
        vexMemoryTermTLS();
        goneAfter = vexMemoryGetTLS() == nullptr;
    }).join();
    EXPECT_EQ(otherHeap, 0);
    EXPECT_TRUE(otherDefault);
    EXPECT_TRUE(goneAfter);
    // The other thread's start with heap 0 has not touched this thread's choice.
    EXPECT_EQ(vexMemoryGetInt(0), 7);
}

void *countingInvoke(vexMemoryAllocFunc fn, uint32_t size) {
    ++g_Calls.invoked;
    return fn(size);
}

TEST_F(Managers, AnApplicationsManagerIsCalledThroughTheCallbackLayer) {
    ASSERT_EQ(start(), 0);
    g_Calls = {};
    // Replaces the step between vexMalloc and the manager's allocate function, so the invoked
    // count shows that the call really took that way.
    g_MemoryCalls.invokeAllocate = countingInvoke;
    const vexMemoryManager user = {userAllocate, userReallocate, userFree};
    ASSERT_EQ(vexMemorySetUserMemMgr(&user), 0);
    EXPECT_TRUE(sameManager(current(), user));
    void *p = vexMalloc(10);
    p = vexRealloc(p, 20);
    vexFree(p);
    // A null pointer stops before the manager, which is why the free count below stays at 1.
    vexFree(nullptr);
    EXPECT_EQ(g_Calls.allocate, 1);
    EXPECT_EQ(g_Calls.reallocate, 1);
    EXPECT_EQ(g_Calls.free, 1);
    EXPECT_EQ(g_Calls.invoked, 1);

    // A record without all three functions changes nothing.
    for (vexMemoryManager bad : {vexMemoryManager{nullptr, userReallocate, userFree},
                                 vexMemoryManager{userAllocate, nullptr, userFree},
                                 vexMemoryManager{userAllocate, userReallocate, nullptr}}) {
        EXPECT_EQ(vexMemorySetUserMemMgr(&bad), 1);
        EXPECT_EQ(takeError(), (MemError{1, 2}));
        EXPECT_TRUE(sameManager(current(), user));
    }
    EXPECT_EQ(vexMemoryGetUserMemMgr(nullptr), 1);
    EXPECT_EQ(takeError(), (MemError{1, 2}));
    // Passing no record at all is valid and brings the defaults back.
    ASSERT_EQ(vexMemorySetUserMemMgr(nullptr), 0);
    EXPECT_TRUE(sameManager(current(), kDefault));
}

// The defaults are published as veneers the application can call; without
// one for each, the manager stays as it was.
struct VeneerRequest {
    void *fn;
    int32_t resultSize, fast, noLock;
};
std::vector<VeneerRequest> g_Veneers;
void *g_Refused = nullptr;
// Records the request and returns the function itself as its veneer, so the manager still compares
// equal to kDefault. g_Refused picks the one function to be turned down; while it is null, real
// functions pass.
void *recordingVeneer(void *fn, int32_t resultSize, int32_t fast, int32_t noLock) {
    g_Veneers.push_back({fn, resultSize, fast, noLock});
    return fn == g_Refused ? nullptr : fn;
}

TEST_F(Managers, DefaultsAreInstalledOnlyWhenEveryVeneerCanBeHad) {
    ASSERT_EQ(start(), 0);
    // The list is global and must be empty before the count of three below means anything.
    g_Veneers.clear();
    g_MemoryCalls.veneer = recordingVeneer;
    vexMemoryInstallDefault();
    ASSERT_EQ(g_Veneers.size(), 3u);
    void *fns[] = {reinterpret_cast<void *>(&vexMallocBase), reinterpret_cast<void *>(&vexReallocBase),
                   reinterpret_cast<void *>(&vexFreeBase)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_Veneers[i].fn, fns[i]);
        EXPECT_EQ(g_Veneers[i].resultSize, 8);
        EXPECT_EQ(g_Veneers[i].fast, 0);
        EXPECT_EQ(g_Veneers[i].noLock, 0);
    }
    const vexMemoryManager user = {userAllocate, userReallocate, userFree};
    ASSERT_EQ(vexMemorySetUserMemMgr(&user), 0);
    // vexFreeBase is asked for last, so its refusal comes after the other two veneers were
    // granted. The user's manager must still stay whole.
    g_Refused = fns[2];
    vexMemoryInstallDefault();
    EXPECT_EQ(takeError(), (MemError{1, 2}));
    EXPECT_TRUE(sameManager(current(), user));
    // Going back to the defaults needs the same veneers, so it fails too and leaves the user's
    // manager in place.
    EXPECT_EQ(vexMemorySetUserMemMgr(nullptr), 1);
    EXPECT_TRUE(sameManager(current(), user));
    // The refusal is kept in a global that outlives this test, so it is cleared here.
    g_Refused = nullptr;
}

}  // namespace
