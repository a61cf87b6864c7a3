// The debug log and the error funnel.
#include "device/debug.h"
#include "exec/clock.h"

#include <cstdarg>
#include <cstring>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "base/thread_record.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/callbacks.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "loader/globals.h"
#include "platform/services/services.h"
#include "text/text.h"

vexDebugGlobalsRecord vexDebugGlobals;

namespace {

constexpr uint32_t kLogLine = 510;
const char kDialogTitle[] = "Error (Zorvane v6.2.0 [334404])";

// The log line as a developer sees it: whole lines, at most the log's limit.
void writeLog(const char *text) {
    uint32_t n = QyStrLen(text);
    if (n > 0 && text[n - 1] == '\n') {
        vexDebugOutputString_platform(text, n);
        return;
    }
    char line[kLogLine + 2];
    if (n > kLogLine) n = kLogLine;
    std::memcpy(line, text, n);
    line[n++] = '\n';
    vexDebugOutputString_platform(line, n);
}

int32_t showDialog(int32_t type, const char *text) {
    static const char *const labels[] = {"Continue", "Stop", "Ignore"};
    // A type the runtime does not know still reaches the developer: as a
    // message without buttons, which the dialog service also logs.
    int32_t count = type >= 0 && type <= 2 ? type + 1 : 0;
    const vexServices *s = vexServicesGet();
    if (!s || !s->dialog) {
        writeLog(text);
        return 0;
    }
    int32_t r = s->dialog->show(kDialogTitle, text, labels, count);
    return r >= 0 && r <= 2 ? r : 0;
}

}  // namespace

int32_t vexDebugInit() {
    vexInitGlobals(VEX_GLOBALS_DEBUG, &vexDebugGlobals, sizeof vexDebugGlobals);
    vexDebugGlobals.textScale = 1;
    vexDebugGlobals.charWidth = 6;
    vexDebugGlobals.lineHeight = 9;
    return 0;
}

void vexDebugTerminate() { vexFreeGlobals(VEX_GLOBALS_DEBUG, &vexDebugGlobals, sizeof vexDebugGlobals); }

void vexDebugReadConfig() {
    vexDebugGlobals.errorMode = vexConfigGetBool("SysErrorDontStop", 0) ? VEX_ERRORS_IGNORE : VEX_ERRORS_SHOW;
    int32_t t = vexConfigGet("SysQuitAfterTime", -1);
    int32_t a = vexConfigGet("AutoStop", -1);
    int32_t delay = t > a ? t : a;
    if (delay < 0) return;
    vexDebugGlobals.quitAfter = delay;
    // An unattended run must not wait for a button: errors end the process.
    if (vexDebugGlobals.errorMode == VEX_ERRORS_SHOW) vexDebugGlobals.errorMode = VEX_ERRORS_END_PROCESS;
}

void vexDebugArmAutoStop() { vexDebugArmAutoStopAt(vexTimerGetMs_internal()); }

void vexDebugArmAutoStopAt(int64_t now) {
    vexDebugGlobalsRecord &g = vexDebugGlobals;
    if (g.quitAfter <= 0 || g.quitArmed) return;
    g.quitAfter += now;
    g.quitArmed = 1;
}

void QyDebugClearConfigCache() {}

int32_t QyDebugErrorShow(const char *format, ...) {
    // Each call has its own buffer: two threads may report at once.
    char message[512];
    if (!format || !*format) {
        QyStrCopy(message, "Error", sizeof message);
    } else {
        va_list ap;
        va_start(ap, format);
        QyVsnprintf(message, sizeof message, format, ap);
        va_end(ap);
    }
    return vexDebugErrorShow(0, message);
}

namespace {

// An application thread may take the message itself: its error notification
// (device 7, callback 1) gets the text, on this thread, at once; a last
// callback that answers 0 has dealt with it.
constexpr int32_t kErrorNotification = 1;
bool applicationHandled(const char *text) {
    if (!vexThreadGetCurrent_internal() || !vexDeviceIsInitialised(VEX_BIT_CALLBACKS)) return false;
    vexCallbackEvent e = vexCallbackEventMake(VEX_MODULE_DEBUG, kErrorNotification);
    e.data = const_cast<char *>(text);
    int32_t result = 1;
    return vexCallbacksNotifyEvent(&e, &result) == 0 && result == 0;
}

}  // namespace

extern "C" {

void vexDebugOutputString(const char *text) {
    if (!text) return;
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (t && t->internalDepth > 0) return;
    writeLog(text);
}

int32_t vexDebugErrorShow(int32_t type, const char *text) {
    if (vexDebugGlobals.inErrorShow.exchange(true)) return 0;
    if (applicationHandled(text)) {
        vexDebugGlobals.inErrorShow = false;
        return 0;
    }
    if (!text) text = "<null text pointer>";
    int16_t mode = vexDebugGlobals.errorMode;
    if (mode == VEX_ERRORS_IGNORE || mode == VEX_ERRORS_END_PROCESS) {
        // The dialog is skipped, but the developer still finds the message.
        writeLog(text);
        if (mode == VEX_ERRORS_END_PROCESS) vexDeviceExitLoader(1);
        vexDebugGlobals.inErrorShow = false;
        return 0;
    }
    int32_t r = showDialog(type, text);
    vexDebugGlobals.inErrorShow = false;
    return r;
}

int32_t vexDebugAssertShow(int32_t, const char *) { return 0; }
vexBool vexDebugIsDebuggerPresent(void) { return 0; }
void vexDebugTraceLine(const char *) {}
void vexDebugTraceFlush(void) {}
void vexDebugTraceClearFile(void) {}

int32_t vexDebugGetInt(int32_t property) {
    switch (property) {
    case 0:
        return vexDebugGlobals.textColour;
    case 1:
        return vexDebugGlobals.textXor;
    case 2:
        return vexDebugGlobals.textBackground;
    case 3:
        return 0;
    case 4:
        return vexDebugGlobals.textScale;
    case 5:
        return vexDebugGlobals.charWidth;
    case 6:
        return vexDebugGlobals.lineHeight;
    default:
        vexErrorSet_internal(VEX_MODULE_DEBUG, VEX_ERR_ARGUMENT, 1);
        return -1;
    }
}

vexResult vexDebugSetInt(int32_t property, int32_t value) {
    if (property == 0) {
        vexDebugGlobals.textColour = value;
        return 0;
    }
    if (property == 1) {
        vexDebugGlobals.textXor = value != 0 ? 1 : 0;
        return 0;
    }
    if (property == 2) {
        vexDebugGlobals.textBackground = static_cast<uint8_t>(value & (VEX_DEBUG_TEXT_OPAQUE | VEX_DEBUG_TEXT_INVERSE));
        return 0;
    }
    if (property == 4) {
        int32_t s = value < 1 ? 1 : value > 40 ? 40 : value;
        vexDebugGlobals.textScale = static_cast<int16_t>(s);
        vexDebugGlobals.charWidth = static_cast<int16_t>(6 * s);
        vexDebugGlobals.lineHeight = static_cast<int16_t>(9 * s);
        return 0;
    }
    vexErrorSet_internal(VEX_MODULE_DEBUG, VEX_ERR_ARGUMENT, 1);
    return 1;
}

}  // extern "C"

extern "C" vexBool vexDebugTraceChannelSwitch(int32_t, vexBool) { return 0; }
