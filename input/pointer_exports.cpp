// The pointer module's exports: the frame copy and what the application
// reads of it, and the module's properties.
#include "base/error_slots.h"
#include "input/pointer.h"
#include "exports_decl.h"

namespace {

// A position asked of a module that is not up.
int32_t notUp() {
    vexErrorSet_internal(VEX_MODULE_POINTER, VEX_ERR_NOT_AVAILABLE, 1);
    return 0;
}

}  // namespace

extern "C" {

vexResult vexPointerUpdate() {
    if (!vexPointerIsUp()) return 1;
    vexPointerUpdate_internal();
    return 0;
}

int32_t vexPointerGetState(int32_t button) {
    if (!vexPointerIsUp()) return 0;
    return vexPointerFrameButton(button);
}

int32_t vexPointerGetX() {
    if (!vexPointerIsUp()) return notUp();
    int32_t x = 0, y = 0;
    vexPointerFramePos(&x, &y);
    return x;
}

int32_t vexPointerGetY() {
    if (!vexPointerIsUp()) return notUp();
    int32_t x = 0, y = 0;
    vexPointerFramePos(&x, &y);
    return y;
}

int32_t vexPointerGetTouchState(int32_t slot) {
    if (!vexPointerIsUp()) return 0;
    return vexPointerFrameTouch(slot);
}

int32_t vexPointerGetTouchX(int32_t slot) {
    if (!vexPointerIsUp()) return notUp();
    int32_t x = 0, y = 0;
    vexPointerFrameTouchPos(slot, &x, &y);
    return x;
}

int32_t vexPointerGetTouchY(int32_t slot) {
    if (!vexPointerIsUp()) return notUp();
    int32_t x = 0, y = 0;
    vexPointerFrameTouchPos(slot, &x, &y);
    return y;
}

int32_t vexPointerGetInt(int32_t property) {
    // Whether there is a pointer at all is asked before anything starts.
    if (property == 0 && !vexPointerIsUp()) return 0;
    return vexPointerGetInt_platform(property);
}

vexResult vexPointerSetInt(int32_t property, int32_t value) { return vexPointerSetInt_platform(property, value); }

}  // extern "C"
