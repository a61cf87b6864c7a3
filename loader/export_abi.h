// What every function an image can reach has in common: the base procedure-call
// standard at the boundary, and a signature that agrees with its attribute byte.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vex/types.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES2/gl2.h>

// Images pass float and double arguments in core registers; the loader itself
// is hard-float, so everything an image calls says so explicitly.
#if defined(__arm__)
#define VEX_API __attribute__((pcs("aapcs")))
#else
#define VEX_API
#endif

// Entries of the function list: cast back to the export's own type to call.
typedef void (*vexAnyFunc)(void);

namespace vex_abi {

// Bytes of a result as the 32-bit ABI returns it (pointers are 4 bytes there
// even when a host build has 8).
template <typename T>
constexpr unsigned resultSize() {
    if constexpr (std::is_void_v<T>) return 0;
    else if constexpr (std::is_pointer_v<T>) return 4;
    else return sizeof(T);
}

// Argument words as the 32-bit ABI lays them out: 64-bit values take an
// even-aligned pair of core registers.
template <typename... A>
constexpr unsigned argumentWords() {
    unsigned words = 0;
    ((words = (!std::is_pointer_v<A> && sizeof(A) == 8) ? ((words + 1) & ~1u) + 2 : words + 1), ...);
    return words;
}

template <typename R, typename... A>
constexpr bool fits_attribute(R (*)(A...), unsigned attr) {
    if (resultSize<R>() != (attr & 0x0F)) return false;
    // Word counts mean something only where pointer-sized integers are 32-bit.
    if (sizeof(void *) == 4 && (attr & 0x10) && argumentWords<A...>() > 4) return false;
    return (attr & 0x80) == 0;
}

}  // namespace vex_abi
