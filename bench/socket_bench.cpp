// The socket module against the C library: loopback TCP moved in 64 KiB
// sends and receives through the exports against raw send and recv on a
// second connection; and the tick with 32 idle sockets watched for reading
// against one poll of 32 descriptors.
//
//   socket_bench [--rounds R]
//   socket_bench --only exports|raw|tick|poll32 --count C
//
// One count of exports or raw is 64 KiB sent and received; one count of
// tick or poll32 is one tick or one poll. Guest instruction counts of C and
// 2C runs give the exact cost of a side (bench/icount-ratio).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exec/thread_fixture.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "net/socket.h"
#include "platform/services/services.h"

namespace {

// Size of one count of a transfer side. Sixteen blocks make 1 MiB, which is where the 16 in main's
// throughput figures comes from.
constexpr int32_t kBlock = 64 * 1024;

// The two kinds of handle mark "not open" differently: 0 for the module's sockets, -1 for raw
// descriptors. The transfer sides use the four connection ends and the buffers, the waiting sides
// only the two lists.
struct Bench {
    int32_t client = 0, server = 0;  // a connection through the exports
    int rawClient = -1, rawServer = -1;
    std::vector<int32_t> idle;  // 32 watched sockets
    std::vector<pollfd> fds;    // 32 raw descriptors
    std::vector<uint8_t> out = std::vector<uint8_t>(kBlock, 0x5A), in = std::vector<uint8_t>(kBlock);
    uint64_t sink = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

VEX_PCS int32_t never(int32_t, void *, void *) { return 0; }

// Takes the port in host order and stores it in network order. Port 0 asks the system to pick a
// free one, which portOf then reads back.
vexInetAddress loopback(uint16_t port) {
    vexInetAddress a{};
    vexInetAton(&a.ip, "127.0.0.1");
    a.port = vexInetHtons(port);
    return a;
}

uint16_t portOf(int32_t socket) {
    vexInetAddress a{};
    vexSocketGetLocalName(socket, &a);
    return vexInetNtohs(a.port);
}

// One thread plays both ends, so each pass offers what is left and then drains what has arrived;
// sending the whole block first could stall on a full socket buffer. If a send takes 40000 of the
// 65536 bytes, the next pass offers the other 25536. Results of zero or less just mean another
// pass, so the connection has to stay up for the loop to end.
void runExports(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t sent = 0, got = 0;
        while (got < kBlock) {
            if (sent < kBlock) {
                const int32_t n = vexSocketSend(b.client, b.out.data() + sent, kBlock - sent);
                if (n > 0) sent += n;
            }
            const int32_t n = vexSocketRecv(b.server, b.in.data() + got, kBlock - got);
            if (n > 0) got += n;
        }
        b.sink += b.in[static_cast<size_t>(kBlock - 1)];
    }
}

// The same loop as runExports, so that the ratio shows the module's overhead and not a different
// transfer pattern. Both descriptors are non-blocking: a call that can't proceed returns -1 and is
// tried again.
void runRaw(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t i = 0; i < count; ++i) {
        ssize_t sent = 0, got = 0;
        while (got < kBlock) {
            if (sent < kBlock) {
                // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE
                // that would end the process.
                const ssize_t n = send(b.rawClient, b.out.data() + sent, static_cast<size_t>(kBlock - sent), MSG_NOSIGNAL);
                if (n > 0) sent += n;
            }
            const ssize_t n = recv(b.rawServer, b.in.data() + got, static_cast<size_t>(kBlock - got), 0);
            if (n > 0) got += n;
        }
        b.sink += b.in[static_cast<size_t>(kBlock - 1)];
    }
}

void runTick(uint32_t count, void *) {
    for (uint32_t i = 0; i < count; ++i) vexSocketTick();
}

void runPoll(uint32_t count, void *context) {
    Bench &b = bench(context);
    // A timeout of 0 makes poll look once and return, as a tick does, instead of sleeping on
    // descriptors that never become ready.
    for (uint32_t i = 0; i < count; ++i) b.sink += static_cast<uint64_t>(poll(b.fds.data(), b.fds.size(), 0));
}

// A connection through the exports, and a raw one beside it.
bool connectPairs(Bench &b) {
    const int32_t l = vexSocketCreate(0, 0);
    const vexInetAddress any = loopback(0);
    if (vexSocketBind(l, &any, 1) != 0 || vexSocketListen(l, 4) != 0) return false;
    b.client = vexSocketCreate(0, 0);
    const vexInetAddress to = loopback(portOf(l));
    vexSocketConnect(b.client, &to, nullptr, nullptr);
    // Accept gives 0 while no connection is waiting, so ticks and accepts alternate until one
    // arrives. The bound turns a failed connect into a false return instead of a hang.
    for (int i = 0; i < 100000 && b.server == 0; ++i) {
        vexSocketTick();
        b.server = vexSocketAccept(l, nullptr, nullptr, nullptr);
    }
    vexSocketClose(l);
    if (b.server == 0) return false;
    for (int i = 0; i < 1000; ++i) vexSocketTick();  // the connect's outcome

    const int rl = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(rl, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(rl, 4) != 0) return false;
    // The bind left the port at 0, so the address is read back to learn which port the connect
    // must use.
    getsockname(rl, reinterpret_cast<sockaddr *>(&a), &len);
    // Being non-blocking, the connect may return before the handshake is done. The listener itself
    // blocks, so accept4 waits for the connection; its flag applies only to the accepted end.
    b.rawClient = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(b.rawClient, reinterpret_cast<sockaddr *>(&a), sizeof a);
    b.rawServer = accept4(rl, nullptr, nullptr, SOCK_NONBLOCK);
    close(rl);
    return b.rawServer >= 0;
}

// 32 sockets watched for reading that nothing reaches, and 32 raw ones.
bool watchIdle(Bench &b) {
    for (int i = 0; i < 32; ++i) {
        const int32_t s = vexSocketCreate(1, 0);
        const vexInetAddress any = loopback(0);
        if (s == 0 || vexSocketBind(s, &any, 0) != 0 || vexSocketReadable(s, never, nullptr) != 0) return false;
        b.idle.push_back(s);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        b.fds.push_back({fd, POLLIN, 0});
    }
    return true;
}

void closeAll(Bench &b) {
    for (int32_t s : {b.client, b.server})
        if (s) vexSocketClose(s);
    // Back to 0, the value the loop above skips, because a paired run calls this function twice.
    b.client = b.server = 0;
    for (int32_t s : b.idle) vexSocketClose(s);
    b.idle.clear();
    for (int fd : {b.rawClient, b.rawServer})
        if (fd >= 0) close(fd);
    for (const pollfd &p : b.fds) close(p.fd);
    b.fds.clear();
}

// main picks the pairs by index: 0 with 1 for the transfer, 2 with 3 for the waiting.
const vexBenchSide kSides[] = {{"exports", runExports}, {"raw", runRaw}, {"tick", runTick}, {"poll32", runPoll}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    vexServicesSelect(1);
    vexLoaderBootstrap();
    vexTestThreadCoreUp();
    vexTestRegisterThread();
    if (vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_SOCKET) != 0) return 1;
    vexDeviceGlobals.appRunning = 1;
    vexDeviceGlobals.imageMajor = 4;
    vexGlobalLock();
    static Bench b;
    int status = 0;
    // A single side gets only the set-up it needs: the connections for exports and raw, the idle
    // sockets for any other name.
    const bool transfer = !options.only || std::strcmp(options.only, "exports") == 0 ||
                          std::strcmp(options.only, "raw") == 0;
    if (!options.only) {
        if (!connectPairs(b)) return 1;
        // The raw side goes first, so firstSeconds is raw and secondSeconds the exports.
        const vexBenchPairResult t = vexBenchPairs(kSides[1], kSides[0], 200, &b, options.rounds);
        // Closed before the idle sockets are made, so that the tick is timed with just the 32
        // watched ones open, matching the 32 descriptors of the poll.
        closeAll(b);
        if (!watchIdle(b)) return 1;
        const vexBenchPairResult p = vexBenchPairs(kSides[3], kSides[2], 20000, &b, options.rounds);
        std::printf("%d rounds\n", options.rounds);
        // Seconds per block become MiB per second: at 50 us a block, 20000 blocks a second over 16
        // is 1250 MiB/s.
        std::printf("64 KiB through the exports: %.0f MiB/s\n", 1 / t.secondSeconds / 16);
        std::printf("64 KiB raw:                 %.0f MiB/s\n", 1 / t.firstSeconds / 16);
        // The ratio is of times, exports over raw, so its inverse compares throughput: 1.25 times
        // the time is 0.80 of the rate.
        std::printf("throughput exports / raw (median of pairs): %.2f\n", 1 / t.ratio);
        std::printf("tick, 32 idle watched: %.2f us\n", t.firstSeconds > 0 ? p.secondSeconds * 1e6 : 0);
        std::printf("poll of 32:            %.2f us\n", p.firstSeconds * 1e6);
        std::printf("time ratio tick / poll (median of pairs): %.2f\n", p.ratio);
    } else {
        if (transfer ? !connectPairs(b) : !watchIdle(b)) return 1;
        vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status);
    }
    // Teardown mirrors the set-up: sockets close while the lock is held and the device is up, and
    // the thread core goes last.
    closeAll(b);
    vexGlobalUnlock();
    vexCallbacksUnRegisterAll();
    vexDeviceGlobals.appRunning = 0;
    vexDeviceTerminate(0xFFFFFFFFu);
    vexTestUnregisterThread();
    vexTestThreadCoreDown();
    return status;
}
