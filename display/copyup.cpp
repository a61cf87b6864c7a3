// The copy-up: stands in until the conversions and the copies exist.
#include "display/copyup.h"

#include "device/standin.h"

VEX_STANDIN("the conversions, the generic copy and the sub-rectangle copy");

uint32_t vexCopyupConvertRGB(vexSurfacePixelType, uint8_t, uint8_t, uint8_t) { return 0; }
void vexCopyupGetRGB(vexSurfacePixelType, uint32_t, uint8_t *, uint8_t *, uint8_t *) {}
void vexDoCopyup(const vexSurfaceInfo *, const vexSurfaceInfo *, vexSurfaceBlitDirection) {}
void vexDoCopyupGeneric(const vexSurfaceInfo *, const vexSurfaceInfo *, vexSurfaceBlitDirection) {}
void vexDoCopyupSubRect(const vexSurfaceInfo *, const vexSurfaceInfo *, vexSurfaceBlitDirection, int32_t, int32_t,
                        int32_t, int32_t) {}
