// One application function called as a callback: the global lock given up
// around it, on the game stack, and the thread's yield state kept, so that
// whatever the function calls in turn sees the thread as running
// application code outside any yield.
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/stack_switch.h"

void vexCallbacksEnter(vexCallbackFrame *frame) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    frame->device = t;
    if (!t) return;
    frame->currentCall = t->currentCall;
    frame->insideYield = t->insideYield;
    t->insideYield = 0;
    vexDeviceCallbackStart();
}

void vexCallbacksLeave(const vexCallbackFrame *frame) {
    vexDeviceTLSRecord *t = frame->device;
    if (!t) return;
    vexDeviceCallbackDone();
    t->currentCall = frame->currentCall;
    t->insideYield = frame->insideYield;
}

int64_t vexCallbacksInvoke(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
    vexCallbackFrame frame;
    vexCallbacksEnter(&frame);
    int64_t r = vexStackSwitchCallCallback(fn, a1, a2, a3, a4, a5, 0, 0);
    vexCallbacksLeave(&frame);
    return r;
}
