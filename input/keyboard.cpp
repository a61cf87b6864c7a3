// The keyboard module: the live and frame key states, key and character
// events, the character queue, the abstract key map and the module's start
// and end.
#include "input/keyboard.h"

#include <cstring>
#include <mutex>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/callbacks.h"
#include "exports_decl.h"
#include "loader/globals.h"
#include "text/text.h"

vexKeyboardGlobalsRecord vexKeyboardGlobals;

namespace {

// The OS thread writes the live state and the character queue without the
// global lock while the application thread updates and reads under it: every
// touch of the record happens under this lock, which is held for nothing
// else (events are raised once it is given up). It lives as long as the
// process, so a key arriving while the module ends finds it.
std::mutex g_KeyLock;
using Hold = std::lock_guard<std::mutex>;

constexpr int32_t kKeyEvent = 0;
constexpr int32_t kCharEvent = 1;

// The data of a key event.
struct KeyEvent {
    int32_t key;
    int32_t pressed;
};
// A key's event and those of the abstract keys mapped onto it.
struct KeyEvents {
    KeyEvent events[1 + kVexKeyPairs];
    int32_t count;
};

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_KEYBOARD); }

// Configuration keys of the abstract keys 200-210.
const char *const kAbstractKeys[] = {"KeyAbsGameA", "KeyAbsGameB", "KeyAbsGameC", "KeyAbsGameD",
                                     "KeyAbsUp",    "KeyAbsDown",  "KeyAbsLeft",  "KeyAbsRight",
                                     "KeyAbsOk",    "KeyAbsASK",   "KeyAbsBSK"};

// Configuration names read as they stand; digits, letters and the numbered
// F, NumPad and Button keys are read apart.
struct NamedKey {
    const char *name;
    int32_t code;
};
const NamedKey kNamedKeys[] = {
    {"Esc", 1},        {"Tab", 2},         {"Backspace", 3},    {"Enter", 4},        {"Shift", 5},
    {"Control", 6},    {"Space", 8},       {"Left", 9},         {"Up", 10},          {"Right", 11},
    {"Down", 12},      {"F10", 58},        {"F11", 97},         {"F12", 98},         {"NumPadPlus", 69},
    {"NumPadMinus", 70}, {"NumPadEnter", 71}, {"RSK", 72},      {"LSK", 73},         {"LS", 74},
    {"RS", 75},        {"Hash", 76},       {"Star", 77},        {"Ok", 78},          {"CLR", 79},
    {"VolUp", 80},     {"VolDown", 81},    {"Camera", 82},      {"Mic", 83},         {"Fn", 84},
    {"Sym", 85},       {"Accept", 86},     {"End", 87},         {"HomePage", 88},    {"Alt", 99},
    {"Comma", 104},    {"Period", 105},    {"Minus", 113},      {"Home", 119},       {"At", 125},
    {"Back", 126},     {"Menu", 127},      {"Search", 128},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit ending a numbered name: "<prefix>D" or "<prefix>0D"; -1 when
// name is neither.
int32_t numberedDigit(const char *name, const char *prefix) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return -1;
    const char *rest = name + n;
    if (isDigit(rest[0]) && rest[1] == '\0') return rest[0] - '0';
    if (rest[0] == '0' && isDigit(rest[1]) && rest[2] == '\0') return rest[1] - '0';
    return -1;
}

// Under the lock: the first free pair takes (abstract, physical); with all
// sixteen used the mapping is dropped.
void storePair(int32_t abstract, int32_t physical) {
    for (vexKeyboardPair &p : vexKeyboardGlobals.abstractMap) {
        if (p.abstract == 0 && p.physical == 0) {
            p = {abstract, physical};
            return;
        }
    }
}

// Under the lock: the physical key of the first pair for abstract, or -1.
int32_t firstPhysical(int32_t abstract) {
    for (const vexKeyboardPair &p : vexKeyboardGlobals.abstractMap)
        if (p.abstract == abstract) return p.physical;
    return -1;
}

// Under the lock: a key goes down or up in the live state; false when it
// already was so (auto-repeat), otherwise *out holds the events to raise.
bool changeKey(int32_t key, int32_t pressed, KeyEvents *out) {
    uint8_t &s = vexKeyboardGlobals.liveState[key];
    if (pressed) {
        if (s & kVexKeyDown) return false;
        s |= kVexKeyDown | kVexKeyWentDown;
    } else {
        if (!(s & kVexKeyDown)) return false;
        s = static_cast<uint8_t>((s & ~kVexKeyDown) | kVexKeyWentUp);
    }
    const int32_t p = pressed ? 1 : 0;
    out->count = 0;
    out->events[out->count++] = {key, p};
    for (const vexKeyboardPair &pair : vexKeyboardGlobals.abstractMap)
        if (pair.physical == key) out->events[out->count++] = {pair.abstract, p};
    return true;
}

// Outside the lock: the application's callbacks are queued, never run here.
void raise(const KeyEvents &e) {
    for (int32_t i = 0; i < e.count; ++i) {
        KeyEvent data = e.events[i];
        vexCallbacksEnqueue(VEX_MODULE_KEYBOARD, kKeyEvent, &data, sizeof data, nullptr, false, nullptr, nullptr);
    }
}

// A key's release as the module itself makes it: the code as it stands in
// the state, so no turn of the direction keys.
void releaseKey(int32_t key) {
    KeyEvents e;
    bool changed;
    {
        Hold hold(g_KeyLock);
        changed = changeKey(key, 0, &e);
    }
    if (changed) raise(e);
}

void clearAfterResume() { vexKeyboardClear(1); }

// Whether [vex] key is given, and its integer.
bool configuredInt(const char *key, int32_t *value) { return vexConfigGetIntVEX(key, value) == 0; }

}  // namespace

void vexKeyboardLock_internal() { g_KeyLock.lock(); }
void vexKeyboardUnlock_internal() { g_KeyLock.unlock(); }

void vexKeyboardSetKeyState(int32_t key, int32_t pressed) {
    if (!moduleUp() || key < 1 || key > kVexKeyLastAbstract) return;
    KeyEvents e;
    bool changed;
    {
        Hold hold(g_KeyLock);
        if (vexKeyboardGlobals.dpadRotatesWithSurface && key >= 9 && key <= 12) {
            const int32_t turns = vexKeyboardGetInt_platform(3);
            if (turns != 0) key = (((key - 9 + turns) % 4) + 4) % 4 + 9;
        }
        changed = changeKey(key, pressed, &e);
    }
    if (changed) raise(e);
}

int32_t vexKeyboardSetKeyStateNative(int32_t symbol, int32_t pressed) {
    const int32_t key = vexKeyboardNativeKeyTovexKey(symbol);
    if (key == 0) return 0;
    vexKeyboardSetKeyState(key, pressed);
    return 1;
}

void vexKeyboardAddChar(uint16_t ch) {
    if (ch == kVexKeyNoChar || !moduleUp()) return;
    {
        Hold hold(g_KeyLock);
        vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
        if (!g.charInputEnabled) return;
        // A full queue loses its oldest character.
        if (g.charCount == kVexKeyChars) {
            g.charHead = static_cast<uint8_t>((g.charHead + 1) % kVexKeyChars);
            --g.charCount;
        }
        g.charQueue[(g.charHead + g.charCount) % kVexKeyChars] = ch;
        ++g.charCount;
    }
    uint16_t data = ch;
    vexCallbacksEnqueue(VEX_MODULE_KEYBOARD, kCharEvent, &data, sizeof data, nullptr, false, nullptr, nullptr);
}

void vexKeyboardClear(int32_t releaseKeys) {
    if (!moduleUp()) {
        vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_NOT_AVAILABLE, 1);
        return;
    }
    if (releaseKeys) {
        // Every key down now, also one pressed since the last update, so that
        // none stays held for the application after a resume.
        bool down[kVexKeyCodes] = {};
        {
            Hold hold(g_KeyLock);
            for (int32_t k = 1; k < kVexKeyFirstAbstract; ++k)
                down[k] = (vexKeyboardGlobals.liveState[k] & kVexKeyDown) != 0;
        }
        for (int32_t k = 1; k < kVexKeyFirstAbstract; ++k)
            if (down[k]) releaseKey(k);
    }
    vexKeyboardClearState_internal();
}

void vexKeyboardClearState_internal() {
    Hold hold(g_KeyLock);
    vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
    std::memset(g.liveState, 0, sizeof g.liveState);
    std::memset(g.frameState, 0, sizeof g.frameState);
    g.charHead = 0;
    g.charCount = 0;
}

int32_t vexKeyboardGetAbstractGameKeyMapping(int32_t abstract) {
    Hold hold(g_KeyLock);
    const int32_t physical = firstPhysical(abstract);
    return physical < 0 ? 0 : physical;
}

int32_t vexKeyboardFirstMapping_internal(int32_t abstract) {
    Hold hold(g_KeyLock);
    return firstPhysical(abstract);
}

int32_t vexKeyboardCodeFromKeyMappingName(const char *name) {
    if (!name || !name[0]) return 0;
    if (name[1] == '\0') {
        const char c = name[0];
        if (isDigit(c)) return 13 + (c - '0');
        if (c >= 'a' && c <= 'z') return 23 + (c - 'a');
        if (c >= 'A' && c <= 'Z') return 23 + (c - 'A');
        return 0;
    }
    for (const NamedKey &k : kNamedKeys)
        if (std::strcmp(name, k.name) == 0) return k.code;
    int32_t d = numberedDigit(name, "F");
    if (d >= 1) return 48 + d;
    d = numberedDigit(name, "NumPad");
    if (d >= 0) return 59 + d;
    d = numberedDigit(name, "Button");
    if (d >= 1 && d <= 8) return 88 + d;
    return 0;
}

void vexKeyboardReadAbstractMapFromConfig(int32_t abstract) {
    if (abstract < kVexKeyFirstAbstract || abstract > kVexKeyLastAbstract) return;
    const char *key = kAbstractKeys[abstract - kVexKeyFirstAbstract];
    char value[kVexConfigResultSize];
    const int32_t physical = vexConfigGetStringVEX(key, value) == 0 ? vexKeyboardCodeFromKeyMappingName(value)
                                                                    : vexKeyboardGetDefaultAbstractKeysMapping(abstract);
    {
        Hold hold(g_KeyLock);
        storePair(abstract, physical);
    }
    // Further keys for the same abstract key: KeyAbsGameA2, KeyAbsGameA3, ...
    // up to the first one missing.
    for (int32_t n = 2;; ++n) {
        char more[64];
        QySnprintf(more, sizeof more, "%s%d", key, static_cast<int>(n));
        if (vexConfigGetStringVEX(more, value) != 0) break;
        const int32_t code = vexKeyboardCodeFromKeyMappingName(value);
        Hold hold(g_KeyLock);
        storePair(abstract, code);
    }
}

int32_t vexKeyboardInit() {
    vexKeyboardGlobalsRecord &g = vexKeyboardGlobals;
    {
        Hold hold(g_KeyLock);
        vexInitGlobals(VEX_GLOBALS_KEYBOARD, &g, sizeof g);
    }
    // The runtime's own lookups: a missing key is no error of the application.
    vexInternalCallBegin();
    const uint8_t charsOn = vexConfigGetBool("KeyCharDisable", 1) ? 0 : 1;
    const uint8_t rotates = vexConfigGetBool("KeyDpadRotWithSur", 0) ? 1 : 0;
    {
        Hold hold(g_KeyLock);
        g.charInputEnabled = charsOn;
        g.dpadRotatesWithSurface = rotates;
    }
    const int32_t r = vexKeyboardInit_platform();
    if (r == 0) {
        for (int32_t a = kVexKeyFirstAbstract; a <= kVexKeyLastAbstract; ++a) vexKeyboardReadAbstractMapFromConfig(a);
    }

    // Where the soft keys stand, unless someone placed them already: the
    // first soft key on the left when it is mapped to LSK.
    vexDeviceGlobalsRecord &d = vexDeviceGlobals;
    if (d.keyValueA == -1 && d.keyValueB == -1) {
        const bool firstOnLeft = r == 0 && vexKeyboardGetAbstractGameKeyMapping(209) == 73;
        d.keyValueA = firstOnLeft ? 1 : 0;
        d.keyValueB = firstOnLeft ? 0 : 1;
    }

    struct Capability {
        const char *key;
        int32_t bit;
    };
    const Capability capabilities[] = {{"KeyHasDirnKeys", 4}, {"KeyHasAlphaKeys", 2}, {"KeyHasKeypad", 1}};
    int32_t mask = 0, values = 0;
    for (const Capability &c : capabilities) {
        int32_t v = 0;
        if (!configuredInt(c.key, &v)) continue;
        mask |= c.bit;
        if (v != 0) values |= c.bit;
    }
    vexInternalCallEnd();

    Hold hold(g_KeyLock);
    if (r != 0) {
        // Not started: the next start begins from a zeroed record again.
        vexFreeGlobals(VEX_GLOBALS_KEYBOARD, &g, sizeof g);
        return r;
    }
    g.capabilityMask = mask;
    g.capabilityValues = values;
    g_vexSuspendHooks.keyboardClear = clearAfterResume;
    return r;
}

void vexKeyboardTerminate() {
    g_vexSuspendHooks.keyboardClear = nullptr;
    vexKeyboardTerminate_platform();
    vexCallbacksUnRegisterDevice(VEX_MODULE_KEYBOARD, nullptr);
    Hold hold(g_KeyLock);
    vexFreeGlobals(VEX_GLOBALS_KEYBOARD, &vexKeyboardGlobals, sizeof vexKeyboardGlobals);
}
