// The accelerometer module.
#include "input/accelerometer.h"

#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("the accelerometer module smooths the sensor's readings");

int32_t vexAccelerometerInit() { return 0; }
void vexAccelerometerTerminate() {}
void vexAccelerometerSetValues(int32_t, int32_t, int32_t) {}
void vexAccelerometerReading_platform(float, float, float) {}
int32_t vexAccelerometerPoll_platform(int64_t) { return -1; }
