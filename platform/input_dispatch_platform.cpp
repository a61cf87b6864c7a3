// The key, text, pointer, touch and sensor branches of the OS thread's loop.
#include <atomic>

#include "display/surface.h"
#include "input/accelerometer.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "platform/input_platform.h"

namespace {

// Keys held now, and whether text was typed while each was down: a key
// whose press typed nothing gives its symbol as a character when it is
// released (Backspace, Enter, the arrows), one that typed text does not give
// it twice. The OS thread's own.
struct HeldKey {
    int32_t symbol;
    bool typed;
};
constexpr int kMaxHeld = 16;
HeldKey g_Held[kMaxHeld];
int g_HeldCount;

int heldIndex(int32_t symbol) {
    for (int i = 0; i < g_HeldCount; ++i)
        if (g_Held[i].symbol == symbol) return i;
    return -1;
}

void keyEvent(const vexEvent &e) {
    const bool down = (e.flags & 1) != 0;
    vexKeyboardSetKeyStateNative(e.id, down ? 1 : 0);
    const int i = heldIndex(e.id);
    if (down) {
        // Auto-repeat presses the same key again; so many keys at once that
        // the table is full only loses the typed mark of the newest.
        if (i < 0 && g_HeldCount < kMaxHeld) g_Held[g_HeldCount++] = {e.id, false};
        return;
    }
    const bool typed = i >= 0 && g_Held[i].typed;
    if (i >= 0) g_Held[i] = g_Held[--g_HeldCount];
    if (!typed) vexKeyboardAddChar(static_cast<uint16_t>(e.id & 0xFFFF));
}

void textEvent(const vexEvent &e) {
    for (int i = 0; i < g_HeldCount; ++i) g_Held[i].typed = true;
    vexKeyboardAddChar(static_cast<uint16_t>(e.code & 0xFFFF));
}

// Before the window's buffer has a size there is nothing to point at.
bool deviceSurfaceSized() {
    vexSurfaceInfo &d = vexSurfaceGlobals.device;
    return std::atomic_ref<int32_t>(d.width).load(std::memory_order_relaxed) > 0 &&
           std::atomic_ref<int32_t>(d.height).load(std::memory_order_relaxed) > 0;
}

void pointerEvent(const vexEvent &e) {
    // Every mouse button is the primary pointer's button 0.
    const bool anyDown = e.flags != 0;
    const bool down0 = vexPointerIsButtonDown(0);
    if (anyDown && !down0) {
        vexPointerSetButtonState(0, 1, e.x, e.y);
    } else if (!anyDown && down0) {
        vexPointerSetButtonState(0, 0, e.x, e.y);
    } else {
        vexPointerSetPos(e.x, e.y, -1);
    }
}

void touchEvent(const vexEvent &e) {
    switch (e.code) {
    case 0: vexPointerSetTouchState(e.id, 1, e.x, e.y); break;
    case 1: vexPointerSetPos(e.x, e.y, e.id); break;
    case 2: vexPointerSetTouchState(e.id, 0, e.x, e.y); break;
    default: break;
    }
}

}  // namespace

bool vexInputDispatch_platform(const vexEvent &e) {
    switch (e.kind) {
    case VEX_EVENT_KEY:
        keyEvent(e);
        return true;
    case VEX_EVENT_TEXT:
        textEvent(e);
        return true;
    case VEX_EVENT_POINTER:
        if (deviceSurfaceSized()) pointerEvent(e);
        return true;
    case VEX_EVENT_TOUCH:
        if (deviceSurfaceSized()) touchEvent(e);
        return true;
    case VEX_EVENT_ACCELEROMETER:
        vexAccelerometerReading_platform(e.ax, e.ay, e.az);
        return true;
    default:
        return false;
    }
}

void vexInputDispatchReset_platform() { g_HeldCount = 0; }
