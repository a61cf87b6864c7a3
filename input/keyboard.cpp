// The keyboard module.
#include "input/keyboard.h"

#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("the keyboard module keeps its key states and character queue");

int32_t vexKeyboardInit() { return 0; }
void vexKeyboardTerminate() {}
void vexKeyboardSetKeyState(int32_t, int32_t) {}
int32_t vexKeyboardSetKeyStateNative(int32_t, int32_t) { return 0; }
void vexKeyboardAddChar(uint16_t) {}
void vexKeyboardClear(int32_t) {}
int32_t vexKeyboardGetAbstractGameKeyMapping(int32_t) { return 0; }
int32_t vexKeyboardCodeFromKeyMappingName(const char *) { return 0; }
int32_t vexKeyboardSymbolForName_platform(const char *) { return 0; }
