// The hooks the call thunks and the callback path run around runtime and
// application code.
#include "device/device.h"
#include "device/standin.h"
#include "exec/global_lock.h"

VEX_STANDIN("the call hooks take the lock, honour cancellation and the sound exemption");
void vexDeviceCallbackStart() {}
void vexDeviceCallbackDone() {}
