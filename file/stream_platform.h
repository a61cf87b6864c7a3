// The platform layer of the standard-stream drive: transfers on descriptors
// the process already holds. Nothing here opens, closes or seeks them.
#pragma once

#include <cstdint>

// One read of what the descriptor has now, up to count bytes: the bytes, 0
// at the end, -1 on failure (recorded under the file module).
int32_t vexFileStreamRead_platform(int32_t fd, void *buffer, int32_t count);
// All count bytes, or as many as went before a failure (recorded); -1 when
// none went.
int32_t vexFileStreamWrite_platform(int32_t fd, const void *buffer, int32_t count);
