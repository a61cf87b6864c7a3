// The copy-up's fast paths: stand in by declining everything.
#include "display/copyup.h"

#include "device/standin.h"

VEX_STANDIN("the fast paths of RGB565 to and from ARGB8888");
int32_t vexDoCopyup_platform(const vexSurfaceInfo *, const vexSurfaceInfo *, vexSurfaceBlitDirection) { return 1; }
