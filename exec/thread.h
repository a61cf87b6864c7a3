// Threads known to the runtime.
#pragma once

#include <cstdint>

#include "exec/thread_platform.h"

// Remembers the calling thread as the OS thread (the process's first).
void vexThreadSetOSThread();
bool vexThreadIsOSThread();

// Suspending application threads. Until application threads exist the only
// one is the thread that runs the image.
void vexThreadClearResume();
void vexThreadSuspendUntilResumed();
void vexThreadResumeAll();
