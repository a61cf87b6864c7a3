// The copy-up of whole surfaces and sub-rectangles: rotation, scaling, the
// fast paths against the generic copy, and what lies outside the copy.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "display/copyup.h"
#include "tests/display/copyup_fixture.h"

namespace {

constexpr vexSurfacePixelType kArgbBlueHigh = 0x845;

struct TypePair {
    vexSurfacePixelType from, to;
};
// The pairs the platform layer takes.
const TypePair kFastPairs[] = {{0x422, 0x445}, {0x422, kArgbBlueHigh}, {0x445, 0x422}};

// Destination size of an equal-size copy of a w x h source turned by d.
void turnedSize(int32_t w, int32_t h, int32_t d, int32_t *dw, int32_t *dh) {
    const bool turned = d == 1 || d == 3;
    *dw = turned ? h : w;
    *dh = turned ? w : h;
}

// Each copy path into its own destination, all three starting from the same
// bytes; the fast path must take the copy and every byte (guards included)
// must match the reference.
void expectFastGenericReferenceAgree(const TestSurface &src, const TestSurface &dst0, int32_t d) {
    TestSurface fast = cloneSurface(dst0), generic = cloneSurface(dst0), ref = cloneSurface(dst0);
    ASSERT_EQ(vexDoCopyup_platform(&src.info, &fast.info, d), 0);
    vexDoCopyupGeneric(&src.info, &generic.info, d);
    referenceCopy(src.info, ref.info, d);
    EXPECT_TRUE(generic.mem == ref.mem) << "generic differs from the reference";
    EXPECT_TRUE(fast.mem == ref.mem) << "fast path differs from the reference";
}

// A small grid of distinct colours, numbered 1.. in row order.
uint16_t grid565(int n) { return uint16_t(vexCopyupConvertRGB(0x422, uint8_t(n * 40), uint8_t(255 - n * 30), uint8_t(n * 8))); }

TEST(CopyupCopy, TwoByTwoTurnsEachWay) {
    struct Turn {
        int32_t d;
        int want[4];  // the source numbers in destination row order
    };
    const Turn turns[] = {{0, {1, 2, 3, 4}}, {1, {3, 1, 4, 2}}, {2, {4, 3, 2, 1}}, {3, {2, 4, 1, 3}}};
    TestSurface src = makeSurface(2, 2, 0x422);
    for (int i = 0; i < 4; ++i) writeAt(src.info, i % 2, i / 2, grid565(i + 1));
    for (const Turn &t : turns) {
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(testing::Message() << "d=" << t.d << (path ? " generic" : " whole"));
            TestSurface dst = makeSurface(2, 2, 0x445);
            if (path) vexDoCopyupGeneric(&src.info, &dst.info, t.d);
            else vexDoCopyup(&src.info, &dst.info, t.d);
            for (int i = 0; i < 4; ++i) {
                const uint32_t p = grid565(t.want[i]);
                const uint32_t want = 0xFF000000u | (p >> 11) << 19 | (p >> 5 & 0x3F) << 10 | (p & 0x1F) << 3;
                EXPECT_EQ(readAt(dst.info, i % 2, i / 2), want) << "pixel " << i;
            }
        }
    }
}

TEST(CopyupCopy, OnePixelFillsALargerDestination) {
    TestSurface src = makeSurface(1, 1, 0x445);
    writeAt(src.info, 0, 0, 0xFF123456);
    TestSurface dst = makeSurface(3, 2, 0x445, 4);
    TestSurface before = cloneSurface(dst);
    vexDoCopyup(&src.info, &dst.info, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(readAt(dst.info, x, y), 0xFF123456u) << x << "," << y;
    // Padding and guards are as they were.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) writeAt(before.info, x, y, 0xFF123456);
    EXPECT_TRUE(dst.mem == before.mem);
}

TEST(CopyupCopy, ShrinkTakesEveryOtherPixel) {
    TestSurface src = makeSurface(4, 1, 0x445);
    for (int x = 0; x < 4; ++x) writeAt(src.info, x, 0, 0xFF000000u | uint32_t(x + 1) * 0x111111u);
    TestSurface dst = makeSurface(2, 1, 0x445);
    vexDoCopyup(&src.info, &dst.info, 0);
    EXPECT_EQ(readAt(dst.info, 0, 0), 0xFF111111u);
    EXPECT_EQ(readAt(dst.info, 1, 0), 0xFF333333u);
}

// Same type, upright, equal size: rows move as bytes, whatever the pitches,
// and the padding of the destination keeps its bytes.
TEST(CopyupCopy, SameTypeCopiesRowsAndLeavesPadding) {
    struct Pitches {
        vexSurfacePixelType type;
        int32_t srcPad, dstPad;
    };
    const Pitches cases[] = {{0x445, 0, 0}, {0x445, 12, 0}, {0x445, 0, 8}, {0x435, 5, 3}, {0x422, 2, 6},
                             {0x847, 4, 4}};
    std::mt19937 rng(3);
    for (const Pitches &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << std::dec << " pads " << c.srcPad << "," << c.dstPad);
        TestSurface src = makeSurface(7, 5, c.type, c.srcPad);
        // Bytes a conversion would change (alpha not all ones) show a
        // per-pixel copy.
        for (size_t i = kCopyupGuard; i + kCopyupGuard < src.mem.size(); ++i) src.mem[i] = uint8_t(rng());
        TestSurface dst = makeSurface(7, 5, c.type, c.dstPad);
        TestSurface want = cloneSurface(dst);
        const size_t rowBytes = size_t(7) * size_t(vexPixelBytes(c.type));
        for (int y = 0; y < 5; ++y) std::memcpy(pixelAt(want.info, 0, y), pixelAt(src.info, 0, y), rowBytes);
        vexDoCopyup(&src.info, &dst.info, 0);
        EXPECT_TRUE(dst.mem == want.mem);
    }
}

TEST(CopyupCopy, EmptyDestinationOrRectangleWritesNothing) {
    TestSurface src = makeSurface(4, 3, 0x422);
    std::mt19937 rng(5);
    fillRandom(src.info, rng);
    for (int32_t d = 0; d < 4; ++d) {
        for (vexSurfacePixelType to : {0x445, 0x422, 0x835}) {
            SCOPED_TRACE(testing::Message() << "d=" << d << std::hex << " to 0x" << to);
            TestSurface dst = makeSurface(4, 4, to);
            const std::vector<uint8_t> before = dst.mem;
            vexSurfaceInfo empty = dst.info;
            empty.width = 0;
            vexDoCopyup(&src.info, &empty, d);
            vexDoCopyupGeneric(&src.info, &empty, d);
            empty = dst.info;
            empty.height = 0;
            vexDoCopyup(&src.info, &empty, d);
            vexDoCopyupSubRect(&src.info, &dst.info, d, 1, 1, 0, 2);
            vexDoCopyupSubRect(&src.info, &dst.info, d, 1, 1, 2, 0);
            EXPECT_TRUE(dst.mem == before);
        }
    }
}

// Random sizes and padded pitches, each direction and each fast pair.
TEST(CopyupCopy, RandomSizesFastEqualsGenericEqualsReference) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 40);
        const int32_t srcPad = int32_t(rng() % 9), dstPad = int32_t(rng() % 9);
        for (const TypePair &pair : kFastPairs) {
            TestSurface src = makeSurface(w, h, pair.from, srcPad);
            fillRandom(src.info, rng);
            for (int32_t d = 0; d < 4; ++d) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " pads " << srcPad << "," << dstPad << std::hex
                                                << " 0x" << pair.from << "->0x" << pair.to << std::dec << " d=" << d);
                int32_t dw, dh;
                turnedSize(w, h, d, &dw, &dh);
                expectFastGenericReferenceAgree(src, makeSurface(dw, dh, pair.to, dstPad), d);
            }
        }
    }
}

// Widths around the runs of sixteen, as source widths and as destination
// widths of the turned copies.
TEST(CopyupCopy, RunBoundaryWidths) {
    std::mt19937 rng(99);
    for (int32_t w : {1, 15, 16, 17, 33}) {
        for (int32_t h : {1, 3, 17}) {
            for (const TypePair &pair : kFastPairs) {
                TestSurface src = makeSurface(w, h, pair.from, 6);
                fillRandom(src.info, rng);
                for (int32_t d = 0; d < 4; ++d) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << std::hex << " 0x" << pair.from << "->0x"
                                                    << pair.to << std::dec << " d=" << d);
                    int32_t dw, dh;
                    turnedSize(w, h, d, &dw, &dh);
                    expectFastGenericReferenceAgree(src, makeSurface(dw, dh, pair.to, 2), d);
                }
            }
        }
    }
}

// The generic copy for every pair of codes, upright and turned, equal sizes
// and scaled.
TEST(CopyupCopy, GenericEveryPairOfCodesMatchesReference) {
    std::mt19937 rng(42);
    const std::vector<vexSurfacePixelType> types = allPixelTypes();
    for (vexSurfacePixelType from : types) {
        for (vexSurfacePixelType to : types) {
            const int32_t w = 1 + int32_t(rng() % 12), h = 1 + int32_t(rng() % 12);
            TestSurface src = makeSurface(w, h, from, int32_t(rng() % 5));
            fillRandom(src.info, rng);
            for (int32_t d = 0; d < 4; ++d) {
                for (bool scaled : {false, true}) {
                    int32_t dw, dh;
                    turnedSize(w, h, d, &dw, &dh);
                    if (scaled) {
                        dw = 1 + int32_t(rng() % 30);
                        dh = 1 + int32_t(rng() % 30);
                    }
                    SCOPED_TRACE(testing::Message() << std::hex << "0x" << from << "->0x" << to << std::dec << " "
                                                    << w << "x" << h << " into " << dw << "x" << dh << " d=" << d);
                    TestSurface dst = makeSurface(dw, dh, to, int32_t(rng() % 5));
                    TestSurface ref = cloneSurface(dst);
                    vexDoCopyupGeneric(&src.info, &dst.info, d);
                    referenceCopy(src.info, ref.info, d);
                    ASSERT_TRUE(dst.mem == ref.mem);
                }
            }
        }
    }
}

// Scaling both ways through the whole copy (the fast paths decline unequal
// sizes), for sizes where the nearest-neighbour index is exact.
TEST(CopyupCopy, RandomScalingPicksNearestNeighbourRoundingDown) {
    std::mt19937 rng(77);
    for (int round = 0; round < 80; ++round) {
        const int32_t ws = 1 + int32_t(rng() % 40), hs = 1 + int32_t(rng() % 40);
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 40);
        const TypePair &pair = kFastPairs[rng() % 3];
        const int32_t d = int32_t(rng() % 4);
        SCOPED_TRACE(testing::Message() << ws << "x" << hs << " into " << w << "x" << h << " d=" << d);
        TestSurface src = makeSurface(ws, hs, pair.from, 3);
        fillRandom(src.info, rng);
        TestSurface dst = makeSurface(w, h, pair.to, 5);
        TestSurface ref = cloneSurface(dst);
        vexDoCopyup(&src.info, &dst.info, d);
        referenceCopy(src.info, ref.info, d);
        ASSERT_TRUE(dst.mem == ref.mem);
    }
}

// The destination rectangle of a sub-rectangle: (left, top, width, height).
struct Rect {
    int32_t left, top, w, h;
};

Rect destinationRect(int32_t ws, int32_t hs, int32_t d, int32_t x, int32_t y, int32_t w, int32_t h) {
    switch (d) {
    case 1: return {hs - (y + h), x, h, w};
    case 2: return {ws - (x + w), hs - (y + h), w, h};
    case 3: return {y, ws - (x + w), h, w};
    default: return {x, y, w, h};
    }
}

TEST(CopyupSubRect, OnePixelTurnedLandsAtItsPlace) {
    TestSurface src = makeSurface(4, 3, 0x445);
    std::mt19937 rng(8);
    fillRandom(src.info, rng);
    TestSurface dst = makeSurface(3, 4, 0x445);
    TestSurface want = cloneSurface(dst);
    vexDoCopyupSubRect(&src.info, &dst.info, 1, 0, 0, 1, 1);
    writeAt(want.info, 2, 0, convertPixel(0x445, 0x445, readAt(src.info, 0, 0)));
    EXPECT_TRUE(dst.mem == want.mem);
}

// Random rectangles of random surfaces: inside the destination rectangle
// the pixels of the whole copy, outside it (padding between rows and the
// guards around the buffer included) every byte as it was.
TEST(CopyupSubRect, WritesOnlyTheDestinationRectangle) {
    std::mt19937 rng(2024);
    const TypePair pairs[] = {{0x422, 0x445}, {0x422, kArgbBlueHigh}, {0x445, 0x422}, {0x435, 0x823}, {0x445, 0x445}};
    for (int round = 0; round < 150; ++round) {
        const TypePair &pair = pairs[rng() % 5];
        const int32_t ws = 1 + int32_t(rng() % 40), hs = 1 + int32_t(rng() % 40);
        const int32_t x = int32_t(rng() % ws), y = int32_t(rng() % hs);
        const int32_t w = 1 + int32_t(rng() % (ws - x)), h = 1 + int32_t(rng() % (hs - y));
        const int32_t d = int32_t(rng() % 4);
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << pair.from << "->0x" << pair.to << std::dec << " " << ws
                                        << "x" << hs << " rect " << x << "," << y << " " << w << "x" << h
                                        << " d=" << d);
        TestSurface src = makeSurface(ws, hs, pair.from, int32_t(rng() % 7));
        fillRandom(src.info, rng);
        int32_t dw, dh;
        turnedSize(ws, hs, d, &dw, &dh);
        TestSurface dst = makeSurface(dw, dh, pair.to, 1 + int32_t(rng() % 7));
        TestSurface whole = cloneSurface(dst), want = cloneSurface(dst);
        vexDoCopyupSubRect(&src.info, &dst.info, d, x, y, w, h);
        vexDoCopyupGeneric(&src.info, &whole.info, d);
        const Rect r = destinationRect(ws, hs, d, x, y, w, h);
        const size_t bytes = size_t(vexPixelBytes(pair.to));
        for (int32_t yy = r.top; yy < r.top + r.h; ++yy)
            std::memcpy(pixelAt(want.info, r.left, yy), pixelAt(whole.info, r.left, yy), size_t(r.w) * bytes);
        ASSERT_TRUE(dst.mem == want.mem);
    }
}

// A rectangle reaching past the source copies nothing rather than reading
// or writing outside either buffer.
TEST(CopyupSubRect, RectangleOutsideTheSourceCopiesNothing) {
    struct Bad {
        int32_t x, y, w, h;
    };
    const Bad cases[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 2, 1}, {0, 2, 1, 2}, {0, 0, 5, 1},
                         {1, 1, INT32_MAX, 1}, {1, 1, 1, INT32_MAX}, {0, 0, -1, 1}};
    TestSurface src = makeSurface(4, 3, 0x422);
    std::mt19937 rng(6);
    fillRandom(src.info, rng);
    for (int32_t d = 0; d < 4; ++d) {
        int32_t dw, dh;
        turnedSize(4, 3, d, &dw, &dh);
        TestSurface dst = makeSurface(dw, dh, 0x445);
        const std::vector<uint8_t> before = dst.mem;
        for (const Bad &b : cases) vexDoCopyupSubRect(&src.info, &dst.info, d, b.x, b.y, b.w, b.h);
        EXPECT_TRUE(dst.mem == before) << "d=" << d;
    }
}

// A page that may be read with an inaccessible page on each side.
struct GuardedPage {
    uint8_t *map = nullptr;
    size_t page = 0;
    uint8_t *begin() const { return map + page; }
    uint8_t *end() const { return map + 2 * page; }
};

GuardedPage mapGuardedPage() {
    GuardedPage g;
    g.page = size_t(sysconf(_SC_PAGESIZE));
    void *m = mmap(nullptr, 3 * g.page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return g;
    g.map = static_cast<uint8_t *>(m);
    if (mprotect(g.begin(), g.page, PROT_READ | PROT_WRITE) != 0) {
        munmap(m, 3 * g.page);
        g.map = nullptr;
    }
    return g;
}

// Stretching one source pixel over a thousand: the walk must stay on that
// pixel. The source sits against the page after it, then against the page
// before it, so a step past either end faults.
TEST(CopyupCopy, LargeStretchStaysInsideTheSource) {
    GuardedPage g = mapGuardedPage();
    ASSERT_NE(g.map, nullptr);
    const TypePair pairs[] = {{0x422, 0x445}, {0x445, 0x422}, {0x435, 0x435}};
    for (const TypePair &pair : pairs) {
        const int32_t sb = vexPixelBytes(pair.from);
        for (uint8_t *at : {g.end() - sb, g.begin()}) {
            std::memset(at, 0x3C, size_t(sb));
            const vexSurfaceInfo src = {1, 1, sb, pair.from, at};
            const uint32_t want = storedBits(pair.to, convertPixel(pair.from, pair.to, readAt(src, 0, 0)));
            for (int32_t d = 0; d < 4; ++d) {
                for (bool across : {true, false}) {
                    SCOPED_TRACE(testing::Message() << std::hex << "0x" << pair.from << "->0x" << pair.to << std::dec
                                                    << " d=" << d << (across ? " 1000x1" : " 1x1000"));
                    TestSurface dst = across ? makeSurface(1000, 1, pair.to) : makeSurface(1, 1000, pair.to);
                    vexDoCopyup(&src, &dst.info, d);
                    for (int32_t i = 0; i < 1000; ++i)
                        ASSERT_EQ(readAt(dst.info, across ? i : 0, across ? 0 : i), want) << "pixel " << i;
                }
            }
        }
    }
    munmap(g.map, 3 * g.page);
}

// The platform layer takes only its three pairs at equal (turned) size;
// anything else it declines without writing.
TEST(CopyupPlatform, DeclinesWhatItDoesNotHandle) {
    struct Case {
        vexSurfacePixelType from, to;
        int32_t sw, sh, dw, dh, d;
    };
    const Case cases[] = {
        {0x422, 0x422, 4, 3, 4, 3, 0}, {0x445, 0x445, 4, 3, 4, 3, 0}, {0x822, 0x445, 4, 3, 4, 3, 0},
        {0x445, 0x822, 4, 3, 4, 3, 0}, {0x845, 0x422, 4, 3, 4, 3, 0}, {0x422, 0x447, 4, 3, 4, 3, 0},
        {0x422, 0x445, 4, 3, 3, 4, 0}, {0x422, 0x445, 4, 3, 4, 3, 1}, {0x445, 0x422, 4, 3, 4, 3, 3},
        {0x422, 0x445, 4, 3, 3, 4, 2}, {0x422, 0x445, 4, 3, 8, 6, 0}, {0x422, 0x445, 4, 3, 4, 3, 4},
        {0x422, 0x445, 4, 3, 4, 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.from << "->0x" << c.to << std::dec << " " << c.sw
                                        << "x" << c.sh << " into " << c.dw << "x" << c.dh << " d=" << c.d);
        TestSurface src = makeSurface(c.sw, c.sh, c.from);
        TestSurface dst = makeSurface(c.dw, c.dh, c.to);
        const std::vector<uint8_t> before = dst.mem;
        EXPECT_EQ(vexDoCopyup_platform(&src.info, &dst.info, c.d), 1);
        EXPECT_TRUE(dst.mem == before);
    }
}

}  // namespace
