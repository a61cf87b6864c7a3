// Error codes. A code is recorded only while application code runs on the
// thread (the enable count is positive), so failures inside the runtime's own
// calls never reach the application.
#include "device/error.h"

#include "device/device.h"
#include "config/config.h"
#include "device/standin.h"
#include "loader/globals.h"

namespace {

// Extensions keep their error in their registry record; until the registry
// exists no extension is registered, so their codes are dropped.
VEX_STANDIN("the extension registry's record holds the extension's error");
bool extensionSlot(uint32_t hash, int32_t **code, int32_t **priority) {
    (void)hash;
    (void)code;
    (void)priority;
    return false;
}

}  // namespace

void vexErrorSet_internal(uint32_t module, int32_t code, int32_t priority) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) {
        // The OS thread has no record: the error waits there until the work
        // it did for an application thread is handed back.
        vexDeviceGlobals.pendingModule = module;
        vexDeviceGlobals.pendingCode = code;
        vexDeviceGlobals.pendingPriority = priority;
        return;
    }
    if (t->errorEnable <= 0) return;
    // Nothing called while recording may record in turn.
    --t->errorEnable;
    if (module < kVexBuiltinModules) {
        t->errorCode[module] = code;
        t->errorPriority[module] = priority;
    } else {
        int32_t *c, *p;
        if (extensionSlot(module, &c, &p)) {
            *c = code;
            *p = priority;
        }
    }
    ++t->errorEnable;
}

int32_t vexErrorPeek(uint32_t module, char *text) {
    if (text) text[0] = '\0';
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return 0;
    if (module < kVexBuiltinModules) return t->errorCode[module];
    int32_t *c, *p;
    return extensionSlot(module, &c, &p) ? *c : 0;
}

int32_t vexErrorGet(uint32_t module) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return 0;
    int32_t *c, *p;
    int32_t *slot = module < kVexBuiltinModules ? &t->errorCode[module]
                    : extensionSlot(module, &c, &p) ? c
                                                   : nullptr;
    if (!slot) return 0;
    int32_t code = *slot;
    *slot = 0;
    return code;
}

void vexErrorEnable() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) ++t->errorEnable;
}

void vexErrorDisable() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) --t->errorEnable;
}

void vexInternalCallBegin() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) {
        --t->errorEnable;
        ++t->internalDepth;
    }
}

void vexInternalCallEnd() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) {
        ++t->errorEnable;
        --t->internalDepth;
    }
}

int32_t vexErrorInit() {
    vexInitGlobals(VEX_GLOBALS_DEVICE, &vexDeviceGlobals, sizeof vexDeviceGlobals);
    int32_t level = 2;
    if (vexConfigGetIntVEX("SysTraceError", &level) != 0) level = 2;
    vexDeviceGlobals.traceErrorLevel = level;
    return 0;
}

void vexErrorTerminate() {}
