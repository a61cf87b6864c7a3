// The input script: platform events written down one a line, read and checked
// whole before the first image starts, then played by the OS thread's loop.
//
//   # a comment; blank lines are allowed
//   WHEN EVENT
//   WHEN:  N   ms since the first entry point started
//          +N  ms after the line before
//          fN  once N frames have been posted
//   EVENT: key down|up KEY        a key's configuration name (A, 7, Esc, F5,
//                                 NumPad7, Space, ...) or a symbol 0xHHHH
//          text "STRING"          escapes \" \\ \n \uXXXX
//          mouse down|up|move X Y
//          touch down|move|up ID X Y
//          tilt AX AY AZ          one accelerometer reading in m/s^2
//          focus lost|gained
//          quit
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/events.h"

enum vexInputWhen : int32_t {
    VEX_INPUT_AT_MS = 0,    // when: ms since the first entry point started
    VEX_INPUT_AFTER_MS,     // when: ms after the entry before
    VEX_INPUT_AT_FRAME,     // when: the count of frames posted
};

enum vexInputAction : int32_t {
    VEX_INPUT_EVENT = 0,  // event holds the platform event to deliver
    VEX_INPUT_TEXT,       // text holds typed text; event is unused
};

// One line of a script. The event is as a backend would deliver it: KEY has
// the symbol in id and bit 0 of flags set for down; POINTER has the buttons
// held after it in flags (bit 0: the one mouse button) and, as TOUCH does,
// 0 down, 1 move, 2 up in code; ACCELEROMETER is in m/s^2; EXIT_REQUEST is
// quit.
struct vexInputEntry {
    int32_t line;      // in the file, from 1
    int32_t whenKind;  // vexInputWhen
    int32_t when;
    int32_t action;    // vexInputAction
    vexEvent event;
    std::u16string text;  // UTF-16 units, all in the BMP
};

struct vexInputScriptError {
    int32_t line;      // the line at fault; 0 when the file could not be read
    std::string what;  // one line, printable ASCII
};

// Where key names are resolved: symbolForName gives a name's key symbol, 0
// for a name it does not know. Until one is set (null: none) only a single
// letter or digit names a key, by its small letter or its digit. Set it
// before scripts are parsed.
void vexInputScriptSetKeyNames(int32_t (*symbolForName)(const char *name));

// Parses a whole script. 0: *out holds one entry per event line; 1: *error
// says what is wrong with the first bad line and *out is left empty.
int32_t vexInputScriptParse(const std::string &text, std::vector<vexInputEntry> *out, vexInputScriptError *error);
// Reads and parses the file at path; a file that cannot be read gives line 0
// and the reason in *error.
int32_t vexInputScriptRead(const char *path, std::vector<vexInputEntry> *out, vexInputScriptError *error);

// The script the command line gave, kept until the OS thread's loop takes it
// (which leaves none behind). Not thread-safe: set before the runtime starts.
void vexInputScriptSet(std::vector<vexInputEntry> script);
std::vector<vexInputEntry> vexInputScriptTake(void);
