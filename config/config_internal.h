// What the configuration module's files share among themselves.
#pragma once

#include <cstdint>

#include "config/config.h"

// The djb2 hash continued over text, with A-Z folded to a-z and every byte
// taken as a signed 8-bit value (so 0x80-0xFF subtract). From 5381 it hashes
// a group; continued from a group's hash it gives the setting's hash.
constexpr uint32_t kVexConfigHashStart = 5381;
uint32_t vexConfigHashContinue(uint32_t hash, const char *text);

// The entry of hash, or null.
vexConfigEntry *vexConfigFindEntry(uint32_t hash);

// Stores value under hash. False when the store cannot grow; the store is
// then exactly as it was before the call.
bool vexConfigStoreValue(uint32_t hash, const char *value);

// The screen-size settings; false when the store cannot grow.
bool vexConfigStoreScreenSize();

// Scan buffers: 129 characters and a NUL. Reading one character more than a
// key or value may hold tells a text at the limit from a longer one.
constexpr uint32_t kVexConfigScanSize = 130;

// What an assignment line amounts to.
enum class vexConfigLine {
    ignored,      // stored, dropped or rejected: reading goes on
    outOfMemory,  // the store could not grow: reading stops
};

// One assignment line (leading blanks already skipped).
vexConfigLine vexConfigReadAssignment(const char *line);

// The expression forms of an assignment over the line cut at its comment:
//   key = [group] name + N
//   key = [group] name * M [+ N]
//   key = N + [group] name [* M]
// none: no form holds, the line is a plain assignment. rejected: a form
// holds but the line is not acceptable. value: key holds the key, value the
// decimal text of name's value * M + N (32-bit, wrapping).
enum class vexConfigExpression { none, rejected, value };
vexConfigExpression vexConfigReadExpression(const char *cut, char *key, char *value);

// The condition of a condition line, read from the character after its "{".
bool vexConfigEvaluateCondition(const char *text);

// A name and a value as the scan " %N[^= ] = %Mc" reads them (stop NUL), or
// " %N[^= ] = %M[^s]" (stop s): after blanks a name of 1 to nameMax
// characters other than "=" and space, blanks, "=", blanks, and a value of 1
// to valueMax characters up to the end or stop. Both come back
// NUL-terminated (buffers of max + 1). Most lines of a file take one of these
// forms, and reading them by hand costs a fraction of the general scan.
bool vexConfigReadPair(const char *text, char *name, uint32_t nameMax, char *value, uint32_t valueMax, char stop);

// Removes trailing blanks in place.
void vexConfigTrimRight(char *text);
