// The vibration module.
#include "input/vibra.h"

#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("the vibration module drives the vibra service's motor");

int32_t vexVibraInit() { return 0; }
void vexVibraTerminate() {}
