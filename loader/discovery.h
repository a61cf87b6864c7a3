// Where an image's configuration comes from, and the checks of an image and
// of free memory against the device.
#pragma once

#include <cstdint>

// Warns about an image whose version, architecture or floating-point need
// does not suit this loader and device; the image reader calls it with the
// image's revision once the device record holds the rest of its version.
void vexExecCheckCompat(int32_t revision);
// Shows why there is not memory enough to load or run the application.
void vexExecInsufficientMemory();
