// Timers: the loader clock and per-thread one-shot timers. A thread's list is
// touched only by that thread, so it needs no lock; the global lock is held
// around a tick by the yield that runs it.
#include "exec/timer.h"

#include <atomic>
#include <cstring>

#include "base/error_slots.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/callbacks.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "loader/globals.h"
#include "memory/memory.h"

vexTimerGlobalsRecord vexTimerGlobals;

namespace {

constexpr int32_t kPriority = 1;
constexpr int64_t kOffsetCacheMs = 1000;

void fail(int32_t code) { vexErrorSet_internal(VEX_MODULE_TIMER, code, kPriority); }

// Other threads read the start while the loader's thread sets it.
std::atomic_ref<int64_t> loaderStart() { return std::atomic_ref<int64_t>(vexExecGlobals.loaderStartTime); }

vexTimerList *currentList() {
    uint32_t key = vexTimerGlobals.tlsKey;
    return key ? static_cast<vexTimerList *>(vexThreadTLSGet(key)) : nullptr;
}

void removeAt(vexTimerList *list, int32_t index) {
    int32_t last = list->count - 1;
    std::memmove(&list->entries[index], &list->entries[index + 1],
                 static_cast<size_t>(last - index) * sizeof list->entries[0]);
    list->entries[last] = {};
    --list->count;
}

int32_t findTimer(const vexTimerList *list, vexCallback fn, void *userData) {
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].fn == fn && list->entries[i].userData == userData) return i;
    }
    return -1;
}

}  // namespace

int64_t vexTimerGetMs_internal() {
    return vexTimerGetMs_platform() - loaderStart().load(std::memory_order_relaxed);
}

int32_t vexTimerInit() {
    vexInitGlobals(VEX_GLOBALS_TIMER, &vexTimerGlobals, sizeof vexTimerGlobals);
    if (vexTimerInit_platform() != 0) return 1;
    int64_t reading = vexTimerGetMs_platform();
    // Images that run one after another share one clock.
    if (loaderStart().load() == 0) loaderStart().store(reading);
    int64_t now = vexTimerGetMs_internal();
    vexDeviceGlobals.lastTickTime = now;
    vexDeviceGlobals.lastYieldTime = now;
    vexTimerGlobals.tlsKey = vexThreadTLSCreate();
    if (vexTimerGlobals.tlsKey == 0 || vexTimerInitTLS() != 0) {
        vexTimerTerminate();
        return 1;
    }
    return 0;
}

void vexTimerTerminate() {
    vexTimerTerminate_platform();
    vexTimerTermTLS();
    if (vexTimerGlobals.tlsKey) vexThreadTLSDestroy(vexTimerGlobals.tlsKey);
    vexFreeGlobals(VEX_GLOBALS_TIMER, &vexTimerGlobals, sizeof vexTimerGlobals);
}

int32_t vexTimerInitTLS() {
    uint32_t key = vexTimerGlobals.tlsKey;
    if (key == 0) return 1;
    // The loader's thread has its list from the module's start already.
    if (vexThreadTLSGet(key)) return 0;
    auto *list = static_cast<vexTimerList *>(vexMallocOS(static_cast<int32_t>(sizeof(vexTimerList)), 0));
    if (!list) return 1;
    std::memset(list, 0, sizeof *list);
    if (vexThreadTLSSet(key, list) != 0) {
        vexFreeOS(list);
        return 1;
    }
    return 0;
}

void vexTimerTermTLS() {
    uint32_t key = vexTimerGlobals.tlsKey;
    if (key == 0) return;
    // Timers still pending go with the list.
    vexFreeOS(vexThreadTLSGet(key));
    vexThreadTLSSet(key, nullptr);
}

void vexTimerTick(int64_t now) {
    vexTimerList *list = currentList();
    if (!list) return;
    // Taken out before the call: a callback may set or cancel timers, and one
    // it sets that is due already fires in this same tick.
    while (list->count > 0 && list->entries[0].due <= static_cast<uint64_t>(now)) {
        vexTimerEntry e = list->entries[0];
        removeAt(list, 0);
        vexCallbacksCall(e.fn, static_cast<void *>(nullptr), e.userData);
        vexDeviceNotifyEvent(vexThreadGetCurrent_internal());
    }
}

int32_t vexTimerGetTimeToNextActivation(int64_t now) {
    if (vexTimerGlobals.tlsKey == 0) {
        fail(VEX_ERR_NOT_AVAILABLE);
        return -1;
    }
    const vexTimerList *list = currentList();
    if (!list || list->count == 0) return kVexTimerNone;
    // In 64 bits: a timer more than 2^31 ms away is still ahead, not behind.
    int64_t left = static_cast<int64_t>(list->entries[0].due - static_cast<uint64_t>(now));
    if (left <= 0) return 0;
    return left > kVexTimerNone ? kVexTimerNone : static_cast<int32_t>(left);
}

// ---------------------------------------------------------------------------
// Exports.

int64_t vexTimerGetMs(void) { return vexTimerGetMs_internal(); }
int64_t vexTimerGetUST(void) { return vexTimerGetMs_internal(); }
int64_t vexTimerGetUTC(void) { return vexTimerGetUTC_platform(); }

int64_t vexTimerGetLocaltimeOffset(const int64_t *utcMs) {
    // Applications built before 4.33 always got the offset of the present.
    if (utcMs && vexDeviceVersionCheck(4, 33)) return vexTimerGetLocaltimeOffset_platform(utcMs);
    vexTimerGlobalsRecord &g = vexTimerGlobals;
    int64_t now = vexTimerGetMs_internal();
    if (!g.offsetCached || now - g.localOffsetTime > kOffsetCacheMs) {
        g.localOffset = vexTimerGetLocaltimeOffset_platform(nullptr);
        g.localOffsetTime = now;
        g.offsetCached = 1;
    }
    return g.localOffset;
}

int32_t vexTimerGetInt(int32_t property) {
    if (property == 0) return g_ClockRes;
    fail(VEX_ERR_ARGUMENT);
    return -1;
}

vexResult vexTimerSetTimer(uint32_t ms, vexCallback fn, void *userData) {
    vexTimerList *list = currentList();
    if (!list) {
        fail(VEX_ERR_NOT_AVAILABLE);
        return 1;
    }
    // Setting a timer again moves it.
    vexErrorDisable();
    vexTimerCancelTimer(fn, userData);
    vexErrorEnable();
    if (!fn) {
        fail(VEX_ERR_ARGUMENT);
        return 1;
    }
    if (list->count >= kVexTimerMaxPending) {
        fail(VEX_ERR_TABLE_FULL);
        return 1;
    }
    uint64_t due = static_cast<uint64_t>(vexTimerGetMs_internal()) + ms;
    int32_t at = list->count;
    while (at > 0 && list->entries[at - 1].due > due) --at;
    std::memmove(&list->entries[at + 1], &list->entries[at],
                 static_cast<size_t>(list->count - at) * sizeof list->entries[0]);
    list->entries[at] = {due, fn, userData};
    ++list->count;
    return 0;
}

vexResult vexTimerCancelTimer(vexCallback fn, void *userData) {
    vexTimerList *list = currentList();
    if (!list) {
        fail(VEX_ERR_NOT_AVAILABLE);
        return 1;
    }
    if (!fn) {
        fail(VEX_ERR_ARGUMENT);
        return 1;
    }
    int32_t i = findTimer(list, fn, userData);
    if (i < 0) {
        fail(VEX_ERR_NOT_FOUND);
        return 1;
    }
    removeAt(list, i);
    return 0;
}
