// Stand-in for the executable search: it finds nothing yet, and says so the
// way the search does when a data directory holds no image.
#include "device/debug.h"
#include "loader/exec.h"

int32_t vexExecGetExecutableName(char *out, uint32_t size) {
    (void)size;
    out[0] = '\0';
    QyDebugErrorShow(
        "No executable to load. Place an executable (%s) file in your data directory or use the KVF file setting "
        "[VEX] GameExecutable=x",
        ".vex");
    return 1;
}
