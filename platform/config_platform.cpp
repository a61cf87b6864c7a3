// The configuration module's platform layer: the size of the screen that
// screen-size settings and conditions describe.
#include "config/config.h"
#include "device/standin.h"

// The window service's default display; until that service exists its size
// is the one every display starts with.
VEX_STANDIN("the window service's display size");
void vexConfigGetScreenSize_platform(int &width, int &height) {
    width = 1024;
    height = 600;
}
