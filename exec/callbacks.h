// The callback layer: registrations of application and runtime functions
// for (device, callback number[, object]), the per-thread event queue that
// a thread drains when it yields, synchronous delivery, and the bracket in
// which every application function the runtime calls runs.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vex/types.h"

struct _vexThread;

// A callback registered for one object: (object, event data, user data).
typedef int32_t(VEX_PCS *vexCallbackSpecific)(void *specific, void *eventData, void *user);
// Runtime code told once that its event is done with, delivered or dropped.
typedef void (*vexEventCompletion)(int32_t device, int32_t callbackId, void *data, void *specific, int32_t unused,
                                   void *completionData);

constexpr uint32_t kVexEventOneShot = 2;
constexpr int32_t kVexCallbackBuckets = 128;

// An event as its raiser builds it. dataSize 0 passes data as it is; more
// copies that many bytes when the event is queued.
struct vexCallbackEvent {
    void *data;
    int32_t dataSize;
    void *specific;
    vexEventCompletion completionFn;
    void *completionData;
    uint32_t flags;
    int32_t totalSize;  // 24 + dataSize
    int32_t device;
    int32_t callbackId;
    uint32_t reserved;
    int64_t timestamp;  // ms; refreshed when queued
    _vexThread *targetThread;
};
// A cleared event for (device, callbackId), stamped now.
vexCallbackEvent vexCallbackEventMake(int32_t device, int32_t callbackId);

int32_t vexCallbacksInit();
void vexCallbacksTerminate();

// Which of the 128 buckets holds (device, callbackId).
uint32_t vexCallbacksBucket(int32_t device, int32_t callbackId);

// 0, or 1 (errors on the device's error record). Owned by the calling
// thread; for one object; owned by thread; unowned and called directly.
int32_t vexCallbacksRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *userData,
                             bool unique);
int32_t vexCallbacksRegisterSpecific(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                     void *userData, bool unique, void *specific);
int32_t vexCallbacksRegisterThread(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                   void *userData, bool unique, _vexThread *thread);
int32_t vexCallbacksRegisterInternal(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                     void *userData, bool unique);
// 0 when something was removed. callbackId -1: all of the device; device -1:
// every device. fn and specific null: any.
int32_t vexCallbacksUnRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *specific);
void vexCallbacksUnRegisterDevice(int32_t device, void *specific);
// Frees the queued events of device for callbackId (-1: any) and specific
// (null: any), undelivered, in every thread's queue: an object that goes
// away takes its events with it.
void vexCallbacksDropQueued(int32_t device, int32_t callbackId, void *specific);
// A finishing thread's registrations and queued events.
void vexCallbacksUnRegisterThread(_vexThread *thread);
// Everything, registrations and queued events (between images).
void vexCallbacksUnRegisterAll();
bool vexCallbacksIsRegistered(int32_t device, int32_t callbackId, void *specific, _vexThread *thread);

// Raising: 0, or 1 when the event was refused (module off, no application,
// no memory for a copy); a refused event's completion does not run, any
// other's runs exactly once.
int32_t vexCallbacksEnqueueEvent(vexCallbackEvent *event);
int32_t vexCallbacksEnqueue(int32_t device, int32_t callbackId, void *data, int32_t dataSize, void *specific,
                            bool oneShot, vexEventCompletion completionFn, void *completionData);
// Delivers the calling thread's queued events, oldest first.
void vexCallbacksDispatch();
// Delivers now, on the calling thread: 0 when a callback ran (its result in
// resultOut), 1 otherwise.
int32_t vexCallbacksNotifyEvent(vexCallbackEvent *event, int32_t *resultOut);

// Where the module's records come from (tests make it fail).
extern void *(*g_vexCallbacksAllocate)(uint32_t size);

// Registered device callbacks for the network state (types 24 and 25).
int32_t vexDeviceNetworkOnlineCount();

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
