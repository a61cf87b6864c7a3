// The Register and UnRegister functions each module publishes: the calling
// thread's registrations for that module's callbacks.
#include <atomic>

#include "base/error_slots.h"
#include "exec/callbacks.h"
#include "exports_decl.h"

namespace {

constexpr int32_t kNetworkOnline = 24;
constexpr int32_t kNetworkOffline = 25;

// Device callbacks of the network state. Nothing on this platform watches
// the network, so the count is all there is to start or stop.
std::atomic<int32_t> g_networkCallbacks{0};

bool isNetworkType(int32_t type) { return type == kNetworkOnline || type == kNetworkOffline; }

int32_t registerFor(uint32_t module, int32_t count, int32_t callbackId, vexCallback fn, void *userData) {
    return vexCallbacksRegister(static_cast<int32_t>(module), count, callbackId, reinterpret_cast<void *>(fn), userData,
                                false);
}

int32_t unregisterFor(uint32_t module, int32_t count, int32_t callbackId, vexCallback fn) {
    return vexCallbacksUnRegister(static_cast<int32_t>(module), count, callbackId, reinterpret_cast<void *>(fn),
                                  nullptr);
}

}  // namespace

int32_t vexDeviceNetworkOnlineCount() { return g_networkCallbacks.load(); }

// Modules and how many callbacks each has.
#define VEX_CALLBACK_PAIR(Name, module, count)                                                               \
    vexResult vex##Name##Register(int32_t callbackId, vexCallback fn, void *userData) {                     \
        return registerFor(module, count, callbackId, fn, userData);                                         \
    }                                                                                                        \
    vexResult vex##Name##UnRegister(int32_t callbackId, vexCallback fn) {                                    \
        return unregisterFor(module, count, callbackId, fn);                                                 \
    }

extern "C" {

vexResult vexDeviceRegister(int32_t type, vexCallback fn, void *userData) {
    const int32_t r = registerFor(VEX_MODULE_DEVICE, 32, type, fn, userData);
    if (r == 0 && isNetworkType(type)) g_networkCallbacks.fetch_add(1);
    return r;
}

vexResult vexDeviceUnRegister(int32_t type, vexCallback fn) {
    const int32_t r = unregisterFor(VEX_MODULE_DEVICE, 32, type, fn);
    if (r == 0 && isNetworkType(type) && g_networkCallbacks.load() > 0) g_networkCallbacks.fetch_sub(1);
    return r;
}

VEX_CALLBACK_PAIR(Surface, VEX_MODULE_SURFACE, 3)
VEX_CALLBACK_PAIR(Audio, VEX_MODULE_AUDIO, 3)
VEX_CALLBACK_PAIR(Pointer, VEX_MODULE_POINTER, 4)
VEX_CALLBACK_PAIR(Debug, VEX_MODULE_DEBUG, 2)
VEX_CALLBACK_PAIR(Video, VEX_MODULE_VIDEO, 3)
VEX_CALLBACK_PAIR(Keyboard, VEX_MODULE_KEYBOARD, 2)
VEX_CALLBACK_PAIR(GL, VEX_MODULE_GL, 2)

}  // extern "C"
