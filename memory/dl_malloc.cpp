// The Lea-style allocator of the heaps. See dl_malloc.h for the chunk format.
#include "memory/dl_malloc.h"

#include <climits>
#include <cstring>

#include "memory/asan_poison.h"
#include "memory/words.h"
#include "memory/memory.h"

namespace {

typedef uint8_t *Chunk;

constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kInFastBin = 2;
constexpr uint32_t kFlagBits = 7;
constexpr uint32_t kHeader = 8;     // user memory starts here
constexpr uint32_t kMinChunk = 16;  // header and two link words
constexpr uint32_t kMaxFast = 72;   // the chunk of a 64-byte request
constexpr uint32_t kSmallLimit = 512;
constexpr uint32_t kConsolidateAfter = 65536;  // freeing a chunk this big merges the fast bins
constexpr uint32_t kSegmentExtra = 16;
constexpr uint32_t kMinSegment = 0x8010;
constexpr uint32_t kFencepost = 8;

uint32_t word(const uint8_t *p) { return vexMemWord(p); }
void setWord(uint8_t *p, uint32_t v) { vexMemSetWord(p, v); }

uint32_t headOf(const uint8_t *c) { return word(c + 4); }
void setHead(Chunk c, uint32_t head) { setWord(c + 4, head); }
uint32_t sizeOf(const uint8_t *c) { return headOf(c) & ~kFlagBits; }
uint32_t prevInUseBit(const uint8_t *c) { return headOf(c) & kPrevInUse; }
uint32_t prevSize(const uint8_t *c) { return word(c); }
void setFoot(Chunk c, uint32_t size) { setWord(c + size, size); }
// A chunk that is not the last of its space is free when the next one says so.
bool freeAt(const uint8_t *c, uint32_t size) { return (headOf(c + size) & kPrevInUse) == 0; }

uint32_t chunkFor(uint32_t request) {
    uint32_t nb = (request + 4 + 7) & ~7u;
    return nb < kMinChunk ? kMinChunk : nb;
}

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

uint8_t *segmentStart(const DL_MallocSegment *s) {
    uintptr_t a = addr(s) + sizeof(DL_MallocSegment);
    return reinterpret_cast<uint8_t *>((a + 7) & ~uintptr_t{7});
}

// Free chunks keep their list links in the two words after the header. On
// the target those hold the addresses themselves. A 64-bit host numbers the
// bytes of the region, then of each segment in order, from 8 up (0 stays
// null), so that the links fit the same words and every chunk keeps the
// target's size.
uint32_t encode(const DL_Malloc *m, const uint8_t *c) {
    if (!c) return 0;
    if constexpr (sizeof(void *) == 4) {
        return static_cast<uint32_t>(addr(c));
    } else {
        uint64_t v = 8;
        if (addr(c) >= addr(m->base) && addr(c) < addr(m->base) + m->size)
            return static_cast<uint32_t>(v + (addr(c) - addr(m->base)));
        v += m->size;
        for (const DL_MallocSegment *s = m->segments; s; s = s->next) {
            uintptr_t from = addr(segmentStart(s));
            if (addr(c) >= from && addr(c) < addr(s->end)) return static_cast<uint32_t>(v + (addr(c) - from));
            v += addr(s->end) - from;
        }
        return 0;
    }
}

uint8_t *decode(const DL_Malloc *m, uint32_t v) {
    if (v == 0) return nullptr;
    if constexpr (sizeof(void *) == 4) {
        return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(v));
    } else {
        uint64_t offset = v - 8;
        if (offset < m->size) return m->base + offset;
        offset -= m->size;
        for (const DL_MallocSegment *s = m->segments; s; s = s->next) {
            uint8_t *from = segmentStart(s);
            uint64_t length = addr(s->end) - addr(from);
            if (offset < length) return from + offset;
            offset -= length;
        }
        return nullptr;
    }
}

// A 64-bit host must be able to number every byte in 32 bits.
bool fitsLinkSpace(const DL_Malloc *m, uint64_t segmentBytes) {
    if constexpr (sizeof(void *) == 4) {
        (void)m;
        (void)segmentBytes;
        return true;
    } else {
        uint64_t total = 8 + uint64_t{m->size} + segmentBytes;
        for (const DL_MallocSegment *s = m->segments; s; s = s->next) total += addr(s->end) - addr(segmentStart(s));
        return total < 0xFFFFFFF0u;
    }
}

uint8_t *nextLink(const DL_Malloc *m, const uint8_t *c) { return decode(m, word(c + 8)); }
uint8_t *prevLink(const DL_Malloc *m, const uint8_t *c) { return decode(m, word(c + 12)); }
void setNextLink(const DL_Malloc *m, Chunk c, const uint8_t *to) { setWord(c + 8, encode(m, to)); }
void setPrevLink(const DL_Malloc *m, Chunk c, const uint8_t *to) { setWord(c + 12, encode(m, to)); }

// Free chunks keep their header and links addressable for AddressSanitizer;
// the rest of them is poisoned.
void poison(const uint8_t *from, const uint8_t *to) {
    if (to > from) vexPoison(from, static_cast<size_t>(to - from));
}
void unpoison(const uint8_t *from, const uint8_t *to) {
    if (to > from) vexUnpoison(from, static_cast<size_t>(to - from));
}

uint32_t binIndex(uint32_t size) {
    if (size < kSmallLimit) return size >> 3;
    uint32_t b = 31 - static_cast<uint32_t>(__builtin_clz(size));
    return 64 + (b - 9) * 4 + ((size >> (b - 2)) & 3);
}

uint32_t fastIndex(uint32_t size) { return (size >> 3) - 2; }

void markBin(DL_MallocState *st, uint32_t i) { st->binMap[i >> 5] |= 1u << (i & 31); }
void unmarkBin(DL_MallocState *st, uint32_t i) { st->binMap[i >> 5] &= ~(1u << (i & 31)); }

// Lists end in null. Large bins are kept smallest first, so the first chunk
// that fits is the best fit.
void insertChunk(DL_Malloc *m, Chunk c, uint32_t size) {
    DL_MallocState *st = m->av;
    uint32_t i = binIndex(size);
    uint8_t *before = nullptr, *after = st->bins[i];
    if (size >= kSmallLimit) {
        while (after && sizeOf(after) < size) {
            before = after;
            after = nextLink(m, after);
        }
    }
    setNextLink(m, c, after);
    setPrevLink(m, c, before);
    if (after) setPrevLink(m, after, c);
    if (before) setNextLink(m, before, c);
    else st->bins[i] = c;
    markBin(st, i);
}

void unlinkChunk(DL_Malloc *m, Chunk c) {
    DL_MallocState *st = m->av;
    uint8_t *after = nextLink(m, c), *before = prevLink(m, c);
    if (before) {
        setNextLink(m, before, after);
    } else {
        uint32_t i = binIndex(sizeOf(c));
        st->bins[i] = after;
        if (!after) unmarkBin(st, i);
    }
    if (after) setPrevLink(m, after, before);
}

// Merges the free chunk c (in no list, its bytes addressable) with its free
// neighbours and files the result in a bin or in the top.
void fileFree(DL_Malloc *m, Chunk c, uint32_t size) {
    DL_MallocState *st = m->av;
    Chunk start = c;
    uint32_t total = size;
    if (!prevInUseBit(c)) {
        uint32_t before = prevSize(c);
        start = c - before;
        unlinkChunk(m, start);
        total += before;
    }
    // Only start's header and links stay addressable.
    poison(start == c ? c + kMinChunk : c, c + size);
    Chunk next = c + size;
    if (next == st->top) {
        total += sizeOf(next);
        setHead(start, total | prevInUseBit(start));
        st->top = start;
        poison(next, next + kMinChunk);
        return;
    }
    uint32_t nextSize = sizeOf(next);
    if (freeAt(next, nextSize)) {
        unlinkChunk(m, next);
        total += nextSize;
        poison(next, next + kMinChunk);
    } else {
        setHead(next, headOf(next) & ~kPrevInUse);
    }
    setHead(start, total | prevInUseBit(start));
    setFoot(start, total);
    insertChunk(m, start, total);
}

void consolidate(DL_Malloc *m) {
    DL_MallocState *st = m->av;
    if (!st->haveFast) return;
    st->haveFast = 0;
    for (uint8_t *&bin : st->fastBins) {
        Chunk c = bin;
        bin = nullptr;
        while (c) {
            Chunk later = nextLink(m, c);
            setHead(c, headOf(c) & ~kInFastBin);
            fileFree(m, c, sizeOf(c));
            c = later;
        }
    }
}

// Frees the in-use chunk c.
void releaseChunk(DL_Malloc *m, Chunk c) {
    DL_MallocState *st = m->av;
    uint32_t size = sizeOf(c);
    if (size <= st->maxFast) {
        uint32_t i = fastIndex(size);
        setWord(c + 8, encode(m, st->fastBins[i]));
        setHead(c, headOf(c) | kInFastBin);
        st->fastBins[i] = c;
        st->haveFast = 1;
        poison(c + kMinChunk, c + size);
        return;
    }
    fileFree(m, c, size);
    if (size >= kConsolidateAfter) consolidate(m);
}

// Hands out the first nb bytes of the free chunk c (out of its list) and
// files the rest.
void *carve(DL_Malloc *m, Chunk c, uint32_t nb) {
    uint32_t size = sizeOf(c);
    uint32_t rest = size - nb;
    if (rest >= kMinChunk) {
        unpoison(c + kMinChunk, c + nb + kMinChunk);
        Chunk r = c + nb;
        setHead(c, nb | prevInUseBit(c));
        setHead(r, rest | kPrevInUse);
        setFoot(r, rest);
        insertChunk(m, r, rest);
    } else {
        unpoison(c + kMinChunk, c + size);
        setHead(c + size, headOf(c + size) | kPrevInUse);
    }
    return c + kHeader;
}

void *carveTop(DL_Malloc *m, uint32_t nb) {
    DL_MallocState *st = m->av;
    Chunk t = st->top;
    uint32_t size = sizeOf(t);
    unpoison(t + kMinChunk, t + nb + kMinChunk);
    Chunk r = t + nb;
    setHead(t, nb | prevInUseBit(t));
    setHead(r, (size - nb) | kPrevInUse);
    st->top = r;
    return t + kHeader;
}

// The best-fitting free chunk of at least nb bytes, out of its list.
Chunk takeFit(DL_Malloc *m, uint32_t nb) {
    DL_MallocState *st = m->av;
    uint32_t i = binIndex(nb);
    if (nb >= kSmallLimit) {
        for (Chunk c = st->bins[i]; c; c = nextLink(m, c)) {
            if (sizeOf(c) >= nb) {
                unlinkChunk(m, c);
                return c;
            }
        }
        ++i;
    }
    // Every chunk of a later bin is larger than nb.
    for (uint32_t w = i >> 5; w < kDLBinCount / 32; ++w) {
        uint32_t bits = st->binMap[w];
        if (w == i >> 5) bits &= ~0u << (i & 31);
        if (bits) {
            Chunk c = st->bins[(w << 5) + static_cast<uint32_t>(__builtin_ctz(bits))];
            unlinkChunk(m, c);
            return c;
        }
    }
    return nullptr;
}

// The top of a space that no longer grows: two fenceposts close the space so
// that nothing ever merges past its end, and the rest becomes an ordinary
// free chunk. A top too small for that is lost behind a single fencepost.
void retireTop(DL_Malloc *m, Chunk t, uint32_t size) {
    uint8_t *end = t + size;
    unpoison(end - kMinChunk, end);
    setHead(end - kFencepost, kFencepost | kPrevInUse);
    if (size >= 2 * kMinChunk) {
        setHead(end - 2 * kFencepost, kFencepost);
        uint32_t rest = size - 2 * kFencepost;
        setHead(t, rest | prevInUseBit(t));
        setFoot(t, rest);
        insertChunk(m, t, rest);
    } else {
        setHead(t, (size - kFencepost) | prevInUseBit(t));
    }
}

// Takes more memory through MORECORE when neither a bin nor the top can
// serve nb.
void *sysAlloc(DL_Malloc *m, uint32_t nb) {
    DL_MallocState *st = m->av;
    Chunk oldTop = st->top;
    uint32_t oldSize = oldTop ? sizeOf(oldTop) : 0;
    bool contiguous = !st->noncontiguous;
    uint32_t request = nb + kMinChunk;
    if (contiguous && oldTop) request -= oldSize;
    uint8_t *brk = DL_Malloc_MORECORE(m, request);
    if (!brk) return nullptr;
    if (contiguous && oldTop && brk == oldTop + oldSize) {
        setHead(oldTop, (oldSize + request) | prevInUseBit(oldTop));
        poison(brk, brk + request);
        st->arena += request;
    } else {
        // A space of its own: a segment reaches further than was asked for.
        uint8_t *end = st->noncontiguous ? DL_Malloc_MORECORE(m, 0) : brk + request;
        if (!end || addr(end) < addr(brk) + request) end = brk + request;
        uint32_t size = static_cast<uint32_t>(addr(end) - addr(brk)) & ~7u;
        setHead(brk, size | kPrevInUse);
        poison(brk + kMinChunk, brk + size);
        st->arena += size;
        if (oldTop) retireTop(m, oldTop, oldSize);
        st->top = brk;
    }
    if (sizeOf(st->top) >= nb + kMinChunk) return carveTop(m, nb);
    return nullptr;
}

// The stretch of memory holding p: the taken part of the region or a
// segment's usable part.
bool spaceOf(const DL_Malloc *m, const uint8_t *p, uintptr_t *start, uintptr_t *end) {
    if (addr(p) >= addr(m->base) && addr(p) < addr(m->base) + m->brk) {
        *start = addr(m->base);
        *end = addr(m->base) + m->brk;
        return true;
    }
    for (const DL_MallocSegment *s = m->segments; s; s = s->next) {
        if (addr(p) >= addr(segmentStart(s)) && addr(p) < addr(s->end)) {
            *start = addr(segmentStart(s));
            *end = addr(s->end);
            return true;
        }
    }
    return false;
}

// Whether c is the chunk of a block handed out and not yet freed. A chunk
// in use is always followed by another header (a chunk, the top or a
// fencepost) in its space.
bool liveChunk(const DL_Malloc *m, const uint8_t *c) {
    uintptr_t start, end;
    if ((addr(c) & 7) != 0 || !spaceOf(m, c, &start, &end)) return false;
    if (c == m->av->top || end - addr(c) < 2 * kHeader || vexIsPoisoned(c, kHeader)) return false;
    uint32_t head = headOf(c);
    uint32_t size = head & ~kFlagBits;
    if ((head & kInFastBin) || size < kMinChunk || size > end - addr(c) - kHeader) return false;
    if (vexIsPoisoned(c + size, kHeader)) return false;
    return (headOf(c + size) & kPrevInUse) != 0;
}

// Gives the tail of the in-use chunk c beyond nb bytes back as a block of
// its own.
void shrinkChunk(DL_Malloc *m, Chunk c, uint32_t size, uint32_t nb) {
    uint32_t rest = size - nb;
    if (rest < kMinChunk) return;
    Chunk r = c + nb;
    setHead(c, nb | prevInUseBit(c));
    setHead(r, rest | kPrevInUse);
    releaseChunk(m, r);
}

}  // namespace

void DL_Malloc_init(DL_Malloc *m, void *base, uint32_t size) {
    std::memset(m, 0, sizeof *m);
    m->av = &m->state;
    m->base = static_cast<uint8_t *>(base);
    m->size = size & ~7u;
    m->state.maxFast = kMaxFast;
    // A region of fewer than 20 bytes asks for more than the largest request
    // and stays unused.
    if (void *p = DL_Malloc_malloc(m, m->size - 20)) DL_Malloc_free(m, p);
}

void DL_Malloc_setnoncontiguous(DL_Malloc *m) { m->av->noncontiguous = 1; }

void *DL_Malloc_malloc(DL_Malloc *m, uint32_t size) {
    if (size > kDLMaxRequest) return nullptr;
    DL_MallocState *st = m->av;
    uint32_t nb = chunkFor(size);
    if (nb <= st->maxFast) {
        uint32_t i = fastIndex(nb);
        if (Chunk c = st->fastBins[i]) {
            st->fastBins[i] = nextLink(m, c);
            setHead(c, headOf(c) & ~kInFastBin);
            unpoison(c + kMinChunk, c + nb);
            return c + kHeader;
        }
    }
    for (int pass = 0;; ++pass) {
        if (Chunk c = takeFit(m, nb)) return carve(m, c, nb);
        // A large request that no bin fits first merges what waits in the
        // fast bins, so that small blocks freed long ago are reused before
        // the top is cut into. Merging on every large request, fit or not,
        // would cost a third of the allocator's speed on mixed sizes.
        bool merge = st->haveFast && pass == 0;
        if (merge && nb >= kSmallLimit) {
            consolidate(m);
            continue;
        }
        if (st->top && sizeOf(st->top) >= nb + kMinChunk) return carveTop(m, nb);
        if (!merge) break;
        consolidate(m);
    }
    return sysAlloc(m, nb);
}

void DL_Malloc_free(DL_Malloc *m, void *ptr) {
    if (!ptr) return;
    Chunk c = static_cast<uint8_t *>(ptr) - kHeader;
    if (liveChunk(m, c)) releaseChunk(m, c);
}

void *DL_Malloc_realloc(DL_Malloc *m, void *ptr, uint32_t size) {
    if (!ptr) return DL_Malloc_malloc(m, size);
    Chunk c = static_cast<uint8_t *>(ptr) - kHeader;
    if (!liveChunk(m, c) || size > kDLMaxRequest) return nullptr;
    DL_MallocState *st = m->av;
    uint32_t nb = chunkFor(size), have = sizeOf(c);
    if (have >= nb) {
        shrinkChunk(m, c, have, nb);
        return ptr;
    }
    Chunk next = c + have;
    if (next == st->top) {
        uint32_t topSize = sizeOf(next);
        if (have + topSize >= nb + kMinChunk) {
            unpoison(next + kMinChunk, c + nb + kMinChunk);
            Chunk r = c + nb;
            setHead(c, nb | prevInUseBit(c));
            setHead(r, (have + topSize - nb) | kPrevInUse);
            st->top = r;
            return ptr;
        }
    } else {
        uint32_t nextSize = sizeOf(next);
        if (freeAt(next, nextSize) && have + nextSize >= nb) {
            unlinkChunk(m, next);
            unpoison(next + kMinChunk, next + nextSize);
            uint32_t merged = have + nextSize;
            setHead(c, merged | prevInUseBit(c));
            setHead(c + merged, headOf(c + merged) | kPrevInUse);
            shrinkChunk(m, c, merged, nb);
            return ptr;
        }
    }
    void *moved = DL_Malloc_malloc(m, size);
    if (!moved) return nullptr;
    std::memcpy(moved, ptr, have - 4);
    releaseChunk(m, c);
    return moved;
}

void DL_Malloc_malloc_consolidate(DL_Malloc *m) { consolidate(m); }

DL_MallocInfo DL_Malloc_mallinfo(const DL_Malloc *m) {
    DL_MallocInfo info{};
    const DL_MallocState *st = m->av;
    info.arena = st->arena;
    info.topSize = st->top ? sizeOf(st->top) : 0;
    for (const uint8_t *bin : st->fastBins) {
        for (const uint8_t *c = bin; c; c = nextLink(m, c)) {
            uint32_t size = sizeOf(c);
            ++info.fastChunks;
            info.fastBytes += size;
            if (size > info.largestFree) info.largestFree = size;
        }
    }
    for (const uint8_t *bin : st->bins) {
        for (const uint8_t *c = bin; c; c = nextLink(m, c)) {
            uint32_t size = sizeOf(c);
            ++info.freeChunks;
            info.freeBytes += size;
            if (size > info.largestFree) info.largestFree = size;
        }
    }
    info.freeChunks += info.fastChunks;
    info.freeBytes += info.fastBytes;
    info.inUse = info.arena - info.freeBytes - info.topSize;
    return info;
}

bool DL_Malloc_owns(const DL_Malloc *m, const void *ptr) {
    uintptr_t p = addr(ptr);
    if (p >= addr(m->base) && p < addr(m->base) + m->size) return true;
    for (const DL_MallocSegment *s = m->segments; s; s = s->next)
        if (p >= addr(s) && p < addr(s->end)) return true;
    return false;
}

uint32_t DL_Malloc_usable_size(const DL_Malloc *m, const void *ptr) {
    if (!ptr) return 0;
    const uint8_t *c = static_cast<const uint8_t *>(ptr) - kHeader;
    return liveChunk(m, c) ? sizeOf(c) - 4 : 0;
}

uint8_t *DL_Malloc_MORECORE(DL_Malloc *m, uint32_t request) {
    if (request == 0 && m->segments) return m->lastEnd;
    if (uint64_t{m->brk} + request <= m->size) {
        uint8_t *p = m->base + m->brk;
        m->brk += request;
        return p;
    }
    if (!m->growable) return nullptr;
    uint64_t want = uint64_t{request} + kSegmentExtra;
    if (want < kMinSegment) want = kMinSegment;
    // The OS's message waits until the owner has released its lock, so the
    // segment is asked for silently and its size kept.
    DL_MallocSegment *s = nullptr;
    if (want <= INT32_MAX && fitsLinkSpace(m, want))
        s = static_cast<DL_MallocSegment *>(vexMallocOS(static_cast<int32_t>(want), 0));
    if (!s) {
        m->lastEnd = nullptr;
        m->refusedSegment = want <= UINT32_MAX ? static_cast<uint32_t>(want) : UINT32_MAX;
        vexMemoryGlobals.outOfMemory = 1;
        return nullptr;
    }
    s->next = nullptr;
    s->end = reinterpret_cast<uint8_t *>(s) + want;
    DL_MallocSegment **link = &m->segments;
    while (*link) link = &(*link)->next;
    *link = s;
    m->lastEnd = s->end;
    return segmentStart(s);
}

void DL_Malloc_release_segments(DL_Malloc *m) {
    DL_MallocSegment *s = m->segments;
    while (s) {
        DL_MallocSegment *next = s->next;
        vexUnpoison(s, addr(s->end) - addr(s));
        vexFreeOS(s);
        s = next;
    }
    m->segments = nullptr;
    m->lastEnd = nullptr;
}

int32_t DL_Malloc_check(const DL_Malloc *m) {
    const DL_MallocState *st = m->av;
    uint64_t spaceBytes = 0, walkedFree = 0, walkedFast = 0;
    uint32_t freeCount = 0, fastCount = 0;
    bool topSeen = false;

    // Chunk by chunk from the start of a space to its end.
    auto walk = [&](const uint8_t *c, const uint8_t *end) -> int32_t {
        spaceBytes += addr(end) - addr(c);
        if (c < end && !prevInUseBit(c)) return 1;
        bool previousFree = false;
        while (c < end) {
            if (addr(end) - addr(c) < kHeader) return 2;
            uint32_t size = sizeOf(c);
            if (size < kFencepost || (size & 7) || size > addr(end) - addr(c)) return 3;
            if ((prevInUseBit(c) == 0) != previousFree) return 4;
            if (c == st->top) {
                if (c + size != end) return 5;
                topSeen = true;
                return 0;
            }
            const uint8_t *next = c + size;
            bool isFree = next < end && freeAt(c, size);
            if (isFree) {
                if (previousFree) return 6;
                if (headOf(c) & kInFastBin) return 7;
                if (word(next) != size) return 8;
                walkedFree += size;
                ++freeCount;
            }
            if (headOf(c) & kInFastBin) {
                walkedFast += size;
                ++fastCount;
            }
            previousFree = isFree;
            c = next;
        }
        return 0;
    };
    if (m->brk > 0) {
        if (int32_t r = walk(m->base, m->base + m->brk)) return r;
    }
    for (const DL_MallocSegment *s = m->segments; s; s = s->next) {
        if (int32_t r = walk(segmentStart(s), s->end)) return 10 + r;
    }

    uint64_t binned = 0;
    uint32_t binnedCount = 0;
    for (uint32_t i = 0; i < kDLBinCount; ++i) {
        const uint8_t *before = nullptr;
        for (const uint8_t *c = st->bins[i]; c; before = c, c = nextLink(m, c)) {
            uintptr_t start, end;
            if (++binnedCount > freeCount) return 20;
            if (!spaceOf(m, c, &start, &end)) return 21;
            uint32_t size = sizeOf(c);
            if (prevLink(m, c) != before) return 22;
            if (binIndex(size) != i || (headOf(c) & kInFastBin)) return 23;
            if (!freeAt(c, size)) return 24;
            if (i >= 64 && before && sizeOf(before) > size) return 25;
            binned += size;
        }
        bool marked = (st->binMap[i >> 5] >> (i & 31)) & 1;
        if (marked != (st->bins[i] != nullptr)) return 26;
    }
    uint64_t fastBytes = 0;
    uint32_t fastSeen = 0;
    for (uint32_t i = 0; i < kDLFastBinCount; ++i) {
        for (const uint8_t *c = st->fastBins[i]; c; c = nextLink(m, c)) {
            if (++fastSeen > fastCount) return 30;
            if (!(headOf(c) & kInFastBin) || fastIndex(sizeOf(c)) != i) return 31;
            fastBytes += sizeOf(c);
        }
    }
    if (binned != walkedFree || binnedCount != freeCount) return 40;
    if (fastBytes != walkedFast || fastSeen != fastCount) return 41;
    if (st->top && !topSeen) return 42;
    if (spaceBytes != st->arena) return 43;
    return 0;
}
