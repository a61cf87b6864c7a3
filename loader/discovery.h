// Where an image's configuration comes from, and the checks of an image and
// of free memory against the device.
#pragma once

#include <cstdint>

// Reads every configuration source into the store: the top pending image's
// prepend text, the configuration embedded in one image file or else
// "vex.kvf" and "app.kvf" (or "game.kvf"), then its append text.
// 0: configuration found and read; 1: some of it is missing, start-up goes
// on; 2: conflicting sources or no memory, start-up stops.
int32_t vexExecReadConfigFiles();

// Looks through the data directory's image files for embedded
// configuration and reads it. 0: exactly one image carries some and no
// ".kvf" file exists; 1: none does; 2: conflict (shown).
int32_t vexExecReadConfigFromVEXFiles();

// Reads the configuration embedded in one image file. 0 when it carried
// some and it has been read; 1 otherwise (also for anything but a regular
// file, for a file that cannot be read or decompressed, and for one that
// ends before the text its header promises: the text is read whole or not
// at all).
int32_t vexExecReadConfigFromVEX(const char *path);

// Reads one open file into the store under the device's identity, and
// closes it. sourceName says which source it is ("vex.kvf", "prepend", ...).
void vexExecReadConfigFile(int32_t file, const char *sourceName);

// Free memory against [vex] "MemRequiredToRunApp": 0 to go on, 1 (after the
// insufficient-memory message) when the device has too little.
int32_t vexExecCheckMemory();

// Warns about an image whose version, architecture or floating-point need
// does not suit this loader and device; the image reader calls it with the
// image's revision once the device record holds the rest of its version.
void vexExecCheckCompat(int32_t revision);
// Shows why there is not memory enough to load or run the application.
void vexExecInsufficientMemory();
// After a failure: when memory ran out on the way, says so once and clears
// the mark.
void vexExecShowOutOfMemory();

// True where an image built for the row's architecture runs on a device of
// the column's (the numbers of vexDeviceArchitectureToString).
extern const bool vexArchCompatibility[14][14];
