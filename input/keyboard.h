// The keyboard module: platform key symbols become the runtime's key codes
// (1-128 physical keys, 200-210 abstract game keys), a live state written as
// key events arrive on the OS thread and a frame state the application polls,
// key and character events for the application's callbacks (module 13), and
// a short queue of typed characters.
#pragma once

#include <cstdint>

// Key codes and their state bits.
constexpr int32_t kVexKeyCodes = 211;  // 0-210
constexpr int32_t kVexKeyLastPhysical = 128;
constexpr int32_t kVexKeyFirstAbstract = 200;
constexpr int32_t kVexKeyLastAbstract = 210;
constexpr uint8_t kVexKeyDown = 1;
constexpr uint8_t kVexKeyWentDown = 2;
constexpr uint8_t kVexKeyWentUp = 4;
constexpr int32_t kVexKeyPairs = 16;
constexpr int32_t kVexKeyChars = 16;
constexpr uint16_t kVexKeyNoChar = 0xFFFF;

// One mapping of an abstract key onto a physical one; both 0: free.
struct vexKeyboardPair {
    int32_t abstract;
    int32_t physical;
};

struct vexKeyboardGlobalsRecord {
    int32_t capabilityMask;    // bit 0 keypad, 1 alphabetic keys, 2 direction keys: configured
    int32_t capabilityValues;  // the configured answers, same bits
    uint8_t liveState[kVexKeyCodes];
    uint8_t frameState[kVexKeyCodes];
    vexKeyboardPair abstractMap[kVexKeyPairs];
    uint16_t charQueue[kVexKeyChars];
    uint8_t charHead;   // the oldest character
    uint8_t charCount;  // 0-16
    uint8_t dpadRotatesWithSurface;
    uint8_t charInputEnabled;
};
// Zeroed at initialisation. The OS thread and the application thread share
// it: touch it only through the module's calls.
extern vexKeyboardGlobalsRecord vexKeyboardGlobals;

// A key changes on the OS thread: pressed 1 or 0. Keys outside 1-210 and
// presses of a key already down change nothing.
void vexKeyboardSetKeyState(int32_t key, int32_t pressed);
// The same for a platform key symbol: 1 when it maps to a key, else 0.
int32_t vexKeyboardSetKeyStateNative(int32_t symbol, int32_t pressed);
// A typed character (0xFFFF and characters while character input is off are
// dropped).
void vexKeyboardAddChar(uint16_t ch);
// After a resume: releaseKeys set releases every key down (with its events),
// then both states and the character queue are emptied.
void vexKeyboardClear(int32_t releaseKeys);
// The physical key of the first pair for an abstract key, else 0.
int32_t vexKeyboardGetAbstractGameKeyMapping(int32_t abstract);
// A configuration name's key code; 0 for an unknown or null name.
int32_t vexKeyboardCodeFromKeyMappingName(const char *name);
void vexKeyboardReadAbstractMapFromConfig(int32_t abstract);

// Inside the module: the lock over the record (held only to read or write
// it, never while an event is raised), the zeroing of both states and the
// character queue, and the physical key of the first pair for an abstract
// key (-1 when there is none).
void vexKeyboardLock_internal();
void vexKeyboardUnlock_internal();
void vexKeyboardClearState_internal();
int32_t vexKeyboardFirstMapping_internal(int32_t abstract);

// Platform layer.
int32_t vexKeyboardInit_platform();
void vexKeyboardTerminate_platform();
// A platform key symbol's key code, 0 for none.
int32_t vexKeyboardNativeKeyTovexKey(int32_t symbol);
// The physical key an abstract key has when the configuration names none;
// 0 outside 200-210.
int32_t vexKeyboardGetDefaultAbstractKeysMapping(int32_t abstract);
// Writes the display name of a physical key code (anything that is not a
// key gives "###"), with a terminating zero when terminate is set; 0.
int32_t vexKeyboardGetDisplayName_platform(char *buffer, int32_t key, int32_t terminate);
// Properties 0-3 (keypad, alphabetic keys, direction keys, quarter turns of
// the direction keys) as the platform answers them; -1 with error 1 for
// any other.
int32_t vexKeyboardGetInt_platform(int32_t property);
// Property 4: character input on (1) or off (0); 0, or 1 with error 1 for
// any other property.
int32_t vexKeyboardSetInt_platform(int32_t property, int32_t value);
// The symbol that a key code's configuration name stands for in an input
// script ("Esc", "a", "F5"): the first symbol that gives that code; 0 when
// the name is unknown or no symbol gives its key.
int32_t vexKeyboardSymbolForName_platform(const char *name);
