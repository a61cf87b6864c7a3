// The vibra service: a vibration motor, if the machine has one (on a desktop
// the first game controller that can rumble).
#pragma once

#include <cstdint>

struct vexVibraBackend {
    const char *name;
    // 1 when there is a motor, 0 when there is none. Any thread.
    int32_t (*hasMotor)(void);
    // Runs the motor at level (0-255 of its full strength) for durationMs;
    // a new call replaces the running one. 0 ok, 1 failed. Any thread.
    int32_t (*rumble)(uint8_t level, uint32_t durationMs);
    // Stops the motor. Any thread.
    void (*stop)(void);
    // Lets go of the motor and what drives it; a later call finds it again.
    // Any thread.
    void (*close)(void);
};

// Backends: the fake one for tests and --headless runs (a scripted motor
// that records what it was asked), and SDL's game controllers.
const vexVibraBackend *vexVibraFake(void);
const vexVibraBackend *vexVibraSdl(void);
