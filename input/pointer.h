// The pointer module: one primary pointer (a position and five buttons) and
// ten touch slots, written on the OS thread in the application surface's
// coordinates, polled by the application once per frame, and raised as
// button, motion, touch and touch-motion events (module 6).
#pragma once

#include <cstdint>

constexpr int32_t kVexPointerButtons = 5;
constexpr int32_t kVexPointerTouches = 10;

// Bits of a button's or touch slot's state.
enum vexPointerStateBit : uint8_t {
    VEX_POINTER_DOWN = 1,
    VEX_POINTER_WENT_DOWN = 2,  // since the last update
    VEX_POINTER_WENT_UP = 4,    // since the last update
};
// What a state query out of range answers.
constexpr int32_t kVexPointerOutOfRange = 5;

// The callback types of module 6 and the words each event carries.
enum vexPointerCallback : int32_t {
    VEX_POINTER_CB_BUTTON = 0,        // button, pressed (1/0), x, y
    VEX_POINTER_CB_MOTION = 1,        // x, y of the primary pointer
    VEX_POINTER_CB_TOUCH = 2,         // slot, pressed (1/0), x, y
    VEX_POINTER_CB_TOUCH_MOTION = 3,  // slot, x, y
};

// The module's record. The OS thread writes the live half, the application
// thread takes the frame half from it; the module's own lock guards both.
struct vexPointerGlobalsRecord {
    uint8_t frameButtons[kVexPointerButtons];
    uint8_t liveButtons[kVexPointerButtons];
    int32_t frameX, frameY;
    int32_t touchIds[kVexPointerTouches];  // platform identifier of each slot; -1 free
    uint8_t frameTouches[kVexPointerTouches];
    uint8_t liveTouches[kVexPointerTouches];
    int32_t frameTouchX[kVexPointerTouches], frameTouchY[kVexPointerTouches];
    int32_t liveTouchX[kVexPointerTouches], liveTouchY[kVexPointerTouches];
    int16_t liveX, liveY;
    uint8_t capTouchArea;     // positions past the window's edge are kept on its last column or row
    uint8_t nonZeroTouchIds;  // touches use slots 1-9; slot 0 and the primary pointer stay the mouse's
};
extern vexPointerGlobalsRecord vexPointerGlobals;

// A button of the primary pointer changes (pressed 1 or 0), at (x, y) unless
// both are -1.
void vexPointerSetButtonState(int32_t button, int32_t pressed, int32_t x, int32_t y);
// The primary pointer (id -1) or a touch moves to (x, y), window coordinates.
void vexPointerSetPos(int32_t x, int32_t y, int32_t id);
// A touch goes down (1) or up (0) at (x, y), window coordinates.
void vexPointerSetTouchState(int32_t id, int32_t pressed, int32_t x, int32_t y);
// Whether the live state has button 0-4 down; false while the module is not
// initialised. For the OS thread's mouse handling.
bool vexPointerIsButtonDown(int32_t button);

// For the exports (application thread): whether the module serves, and the
// frame copy read under the module's lock.
bool vexPointerIsUp();
void vexPointerUpdate_internal();
int32_t vexPointerFrameButton(int32_t button);
int32_t vexPointerFrameTouch(int32_t slot);
void vexPointerFramePos(int32_t *x, int32_t *y);
void vexPointerFrameTouchPos(int32_t slot, int32_t *x, int32_t *y);

// Platform layer.
int32_t vexPointerInit_platform();
void vexPointerTerminate_platform();
int32_t vexPointerGetInt_platform(int32_t property);
int32_t vexPointerSetInt_platform(int32_t property, int32_t value);
