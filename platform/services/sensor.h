// The sensor service: the machine's accelerometer, if it has one. The OS
// thread's loop reads it about every 25 ms while the application has it
// started; readings are in m/s^2 on the device's axes (x to the right, y up,
// z out of the screen, as the device stands at angle 0).
#pragma once

#include <cstdint>

struct vexSensorBackend {
    const char *name;
    // 1 when there is an accelerometer, 0 when there is none. Any thread.
    int32_t (*supported)(void);
    // Readings start (0) or cannot (1). On the OS thread.
    int32_t (*start)(void);
    void (*stop)(void);
    // 1: the newest reading since the last read is in *x, *y, *z; 0: none
    // new; -1: the sensor failed (it is stopped). On the OS thread.
    int32_t (*read)(float *x, float *y, float *z);
};

// Backends: the fake one for tests and --headless runs (scripted readings),
// and Linux's industrial-I/O sysfs devices.
const vexSensorBackend *vexSensorFake(void);
const vexSensorBackend *vexSensorIio(void);
