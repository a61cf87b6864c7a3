// Device callbacks as an application thread sees them: a recorder
// registered for some types on the calling thread (which needs a thread
// record), and what it was called with when the thread drained its queue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exports_decl.h"

namespace vextest {

inline thread_local std::vector<int32_t> t_deviceEvents;

inline int32_t VEX_PCS recordDeviceEvent(void *, void *user) {
    t_deviceEvents.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(user)));
    return 0;
}

// 0 when every type was registered.
inline int32_t watchDeviceEvents(std::initializer_list<int32_t> types) {
    t_deviceEvents.clear();
    int32_t r = 0;
    for (int32_t type : types)
        r |= vexDeviceRegister(type, recordDeviceEvent, reinterpret_cast<void *>(static_cast<intptr_t>(type)));
    return r;
}

// Drains the calling thread's queue as its yield would (under the global
// lock) and gives the types delivered so far, oldest first.
inline std::vector<int32_t> deliveredDeviceEvents() {
    const bool held = vexGlobalLockHeldByCaller();
    if (!held) vexGlobalLock();
    vexCallbacksDispatch();
    if (!held) vexGlobalUnlock();
    return t_deviceEvents;
}

}  // namespace vextest
