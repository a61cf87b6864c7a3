// The keyboard module's exports: the frame snapshot and its reading, the
// character queue, display names and properties.
#include "base/error_slots.h"
#include "base/modules_state.h"
#include "exports_decl.h"
#include "input/keyboard.h"

namespace {

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_KEYBOARD); }

void reportNotUp() { vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_NOT_AVAILABLE, 1); }
void reportArgument() { vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_ARGUMENT, 1); }

// The module's lock for one reading or writing of the record.
struct Hold {
    Hold() { vexKeyboardLock_internal(); }
    ~Hold() { vexKeyboardUnlock_internal(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

constexpr int32_t kCharInputProperty = 4;

}  // namespace

extern "C" {

vexResult vexKeyboardUpdate() {
    if (!moduleUp()) {
        reportNotUp();
        return 1;
    }
    Hold hold;
    vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
    // The frame sees what happened since the last update; the live state
    // keeps only which keys are down.
    for (int32_t k = 0; k < kVexKeyCodes; ++k) {
        g.frameState[k] = g.liveState[k];
        g.liveState[k] &= kVexKeyDown;
    }
    return 0;
}

int32_t vexKeyboardGetState(int32_t key) {
    if (!moduleUp()) {
        reportNotUp();
        return 0;
    }
    if (key < 0 || key >= kVexKeyCodes) {
        reportArgument();
        return 0;
    }
    Hold hold;
    const vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
    if (key < kVexKeyFirstAbstract) return g.frameState[key];
    // An abstract key has no state of its own: it is down when any of its
    // physical keys is.
    int32_t state = 0;
    for (const vexKeyboardPair &p : g.abstractMap)
        if (p.abstract == key && p.physical >= 0 && p.physical < kVexKeyCodes) state |= g.frameState[p.physical];
    return state;
}

uint8_t vexKeyboardAnyKey() {
    if (!moduleUp()) {
        reportNotUp();
        return 0;
    }
    Hold hold;
    for (int32_t k = 1; k < kVexKeyFirstAbstract; ++k)
        if (vexKeyboardGlobals.frameState[k] & kVexKeyWentDown) return static_cast<uint8_t>(k);
    return 0;
}

uint16_t vexKeyboardGetChar() {
    if (!moduleUp()) {
        reportNotUp();
        return kVexKeyNoChar;
    }
    Hold hold;
    vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
    if (g.charCount == 0) return kVexKeyNoChar;
    const uint16_t ch = g.charQueue[g.charHead];
    g.charHead = static_cast<uint8_t>((g.charHead + 1) % kVexKeyChars);
    --g.charCount;
    return ch;
}

void vexKeyboardClearState() {
    if (!moduleUp()) {
        reportNotUp();
        return;
    }
    vexKeyboardClearState_internal();
}

int32_t vexKeyboardGetDisplayName(char *buffer, int32_t key, vexBool terminate) {
    if (!buffer) {
        reportArgument();
        return 1;
    }
    if (key >= kVexKeyFirstAbstract && key <= kVexKeyLastAbstract) {
        if (!moduleUp()) {
            reportNotUp();
            return 1;
        }
        // The name of the first physical key mapped to it; nothing when
        // there is none.
        const int32_t physical = vexKeyboardFirstMapping_internal(key);
        if (physical <= 0) {
            vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_NOT_FOUND, 1);
            return 1;
        }
        key = physical;
    }
    return vexKeyboardGetDisplayName_platform(buffer, key, terminate ? 1 : 0);
}

int32_t vexKeyboardGetInt(int32_t property) {
    if (!moduleUp()) {
        reportNotUp();
        return 0;
    }
    switch (property) {
    case 0:
    case 1:
    case 2: {
        // The configuration's answer when it gives one.
        const int32_t bit = 1 << property;
        int32_t mask, values;
        {
            Hold hold;
            mask = vexKeyboardGlobals.capabilityMask;
            values = vexKeyboardGlobals.capabilityValues;
        }
        if (mask & bit) return (values & bit) ? 1 : 0;
        return vexKeyboardGetInt_platform(property);
    }
    case 3:
        return vexKeyboardGetInt_platform(property);
    case kCharInputProperty: {
        Hold hold;
        return vexKeyboardGlobals.charInputEnabled;
    }
    default:
        reportArgument();
        return -1;
    }
}

vexResult vexKeyboardSetInt(int32_t property, int32_t value) {
    if (!moduleUp()) {
        reportNotUp();
        return 1;
    }
    if (property != kCharInputProperty || (value != 0 && value != 1)) {
        reportArgument();
        return 1;
    }
    {
        Hold hold;
        uint8_t &on = vexKeyboardGlobals.charInputEnabled;
        if (on == value) return 0;
        on = static_cast<uint8_t>(value);
    }
    // Shows or hides the platform's virtual keyboard.
    return vexKeyboardSetInt_platform(property, value);
}

}  // extern "C"
