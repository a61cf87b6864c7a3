// UDP against the echo peer, local sockets by path and abstract name, and
// what closing a socket takes with it.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "net_fixture.h"

using namespace nettest;

namespace {

// Gives each test a fresh directory under /tmp for its socket files. Every test here runs on top
// of what NetTest sets up, so an override has to call the base version as well.
class SocketUdpLocal : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // mkdtemp replaces the six X's in place, so the template has to be a writable array. The
        // array ends with SetUp, which is why the finished name is copied into dir_.
        char dir[] = "/tmp/vexnetXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        NetTest::TearDown();
        // Removing the whole tree also takes socket files that a test left behind when an ASSERT
        // ended it early.
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static bool exists(const std::string &path) {
        struct stat st;
        // lstat looks at the directory entry itself and does not follow a symbolic link, so the
        // answer is about the name and not about a target.
        return lstat(path.c_str(), &st) == 0;
    }
    std::string dir_;
};

TEST_F(SocketUdpLocal, DatagramsGoBothWaysAndALongOneIsCutToTheBuffer) {
    EchoPeer peer;
    startPeer(&peer);
    const int32_t s = vexSocketCreate(1, 0);
    ASSERT_NE(s, 0);
    const vexInetAddress to = ipv4(peer.udpPort);
    char buf[10];
    // No bind call is made in this test. The receive is refused at this point, while after the
    // first send the replies do find their way back to the socket.
    EXPECT_EQ(vexSocketRecvFrom(s, buf, sizeof buf, 0, nullptr), -1) << "not bound yet";
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    // The literal has 51 characters and 49 dots follow, which makes exactly the 100 bytes sent
    // below.
    const std::string text = "a datagram of well over ten bytes, a hundred in all" + std::string(49, '.');
    const char *message = text.c_str();
    ASSERT_EQ(vexSocketSendTo(s, message, 100, 0, &to), 100);
    bool readable = false;
    Handler h{[&](int32_t, void *) { readable = true; }};
    vexSocketReadable(s, onSocket, &h);
    ASSERT_TRUE(pumpUntil([&] { return readable; }));
    vexInetAddress from{};
    std::memset(buf, 0, sizeof buf);
    // Of the 100 bytes echoed, 10 are returned and the other 90 are dropped. The receive after the
    // next send proves it: it gets "ping", not the rest of this datagram.
    EXPECT_EQ(vexSocketRecvFrom(s, buf, sizeof buf, 0, &from), 10) << "never more than the buffer";
    EXPECT_EQ(std::string(buf, 10), std::string(message, 10));
    EXPECT_EQ(from.port, to.port);
    EXPECT_EQ(from.ip, to.ip);
    // A short one whole.
    ASSERT_EQ(vexSocketSendTo(s, "ping", 4, 0, &to), 4);
    // The flag is cleared before the notification is asked for again, or the true left by the
    // first reply would end the next wait at once.
    readable = false;
    vexSocketReadable(s, onSocket, &h);
    ASSERT_TRUE(pumpUntil([&] { return readable; }));
    EXPECT_EQ(vexSocketRecvFrom(s, buf, sizeof buf, 0, nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    vexSocketClose(s);
}

TEST_F(SocketUdpLocal, DatagramCallsOnAStreamSocketAreError7) {
    const int32_t t = vexSocketCreate(0, 0);
    char buf[4];
    // Nothing has to listen on this port, since both calls are refused for the kind of socket and
    // not for the address.
    const vexInetAddress to = ipv4(9);
    EXPECT_EQ(vexSocketRecvFrom(t, buf, 4, 0, nullptr), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_STATE);
    EXPECT_EQ(vexSocketSendTo(t, buf, 4, 0, &to), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_STATE);
}

TEST_F(SocketUdpLocal, LocalSocketsConnectAndAcceptByPathAndByAbstractName) {
    struct Case {
        bool abstract;
        std::string name, shown;
    };
    const std::string path = dir_ + "/listener";
    // An abstract name lives outside dir_ and outside the file system, so the process ID keeps
    // parallel runs apart.
    const std::string abstractName = "vexnet" + std::to_string(getpid());
    // The printed form of an abstract name is expected to be "@" and its first six characters: for
    // process 4242 the name vexnet4242 shows as "@vexnet". A path is shown in full.
    const Case cases[] = {{false, path, path}, {true, abstractName, "@" + abstractName.substr(0, 6)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t l = vexSocketCreate(0, 1);
        const vexInetAddress name = localName(c.name, c.abstract);
        ASSERT_EQ(vexSocketBind(l, &name, 0), 0);
        ASSERT_EQ(vexSocketListen(l, 4), 0);
        if (!c.abstract) {
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may connect";
        }
        vexInetAddress own{};
        ASSERT_EQ(vexSocketGetLocalName(l, &own), 0);
        EXPECT_EQ(vexInetToString(&own), c.shown);
        int32_t waiting = 0;
        Handler onAccept{[&](int32_t, void *) { ++waiting; }};
        // With nobody waiting yet, this call only registers the callback and returns 0. The
        // connection itself is fetched by the second accept below.
        EXPECT_EQ(vexSocketAccept(l, nullptr, onSocket, &onAccept), 0);
        const int32_t client = vexSocketCreate(0, 1);
        std::vector<int32_t> results;
        Handler onConnect{[&](int32_t, void *data) { results.push_back(*static_cast<int32_t *>(data)); }};
        vexSocketConnect(client, &name, onSocket, &onConnect);
        // Both ends must have reported before going on, and the test does not rely on which comes
        // first. The comparison after it also demands that the connect callback ran once only,
        // with result 0.
        ASSERT_TRUE(pumpUntil([&] { return !results.empty() && waiting > 0; }));
        EXPECT_EQ(results, std::vector<int32_t>{0});
        const int32_t served = vexSocketAccept(l, nullptr, nullptr, nullptr);
        ASSERT_NE(served, 0);
        ASSERT_EQ(vexSocketSend(client, "hi", 2), 2);
        char buf[4] = {};
        // The receive is tried again on every round until the two bytes are there, and any other
        // result just means another round. The zeroed buffer supplies the NUL that EXPECT_STREQ
        // needs.
        ASSERT_TRUE(pumpUntil([&] { return vexSocketRecv(served, buf, sizeof buf) == 2; }));
        EXPECT_STREQ(buf, "hi");
        // The accepted connection's own name is the listener's path: closing
        // it must leave that file alone.
        vexSocketClose(served);
        if (!c.abstract) {
            EXPECT_TRUE(exists(path));
        }
        vexSocketClose(client);
        vexSocketClose(l);
        if (!c.abstract) {
            EXPECT_FALSE(exists(path)) << "the listener removes what it bound";
        }
    }
}

TEST_F(SocketUdpLocal, BindingOverARegularFileKeepsTheFile) {
    const std::string path = dir_ + "/precious";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the bind is tried.
    std::ofstream(path) << "keep me";
    const int32_t l = vexSocketCreate(0, 1);
    const vexInetAddress name = localName(path, false);
    EXPECT_EQ(vexSocketBind(l, &name, 0), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_ADDRESS_IN_USE);
    // A close normally removes the bound path, but this socket's bind failed, so the file is not
    // its own and must survive the close too.
    vexSocketClose(l);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST_F(SocketUdpLocal, ALocalNameThatDoesNotFitIsError1) {
    struct Case {
        bool abstract;
        size_t length;
        int32_t result;
    };
    // sun_path holds 108 bytes: a path and its NUL, or a NUL and a name.
    const Case cases[] = {{true, 107, 0}, {true, 108, 1}, {false, 108, 1}, {true, 127, 1},
                          {false, 127, 1}, {true, 128, 1}, {false, 128, 1}};
    // An abstract name of 107 takes 1 + 107 = 108 bytes and just fits, while 108 of either kind
    // needs 109. At length 128 the field has no NUL at all, so its length can only be found by
    // stopping at the field's end.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.abstract ? " abstract" : " path"));
        const int32_t s = vexSocketCreate(0, 1);
        vexInetAddress a{};
        a.local = 1;
        a.abstract = c.abstract ? 1 : 0;
        // The name fills the field: no NUL within its 128 bytes.
        std::memset(a.path, 'n', c.length);
        if (!c.abstract) a.path[0] = '/';
        // Abstract names are shared by the machine: one of this process.
        const std::string pid = std::to_string(getpid());
        // The digits overwrite filler from index 1 on, so the length under test does not change
        // and the first byte still tells a path from a name.
        std::memcpy(a.path + 1, pid.data(), pid.size());
        EXPECT_EQ(vexSocketBind(s, &a, 0), c.result);
        if (c.result) {
            EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
        }
        // Connecting fails in every case: the long names do not fit, and the one that fits is
        // bound by this same socket, which never listens.
        EXPECT_EQ(vexSocketConnect(s, &a, nullptr, nullptr), 1);
        vexSocketClose(s);
    }
}

// Two sockets made readable: the first one's callback closes the second,
// during the deliveries after the tick or inside the tick itself.
TEST_F(SocketUdpLocal, AClosedSocketIsNotNotifiedAfterwards) {
    for (const bool insideYield : {false, true}) {
        SCOPED_TRACE(insideYield ? "delivered in the tick" : "delivered after it");
        int32_t s[2];
        for (int32_t &h : s) {
            h = vexSocketCreate(1, 0);
            const vexInetAddress any = ipv4(0);
            ASSERT_EQ(vexSocketBind(h, &any, 0), 0);
        }
        std::vector<int32_t> seen;
        // One handler serves both sockets, so the test holds whichever is notified first: that one
        // closes the other, and a second entry in seen would be a notification for a closed
        // socket.
        Handler closer{[&](int32_t socket, void *) {
            seen.push_back(socket);
            vexSocketClose(socket == s[0] ? s[1] : s[0]);
        }};
        for (int32_t h : s) {
            ASSERT_EQ(vexSocketReadable(h, onSocket, &closer), 0);
            // Each socket sends a datagram to its own port, which makes it readable without a
            // peer.
            const vexInetAddress to = ipv4(localPort(h));
            ASSERT_EQ(vexSocketSendTo(h, "x", 1, 0, &to), 1);
        }
        // Both datagrams should have arrived before the first pump, so that one tick finds both
        // sockets ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        vexDeviceGetTLS()->insideYield = insideYield ? 1 : 0;
        pump();
        vexDeviceGetTLS()->insideYield = 0;
        // Further rounds give a late notification the chance to show up before the count is
        // checked.
        for (int i = 0; i < 3; ++i) pump();
        EXPECT_EQ(seen.size(), 1u);
        vexSocketClose(seen.empty() ? s[0] : seen[0]);
    }
}

TEST_F(SocketUdpLocal, AHandleGivenOutAgainNeverGetsTheOldSocketsEvents) {
    const int32_t old = vexSocketCreate(1, 0);
    const vexInetAddress any = ipv4(0);
    ASSERT_EQ(vexSocketBind(old, &any, 0), 0);
    int32_t calls = 0;
    // The same handler is registered for the old socket and for its successor, so a delivery
    // through either registration is counted.
    Handler h{[&](int32_t, void *) { ++calls; }};
    ASSERT_EQ(vexSocketReadable(old, onSocket, &h), 0);
    const vexInetAddress self = ipv4(localPort(old));
    ASSERT_EQ(vexSocketSendTo(old, "x", 1, 0, &self), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Raised by the tick, not yet delivered.
    vexGlobalLock();
    // Tick and dispatch are called separately here, each under the global lock, so that the close
    // and the reuse of the handle fall between raising the event and delivering it.
    vexSocketTick();
    vexGlobalUnlock();
    vexSocketClose(old);
    // Round the table until the same handle comes back.
    int32_t again = 0;
    // A handle that does not match is closed at once, so the search does not fill the table. The
    // matching one stays open and ends the loop.
    for (int i = 0; i < 32 && again != old; ++i) {
        again = vexSocketCreate(1, 0);
        if (again != old) vexSocketClose(again);
    }
    ASSERT_EQ(again, old);
    // Nothing is sent to the new socket, so a call counted after the dispatch could only stem from
    // the old socket's event.
    ASSERT_EQ(vexSocketReadable(again, onSocket, &h), 0);
    vexGlobalLock();
    vexCallbacksDispatch();
    vexGlobalUnlock();
    EXPECT_EQ(calls, 0);
}

}  // namespace
