// Handle tables: the small integer handles the application holds for threads,
// locks and semaphores. A table is a chain of blocks of 32 slots. The first
// block is embedded in its owner's record; later blocks come from OS memory
// when every earlier block is full and stay until the table is closed, so a
// handle, once given out, keeps naming the same slot.
//
// The handle of slot s in the block at depth d (0 for the embedded block) is
// Base + 32*d + s.
//
// The table has no lock: its owner serialises creation and destruction, and
// lookups from other threads rely on the application not destroying what it
// still uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "memory/memory.h"

constexpr int32_t kVexHandleBlockSlots = 32;

template <typename T, int32_t Base>
struct vexHandleAllocator {
    bool used[kVexHandleBlockSlots];
    T elements[kVexHandleBlockSlots];
    int32_t nextIndex;  // where the next search starts, taken modulo 32
    vexHandleAllocator *nextBlock;
};

namespace vex_handles {

// Blocks are cleared and elements zeroed with memset, which is only sound for
// plain records.
template <typename T>
constexpr bool plainElement() {
    return std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;
}

// The slot that holds element, or -1. Addresses are compared as integers:
// ordering pointers into unrelated objects is not defined in C++. Only the
// exact start of an element counts.
template <typename T, int32_t Base>
int32_t slotOf(const vexHandleAllocator<T, Base> *block, const T *element) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(&block->elements[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    if (at < first) return -1;
    const uintptr_t offset = at - first;
    if (offset % sizeof(T) != 0) return -1;
    const uintptr_t slot = offset / sizeof(T);
    if (slot >= static_cast<uintptr_t>(kVexHandleBlockSlots)) return -1;
    return static_cast<int32_t>(slot);
}

template <typename T, int32_t Base>
void clearBlock(vexHandleAllocator<T, Base> *block) {
    std::memset(static_cast<void *>(block), 0, sizeof(*block));
}

// The block at depth, or null when the chain is shorter.
template <typename T, int32_t Base>
vexHandleAllocator<T, Base> *blockAt(vexHandleAllocator<T, Base> *table, int32_t depth) {
    vexHandleAllocator<T, Base> *block = table;
    for (int32_t d = 0; d < depth && block != nullptr; ++d) block = block->nextBlock;
    return block;
}

template <typename T, int32_t Base>
int32_t chainLength(const vexHandleAllocator<T, Base> *table) {
    int32_t n = 0;
    for (const vexHandleAllocator<T, Base> *b = table; b != nullptr; b = b->nextBlock) ++n;
    return n;
}

}  // namespace vex_handles

// Takes a free slot, marks it used and returns its element (zeroed, since
// slots are zeroed when freed and blocks when made); null when a further
// block cannot be had. handleOut, if given, receives the handle.
//
// Each block's search starts at its nextIndex and wraps; nextIndex then moves
// on by one whatever slot was found, so freed slots are handed out again in
// rotation rather than at once.
template <typename T, int32_t Base>
T *vexHandleAllocate(vexHandleAllocator<T, Base> *table, int32_t *handleOut) {
    static_assert(vex_handles::plainElement<T>(), "handle table elements must be plain records");
    vexHandleAllocator<T, Base> *block = table;
    for (int32_t depth = 0;; ++depth) {
        // nextIndex counts every allocation; unsigned arithmetic keeps its
        // wrap-around at 2^32 defined.
        const uint32_t start = static_cast<uint32_t>(block->nextIndex);
        for (uint32_t i = 0; i < static_cast<uint32_t>(kVexHandleBlockSlots); ++i) {
            const uint32_t slot = (start + i) % static_cast<uint32_t>(kVexHandleBlockSlots);
            if (block->used[slot]) continue;
            block->used[slot] = true;
            block->nextIndex = static_cast<int32_t>(start + 1u);
            if (handleOut != nullptr) {
                *handleOut = Base + kVexHandleBlockSlots * depth + static_cast<int32_t>(slot);
            }
            return &block->elements[slot];
        }
        if (block->nextBlock == nullptr) {
            // No out-of-memory message: the caller reports the failure as a
            // 0 handle.
            void *mem = vexMallocOS(static_cast<int32_t>(sizeof(vexHandleAllocator<T, Base>)), 0);
            if (mem == nullptr) return nullptr;
            auto *fresh = static_cast<vexHandleAllocator<T, Base> *>(mem);
            vex_handles::clearBlock(fresh);
            block->nextBlock = fresh;
        }
        block = block->nextBlock;
    }
}

// The element of a handle in use, else null.
template <typename T, int32_t Base>
T *vexHandleGet(vexHandleAllocator<T, Base> *table, int32_t handle) {
    // 64-bit so that handles far below Base cannot overflow.
    const int64_t rel = static_cast<int64_t>(handle) - Base;
    if (rel < 0) return nullptr;
    vexHandleAllocator<T, Base> *block =
        vex_handles::blockAt(table, static_cast<int32_t>(rel / kVexHandleBlockSlots));
    if (block == nullptr) return nullptr;
    const int32_t slot = static_cast<int32_t>(rel % kVexHandleBlockSlots);
    return block->used[slot] ? &block->elements[slot] : nullptr;
}

template <typename T, int32_t Base>
bool vexHandleIsValid(vexHandleAllocator<T, Base> *table, int32_t handle) {
    return vexHandleGet(table, handle) != nullptr;
}

// The handle of an element in use, or -1 for anything else (a free slot, a
// pointer outside every block).
template <typename T, int32_t Base>
int32_t vexHandleGetIndex(const vexHandleAllocator<T, Base> *table, const T *element) {
    int32_t depth = 0;
    for (const vexHandleAllocator<T, Base> *b = table; b != nullptr; b = b->nextBlock, ++depth) {
        const int32_t slot = vex_handles::slotOf(b, element);
        if (slot < 0) continue;
        if (!b->used[slot]) return -1;
        return Base + kVexHandleBlockSlots * depth + slot;
    }
    return -1;
}

// Gives the element's slot back and zeroes the element. The block stays in
// the chain. An element of no block is left alone.
template <typename T, int32_t Base>
void vexHandleFree(vexHandleAllocator<T, Base> *table, T *element) {
    for (vexHandleAllocator<T, Base> *b = table; b != nullptr; b = b->nextBlock) {
        const int32_t slot = vex_handles::slotOf(b, element);
        if (slot < 0) continue;
        b->used[slot] = false;
        std::memset(static_cast<void *>(&b->elements[slot]), 0, sizeof(T));
        return;
    }
}

// Calls fn(element, arg) for each element in use: the chained blocks from the
// deepest back to the second, then the embedded block, each in ascending slot
// order. Returns true as soon as fn does, false when every element was seen.
// (The callbacks' types are taken from the table, so a null or a lambda
// converts to them.)
template <typename T, int32_t Base>
bool vexHandleEnumerate(vexHandleAllocator<T, Base> *table,
                        std::type_identity_t<bool (*)(T *element, void *arg)> fn, void *arg) {
    // Chains are a few blocks long at most, so walking from the head for each
    // depth is cheaper than keeping a stack of them.
    for (int32_t depth = vex_handles::chainLength(table) - 1; depth >= 0; --depth) {
        vexHandleAllocator<T, Base> *block = vex_handles::blockAt(table, depth);
        for (int32_t s = 0; s < kVexHandleBlockSlots; ++s) {
            if (block->used[s] && fn(&block->elements[s], arg)) return true;
        }
    }
    return false;
}

// Closes the table: from the deepest block to the embedded one, calls fn (if
// given) on each element in use in ascending slot order, then clears the
// block; chained blocks go back to OS memory once their elements are closed.
// Afterwards the table is as new and handles start again at Base.
template <typename T, int32_t Base>
void vexHandleCloseAll(vexHandleAllocator<T, Base> *table, std::type_identity_t<void (*)(T *element)> fn) {
    for (int32_t depth = vex_handles::chainLength(table) - 1; depth >= 0; --depth) {
        vexHandleAllocator<T, Base> *block = vex_handles::blockAt(table, depth);
        if (fn != nullptr) {
            for (int32_t s = 0; s < kVexHandleBlockSlots; ++s) {
                if (block->used[s]) fn(&block->elements[s]);
            }
        }
        vex_handles::clearBlock(block);
        if (depth > 0) {
            // Unlink first, so the chain never points at released memory.
            vex_handles::blockAt(table, depth - 1)->nextBlock = nullptr;
            vexFreeOS(block);
        }
    }
}
