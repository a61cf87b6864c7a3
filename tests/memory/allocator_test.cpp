// The Lea-style allocator on its own: random traces against a shadow model,
// exhaustion, the way back to one free region, growth by segments, and
// pointers that are no live block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "memory/asan_poison.h"
#include "memory/dl_malloc.h"
#include "memory/memory.h"

namespace {

// An 8-aligned region that AddressSanitizer forgets about before it is
// given back.
struct Region {
    // The 64-bit words give the alignment, and the extra word covers a size that is no multiple of
    // 8: 1000 bytes become 126 words, or 1008 bytes.
    explicit Region(uint32_t bytes) : words(bytes / 8 + 1) {}
    // The allocator leaves its free bytes poisoned. This body runs before the vector is destroyed,
    // so the memory goes back to the C++ heap addressable again.
    ~Region() { vexUnpoison(words.data(), words.size() * 8); }
    uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
    std::vector<uint64_t> words;
};

// The largest request that must succeed: every block has 4 bytes of header,
// and the top keeps 16 bytes of its own, so a top of 24 bytes gives nothing.
int64_t largestRequest(DL_Malloc *m) {
    // Blocks in the fast bins are not merged with their neighbours until a consolidation, so
    // measuring without one could give too small an answer. Calling this function therefore
    // changes the heap's bins.
    DL_Malloc_malloc_consolidate(m);
    DL_MallocInfo info = DL_Malloc_mallinfo(m);
    // A top of 1000 bytes gives 1000 - 16 = 984 here and 980 after the header is taken off below.
    int64_t fromTop = info.topSize >= 32 ? int64_t{info.topSize} - 16 : 0;
    int64_t best = std::max<int64_t>(fromTop, info.largestFree);
    return best > 0 ? best - 4 : 0;
}

// Modulo 256, neighbouring bytes differ by 7 and successive tags by 131, so shifted data or
// another block's data shows up as a mismatch. Tag 1 starts 132, 139, 146.
uint8_t pattern(uint32_t tag, uint32_t i) { return static_cast<uint8_t>(tag * 131 + i * 7 + 1); }

// The size is the one requested, not the possibly larger usable size; with the tag it is enough to
// compute the expected bytes again.
struct Block {
    uint32_t size;
    uint32_t tag;
};

// What the allocator handed out, and what each block must still hold.
class Shadow {
public:
    explicit Shadow(DL_Malloc *m) : m_(m) {}

    // The whole range must fit in one space: the first region or a single segment. A segment's own
    // header is at its start, so its usable bytes begin at s + 1.
    bool inside(const uint8_t *p, uint32_t n) const {
        auto within = [&](const uint8_t *from, const uint8_t *to) { return p >= from && p + n <= to; };
        if (within(m_->base, m_->base + m_->size)) return true;
        for (const DL_MallocSegment *s = m_->segments; s; s = s->next)
            if (within(reinterpret_cast<const uint8_t *>(s + 1), s->end)) return true;
        return false;
    }

    // Placement is checked before anything is written, as filling an overlapping block would
    // destroy its neighbour's pattern. A failed ASSERT only leaves this function, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop the test too.
    void add(uint8_t *p, uint32_t n, uint32_t tag) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        ASSERT_TRUE(inside(p, n)) << n;
        ASSERT_GE(DL_Malloc_usable_size(m_, p), n);
        // The live blocks are sorted and do not overlap each other, so comparing with the nearest
        // one on either side is enough. A block handed out twice is found here as well, as next
        // then starts at p itself.
        auto next = live_.lower_bound(p);
        if (next != live_.end()) {
            ASSERT_LE(p + n, next->first) << "overlaps the next block";
        }
        if (next != live_.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + prev->second.size, p) << "overlaps the previous block";
        }
        for (uint32_t i = 0; i < n; ++i) p[i] = pattern(tag, i);
        live_[p] = {n, tag};
    }

    void expectIntact(const uint8_t *p) const {
        const Block &b = live_.at(const_cast<uint8_t *>(p));
        uint32_t i = 0;
        while (i < b.size && p[i] == pattern(b.tag, i)) ++i;
        // The loop stops at the first mismatch, so a failure prints the offset of the damaged
        // byte.
        ASSERT_EQ(i, b.size) << "first changed byte of a block of " << b.size;
    }
    void expectAllIntact() const {
        for (const auto &[p, b] : live_) expectIntact(p);
    }

    std::map<uint8_t *, Block> live_;

private:
    DL_Malloc *m_;
};

// The numbers must make a trace reach its limit: a fixed heap has to refuse at least one request
// and a growable one has to take a segment, or the test fails.
struct TraceCase {
    const char *name;
    uint32_t region;
    bool growable;
    uint32_t seed;
    uint32_t steps;
    uint32_t smallest, largest;  // request sizes, log-uniform between
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const TraceCase &c, std::ostream *os) { *os << c.name; }

class AllocatorTrace : public ::testing::TestWithParam<TraceCase> {
protected:
    // Done here rather than in the test body, so that segments are released even when an ASSERT
    // leaves the body early.
    void TearDown() override { DL_Malloc_release_segments(&m_); }
    DL_Malloc m_{};
};

// Each doubling of the size is about equally likely: from 1 to 96, size 1 comes up about as often
// as 48 to 95 together. The + 1 gives hi its share after truncation, and min catches rounding up
// to hi + 1. lo must be at least 1 for the logarithm.
uint32_t logUniform(std::mt19937 &rng, uint32_t lo, uint32_t hi) {
    std::uniform_real_distribution<double> d(std::log(double(lo)), std::log(double(hi) + 1));
    return std::min(hi, static_cast<uint32_t>(std::exp(d(rng))));
}

TEST_P(AllocatorTrace, EveryBlockKeepsItsBytesInsideTheHeapUntilItIsFreed) {
    const TraceCase &c = GetParam();
    Region region(c.region);
    DL_Malloc_init(&m_, region.data(), c.region);
    if (c.growable) {
        // Set after the init, so the heap starts in the given region. Segments need not follow
        // that region in memory, so the allocator must not expect new memory to continue the top.
        m_.growable = 1;
        DL_Malloc_setnoncontiguous(&m_);
    }
    ASSERT_EQ(DL_Malloc_check(&m_), 0);
    Shadow shadow(&m_);
    std::mt19937 rng(c.seed);
    uint32_t failures = 0, tag = 0;

    for (uint32_t step = 0; step < c.steps; ++step) {
        // A growable heap frees as often as it allocates, or it would only grow.
        uint32_t op = rng() % 10;
        auto &live = shadow.live_;
        // Of ten values, a fixed heap allocates on 0 to 4 and frees on 5 to 7; a growable one
        // allocates on 0 to 3 and frees on 4 to 7. Both resize on 8 and 9. With nothing live it
        // must allocate, which also keeps the modulo below from dividing by zero.
        if (op < (c.growable ? 4u : 5u) || live.empty()) {
            uint32_t n = logUniform(rng, c.smallest, c.largest);
            auto *p = static_cast<uint8_t *>(DL_Malloc_malloc(&m_, n));
            if (p) {
                ASSERT_NO_FATAL_FAILURE(shadow.add(p, n, ++tag));
            } else {
                ++failures;
                ASSERT_FALSE(c.growable) << "a growable heap takes a segment instead";
                // The limit is measured after consolidation, so free space that still lies in the
                // fast bins is no excuse for a refusal.
                ASSERT_GT(int64_t{n}, largestRequest(&m_)) << "refused a request that fits";
            }
        } else {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            uint8_t *p = it->first;
            // A copy, because erasing the entry would leave a reference dangling while the size
            // and tag are still needed.
            Block b = it->second;
            ASSERT_NO_FATAL_FAILURE(shadow.expectIntact(p));
            if (op < 8) {
                live.erase(it);
                DL_Malloc_free(&m_, p);
            } else {
                uint32_t n = logUniform(rng, c.smallest, c.largest);
                auto *q = static_cast<uint8_t *>(DL_Malloc_realloc(&m_, p, n));
                if (!q) {
                    ++failures;
                    ASSERT_FALSE(c.growable);
                    ASSERT_GT(int64_t{n}, largestRequest(&m_));
                    // A failed resize leaves the old block live and unchanged, so its entry stays
                    // in the shadow.
                    ASSERT_NO_FATAL_FAILURE(shadow.expectIntact(p));
                } else {
                    // The old entry goes first: the block may have been resized in place, and add
                    // would then report an overlap with itself.
                    live.erase(it);
                    uint32_t kept = std::min(n, b.size), i = 0;
                    while (i < kept && q[i] == pattern(b.tag, i)) ++i;
                    ASSERT_EQ(i, kept) << "first byte lost by the resize";
                    ASSERT_NO_FATAL_FAILURE(shadow.add(q, n, ++tag));
                }
            }
        }
        ASSERT_EQ(DL_Malloc_check(&m_), 0) << "step " << step;
        if (step % 64 == 0) {
            ASSERT_NO_FATAL_FAILURE(shadow.expectAllIntact());
        }
        // The largest free block is exact: it fits and one byte more does not.
        if (!c.growable && step % 16 == 0) {
            // With nothing left, most is 0: a request of 1 byte must then fail, and the second
            // half is skipped.
            int64_t most = largestRequest(&m_);
            EXPECT_EQ(DL_Malloc_malloc(&m_, static_cast<uint32_t>(most) + 1), nullptr);
            if (most >= 1) {
                void *p = DL_Malloc_malloc(&m_, static_cast<uint32_t>(most));
                ASSERT_NE(p, nullptr) << most;
                DL_Malloc_free(&m_, p);
            }
        }
    }
    if (!c.growable) {
        EXPECT_GT(failures, 0u) << "the trace never ran the heap out of memory";
    } else {
        EXPECT_NE(m_.segments, nullptr) << "the trace never grew the heap";
    }
    ASSERT_NO_FATAL_FAILURE(shadow.expectAllIntact());

    // Everything freed, in no particular order, gives the memory back whole.
    std::vector<uint8_t *> order;
    for (auto &[p, b] : shadow.live_) order.push_back(p);
    // A random order frees blocks with free neighbours before, behind, on both sides or on
    // neither, so merging is tried in each direction.
    std::shuffle(order.begin(), order.end(), rng);
    for (uint8_t *p : order) DL_Malloc_free(&m_, p);
    DL_Malloc_malloc_consolidate(&m_);
    ASSERT_EQ(DL_Malloc_check(&m_), 0);
    DL_MallocInfo info = DL_Malloc_mallinfo(&m_);
    if (!c.growable) {
        EXPECT_EQ(info.inUse, 0u);
        EXPECT_EQ(info.freeChunks, 0u);
        EXPECT_EQ(info.topSize, c.region);
        // The 20 bytes are the 16 the top keeps and the 4 of the block's header: a region of 16384
        // serves 16364.
        EXPECT_EQ(largestRequest(&m_), int64_t{c.region} - 20);
    } else {
        // Only the fenceposts that close each outgrown space stay in use.
        uint32_t spaces = 1;
        for (const DL_MallocSegment *s = m_.segments; s; s = s->next) ++spaces;
        // The space now in use has no fenceposts, hence the - 1: with two segments there are three
        // spaces, and at most 48 bytes stay in use.
        EXPECT_LE(info.inUse, 24 * (spaces - 1));
        EXPECT_EQ(info.freeBytes + info.topSize + info.inUse, info.arena);
    }
}

const TraceCase kTraces[] = {
    {"SmallBlocksThroughTheFastBins", 16384, false, 1, 4000, 1, 96},
    {"MixedSizesToExhaustion", 65536, false, 2, 4000, 1, 12000},
    {"MixedSizesAnotherSeed", 65536, false, 3, 4000, 8, 30000},
    {"LargeBlocksThatMergeTheFastBins", 1 << 20, false, 4, 1500, 16, 400000},
    {"GrowingBySegments", 4096, true, 5, 3000, 1, 40000},
};
// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Traces, AllocatorTrace, ::testing::ValuesIn(kTraces),
                         [](const auto &info) { return std::string(info.param.name); });

// A fresh region is one top chunk; the largest request leaves its 16 bytes.
TEST(Allocator, AFreshRegionServesExactlyItsSizeLessTwentyBytes) {
    Region region(1000);
    DL_Malloc m;
    // 1004 is rounded down to a multiple of 8, so the heap manages 1000 bytes.
    DL_Malloc_init(&m, region.data(), 1004);
    EXPECT_EQ(m.size, 1000u);
    DL_MallocInfo info = DL_Malloc_mallinfo(&m);
    EXPECT_EQ(info.arena, 1000u);
    EXPECT_EQ(info.topSize, 1000u);
    EXPECT_EQ(info.inUse, 0u);
    // With its header, 981 needs 985 bytes, rounded up to 992, which would leave the top only 8.
    // 980 needs exactly 984 and leaves the required 16.
    EXPECT_EQ(DL_Malloc_malloc(&m, 981), nullptr);
    void *p = DL_Malloc_malloc(&m, 980);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DL_Malloc_mallinfo(&m).inUse, 984u);
    EXPECT_EQ(DL_Malloc_malloc(&m, 1), nullptr);
    DL_Malloc_free(&m, p);
    EXPECT_EQ(DL_Malloc_mallinfo(&m).topSize, 1000u);
}

// Pointers that name no live block change nothing.
TEST(Allocator, PointersThatAreNoLiveBlockAreIgnored) {
    Region region(4096);
    DL_Malloc m;
    DL_Malloc_init(&m, region.data(), 4096);
    auto *fast = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 24));
    auto *binned = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 200));
    // This block separates binned from the top; without it, freeing binned would merge it into the
    // top and no block would be left in a bin.
    auto *keep = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 200));
    std::memset(keep, 0x5A, 200);
    DL_Malloc_free(&m, fast);
    DL_Malloc_free(&m, binned);
    const DL_MallocInfo before = DL_Malloc_mallinfo(&m);
    uint8_t outside[16] = {};
    // The pointer 8 bytes into keep is correctly aligned, so an alignment check alone cannot
    // reject it. The one 8 bytes into the top is where a block cut from it would start.
    const struct {
        const char *what;
        void *ptr;
    } cases[] = {
        {"a block in a fast bin, freed again", fast},
        {"a block in a bin, freed again", binned},
        {"the inside of a live block", keep + 8},
        {"a misaligned pointer", keep + 1},
        {"the top chunk", m.state.top + 8},
        {"memory outside the region", outside + 8},
    };
    for (const auto &c : cases) {
        DL_Malloc_free(&m, c.ptr);
        EXPECT_EQ(DL_Malloc_realloc(&m, c.ptr, 50), nullptr) << c.what;
        EXPECT_EQ(DL_Malloc_usable_size(&m, c.ptr), 0u) << c.what;
        EXPECT_EQ(DL_Malloc_check(&m), 0) << c.what;
        DL_MallocInfo after = DL_Malloc_mallinfo(&m);
        EXPECT_EQ(after.inUse, before.inUse) << c.what;
        EXPECT_EQ(after.freeChunks, before.freeChunks) << c.what;
    }
    // Equal counts would not reveal a stray write, so the live block's contents are checked too.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(keep[i], 0x5A);
}

// Resizing stays in place while the block or its neighbours have room.
TEST(Allocator, ReallocGrowsInPlaceIntoTheTopAndAFreeNeighbour) {
    Region region(4096);
    DL_Malloc m;
    DL_Malloc_init(&m, region.data(), 4096);
    auto *a = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 100));
    EXPECT_EQ(DL_Malloc_realloc(&m, a, 900), a) << "the top follows";
    auto *b = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 200));
    // With c behind it, b cannot merge into the top when it is freed, so the last resize has to
    // use b's chunk.
    auto *c = static_cast<uint8_t *>(DL_Malloc_malloc(&m, 200));
    (void)c;
    EXPECT_EQ(DL_Malloc_realloc(&m, a, 100), a) << "shrinking frees the tail";
    // Shrinking left a chunk of 104 and a free tail of 800; growing to 700 needs 704, so 600 of
    // the tail are used.
    EXPECT_EQ(DL_Malloc_realloc(&m, a, 700), a) << "the freed tail follows";
    DL_Malloc_free(&m, b);
    // This needs 1008 bytes: the 704 in use and 304 more, out of the 200 left of the tail and the
    // 208 of b's chunk.
    EXPECT_EQ(DL_Malloc_realloc(&m, a, 1000), a) << "b's chunk follows";
    EXPECT_EQ(DL_Malloc_check(&m), 0);
}

// The loader heap's growth: segments of the request and 16 bytes, at least
// 32784, usable from 8 bytes in.
TEST(Allocator, MorecoreTakesTheRegionThenSegmentsOfTheRequestAndSixteenBytes) {
    Region region(64);
    DL_Malloc m{};
    // The fields are set by hand instead of by DL_Malloc_init, so that the region is still untaken
    // and the calls below hand it out: 40 + 24 uses up all 64 bytes.
    m.base = region.data();
    m.size = 64;
    EXPECT_EQ(DL_Malloc_MORECORE(&m, 40), m.base);
    EXPECT_EQ(DL_Malloc_MORECORE(&m, 24), m.base + 40);
    EXPECT_EQ(DL_Malloc_MORECORE(&m, 0), m.base + 64) << "no segments: the break";
    EXPECT_EQ(DL_Malloc_MORECORE(&m, 8), nullptr) << "may not grow";
    m.growable = 1;
    // 0x7FF0 and 16 make 32768, still under the minimum of 32784; 0x8000 and 16 meet it exactly,
    // and 0x9000 is the first hexadecimal case above it.
    const struct {
        uint32_t request, segment;
    } cases[] = {{40000, 40016}, {100, 32784}, {0x7FF0, 32784}, {0x8000, 0x8010}, {0x9000, 0x9010}};
    for (const auto &c : cases) {
        uint8_t *p = DL_Malloc_MORECORE(&m, c.request);
        ASSERT_NE(p, nullptr);
        // New segments are added at the end of the list, so the one just taken is the last.
        const DL_MallocSegment *last = m.segments;
        while (last->next) last = last->next;
        auto *start = reinterpret_cast<const uint8_t *>(last);
        EXPECT_EQ(last->end - start, int64_t{c.segment}) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_GE(p - start, 8);
        EXPECT_GE(last->end - p, int64_t{c.request});
        EXPECT_EQ(DL_Malloc_MORECORE(&m, 0), last->end) << "with segments: the last one's end";
    }
    DL_Malloc_release_segments(&m);
}

#if defined(VEX_ASAN)
// The allocator tells AddressSanitizer which of its bytes are free.
TEST(AllocatorDeathTest, FreedBytesAndTheTopAreUnaddressable) {
    Region region(4096);
    DL_Malloc m;
    DL_Malloc_init(&m, region.data(), 4096);
    // Volatile keeps the compiler from dropping stores whose result nobody reads.
    auto *p = static_cast<volatile uint8_t *>(DL_Malloc_malloc(&m, 100));
    auto *q = static_cast<volatile uint8_t *>(DL_Malloc_malloc(&m, 100));
    p[99] = 1;
    // The block's chunk is 104 bytes, so offset 130 is beyond it. EXPECT_DEATH runs the write in a
    // child process, and the heap here stays as it was for the next check.
    EXPECT_DEATH(q[130] = 1, "use-after-poison") << "past the block, inside the top";
    DL_Malloc_free(&m, const_cast<uint8_t *>(p));
    EXPECT_DEATH(p[50] = 1, "use-after-poison") << "inside a freed block";
}
#endif

}  // namespace
