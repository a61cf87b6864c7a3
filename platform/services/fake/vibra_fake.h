// Controls of the fake vibra backend, for tests and headless runs. The
// backend itself is vexVibraFake() in vibra.h. Every control may be called
// from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services/vibra.h"

// What the motor was asked, in order.
struct vexVibraFakeCall {
    int32_t stop;         // 1: a stop; 0: a rumble
    uint8_t level;        // of a rumble
    uint32_t durationMs;  // of a rumble
};

// Back to the start: no motor, nothing recorded.
void vexVibraFakeReset(void);
// Whether there is a motor (1) or none (0, the default).
void vexVibraFakeSetMotor(int32_t hasMotor);
// Every rumble and stop since the reset, oldest first; without a motor a
// rumble is still recorded, and fails.
std::vector<vexVibraFakeCall> vexVibraFakeCalls(void);
