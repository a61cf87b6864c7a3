// The extension services: forwarders to the registry, the error slots, the
// callback module and run-on-OS.
#include "exec/edk.h"

#include "base/error_slots.h"
#include "exec/thread.h"

// Passes an extension's calls on to the runtime with arguments and results unchanged, and keeps no
// state of its own. Callback registration is the exception: it first settles which application
// thread will own the callback. The variadic run-on-OS call packs its arguments and goes through
// the va_list one.
void vexEdkRegister(const char *name, void *const *functions, uint32_t tableSize, const uint32_t *flags,
                    vexExtInitFunc init, vexExtTerminateFunc terminate, int32_t globalsSize) {
    vexExtRegister(name, functions, tableSize, flags, init, terminate, globalsSize);
}

void *vexEdkGlobalsGet(uint32_t extensionId) { return vexExtGlobalsGet(extensionId); }

void vexEdkErrorSet(uint32_t extensionId, int32_t code, int32_t priority) {
    vexErrorSet_internal(extensionId, code, priority);
}

int32_t vexEdkErrorGet(uint32_t extensionId) { return vexErrorGet(extensionId); }

// Returns 0, or 1 when the registration fails or no owner can be found.
int32_t vexEdkCallbacksRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *userData,
                                bool unique) {
    if (vexThreadGetCurrent_internal())
        return vexCallbacksRegister(device, maxCallbackId, callbackId, fn, userData, unique);
    // Code on the OS thread works for the application thread whose request it
    // serves; the registration is that thread's.
    _vexThread *requester = vexThreadRunOnOSCaller();
    // With no owner nothing is registered; the device number doubles as the error slot, so the
    // caller finds the reason there.
    if (!requester) {
        vexErrorSet_internal(static_cast<uint32_t>(device), VEX_ERR_STATE, 1);
        return 1;
    }
    return vexCallbacksRegisterThread(device, maxCallbackId, callbackId, fn, userData, unique, requester);
}

// These registrations have no owner, so no thread lookup is needed here.
int32_t vexEdkCallbacksRegisterInternal(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                        void *userData, bool unique) {
    return vexCallbacksRegisterInternal(device, maxCallbackId, callbackId, fn, userData, unique);
}

int32_t vexEdkCallbacksUnRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                  void *specific) {
    return vexCallbacksUnRegister(device, maxCallbackId, callbackId, fn, specific);
}

// With dataSize 0 the pointer itself is queued, so data must stay valid until completionFn runs.
// On a result of 1 completionFn does not run, and the caller must release completionData itself.
int32_t vexEdkCallbacksEnqueue(int32_t device, int32_t callbackId, void *data, int32_t dataSize, void *specific,
                               bool oneShot, vexEventCompletion completionFn, void *completionData) {
    return vexCallbacksEnqueue(device, callbackId, data, dataSize, specific, oneShot, completionFn, completionData);
}

uint32_t vexEdkThreadRunOnOSV(vexRunOnOSFunc fn, int32_t argCount, va_list args) {
    return vexThreadRunOnOSVA(fn, false, argCount, args);
}

uint32_t vexEdkThreadRunOnOS(vexRunOnOSFunc fn, int32_t argCount, ...) {
    va_list ap;
    va_start(ap, argCount);
    // The result is held in r because va_end must run before returning.
    uint32_t r = vexEdkThreadRunOnOSV(fn, argCount, ap);
    va_end(ap);
    return r;
}
