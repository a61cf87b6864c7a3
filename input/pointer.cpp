// The pointer module: the live and frame states of the primary pointer and
// the touch slots, the platform's touch identifiers mapped onto slots, and
// the events the OS thread's changes raise.
#include "input/pointer.h"

#include <atomic>
#include <mutex>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "loader/globals.h"

vexPointerGlobalsRecord vexPointerGlobals;

namespace {

// Guards the record between the OS thread (the setters, without the global
// lock) and the application thread (update and getters). It lives as long
// as the process, so a late event of the OS thread never finds it gone. It
// is never held while an event is queued.
std::mutex g_Lock;
// Under g_Lock: the record is set up. The module table marks the module up
// only after its start and down only after its end, which this covers.
bool g_Ready;

using Hold = std::lock_guard<std::mutex>;

bool ready() { return g_Ready && vexDeviceIsInitialised(VEX_BIT_POINTER); }

// Events made under the lock and queued after it, in order. The most one
// change makes: every button and every touch released (with slot 0's button
// event), then the change's own few.
struct PendingEvent {
    int32_t type;
    int32_t words;
    int32_t data[4];
};
struct PendingEvents {
    PendingEvent list[32];
    int32_t count;
};

void add(PendingEvents &ev, int32_t type, int32_t a, int32_t b, int32_t c = 0, int32_t d = 0, int32_t words = 4) {
    if (ev.count >= static_cast<int32_t>(sizeof ev.list / sizeof ev.list[0])) return;
    ev.list[ev.count++] = {type, words, {a, b, c, d}};
}

void raise(PendingEvents &ev) {
    for (int32_t i = 0; i < ev.count; ++i) {
        PendingEvent &e = ev.list[i];
        vexCallbacksEnqueue(VEX_MODULE_POINTER, e.type, e.data, e.words * static_cast<int32_t>(sizeof(int32_t)),
                            nullptr, false, nullptr, nullptr);
    }
}

struct Point {
    int32_t x, y;
};

// Window coordinates to the application surface's: kept inside the window
// when asked to, then turned back by the way the picture stands on it.
Point toApplication(int32_t x, int32_t y) {
    vexSurfaceInfo &d = vexSurfaceGlobals.device;
    const int32_t w = std::atomic_ref<int32_t>(d.width).load(std::memory_order_relaxed);
    const int32_t h = std::atomic_ref<int32_t>(d.height).load(std::memory_order_relaxed);
    if (vexPointerGlobals.capTouchArea) {
        if (x >= w) x = w - 1;
        if (y >= h) y = h - 1;
    }
    switch (vexDeviceGetUserOrientation() & 3) {
    case 1: return {y, w - 1 - x};
    case 2: return {w - 1 - x, h - 1 - y};
    case 3: return {h - 1 - y, x};
    default: return {x, y};
    }
}

// A coordinate of -1 keeps the current one; nothing lies left of or above
// the surface.
Point settle(Point p, int32_t currentX, int32_t currentY) {
    if (p.x == -1) p.x = currentX;
    if (p.y == -1) p.y = currentY;
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    return p;
}

void press(uint8_t &state) { state |= VEX_POINTER_DOWN | VEX_POINTER_WENT_DOWN; }
void release(uint8_t &state) { state = static_cast<uint8_t>((state & ~VEX_POINTER_DOWN) | VEX_POINTER_WENT_UP); }

void movePrimary(Point p, PendingEvents &ev) {
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    p = settle(p, g.liveX, g.liveY);
    if (p.x == g.liveX && p.y == g.liveY) return;
    g.liveX = static_cast<int16_t>(p.x);
    g.liveY = static_cast<int16_t>(p.y);
    add(ev, VEX_POINTER_CB_MOTION, g.liveX, g.liveY, 0, 0, 2);
}

// A touch of slot s goes down or up at (x, y), surface coordinates. Slot 0
// carries button 0 of the primary pointer with it.
void changeTouch(int32_t s, int32_t id, bool pressed, int32_t x, int32_t y, PendingEvents &ev) {
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    if (!pressed) {
        for (int32_t i = 0; i < kVexPointerTouches; ++i) {
            if (g.touchIds[i] == id) {
                g.touchIds[i] = -1;
                break;
            }
        }
    }
    g.liveTouchX[s] = x;
    g.liveTouchY[s] = y;
    add(ev, VEX_POINTER_CB_TOUCH, s, pressed ? 1 : 0, x, y);
    uint8_t &state = g.liveTouches[s];
    bool changed = false;
    if (pressed && !(state & VEX_POINTER_DOWN)) {
        press(state);
        changed = true;
    } else if (!pressed && (state & VEX_POINTER_DOWN)) {
        release(state);
        changed = true;
    }
    if (s != 0 || !changed) return;
    g.liveButtons[0] = state;
    g.liveX = static_cast<int16_t>(x);
    g.liveY = static_cast<int16_t>(y);
    add(ev, VEX_POINTER_CB_BUTTON, 0, pressed ? 1 : 0, g.liveX, g.liveY);
}

// Every slot is taken and another touch arrives: lift everything that is
// down. A touch is lifted where it last was; button 0, when a touch in slot
// 0 holds it down, is lifted once, with that touch.
void releaseEverything(PendingEvents &ev) {
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    const bool slot0Holds = g.touchIds[0] != -1 && (g.liveTouches[0] & VEX_POINTER_DOWN);
    for (int32_t b = 0; b < kVexPointerButtons; ++b) {
        if (!(g.liveButtons[b] & VEX_POINTER_DOWN) || (b == 0 && slot0Holds)) continue;
        release(g.liveButtons[b]);
        add(ev, VEX_POINTER_CB_BUTTON, b, 0, g.liveX, g.liveY);
    }
    for (int32_t s = 0; s < kVexPointerTouches; ++s)
        if (g.touchIds[s] != -1) changeTouch(s, g.touchIds[s], false, g.liveTouchX[s], g.liveTouchY[s], ev);
}

// The slot of a platform identifier: the one it holds, else the first free
// one, which it takes; when all are taken, everything is released first.
int32_t findSlot(int32_t id, PendingEvents &ev) {
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    const int32_t first = g.nonZeroTouchIds ? 1 : 0;
    for (int32_t round = 0;; ++round) {
        for (int32_t s = first; s < kVexPointerTouches; ++s)
            if (g.touchIds[s] == id) return s;
        for (int32_t s = first; s < kVexPointerTouches; ++s) {
            if (g.touchIds[s] == -1) {
                g.touchIds[s] = id;
                return s;
            }
        }
        if (round > 0) return first;  // not reached: the release frees every slot
        releaseEverything(ev);
    }
}

}  // namespace

int32_t vexPointerInit() {
    Hold hold(g_Lock);
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    vexInitGlobals(VEX_GLOBALS_POINTER, &g, sizeof g);
    g.capTouchArea = vexConfigGetBool("PointCapTouchArea", 0) ? 1 : 0;
    g.nonZeroTouchIds = vexConfigGetBool("PointNonZeroTouchIds", 0) ? 1 : 0;
    for (int32_t &id : g.touchIds) id = -1;
    if (vexPointerInit_platform() != 0) {
        vexFreeGlobals(VEX_GLOBALS_POINTER, &g, sizeof g);
        return 1;
    }
    g_Ready = true;
    return 0;
}

void vexPointerTerminate() {
    {
        Hold hold(g_Lock);
        g_Ready = false;
    }
    vexPointerTerminate_platform();
    vexCallbacksUnRegisterDevice(VEX_MODULE_POINTER, nullptr);
    Hold hold(g_Lock);
    vexFreeGlobals(VEX_GLOBALS_POINTER, &vexPointerGlobals, sizeof vexPointerGlobals);
}

void vexPointerSetButtonState(int32_t button, int32_t pressed, int32_t x, int32_t y) {
    PendingEvents ev{};
    {
        Hold hold(g_Lock);
        if (!ready()) return;
        if (x != -1 && y != -1) movePrimary(toApplication(x, y), ev);
        if (button >= 0 && button < kVexPointerButtons) {
            vexPointerGlobalsRecord &g = vexPointerGlobals;
            uint8_t &state = g.liveButtons[button];
            // A wheel presses buttons 3 and 4 again while they are down.
            if (!pressed) {
                release(state);
                add(ev, VEX_POINTER_CB_BUTTON, button, 0, g.liveX, g.liveY);
            } else if (!(state & VEX_POINTER_DOWN) || button >= 3) {
                press(state);
                add(ev, VEX_POINTER_CB_BUTTON, button, 1, g.liveX, g.liveY);
            }
        }
    }
    raise(ev);
}

void vexPointerSetPos(int32_t x, int32_t y, int32_t id) {
    PendingEvents ev{};
    {
        Hold hold(g_Lock);
        if (!ready()) return;
        const Point p = toApplication(x, y);
        if (id == -1) {
            movePrimary(p, ev);
        } else {
            vexPointerGlobalsRecord &g = vexPointerGlobals;
            const int32_t s = findSlot(id, ev);
            const Point q = settle(p, g.liveTouchX[s], g.liveTouchY[s]);
            if (q.x != g.liveTouchX[s] || q.y != g.liveTouchY[s]) {
                g.liveTouchX[s] = q.x;
                g.liveTouchY[s] = q.y;
                add(ev, VEX_POINTER_CB_TOUCH_MOTION, s, q.x, q.y, 0, 3);
            }
            if (s == 0) {
                g.liveX = static_cast<int16_t>(q.x);
                g.liveY = static_cast<int16_t>(q.y);
                add(ev, VEX_POINTER_CB_MOTION, g.liveX, g.liveY, 0, 0, 2);
            }
        }
    }
    raise(ev);
}

void vexPointerSetTouchState(int32_t id, int32_t pressed, int32_t x, int32_t y) {
    // -1 is the primary pointer, which is no touch.
    if (id == -1) return;
    PendingEvents ev{};
    {
        Hold hold(g_Lock);
        if (!ready()) return;
        const Point p = toApplication(x, y);
        const int32_t s = findSlot(id, ev);
        changeTouch(s, id, pressed != 0, p.x, p.y, ev);
    }
    raise(ev);
}

bool vexPointerIsButtonDown(int32_t button) {
    Hold hold(g_Lock);
    if (!ready() || button < 0 || button >= kVexPointerButtons) return false;
    return (vexPointerGlobals.liveButtons[button] & VEX_POINTER_DOWN) != 0;
}

bool vexPointerIsUp() {
    Hold hold(g_Lock);
    return ready();
}

// The frame copy: what changed since the last one moves to the frame, the
// live states keep only whether they are down.
void vexPointerUpdate_internal() {
    Hold hold(g_Lock);
    vexPointerGlobalsRecord &g = vexPointerGlobals;
    for (int32_t b = 0; b < kVexPointerButtons; ++b) {
        g.frameButtons[b] = g.liveButtons[b];
        g.liveButtons[b] &= VEX_POINTER_DOWN;
    }
    for (int32_t s = 0; s < kVexPointerTouches; ++s) {
        g.frameTouches[s] = g.liveTouches[s];
        g.liveTouches[s] &= VEX_POINTER_DOWN;
        g.frameTouchX[s] = g.liveTouchX[s];
        g.frameTouchY[s] = g.liveTouchY[s];
    }
    g.frameX = g.liveX;
    g.frameY = g.liveY;
}

int32_t vexPointerFrameButton(int32_t button) {
    if (button < 0 || button >= kVexPointerButtons) return kVexPointerOutOfRange;
    Hold hold(g_Lock);
    return vexPointerGlobals.frameButtons[button];
}

int32_t vexPointerFrameTouch(int32_t slot) {
    if (slot < 0 || slot >= kVexPointerTouches) return kVexPointerOutOfRange;
    Hold hold(g_Lock);
    // Slot 0 is the primary pointer's button 0, which the mouse shares.
    return slot == 0 ? vexPointerGlobals.frameButtons[0] : vexPointerGlobals.frameTouches[slot];
}

void vexPointerFramePos(int32_t *x, int32_t *y) {
    Hold hold(g_Lock);
    *x = vexPointerGlobals.frameX;
    *y = vexPointerGlobals.frameY;
}

void vexPointerFrameTouchPos(int32_t slot, int32_t *x, int32_t *y) {
    Hold hold(g_Lock);
    const bool inRange = slot >= 0 && slot < kVexPointerTouches;
    *x = slot == 0 ? vexPointerGlobals.frameX : inRange ? vexPointerGlobals.frameTouchX[slot] : 0;
    *y = slot == 0 ? vexPointerGlobals.frameY : inRange ? vexPointerGlobals.frameTouchY[slot] : 0;
}
