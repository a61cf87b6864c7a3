// The callback layer, as far as the device needs it so far. Until callbacks
// are built, queued device events are only recorded, so tests can see them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vex/types.h"

// Queues a device event (module 0) of the given type for the application;
// an exit event (type 2) also marks the quit request.
void vexCallbacksQueueDeviceEvent(int32_t type);
void vexCallbacksUnregisterAll();

// Calls one application function as a callback: the global lock released,
// on the game stack, the thread's insideYield and currentCall kept. Its
// 64-bit result. A thread without a device record calls it without the
// hooks.
int64_t vexCallbacksInvoke(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);

// What a callback saves of its thread's device record, and the two halves
// of the bracket vexCallbacksInvoke puts around the call.
struct vexDeviceTLSRecord;
struct vexCallbackFrame {
    vexDeviceTLSRecord *device;  // null: no hooks ran
    void *currentCall;
    uint8_t insideYield;
};
void vexCallbacksEnter(vexCallbackFrame *frame);
void vexCallbacksLeave(const vexCallbackFrame *frame);

// A typed application function (at most five arguments of one word each on
// the target) called through vexCallbacksInvoke. Where pointers do not fit
// a word (host builds, which run no images and switch no stacks) the
// function is called directly inside the same bracket.
template <typename R, typename... P, typename... A>
R vexCallbacksCall(R(VEX_PCS *fn)(P...), A... args) {
    static_assert(sizeof...(P) == sizeof...(A) && sizeof...(P) <= 5, "at most five arguments");
#if defined(__arm__)
    auto word = []<typename T>(T v) -> uint32_t {
        if constexpr (std::is_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
        else return static_cast<uint32_t>(v);
    };
    uint32_t w[5] = {word(static_cast<P>(args))...};
    int64_t r = vexCallbacksInvoke(reinterpret_cast<void *>(fn), w[0], w[1], w[2], w[3], w[4]);
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return reinterpret_cast<R>(static_cast<uintptr_t>(static_cast<uint32_t>(r)));
    else return static_cast<R>(r);
#else
    vexCallbackFrame frame;
    vexCallbacksEnter(&frame);
    if constexpr (std::is_void_v<R>) {
        fn(static_cast<P>(args)...);
        vexCallbacksLeave(&frame);
    } else {
        R r = fn(static_cast<P>(args)...);
        vexCallbacksLeave(&frame);
        return r;
    }
#endif
}

// What was queued since the last clear, oldest first (test view).
int32_t vexCallbacksQueuedCount();
int32_t vexCallbacksQueuedType(int32_t index);
void vexCallbacksQueuedClear();
