// The socket module's tables: platform errors, options and their
// extension, properties over injected interface lists, the client port of
// the environment, address text, and ports of old images.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

#include "device/ext.h"
#include "net_fixture.h"

using namespace nettest;

namespace {

// Exercises the parts of the socket module that need little or no traffic: the error map, options,
// properties, port selection, address text, byte order and argument checks. Apart from the error
// map, which runs on its own, the tests start from the fixture's initialised module. Most follow
// one pattern: make a call, compare its return value, then read the error with vexSocketGetError
// before the next call can change it. Some tests replace process-wide state, namely the interface
// lister, an environment variable or the image version. The lister and the variable are put back
// by the test itself, and the version by the next SetUp.
class SocketTables : public NetTest {};

// A plain TEST without the fixture, since the map is called with nothing but an errno value and
// needs no runtime. The last two rows pin the fallback: an errno without a code of its own, such
// as ENOMEM, gives 0.
TEST(SocketErrno, PlatformErrorsMapToTheModulesCodes) {
    const std::pair<int, int32_t> table[] = {
        {EBADF, 1},         {EINVAL, 1},        {EADDRNOTAVAIL, 1},   {EACCES, 5},        {EPFNOSUPPORT, 7},
        {EAFNOSUPPORT, 7},  {EAGAIN, 1000},     {EINPROGRESS, 1001},  {EBUSY, 1002},      {ENOTSOCK, 1003},
        {EADDRINUSE, 1005}, {ENETUNREACH, 1006}, {EHOSTUNREACH, 1006}, {ECONNABORTED, 1007}, {ECONNRESET, 1007},
        {EISCONN, 1008},    {ENOTCONN, 1009},   {EPIPE, 1010},        {ETIMEDOUT, 1011},  {ECONNREFUSED, 1012},
        {ENOMEM, 0},        {EPERM, 0},
    };
    for (auto [err, code] : table) EXPECT_EQ(vexSocketMapErrno_platform(err), code) << "errno " << err;
}

// Values are written and read back through the module, one switched on and one switched off, so a
// getter that returned a constant would fail. Starting value at -1 shows that the getter really
// wrote to it.
TEST_F(SocketTables, OptionsSetAndGetAndRefuseBadArguments) {
    const int32_t s = vexSocketCreate(0, 0);
    int32_t on = 1, off = 0, value = -1, length = 4;
    ASSERT_EQ(vexSocketSetOpt(s, VEX_SOCKET_OPT_NODELAY, &on, 4), 0);
    ASSERT_EQ(vexSocketGetOpt(s, VEX_SOCKET_OPT_NODELAY, &value, &length), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(vexSocketSetOpt(s, VEX_SOCKET_OPT_KEEPALIVE, &off, 4), 0);
    ASSERT_EQ(vexSocketGetOpt(s, VEX_SOCKET_OPT_KEEPALIVE, &value, &length), 0);
    EXPECT_EQ(value, 0);
    struct Bad {
        int32_t option;
        bool nullValue;
        int32_t length;
    };
    // Each row has one thing wrong: a null value, a zero or negative length, or an option number
    // outside the accepted ones. The first three rows use option 1, so there only the value or the
    // length can be the cause of the refusal.
    const Bad bad[] = {{1, true, 4}, {1, false, 0}, {1, false, -4}, {0, false, 4}, {6, false, 4}, {-1, false, 4}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(std::to_string(b.option) + "/" + std::to_string(b.length) + (b.nullValue ? " null" : ""));
        // The getter takes the length by pointer while the setter takes it by value, so the
        // constant row needs a writable copy.
        int32_t len = b.length;
        EXPECT_EQ(vexSocketSetOpt(s, b.option, b.nullValue ? nullptr : &on, b.length), 1);
        EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
        EXPECT_EQ(vexSocketGetOpt(s, b.option, b.nullValue ? nullptr : &value, &len), 1);
        EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    }
    EXPECT_EQ(vexSocketGetOpt(s, 1, &value, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    // A membership a stream socket cannot have: the platform refuses, no error.
    EXPECT_EQ(vexSocketSetOpt(s, VEX_SOCKET_OPT_ADD_MEMBERSHIP, &on, 4), 1);
    // The 0 also proves that the argument error of the calls above does not linger into this
    // failure.
    EXPECT_EQ(vexSocketGetError(), 0);
    EXPECT_EQ(vexSocketSetOpt(3999, 1, &on, 4), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
}

// Both names must lead to the same two functions. The table is cleared for each name, so the
// second lookup cannot pass on entries the first one left behind.
TEST_F(SocketTables, TheOptionExtensionHasBothNamesAndOneTable) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_EXT), 0);
    for (const char *name : {VEX_SOCKET_OPT_EXT_NAME, VEX_SOCKET_OPT_EXT_OLD_NAME}) {
        SCOPED_TRACE(name);
        vexSocketOptFunctions t{};
        ASSERT_EQ(vexExtGetHash_internal(name, vexExtHashName(name), &t, sizeof t), 0);
        EXPECT_EQ(t.SetOpt, &vexSocketSetOpt);
        EXPECT_EQ(t.GetOpt, &vexSocketGetOpt);
    }
}

// Kept at file scope because the lister's signature has no user argument through which a test
// could hand over its list.
std::vector<vexSocketInterface> g_interfaces;
int32_t listInterfaces(vexSocketInterface *out, int32_t max) {
    int32_t n = 0;
    // Entries beyond max are dropped and the count returned is that of the entries written, so the
    // caller's array is never overrun.
    for (const vexSocketInterface &i : g_interfaces)
        if (n < max) out[n++] = i;
    return n;
}

TEST_F(SocketTables, PropertiesCountOnlyRealInterfacesWithAnAddress) {
    struct Case {
        const char *what;
        std::vector<vexSocketInterface> list;
        int32_t online, addressed;
    };
    // After the name come three flags: up, loopback, and has an IPv4 address. Each sample but "up"
    // lacks one quality of a usable interface.
    const vexSocketInterface lo{"lo", 1, 1, 1}, up{"eth0", 1, 0, 1}, down{"eth0", 0, 0, 1}, bare{"wlan0", 1, 0, 0};
    // The first number is 1 only when a single interface is up, addressed and not loopback. The
    // second is 1 without an address outside loopback and 2 with one, whether or not that
    // interface is up. It does not count further: "one of each" has two addressed entries and
    // still gives 2.
    const Case cases[] = {
        {"none", {}, 0, 1},         {"loopback only", {lo}, 0, 1},       {"up with IPv4", {lo, up}, 1, 2},
        {"down with IPv4", {down}, 0, 2}, {"up without IPv4", {bare}, 0, 1}, {"one of each", {bare, down, up}, 1, 2},
    };
    g_vexSocketInterfaceLister = listInterfaces;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_interfaces = c.list;
        EXPECT_EQ(vexSocketGetInt(1), c.online);
        EXPECT_EQ(vexSocketGetInt(2), c.addressed);
    }
    // The lister is global and would outlive this test. The loop uses only EXPECT, so a mismatch
    // cannot return early and skip this reset.
    g_vexSocketInterfaceLister = nullptr;
    EXPECT_EQ(vexSocketGetInt(0), 32);
    EXPECT_EQ(vexSocketGetInt(6), 1);
    EXPECT_EQ(vexSocketGetInt(7), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    char host[64] = {};
    // The last byte is held back and stays zero, because gethostname may leave a name that it cuts
    // short without a terminator.
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(vexSocketGetString(4), host);
    EXPECT_STREQ(vexSocketGetString(5), "");
    EXPECT_STREQ(vexSocketGetString(9), "");
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
}

// The bind asks for port 0, which leaves the choice open. Only then can the variable supply the
// port, and only if its whole text is a number that fits a port.
TEST_F(SocketTables, TheClientPortOfTheEnvironmentOnlyWhenItIsAPort) {
    struct Case {
        const char *value;
        bool used;
    };
    const Case cases[] = {{"4000", true}, {"0", false}, {"70000", false}, {"abc", false}, {"4001x", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("ZV_CLIENT_PORT", c.value, 1);
        const int32_t s = vexSocketCreate(1, 0);
        const vexInetAddress any = ipv4(0);
        ASSERT_EQ(vexSocketBind(s, &any, 1), 0);
        const uint16_t port = localPort(s);
        if (c.used) {
            EXPECT_EQ(port, 4000);
        } else {
            // An ephemeral port, not the text's value cut to 16 bits.
            EXPECT_NE(port, 0);
            // Catches a lenient parse: 70000 cut to 16 bits is 70000 - 65536 = 4464, and atoi
            // reads "4001x" as 4001. For "0" and "abc" this repeats the check above.
            EXPECT_NE(port, static_cast<uint16_t>(std::atoi(c.value)));
        }
        vexSocketClose(s);
    }
    // Left set, the variable could steer the port 0 binds of later tests in the same process.
    unsetenv("ZV_CLIENT_PORT");
}

TEST_F(SocketTables, DottedTextBothWays) {
    uint32_t ip = 0;
    ASSERT_EQ(vexInetAton(&ip, "192.168.1.20"), 0);
    EXPECT_EQ(ip, inet_addr("192.168.1.20"));
    // The entries cover a part above 255, too few and too many parts, letters, no text, blanks at
    // either end, an empty part and a part of four digits.
    for (const char *bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "", " 1.2.3.4", "1.2.3.4 ", "1..3.4",
                            "0001.2.3.4"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(vexInetAton(&ip, bad), 1);
        EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    }
    EXPECT_EQ(vexInetAton(nullptr, "1.2.3.4"), 1);
    EXPECT_EQ(vexInetAton(&ip, nullptr), 1);
    char text[16];
    // The longest dotted text: 15 characters and a terminator need exactly 16 bytes, so 15 must
    // fail and 16 must do. inet_addr also returns this all-ones value for bad text, but here it is
    // the address itself.
    const uint32_t wide = inet_addr("255.255.255.255");
    EXPECT_EQ(vexInetNtoa(wide, text, 8), nullptr) << "15 characters do not fit in 8 bytes";
    EXPECT_EQ(vexInetNtoa(wide, text, 15), nullptr);
    EXPECT_STREQ(vexInetNtoa(wide, text, 16), "255.255.255.255");
    EXPECT_EQ(vexInetNtoa(wide, nullptr, 16), nullptr);
    EXPECT_EQ(vexInetHtonl(0x01020304u), htonl(0x01020304u));
    EXPECT_EQ(vexInetHtons(0x0102), htons(0x0102));
    EXPECT_EQ(vexInetNtohl(htonl(7)), 7u);
    EXPECT_EQ(vexInetNtohs(htons(7)), 7);
}

TEST_F(SocketTables, AnAddressAsText) {
    // ipv4 stores the port in network order, so reading 8080 in the text proves that it was
    // converted back.
    vexInetAddress v4 = ipv4(8080, "10.1.2.3");
    EXPECT_STREQ(vexInetToString(&v4), "10.1.2.3:8080");
    EXPECT_STREQ(v4.string, "10.1.2.3:8080") << "written into the record";
    vexInetAddress path = localName("/tmp/some.sock", false);
    EXPECT_STREQ(vexInetToString(&path), "/tmp/some.sock");
    vexInetAddress abs = localName("name", true);
    EXPECT_STREQ(vexInetToString(&abs), "@name");
    // A path that fills its field, no NUL: read no further.
    vexInetAddress full{};
    full.local = 1;
    std::memset(full.path, 'p', sizeof full.path);
    EXPECT_EQ(std::string(vexInetToString(&full)), std::string(127, 'p'));
    EXPECT_STREQ(vexInetToString(nullptr), "");
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
}

TEST_F(SocketTables, ImagesOfVersion24GiveAndGetPortsInHostOrder) {
    struct Case {
        uint8_t minor;
        bool hostOrder;
    };
    // The two sides of the boundary: minor 4 uses host order, minor 5 network order. The version
    // changes after SetUp has initialised the module, so it has to be looked up later than that.
    for (const Case c : {Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.minor);
        vexDeviceGlobals.imageMinor = c.minor;
        const int32_t s = vexSocketCreate(1, 0);
        const vexInetAddress any = ipv4(0);
        ASSERT_EQ(vexSocketBind(s, &any, 0), 0);
        vexInetAddress name{};
        ASSERT_EQ(vexSocketGetLocalName(s, &name), 0);
        sockaddr_in raw{};
        socklen_t len = sizeof raw;
        // The platform's own answer, through a second look at the socket.
        const int32_t fd = vexSocketGlobals.sockets[s - 3000].fd;
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&raw), &len), 0);
        // With port 40000 (0x9C40) on a little-endian machine, the old image sees 40000 and the
        // newer one 0x409C, which is 16540. The text below must show 40000 for both.
        EXPECT_EQ(name.port, c.hostOrder ? ntohs(raw.sin_port) : raw.sin_port);
        const std::string text = vexInetToString(&name);
        EXPECT_EQ(text, "127.0.0.1:" + std::to_string(ntohs(raw.sin_port)));
        // A destination given in the same order reaches the socket itself.
        ASSERT_EQ(vexSocketSendTo(s, "x", 1, 0, &name), 1);
        char b = 0;
        ASSERT_TRUE(pumpUntil([&] { return vexSocketRecvFrom(s, &b, 1, 0, nullptr) == 1; }));
        vexSocketClose(s);
    }
}

TEST_F(SocketTables, BadHandlesAndNullsAreError1) {
    char buf[4];
    // No socket is open yet: 0 is the failure value of a create, 2999 and 3032 lie just outside
    // the range of handles, and 3005 is inside it but unused.
    for (int32_t h : {0, 2999, 3032, 3005}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(vexSocketClose(h), 1);
        EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
        EXPECT_EQ(vexSocketSend(h, buf, 4), -1);
        EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    }
    const int32_t s = vexSocketCreate(1, 0);
    EXPECT_EQ(vexSocketConnect(s, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketSendTo(s, buf, 4, 0, nullptr), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketGetLocalName(s, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketGetPeerName(s, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketSend(s, nullptr, 4), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketSend(s, buf, -1), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketRecv(s, buf, -1), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexSocketCreate(2, 0), 0);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    // A bad second argument gives a different error from a bad first one, which is why the two are
    // tried separately.
    EXPECT_EQ(vexSocketCreate(0, 2), 0);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_STATE);
}

TEST_F(SocketTables, OffTheModuleAnswersError5) {
    // TearDown terminates the module once more after this, so the call must tolerate being
    // repeated.
    vexDeviceTerminate(VEX_BIT_SOCKET);
    EXPECT_EQ(vexSocketCreate(0, 0), 0);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_NOT_AVAILABLE);
    EXPECT_EQ(vexSocketGetInt(0), -1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_NOT_AVAILABLE);
}

}  // namespace
