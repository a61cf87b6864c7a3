// The pointer module: one primary pointer (a position and five buttons) and
// ten touch slots, written on the OS thread in the application surface's
// coordinates, polled by the application once per frame, and raised as
// button, motion, touch and touch-motion events (module 6).
#pragma once

#include <cstdint>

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

// Platform layer.
int32_t vexPointerInit_platform();
void vexPointerTerminate_platform();
int32_t vexPointerGetInt_platform(int32_t property);
int32_t vexPointerSetInt_platform(int32_t property, int32_t value);
