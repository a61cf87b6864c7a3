// The pointer module.
#include "input/pointer.h"

#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("the pointer module keeps its buttons and touch slots");

int32_t vexPointerInit() { return 0; }
void vexPointerTerminate() {}
void vexPointerSetButtonState(int32_t, int32_t, int32_t, int32_t) {}
void vexPointerSetPos(int32_t, int32_t, int32_t) {}
void vexPointerSetTouchState(int32_t, int32_t, int32_t, int32_t) {}
bool vexPointerIsButtonDown(int32_t) { return false; }
