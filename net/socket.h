// The socket module: up to 32 non-blocking TCP, UDP and local sockets of
// the application, readiness found by the tick, host names resolved on a
// lookup thread of their own.
#pragma once

#include <cstdint>

#include "vex/socket.h"
#include "vex/types.h"

static_assert(sizeof(vexInetAddress) == 268, "the address record is 268 bytes");

constexpr int32_t kVexSocketCount = 32;
constexpr int32_t kVexSocketHandleBase = 3000;
constexpr int32_t kVexSocketCallbackCount = 5;
// The longest host name a lookup takes.
constexpr int32_t kVexSocketNameMax = 253;

// Callback numbers of the module.
enum vexSocketCallbackId : int32_t {
    VEX_SOCKET_CB_LOOKUP = 0,
    VEX_SOCKET_CB_CONNECT = 1,
    VEX_SOCKET_CB_ACCEPT = 2,
    VEX_SOCKET_CB_READABLE = 3,
    VEX_SOCKET_CB_WRITABLE = 4,
};

// The module's own error codes.
enum vexSocketError : int32_t {
    VEX_SOCKET_ERR_WOULD_BLOCK = 1000,
    VEX_SOCKET_ERR_IN_PROGRESS = 1001,
    VEX_SOCKET_ERR_BUSY = 1002,
    VEX_SOCKET_ERR_NOT_SOCKET = 1003,
    VEX_SOCKET_ERR_ADDRESS_IN_USE = 1005,
    VEX_SOCKET_ERR_UNREACHABLE = 1006,
    VEX_SOCKET_ERR_RESET = 1007,
    VEX_SOCKET_ERR_CONNECTED = 1008,
    VEX_SOCKET_ERR_NOT_CONNECTED = 1009,
    VEX_SOCKET_ERR_PIPE = 1010,
    VEX_SOCKET_ERR_TIMED_OUT = 1011,
    VEX_SOCKET_ERR_REFUSED = 1012,
    VEX_SOCKET_ERR_HOST_NOT_FOUND = 1013,
};

// How a connect stands after an attempt.
enum vexSocketConnectState : int32_t {
    VEX_CONNECT_DONE = 0,         // connected
    VEX_CONNECT_IN_PROGRESS = 1,  // wait for writability, then read the outcome
    VEX_CONNECT_RETRY = 2,        // try connect again at the next tick
    VEX_CONNECT_FAILED = 3,
};

struct vexSocketRecord {
    int32_t fd;  // -1 after close
    uint8_t type;  // 0 TCP, 1 UDP
    uint8_t connecting;  // a connect is pending
    uint8_t bound;  // connected, bound, or has sent a datagram
    uint8_t isLocal;
    uint8_t acceptArmed;  // listening, the next waiting connection not yet reported
    uint8_t connectState;  // vexSocketConnectState of a pending connect
    uint8_t ownsPath;  // bound to boundPath, which close removes
    uint8_t reserved;
    vexInetAddress peer;  // the address given to the last connect
    char boundPath[128];
};

struct vexSocketGlobalsRecord {
    vexSocketRecord sockets[kVexSocketCount];
    uint8_t inUse[kVexSocketCount];
    int32_t nextSlot;
    // Open slots in the order they were opened.
    int32_t order[kVexSocketCount];
    int32_t openCount;
    // Slots being notified by the running poll (-1 once closed), or null.
    int32_t *active;
    int32_t activeCount;
    // The lookup: its generation (every start and cancel moves it on) and
    // the application's record, callback and user data.
    uint32_t lookupGeneration;
    vexInetAddress *lookupResult;
    void *lookupFn;
    void *lookupUserData;
    char stringBuffer[68];
};
extern vexSocketGlobalsRecord vexSocketGlobals;

// The tick, run first by the device tick under the global lock.
void vexSocketTick();

// The functions of the "vexSocketOpt" extension, and its registration.
extern "C" {
VEX_PCS vexResult vexSocketSetOpt(int32_t socket, int32_t option, const void *value, int32_t length);
VEX_PCS vexResult vexSocketGetOpt(int32_t socket, int32_t option, void *value, int32_t *length);
}
void vexSocketOptRegisterExt();

// Internal to the module.
// Records err of the module with priority 0 for would-block, else 1.
void vexSocketSetMappedError(int32_t err, bool quiet);
// The lookup thread's state: reported at the tick, dropped at the end.
void vexSocketLookupTick();
void vexSocketLookupTerminate();
// True when ports of the running image travel in host byte order.
bool vexSocketHostOrderPorts();

// Platform layer. Calls that fail return -1 and put the module's error code
// for the platform's error in *error (0 for one it has no code for).
int32_t vexSocketInit_platform();
// The module's code for a platform error number.
int32_t vexSocketMapErrno_platform(int32_t err);
int32_t vexSocketOpen_platform(int32_t local, int32_t datagram, int32_t *error);
// Close-on-exec, non-blocking, keep-alive, and TCP_NODELAY unless noDelay is -1.
int32_t vexSocketPrepare_platform(int32_t fd, int32_t keepAlive, int32_t noDelay, int32_t *error);
void vexSocketClose_platform(int32_t fd);
// Removes path only if it is a socket.
void vexSocketUnlinkSocket_platform(const char *path);
// Binds fd; a local path bound goes to boundPathOut (128 bytes, "" for none).
int32_t vexSocketBind_platform(int32_t fd, int32_t local, const vexInetAddress *address, int32_t reuse,
                               char *boundPathOut, int32_t *error);
int32_t vexSocketListen_platform(int32_t fd, int32_t backlog, int32_t *error);
// A vexSocketConnectState; *error holds the code of a failure, or 1001/1002
// for a connect still pending.
int32_t vexSocketConnect_platform(int32_t fd, int32_t local, const vexInetAddress *address, int32_t *error);
// The outcome of a connect in progress whose socket turned writable:
// VEX_CONNECT_DONE, VEX_CONNECT_IN_PROGRESS or VEX_CONNECT_FAILED.
int32_t vexSocketConnectOutcome_platform(int32_t fd, int32_t *error);
// The new descriptor; the peer's address to addressOut when given.
int32_t vexSocketAccept_platform(int32_t fd, vexInetAddress *addressOut, int32_t *error);
int32_t vexSocketSend_platform(int32_t fd, const void *data, int32_t length, int32_t *error);
int32_t vexSocketRecv_platform(int32_t fd, void *buffer, int32_t size, int32_t *error);
int32_t vexSocketSendTo_platform(int32_t fd, int32_t local, const void *data, int32_t length,
                                 const vexInetAddress *address, int32_t *error);
// Never more than size, however long the datagram.
int32_t vexSocketRecvFrom_platform(int32_t fd, void *buffer, int32_t size, vexInetAddress *addressOut,
                                   int32_t *error);
int32_t vexSocketName_platform(int32_t fd, int32_t peer, vexInetAddress *addressOut, int32_t *error);
// Options 1-5; 0, or 1 when the platform refuses.
int32_t vexSocketSetOpt_platform(int32_t fd, int32_t option, const void *value, int32_t length);
int32_t vexSocketGetOpt_platform(int32_t fd, int32_t option, void *value, int32_t *length);

struct vexSocketPollEntry {
    int32_t fd;
    uint8_t wantRead, wantWrite;
    uint8_t readable, writable;  // out; an error or hang-up counts as both wanted
};
// 0 with the entries filled, or -1; never waits.
int32_t vexSocketPoll_platform(vexSocketPollEntry *entries, int32_t count, int32_t *error);

// The domain or host name into buffer (64 bytes), NUL-terminated; 0, or 1.
int32_t vexSocketDomainName_platform(char *buffer, int32_t size);
int32_t vexSocketHostName_platform(char *buffer, int32_t size);

// Name lookup: 0 with the first IPv4 address (network order), or 1 when the
// name has none. Runs on the lookup thread or the caller's.
int32_t vexSocketResolve_platform(const char *name, uint32_t *ipOut);

// Test seams.
// Resolves names in place of the platform's resolver when set.
typedef int32_t (*vexSocketResolver)(const char *name, uint32_t *ipOut);
extern vexSocketResolver g_vexSocketResolver;
// An interface as the properties see it.
struct vexSocketInterface {
    char name[16];
    uint8_t up;
    uint8_t loopback;
    uint8_t hasIPv4;
};
// Fills up to max interfaces and returns how many, in place of the
// machine's list when set; -1 when the list cannot be read.
typedef int32_t (*vexSocketInterfaceLister)(vexSocketInterface *out, int32_t max);
extern vexSocketInterfaceLister g_vexSocketInterfaceLister;
// The machine's interfaces, as a lister.
int32_t vexSocketListInterfaces_platform(vexSocketInterface *out, int32_t max);

// The lookup thread: started running start(arg); 0 with its handle, or 1.
// A thread is either joined or detached, once.
int32_t vexSocketThreadStart_platform(void (*start)(void *), void *arg, void **threadOut);
void vexSocketThreadJoin_platform(void *thread);
void vexSocketThreadDetach_platform(void *thread);
