/* Connects to the echo peer whose port "NetPeerPort" of group "vex" gives,
   sends it 1 MiB and checks what comes back, all through the socket
   callbacks while main yields, then resolves "localhost" on the lookup
   thread. It ends with the sum of what passed: 1 connected, 2 the echo
   matched, 4 the lookup gave 127.0.0.1, 8 the option extension answered;
   15 is everything. */
#include <stdio.h>
#include <string.h>

#include "vex/vex.h"

#define TOTAL (1024 * 1024)
#define CHUNK 65536

static uint8_t s_out[CHUNK];
static uint8_t s_in[CHUNK];
static int32_t s_connected = -1;
static int32_t s_sent, s_received, s_mismatch;
static int32_t s_looked;
static struct vexInetAddress s_host;

static uint8_t pattern(int32_t i) { return (uint8_t)((i * 131 + (i >> 9)) & 0xFF); }

static int32_t VEX_PCS onConnect(int32_t socket, void *data, void *user)
{
    (void)socket;
    (void)user;
    s_connected = *(int32_t *)data;
    return 0;
}

static int32_t VEX_PCS onWritable(int32_t socket, void *data, void *user)
{
    (void)data;
    while (s_sent < TOTAL) {
        int32_t want = TOTAL - s_sent < CHUNK ? TOTAL - s_sent : CHUNK;
        for (int32_t i = 0; i < want; ++i) s_out[i] = pattern(s_sent + i);
        int32_t n = vexSocketSend(socket, s_out, want);
        if (n <= 0) break;
        s_sent += n;
        if (n < want) break;
    }
    if (s_sent < TOTAL) vexSocketWritable(socket, onWritable, user);
    return 0;
}

static int32_t VEX_PCS onReadable(int32_t socket, void *data, void *user)
{
    (void)data;
    for (;;) {
        int32_t n = vexSocketRecv(socket, s_in, sizeof s_in);
        if (n <= 0) break;
        for (int32_t i = 0; i < n; ++i)
            if (s_in[i] != pattern(s_received + i)) ++s_mismatch;
        s_received += n;
    }
    if (s_received < TOTAL) vexSocketReadable(socket, onReadable, user);
    return 0;
}

static int32_t VEX_PCS onLookup(void *data, void *user)
{
    (void)user;
    s_looked = data == &s_host ? 1 : 2;
    return 0;
}

/* Yields until *flag is no longer notValue, for at most ms of the runtime's
   clock (yields that come close together return at once). */
static int waitFor(volatile int32_t *flag, int32_t notValue, int64_t ms)
{
    int64_t end = vexDeviceYield(0) + ms;
    while (*flag == notValue && vexDeviceYield(5) < end) {
    }
    return *flag != notValue;
}

int main(void)
{
    int32_t passed = 0;
    int32_t port = 0;
    if (vexConfigGetInt("vex", "NetPeerPort", &port) != 0 || port <= 0) {
        printf("net: no NetPeerPort\n");
        return 0;
    }
    int32_t s = vexSocketCreate(VEX_SOCKET_TCP, 0);
    struct vexInetAddress to;
    memset(&to, 0, sizeof to);
    vexInetAton(&to.ip, "127.0.0.1");
    to.port = vexInetHtons((uint16_t)port);
    int32_t r = vexSocketConnect(s, &to, onConnect, NULL);
    int32_t error = r ? vexSocketGetError() : 0;
    if (waitFor(&s_connected, -1, 30000) && s_connected == 0) passed |= 1;
    if (passed & 1) printf("net: connect reported 0\n");
    else printf("net: connect failed: socket %ld, result %ld, error %ld, reported %ld\n", (long)s, (long)r, (long)error, (long)s_connected);

    if (passed & 1) {
        vexSocketSend(s, "E", 1);
        vexSocketWritable(s, onWritable, NULL);
        vexSocketReadable(s, onReadable, NULL);
        int64_t end = vexDeviceYield(0) + 120000;
        while (s_received < TOTAL && vexDeviceYield(5) < end) {
        }
        if (s_received == TOTAL && s_mismatch == 0) passed |= 2;
        printf("net: sent %ld, received %ld, %ld bytes differ\n", (long)s_sent, (long)s_received, (long)s_mismatch);
    }

    struct vexSocketOptFunctions opt;
    int32_t on = 1, value = 0, length = 4;
    if (vexExtGet(VEX_SOCKET_OPT_EXT_NAME, &opt, sizeof opt) == 0 && opt.SetOpt(s, VEX_SOCKET_OPT_NODELAY, &on, 4) == 0 &&
        opt.GetOpt(s, VEX_SOCKET_OPT_NODELAY, &value, &length) == 0 && value != 0)
        passed |= 8;
    vexSocketClose(s);

    if (vexInetLookup("localhost", &s_host, onLookup, NULL) == 0 && waitFor(&s_looked, 0, 30000) && s_looked == 1) {
        char text[16];
        if (vexInetNtoa(s_host.ip, text, sizeof text) && strcmp(text, "127.0.0.1") == 0) passed |= 4;
        printf("net: localhost is %s\n", text);
    }
    printf("net: passed %ld\n", (long)passed);
    return passed;
}
