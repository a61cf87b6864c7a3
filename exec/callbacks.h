// The callback layer, as far as the device needs it so far. Until callbacks
// are built, queued device events are only recorded, so tests can see them.
#pragma once

#include <cstdint>

// Queues a device event (module 0) of the given type for the application;
// an exit event (type 2) also marks the quit request.
void vexCallbacksQueueDeviceEvent(int32_t type);
void vexCallbacksUnregisterAll();

// Calls one application function as a callback: the global lock released,
// on the game stack, the thread's insideYield and currentCall kept. Its
// 64-bit result.
int64_t vexCallbacksInvoke(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);

// What was queued since the last clear, oldest first (test view).
int32_t vexCallbacksQueuedCount();
int32_t vexCallbacksQueuedType(int32_t index);
void vexCallbacksQueuedClear();
