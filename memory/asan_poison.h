// The allocators mark free memory as unaddressable for AddressSanitizer, which
// otherwise sees one live object where a heap's region is; elsewhere these
// do nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEX_ASAN 1
#endif
#endif

#if defined(VEX_ASAN)
#include <sanitizer/asan_interface.h>
inline void vexPoison(const void *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void vexUnpoison(const void *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
// True when any byte of [p, p + n) is marked unaddressable.
inline bool vexIsPoisoned(const void *p, size_t n) { return __asan_region_is_poisoned(const_cast<void *>(p), n) != nullptr; }
#else
inline void vexPoison(const void *, size_t) {}
inline void vexUnpoison(const void *, size_t) {}
inline bool vexIsPoisoned(const void *, size_t) { return false; }
#endif
