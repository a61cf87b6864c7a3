// The accelerometer module: the device's acceleration on three axes as
// integers (hundredths of m/s^2, negated), turned with the application's
// picture, optionally scaled, mirrored and smoothed.
#pragma once

#include <cstdint>

// A new reading from the OS thread, already converted to integers.
void vexAccelerometerSetValues(int32_t x, int32_t y, int32_t z);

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
