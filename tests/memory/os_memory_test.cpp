// OS memory and guarded blocks: failures and their messages, guard pages
// that fault, neighbouring blocks, and code blocks that run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "memory_fixture.h"

namespace {

using memory_test::MemoryTest;
using Messages = std::vector<std::string>;

// Tests count sizes and offsets in these pages. The record of a guarded block starts one page
// below the pointer handed to the caller, because a guard page comes first.
uint32_t page() { return vexMemoryPageSize_platform(); }

void *refuseAllocate(size_t) { return nullptr; }
void *refuseReallocate(void *, size_t) { return nullptr; }

// Walks the module's own list of guarded blocks. Only the exact data pointer matches, so null
// means the block has no record, which is how the tests tell that it was freed.
const vexGuardedBlock *recordOf(const void *data) {
    for (const vexGuardedBlock *b = vexMemoryGlobals.guarded; b; b = b->next)
        if (b->start + page() == data) return b;
    return nullptr;
}

class OSMemory : public MemoryTest {
protected:
    // Makes requests for new memory fail, but keeps the current release function so that blocks
    // already held can still be given back. TearDown of the base fixture puts the saved table
    // back.
    void refuse() { g_MemoryOS = {refuseAllocate, refuseReallocate, g_MemoryOS.release}; }
};

// The lambdas give the three functions one signature, so a single table can drive them. The
// message names the size asked for, not the size rounded up to pages: 5000 stays 5000.
TEST_F(OSMemory, AFailureSetsTheMarkAndShowsItsMessageOnlyWhenAsked) {
    const struct {
        const char *what;
        void *(*call)(int32_t size, int32_t show);
        int32_t size, show;
        Messages expected;
    } cases[] = {
        {"allocate, shown", [](int32_t n, int32_t s) { return vexMallocOS(n, s); }, 100, 1,
         {"Out of memory in vexMallocOS allocating 100 bytes"}},
        {"allocate, silent", [](int32_t n, int32_t s) { return vexMallocOS(n, s); }, 100, 0, {}},
        {"resize, shown", [](int32_t n, int32_t s) { return vexReallocOS(nullptr, n, s); }, 64, 1,
         {"Out of memory in vexReallocOS allocating 64 bytes"}},
        {"resize, silent", [](int32_t n, int32_t s) { return vexReallocOS(nullptr, n, s); }, 64, 0, {}},
        {"guarded, shown", [](int32_t n, int32_t s) { return vexMallocOSGuarded(n, "Test", s); }, 5000, 1,
         {"Out of memory in vexMallocOSGuarded allocating 5000 bytes"}},
        {"guarded, silent", [](int32_t n, int32_t s) { return vexMallocOSGuarded(n, "Test", s); }, 5000, 0, {}},
    };
    refuse();
    for (const auto &c : cases) {
        // Cleared for each row, or the mark left by the row before would satisfy the check.
        vexMemoryGlobals.outOfMemory = 0;
        EXPECT_EQ(c.call(c.size, c.show), nullptr) << c.what;
        EXPECT_EQ(vexMemoryGlobals.outOfMemory, 1) << c.what;
        EXPECT_EQ(takeMessages(), c.expected) << c.what;
    }
    // A failed guarded allocation must not leave a record behind.
    EXPECT_EQ(vexMemoryGlobals.guarded, nullptr);
}

TEST_F(OSMemory, NegativeSizesAreRefusedWithoutAskingTheOS) {
    refuse();
    // Replaces the refusing function with one that also fails the test, since a null result alone
    // would not show whether the OS had been asked.
    g_MemoryOS.allocate = [](size_t) -> void * { ADD_FAILURE() << "asked the OS"; return nullptr; };
    EXPECT_EQ(vexMallocOS(-4, 1), nullptr);
    EXPECT_EQ(vexMallocOSGuarded(-4, "Test", 1), nullptr);
    EXPECT_EQ(takeMessages(), (Messages{"Out of memory in vexMallocOS allocating -4 bytes",
                                        "Out of memory in vexMallocOSGuarded allocating -4 bytes"}));
    EXPECT_EQ(vexMemoryGlobals.outOfMemory, 1);
}

TEST_F(OSMemory, GuardedBlocksAreWholePagesRecordedUnderTheirNames) {
    // One byte over a page rounds up to two data pages, and a guard page on either side makes
    // four. With 4096-byte pages, 4097 bytes asked give 8192 of data in a block of 16384.
    auto *p = static_cast<uint8_t *>(vexMallocOSGuarded(page() + 1, "Stack", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page(), 0u);
    const vexGuardedBlock *b = recordOf(p);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 4 * page());
    EXPECT_STREQ(b->name, "Stack");
    // Fills both data pages, beyond the size asked for, so the last byte can show later that the
    // refused free changed nothing.
    std::memset(p, 0xA5, 2 * page());
    // Only the block's own pointer frees it.
    vexFreeOSGuarded(p + page());
    char text[128];
    QySnprintf(text, sizeof text, "Invalid pointer %p passed to vexFreeOSGuarded", static_cast<void *>(p + page()));
    EXPECT_EQ(takeMessages(), Messages{text});
    EXPECT_EQ(recordOf(p), b);
    EXPECT_EQ(p[2 * page() - 1], 0xA5);
    vexFreeOSGuarded(p);
    EXPECT_EQ(recordOf(p), nullptr);
    EXPECT_EQ(vexMemoryGlobals.guarded, nullptr);
    // Freeing null is accepted silently, unlike a pointer that matches no block.
    vexFreeOSGuarded(nullptr);
    EXPECT_EQ(takeMessages(), Messages{});
}

// Two guarded blocks side by side, in the order they were recorded.
struct Neighbours {
    // Data pointers, not block starts. The names give the order of recording, not of address; both
    // are null when no such pair was found.
    uint8_t *first, *second;
};

uint8_t *guardedPage() { return static_cast<uint8_t *>(vexMallocOSGuarded(page(), "Test", 1)); }
// An integer, because the distance between pointers into separate blocks is not defined in C++.
uintptr_t blockStart(const uint8_t *data) { return reinterpret_cast<uintptr_t>(data) - page(); }

// The first two blocks in a row that lie side by side; a block may first
// fill a hole left elsewhere.
Neighbours asAllocated() {
    // Blocks that did not pair up are held here until the search ends; freed earlier, their holes
    // would be handed out again and the search could go round in circles.
    std::vector<uint8_t *> spare;
    Neighbours found = {nullptr, nullptr};
    uint8_t *previous = guardedPage();
    for (int tries = 0; tries < 8 && !found.first; ++tries) {
        uint8_t *next = guardedPage();
        // A one-page block spans three pages: guard, data, guard. Two of them touch when their
        // starts differ by exactly that, for example 0x10000 and 0x13000 with pages of 0x1000
        // bytes. Either may be the lower one.
        if (blockStart(next) == blockStart(previous) + 3 * page() || blockStart(previous) == blockStart(next) + 3 * page())
            found = {previous, next};
        else spare.push_back(previous);
        previous = next;
    }
    // The last block is added to the spares only when it became the next one's predecessor, so
    // without a pair it has to be added here or it would stay allocated.
    if (!found.first) spare.push_back(previous);
    for (uint8_t *p : spare) vexFreeOSGuarded(p);
    return found;
}

// The lower block recorded first, so that the upper one starts right at the
// lower one's end. Mappings go downwards, so this takes a freed hole that
// the system hands out again; not every system does.
Neighbours lowerRecordedFirst() {
    // With starts counted in pages, downward mappings may give a = 9, b = 6, c = 3. Freeing b
    // opens the hole at 6; if d lands there, it starts where c ends, and c was recorded before d.
    uint8_t *a = guardedPage(), *b = guardedPage();
    if (blockStart(b) == blockStart(a) + 3 * page()) return {a, b};
    uint8_t *c = guardedPage();
    vexFreeOSGuarded(b);
    uint8_t *d = guardedPage();
    // Not part of the pair in either outcome. The callers expect the list to hold just the two
    // blocks returned, or none.
    vexFreeOSGuarded(a);
    if (blockStart(d) == blockStart(c) + 3 * page()) return {c, d};
    vexFreeOSGuarded(c);
    vexFreeOSGuarded(d);
    return {nullptr, nullptr};
}

// Builds the pair afresh for both orders of freeing, then checks that the block kept is still
// recorded, mapped and unchanged. Blocks that touch are the case where a mistake in the range
// released would hit the other one.
TEST_F(OSMemory, NeighbouringGuardedBlocksEachFreeOnlyThemselvesInEitherOrder) {
    const struct {
        const char *arrangement;
        Neighbours (*make)();
        bool required;
    } arrangements[] = {{"as allocated", asAllocated, true}, {"lower recorded first", lowerRecordedFirst, false}};
    for (const auto &a : arrangements) {
        for (bool secondFirst : {false, true}) {
            Neighbours n = a.make();
            if (!n.first) {
                EXPECT_FALSE(a.required) << "no two guarded blocks side by side";
                std::printf("note: this system gives no guarded blocks %s\n", a.arrangement);
                // Leaves only the inner loop, so the next arrangement is still tried.
                break;
            }
            // Different fill values, so the kept block is recognised by its own content: 1 when
            // the second is freed first, otherwise 2.
            std::memset(n.first, 1, page());
            std::memset(n.second, 2, page());
            uint8_t *gone = secondFirst ? n.second : n.first, *kept = secondFirst ? n.first : n.second;
            uint8_t mark = secondFirst ? 1 : 2;
            vexFreeOSGuarded(gone);
            EXPECT_EQ(recordOf(gone), nullptr) << a.arrangement << secondFirst;
            // Stops the test if the record is gone, before the memory is read.
            ASSERT_NE(recordOf(kept), nullptr) << a.arrangement << secondFirst;
            // Still mapped and untouched.
            uint32_t i = 0;
            while (i < page() && kept[i] == mark) ++i;
            // On failure this shows the index of the first byte that changed.
            EXPECT_EQ(i, page()) << a.arrangement << secondFirst;
            // The kept block must still take writes, not just reads.
            std::memset(kept, 3, page());
            vexFreeOSGuarded(kept);
            EXPECT_EQ(vexMemoryGlobals.guarded, nullptr) << a.arrangement << secondFirst;
            EXPECT_EQ(takeMessages(), Messages{}) << a.arrangement << secondFirst;
        }
    }
}

TEST_F(OSMemory, CodeBlocksRun) {
#if defined(__arm__)
    const uint32_t code[] = {0xE3A0002A, 0xE12FFF1E};  // mov r0, #42; bx lr
#elif defined(__x86_64__)
    const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
#else
    GTEST_SKIP() << "no machine code for this processor";
    // GTEST_SKIP returns from the test, but the lines below must still compile, so an array is
    // needed here as well.
    const uint8_t code[1] = {};
#endif
    auto *p = static_cast<uint8_t *>(vexMallocOSCode(sizeof code));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(recordOf(p)->name, "Code");
    std::memcpy(p, code, sizeof code);
    // The bytes were written as data. On ARM the instruction cache may still hold old content for
    // these addresses, so it has to be brought up to date before the call.
    __builtin___clear_cache(reinterpret_cast<char *>(p), reinterpret_cast<char *>(p + sizeof code));
    auto *fn = reinterpret_cast<int (*)()>(p);
    EXPECT_EQ(fn(), 42);
    vexFreeOSCode(p);
    EXPECT_EQ(vexMemoryGlobals.guarded, nullptr);
}

// Here 1 means refused and 0 done. A zero size, a null pointer and an address off a page boundary
// are refused.
TEST_F(OSMemory, ProtectRefusesNothingToProtect) {
    auto *p = static_cast<uint8_t *>(vexMallocOSGuarded(100, "Test", 1));
    EXPECT_EQ(vexMemoryProtect(p, 0, 3), 1);
    EXPECT_EQ(vexMemoryProtect(nullptr, 100, 3), 1);
    EXPECT_EQ(vexMemoryProtect(p + 1, 100, 3), 1) << "not on a page boundary";
    EXPECT_EQ(vexMemoryProtect(p, 100, 1), 0);
    EXPECT_EQ(vexMemoryProtect(p, 100, 3), 0);
    // The last of the 100 bytes takes a write again after the second change of protection.
    p[99] = 1;
    vexFreeOSGuarded(p);
}

// One byte either side of the data pages is a guard page.
TEST(GuardedBlockDeathTest, AWriteJustOutsideTheDataPagesFaults) {
    // Rounded up to two data pages, so the ten bytes past the size asked for are still writable.
    // With 4096-byte pages, 8182 are asked for, offset 8191 works and 8192 faults.
    const uint32_t size = 2 * page() - 10;
    const struct {
        const char *what;
        int64_t offset;
    } cases[] = {{"one byte past the data pages", 2 * int64_t{page()}}, {"one byte before them", -1}};
    for (const auto &c : cases) {
        // Volatile keeps the compiler from dropping writes that nothing reads back.
        auto *p = static_cast<volatile uint8_t *>(vexMallocOSGuarded(size, "Test", 1));
        ASSERT_NE(p, nullptr);
        // The first and last data bytes must take a write here, so that the fault below can only
        // come from the offset.
        p[0] = 1;
        p[2 * page() - 1] = 1;
        // The write runs in a child process, so the block still exists in this one and is freed
        // below. The empty pattern accepts whatever the child prints.
        EXPECT_DEATH(p[c.offset] = 1, "") << c.what;
        vexFreeOSGuarded(const_cast<uint8_t *>(p));
    }
}

}  // namespace
