// The accelerometer module: the device's acceleration on three axes as
// integers (hundredths of m/s^2, negated), turned with the application's
// picture, optionally scaled, mirrored and smoothed.
#pragma once

#include <cstdint>

struct vexAccelerometerGlobalsRecord {
    // What the application reads: the smoothed readings, rounded. Written by
    // the OS thread once per reading, read by the application thread, so
    // both go through std::atomic_ref.
    int32_t accelX, accelY, accelZ;
    uint8_t flipX, flipY, flipZ;  // negate that axis
    uint8_t started;              // the application has started the sensor
    int32_t damping;              // weight of the previous value in percent, 0-99
    int32_t scale;                // percent; 0 leaves the values unscaled
    int32_t rotation;             // quarter turns between the sensor and the window, 0-3
    // The smoothed values in hundredths of a unit: kept finer than what is
    // read, so that a steady reading settles on itself.
    int64_t smoothX, smoothY, smoothZ;
};
extern vexAccelerometerGlobalsRecord vexAccelerometerGlobals;

// A new reading from the OS thread, already converted to integers.
void vexAccelerometerSetValues(int32_t x, int32_t y, int32_t z);
// From the OS thread: the quarter turns between the sensor and the window
// (any value, taken modulo 4); stored when it differs from the current one.
void vexAccelerometerSetRotation(int32_t quarterTurns);

// Platform layer.
int32_t vexAccelerometerInit_platform();
void vexAccelerometerTerminate_platform();
int32_t vexAccelerometerStart_platform();
void vexAccelerometerStop_platform();
// On the OS thread: one reading of the sensor in m/s^2, from the sensor
// service or an input script. The rotation follows the window's angle; the
// reading is converted and handed to vexAccelerometerSetValues.
void vexAccelerometerReading_platform(float ax, float ay, float az);
// On the OS thread, from each pass of its loop: while the sensor is started,
// reads the sensor service when 25 ms have passed since the last read.
// Gives the ms until the next read is due (-1: nothing to read).
int32_t vexAccelerometerPoll_platform(int64_t nowMs);
