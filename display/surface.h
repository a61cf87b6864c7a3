// The surface module's pieces that others use before the module itself
// exists.
#pragma once

#include <cstdint>

// The first standard screen dimension (128, 176, ... 2048, 4096) that is at
// least n; n itself above 4096.
int32_t vexSurfaceQuantise(int32_t n);
