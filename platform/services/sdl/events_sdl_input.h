// The SDL events backend's translation of keys, typed text, the mouse and
// fingers into vexEvent records: plain functions of the SDL event, what the
// window shows, and the little the translation remembers between events
// (the mouse buttons held, the fingers down). On the OS thread.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/services/events.h"

// Where the shown picture lies in the coordinates SDL's events carry. With
// the renderer SDL has already moved the mouse into the logical size (the
// buffer's) and the fingers into the picture's own 0..1; with GL the mouse
// is in window coordinates and the fingers in the window's 0..1.
struct vexSdlInputView {
    int32_t bufferWidth, bufferHeight;  // 0: the buffer has no size yet, pointers are dropped
    double mouseLeft, mouseTop, mouseWidth, mouseHeight;
    double fingerLeft, fingerTop, fingerWidth, fingerHeight;
};

// A finger down now, and the id the runtime knows it by.
struct vexSdlFinger {
    SDL_TouchID touch;
    SDL_FingerID finger;
    int32_t id;
};

// The runtime has ten touch slots; a few more fingers are told apart all
// the same, and one past that is ignored until a finger lifts.
constexpr int32_t kVexSdlMaxFingers = 16;

struct vexSdlInputState {
    uint32_t buttons;  // the mouse buttons held, SDL's mask
    int32_t fingerCount;
    vexSdlFinger fingers[kVexSdlMaxFingers];
};

// One text event is at most one unit a byte of SDL's text.
constexpr int32_t kVexSdlMaxInputEvents = SDL_TEXTINPUTEVENT_TEXT_SIZE;

struct vexSdlInputOut {
    int32_t count;
    vexEvent events[kVexSdlMaxInputEvents];
};

// Nothing held, no fingers down.
void vexSdlInputReset(vexSdlInputState *state);

// The key symbol of an SDL key code (the desktop's key symbols, 0xFFxx
// written 0xF0xx; a printable key its small character); 0 for a key the
// runtime has no symbol for.
int32_t vexSdlKeySymbol(SDL_Keycode key);

// Turns a key, text, mouse or finger event into zero or more vexEvents in
// *out (count set); any other event gives none. The front end's own keys are
// the caller's to keep before this is asked.
void vexSdlTranslateInput(vexSdlInputState *state, const vexSdlInputView &view, const SDL_Event &event,
                          vexSdlInputOut *out);
