// Controls of the fake sensor backend, for tests and headless runs. The
// backend itself is vexSensorFake() in sensor.h. Every control may be called
// from any thread.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/services/sensor.h"

// Back to the start: an accelerometer is there, stopped, nothing queued,
// nothing counted.
void vexSensorFakeReset(void);

// Whether the machine has an accelerometer (1, the default) or not (0).
void vexSensorFakeSetSupported(int32_t supported);

// Queues a reading; each read while started takes the oldest one.
void vexSensorFakePush(float x, float y, float z);
// The next start returns 1 (the sensor will not start).
void vexSensorFakeFailNextStart(void);
// The next read while started returns -1 and stops the sensor.
void vexSensorFakeFailNextRead(void);

struct vexSensorFakeCounts {
    int32_t starts;  // successful starts since the reset
    int32_t stops;
    int32_t reads;   // reads that returned a reading
    int32_t started; // 1 while started
};
vexSensorFakeCounts vexSensorFakeCountsGet(void);
// The thread of the last successful start (a default id before any).
std::thread::id vexSensorFakeStartThread(void);
