// Host-name lookups: one at a time on a thread of their own, or at once on
// the caller's thread. The lookup thread knows nothing of the runtime: it
// resolves its own copy of the name and leaves (generation, address) where
// the tick finds it, and only the tick writes the application's record.
#include <cstring>
#include <mutex>
#include <new>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "exec/callbacks.h"
#include "exports_decl.h"
#include "net/socket.h"

vexSocketResolver g_vexSocketResolver = nullptr;

namespace {

vexSocketGlobalsRecord &G = vexSocketGlobals;

// Shared with lookup threads, which may outlive a module's life: a
// cancelled one is detached and may still finish after the module ended.
struct Shared {
    std::mutex lock;
    uint32_t counter = 0;  // the last generation given out, for the process
    uint32_t wanted = 0;   // the generation whose result is still wanted
    uint32_t finished = 0; // the generation of the result below, 0 if none
    uint32_t ip = 0;
};
Shared g_shared;

// The running lookup's thread, touched under the global lock only.
void *g_thread = nullptr;

struct Job {
    uint32_t generation;
    char name[kVexSocketNameMax + 1];
};

void setError(int32_t code, int32_t priority = 1) { vexErrorSet_internal(VEX_MODULE_SOCKET, code, priority); }

int32_t resolve(const char *name, uint32_t *ip) {
    *ip = 0;
    return g_vexSocketResolver ? g_vexSocketResolver(name, ip) : vexSocketResolve_platform(name, ip);
}

void runLookup(void *arg) {
    Job *job = static_cast<Job *>(arg);
    uint32_t ip = 0;
    if (resolve(job->name, &ip) != 0) ip = 0;
    {
        std::lock_guard<std::mutex> hold(g_shared.lock);
        // A cancelled lookup's answer is dropped here, unseen.
        if (g_shared.wanted == job->generation) {
            g_shared.finished = job->generation;
            g_shared.ip = ip;
        }
    }
    delete job;
}

// A new generation: whatever runs now is no longer wanted.
uint32_t nextGeneration() {
    std::lock_guard<std::mutex> hold(g_shared.lock);
    uint32_t g = ++g_shared.counter;
    if (g == 0) g = ++g_shared.counter;
    g_shared.wanted = g;
    g_shared.finished = 0;
    return g;
}

void dropThread() {
    if (!g_thread) return;
    vexSocketThreadDetach_platform(g_thread);
    g_thread = nullptr;
}

void raise(vexInetAddress *address) {
    vexCallbacksEnqueue(VEX_MODULE_SOCKET, VEX_SOCKET_CB_LOOKUP, address, 0, nullptr, true, nullptr, nullptr);
}

}  // namespace

void vexSocketLookupTick() {
    uint32_t ip = 0;
    {
        std::lock_guard<std::mutex> hold(g_shared.lock);
        if (g_shared.finished == 0 || g_shared.finished != G.lookupGeneration) return;
        ip = g_shared.ip;
        g_shared.finished = 0;
        g_shared.wanted = 0;
    }
    // Its result is published: the thread has nothing left but to end.
    if (g_thread) vexSocketThreadJoin_platform(g_thread);
    g_thread = nullptr;
    vexInetAddress *record = G.lookupResult;
    G.lookupGeneration = 0;
    G.lookupResult = nullptr;
    if (record) record->ip = ip;
    raise(ip != 0 ? record : nullptr);
}

void vexSocketLookupTerminate() {
    nextGeneration();
    dropThread();
    G.lookupGeneration = 0;
    G.lookupResult = nullptr;
}

extern "C" {

vexResult vexInetLookup(const char *name, vexInetAddress *address, vexCallback fn, void *userData) {
    if (!vexDeviceIsInitialised(VEX_BIT_SOCKET)) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return 1;
    }
    if (!name || !address || strnlen(name, kVexSocketNameMax + 1) > static_cast<size_t>(kVexSocketNameMax)) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    if (vexCallbacksIsRegistered(VEX_MODULE_SOCKET, VEX_SOCKET_CB_LOOKUP, nullptr, nullptr)) {
        setError(VEX_SOCKET_ERR_BUSY);
        return 1;
    }
    std::memset(static_cast<void *>(address), 0, sizeof *address);
    if (!fn) {
        uint32_t ip = 0;
        if (resolve(name, &ip) != 0 || ip == 0) {
            address->ip = 0;
            raise(nullptr);
            setError(VEX_SOCKET_ERR_HOST_NOT_FOUND);
            return 1;
        }
        address->ip = ip;
        raise(address);
        return 0;
    }
    if (vexCallbacksRegister(VEX_MODULE_SOCKET, kVexSocketCallbackCount, VEX_SOCKET_CB_LOOKUP,
                             reinterpret_cast<void *>(fn), userData, true) != 0)
        return 1;
    Job *job = new (std::nothrow) Job;
    const uint32_t generation = nextGeneration();
    if (job) {
        std::memset(job->name, 0, sizeof job->name);
        std::memcpy(job->name, name, strnlen(name, kVexSocketNameMax));
        job->generation = generation;
    }
    // A finished thread not yet reported, or one cancelled: let it go.
    dropThread();
    void *thread = nullptr;
    if (!job || vexSocketThreadStart_platform(runLookup, job, &thread) != 0) {
        delete job;
        nextGeneration();
        vexCallbacksUnRegister(VEX_MODULE_SOCKET, kVexSocketCallbackCount, VEX_SOCKET_CB_LOOKUP,
                               reinterpret_cast<void *>(fn), nullptr);
        setError(VEX_ERR_PLATFORM);
        return 1;
    }
    g_thread = thread;
    G.lookupGeneration = generation;
    G.lookupResult = address;
    G.lookupFn = reinterpret_cast<void *>(fn);
    G.lookupUserData = userData;
    return 0;
}

void vexInetLookupCancel(void) {
    if (!vexDeviceIsInitialised(VEX_BIT_SOCKET)) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return;
    }
    if (vexCallbacksIsRegistered(VEX_MODULE_SOCKET, VEX_SOCKET_CB_LOOKUP, nullptr, nullptr))
        vexCallbacksUnRegister(VEX_MODULE_SOCKET, kVexSocketCallbackCount, VEX_SOCKET_CB_LOOKUP, nullptr, nullptr);
    // A result raised already but not yet delivered goes too.
    vexCallbacksDropQueued(VEX_MODULE_SOCKET, VEX_SOCKET_CB_LOOKUP, nullptr);
    nextGeneration();
    dropThread();
    G.lookupGeneration = 0;
    G.lookupResult = nullptr;
}

}  // extern "C"
