// The application heaps: their settings, statistics, stack heaps, OS_DIRECT
// heaps, creation and destruction, and every message as it reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/dl_malloc.h"
#include "memory/stack_allocator.h"
#include "memory_fixture.h"

namespace {

using memory_test::MemError;
using memory_test::MemoryTest;
using memory_test::Setting;

using Messages = std::vector<std::string>;

// The expected text is built at run time because a pointer's value changes from run to run; the
// buffer of 512 bytes bounds the result.
std::string format(const char *fmt, const void *p) {
    char text[512];
    QySnprintf(text, sizeof text, fmt, p);
    return text;
}

// What a heap is after start-up: '-' absent, 'L' a Lea heap, 'S' a stack
// heap, 'O' a pass-through without a block.
char kindOf(const vexHeapRecord &h) {
    // The order matters: what was really built is looked at before the flags, so a heap flagged
    // OS_DIRECT that still got an allocator shows as 'L'. A block with neither allocator nor stack
    // gives '?', which no expected string holds, so a half-built heap fails its case.
    if (h.allocator) return 'L';
    if (h.stack) return 'S';
    if (h.flags & VEX_HEAP_OS_DIRECT) return 'O';
    return h.block ? '?' : '-';
}

// One row of the table. The two vectors and the letters in kinds are indexed by heap number, 0 to
// 7. An empty sizes or flags vector means that the row does not check it, whereas an empty
// messages list is checked and means silence.
struct ConfigCase {
    const char *name;
    std::vector<Setting> settings;
    std::vector<int32_t> sizes;
    std::vector<uint32_t> flags;
    const char *kinds;
    Messages messages;
};

// Without settings only heap 0 (3145728 bytes) and heap 7 (51200 bytes) exist. The flag values add
// up from 1 for NO_MSG_ON_FAIL, 2 for USE_STACK_ALLOCATOR, 4 for INACTIVE and 8 for OS_DIRECT, so
// a heap with the first three words reads 7. An inactive heap keeps its size and flags but shows
// '-', as nothing is created for it.
const ConfigCase kConfigCases[] = {
    {"NoSettings", {}, {3145728, 0, 0, 0, 0, 0, 0, 51200}, {0, 0, 0, 0, 0, 0, 0, 0}, "L------L", {}},
    {"MemSizeSizesHeapZero", {{"VEX", "MemSize", "8000000"}}, {8000000, 0, 0, 0, 0, 0, 0, 51200}, {}, "L------L", {}},
    {"MemSize0WinsAndRoundsUpToFour",
     {{"VEX", "MemSize", "5000"}, {"VEX", "MemSize0", "1001"}},
     {1004, 0, 0, 0, 0, 0, 0, 51200},
     {},
     "L------L",
     {}},
    {"ZeroOrNegativeSizesTakeTheDefaultsOrNoHeap",
     {{"VEX", "MemSize0", "-5"}, {"VEX", "MemSize3", "-8"}, {"VEX", "MemSize7", "0"}},
     {3145728, 0, 0, 0, 0, 0, 0, 51200},
     {},
     "L------L",
     {}},
    {"ACoreSettingCountsWhenVexHasNone",
     {{"CORE", "MemSize2", "4096"}, {"VEX", "MemSize1", "800"}, {"CORE", "MemSize1", "900"}},
     {3145728, 800, 4096, 0, 0, 0, 0, 51200},
     {},
     "LLL----L",
     {}},
    {"FlagWordsSetTheirBits",
     {{"VEX", "MemSize1", "4096"}, {"VEX", "MemFlags1", "USE_STACK_ALLOCATOR|NO_MSG_ON_FAIL"}},
     {3145728, 4096, 0, 0, 0, 0, 0, 51200},
     {0, 3, 0, 0, 0, 0, 0, 0},
     "LS-----L",
     {}},
    {"ABlankBeforeASeparatorBelongsToTheWord",
     {{"VEX", "MemSize1", "4096"}, {"VEX", "MemFlags1", "NO_MSG_ON_FAIL | INACTIVE"}},
     {3145728, 4096, 0, 0, 0, 0, 0, 51200},
     {0, 4, 0, 0, 0, 0, 0, 0},
     "L------L",
     {"Invalid flag NO_MSG_ON_FAIL  in MemFlags1 setting"}},
    {"CaseIsIgnoredAndSeparatorsRun",
     {{"VEX", "MemSize2", "4096"}, {"VEX", "MemFlags2", "use_stack_allocator,,|Inactive,  no_msg_on_fail"}},
     {3145728, 0, 4096, 0, 0, 0, 0, 51200},
     {0, 0, 7, 0, 0, 0, 0, 0},
     "L------L",
     {}},
    {"UnknownWordsAreShownAndSkipped",
     {{"VEX", "MemFlags3", "FAST|NO_MSG_ON_FAIL|"}, {"VEX", "MemFlags7", "big"}},
     {3145728, 0, 0, 0, 0, 0, 0, 51200},
     {0, 0, 0, 1, 0, 0, 0, 0},
     "L------L",
     {"Invalid flag FAST in MemFlags3 setting", "Invalid flag big in MemFlags7 setting"}},
    {"MemNoMsgOnFailQuietsEveryHeap", {{"VEX", "MemNoMsgOnFail", "1"}}, {}, {1, 1, 1, 1, 1, 1, 1, 1}, "L------L", {}},
    {"OsDirectHeapsOwnNoBlock",
     {{"VEX", "MemSize4", "1000"}, {"VEX", "MemFlags4", "OS_DIRECT"}, {"VEX", "MemFlags0", "OS_DIRECT"}},
     {3145728, 0, 0, 0, 1000, 0, 0, 51200},
     {8, 0, 0, 0, 8, 0, 0, 0},
     "O---O--L",
     {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class HeapConfig : public MemoryTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(HeapConfig, SettingsGiveTheHeaps) {
    const ConfigCase &c = GetParam();
    // The settings have to be in place before start(), which builds the heaps from them.
    memory_test::g_Settings = c.settings;
    ASSERT_EQ(start(), 0);
    for (uint32_t n = 0; n < kVexHeapCount; ++n) {
        if (!c.sizes.empty()) {
            EXPECT_EQ(heap(n).size, c.sizes[n]) << "heap " << n;
        }
        if (!c.flags.empty()) {
            EXPECT_EQ(heap(n).flags, c.flags[n]) << "heap " << n;
        }
        EXPECT_EQ(kindOf(heap(n)), c.kinds[n]) << "heap " << n;
        // Compares two truths, so it fails both when an absent or pass-through heap has a block
        // and when a Lea or stack heap has none.
        EXPECT_EQ(heap(n).block == nullptr, c.kinds[n] == '-' || c.kinds[n] == 'O') << "heap " << n;
    }
    // The whole list is compared, so an unexpected extra message or a changed order fails the case
    // too.
    EXPECT_EQ(takeMessages(), c.messages);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Heaps, HeapConfig, ::testing::ValuesIn(kConfigCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Fixture for tests that want a heap of each kind side by side. A test that needs start-up itself
// to fail sets its own keys instead of calling startHeaps.
class Heaps : public MemoryTest {
protected:
    // Heap 0 of 1004 bytes over a region of 1000, heap 1 a stack heap of
    // 4096, heap 2 a pass-through, heap 3 absent, heap 5 too large and
    // inactive, heap 6 inactive.
    void startHeaps(std::vector<Setting> extra = {}) {
        set("MemSize0", "1001");
        set("MemSize1", "4096");
        set("MemFlags1", "USE_STACK_ALLOCATOR");
        set("MemFlags2", "OS_DIRECT");
        set("MemSize5", "2147483647");
        set("MemFlags5", "INACTIVE");
        set("MemSize6", "2000");
        set("MemFlags6", "INACTIVE");
        // The extra settings go in before start(), so a test can add a heap or a flag, such as
        // MemSize4 of 3000 for a Lea heap 4.
        for (const Setting &s : extra) set(s.key.c_str(), s.value, s.group.c_str());
        // A failing ASSERT leaves only this helper, not the test that called it, which is also why
        // the helper returns void.
        ASSERT_EQ(start(), 0);
        // What start-up left behind is dropped here, so that a test's first takeMessages() or
        // takeError() sees only what its own calls caused.
        takeMessages();
        takeError();
    }
    // Makes heap n the calling thread's current heap through property 0. It stays current until
    // the next switch, so a test that goes back to heap 0 has to say so.
    static void use(int32_t n) { ASSERT_EQ(vexMemorySetInt(0, n), 0); }
};

TEST_F(Heaps, AFreshHeapOffersItsRegionLessTheTopsSixteenBytes) {
    startHeaps();
    EXPECT_EQ(heap(0).size, 1004);
    EXPECT_EQ(heap(0).allocator->size, 1000u);
    // Property 3 is the size less the free bytes, 1004 - 1000 = 4, so the bytes lost to rounding
    // count as used. Property 4 is the largest block: 1000 less 16 for the top and 4 for the
    // block's own header gives 980.
    const struct {
        int32_t property, value;
    } props[] = {{0, 0}, {1, 1004}, {2, 1000}, {3, 4}, {4, 980}, {5, 0}};
    for (const auto &p : props) EXPECT_EQ(vexMemoryGetInt(p.property), p.value) << "property " << p.property;
    // The request one byte too large comes first, while the heap is still untouched; the next one
    // then shows that 980 can really be had.
    EXPECT_EQ(vexMallocBase(981), nullptr);
    EXPECT_NE(vexMallocBase(980), nullptr);
}

TEST_F(Heaps, AFragmentedHeapCountsItsFreeChunks) {
    startHeaps();
    // Five blocks of 104 bytes; freeing the second and fourth leaves two
    // chunks that cannot merge and a top of 480.
    void *b[5];
    for (void *&p : b) ASSERT_NE(p = vexMallocBase(100), nullptr);
    vexFreeBase(b[1]);
    vexFreeBase(b[3]);
    // Three blocks of 104 stay live, so 1000 - 312 = 688 bytes are free: 208 in the two holes and
    // 480 in the top. The largest block comes from the top, 480 - 16 - 4 = 460, since a hole gives
    // only 100.
    EXPECT_EQ(vexMemoryGetFree(0), 1000 - 3 * 104);
    EXPECT_EQ(vexMemoryGetLFB(0), 480 - 16 - 4);
    EXPECT_EQ(vexMemoryGetInt(3), 1004 - (1000 - 3 * 104));
    // With the top down to 16 bytes the free chunks are all that is left.
    ASSERT_NE(vexMallocBase(460), nullptr);
    // The block of 460 takes 464 with its header, leaving 688 - 464 = 224 free: two holes of 104
    // and the top's 16. Now a hole sets the limit, 104 - 4 = 100, so a request for 101 fails
    // although 224 bytes are free.
    EXPECT_EQ(vexMemoryGetFree(0), 1000 - 3 * 104 - 464);
    EXPECT_EQ(vexMemoryGetLFB(0), 104 - 4);
    EXPECT_EQ(vexMallocBase(101), nullptr);
    EXPECT_EQ(takeError(), (MemError{1001, 2}));
    // Drops the out-of-memory message of the failed request, so the next check sees only what the
    // second free reports.
    takeMessages();
    vexFreeBase(b[1]);
    EXPECT_EQ(takeMessages(), (Messages{format("Invalid pointer %p passed to vexFreeBase", b[1])})) << "freed already";
    // The refused second free must not count the chunk twice, and the heap's structure must still
    // hold together.
    EXPECT_EQ(vexMemoryGetFree(0), 1000 - 3 * 104 - 464);
    EXPECT_EQ(DL_Malloc_check(heap(0).allocator), 0);
}

TEST_F(Heaps, TheLargestBlockMergesWhatWaitsInTheFastBins) {
    startHeaps();
    void *a0 = vexMallocBase(60), *a1 = vexMallocBase(60);  // 64 bytes each, side by side
    // This block of 852 bytes takes 856 with its header, and 1000 - 128 - 856 leaves just the 16
    // bytes of the top. After that only the two small blocks can supply memory.
    ASSERT_NE(vexMallocBase(1000 - 128 - 16 - 4), nullptr);
    vexFreeBase(a0);
    vexFreeBase(a1);
    EXPECT_EQ(vexMemoryGetFree(0), 128 + 16) << "chunks in fast bins are free";
    // Apart, the two chunks would give 60 bytes each; merged they are one chunk of 128, which
    // gives 124. That is why 125 fails below and 124 lands at a0, the lower of the two.
    EXPECT_EQ(vexMemoryGetLFB(0), 128 - 4) << "one chunk once merged";
    EXPECT_EQ(vexMallocBase(125), nullptr);
    EXPECT_EQ(vexMallocBase(124), a0);
    EXPECT_EQ(vexMemoryGetFree(0), 16);
    // The 16 bytes left are the ones the top keeps, so they count as free but no block can come
    // from them.
    EXPECT_EQ(vexMemoryGetLFB(0), 0);
}

TEST_F(Heaps, StackHeapsReleaseFromTheTopOnceTheTopBlockIsFreed) {
    startHeaps();
    // Both vexMallocBase and the frees below are meant for the stack heap, so it is made current
    // first.
    use(1);
    const vexStackAllocator *s = heap(1).stack;
    // Bytes between the start of the area and its top, block headers included; it reads the
    // allocator's own pointers each time it is called.
    auto used = [&] { return static_cast<int32_t>(s->top - s->start); };
    EXPECT_EQ(vexMemoryGetFree(1), 4096);
    EXPECT_EQ(vexMemoryGetLFB(1), 4088);
    // Sizes are rounded up to four and each block has 8 bytes in front: 10 becomes 12 + 8 = 20 and
    // 20 becomes 28, so the top stands at 48 and b begins 20 bytes after a.
    auto *a = static_cast<uint8_t *>(vexMallocBase(10));  // 12 + 8 bytes
    auto *b = static_cast<uint8_t *>(vexMallocBase(20));  // 20 + 8 bytes
    ASSERT_EQ(a - s->start, 8);
    ASSERT_EQ(b - a, 20);
    EXPECT_EQ(used(), 48);
    // Freeing a block below the top only marks it. Its space comes back when the block above it is
    // freed and the top falls past both.
    vexFreeBase(a);
    EXPECT_EQ(used(), 48) << "a is not at the top";
    vexFreeBase(b);
    EXPECT_EQ(used(), 0) << "b, then the freed a, are released";
    // By now a lies at or above the top, so a stale free must not move the top or upset the next
    // allocation, which gets a's address again.
    vexFreeBase(a);
    EXPECT_EQ(used(), 0) << "a second free changes nothing";
    EXPECT_EQ(vexMallocBase(10), a);

    // Growing the top block moves the top; growing another copies it there.
    auto *c = static_cast<uint8_t *>(vexMallocBase(16));
    std::memcpy(a, "0123456789", 10);
    EXPECT_EQ(vexReallocBase(c, 100), c);
    // Block a takes 8 + 12 bytes and c, grown in place, 8 + 100, so the top is at 128.
    EXPECT_EQ(used(), 8 + 12 + 8 + 100);
    // Block a has c above it and cannot grow where it is, so it is copied to a new block at the
    // top, 8 header bytes past the end of c.
    auto *moved = static_cast<uint8_t *>(vexReallocBase(a, 50));
    ASSERT_EQ(moved, c + 100 + 8);
    EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
    EXPECT_EQ(vexReallocBase(moved, 40), moved) << "shrinking stays in place";
    EXPECT_EQ(vexReallocBase(moved, 4096), nullptr) << "past the end of the area";
    EXPECT_EQ(takeError(), (MemError{1001, 2}));

    // A block whose previous-block word points outside the area is left alone.
    auto *d = static_cast<uint8_t *>(vexMallocBase(8));
    // The level is measured rather than worked out, so the test does not depend on whether
    // shrinking to 40 lowered the top.
    int32_t before = used();
    uint32_t outside = 0xFFFFFFF0u;
    // Overwrites the first word of d's 8-byte header. The free must notice that the link leads
    // outside the area and leave the top alone instead of following it.
    std::memcpy(d - 8, &outside, 4);
    vexFreeBase(d);
    EXPECT_EQ(used(), before);
    // As a signed 32-bit number this size is -2147483648; taken as it is, it would move the top
    // backwards.
    EXPECT_EQ(vexMallocBase(0x80000000u), nullptr) << "a negative size";
    EXPECT_EQ(vexMemoryGetFree(1), 4096 - before);
    EXPECT_EQ(vexMemoryGetLFB(1), 4096 - before - 8);
}

TEST_F(Heaps, InactiveHeapsWaitForCreationAndDestroyedOnesAreGoneEntirely) {
    startHeaps();
    // Choosing a heap does not need it to exist, so heap 6 can be current before it is created and
    // after it is destroyed.
    use(6);
    EXPECT_EQ(vexMemoryHeapAddress(6), nullptr);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    ASSERT_EQ(vexMemoryHeapCreate(6), 0);
    // Creation clears the INACTIVE flag and destruction sets it again, so the flag tells whether
    // the heap is there now, not only what the settings asked for.
    EXPECT_EQ(heap(6).flags & VEX_HEAP_INACTIVE, 0u);
    EXPECT_EQ(vexMemoryHeapAddress(6), heap(6).block);
    EXPECT_EQ(vexMemoryHeapCreate(6), 1);
    EXPECT_EQ(takeError(), (MemError{1002, 1}));

    // Destroying with the check keeps a heap with live blocks.
    void *p = vexMallocBase(100);
    ASSERT_NE(p, nullptr);
    // A nonzero second argument asks for the check. The block of 100 bytes counts as 104 with its
    // header, hence the figure in the message.
    EXPECT_EQ(vexMemoryHeapDestroy(6, 1), 1);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    EXPECT_EQ(takeMessages(), (Messages{"Attempt to destroy non-empty heap 6 (104 bytes used)"}));
    EXPECT_NE(heap(6).allocator, nullptr);
    // Without the check the heap goes although p is still live, so p must not be used after this
    // line.
    EXPECT_EQ(vexMemoryHeapDestroy(6, 0), 0);
    EXPECT_EQ(heap(6).block, nullptr);
    EXPECT_EQ(heap(6).allocator, nullptr);
    EXPECT_EQ(heap(6).stack, nullptr);
    EXPECT_NE(heap(6).flags & VEX_HEAP_INACTIVE, 0u);
    // Heap 6 is still current though it is gone, so the allocation fails with an error instead of
    // moving to another heap.
    EXPECT_EQ(vexMallocBase(10), nullptr);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    EXPECT_EQ(vexMemoryHeapDestroy(6, 0), 1);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    // The size outlives the destruction, so the heap can be made again without reading the
    // settings anew.
    EXPECT_EQ(vexMemoryHeapCreate(6), 0) << "created again";
    EXPECT_NE(vexMallocBase(10), nullptr);

    // A stack heap counts as in use while its top is off the start.
    use(1);
    // Even 4 bytes move the top off the start, so the checked destroy is refused; once q is freed
    // the top is back and the same call succeeds.
    void *q = vexMallocBase(4);
    EXPECT_EQ(vexMemoryHeapDestroy(1, 1), 1);
    vexFreeBase(q);
    EXPECT_EQ(vexMemoryHeapDestroy(1, 1), 0);
    EXPECT_EQ(heap(1).stack, nullptr);
    EXPECT_EQ(heap(1).block, nullptr);
}

TEST_F(Heaps, HeapNumbersAreUnsignedZeroToSeven) {
    startHeaps();
    // 8 is the first number past the end, and the other two are negative when read as signed, so a
    // signed test against 8 alone would let them through.
    for (uint32_t n : {8u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(vexMemoryHeapCreate(n), 1) << n;
        EXPECT_EQ(takeError(), (MemError{1, 2})) << n;
        EXPECT_EQ(vexMemoryHeapDestroy(n, 0), 1) << n;
        EXPECT_EQ(takeError(), (MemError{1, 2})) << n;
        EXPECT_EQ(vexMemoryHeapAddress(n), nullptr) << n;
        EXPECT_EQ(takeError(), (MemError{1, 2})) << n;
        EXPECT_EQ(vexMemoryGetFree(n), 0) << n;
        EXPECT_EQ(vexMemoryGetLFB(n), 0) << n;
        // Property 0 takes a signed value, so 0xFFFFFFFF arrives as -1 and has to be refused as
        // well.
        EXPECT_EQ(vexMemorySetInt(0, static_cast<int32_t>(n)), 1) << n;
        EXPECT_EQ(takeError(), (MemError{1, 2})) << n;
    }
    // None of the refused numbers has changed the current heap.
    EXPECT_EQ(vexMemoryGetInt(0), 0);
    // Property 1, the heap size, can be read but not set, and property 6 is unknown, so reading it
    // gives -1.
    EXPECT_EQ(vexMemorySetInt(1, 0), 1);
    EXPECT_EQ(takeError(), (MemError{1, 1}));
    EXPECT_EQ(vexMemoryGetInt(6), -1);
    EXPECT_EQ(takeError(), (MemError{1, 1}));
}

TEST_F(Heaps, AHeapTooLargeForThirtyTwoBitsFailsWithItsMessage) {
    startHeaps();
    // Rounding 2147483647 up to a multiple of four would give 2147483648, which does not fit in 32
    // signed bits, so the size stops at the limit, 2147483644. The heap is inactive, so start-up
    // succeeds and the failure comes from the create call below.
    EXPECT_EQ(heap(5).size, kVexHeapSizeLimit);
    EXPECT_EQ(vexMemoryHeapCreate(5), 1);
    EXPECT_EQ(takeError(), (MemError{1001, 2}));
    // The figure is the device's free memory in bytes.
    EXPECT_EQ(takeMessages(),
              (Messages{"Out of system memory creating game heap 5 [2147483644 bytes] (134217728 bytes free)"}));
    EXPECT_EQ(vexMemoryGlobals.outOfMemory, 1);
    EXPECT_EQ(heap(5).block, nullptr);
}

TEST_F(Heaps, AStartUpHeapThatCannotBeHadFailsTheModuleAndKeepsNothing) {
    set("MemSize0", "1000");
    set("MemSize3", "2147483645");
    // Heap 3 is not marked INACTIVE, so start() has to create it and fails. Heap 0 would fit, yet
    // it must not be left behind either.
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(takeMessages(), Messages{}) << "start-up creates without a message";
    EXPECT_EQ(heap(0).block, nullptr);
    EXPECT_EQ(vexMemoryGlobals.guarded, nullptr);
}

TEST_F(Heaps, OsDirectHeapsFreeAndResizeOnlyWhatTheyHandedOut) {
    startHeaps();
    use(2);
    auto *p = static_cast<uint8_t *>(vexMallocBase(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, 100);
    use(0);
    // The heap that handed a block out resizes it, whatever heap is current.
    auto *q = static_cast<uint8_t *>(vexReallocBase(p, 100000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[99], 7);
    // Memory no heap handed out is not given to the OS.
    void *foreign = std::malloc(64);
    vexFreeBase(foreign);
    EXPECT_EQ(takeMessages(), (Messages{format("Invalid pointer %p passed to vexFreeBase", foreign)}));
    use(2);
    EXPECT_EQ(vexReallocBase(foreign, 10), nullptr);
    EXPECT_EQ(takeError(), (MemError{1000, 2}));
    EXPECT_EQ(takeMessages(), (Messages{format("Invalid pointer %p passed to vexReallocBase", foreign)}));
    std::free(foreign);
    vexFreeBase(q);
    EXPECT_EQ(takeMessages(), Messages{});
    // The first free made the heap forget q, so the same address now counts as foreign and is
    // reported, not passed to the OS again.
    vexFreeBase(q);
    EXPECT_EQ(takeMessages(), (Messages{format("Invalid pointer %p passed to vexFreeBase", q)})) << "freed already";
    // Blocks still out at the end go back with the heaps.
    ASSERT_NE(vexMallocBase(50), nullptr);
}

// Each message of the module, as the developer reads it.
TEST_F(Heaps, EachMessageReadsAsGiven) {
    startHeaps({{"VEX", "MemSize4", "3000"}});
    uint8_t local[16];
    void *lea = nullptr;
    // The cases run in order and build on each other: the first leaves a live block in lea, which
    // the resize and destroy cases need. A lambda converts to a function pointer only without
    // captures, so lea is passed by reference.
    const struct {
        const char *what;
        void (*act)(void *&lea, void *local);
        Messages expected;
    } cases[] = {
        {"heap 0 out of memory",
         [](void *&lea, void *) {
             // The block takes 504 bytes with its header, leaving 1000 - 504 = 496 free and 496 -
             // 16 - 4 = 476 as the largest block.
             lea = vexMallocBase(500);
             vexMallocBase(600);
         },
         {"Heap 0 out of memory. Allocating 600 bytes but only 496 available (476 LFB). \n"
          "Increase kvf setting [vex] MemSize (current value is 1004)."}},
        {"another heap names its own key",
         [](void *&, void *) {
             vexMemorySetInt(0, 4);
             vexMallocBase(5000);
             // Heap 0 is made current again because the later cases count on it.
             vexMemorySetInt(0, 0);
         },
         {"Heap 4 out of memory. Allocating 5000 bytes but only 3000 available (2980 LFB). \n"
          "Increase kvf setting [vex] MemSize4 (current value is 3000)."}},
        {"a heap that is not created",
         [](void *&, void *) {
             vexMemorySetInt(0, 3);
             vexMallocBase(10);
             vexMemorySetInt(0, 0);
         },
         {"vexMallocBase [10 bytes] failed because heap 3 is not created"}},
        {"resizing beyond the heap",
         [](void *&lea, void *) { vexReallocBase(lea, 990); },
         {"vex vexReallocBase failed on heap 0 allocating 990 bytes (496 free, 476 LFB)"}},
        {"destroying a heap in use",
         [](void *&, void *) { vexMemoryHeapDestroy(0, 1); },
         {"Attempt to destroy non-empty heap 0 (508 bytes used)"}},
        {"a pass-through heap the OS refuses",
         [](void *&, void *) {
             vexMemorySetInt(0, 2);
             // The size is printed as a signed number. The OS layer reports first and the heap
             // second, so one failure gives two messages.
             vexMallocBase(0x80000000u);
             vexMemorySetInt(0, 0);
         },
         {"Out of memory in vexMallocOS allocating -2147483648 bytes",
          "Heap 2 out of memory. Allocating -2147483648 bytes but only 0 available (0 LFB). \n"
          "Increase kvf setting [vex] MemSize2 (current value is 0)."}},
        {"a pass-through block the OS cannot resize",
         [](void *&, void *) {
             vexMemorySetInt(0, 2);
             void *p = vexMallocBase(10);
             vexReallocBase(p, 0x80000000u);
             // A failed resize leaves p valid and owned by the heap, so it is freed here, and
             // without a further message.
             vexFreeBase(p);
             vexMemorySetInt(0, 0);
         },
         {"Out of memory in vexReallocOS allocating -2147483648 bytes",
          "vex vexReallocBase failed on heap 2 allocating -2147483648 bytes (0 free, 0 LFB)"}},
    };
    for (const auto &c : cases) {
        c.act(lea, local);
        // Taking the messages after each case empties the list, so a case is judged only by its
        // own.
        EXPECT_EQ(takeMessages(), c.expected) << c.what;
    }
    EXPECT_EQ(vexMemoryGetFree(0), 496) << "the failed resize kept its block";
}

// With NO_MSG_ON_FAIL a heap's failures leave only their error codes.
TEST_F(Heaps, QuietHeapsLeaveOnlyTheErrorCode) {
    startHeaps({{"VEX", "MemFlags0", "NO_MSG_ON_FAIL"}, {"VEX", "MemFlags3", "NO_MSG_ON_FAIL"}});
    void *p = vexMallocBase(100);
    EXPECT_EQ(vexMallocBase(2000), nullptr);
    EXPECT_EQ(takeError(), (MemError{1001, 2}));
    // p is still live after the failed allocation, and a resize that cannot fit must be just as
    // quiet.
    EXPECT_EQ(vexReallocBase(p, 2000), nullptr);
    EXPECT_EQ(takeError(), (MemError{1001, 2}));
    EXPECT_EQ(vexMemoryHeapDestroy(0, 1), 1);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    // Heap 3 has flags but no size, so it does not exist; its NO_MSG_ON_FAIL still silences the
    // failure.
    use(3);
    EXPECT_EQ(vexMallocBase(10), nullptr);
    EXPECT_EQ(takeError(), (MemError{1002, 2}));
    EXPECT_EQ(takeMessages(), Messages{});
}

}  // namespace
