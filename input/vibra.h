// The vibration module: the vibra service's motor, when there is one;
// without one every request to vibrate is refused with error 5.
#pragma once

#include <cstdint>

struct vexVibraGlobalsRecord {
    int32_t property2;  // the value last given to property 2
};
extern vexVibraGlobalsRecord vexVibraGlobals;

// Platform layer.
int32_t vexVibraInit_platform();
void vexVibraTerminate_platform();
int32_t vexVibraVibrate_platform(uint8_t level, uint32_t duration);
void vexVibraStop_platform();
int32_t vexVibraGetInt_platform(int32_t property);
int32_t vexVibraSetInt_platform(int32_t property, int32_t value);
