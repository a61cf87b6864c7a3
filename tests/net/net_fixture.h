// The socket module on the whole runtime, the test's thread its application
// thread: ticks and deliveries as a yield makes them, callbacks that run
// the test's own code, loopback addresses, raw peers of the platform's
// sockets, and the Python echo peer.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/modules_state.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "net/socket.h"
#include "support/app_thread_scope.h"
#include "support/runtime_fixture.h"

namespace nettest {

// What a socket callback runs: the socket and the event's data.
struct Handler {
    std::function<void(int32_t socket, void *data)> fn;
};

inline int32_t VEX_PCS onSocket(int32_t socket, void *data, void *user) {
    static_cast<Handler *>(user)->fn(socket, data);
    return 0;
}

inline int32_t VEX_PCS onLookup(void *data, void *user) {
    static_cast<Handler *>(user)->fn(0, data);
    return 0;
}

inline vexInetAddress ipv4(uint16_t port, const char *ip = "127.0.0.1") {
    vexInetAddress a{};
    vexInetAton(&a.ip, ip);
    a.port = vexInetHtons(port);
    return a;
}

inline vexInetAddress localName(const std::string &name, bool abstract) {
    vexInetAddress a{};
    a.local = 1;
    a.abstract = abstract ? 1 : 0;
    std::memcpy(a.path, name.data(), std::min(name.size(), sizeof a.path));
    return a;
}

// The process's open descriptors.
inline int32_t openDescriptors() {
    int32_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the listing's own
}

// A raw loopback listener: its descriptor and port.
inline int rawListen(int backlog, uint16_t *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A raw client's connect to a loopback port, not waited for.
inline int rawConnect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

// The Python echo peer (tests/net/echo_peer.py) on ephemeral ports; it
// ends when its standard input closes.
struct EchoPeer {
    pid_t pid = -1;
    int input = -1;
    uint16_t tcpPort = 0, udpPort = 0;

    bool start() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execlp("python3", "python3", VEX_NET_TEST_DIR "/echo_peer.py", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        unsigned t = 0, u = 0;
        if (pid < 0 || std::sscanf(line.c_str(), "%u %u", &t, &u) != 2) return false;
        tcpPort = static_cast<uint16_t>(t);
        udpPort = static_cast<uint16_t>(u);
        return true;
    }
    ~EchoPeer() {
        if (input >= 0) close(input);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

class NetTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        app_ = std::make_unique<vextest::AppThreadScope>();
        // An image of a current interface version: ports in network order.
        vexDeviceGlobals.imageMajor = 2;
        vexDeviceGlobals.imageMinor = 9;
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG | VEX_BIT_SOCKET), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_SOCKET));
        vexSocketGetError();
    }
    void TearDown() override {
        vexDeviceTerminate(VEX_BIT_SOCKET);
        app_.reset();
        RuntimeTest::TearDown();
    }
    // One tick and the deliveries of the next yield.
    static void pump() {
        vexGlobalLock();
        vexSocketTick();
        vexCallbacksDispatch();
        vexGlobalUnlock();
    }
    // Ticks until done says so, for at most seconds.
    static bool pumpUntil(const std::function<bool()> &done, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Starts the echo peer, or skips the test without python3.
    void startPeer(EchoPeer *peer) {
        if (!peer->start()) GTEST_SKIP() << "python3 is missing: the echo peer cannot run";
    }
    // The port a socket is bound to, in host order.
    static uint16_t localPort(int32_t socket) {
        vexInetAddress a{};
        EXPECT_EQ(vexSocketGetLocalName(socket, &a), 0);
        return vexInetNtohs(a.port);
    }

    std::unique_ptr<vextest::AppThreadScope> app_;
};

}  // namespace nettest
