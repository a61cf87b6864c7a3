// The hooks the call thunks and the callback path run around runtime and
// application code: a locked runtime call takes the global lock (and is
// where a cancelled thread ends), an application callback runs without it.
#include "base/thread_record.h"
#include "device/device.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "exports_decl.h"

extern "C" void vexDeviceLoaderCallStartAs(int32_t decision, int32_t lock, void *fn) {
    if (decision == 2) return;
    if (lock) {
        vexGlobalLock();
        vexThreadCheckCancel();
    }
    if (vexDeviceTLSRecord *d = vexDeviceGetTLS()) d->currentCall = fn;
}

extern "C" void vexDeviceLoaderCallDoneAs(int32_t decision, int32_t lock) {
    if (decision == 2) return;
    if (lock) vexGlobalUnlock();
    if (vexDeviceTLSRecord *d = vexDeviceGetTLS()) d->currentCall = nullptr;
}

// Exported without the lock, so that an image can bracket a call itself.
extern "C" {
void vexDeviceLoaderCallStart(int32_t lock, void *function) {
    vexDeviceLoaderCallStartAs(vexStackSwitchIsDisabled(), lock, function);
}

void vexDeviceLoaderCallDone(int32_t lock) { vexDeviceLoaderCallDoneAs(vexStackSwitchIsDisabled(), lock); }
}

void vexDeviceCallbackStart() { vexGlobalUnlock(); }
void vexDeviceCallbackDone() { vexGlobalLock(); }
