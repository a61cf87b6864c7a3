// The keyboard module: platform key symbols become the runtime's key codes
// (1-128 physical keys, 200-210 abstract game keys), a live state written as
// key events arrive on the OS thread and a frame state the application polls,
// key and character events for the application's callbacks (module 13), and
// a short queue of typed characters.
#pragma once

#include <cstdint>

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

// Platform layer.
int32_t vexKeyboardInit_platform();
void vexKeyboardTerminate_platform();
// A platform key symbol's key code, 0 for none.
int32_t vexKeyboardNativeKeyTovexKey(int32_t symbol);
// The symbol that a key code's configuration name stands for in an input
// script ("Esc", "a", "F5"): the first symbol that gives that code; 0 when
// the name is unknown or no symbol gives its key.
int32_t vexKeyboardSymbolForName_platform(const char *name);
