// Controls of the fake events backend, for tests. The backend itself is
// vexEventsFake() in events.h. Every control may be called from any thread.
// While the backend is closed, wait returns -1 and postWake 1, as a real
// backend that is not connected would; closing also ends a wait in progress.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services/events.h"

// Back to the start: closed, empty queue, no armed failures, no timeouts
// recorded, the device at 0 degrees, no angle told and no text input asked.
void vexEventsFakeReset(void);

// Queues an event for a wait to return, and wakes a wait in progress. Works
// while the backend is closed too, so a test can queue events before the loop
// opens it.
void vexEventsFakePush(const vexEvent &event);

// The next count postWake calls report success and deliver nothing, as a
// wake-up that the platform drops.
void vexEventsFakeLoseWakes(int32_t count);

// The next wait returns -1; queued events stay queued.
void vexEventsFakeFailNextWait(void);

// The next open returns 1 and leaves the backend closed.
void vexEventsFakeFailNextOpen(void);

// Every timeoutMs passed to wait since the last reset, in call order.
std::vector<int32_t> vexEventsFakeTimeouts(void);

// Where the device stands before the runtime tells it anything (degrees);
// deviceAngle answers it until setDeviceAngle is called.
void vexEventsFakeStartAngle(int32_t degrees);
// Every angle passed to setDeviceAngle since the last reset, in call order.
std::vector<int32_t> vexEventsFakeToldAngles(void);

// What textInput was told: the last value as passed (0 before any call) and
// how many calls there were since the last reset.
struct vexEventsFakeTextState {
    int32_t last;
    int32_t calls;
};
vexEventsFakeTextState vexEventsFakeTextInput(void);
