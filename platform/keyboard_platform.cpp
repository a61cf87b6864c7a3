// The keyboard module on Linux: the desktop's key symbols (X11 keysyms, with
// 0xFFxx written 0xF0xx, and characters for the keys that type one), the
// default abstract keys, display names and the text input switch.
#include <cstring>

#include "base/error_slots.h"
#include "input/keyboard.h"
#include "platform/services/services.h"
#include "text/text.h"

namespace {

// A run of consecutive symbols giving consecutive key codes, in order of
// symbol.
struct SymbolRun {
    int32_t first, last;
    int32_t code;  // of the first symbol
};
const SymbolRun kSymbols[] = {
    {' ', ' ', 8},          {'#', '#', 76},         {'*', '*', 77},         {'+', '+', 69},
    {',', ',', 104},        {'-', '-', 113},        {'.', '.', 105},        {'/', '/', 106},
    {'0', '9', 13},         {'=', '=', 112},        {'@', '@', 125},        {'[', '[', 110},
    {'\\', '\\', 107},      {']', ']', 111},        {'`', '`', 103},        {'a', 'z', 23},
    {0xF008, 0xF008, 3},    {0xF009, 0xF009, 2},    {0xF00D, 0xF00D, 4},    {0xF01B, 0xF01B, 1},
    {0xF050, 0xF050, 119},  {0xF051, 0xF054, 9},    {0xF063, 0xF063, 118},  {0xF08D, 0xF08D, 71},
    {0xF0AB, 0xF0AB, 69},   {0xF0AD, 0xF0AD, 70},   {0xF0B0, 0xF0B9, 59},   {0xF0BE, 0xF0C7, 49},
    {0xF0C8, 0xF0C9, 97},   {0xF0E1, 0xF0E1, 5},    {0xF0E2, 0xF0E2, 102},  {0xF0E3, 0xF0E3, 6},
    {0xF0E4, 0xF0E4, 100},  {0xF0E9, 0xF0E9, 99},   {0xF0EA, 0xF0EA, 101},
};

// Physical keys of the abstract keys 200-210 when the configuration names
// none: the digits 1-4, the four directions, Ok and the two soft keys.
const int32_t kDefaultAbstract[] = {14, 15, 16, 17, 10, 12, 9, 11, 78, 72, 73};

// Display names of the keys not named by a number.
struct DisplayName {
    int32_t code;
    const char *name;
};
const DisplayName kDisplayNames[] = {
    {1, "Esc"},       {2, "Tab"},       {3, "Bspc"},      {4, "CR"},        {5, "Shift"},    {6, "Ctrl"},
    {8, "Spc"},       {9, "Left"},      {10, "Up"},       {11, "Right"},    {12, "Down"},    {69, "NPPlus"},
    {70, "NPMin"},    {71, "NUMPCR"},   {72, "RSK"},      {73, "LSK"},      {74, "LS"},      {75, "RS"},
    {76, "#"},        {77, "*"},        {78, "Ok"},       {79, "Clr"},      {80, "VolUp"},   {81, "VolDwn"},
    {82, "Cam"},      {83, "Mic"},      {84, "Fn"},       {85, "Sym"},      {86, "Accept"},  {87, "End"},
    {88, "HomePage"}, {97, "F11"},      {98, "F12"},      {99, "Alt"},      {100, "R Ctrl"}, {101, "R Alt"},
    {102, "R Shift"}, {103, "Backtick"}, {104, "Comma"},  {105, "Period"},  {106, "Slash"},  {107, "Back Slash"},
    {110, "L Brkt"},  {111, "R Brkt"},  {112, "Equals"},  {113, "Minus"},   {118, "Insert"}, {119, "Home"},
    {125, "@"},       {126, "Back"},    {127, "Menu"},    {128, "Search"},
};

// The generic name of a physical key into name (at least 8 bytes).
void displayName(int32_t key, char *name, uint32_t size) {
    if (key >= 13 && key <= 22) {
        QySnprintf(name, size, "%c", static_cast<char>('0' + key - 13));
    } else if (key >= 23 && key <= 48) {
        QySnprintf(name, size, "%c", static_cast<char>('A' + key - 23));
    } else if (key >= 49 && key <= 58) {
        QySnprintf(name, size, "F%d", static_cast<int>(key - 48));
    } else if (key >= 59 && key <= 68) {
        QySnprintf(name, size, "NP%d", static_cast<int>(key - 59));
    } else if (key >= 89 && key <= 96) {
        QySnprintf(name, size, "BT%d", static_cast<int>(key - 88));
    } else {
        QyStrCopy(name, "###", size);
        for (const DisplayName &d : kDisplayNames) {
            if (d.code == key) {
                QyStrCopy(name, d.name, size);
                break;
            }
        }
    }
}

}  // namespace

// Keys come with the window's events here: nothing to ask for.
int32_t vexKeyboardInit_platform() { return 0; }

void vexKeyboardTerminate_platform() {}

int32_t vexKeyboardNativeKeyTovexKey(int32_t symbol) {
    for (const SymbolRun &r : kSymbols)
        if (symbol >= r.first && symbol <= r.last) return r.code + (symbol - r.first);
    return 0;
}

int32_t vexKeyboardGetDefaultAbstractKeysMapping(int32_t abstract) {
    if (abstract < kVexKeyFirstAbstract || abstract > kVexKeyLastAbstract) return 0;
    return kDefaultAbstract[abstract - kVexKeyFirstAbstract];
}

int32_t vexKeyboardGetDisplayName_platform(char *buffer, int32_t key, int32_t terminate) {
    char name[16];
    displayName(key, name, sizeof name);
    const size_t n = std::strlen(name);
    std::memcpy(buffer, name, n);
    if (terminate) buffer[n] = '\0';
    return 0;
}

int32_t vexKeyboardGetInt_platform(int32_t property) {
    // A desktop keyboard is not known to have any of them, nor to turn.
    if (property >= 0 && property <= 3) return 0;
    vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_ARGUMENT, 1);
    return -1;
}

int32_t vexKeyboardSetInt_platform(int32_t property, int32_t value) {
    if (property != 4) {
        vexErrorSet_internal(VEX_MODULE_KEYBOARD, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    // Typed text arrives only while the events backend is told it is wanted.
    const vexEventsBackend *events = vexServicesGet()->events;
    if (events && events->textInput) events->textInput(value);
    return 0;
}

int32_t vexKeyboardSymbolForName_platform(const char *name) {
    const int32_t code = vexKeyboardCodeFromKeyMappingName(name);
    if (code == 0) return 0;
    // The lowest symbol giving the key: a character before a keypad key.
    for (const SymbolRun &r : kSymbols)
        if (code >= r.code && code <= r.code + (r.last - r.first)) return r.first + (code - r.code);
    return 0;
}
