// Stand-in for the callback queue: it keeps the types of the device events it
// was asked to queue. Device events come from the OS thread, tests read them
// from another, so the record is locked.
#include <mutex>
#include <vector>

#include "device/device.h"
#include "device/standin.h"
#include "exec/callbacks.h"

VEX_STANDIN("the callback module queues events for the threads that registered");

namespace {
std::mutex g_lock;
std::vector<int32_t> &queued() {
    static std::vector<int32_t> q;
    return q;
}
}  // namespace

void vexCallbacksQueueDeviceEvent(int32_t type) {
    if (type == 2) vexDeviceGlobals.quitRequest = 1;
    std::lock_guard<std::mutex> hold(g_lock);
    queued().push_back(type);
}

void vexCallbacksUnregisterAll() {}

int32_t vexCallbacksQueuedCount() {
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<int32_t>(queued().size());
}

int32_t vexCallbacksQueuedType(int32_t index) {
    std::lock_guard<std::mutex> hold(g_lock);
    return index >= 0 && index < static_cast<int32_t>(queued().size()) ? queued()[index] : -1;
}

void vexCallbacksQueuedClear() {
    std::lock_guard<std::mutex> hold(g_lock);
    queued().clear();
}
