// The device module: the module table, the device record and the per-thread
// device record, properties, exit codes and quit requests.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/modules_state.h"
#include "base/thread_record.h"

// The modules needed before configuration is read, and everything but memory.
constexpr uint32_t kVexInitEarlyMask = 0x0A216148;
constexpr uint32_t kVexInitLateMask = ~0x20000u;

// One row of the module table.
struct vexModuleEntry {
    const char *name;
    uint32_t bit;
    const char *disableKey;
    bool stops;  // a failing Init makes vexDeviceInit fail
    int32_t (*init)(void);
    void (*terminate)(void);
};
// Rows in initialisation order; tests may swap the functions of a row.
extern vexModuleEntry g_ModuleTable[23];

// Device states.
enum : int32_t { VEX_STATE_PAUSED = 3, VEX_STATE_QUITTING = 4, VEX_STATE_RUNNING = 5 };

struct vexDeviceGlobalsRecord {
    int64_t lastTickTime;
    int32_t traceErrorLevel;
    uint8_t exitCode;
    uint8_t previousExitCode;
    uint8_t reserved[2];
    int64_t lastYieldTime;
    uint32_t tlsKey;
    // Written by one thread and polled by the other.
    std::atomic<uint8_t> quietSuspend;
    std::atomic<uint8_t> suspendSignalled;
    std::atomic<uint8_t> suspendPending;
    void *suspendedSem;
    std::atomic<int32_t> threadsInSuspend;
    void *resumedSem;
    std::atomic<uint8_t> pauseRequest;
    std::atomic<uint8_t> quitRequest;
    std::atomic<int32_t> deviceState;
    std::atomic<uint8_t> appRunning;
    int32_t archOverride;
    int32_t fpuOverride;
    uint8_t imageMajor, imageMinor;
    int32_t imageArch;
    uint8_t imageNeedsFpu;
    char stringBuffer[64];
    int32_t keyValueA, keyValueB;
    int32_t backlightOnTime;  // whole seconds of the latest keep-awake
    uint8_t keepAwake;        // the screen is kept awake
    std::atomic<uint8_t> suspendOnFocusLoss;
};
extern vexDeviceGlobalsRecord vexDeviceGlobals;

// Modules: initialise those of mask not yet up, in table order (0, or 1 when
// a stopping module failed); terminate in the teardown order.
int32_t vexDeviceInit(uint32_t mask);
void vexDeviceTerminate(uint32_t mask);
void vexDeviceReadConfig();

// Per-thread records: made when a thread registers, freed when it ends.
int32_t vexDeviceInitTLS();
void vexDeviceTermTLS();

bool vexDeviceVersionCheck(int32_t major, int32_t minor);
int32_t vexDeviceLocaleToLang(const char *locale);
int32_t vexDeviceGetUserOrientation();

// For timing scripted input: when the first image's entry point started (ms
// of the runtime clock, -1 until then), and the frames the application has
// posted since the process started.
extern std::atomic<int64_t> g_vexFirstEntryStartMs;
extern std::atomic<int32_t> g_vexFramesPosted;

// The OS thread's side of the process.
extern std::atomic<bool> g_ShuttingDown;
void vexDeviceShutdown();
int32_t vexDeviceStartup();
int32_t vexDeviceInitOSThread();
void vexDeviceRunOSThread();
void vexDeviceCheckVersion();
[[noreturn]] void vexDeviceExitLoader(int32_t status);

// Platform layer of the device module.
int32_t vexDeviceInit_platform();
void vexDeviceTerminate_platform();
void vexDeviceReadConfig_platform();
int32_t vexDeviceGetInt_platform(int32_t property);
const char *vexDeviceGetString_platform(int32_t property);
const char *vexDeviceArchitectureToString(int32_t arch);

// Around every application callback: give up the global lock, take it back.
void vexDeviceCallbackStart();
void vexDeviceCallbackDone();
// Wakes the yield of thread (a thread record), of every yielding thread
// (null), or of all threads (-1 cast to a pointer).
void vexDeviceNotifyEvent(_vexThread *thread);

// Platform events of kinds the OS loop does not handle, for extensions: a
// callback per (domain, callback) pair, in registration order. Register
// appends, or with a null callback removes every pair of the domain; 0, or
// 1 before the OS thread has made the list.
typedef void (*vexDeviceDomainCallback)(int32_t domain, const void *event);
int32_t vexDeviceRegisterEventCallBack(int32_t domain, vexDeviceDomainCallback callback);
void vexDeviceDomainsCreate_platform();
void vexDeviceDomainsDestroy_platform();
// Gives event to the callbacks of its domain; whether there was one.
bool vexDeviceDispatchExternal_platform(int32_t domain, const void *event);

// Each full yield's tick (now on the loader clock): the modules' ticks and
// the end of the keep-awake 10 s after the last request.
void vexDeviceTick(int64_t now);
void vexDeviceBacklightOn_platform(int64_t now);
// The screen's idle mode as last set: 1 kept awake, 0 normal.
int32_t vexDeviceIdleMode_platform();

// The application side of the suspend handshake, and the automatic stop.
void vexDeviceSuspendSequence(vexDeviceTLSRecord *t);
void vexDeviceSleepAndSuspend();
// How long a pause waits for the application's other threads to stop.
constexpr int32_t kVexOthersPauseMs = 5000;

// The OS thread's side: ask for a suspend (only while an application runs)
// and end it, waiting for the application's answer when wait is set, at
// most g_vexHandshakeWaitMs (tests shorten it). Each wait that reaches its
// bound, these and the pausing thread's wait for the others to stop, is
// counted in g_vexHandshakeTimeouts.
void vexDeviceSignalSuspend(bool wait);
void vexDeviceSignalResume(bool wait);
extern std::atomic<int32_t> g_vexHandshakeWaitMs;
extern std::atomic<int32_t> g_vexHandshakeTimeouts;
// A seam for tests, null otherwise: called on the pausing thread once it has
// taken the pending suspend, before it stops the others.
extern void (*g_vexSuspendEntrySeam)();
// A thread that finishes inside the suspend sequence (a callback of its
// dispatch ended it) leaves it: no longer counted, and the application
// counts as paused for the OS thread.
void vexDeviceReleaseThread();
// A quit while a suspend is signalled lets the application run to see it.
void vexDeviceQuitWhilePaused();
// The handshake's semaphores, made once for the process; the lock under
// which the device record's flags change hands between images; the end of
// an image's part (whatever the OS thread still waits for is answered).
void vexDeviceHandshakeSetUp();
void vexDeviceHandshakeLock();
void vexDeviceHandshakeUnlock();
void vexDeviceHandshakeEnd();
void vexDeviceEnterSuspend_platform();
void vexDeviceLeaveSuspend_platform();

// What other modules do when the application pauses and runs again. Each is
// null until its module sets it; glActive tells whether GL's pause
// callbacks are notified.
struct vexSuspendHooks {
    bool (*glActive)();
    void (*soundSuspend)();
    void (*soundResume)();
    void (*audioSuspend)();
    void (*audioResume)();
    void (*videoSuspend)();
    void (*videoResume)();
    void (*keyboardClear)();
    void (*surfaceInvalidate)();  // the whole surface
};
extern vexSuspendHooks g_vexSuspendHooks;
int32_t vexCheckAutoStop(int64_t now, int32_t maxWait);
