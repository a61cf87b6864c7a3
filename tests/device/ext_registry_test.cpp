// The extension registry: lookups and their errors, the lazy start, the
// one-time wrapping for a running application, the thread extension's
// table, restarts, and what a start and end leave behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/error_slots.h"
#include "device/device.h"
#include "device/ext.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "memory/dl_malloc.h"
#include "memory/memory.h"
#include "support/memory_count.h"
#include "support/runtime_fixture.h"

namespace {

// A probe extension of three functions, with globals, registered at every
// start of the registry as a test's own extension would be.
struct ProbeTable {
    // The registry sees this struct as a plain array of function pointers, so the order of the
    // fields decides which entry of kProbeFlags belongs to which function.
    int32_t(VEX_PCS *add)(int32_t a, int32_t b);
    int64_t(VEX_PCS *wide)(int32_t hi, int32_t lo);
    int32_t(VEX_PCS *bump)(void);
};
// Size in bytes of the globals; probeBump uses the first four as its counter.
constexpr int32_t kProbeGlobals = 48;
const char kProbe[] = "vexProbe";

// Set to zero by SetUp only, so within a test they add up over restarts of the registry.
int g_ProbeStarts, g_ProbeEnds;
// What probeStart returns: 0 lets the extension start, and 1 makes the start fail.
int32_t g_ProbeStartResult;

int32_t VEX_PCS probeAdd(int32_t a, int32_t b) { return a + b; }
int64_t VEX_PCS probeWide(int32_t hi, int32_t lo) {
    // Both halves go through uint32_t before they are widened. Otherwise a negative lo such as
    // 0x9ABCDEF0 would be sign-extended and fill the upper half with ones; this way 0x12345678 and
    // 0x9ABCDEF0 give 0x123456789ABCDEF0.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo));
}
// Counts in the extension's own globals, as an extension keeps its state.
int32_t VEX_PCS probeBump(void) {
    auto *count = static_cast<int32_t *>(vexExtGlobalsGet(vexExtHashName(kProbe)));
    // Globals start zeroed, so the first call returns 1. Before the start, or after a failed one,
    // there are none and the result is -1.
    return count ? ++*count : -1;
}
int32_t probeStart() {
    ++g_ProbeStarts;
    return g_ProbeStartResult;
}
void probeEnd() { ++g_ProbeEnds; }

const ProbeTable kProbeTable = {probeAdd, probeWide, probeBump};
// One entry for each function in table order: add runs without the lock, wide is fast, bump is
// neither.
const uint32_t kProbeFlags[] = {kVexExtFlagNoLock, kVexExtFlagFast, 0};
// A second extension without an end function and without flags.
const char kPlain[] = "vexPlain";
// Holds the same functions as the probe, so its bump would count in the globals of kProbe and not
// in its own 16 bytes.
const ProbeTable kPlainTable = {probeAdd, probeWide, probeBump};

// Installed as g_ExtInitHook, so it runs again on each start of the registry. The table sizes are
// in bytes, not in numbers of functions.
void registerProbes() {
    vexExtRegister(kProbe, reinterpret_cast<void *const *>(&kProbeTable), sizeof kProbeTable, kProbeFlags, probeStart,
                   probeEnd, kProbeGlobals);
    vexExtRegister(kPlain, reinterpret_cast<void *const *>(&kPlainTable), sizeof kPlainTable, nullptr, nullptr,
                   nullptr, 16);
}

// A wrapper that hands out addresses of its own, so wrapped entries can be
// told from raw ones, and remembers what it was asked.
struct WrapRequest {
    // The raw function the registry asked to have wrapped.
    void *fn;
    // The registry asks for 8 for the three probe functions, including the two that return 32
    // bits.
    uint32_t resultSize;
    bool fast, noLock;
};
std::vector<WrapRequest> g_Wraps;
// Only the addresses of these bytes matter. They are compared and must not be called, since there
// is no code behind them.
uint8_t g_WrapSpace[256];
void *fakeWrap(void *fn, uint32_t resultSize, bool fast, bool noLock) {
    g_Wraps.push_back({fn, resultSize, fast, noLock});
    // The size is read after the push, so the first wrap gets index 1 and each later wrap a
    // different address. There is room for 255 wraps between two clears of g_Wraps.
    return &g_WrapSpace[g_Wraps.size()];
}

using vextest::g_OSLive;
using vextest::loaderInUse;

// Swaps in the counted OS functions and the probe hook, then starts the registry. Both must be in
// place before vexDeviceInit, which runs the hook and may already allocate; the end undoes this in
// reverse.
class ExtRegistry : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        savedOS_ = g_MemoryOS;
        savedWrap_ = g_ExtWrap;
        g_MemoryOS = vextest::kCountedOS;
        g_ProbeStarts = g_ProbeEnds = 0;
        g_ProbeStartResult = 0;
        g_Wraps.clear();
        g_ExtInitHook = registerProbes;
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_EXT), 0);
    }
    void TearDown() override {
        // Some tests set this global, and it would outlive them and change how later lookups
        // behave.
        vexDeviceGlobals.appRunning = 0;
        g_ExtWrap = savedWrap_;
        vexDeviceTerminate(VEX_BIT_EXT);
        g_ExtInitHook = nullptr;
        vexErrorDisable();
        RuntimeTest::TearDown();
        // Put back last, so that whatever the base teardown releases through g_MemoryOS still goes
        // to the counted functions.
        g_MemoryOS = savedOS_;
    }
    // Ends the registry and starts it again, which registers the probes afresh and not yet
    // started. A failing ASSERT here leaves only this helper, not the calling test.
    static void restart() {
        vexDeviceTerminate(VEX_BIT_EXT);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_EXT), 0);
    }
    // The module's error, cleared by the read, and its priority.
    static std::pair<int32_t, int32_t> takeError() {
        // Read before vexExtGetError, because that call clears the error. Without a code the
        // priority is reported as 0, so "no error" compares equal to {0, 0}.
        int32_t priority = vexDeviceGetTLS()->errorPriority[VEX_MODULE_EXT];
        int32_t code = vexExtGetError();
        return {code, code ? priority : 0};
    }

private:
    vexMemoryOSFunctions savedOS_{};
    void *(*savedWrap_)(void *, uint32_t, bool, bool) = nullptr;
};

TEST_F(ExtRegistry, BadLookupsFailWithTheirErrorAndCopyNothing) {
    ProbeTable dest;
    const struct {
        const char *what;
        const char *name;
        bool withDest;
        uint32_t size;
        int32_t error;
    } rows[] = {
        {"null name", nullptr, true, sizeof dest, 1},
        {"destination of size 0", kProbe, true, 0, 1},
        {"more than the table", kProbe, true, sizeof dest + sizeof(void *), 1},
        {"unknown name", "vexNoSuchExtension", true, sizeof dest, 4},
        {"unknown name, no destination", "vexNoSuchExtension", false, 0, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::memset(&dest, 0xA5, sizeof dest);
        // "more than the table" asks for more than dest holds: give it room.
        uint8_t room[sizeof dest + sizeof(void *)];
        // Fills the destination with a known pattern, so that a single byte written by a failed
        // lookup shows up below.
        std::memset(room, 0xA5, sizeof room);
        // Each failure returns 1; the error code tells bad arguments (1) from an unknown name (4).
        EXPECT_EQ(vexExtGet(row.name, row.withDest ? room : nullptr, row.size), 1);
        EXPECT_EQ(takeError(), std::make_pair(row.error, 1));
        for (uint8_t b : room) ASSERT_EQ(b, 0xA5);
    }
    EXPECT_EQ(vexExtGetHash(vexExtHashName("vexNoSuchExtension"), nullptr, 0), 1);
    EXPECT_EQ(takeError(), std::make_pair(4, 1));
}

TEST_F(ExtRegistry, NamesAreFoundWhateverTheCaseOfTheirLetters) {
    EXPECT_EQ(vexExtHashName("VEXTHREAD"), vexExtHashName("vexThread"));
    const vexExtension *e = vexExtLookup(vexExtHashName("VEXTHREAD"));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "vexThread");
    // Found, so no error 4, whether or not the thread core lets it start.
    vexResult r = vexExtGet("VEXTHREAD", nullptr, 0);
    EXPECT_EQ(takeError(), std::make_pair(0, 0));
    EXPECT_EQ(vexExtGet("vexThread", nullptr, 0), r);
    EXPECT_EQ(takeError(), std::make_pair(0, 0));
    // Bytes of 0x80 and above count as negative.
    EXPECT_EQ(vexExtHashName("\xC3"), 5381u * 33u - 61u);
}

TEST_F(ExtRegistry, TheFirstLookupStartsTheExtensionWithZeroedGlobals) {
    const uint32_t hash = vexExtHashName(kProbe);
    // Registered but not started: the hash is known, yet there are no globals until the first
    // lookup.
    EXPECT_FALSE(vexExtIsInitialised(hash));
    EXPECT_EQ(vexExtGlobalsGet(hash), nullptr);
    // A null destination with size 0 is allowed and starts the extension without copying anything.
    EXPECT_EQ(vexExtGet(kProbe, nullptr, 0), 0);
    EXPECT_EQ(g_ProbeStarts, 1);
    EXPECT_TRUE(vexExtIsInitialised(hash));
    const auto *globals = static_cast<const uint8_t *>(vexExtGlobalsGet(hash));
    ASSERT_NE(globals, nullptr);
    for (int32_t i = 0; i < kProbeGlobals; ++i) ASSERT_EQ(globals[i], 0) << i;
    EXPECT_EQ(vexExtGet(kProbe, nullptr, 0), 0);
    EXPECT_EQ(g_ProbeStarts, 1);
    EXPECT_EQ(takeError(), std::make_pair(0, 0));
}

TEST_F(ExtRegistry, AShortDestinationGetsOnlyTheBytesAskedFor) {
    ProbeTable dest;
    std::memset(&dest, 0, sizeof dest);
    // One pointer's worth is asked for, so only add is filled and the other two entries keep their
    // zeros.
    EXPECT_EQ(vexExtGet(kProbe, &dest, sizeof(void *)), 0);
    EXPECT_EQ(dest.add, kProbeTable.add);
    EXPECT_EQ(dest.wide, nullptr);
    EXPECT_EQ(dest.bump, nullptr);
}

TEST_F(ExtRegistry, AProbesFunctionsAreReachedThroughTheCopiedTable) {
    ProbeTable t{};
    ASSERT_EQ(vexExtGetHash(vexExtHashName(kProbe), &t, sizeof t), 0);
    EXPECT_EQ(t.add(40, 2), 42);
    EXPECT_EQ(t.wide(0x12345678, static_cast<int32_t>(0x9ABCDEF0)), static_cast<int64_t>(0x123456789ABCDEF0));
    // The counter lives in the extension's globals, so it goes on from one call to the next.
    EXPECT_EQ(t.bump(), 1);
    EXPECT_EQ(t.bump(), 2);
}

TEST_F(ExtRegistry, AFailedStartFreesTheGlobalsAndLaterLookupsFailSilently) {
    restart();
    g_ProbeStartResult = 1;
    const int64_t osBefore = g_OSLive;
    ProbeTable dest{};
    // Three lookups but a single start: the failure is remembered and the start is not tried again
    // before a restart.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vexExtGet(kProbe, &dest, sizeof dest), 1);
        EXPECT_EQ(takeError(), std::make_pair(0, 0));
    }
    EXPECT_EQ(g_ProbeStarts, 1);
    EXPECT_EQ(dest.add, nullptr);
    EXPECT_FALSE(vexExtIsInitialised(vexExtHashName(kProbe)));
    EXPECT_EQ(vexExtGlobalsGet(vexExtHashName(kProbe)), nullptr);
    // The globals taken for the failed start have gone back to the OS.
    EXPECT_EQ(g_OSLive, osBefore);
    // An extension that never started is not ended.
    restart();
    EXPECT_EQ(g_ProbeEnds, 0);
}

TEST_F(ExtRegistry, ARunningApplicationGetsTheTableWrappedOnce) {
    g_ExtWrap = fakeWrap;
    ProbeTable first{}, second{};
    // The loader's own lookups and internal calls keep raw pointers.
    ASSERT_EQ(vexExtGet(kProbe, &first, sizeof first), 0);
    EXPECT_EQ(first.add, kProbeTable.add);
    // From here on a lookup counts as the application's, unless it is made inside an internal
    // call.
    vexDeviceGlobals.appRunning = 1;
    vexInternalCallBegin();
    ASSERT_EQ(vexExtGet(kProbe, &first, sizeof first), 0);
    vexInternalCallEnd();
    EXPECT_EQ(first.add, kProbeTable.add);
    EXPECT_TRUE(g_Wraps.empty());

    ASSERT_EQ(vexExtGet(kProbe, &first, sizeof first), 0);
    ASSERT_EQ(vexExtGet(kProbe, &second, sizeof second), 0);
    // The second lookup hands out the same wrapped pointers, and the count of 3 below shows that
    // nothing was wrapped twice.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_NE(first.add, kProbeTable.add);
    ASSERT_EQ(g_Wraps.size(), 3u);
    // Follows from kProbeFlags: add is noLock, wide is fast, bump is neither.
    const WrapRequest expected[] = {{reinterpret_cast<void *>(probeAdd), 8, false, true},
                                    {reinterpret_cast<void *>(probeWide), 8, true, false},
                                    {reinterpret_cast<void *>(probeBump), 8, false, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_Wraps[i].fn, expected[i].fn);
        EXPECT_EQ(g_Wraps[i].resultSize, 8u);
        EXPECT_EQ(g_Wraps[i].fast, expected[i].fast);
        EXPECT_EQ(g_Wraps[i].noLock, expected[i].noLock);
    }
    // Without a flag table every function takes the general thunk.
    ASSERT_EQ(vexExtGet(kPlain, nullptr, 0), 0);
    ASSERT_EQ(g_Wraps.size(), 6u);
    for (size_t i = 3; i < 6; ++i) EXPECT_FALSE(g_Wraps[i].fast || g_Wraps[i].noLock) << i;
}

TEST_F(ExtRegistry, ARestartRegistersStartsAndWrapsAgain) {
    g_ExtWrap = fakeWrap;
    vexDeviceGlobals.appRunning = 1;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // vexExtLookup only finds the record. It neither starts nor wraps the extension, so both
        // marks are still clear.
        const vexExtension *e = vexExtLookup(vexExtHashName(kProbe));
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->initialised || e->thunked);
        ASSERT_EQ(vexExtGet(kProbe, nullptr, 0), 0);
        EXPECT_EQ(g_ProbeStarts, round);
        // Three wraps for each round, so 3 and then 6; a restart that kept the wrapped table would
        // stay at 3.
        EXPECT_EQ(g_Wraps.size(), 3u * static_cast<size_t>(round));
        restart();
        EXPECT_EQ(g_ProbeEnds, round);
    }
}

TEST_F(ExtRegistry, StartsAndEndsLeaveNoMemoryBehind) {
    // One cycle first: the loader heap may take a segment on first use.
    ProbeTable t{};
    ASSERT_EQ(vexExtGet(kProbe, &t, sizeof t), 0);
    ASSERT_EQ(vexExtGet(kPlain, &t, sizeof t), 0);
    restart();
    // Measured after the first full cycle, so a segment taken on first use is not mistaken for a
    // leak.
    const int64_t osBefore = g_OSLive;
    const uint32_t loaderBefore = loaderInUse();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(vexExtGet(kProbe, &t, sizeof t), 0);
        ASSERT_EQ(vexExtGet(kPlain, &t, sizeof t), 0);
        // The result is ignored because this start may fail; a failed start has to give its memory
        // back as well.
        vexExtGet("vexThread", nullptr, 0);
        restart();
    }
    EXPECT_EQ(g_OSLive, osBefore);
    EXPECT_EQ(loaderInUse(), loaderBefore);
    // One end from the first cycle and one from each of the 100 rounds.
    EXPECT_EQ(g_ProbeEnds, 101);
}

// Stands for an OS that is out of memory, so the loader heap cannot grow.
void *refuseAllocate(size_t) { return nullptr; }

TEST_F(ExtRegistry, ARegistrationWhoseTablesCannotBeCopiedIsNotRecorded) {
    const int32_t count = vexExtGlobals.extensionCount;
    // With the OS refusing, fill the loader heap, then open one hole that
    // takes the function table but leaves no room for its flags.
    g_MemoryOS.allocate = refuseAllocate;
    // Exactly the size of the 32-entry function table: 256 bytes with 8-byte pointers. The 32
    // flags need another 128 bytes, which must not fit.
    constexpr uint32_t kHole = 32 * sizeof(void *);
    std::vector<void *> filler;
    while (void *p = vexMallocLoader(kHole)) filler.push_back(p);
    ASSERT_FALSE(filler.empty());
    // This block stays allocated while the 16-byte requests use up the small gaps, and is freed
    // afterwards. Freed earlier, it would be filled by them.
    void *hole = filler.back();
    filler.pop_back();
    while (void *p = vexMallocLoader(16)) filler.push_back(p);
    vexFreeLoader(hole);
    // Taken with the hole open, so the figure is the same again only if the copied function table
    // has been freed.
    const uint32_t before = loaderInUse();
    static void *const table[32] = {};
    static const uint32_t flags[32] = {};
    vexExtRegister("vexHalfCopied", table, sizeof table, flags, nullptr, nullptr, 0);
    EXPECT_EQ(vexExtGlobals.extensionCount, count);
    EXPECT_EQ(loaderInUse(), before) << "the function table's copy is given back";
    EXPECT_EQ(vexExtLookup(vexExtHashName("vexHalfCopied")), nullptr);
    // With the hole taken again not even the function table fits.
    void *retaken = vexMallocLoader(kHole);
    ASSERT_NE(retaken, nullptr);
    filler.push_back(retaken);
    vexExtRegister("vexNotCopied", table, sizeof table, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(vexExtGlobals.extensionCount, count);
    for (void *p : filler) vexFreeLoader(p);
}

TEST_F(ExtRegistry, TheSixtyFifthRegistrationIsIgnored) {
    // Static, so the names stay valid until TearDown has ended the registry.
    static char names[kVexMaxExtensions + 1][24];
    // Runs up to and including kVexMaxExtensions, which makes one registration more than there is
    // room for. It starts at the current count because some extensions are registered already.
    for (int32_t i = vexExtGlobals.extensionCount; i <= kVexMaxExtensions; ++i) {
        std::snprintf(names[i], sizeof names[i], "vexFill%d", i);
        vexExtRegister(names[i], reinterpret_cast<void *const *>(&kPlainTable), sizeof kPlainTable, nullptr, nullptr,
                       nullptr, 0);
    }
    EXPECT_EQ(vexExtGlobals.extensionCount, kVexMaxExtensions);
    // The last name that fits is found, while the one after it was dropped without disturbing the
    // table.
    EXPECT_NE(vexExtLookup(vexExtHashName(names[kVexMaxExtensions - 1])), nullptr);
    EXPECT_EQ(vexExtLookup(vexExtHashName(names[kVexMaxExtensions])), nullptr);
}

// A caller gets the table as raw pointers and picks functions by position, so a moved or inserted
// row would make it call the wrong one.
TEST_F(ExtRegistry, TheThreadExtensionPublishesItsFunctionsInTableOrder) {
    const vexExtension *e = vexExtLookup(vexExtHashName("vexThread"));
    ASSERT_NE(e, nullptr);
    const struct {
        void *fn;
        uint32_t flags;
    } rows[] = {
        {reinterpret_cast<void *>(&vexThreadGetErrorString), 0},
        {reinterpret_cast<void *>(&vexThreadGetError), 0},
        {reinterpret_cast<void *>(&vexThreadCount), 0x40},
        {reinterpret_cast<void *>(&vexThreadCreate), 0},
        {reinterpret_cast<void *>(&vexThreadGetCurrent), 0x50},
        {reinterpret_cast<void *>(&vexThreadExit), 0},
        {reinterpret_cast<void *>(&vexThreadDetach), 0},
        {reinterpret_cast<void *>(&vexThreadJoin), 0},
        {reinterpret_cast<void *>(&vexThreadCancel), 0},
        {reinterpret_cast<void *>(&vexThreadLockCreate), 0},
        {reinterpret_cast<void *>(&vexThreadLockDestroy), 0},
        {reinterpret_cast<void *>(&vexThreadLockAcquire), 0x40},
        {reinterpret_cast<void *>(&vexThreadLockRelease), 0x50},
        {reinterpret_cast<void *>(&vexThreadSemCreate), 0},
        {reinterpret_cast<void *>(&vexThreadSemDestroy), 0},
        {reinterpret_cast<void *>(&vexThreadSemWait), 0x40},
        {reinterpret_cast<void *>(&vexThreadSemPost), 0x40},
        {reinterpret_cast<void *>(&vexThreadSemGetValue), 0x40},
        {reinterpret_cast<void *>(&vexThreadEnqueueCallback), 0},
    };
    const uint32_t n = sizeof rows / sizeof rows[0];
    // The size is in bytes: 19 functions make 152 with 8-byte pointers. It is asserted first
    // because the loop below indexes both arrays up to this count.
    ASSERT_EQ(e->tableSize, n * sizeof(void *));
    ASSERT_NE(e->flags, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e->functions[i], rows[i].fn);
        EXPECT_EQ(e->flags[i], rows[i].flags);
    }
    EXPECT_EQ(e->initFunction, &vexThreadInit);
    EXPECT_EQ(e->terminateFunction, &vexThreadTerminate);
    EXPECT_EQ(e->globalsSize, 0);
}

TEST_F(ExtRegistry, TheThreadExtensionIsAvailableExactlyWhenItsStartSucceeds) {
    // The thread core's start decides ("DisableThunks" 1 leaves no lock and
    // it fails); a failed start fails every later lookup without an error.
    const uint32_t hash = vexExtHashName("vexThread");
    // Either result is accepted here; the checks below only require that the marks and the second
    // lookup agree with it.
    vexResult r = vexExtGet("vexThread", nullptr, 0);
    EXPECT_EQ(vexExtIsInitialised(hash), r == 0);
    EXPECT_EQ(vexExtLookup(hash)->initFailed, r == 1);
    EXPECT_EQ(vexExtGet("vexThread", nullptr, 0), r);
    EXPECT_EQ(takeError(), std::make_pair(0, 0));
}

TEST_F(ExtRegistry, AnExtensionsErrorsLiveInItsRecordAndAreAtomicAcrossThreads) {
    const uint32_t hash = vexExtHashName(kProbe);
    // The hash of a registered extension leads to the record of that extension, not to the calling
    // thread's slots.
    vexErrorSet_internal(hash, 1001, 2);
    const vexExtension *e = vexExtLookup(hash);
    EXPECT_EQ(e->errorCode.load(), 1001);
    EXPECT_EQ(e->errorPriority.load(), 2);
    EXPECT_EQ(vexErrorGet(hash), 1001);
    EXPECT_EQ(vexErrorGet(hash), 0);

    // Functions without the lock record from several threads at once.
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([hash, k] {
            // Each thread needs its own record and its own vexErrorEnable before its errors count,
            // and undoes both before it ends.
            ASSERT_EQ(vexDeviceInitTLS(), 0);
            vexErrorEnable();
            for (int i = 0; i < 500; ++i) vexErrorSet_internal(hash, 1000 + k, 0);
            vexErrorDisable();
            vexDeviceTermTLS();
        });
    }
    for (int i = 0; i < 500; ++i) {
        // Peeks while the threads write: each read must give 0 or one of the four whole codes,
        // 1000 to 1003. A peek does not clear, so a code is still there after the join.
        int32_t code = vexErrorPeek(hash, nullptr);
        ASSERT_TRUE(code == 0 || (code >= 1000 && code <= 1003)) << code;
    }
    for (std::thread &t : threads) t.join();
    EXPECT_GE(vexErrorGet(hash), 1000);

    // Once the registry ends, the hash is nobody's.
    vexDeviceTerminate(VEX_BIT_EXT);
    vexErrorSet_internal(hash, 7, 1);
    EXPECT_EQ(vexErrorGet(hash), 0);
}

}  // namespace
