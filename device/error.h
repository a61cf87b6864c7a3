// The error module's start: the trace level. The slots themselves are in
// base/error_slots.h.
#pragma once

#include <cstdint>

#include "base/error_slots.h"

int32_t vexErrorInit();
void vexErrorTerminate();
