// TCP through the exports against real loopback peers: connects reported
// by the tick, bulk data through readiness callbacks, resets, refused and
// held connects, accepts, and the table's limits.
#include <zlib.h>

#include <set>

#include "net_fixture.h"

using namespace nettest;

namespace {

// Drives stream sockets through connect, transfer, accept and reset against real loopback peers,
// and fills the socket table to its limit. Module calls only start work or register a Handler; the
// callbacks run inside pump, on the test's own thread, so their captured locals need no locks.
// Each Handler is passed by address and has to stay alive while it may still be called. After an
// expected report, several tests pump a few more times to show that it does not come twice.
class SocketTcp : public NetTest {};

// Larger than any send buffer the machine gives a socket.
constexpr uint32_t kPartSize = 8u << 20;

// The product wraps at 32 bits and the byte is taken from bits 13 to 20, so index 0 gives 0 and
// index 1 gives 187. A varied pattern lets the CRC notice lost or shifted data, which a constant
// fill would hide less reliably.
uint8_t patternByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

TEST_F(SocketTcp, AConnectIsReportedWithZeroAtALaterTick) {
    EchoPeer peer;
    startPeer(&peer);
    const int32_t s = vexSocketCreate(0, 0);
    ASSERT_NE(s, 0);
    std::vector<int32_t> results;
    Handler h{[&](int32_t socket, void *data) {
        EXPECT_EQ(socket, s);
        results.push_back(*static_cast<int32_t *>(data));
    }};
    const vexInetAddress to = ipv4(peer.tcpPort);
    // A loopback connect may finish at once or still be in progress, so both returns are accepted.
    // Either way the callback has to wait for a yield.
    if (vexSocketConnect(s, &to, onSocket, &h) != 0) {
        EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_IN_PROGRESS);
    }
    EXPECT_TRUE(results.empty()) << "nothing is delivered before the thread yields";
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_EQ(results, std::vector<int32_t>{0}) << "once, connected";
    vexInetAddress peerName{};
    ASSERT_EQ(vexSocketGetPeerName(s, &peerName), 0);
    EXPECT_STREQ(vexInetToString(&peerName), ("127.0.0.1:" + std::to_string(peer.tcpPort)).c_str());
    EXPECT_EQ(vexSocketClose(s), 0);
}

// Two handlers run the transfer. One sends until the socket takes no more, the other reads until
// the socket is empty, and each registers itself again while it has work left. The peer ends with
// two CRCs, which are compared with those computed here.
TEST_F(SocketTcp, SixteenMiBEachWayThroughReadinessCallbacks) {
    EchoPeer peer;
    startPeer(&peer);
    const uint32_t total = 16u << 20;
    const int32_t s = vexSocketCreate(0, 0);
    ASSERT_NE(s, 0);
    bool connected = false;
    Handler onConnect{[&](int32_t, void *data) { connected = *static_cast<int32_t *>(data) == 0; }};
    const vexInetAddress to = ipv4(peer.tcpPort);
    vexSocketConnect(s, &to, onSocket, &onConnect);
    ASSERT_TRUE(pumpUntil([&] { return connected; }));
    // The length follows the letter with its highest byte first: 16 MiB is 0x01000000, so the
    // bytes are 1, 0, 0, 0. It is sent before the writable handler is armed, so it precedes the
    // data.
    uint8_t header[5] = {'C', static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                         static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
    ASSERT_EQ(vexSocketSend(s, header, 5), 5);

    std::vector<uint8_t> part(kPartSize);
    for (uint32_t i = 0; i < kPartSize; ++i) part[i] = patternByte(i);
    uint32_t sent = 0, received = 0, partial = 0;
    uLong sentCrc = crc32(0, nullptr, 0), receivedCrc = crc32(0, nullptr, 0);
    std::vector<uint8_t> in(256 * 1024);
    uint8_t trailer[8];
    uint32_t trailerHave = 0;
    // Declared before their functions are assigned, because each lambda passes the address of its
    // own Handler when it registers again.
    Handler writable, readable;
    writable.fn = [&](int32_t socket, void *) {
        while (sent < total) {
            // The 8 MiB part is sent twice over. With 9 MiB sent, the offset is 1 MiB and 7 MiB
            // are wanted, so a send never runs past the end of the part.
            const uint32_t at = sent % kPartSize;
            const uint32_t want = std::min(kPartSize - at, total - sent);
            const int32_t n = vexSocketSend(socket, part.data() + at, static_cast<int32_t>(want));
            if (n < 0) {
                // Nothing fitted: a short send of nothing.
                EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_WOULD_BLOCK);
                ++partial;
                break;
            }
            if (static_cast<uint32_t>(n) < want) ++partial;
            // Only the n bytes the socket accepted enter the CRC. The rest of a short send is
            // offered again later and would otherwise be counted twice.
            sentCrc = crc32(sentCrc, part.data() + at, static_cast<uInt>(n));
            sent += static_cast<uint32_t>(n);
            if (static_cast<uint32_t>(n) < want) break;
        }
        // Once all is sent the handler stays unregistered, as an idle socket would be writable
        // again and again.
        if (sent < total) vexSocketWritable(socket, onSocket, &writable);
    };
    readable.fn = [&](int32_t socket, void *) {
        for (;;) {
            const int32_t n = vexSocketRecv(socket, in.data(), static_cast<int32_t>(in.size()));
            // An empty socket, an error and a closed connection all end the loop alike. A broken
            // transfer therefore shows up as the timeout below, whose message gives the progress.
            if (n <= 0) break;
            int32_t used = 0;
            if (received < total) {
                // One read may cross from the echoed data into the trailer. With 100 bytes still
                // due and 108 read, used is 100 and the last 8 go to the trailer.
                used = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(n), total - received));
                receivedCrc = crc32(receivedCrc, in.data(), static_cast<uInt>(used));
                received += static_cast<uint32_t>(used);
            }
            for (int32_t k = used; k < n && trailerHave < 8; ++k) trailer[trailerHave++] = in[static_cast<size_t>(k)];
        }
        if (trailerHave < 8) vexSocketReadable(socket, onSocket, &readable);
    };
    ASSERT_EQ(vexSocketWritable(s, onSocket, &writable), 0);
    // Both directions are armed before the first pump, so echoed data is drained while sending is
    // still going on.
    ASSERT_EQ(vexSocketReadable(s, onSocket, &readable), 0);
    ASSERT_TRUE(pumpUntil([&] { return trailerHave == 8; }, 240))
        << "sent " << sent << ", received " << received;
    // Joins four trailer bytes, highest first, into one CRC value.
    auto word = [&](int at) {
        return static_cast<uint32_t>(trailer[at]) << 24 | static_cast<uint32_t>(trailer[at + 1]) << 16 |
               static_cast<uint32_t>(trailer[at + 2]) << 8 | trailer[at + 3];
    };
    EXPECT_EQ(word(0), static_cast<uint32_t>(sentCrc)) << "the peer's CRC of what it read";
    EXPECT_EQ(word(4), static_cast<uint32_t>(receivedCrc)) << "the peer's CRC of what it sent";
    EXPECT_GT(partial, 0u) << "sends larger than the send buffer come back short or would block";
    vexSocketClose(s);
}

TEST_F(SocketTcp, APeerResetIsError1007OnTheFirstCallThatMeetsIt) {
    for (const bool sendFirst : {false, true}) {
        SCOPED_TRACE(sendFirst ? "send" : "receive");
        uint16_t port = 0;
        const int listener = rawListen(4, &port);
        ASSERT_GE(listener, 0);
        const int32_t s = vexSocketCreate(0, 0);
        bool connected = false;
        Handler onConnect{[&](int32_t, void *data) { connected = *static_cast<int32_t *>(data) == 0; }};
        const vexInetAddress to = ipv4(port);
        vexSocketConnect(s, &to, onSocket, &onConnect);
        ASSERT_TRUE(pumpUntil([&] { return connected; }));
        // The peer reads a little of the transfer, then resets.
        std::thread resetter([listener] {
            // The handshake completes in the listener's queue, so the connect above could be
            // reported before anyone accepted. This call then finds the connection waiting.
            const int c = accept(listener, nullptr, nullptr);
            char buf[100];
            ssize_t got = 0;
            while (got < 100) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got += n;
            }
            // Lingering with a time of zero makes close send a reset instead of an orderly end.
            linger l{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(c);
        });
        std::vector<uint8_t> data(100, 7);
        ASSERT_EQ(vexSocketSend(s, data.data(), 100), 100);
        // After the join the peer has closed, and the wait for readability below then makes sure
        // the reset has arrived before the call under test.
        resetter.join();
        bool readable = false;
        Handler onReadable{[&](int32_t, void *) { readable = true; }};
        vexSocketReadable(s, onSocket, &onReadable);
        ASSERT_TRUE(pumpUntil([&] { return readable; }));
        // One call per round, since the platform hands out a pending reset once. A second call
        // would meet a different result.
        if (sendFirst) {
            EXPECT_EQ(vexSocketSend(s, data.data(), 100), -1);
        } else {
            uint8_t buf[16];
            EXPECT_EQ(vexSocketRecv(s, buf, sizeof buf), -1);
        }
        EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_RESET);
        vexSocketClose(s);
        close(listener);
    }
}

TEST_F(SocketTcp, AClosedPortIsReportedWithOne) {
    uint16_t port = 0;
    // Listening and closing again yields a port number that nothing listens on any more.
    const int gone = rawListen(1, &port);
    close(gone);
    const int32_t s = vexSocketCreate(0, 0);
    std::vector<int32_t> results;
    Handler h{[&](int32_t, void *data) { results.push_back(*static_cast<int32_t *>(data)); }};
    const vexInetAddress to = ipv4(port);
    // The return is 1 for a refusal at once as well as for a connect in progress, so the outcome
    // is judged by the callback's value alone.
    EXPECT_EQ(vexSocketConnect(s, &to, onSocket, &h), 1);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_EQ(results, std::vector<int32_t>{1});
    vexSocketClose(s);
}

TEST_F(SocketTcp, AConnectHeldByAFullBacklogCompletesOnceThePeerAccepts) {
    uint16_t port = 0;
    const int listener = rawListen(0, &port);
    ASSERT_GE(listener, 0);
    // The queue of a listener with backlog 0 holds one connection.
    const int first = rawConnect(port);
    // Gives the first connection time to fill the queue, so that it is the module's connect that
    // is held up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int32_t s = vexSocketCreate(0, 0);
    std::vector<int32_t> results;
    Handler h{[&](int32_t, void *data) { results.push_back(*static_cast<int32_t *>(data)); }};
    const vexInetAddress to = ipv4(port);
    EXPECT_EQ(vexSocketConnect(s, &to, onSocket, &h), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_IN_PROGRESS);
    // Many ticks over more than a second: the first SYN retry is dropped too.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(results.empty()) << "still pending, not failed";
    // Accepting the first connection frees the queue, but the held connect only gets through at
    // its next SYN retry. Retries come at growing intervals, hence the long wait below.
    const int a = accept(listener, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }, 60));
    EXPECT_EQ(results, std::vector<int32_t>{0});
    const uint8_t byte = 42;
    // Shows that the socket can carry data and was not merely reported as connected.
    EXPECT_EQ(vexSocketSend(s, &byte, 1), 1);
    vexSocketClose(s);
    close(a);
    close(first);
    close(listener);
}

TEST_F(SocketTcp, EachWaitingConnectionIsReportedOnceAndAcceptArmsAgain) {
    const int32_t l = vexSocketCreate(0, 0);
    const vexInetAddress any = ipv4(0);
    ASSERT_EQ(vexSocketBind(l, &any, 1), 0);
    ASSERT_EQ(vexSocketListen(l, 8), 0);
    const uint16_t port = localPort(l);
    int32_t reports = 0;
    Handler h{[&](int32_t socket, void *data) {
        EXPECT_EQ(socket, l);
        EXPECT_EQ(data, nullptr);
        ++reports;
    }};
    // An accept that finds nobody returns 0 and leaves the callback registered for the next
    // arrival.
    EXPECT_EQ(vexSocketAccept(l, nullptr, onSocket, &h), 0) << "nobody waits yet";
    const int a = rawConnect(port);
    ASSERT_TRUE(pumpUntil([&] { return reports > 0; }));
    // The connection is still waiting unaccepted during these ticks, and even so it must not be
    // reported again.
    for (int i = 0; i < 10; ++i) pump();
    EXPECT_EQ(reports, 1);
    vexInetAddress from{};
    const int32_t first = vexSocketAccept(l, &from, onSocket, &h);
    ASSERT_NE(first, 0);
    EXPECT_EQ(from.ip, ipv4(0, "127.0.0.1").ip);
    EXPECT_EQ(vexSocketAccept(l, nullptr, onSocket, &h), 0) << "registers again";
    const int b = rawConnect(port);
    ASSERT_TRUE(pumpUntil([&] { return reports > 1; }));
    for (int i = 0; i < 10; ++i) pump();
    EXPECT_EQ(reports, 2);
    const int32_t second = vexSocketAccept(l, nullptr, nullptr, nullptr);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    vexSocketClose(first);
    vexSocketClose(second);
    vexSocketClose(l);
    close(a);
    close(b);
}

TEST_F(SocketTcp, AcceptWithThirtyTwoOpenIsError2AndLeavesTheConnectionWaiting) {
    const int32_t l = vexSocketCreate(0, 0);
    const vexInetAddress any = ipv4(0);
    ASSERT_EQ(vexSocketBind(l, &any, 1), 0);
    ASSERT_EQ(vexSocketListen(l, 8), 0);
    std::vector<int32_t> others;
    // The listener and these 31 datagram sockets fill all 32 slots. The check on the last handle
    // confirms that they all fitted.
    for (int i = 0; i < 31; ++i) others.push_back(vexSocketCreate(1, 0));
    ASSERT_NE(others.back(), 0);
    const int c = rawConnect(localPort(l));
    // Lets the connection reach the queue. Without it, the accept could return 0 because nobody
    // waits instead of because the table is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int32_t before = openDescriptors();
    EXPECT_EQ(vexSocketAccept(l, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_TABLE_FULL);
    EXPECT_EQ(openDescriptors(), before) << "nothing accepted, nothing leaked";
    vexSocketClose(others.back());
    EXPECT_NE(vexSocketAccept(l, nullptr, nullptr, nullptr), 0) << "the connection still waits";
    close(c);
}

TEST_F(SocketTcp, ThirtyTwoSocketsAtOnceAndTheThirtyThirdIsRefused) {
    const int32_t start = openDescriptors();
    // The slot index rotates: a closed handle is not the next one given.
    const int32_t once = vexSocketCreate(1, 0);
    EXPECT_EQ(once, 3000);
    vexSocketClose(once);
    std::vector<int32_t> s;
    for (int i = 0; i < 32; ++i) s.push_back(vexSocketCreate(1, 0));
    // The first create used slot 0, so the search goes on from slot 1: the 32 handles run from
    // 3001 to 3031 and wrap round to 3000.
    EXPECT_EQ(s.front(), 3001);
    EXPECT_EQ(s.back(), 3000);
    EXPECT_EQ(std::set<int32_t>(s.begin(), s.end()).size(), 32u);
    for (int32_t h : s) EXPECT_TRUE(h >= 3000 && h <= 3031) << h;
    EXPECT_EQ(vexSocketCreate(1, 0), 0);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_TABLE_FULL);
    // Sixteen connected pairs, each moving data both ways.
    for (int i = 0; i < 32; ++i) {
        const vexInetAddress any = ipv4(0);
        ASSERT_EQ(vexSocketBind(s[i], &any, 0), 0);
    }
    // Neighbours are joined both ways, 0 with 1, 2 with 3 and so on. Connecting a datagram socket
    // only fixes its partner, so it succeeds at once and needs no callback.
    for (int i = 0; i < 32; i += 2) {
        const vexInetAddress a = ipv4(localPort(s[i])), b = ipv4(localPort(s[i + 1]));
        ASSERT_EQ(vexSocketConnect(s[i], &b, nullptr, nullptr), 0);
        ASSERT_EQ(vexSocketConnect(s[i + 1], &a, nullptr, nullptr), 0);
    }
    int32_t got = 0;
    // Sized in advance, because the module is given the addresses of the elements and a growing
    // vector would move them.
    std::vector<Handler> readers(32);
    for (int i = 0; i < 32; ++i) {
        const int32_t mine = i;
        readers[i].fn = [&, mine](int32_t socket, void *) {
            int32_t v = -1;
            EXPECT_EQ(vexSocketRecv(socket, &v, 4), 4);
            // Flipping the lowest bit gives the partner's index, 6 for 7 and 7 for 6. The index is
            // captured by value because i has moved on by the time the callbacks run.
            EXPECT_EQ(v, mine ^ 1) << "from its own partner";
            ++got;
        };
        ASSERT_EQ(vexSocketReadable(s[i], onSocket, &readers[i]), 0);
        const int32_t v = i;
        // Socket 0 sends before the reader of socket 1 is registered. The datagram waits in the
        // receiving socket, so the order does no harm.
        ASSERT_EQ(vexSocketSend(s[i], &v, 4), 4);
    }
    ASSERT_TRUE(pumpUntil([&] { return got == 32; }));
    for (int32_t h : s) EXPECT_EQ(vexSocketClose(h), 0);
    // The count was taken before the first create, so it also covers the socket that was opened
    // and closed at the start.
    EXPECT_EQ(openDescriptors(), start);
}

}  // namespace
