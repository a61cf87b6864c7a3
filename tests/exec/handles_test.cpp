#include "exec/handles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// A pointer member so that the element's size differs between the 64-bit
// host and the 32-bit target.
struct Item {
    int32_t tag;
    void *ptr;
};

constexpr int32_t kBase = 5000;
using Table = vexHandleAllocator<Item, kBase>;

bool allZero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

// Every test starts from a zeroed table, as its owner's record provides, and
// closes it, so that LeakSanitizer sees any chained block left behind.
class HandleTable : public ::testing::Test {
protected:
    void TearDown() override { vexHandleCloseAll(&table, nullptr); }

    // Allocates and tags with the handle the table reported.
    int32_t take() {
        int32_t handle = -1;
        Item *e = vexHandleAllocate(&table, &handle);
        EXPECT_NE(e, nullptr);
        if (e != nullptr) e->tag = handle;
        return handle;
    }

    void takeN(int32_t n) {
        for (int32_t i = 0; i < n; ++i) take();
    }

    void release(int32_t handle) {
        Item *e = vexHandleGet(&table, handle);
        ASSERT_NE(e, nullptr) << handle;
        vexHandleFree(&table, e);
    }

    Table table{};
};

TEST_F(HandleTable, HandlesCountOnThroughChainedBlocksByDepthAndSlot) {
    std::vector<Item *> items;
    for (int32_t i = 0; i < 70; ++i) {
        int32_t handle = -1;
        Item *e = vexHandleAllocate(&table, &handle);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(handle, kBase + i);
        items.push_back(e);
    }
    // Slot s of the block at depth d.
    ASSERT_NE(table.nextBlock, nullptr);
    ASSERT_NE(table.nextBlock->nextBlock, nullptr);
    EXPECT_EQ(table.nextBlock->nextBlock->nextBlock, nullptr);
    EXPECT_EQ(items[31], &table.elements[31]);
    EXPECT_EQ(items[32], &table.nextBlock->elements[0]);
    EXPECT_EQ(items[69], &table.nextBlock->nextBlock->elements[5]);
    for (int32_t i = 0; i < 70; ++i) {
        EXPECT_EQ(vexHandleGet(&table, kBase + i), items[i]) << i;
        EXPECT_EQ(vexHandleGetIndex(&table, items[i]), kBase + i) << i;
    }
}

TEST_F(HandleTable, The33rdElementIsInvalidOnceFreedAndItsBlockStays) {
    takeN(32);
    int32_t handle = -1;
    Item *e = vexHandleAllocate(&table, &handle);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(handle, 5032);
    EXPECT_EQ(vexHandleGet(&table, 5032), e);
    EXPECT_TRUE(vexHandleIsValid(&table, 5032));

    Table *chained = table.nextBlock;
    vexHandleFree(&table, e);
    EXPECT_FALSE(vexHandleIsValid(&table, 5032));
    EXPECT_EQ(vexHandleGet(&table, 5032), nullptr);
    EXPECT_EQ(vexHandleGetIndex(&table, e), -1);
    EXPECT_EQ(table.nextBlock, chained);  // released only when the table closes

    // The first block is still full, so the chained block serves, from its
    // own nextIndex (1): the freed slot comes back only in rotation.
    EXPECT_EQ(take(), 5033);
}

TEST_F(HandleTable, GetGivesNullOutsideTheSlotsInUse) {
    takeN(33);  // one chained block holding 5032 only
    release(5005);
    const int32_t invalid[] = {
        kBase - 1,  // below the base
        5005,       // freed
        5033,       // free slot of the chained block
        5063,       // last slot of the chained block
        5064,       // where a third block would start
        0, -1, INT32_MIN, INT32_MAX,
    };
    for (int32_t h : invalid) {
        EXPECT_EQ(vexHandleGet(&table, h), nullptr) << h;
        EXPECT_FALSE(vexHandleIsValid(&table, h)) << h;
    }
    for (int32_t h : {5000, 5004, 5006, 5031, 5032}) {
        ASSERT_NE(vexHandleGet(&table, h), nullptr) << h;
        EXPECT_EQ(vexHandleGet(&table, h)->tag, h);
    }
}

// nextIndex moves on by one per allocation, whichever slot the search found,
// so a freed slot comes back in rotation and not at once.
TEST_F(HandleTable, FreedSlotsComeBackInRotationFromNextIndex) {
    takeN(3);  // 5000..5002, nextIndex 3
    release(5000);
    EXPECT_EQ(take(), 5003);  // the search starts at 3, not at the freed slot
    takeN(28);                // 5004..5031: full, nextIndex 32, i.e. 0 again
    EXPECT_EQ(take(), 5000);  // from 0: the freed slot

    release(5003);
    release(5020);
    EXPECT_EQ(take(), 5003);  // from slot 1 (nextIndex 33)
    EXPECT_EQ(take(), 5020);  // from slot 2

    // nextIndex is now 35, i.e. 3. Had it followed the slot last found, the
    // search would start at 21 and wrap round to 2 before reaching 10.
    release(5002);
    release(5010);
    EXPECT_EQ(take(), 5010);
    EXPECT_EQ(take(), 5002);
    EXPECT_EQ(table.nextBlock, nullptr);
}

TEST_F(HandleTable, TheFirstBlockIsSearchedBeforeChainedOnes) {
    takeN(34);  // 5032 and 5033 in the chained block
    release(5010);
    EXPECT_EQ(take(), 5010);
    EXPECT_EQ(take(), 5034);
}

TEST_F(HandleTable, FreeZeroesTheElement) {
    takeN(40);
    int marker = 0;
    for (int32_t h : {5007, 5035}) {
        Item *e = vexHandleGet(&table, h);
        ASSERT_NE(e, nullptr);
        e->ptr = &marker;
        vexHandleFree(&table, e);
        EXPECT_TRUE(allZero(e, sizeof(*e))) << h;  // the slot's memory is still the table's
    }
}

TEST_F(HandleTable, PointersOutsideTheSlotsInUseHaveNoHandle) {
    takeN(33);
    release(5004);
    Item foreign{};
    const Item *const cases[] = {
        &foreign,
        &table.elements[4],             // freed
        &table.nextBlock->elements[1],  // never used
        &table.elements[0] + kVexHandleBlockSlots,  // just past the first block's elements
        nullptr,
    };
    for (const Item *p : cases) EXPECT_EQ(vexHandleGetIndex(&table, p), -1) << p;

    // Freeing what is not in the table changes nothing.
    foreign.tag = 99;
    vexHandleFree(&table, &foreign);
    EXPECT_EQ(foreign.tag, 99);
    for (int32_t h = kBase; h <= 5032; ++h) EXPECT_EQ(vexHandleIsValid(&table, h), h != 5004) << h;
}

struct Visit {
    std::vector<int32_t> seen;
    int32_t stopAt;
};

bool visit(Item *e, void *arg) {
    auto *v = static_cast<Visit *>(arg);
    v->seen.push_back(e->tag);
    return e->tag == v->stopAt;
}

std::vector<int32_t> range(int32_t from, int32_t to, int32_t skip) {
    std::vector<int32_t> r;
    for (int32_t h = from; h <= to; ++h) {
        if (h != skip) r.push_back(h);
    }
    return r;
}

std::vector<int32_t> concat(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> r;
    for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Three blocks with a hole in each: the deepest block first, then back to
// the second, then the first, slots ascending.
TEST_F(HandleTable, EnumerateVisitsDeepestBlockFirstAndStopsWhenAsked) {
    takeN(70);
    release(5001);
    release(5040);
    release(5065);
    const std::vector<int32_t> third = range(5064, 5069, 5065);
    const std::vector<int32_t> second = range(5032, 5063, 5040);
    const std::vector<int32_t> first = range(5000, 5031, 5001);

    struct Case {
        int32_t stopAt;
        bool stopped;
        std::vector<int32_t> seen;
    };
    const Case cases[] = {
        {-1, false, concat({third, second, first})},
        {5064, true, {5064}},
        {5033, true, concat({third, {5032, 5033}})},
        {5031, true, concat({third, second, first})},
    };
    for (const Case &c : cases) {
        Visit v{{}, c.stopAt};
        EXPECT_EQ(vexHandleEnumerate(&table, visit, &v), c.stopped) << c.stopAt;
        EXPECT_EQ(v.seen, c.seen) << c.stopAt;
    }
}

TEST_F(HandleTable, EnumerateOfAnEmptyTableCallsNothing) {
    Visit v{{}, -1};
    EXPECT_FALSE(vexHandleEnumerate(&table, visit, &v));
    EXPECT_TRUE(v.seen.empty());
}

std::vector<int32_t> g_closed;

void recordClose(Item *e) { g_closed.push_back(e->tag); }

TEST_F(HandleTable, CloseAllClosesDeepestFirstReleasesBlocksAndStartsOver) {
    takeN(70);
    release(5040);
    g_closed.clear();
    vexHandleCloseAll(&table, recordClose);
    // Each element is closed before its block is cleared (the tags are intact).
    EXPECT_EQ(g_closed, concat({range(5064, 5069, -1), range(5032, 5063, 5040), range(5000, 5031, -1)}));

    EXPECT_TRUE(allZero(&table, sizeof(table)));
    EXPECT_EQ(vexHandleGet(&table, 5032), nullptr);
    EXPECT_EQ(take(), kBase);

    // A second close of the table, now with one block, closes just that.
    g_closed.clear();
    vexHandleCloseAll(&table, recordClose);
    EXPECT_EQ(g_closed, std::vector<int32_t>{kBase});
}

}  // namespace
