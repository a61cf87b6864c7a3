// The callback layer, as far as the device needs it so far. Until callbacks
// are built, queued device events are only recorded, so tests can see them.
#pragma once

#include <cstdint>

// Queues a device event (module 0) of the given type for the application;
// an exit event (type 2) also marks the quit request.
void vexCallbacksQueueDeviceEvent(int32_t type);
void vexCallbacksUnregisterAll();

// What was queued since the last clear, oldest first (test view).
int32_t vexCallbacksQueuedCount();
int32_t vexCallbacksQueuedType(int32_t index);
void vexCallbacksQueuedClear();
