// Error codes. A code is recorded only while application code runs on the
// thread (the enable count is positive), so failures inside the runtime's own
// calls never reach the application.
#include "base/error_slots.h"

// Keeps the last error code of each module, routed by who is calling. A thread with no device
// record overwrites the single pending record, whatever the enable count; otherwise built-in
// modules use the thread's own arrays, and larger module numbers are looked up by hash through the
// installed finder.
vexErrorPendingRecord g_vexErrorPending;

namespace {

std::atomic<vexErrorSlotFinder> g_finder{nullptr};

bool extensionSlot(uint32_t hash, std::atomic<int32_t> **code, std::atomic<int32_t> **priority) {
    // Loaded once, so the null test and the call use the same pointer even if the finder is
    // replaced meanwhile.
    vexErrorSlotFinder f = g_finder.load();
    return f && f(hash, code, priority);
}

}  // namespace

void vexErrorSetExtensionSlotFinder(vexErrorSlotFinder finder) { g_finder.store(finder); }

void vexErrorSet_internal(uint32_t module, int32_t code, int32_t priority) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) {
        g_vexErrorPending.module = module;
        g_vexErrorPending.code = code;
        g_vexErrorPending.priority = priority;
        return;
    }
    if (t->errorEnable <= 0) return;
    // Nothing called while recording may record in turn.
    --t->errorEnable;
    if (module < kVexBuiltinModules) {
        t->errorCode[module] = code;
        t->errorPriority[module] = priority;
    } else {
        std::atomic<int32_t> *c, *p;
        // On false, c and p are unset and the error is dropped.
        if (extensionSlot(module, &c, &p)) {
            c->store(code);
            p->store(priority);
        }
    }
    ++t->errorEnable;
}

// Unlike vexErrorGet, leaves the code in place; text only ever receives an empty string.
int32_t vexErrorPeek(uint32_t module, char *text) {
    if (text) text[0] = '\0';
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return 0;
    if (module < kVexBuiltinModules) return t->errorCode[module];
    std::atomic<int32_t> *c, *p;
    return extensionSlot(module, &c, &p) ? c->load() : 0;
}

int32_t vexErrorGet(uint32_t module) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return 0;
    if (module < kVexBuiltinModules) {
        int32_t code = t->errorCode[module];
        t->errorCode[module] = 0;
        return code;
    }
    std::atomic<int32_t> *c, *p;
    // Reading and clearing in one atomic step keeps a code stored concurrently from being lost.
    return extensionSlot(module, &c, &p) ? c->exchange(0) : 0;
}

void vexErrorEnable() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) ++t->errorEnable;
}

void vexErrorDisable() {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) --t->errorEnable;
}

// Calls nest: from a count of 1, two begins give -1, and the first end gives 0, which still blocks
// recording.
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
