// The module table: which modules exist, the order they start in, the key
// that switches each off, and whether a failing start stops the rest.
#include <cstring>

#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "loader/globals.h"
#include "exec/clock.h"
#include "exec/thread_platform.h"

// Starts and ends the runtime's modules by bit mask, with g_vexInitialisedModules as the shared
// record of what is up. vexDeviceInit prepares the device record on a first start, then walks
// g_ModuleTable in row order and sets a module's bit once its start returns 0. vexDeviceTerminate
// goes by two fixed lists instead of reversing the table, and finds each function through the row
// with the same bit. The device itself has no row: its bit is set before the walk and cleared
// after both lists.
vexModuleEntry g_ModuleTable[23] = {
    {"callbacks", VEX_BIT_CALLBACKS, "DisableCallbacks", true, vexCallbacksInit, vexCallbacksTerminate},
    {"file", VEX_BIT_FILE, "DisableFile", true, vexFileInit, vexFileTerminate},
    {"debug", VEX_BIT_DEBUG, "DisableDebug", true, vexDebugInit, vexDebugTerminate},
    {"fibre", VEX_BIT_FIBRE, "DisableFibre", true, vexFibreInit, vexFibreTerminate},
    {"thread core", VEX_BIT_THREAD_CORE, "DisableThreadCore", true, vexThreadCoreInit, vexThreadCoreTerminate},
    {"surface", VEX_BIT_SURFACE, "DisableSurface", true, vexSurfaceInit, vexSurfaceTerminate},
    {"extensions", VEX_BIT_EXT, "DisableExt", true, vexExtInit, vexExtTerminate},
    {"config", VEX_BIT_CONFIG, "DisableConfig", true, vexConfigInit, vexConfigTerminate},
    {"crypto", VEX_BIT_CRYPTO, "DisableCrypto", true, vexCryptoInit, vexCryptoTerminate},
    {"error", VEX_BIT_ERROR, "DisableError", true, vexErrorInit, vexErrorTerminate},
    {"memory", VEX_BIT_MEMORY, "DisableMemory", true, vexMemoryInit, vexMemoryTerminate},
    {"timer", VEX_BIT_TIMER, "DisableTimer", true, vexTimerInit, vexTimerTerminate},
    {"socket", VEX_BIT_SOCKET, "DisableSocket", false, vexSocketInit, vexSocketTerminate},
    {"secure storage", VEX_BIT_SECURE_STORAGE, "DisableSecureStorage", false, vexSecureStorageInit,
     vexSecureStorageTerminate},
    {"vibration", VEX_BIT_VIBRA, "DisableVibra", false, vexVibraInit, vexVibraTerminate},
    {"keyboard", VEX_BIT_KEYBOARD, "DisableKeyboard", false, vexKeyboardInit, vexKeyboardTerminate},
    {"pointer", VEX_BIT_POINTER, "DisablePointer", false, vexPointerInit, vexPointerTerminate},
    {"accelerometer", VEX_BIT_ACCELEROMETER, "DisableAccelerometer", false, vexAccelerometerInit,
     vexAccelerometerTerminate},
    {"sound", VEX_BIT_SOUND, "DisableSound", false, vexSoundInit, vexSoundTerminate},
    {"audio", VEX_BIT_AUDIO, "DisableAudio", false, vexAudioInit, vexAudioTerminate},
    {"video", VEX_BIT_VIDEO, "DisableVideo", false, vexVideoInit, vexVideoTerminate},
    {"GL", VEX_BIT_GL, "DisableGL", false, vexGLInit, vexGLTerminate},
    {"compression", VEX_BIT_COMPRESSION, "DisableCompression", false, vexCompressionInit, vexCompressionTerminate},
};

namespace {

vexModuleEntry *entryFor(uint32_t bit) {
    for (vexModuleEntry &e : g_ModuleTable)
        if (e.bit == bit) return &e;
    return nullptr;
}

// Modules end in an order of their own: users of a service before it.
const uint32_t kFirstTerminated[] = {VEX_BIT_VIDEO,  VEX_BIT_AUDIO,  VEX_BIT_SOUND,          VEX_BIT_POINTER,
                                     VEX_BIT_ACCELEROMETER, VEX_BIT_GL, VEX_BIT_VIBRA, VEX_BIT_TIMER,
                                     VEX_BIT_SECURE_STORAGE, VEX_BIT_SOCKET, VEX_BIT_CONFIG, VEX_BIT_ERROR,
                                     VEX_BIT_MEMORY};
// These end after the device's platform layer, thread core and fibre last. The two lists together
// name all 23 rows; a row added to the table but to neither list would never be terminated here.
const uint32_t kLastTerminated[] = {VEX_BIT_CRYPTO, VEX_BIT_EXT,         VEX_BIT_SURFACE,     VEX_BIT_KEYBOARD,
                                    VEX_BIT_DEBUG,  VEX_BIT_FILE,        VEX_BIT_COMPRESSION, VEX_BIT_CALLBACKS,
                                    VEX_BIT_THREAD_CORE, VEX_BIT_FIBRE};

void terminateList(const uint32_t *bits, size_t n, uint32_t mask) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t bit = bits[i];
        // A module must be both asked for and up, so one that was disabled, failed to start or has
        // already ended is passed over.
        if (!(mask & bit) || !(g_vexInitialisedModules.load() & bit)) continue;
        vexModuleEntry *e = entryFor(bit);
        if (e && e->terminate) e->terminate();
        // Cleared only after the Terminate returns, so the module still counts as up while it
        // ends.
        g_vexInitialisedModules &= ~bit;
    }
}

}  // namespace

int32_t vexDeviceInit(uint32_t mask) {
    // The OS thread reads the record's flags under the handshake lock.
    vexDeviceHandshakeLock();
    vexInitGlobals(VEX_GLOBALS_DEVICE, &vexDeviceGlobals, sizeof vexDeviceGlobals);
    vexDeviceHandshakeUnlock();
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    if (g_vexInitialisedModules.load() == 0) {
        g.archOverride = -1;
        g.fpuOverride = -1;
        g.keyValueA = -1;
        g.keyValueB = -1;
        g.deviceState = VEX_STATE_RUNNING;
        vexDeviceHandshakeSetUp();
        if (vexDeviceInit_platform() != 0) return 1;
        g_vexInitialisedModules |= VEX_BIT_DEVICE;
    }
    g.lastYieldTime = vexTimerGetMs_internal();

    mask &= ~g_vexInitialisedModules.load();
    for (vexModuleEntry &e : g_ModuleTable) {
        if (!(mask & e.bit)) continue;
        if (vexConfigGetBool(e.disableKey, 0)) continue;
        if (e.init() == 0) {
            g_vexInitialisedModules |= e.bit;
        } else if (e.stops) {
            return 1;
        }
    }
    return 0;
}

void vexDeviceTerminate(uint32_t mask) {
    terminateList(kFirstTerminated, sizeof kFirstTerminated / sizeof kFirstTerminated[0], mask);
    bool device = (mask & VEX_BIT_DEVICE) && (g_vexInitialisedModules.load() & VEX_BIT_DEVICE);
    if (device) vexDeviceTerminate_platform();
    terminateList(kLastTerminated, sizeof kLastTerminated / sizeof kLastTerminated[0], mask);
    if (!device) return;
    // The handshake's semaphores stay for the next image; the OS thread may
    // be waiting on one.
    vexDeviceHandshakeEnd();
    g_vexInitialisedModules &= ~VEX_BIT_DEVICE;
    vexDeviceHandshakeLock();
    vexFreeGlobals(VEX_GLOBALS_DEVICE, &vexDeviceGlobals, sizeof vexDeviceGlobals);
    vexDeviceHandshakeUnlock();
}

