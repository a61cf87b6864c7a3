// The file layer, as far as the loader needs it so far.
#pragma once

#include <cstdint>

// Turns a runtime path into a path of the host system (at most size bytes
// with its NUL); 0 on success. Until drives are built, names resolve relative
// to the working directory: a drive prefix is dropped.
int32_t vexFileGetSystemPath(const char *path, char *out, uint32_t size, int32_t forReading);
