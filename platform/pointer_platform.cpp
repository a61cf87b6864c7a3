// The pointer module's platform layer: what the desktop's pointer is.
#include "base/error_slots.h"
#include "input/pointer.h"

int32_t vexPointerInit_platform() { return 0; }

void vexPointerTerminate_platform() {}

int32_t vexPointerGetInt_platform(int32_t property) {
    switch (property) {
    case 0: return 1;  // a pointer is there
    case 1: return 0;
    case 2: return 2;
    case 3: return 2;
    case 4: return 1;
    default:
        vexErrorSet_internal(VEX_MODULE_POINTER, VEX_ERR_ARGUMENT, 1);
        return -1;
    }
}

int32_t vexPointerSetInt_platform(int32_t, int32_t) {
    // Nothing of the pointer can be set.
    vexErrorSet_internal(VEX_MODULE_POINTER, VEX_ERR_ARGUMENT, 1);
    return 1;
}
