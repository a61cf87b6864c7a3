// The device record, per-thread records, properties, exit codes and quit.
#include "device/device.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "device/error.h"
#include "display/surface.h"
#include "device/standin.h"
#include "exec/callbacks.h"
#include "exec/clock.h"
#include "exec/thread.h"
#include "exec/thread_platform.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "memory/memory.h"
#include "text/text.h"

vexDeviceGlobalsRecord vexDeviceGlobals;
std::atomic<bool> g_ShuttingDown{false};

namespace {

constexpr int32_t kLoaderVersion = 0x42300;
constexpr int32_t kBuildVersion = 0x60200;

struct LangRow {
    const char code[3];
    int32_t id;
};
const LangRow kCode2ID[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},  {"hr", 9},
    {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16}, {"sr", 17}, {"sk", 18},
    {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25}, {"ko", 26}, {"is", 27}, {"th", 29},
    {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34}, {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38},
    {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42}, {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"hi", 48},
    {"in", 49}, {"ga", 50}, {"kn", 51}, {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57}, {"ms", 58},
    {"ml", 59}, {"mr", 60}, {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67}, {"tg", 68},
    {"ta", 69}, {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};

// Memory properties are kilobytes on the platform side; in bytes they no
// longer fit 32 bits on most machines, so they saturate.
int32_t kilobytesToBytes(int32_t kb) {
    if (kb < 0) return -1;
    int64_t bytes = static_cast<int64_t>(kb) * 1024;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}


// Marks every application thread's yield to end (the threads' own wake
// follows), for a request made where there is no record of one's own.
void unyieldAll() {
    vexThreadGlobalsRecord &tg = vexThreadGlobals;
    if (tg.threadListLock == nullptr) return;
    vexThreadLockAcquire_platform(tg.threadListLock, kVexWaitForever);
    vexHandleEnumerate(
        &tg.threads,
        [](_vexThread *t, void *) {
            auto *records = static_cast<vexThreadRecords *>(t->tlsBlock);
            vexDeviceTLSRecord *d = records != nullptr ? records->device : nullptr;
            if (!t->finished && d != nullptr) d->unyield.store(1);
            return false;
        },
        nullptr);
    vexThreadLockRelease_platform(tg.threadListLock);
}

}  // namespace

int32_t vexDeviceInitTLS() {
    if (vexDeviceGetTLS()) return 0;
    auto *t = static_cast<vexDeviceTLSRecord *>(vexMallocOS(sizeof(vexDeviceTLSRecord), 0));
    if (!t) return 1;
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    t->wakeSem = vexThreadSemCreate_platform(0);
    vexDeviceSetTLS(t);
    return 0;
}

void vexDeviceTermTLS() {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return;
    vexDeviceSetTLS(nullptr);
    vexThreadSemDestroy_platform(static_cast<vexThreadSem_platform *>(t->wakeSem));
    vexFreeOS(t);
}

void vexDeviceReadConfig() {
    int32_t v;
    if (vexConfigGetIntVEX("SysOverrideArch", &v) == 0 && v != -1) vexDeviceGlobals.archOverride = v;
    if (vexConfigGetIntVEX("SysOverrideVfp", &v) == 0 && v != -1) vexDeviceGlobals.fpuOverride = v;
    vexDeviceReadConfig_platform();
}

bool vexDeviceVersionCheck(int32_t major, int32_t minor) {
    const vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    return g.imageMajor > major || (g.imageMajor == major && g.imageMinor >= minor);
}

int32_t vexDeviceLocaleToLang(const char *locale) {
    char l[16];
    QyStrCopy(l, locale, sizeof l);
    if (QyStrNCaseCmp(l, "zh", 2) == 0) {
        if (QyStrLen(l) > 4) {
            const char *rest = l + 3;
            if (QyStrNCaseCmp(rest, "tw", 2) == 0 || QyStrNCaseCmp(rest, "cht", 3) == 0 ||
                QyStrNCaseCmp(rest, "hant", 4) == 0)
                return 25;
        }
        return 24;
    }
    for (const LangRow &r : kCode2ID)
        if (QyStrNCaseCmp(l, r.code, 2) == 0) return r.id;
    return 0;
}

// How the application's picture stands on the window: the device's
// direction when the application asked to follow it (4), else the surface's
// own. Read by the OS thread's input too.
int32_t vexDeviceGetUserOrientation() {
    vexSurfaceGlobalsRecord &s = vexSurfaceGlobals;
    const int32_t requested = std::atomic_ref<int32_t>(s.requestedBlitDirection).load(std::memory_order_relaxed);
    const int32_t direction = requested == 4
                                  ? std::atomic_ref<int32_t>(s.deviceBlitDirection).load(std::memory_order_relaxed)
                                  : std::atomic_ref<int32_t>(s.blitDirection).load(std::memory_order_relaxed);
    return direction & 3;
}

std::atomic<int64_t> g_vexFirstEntryStartMs{-1};
std::atomic<int32_t> g_vexFramesPosted{0};

void vexDeviceShutdown() { g_ShuttingDown.store(true); }

int32_t vexDeviceStartup() { return 0; }

extern "C" {

int32_t vexDeviceGetInt(int32_t property) {
    const vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    switch (property) {
    case 5:
        return g.deviceState;
    case 6:
        return kilobytesToBytes(vexDeviceGetInt_platform(30));
    case 7:
        return kilobytesToBytes(vexDeviceGetInt_platform(29));
    case 8:
        return g.archOverride != -1 ? g.archOverride : vexDeviceGetInt_platform(8);
    case 9:
        return kLoaderVersion;
    case 15:
        return g.previousExitCode;
    case 16:
        return g.fpuOverride != -1 ? g.fpuOverride : vexDeviceGetInt_platform(16);
    case 17:
    case 18: {
        int32_t stored = property == 17 ? g.keyValueA : g.keyValueB;
        int32_t v = stored != -1 ? stored : vexDeviceGetInt_platform(property);
        int32_t o = vexDeviceGetUserOrientation();
        if (o >= 1 && o <= 3) v = (v + o) % 4;
        return v;
    }
    case 19:
        return kBuildVersion;
    case 22:
    case 23:
    case 27:
        return 0;
    case 28: {
        int32_t v = vexDeviceGetInt_platform(28);
        return v == -1 ? 1 : v;
    }
    default:
        return vexDeviceGetInt_platform(property);
    }
}

const char *vexDeviceGetString(int32_t property) {
    switch (property) {
    case 8: {
        int32_t arch = vexDeviceGetInt(8);
        QySnprintf(vexDeviceGlobals.stringBuffer, sizeof vexDeviceGlobals.stringBuffer, "%s",
                   vexDeviceArchitectureToString(arch));
        return vexDeviceGlobals.stringBuffer;
    }
    case 9:
        return "4.35.0";
    case 19:
        return "6.2.0 [334404]";
    case 21:
        // The socket module's address text, not built yet.
        return "";
    default:
        return vexDeviceGetString_platform(property);
    }
}

vexResult vexDeviceSetInt(int32_t property, int32_t value) {
    if (property == 15) {
        vexDeviceGlobals.exitCode = static_cast<uint8_t>(value);
        return 0;
    }
    vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_ARGUMENT, 1);
    return 1;
}

vexBool vexDeviceCheckPauseRequest(void) {
    vexBool r = vexDeviceGlobals.pauseRequest;
    vexDeviceGlobals.pauseRequest = 0;
    return r;
}

vexBool vexDeviceCheckQuitRequest(void) {
    return vexDeviceIsInitialised(VEX_BIT_DEVICE) ? vexDeviceGlobals.quitRequest.load() : 0;
}

void vexDeviceUnYield(void) {
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) t->unyield = 1;
    // With other threads about, this one may be asleep in a yield slice
    // another thread ends for it: wake it.
    if (vexThreadIsAppMultiThreaded())
        if (_vexThread *self = vexThreadGetCurrent_internal()) vexThreadNotifyEvent(self);
}

void vexDeviceRequestQuit(void) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    g.quitRequest = 1;
    vexDeviceQuitWhilePaused();
    g.deviceState = VEX_STATE_QUITTING;
    vexCallbacksEnqueue(VEX_MODULE_DEVICE, 2, nullptr, 0, nullptr, false, nullptr, nullptr);
    if (vexDeviceGetTLS()) {
        vexDeviceUnYield();
        return;
    }
    // Asked on a thread without a record (the OS thread): every application
    // thread leaves its yield to see the quit, exit callback or not.
    unyieldAll();
    vexDeviceNotifyEvent(reinterpret_cast<_vexThread *>(static_cast<intptr_t>(-1)));
}

// Every other thread is cancelled and the caller ends: the application
// thread leaves the image, a created thread returns to its start, and the
// application ends with code once main has seen its cancellation.
void vexDeviceExit(int32_t code) {
    vexDeviceGlobals.exitCode = static_cast<uint8_t>(code);
    vexThreadLeave(true, code);
}

vexResult vexDeviceExecPushNext(const char *name, const char *appendConfig, const char *prependConfig) {
    return vexExecPushNext(name, nullptr, appendConfig, prependConfig);
}

// Keeps the screen awake until 10 s after the last call.
void vexDeviceBacklightOn(void) { vexDeviceBacklightOn_platform(vexTimerGetMs_internal()); }

vexBool vexDeviceNetworkCheckStart(void) { return 1; }
vexBool vexDeviceNetworkCheckStop(void) { return 1; }

}  // extern "C"

const char *vexDeviceArchitectureToString(int32_t arch) {
    static const char *const names[] = {"ARM4T", "ARM4",   "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6", "ARM6K",
                                        "ARM6T2", "ARM6Z", "X86",   "PPC",    "AMD64",   "ARM7", "MIPS"};
    return arch >= 0 && arch < 14 ? names[arch] : "";
}
