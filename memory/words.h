// 32-bit words at any address inside a heap's bytes: chunk headers and the
// stack allocator's links are kept as words whatever the pointer size.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t vexMemWord(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void vexMemSetWord(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
