// Controls of the fake pcm backend, for tests. The backend itself is
// vexPcmFake() in pcm.h. Every control may be called from any thread; the
// output thread is the one that opens and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/pcm.h"

// One open asked of the device, in order.
struct vexPcmFakeOpen {
    std::string device;  // "" for the preferred device
    int32_t channels;
    int32_t requestedRate;
    int32_t ok;                  // 1 opened, 0 refused
    std::vector<uint8_t> bytes;  // everything written while this open lasted
};

struct vexPcmFakeStats {
    int32_t open;           // 1 while a device is open
    int32_t writes;         // write calls begun, whatever they took
    int32_t closedWrites;   // write calls made while no device was open
    int32_t statusQueries;
    int32_t prepares;
    int32_t closes;         // close calls, open or not
};

// Back to the start: nothing recorded, no scripts, the gate open, the rate
// asked adopted, the route empty without updates.
void vexPcmFakeReset(void);
// The rate the device runs at whatever is asked (0: the rate asked).
void vexPcmFakeSetRate(int32_t rate);
// Opens of this device name fail from now on ("" is the preferred device).
void vexPcmFakeFailDevice(const char *device);
// The next n opens fail, whatever they name.
void vexPcmFakeFailNextOpens(int32_t n);
// The next `times` writes take at most `takes` bytes each.
void vexPcmFakeScriptWrites(int32_t takes, int32_t times);
// The answer to the next status query (VEX_PCM_STATE_* or -1); with none
// scripted a query answers VEX_PCM_STATE_READY.
void vexPcmFakePushStatus(int32_t status);
// The system's route from now on; the next route() call reports it as an
// update, once.
void vexPcmFakeSetRoute(const vexPcmRoute *route);
// Closed: each write waits, before it takes anything, until the test lets
// one through (or ten seconds pass, so that a broken test fails rather than
// hangs). Opening the gate lets every waiting write go.
void vexPcmFakeSetGate(int32_t closed);
void vexPcmFakeRelease(int32_t writes);
// Waits until `count` writes have begun: 1 when they had, 0 after timeoutMs.
int32_t vexPcmFakeWaitWrites(int32_t count, int32_t timeoutMs);

std::vector<vexPcmFakeOpen> vexPcmFakeOpens(void);
vexPcmFakeStats vexPcmFakeGetStats(void);
