// Name lookups and the interface list of the socket module's platform
// layer: getaddrinfo for IPv4, getifaddrs, and the lookup thread.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "net/socket.h"

vexSocketInterfaceLister g_vexSocketInterfaceLister = nullptr;

namespace {

struct Start {
    void (*fn)(void *);
    void *arg;
};

void *trampoline(void *p) {
    Start s = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    s.fn(s.arg);
    return nullptr;
}

}  // namespace

int32_t vexSocketResolve_platform(const char *name, uint32_t *ipOut) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 1;
    int32_t result = 1;
    for (addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        *ipOut = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
        result = 0;
        break;
    }
    freeaddrinfo(list);
    return result;
}

int32_t vexSocketListInterfaces_platform(vexSocketInterface *out, int32_t max) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    int32_t n = 0;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        // One entry per interface, whatever number of addresses it has.
        int32_t i = 0;
        while (i < n && std::strncmp(out[i].name, a->ifa_name, sizeof out[i].name - 1) != 0) ++i;
        if (i == n) {
            if (n == max) continue;
            std::memset(&out[n], 0, sizeof out[n]);
            std::strncpy(out[n].name, a->ifa_name, sizeof out[n].name - 1);
            ++n;
        }
        out[i].up |= (a->ifa_flags & IFF_UP) ? 1 : 0;
        out[i].loopback |= (a->ifa_flags & IFF_LOOPBACK) ? 1 : 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) out[i].hasIPv4 = 1;
    }
    freeifaddrs(list);
    return n;
}

int32_t vexSocketThreadStart_platform(void (*start)(void *), void *arg, void **threadOut) {
    auto *s = new (std::nothrow) Start{start, arg};
    auto *t = new (std::nothrow) pthread_t;
    if (!s || !t || pthread_create(t, nullptr, trampoline, s) != 0) {
        delete s;
        delete t;
        return 1;
    }
    *threadOut = t;
    return 0;
}

void vexSocketThreadJoin_platform(void *thread) {
    auto *t = static_cast<pthread_t *>(thread);
    pthread_join(*t, nullptr);
    delete t;
}

void vexSocketThreadDetach_platform(void *thread) {
    auto *t = static_cast<pthread_t *>(thread);
    pthread_detach(*t);
    delete t;
}
