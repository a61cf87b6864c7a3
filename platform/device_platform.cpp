// The device module's platform layer: the OS thread's event loop over the
// events service, and the device properties that come from the machine.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "device/debug.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "device/standin.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "exec/clock.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "input/accelerometer.h"
#include "input/keyboard.h"
#include "platform/input_platform.h"
#include "platform/services/services.h"
#include "text/text.h"

std::atomic<bool> g_ApplicationThreadDone{false};

namespace {

// The loop wakes at least this often to see the shutdown flag.
constexpr int32_t kLoopWaitMs = 25;

vexDeviceFacts g_Facts;
bool g_FactsRead;

const vexDeviceFacts &facts() {
    if (!g_FactsRead) {
        std::memset(&g_Facts, 0, sizeof g_Facts);
        g_Facts.memTotalBytes = g_Facts.memFreeBytes = -1;
        const vexServices *s = vexServicesGet();
        if (s && s->facts) s->facts->read(&g_Facts);
        g_FactsRead = true;
    }
    return g_Facts;
}

int32_t kilobytes(int64_t bytes) {
    if (bytes < 0) return -1;
    int64_t kb = bytes / 1024;
    return kb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kb);
}

// Window focus and visibility reach the application as device callbacks.
void deviceEvent(int32_t type) { vexCallbacksEnqueue(0, type, nullptr, 0, nullptr, false, nullptr, nullptr); }

// The answer to the last orientation check, for the turn that follows it.
bool g_AllowRotation;

// An event's angle as 0, 90, 180 or 270; false for one that is no quarter.
bool quarterAngle(int32_t degrees, int32_t *out) {
    if (degrees % 90 != 0) return false;
    *out = (degrees % 360 + 360) % 360;
    return true;
}

void orientationEvent(const vexEvent &e) {
    int32_t angle = 0;
    if (!quarterAngle(e.code, &angle)) return;
    if (e.kind == VEX_EVENT_ORIENTATION_CHECK) {
        // The device asks before it turns: only to an angle the lock allows.
        g_AllowRotation = vexSurfaceAngleFitsOrientationLock(
            angle, std::atomic_ref<int32_t>(vexSurfaceGlobals.orientationLock).load());
        return;
    }
    if (g_AllowRotation) {
        vexSurfaceRotateToAngle(angle);
        return;
    }
    // Refused: the device stands where the screen does.
    const vexServices *s = vexServicesGet();
    if (s && s->events && s->events->setDeviceAngle)
        s->events->setDeviceAngle(std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).load());
}

void dispatch(const vexEvent &e) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    switch (e.kind) {
    case VEX_EVENT_WINDOW_CLOSE:
        // Only the application's own window; there is none of another kind yet.
        if (e.window == nullptr) vexDeviceRequestQuit();
        break;
    case VEX_EVENT_EXIT_REQUEST:
        vexDeviceRequestQuit();
        break;
    case VEX_EVENT_WINDOW_STATE:
        if (e.code >= 0 && e.code <= 2) deviceEvent(29 + e.code);
        break;
    case VEX_EVENT_FOCUS:
        if (e.code) {
            // Whatever was suspended is resumed, whatever the setting of the
            // image that runs by now.
            vexDeviceSignalResume(true);
            deviceEvent(27);
        } else {
            deviceEvent(28);
            if (g.suspendOnFocusLoss) {
                vexThreadRunOnOSTick();
                vexDeviceSignalSuspend(true);
            }
        }
        break;
    case VEX_EVENT_WAKE:
        vexThreadRunOnOSTick();
        break;
    case VEX_EVENT_ORIENTATION_CHECK:
    case VEX_EVENT_ORIENTATION:
        orientationEvent(e);
        break;
    default:
        // Keys, text, pointers, touches and the accelerometer go to their
        // modules; any kind no module takes, to the extensions.
        if (!vexInputDispatch_platform(e)) vexDeviceDispatchExternal_platform(e.kind, &e);
        break;
    }
}

}  // namespace

int32_t vexDeviceInitOSThread() {
    vexDeviceDomainsCreate_platform();
    const vexServices *s = vexServicesGet();
    if (!s || !s->events) return 1;
    return s->events->open();
}

void vexThreadRunOnOSSignal_platform() {
    const vexServices *s = vexServicesGet();
    if (s && s->events) s->events->postWake(0);
}

void vexDeviceRunOSThread() {
    const vexServices *s = vexServicesGet();
    const vexEventsBackend *events = s ? s->events : nullptr;
    bool failed = events == nullptr;
    vexInputDispatchReset_platform();
    vexInputPlayerStart_platform();
    while (!failed && !g_ShuttingDown.load()) {
        // The script's next line and the sensor's next reading may be due
        // sooner than the loop's own wake-up.
        const int64_t now = vexTimerGetMs_internal();
        int32_t waitMs = kLoopWaitMs;
        const int32_t scriptMs = vexInputPlayerPlay_platform(now, waitMs, dispatch);
        if (scriptMs >= 0 && scriptMs < waitMs) waitMs = scriptMs;
        const int32_t sensorMs = vexAccelerometerPoll_platform(now);
        if (sensorMs >= 0 && sensorMs < waitMs) waitMs = sensorMs;
        vexEvent e{};
        int32_t r = events->wait(&e, waitMs);
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 1) dispatch(e);
        // Served on every pass, time-outs included: a lost wake-up must not
        // leave a requester waiting for ever.
        vexThreadRunOnOSTick();
        // A turn waits for the application, serving requests meanwhile, so
        // one that a request asked for starts here, outside any wait.
        vexSurfaceTurnForLock_platform();
    }
    if (!failed) return;
    // Without events the application thread may still need the OS thread.
    while (!g_ApplicationThreadDone.load()) {
        if (!vexThreadRunOnOSTick()) usleep(1000);
    }
}

int32_t vexDeviceInit_platform() {
    g_FactsRead = false;
    return 0;
}

void vexDeviceTerminate_platform() {}

// Nothing of the machine's changes while the application is suspended.
void vexDeviceEnterSuspend_platform() {}
void vexDeviceLeaveSuspend_platform() {}

void vexDeviceReadConfig_platform() {
    vexDeviceGlobals.suspendOnFocusLoss = vexConfigGetBool("WindowSuspendOnFocusLoss", 1);
}

int32_t vexDeviceGetInt_platform(int32_t property) {
    const vexDeviceFacts &f = facts();
    switch (property) {
    case 0:
        return 24;
    case 1:
        return 19000;
    case 2:
        return static_cast<int32_t>(f.identifier);
    case 4:
        return vexDeviceLocaleToLang(f.locale);
    case 8:
        return f.arch;
    case 11:
    case 18:
        // Where the soft keys stand: 1 when the second soft key is the left one.
        return vexKeyboardGetAbstractGameKeyMapping(210) == 73 ? 1 : 0;
    case 13: {
        int32_t major = 0, minor = 0;
        if (QySscanf(f.osVersion, "%d.%d", &major, &minor) != 2) return 0;
        return major * 65536 + (minor & 0xFFFF);
    }
    case 16:
        return f.fpu;
    case 17:
        return vexKeyboardGetAbstractGameKeyMapping(210) == 73 ? 0 : 1;
    case 29:
        return kilobytes(f.memTotalBytes);
    case 30:
        return kilobytes(f.memFreeBytes);
    case 33:
        return static_cast<int32_t>(getpid());
    default:
        vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_ARGUMENT, 1);
        return -1;
    }
}

const char *vexDeviceGetString_platform(int32_t property) {
    const vexDeviceFacts &f = facts();
    char *out = vexDeviceGlobals.stringBuffer;
    const uint32_t size = sizeof vexDeviceGlobals.stringBuffer;
    switch (property) {
    case 0:
        QyStrCopy(out, f.osName, size);
        return out;
    case 1:
        QyStrCopy(out, f.deviceClass, size);
        return out;
    case 2:
        QyStrCopy(out, f.device, size);
        return out;
    case 3:
    case 14:
        return "";
    case 13:
        QyStrCopy(out, f.osVersion, size);
        return out;
    case 20:
        QyStrCopy(out, f.locale, size);
        return out;
    case 25:
        if (!f.hasHwAddress) {
            vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_ARGUMENT, 1);
            return "";
        }
        for (int i = 0; i < 6; ++i) QySnprintf(out + 2 * i, size - 2 * i, "%02x", f.hwAddress[i]);
        return out;
    case 31:
        QyStrCopy(out, f.timeZone, size);
        return out;
    default:
        vexErrorSet_internal(VEX_MODULE_DEVICE, VEX_ERR_ARGUMENT, 1);
        return "";
    }
}

void vexDeviceCheckVersion() {
    const char *text = vexDeviceGetString_platform(13);
    int32_t major, minor, revision;
    if (QySscanf(text, "%d.%d.%d", &major, &minor, &revision) != 3) return;
    if (major < 2 || (major == 2 && minor <= 0))
        QyDebugErrorShow("OS version is too old (%s).  Zorvane supports only 2.1 and above.", text);
}

void vexDeviceExitLoader(int32_t status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void vexDebugOutputString_platform(const char *text, uint32_t length) {
    // One write per line, so lines of several threads never interleave.
    ssize_t r = write(2, text, length);
    (void)r;
}
