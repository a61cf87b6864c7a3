// Configuration discovery and compatibility checks.
#include "loader/discovery.h"

void vexExecCheckCompat(int32_t) {}
void vexExecInsufficientMemory() {}
