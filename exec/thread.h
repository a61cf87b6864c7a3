// Threads known to the runtime.
#pragma once

#include <cstdint>

#include "exec/thread_platform.h"

// Remembers the calling thread as the OS thread (the process's first).
void vexThreadSetOSThread();
bool vexThreadIsOSThread();
