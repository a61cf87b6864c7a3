// The socket module's platform layer: POSIX sockets, poll(2) with no wait,
// and the conversion between the module's address record and the
// platform's addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "net/socket.h"

namespace {

constexpr size_t kPathField = sizeof(vexInetAddress::path);
// Room for a name in sun_path: a path needs its NUL, an abstract name its
// leading NUL.
constexpr size_t kSunRoom = sizeof(sockaddr_un::sun_path) - 1;

// Exactly as large as the largest address kind: a name copied past
// sun_path would run off its end.
struct PlatformAddress {
    union {
        sockaddr_un un;
        sockaddr_in in;
    } storage;
    socklen_t length;
};

int32_t fail(int32_t *error, int32_t err) {
    *error = vexSocketMapErrno_platform(err);
    return -1;
}

uint16_t portOut(uint16_t port) { return vexSocketHostOrderPorts() ? htons(port) : port; }
uint16_t portIn(uint16_t port) { return vexSocketHostOrderPorts() ? ntohs(port) : port; }

// The record's local name: up to its 128 bytes or its first NUL.
size_t localNameLength(const vexInetAddress *a) { return strnlen(a->path, kPathField); }

// The platform's address for the record; false (error 1) for a local name
// that does not fit, or an empty one where a name is needed.
bool toPlatform(int32_t local, const vexInetAddress *a, bool allowUnnamed, PlatformAddress *out) {
    std::memset(&out->storage, 0, sizeof out->storage);
    if (local) {
        sockaddr_un *un = &out->storage.un;
        un->sun_family = AF_UNIX;
        const size_t len = localNameLength(a);
        if (len == 0 && !a->abstract) {
            if (!allowUnnamed) return false;
            out->length = sizeof(sa_family_t);
            return true;
        }
        if (len > kSunRoom) return false;
        const size_t at = a->abstract ? 1 : 0;
        std::memcpy(un->sun_path + at, a->path, len);
        out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + len + (a->abstract ? 0 : 1));
        return true;
    }
    sockaddr_in *in = &out->storage.in;
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = a->ip;
    in->sin_port = portOut(a->port);
    out->length = sizeof(sockaddr_in);
    return true;
}

void fromPlatform(const sockaddr_storage *s, socklen_t length, vexInetAddress *out) {
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    if (s->ss_family == AF_UNIX) {
        const auto *un = reinterpret_cast<const sockaddr_un *>(s);
        out->local = 1;
        const size_t base = offsetof(sockaddr_un, sun_path);
        if (length <= base) return;  // unnamed
        size_t len = length - base;
        const char *name = un->sun_path;
        if (name[0] == '\0') {
            out->abstract = 1;
            ++name;
            --len;
        } else {
            len = strnlen(name, len);
        }
        if (len > kPathField - 1) len = kPathField - 1;
        std::memcpy(out->path, name, len);
        return;
    }
    if (s->ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(s);
        out->ip = in->sin_addr.s_addr;
        out->port = portIn(in->sin_port);
    }
}

// "ZV_CLIENT_PORT" as a port, or 0 when unset or not one.
uint16_t clientPort() {
    const char *text = std::getenv("ZV_CLIENT_PORT");
    if (!text || *text == '\0') return 0;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        if (v > 65535) return 0;
    }
    return v >= 1 ? static_cast<uint16_t>(v) : 0;
}

bool setInt(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool optionOf(int32_t option, int *level, int *name) {
    switch (option) {
    case 1: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
    case 2: *level = SOL_SOCKET; *name = SO_KEEPALIVE; return true;
    case 3: *level = SOL_SOCKET; *name = SO_BROADCAST; return true;
    case 4: *level = IPPROTO_IP; *name = IP_ADD_MEMBERSHIP; return true;
    case 5: *level = IPPROTO_IP; *name = IP_DROP_MEMBERSHIP; return true;
    default: return false;
    }
}

}  // namespace

int32_t vexSocketMapErrno_platform(int32_t err) {
    switch (err) {
    case EBADF:
    case EINVAL:
    case EADDRNOTAVAIL: return 1;
    case EACCES: return 5;
    case EPFNOSUPPORT:
    case EAFNOSUPPORT: return 7;
    case EAGAIN: return VEX_SOCKET_ERR_WOULD_BLOCK;
    case EINPROGRESS: return VEX_SOCKET_ERR_IN_PROGRESS;
    case EBUSY: return VEX_SOCKET_ERR_BUSY;
    case ENOTSOCK: return VEX_SOCKET_ERR_NOT_SOCKET;
    case EADDRINUSE: return VEX_SOCKET_ERR_ADDRESS_IN_USE;
    case ENETUNREACH:
    case EHOSTUNREACH: return VEX_SOCKET_ERR_UNREACHABLE;
    case ECONNABORTED:
    case ECONNRESET: return VEX_SOCKET_ERR_RESET;
    case EISCONN: return VEX_SOCKET_ERR_CONNECTED;
    case ENOTCONN: return VEX_SOCKET_ERR_NOT_CONNECTED;
    case EPIPE: return VEX_SOCKET_ERR_PIPE;
    case ETIMEDOUT: return VEX_SOCKET_ERR_TIMED_OUT;
    case ECONNREFUSED: return VEX_SOCKET_ERR_REFUSED;
    default: return 0;
    }
}

int32_t vexSocketInit_platform() {
    // A peer that has gone must give the writer an error, not end the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

int32_t vexSocketOpen_platform(int32_t local, int32_t datagram, int32_t *error) {
    const int type = datagram ? SOCK_DGRAM : SOCK_STREAM;
    const int protocol = !local && datagram ? IPPROTO_UDP : 0;
    const int fd = socket(local ? AF_UNIX : AF_INET, type | SOCK_CLOEXEC, protocol);
    return fd >= 0 ? fd : fail(error, errno);
}

int32_t vexSocketPrepare_platform(int32_t fd, int32_t keepAlive, int32_t noDelay, int32_t *error) {
    // Options a local socket does not have are no failure.
    setInt(fd, SOL_SOCKET, SO_KEEPALIVE, keepAlive);
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return fail(error, errno);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(error, errno);
    if (noDelay != -1) setInt(fd, IPPROTO_TCP, TCP_NODELAY, noDelay);
    return 0;
}

void vexSocketClose_platform(int32_t fd) { close(fd); }

void vexSocketUnlinkSocket_platform(const char *path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path);
}

int32_t vexSocketBind_platform(int32_t fd, int32_t local, const vexInetAddress *address, int32_t reuse,
                               char *boundPathOut, int32_t *error) {
    boundPathOut[0] = '\0';
    vexInetAddress any{};
    const vexInetAddress *a = address ? address : &any;
    PlatformAddress pa;
    if (!toPlatform(local, a, true, &pa)) {
        *error = 1;
        return -1;
    }
    const bool path = local && !a->abstract && localNameLength(a) > 0;
    char file[kPathField + 1] = {};
    if (path) {
        std::memcpy(file, a->path, localNameLength(a));
        // Only a socket left behind goes: any other file stays, and the
        // bind then fails on it.
        vexSocketUnlinkSocket_platform(file);
    }
    if (!local) {
        sockaddr_in *in = &pa.storage.in;
        if (in->sin_port == 0) {
            const uint16_t port = clientPort();
            if (port != 0) in->sin_port = htons(port);
        }
    }
    if (reuse) setInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&pa.storage), pa.length) != 0) return fail(error, errno);
    if (path) {
        // Only this user may connect.
        chmod(file, 0600);
        std::memcpy(boundPathOut, file, kPathField);
        boundPathOut[kPathField - 1] = '\0';
    }
    return 0;
}

int32_t vexSocketListen_platform(int32_t fd, int32_t backlog, int32_t *error) {
    return listen(fd, backlog) == 0 ? 0 : fail(error, errno);
}

int32_t vexSocketConnect_platform(int32_t fd, int32_t local, const vexInetAddress *address, int32_t *error) {
    PlatformAddress pa;
    if (!toPlatform(local, address, false, &pa)) {
        *error = 1;
        return VEX_CONNECT_FAILED;
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&pa.storage), pa.length) == 0) return VEX_CONNECT_DONE;
    switch (errno) {
    case EISCONN: return VEX_CONNECT_DONE;
    case EINPROGRESS:
    case EALREADY:
    case EINTR:
        // Under way: writability tells when it is done.
        *error = VEX_SOCKET_ERR_IN_PROGRESS;
        return VEX_CONNECT_IN_PROGRESS;
    case EAGAIN:
        // A local listener's queue is full: try again later.
        *error = VEX_SOCKET_ERR_IN_PROGRESS;
        return VEX_CONNECT_RETRY;
    case EBUSY:
        *error = VEX_SOCKET_ERR_BUSY;
        return VEX_CONNECT_RETRY;
    default:
        *error = vexSocketMapErrno_platform(errno);
        return VEX_CONNECT_FAILED;
    }
}

int32_t vexSocketConnectOutcome_platform(int32_t fd, int32_t *error) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return VEX_CONNECT_IN_PROGRESS;
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError == 0) return VEX_CONNECT_DONE;
    *error = vexSocketMapErrno_platform(soError);
    return VEX_CONNECT_FAILED;
}

int32_t vexSocketAccept_platform(int32_t fd, vexInetAddress *addressOut, int32_t *error) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int n = accept4(fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (n < 0) return fail(error, errno);
    if (addressOut) fromPlatform(&peer, len, addressOut);
    return n;
}

int32_t vexSocketSend_platform(int32_t fd, const void *data, int32_t length, int32_t *error) {
    const ssize_t n = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return n >= 0 ? static_cast<int32_t>(n) : fail(error, errno);
}

int32_t vexSocketRecv_platform(int32_t fd, void *buffer, int32_t size, int32_t *error) {
    const ssize_t n = recv(fd, buffer, static_cast<size_t>(size), 0);
    return n >= 0 ? static_cast<int32_t>(n) : fail(error, errno);
}

int32_t vexSocketSendTo_platform(int32_t fd, int32_t local, const void *data, int32_t length,
                                 const vexInetAddress *address, int32_t *error) {
    PlatformAddress pa;
    if (!toPlatform(local, address, false, &pa)) {
        *error = 1;
        return -1;
    }
    const ssize_t n = sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr *>(&pa.storage), pa.length);
    return n >= 0 ? static_cast<int32_t>(n) : fail(error, errno);
}

int32_t vexSocketRecvFrom_platform(int32_t fd, void *buffer, int32_t size, vexInetAddress *addressOut,
                                   int32_t *error) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // With MSG_TRUNC the answer is the datagram's whole length; the caller
    // got only what fitted.
    const ssize_t n =
        recvfrom(fd, buffer, static_cast<size_t>(size), MSG_TRUNC, reinterpret_cast<sockaddr *>(&peer), &len);
    if (n < 0) return fail(error, errno);
    if (addressOut) fromPlatform(&peer, len, addressOut);
    return n > size ? size : static_cast<int32_t>(n);
}

int32_t vexSocketName_platform(int32_t fd, int32_t peer, vexInetAddress *addressOut, int32_t *error) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&s), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr *>(&s), &len);
    if (r != 0) return fail(error, errno);
    fromPlatform(&s, len, addressOut);
    return 0;
}

int32_t vexSocketSetOpt_platform(int32_t fd, int32_t option, const void *value, int32_t length) {
    int level = 0, name = 0;
    if (!optionOf(option, &level, &name)) return 1;
    return setsockopt(fd, level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : 1;
}

int32_t vexSocketGetOpt_platform(int32_t fd, int32_t option, void *value, int32_t *length) {
    int level = 0, name = 0;
    if (!optionOf(option, &level, &name)) return 1;
    socklen_t len = static_cast<socklen_t>(*length);
    if (getsockopt(fd, level, name, value, &len) != 0) return 1;
    *length = static_cast<int32_t>(len);
    return 0;
}

int32_t vexSocketPoll_platform(vexSocketPollEntry *entries, int32_t count, int32_t *error) {
    pollfd fds[kVexSocketCount];
    if (count > kVexSocketCount) count = kVexSocketCount;
    for (int32_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].fd;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    const int n = poll(fds, static_cast<nfds_t>(count), 0);
    if (n < 0) return fail(error, errno);
    for (int32_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        // An error or a hang-up is news for whoever waits on the socket.
        const bool trouble = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        entries[i].readable = entries[i].wantRead && ((r & POLLIN) || trouble);
        entries[i].writable = entries[i].wantWrite && ((r & POLLOUT) || trouble);
    }
    return 0;
}

int32_t vexSocketDomainName_platform(char *buffer, int32_t size) {
    if (getdomainname(buffer, static_cast<size_t>(size)) != 0) return 1;
    buffer[size - 1] = '\0';
    return 0;
}

int32_t vexSocketHostName_platform(char *buffer, int32_t size) {
    if (gethostname(buffer, static_cast<size_t>(size)) != 0) return 1;
    buffer[size - 1] = '\0';
    return 0;
}
