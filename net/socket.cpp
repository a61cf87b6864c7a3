// The socket module's table of sockets and the application's calls on them:
// create, bind, listen, connect, accept, send and receive, names, options.
#include "net/socket.h"

#include <cstring>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/callbacks.h"
#include "exports_decl.h"
#include "loader/globals.h"

vexSocketGlobalsRecord vexSocketGlobals;

namespace {

vexSocketGlobalsRecord &G = vexSocketGlobals;

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_SOCKET); }

void setError(int32_t code, int32_t priority = 1) { vexErrorSet_internal(VEX_MODULE_SOCKET, code, priority); }

void *handleAsObject(int32_t handle) { return reinterpret_cast<void *>(static_cast<intptr_t>(handle)); }

// The open socket of handle, or null with the error of a bad handle (or of
// the module being off).
vexSocketRecord *lookup(int32_t handle, int32_t *slotOut = nullptr) {
    if (!moduleUp()) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return nullptr;
    }
    const int32_t slot = handle - kVexSocketHandleBase;
    if (slot < 0 || slot >= kVexSocketCount || !G.inUse[slot]) {
        setError(VEX_ERR_ARGUMENT, 2);
        return nullptr;
    }
    if (slotOut) *slotOut = slot;
    return &G.sockets[slot];
}

int32_t handleOf(int32_t slot) { return kVexSocketHandleBase + slot; }

// Takes a free slot for fd, searching on from the rotating index: the slot,
// or -1 when all are taken or the descriptor cannot be set up.
int32_t newSocket(int32_t fd) {
    int32_t slot = -1;
    for (int32_t i = 0; i < kVexSocketCount && slot < 0; ++i) {
        const int32_t s = (G.nextSlot + i) % kVexSocketCount;
        if (!G.inUse[s]) slot = s;
    }
    if (slot < 0) {
        setError(VEX_ERR_TABLE_FULL);
        return -1;
    }
    int32_t error = 0;
    const int32_t keepAlive = vexConfigGet("SockKeepAlive", 1);
    const int32_t noDelay = vexConfigGet("SockNoDelay", -1);
    if (vexSocketPrepare_platform(fd, keepAlive, noDelay, &error) != 0) {
        vexSocketSetMappedError(error, false);
        return -1;
    }
    G.nextSlot = (slot + 1) % kVexSocketCount;
    G.inUse[slot] = 1;
    vexSocketRecord &s = G.sockets[slot];
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    s.fd = fd;
    G.order[G.openCount++] = slot;
    return slot;
}

void notifyConnect(int32_t slot, int32_t result) {
    vexCallbacksEnqueue(VEX_MODULE_SOCKET, VEX_SOCKET_CB_CONNECT, &result, sizeof result, handleAsObject(handleOf(slot)),
                        true, nullptr, nullptr);
}

void notify(int32_t slot, int32_t callbackId) {
    vexCallbacksEnqueue(VEX_MODULE_SOCKET, callbackId, nullptr, 0, handleAsObject(handleOf(slot)), true, nullptr,
                        nullptr);
}

bool isRegistered(int32_t slot, int32_t callbackId) {
    return vexCallbacksIsRegistered(VEX_MODULE_SOCKET, callbackId, handleAsObject(handleOf(slot)), nullptr);
}

int32_t registerFor(int32_t handle, int32_t callbackId, vexSocketCallbackFunc fn, void *userData) {
    return vexCallbacksRegisterSpecific(VEX_MODULE_SOCKET, kVexSocketCallbackCount, callbackId,
                                        reinterpret_cast<void *>(fn), userData, true, handleAsObject(handle));
}

void unregisterFor(int32_t handle, int32_t callbackId, vexSocketCallbackFunc fn) {
    // Nothing there to remove is no error here.
    if (vexCallbacksIsRegistered(VEX_MODULE_SOCKET, callbackId, handleAsObject(handle), nullptr))
        vexCallbacksUnRegister(VEX_MODULE_SOCKET, kVexSocketCallbackCount, callbackId, reinterpret_cast<void *>(fn),
                               handleAsObject(handle));
}

// A connect attempt and what it means: 1 when connected. report: record
// the error of a pending or failed attempt.
int32_t tryConnect(int32_t slot, bool report) {
    vexSocketRecord &s = G.sockets[slot];
    int32_t error = 0;
    int32_t state;
    if (s.connecting && s.connectState == VEX_CONNECT_IN_PROGRESS) {
        // A second connect would only answer EALREADY: the socket's own
        // outcome says how it went.
        state = vexSocketConnectOutcome_platform(s.fd, &error);
    } else {
        state = vexSocketConnect_platform(s.fd, s.isLocal, &s.peer, &error);
    }
    switch (state) {
    case VEX_CONNECT_DONE:
        s.connecting = 0;
        s.bound = 1;
        notifyConnect(slot, 0);
        return 1;
    case VEX_CONNECT_IN_PROGRESS:
    case VEX_CONNECT_RETRY:
        s.connecting = 1;
        s.connectState = static_cast<uint8_t>(state);
        if (report) setError(error);
        return 0;
    default:
        s.connecting = 0;
        if (report) vexSocketSetMappedError(error, false);
        notifyConnect(slot, 1);
        return 0;
    }
}

void closeSlot(int32_t slot) {
    vexSocketRecord &s = G.sockets[slot];
    const int32_t handle = handleOf(slot);
    vexCallbacksUnRegisterDevice(VEX_MODULE_SOCKET, handleAsObject(handle));
    // A handle given out again must not receive this socket's events.
    vexCallbacksDropQueued(VEX_MODULE_SOCKET, -1, handleAsObject(handle));
    if (s.ownsPath) vexSocketUnlinkSocket_platform(s.boundPath);
    if (s.fd >= 0) vexSocketClose_platform(s.fd);
    s.fd = -1;
    for (int32_t i = 0; i < G.openCount; ++i) {
        if (G.order[i] != slot) continue;
        std::memmove(&G.order[i], &G.order[i + 1], sizeof G.order[0] * static_cast<size_t>(G.openCount - i - 1));
        --G.openCount;
        break;
    }
    for (int32_t i = 0; G.active && i < G.activeCount; ++i)
        if (G.active[i] == slot) G.active[i] = -1;
    G.inUse[slot] = 0;
}

bool badLength(int32_t n) {
    if (n >= 0) return false;
    setError(VEX_ERR_ARGUMENT);
    return true;
}

// The socket of a send or receive of length bytes at data, or null with the
// error recorded: an unknown handle, a bad length or buffer, a connect still
// pending.
vexSocketRecord *connectedFor(int32_t socket, const void *data, int32_t length) {
    vexSocketRecord *s = lookup(socket);
    if (!s || badLength(length)) return nullptr;
    if (!data && length > 0) {
        setError(VEX_ERR_ARGUMENT);
        return nullptr;
    }
    if (s->connecting) {
        setError(VEX_SOCKET_ERR_NOT_CONNECTED);
        return nullptr;
    }
    return s;
}

// The socket's own name (peer 0) or its peer's (1) into *address.
vexResult nameOf(int32_t socket, int32_t peer, vexInetAddress *address) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 1;
    if (!address) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    int32_t error = 0;
    if (vexSocketName_platform(s->fd, peer, address, &error) != 0) {
        vexSocketSetMappedError(error, false);
        return 1;
    }
    return 0;
}

}  // namespace

void vexSocketSetMappedError(int32_t err, bool quiet) {
    setError(err, quiet || err == VEX_SOCKET_ERR_WOULD_BLOCK ? 0 : 1);
}

bool vexSocketHostOrderPorts() {
    const vexDeviceGlobalsRecord &d = vexDeviceGlobals;
    return d.imageMajor < 2 || (d.imageMajor == 2 && d.imageMinor <= 4);
}

int32_t vexSocketInit() {
    vexInitGlobals(VEX_GLOBALS_SOCKET, &G, sizeof G);
    for (vexSocketRecord &s : G.sockets) s.fd = -1;
    return vexSocketInit_platform();
}

void vexSocketTerminate() {
    while (G.openCount > 0) closeSlot(G.order[G.openCount - 1]);
    vexSocketLookupTerminate();
    vexFreeGlobals(VEX_GLOBALS_SOCKET, &G, sizeof G);
}

void vexSocketTick() {
    if (!moduleUp()) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return;
    }
    vexSocketLookupTick();
    vexSocketPollEntry entries[kVexSocketCount];
    int32_t slots[kVexSocketCount];
    int32_t n = 0;
    // A copy of the order: a connect reported here may not close anything,
    // but the list is compacted by closes during the notifications below.
    int32_t order[kVexSocketCount];
    const int32_t count = G.openCount;
    std::memcpy(order, G.order, sizeof order[0] * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = order[i];
        vexSocketRecord &s = G.sockets[slot];
        if (!G.inUse[slot]) continue;
        bool waitConnect = false;
        if (s.connecting) {
            if (s.connectState == VEX_CONNECT_IN_PROGRESS) waitConnect = true;
            else tryConnect(slot, false);
        }
        const bool read = s.acceptArmed || isRegistered(slot, VEX_SOCKET_CB_READABLE);
        const bool write = waitConnect || isRegistered(slot, VEX_SOCKET_CB_WRITABLE);
        if (!read && !write) continue;
        entries[n] = {s.fd, read, write, 0, 0};
        slots[n] = slot;
        ++n;
    }
    if (n == 0) return;
    int32_t error = 0;
    if (vexSocketPoll_platform(entries, n, &error) != 0) {
        vexSocketSetMappedError(error, false);
        return;
    }
    G.active = slots;
    G.activeCount = n;
    // A callback delivered while an event is raised may close any socket:
    // each step looks again whether its socket is still open.
    auto open = [&](int32_t i) { return slots[i] >= 0 && G.inUse[slots[i]]; };
    for (int32_t i = 0; i < n; ++i) {
        if (!open(i)) continue;
        vexSocketRecord &s = G.sockets[slots[i]];
        if (entries[i].writable) {
            if (s.connecting && s.connectState == VEX_CONNECT_IN_PROGRESS) tryConnect(slots[i], false);
            if (open(i) && isRegistered(slots[i], VEX_SOCKET_CB_WRITABLE)) notify(slots[i], VEX_SOCKET_CB_WRITABLE);
        }
        if (!open(i) || !entries[i].readable) continue;
        if (s.acceptArmed) {
            s.acceptArmed = 0;
            notify(slots[i], VEX_SOCKET_CB_ACCEPT);
        }
        if (open(i)) notify(slots[i], VEX_SOCKET_CB_READABLE);
    }
    G.active = nullptr;
    G.activeCount = 0;
}

extern "C" {

int32_t vexSocketCreate(int32_t type, int32_t local) {
    if (!moduleUp()) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return 0;
    }
    if (type < 0 || type > 1) {
        setError(VEX_ERR_ARGUMENT);
        return 0;
    }
    if (local < 0 || local > 1) {
        setError(VEX_ERR_STATE);
        return 0;
    }
    if (G.openCount >= kVexSocketCount) {
        setError(VEX_ERR_TABLE_FULL);
        return 0;
    }
    int32_t error = 0;
    const int32_t fd = vexSocketOpen_platform(local, type, &error);
    if (fd < 0) {
        vexSocketSetMappedError(error, false);
        return 0;
    }
    const int32_t slot = newSocket(fd);
    if (slot < 0) {
        vexSocketClose_platform(fd);
        return 0;
    }
    G.sockets[slot].type = static_cast<uint8_t>(type);
    G.sockets[slot].isLocal = static_cast<uint8_t>(local);
    return handleOf(slot);
}

vexResult vexSocketClose(int32_t socket) {
    int32_t slot = 0;
    if (!lookup(socket, &slot)) return 1;
    closeSlot(slot);
    return 0;
}

vexResult vexSocketBind(int32_t socket, const vexInetAddress *address, vexBool reuseAddress) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 1;
    if (s->bound) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    int32_t error = 0;
    char path[sizeof s->boundPath] = {};
    if (vexSocketBind_platform(s->fd, s->isLocal, address, reuseAddress, path, &error) != 0) {
        vexSocketSetMappedError(error, false);
        return 1;
    }
    s->bound = 1;
    if (path[0] != '\0') {
        std::memcpy(s->boundPath, path, sizeof path);
        s->ownsPath = 1;
    }
    return 0;
}

vexResult vexSocketListen(int32_t socket, int32_t backlog) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 1;
    int32_t error = 0;
    if (vexSocketListen_platform(s->fd, backlog, &error) != 0) {
        vexSocketSetMappedError(error, false);
        return 1;
    }
    s->acceptArmed = 1;
    return 0;
}

vexResult vexSocketConnect(int32_t socket, const vexInetAddress *address, vexSocketCallbackFunc fn, void *userData) {
    int32_t slot = 0;
    vexSocketRecord *s = lookup(socket, &slot);
    if (!s) return 1;
    if (!address) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    if (fn) {
        unregisterFor(socket, VEX_SOCKET_CB_CONNECT, fn);
        if (registerFor(socket, VEX_SOCKET_CB_CONNECT, fn, userData) != 0) return 1;
    }
    std::memcpy(static_cast<void *>(&s->peer), address, sizeof s->peer);
    s->connectState = VEX_CONNECT_RETRY;
    s->connecting = 1;
    return tryConnect(slot, true) ? 0 : 1;
}

int32_t vexSocketAccept(int32_t socket, vexInetAddress *address, vexSocketCallbackFunc fn, void *userData) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 0;
    if (G.openCount >= kVexSocketCount) {
        setError(VEX_ERR_TABLE_FULL);
        return 0;
    }
    if (fn) unregisterFor(socket, VEX_SOCKET_CB_ACCEPT, fn);
    int32_t error = 0;
    const int32_t fd = vexSocketAccept_platform(s->fd, address, &error);
    if (fd < 0) {
        vexSocketSetMappedError(error, true);
        if (fn) registerFor(socket, VEX_SOCKET_CB_ACCEPT, fn, userData);
        return 0;
    }
    s->acceptArmed = 1;
    const int32_t slot = newSocket(fd);
    if (slot < 0) {
        vexSocketClose_platform(fd);
        return 0;
    }
    vexSocketRecord &n = G.sockets[slot];
    n.type = 0;
    n.isLocal = s->isLocal;
    n.bound = 1;
    return handleOf(slot);
}

int32_t vexSocketSend(int32_t socket, const void *data, int32_t length) {
    vexSocketRecord *s = connectedFor(socket, data, length);
    if (!s) return -1;
    int32_t error = 0;
    const int32_t n = vexSocketSend_platform(s->fd, data, length, &error);
    if (n < 0) vexSocketSetMappedError(error, false);
    return n;
}

int32_t vexSocketRecv(int32_t socket, void *buffer, int32_t size) {
    vexSocketRecord *s = connectedFor(socket, buffer, size);
    if (!s) return -1;
    int32_t error = 0;
    const int32_t n = vexSocketRecv_platform(s->fd, buffer, size, &error);
    if (n < 0) vexSocketSetMappedError(error, false);
    return n;
}

int32_t vexSocketSendTo(int32_t socket, const void *data, int32_t length, int32_t, const vexInetAddress *address) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return -1;
    if (s->type != 1) {
        setError(VEX_ERR_STATE);
        return -1;
    }
    if (badLength(length)) return -1;
    if (!address || (!data && length > 0)) {
        setError(VEX_ERR_ARGUMENT);
        return -1;
    }
    int32_t error = 0;
    const int32_t n = vexSocketSendTo_platform(s->fd, s->isLocal, data, length, address, &error);
    if (n < 0) {
        vexSocketSetMappedError(error, false);
        return -1;
    }
    s->bound = 1;
    return n;
}

int32_t vexSocketRecvFrom(int32_t socket, void *buffer, int32_t size, int32_t, vexInetAddress *address) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return -1;
    if (s->type != 1) {
        setError(VEX_ERR_STATE);
        return -1;
    }
    if (badLength(size)) return -1;
    if (!s->bound || (!buffer && size > 0)) {
        setError(VEX_ERR_ARGUMENT);
        return -1;
    }
    int32_t error = 0;
    const int32_t n = vexSocketRecvFrom_platform(s->fd, buffer, size, address, &error);
    if (n < 0) vexSocketSetMappedError(error, false);
    return n;
}

vexResult vexSocketReadable(int32_t socket, vexSocketCallbackFunc fn, void *userData) {
    if (!lookup(socket)) return 1;
    if (!fn) {
        unregisterFor(socket, VEX_SOCKET_CB_READABLE, nullptr);
        return 0;
    }
    return registerFor(socket, VEX_SOCKET_CB_READABLE, fn, userData);
}

vexResult vexSocketWritable(int32_t socket, vexSocketCallbackFunc fn, void *userData) {
    if (!lookup(socket)) return 1;
    if (!fn) {
        unregisterFor(socket, VEX_SOCKET_CB_WRITABLE, nullptr);
        return 0;
    }
    return registerFor(socket, VEX_SOCKET_CB_WRITABLE, fn, userData);
}

vexResult vexSocketGetLocalName(int32_t socket, vexInetAddress *address) { return nameOf(socket, 0, address); }

vexResult vexSocketGetPeerName(int32_t socket, vexInetAddress *address) { return nameOf(socket, 1, address); }

VEX_PCS vexResult vexSocketSetOpt(int32_t socket, int32_t option, const void *value, int32_t length) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 1;
    if (!value || length <= 0 || option < 1 || option > 5) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    return vexSocketSetOpt_platform(s->fd, option, value, length);
}

VEX_PCS vexResult vexSocketGetOpt(int32_t socket, int32_t option, void *value, int32_t *length) {
    vexSocketRecord *s = lookup(socket);
    if (!s) return 1;
    if (!value || !length || *length <= 0 || option < 1 || option > 5) {
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
    return vexSocketGetOpt_platform(s->fd, option, value, length);
}

int32_t vexSocketGetInt(int32_t property) {
    if (!moduleUp()) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return -1;
    }
    switch (property) {
    case 0: return kVexSocketCount;
    case 1:
    case 2: {
        vexSocketInterface list[32];
        const int32_t n = g_vexSocketInterfaceLister ? g_vexSocketInterfaceLister(list, 32)
                                                     : vexSocketListInterfaces_platform(list, 32);
        bool up = false, addressed = false;
        for (int32_t i = 0; i < n && i < 32; ++i) {
            // What counts: a real interface with an IPv4 address.
            if (list[i].loopback || !list[i].hasIPv4) continue;
            addressed = true;
            if (list[i].up) up = true;
        }
        if (property == 1) return up ? 1 : 0;
        return addressed ? 2 : 1;
    }
    case 6: return 1;
    default:
        setError(VEX_ERR_ARGUMENT);
        return -1;
    }
}

const char *vexSocketGetString(int32_t property) {
    char *out = G.stringBuffer;
    out[0] = '\0';
    if (!moduleUp()) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return "";
    }
    int32_t failed = 0;
    switch (property) {
    case 3: failed = vexSocketDomainName_platform(out, 64); break;
    case 4: failed = vexSocketHostName_platform(out, 64); break;
    case 5: break;
    default: failed = 1; break;
    }
    if (failed) {
        out[0] = '\0';
        setError(VEX_ERR_ARGUMENT);
    }
    return out;
}

}  // extern "C"
