// The device module's tick, run from each full yield, with the screen's
// keep-awake; and the platform events that extensions handle themselves:
// event kinds the OS loop has no use for go to the callbacks registered for
// them, in registration order.
#include <atomic>
#include <mutex>
#include <vector>

#include "audio/sound.h"
#include "device/device.h"
#include "device/standin.h"
#include "exports_decl.h"
#include "net/socket.h"

namespace {

constexpr int64_t kKeepAwakeSeconds = 10;

struct Domain {
    int32_t domain;
    vexDeviceDomainCallback callback;
};

// Registered from application threads, read on the OS thread.
std::mutex g_domainsLock;
std::vector<Domain> *g_domains;

// Where the screen's idle mode goes until the window service has it.
VEX_STANDIN("the window service keeps the screen awake");
std::atomic<int32_t> g_idleMode;

void setIdleMode(int32_t mode) { g_idleMode = mode; }

int64_t wholeSeconds(int64_t ms) { return ms / 1000; }

}  // namespace

void vexDeviceDomainsCreate_platform() {
    std::lock_guard<std::mutex> hold(g_domainsLock);
    if (!g_domains) g_domains = new std::vector<Domain>();
}

void vexDeviceDomainsDestroy_platform() {
    std::lock_guard<std::mutex> hold(g_domainsLock);
    delete g_domains;
    g_domains = nullptr;
}

int32_t vexDeviceRegisterEventCallBack(int32_t domain, vexDeviceDomainCallback callback) {
    std::lock_guard<std::mutex> hold(g_domainsLock);
    if (!g_domains) return 1;
    if (callback) {
        g_domains->push_back({domain, callback});
    } else {
        std::erase_if(*g_domains, [domain](const Domain &d) { return d.domain == domain; });
    }
    return 0;
}

bool vexDeviceDispatchExternal_platform(int32_t domain, const void *event) {
    // The callbacks run outside the lock: one may register or remove.
    std::vector<vexDeviceDomainCallback> targets;
    {
        std::lock_guard<std::mutex> hold(g_domainsLock);
        if (!g_domains) return false;
        for (const Domain &d : *g_domains)
            if (d.domain == domain) targets.push_back(d.callback);
    }
    for (vexDeviceDomainCallback cb : targets) cb(domain, event);
    return !targets.empty();
}

void vexDeviceBacklightOn_platform(int64_t now) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    if (!g.keepAwake) setIdleMode(1);
    g.keepAwake = 1;
    g.backlightOnTime = static_cast<int32_t>(wholeSeconds(now));
}

void vexDeviceTick(int64_t now) {
    VEX_STANDIN("the video and audio modules tick here, after the sound");
    vexSocketTick();
    vexSoundTick(now);
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    if (g.keepAwake && wholeSeconds(now) > g.backlightOnTime + kKeepAwakeSeconds) {
        setIdleMode(0);
        g.keepAwake = 0;
        g.backlightOnTime = 0;
    }
}

int32_t vexDeviceIdleMode_platform() { return g_idleMode; }
