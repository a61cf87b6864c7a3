// Keys, text, the mouse and fingers from SDL's events to vexEvent records.
#include "platform/services/sdl/events_sdl_input.h"

#include <cmath>
#include <cstring>

namespace {

struct KeyName {
    SDL_Keycode key;
    int32_t symbol;
};

// The keys that are not characters, as the desktop's key symbols name them.
constexpr KeyName kKeys[] = {
    {SDLK_ESCAPE, 0xF01B},   {SDLK_BACKSPACE, 0xF008}, {SDLK_TAB, 0xF009},      {SDLK_RETURN, 0xF00D},
    {SDLK_LEFT, 0xF051},     {SDLK_UP, 0xF052},        {SDLK_RIGHT, 0xF053},    {SDLK_DOWN, 0xF054},
    {SDLK_HOME, 0xF050},     {SDLK_END, 0xF057},       {SDLK_PAGEUP, 0xF055},   {SDLK_PAGEDOWN, 0xF056},
    {SDLK_INSERT, 0xF063},   {SDLK_DELETE, 0xF0FF},    {SDLK_LSHIFT, 0xF0E1},   {SDLK_RSHIFT, 0xF0E2},
    {SDLK_LCTRL, 0xF0E3},    {SDLK_RCTRL, 0xF0E4},     {SDLK_LALT, 0xF0E9},     {SDLK_RALT, 0xF0EA},
    {SDLK_F1, 0xF0BE},       {SDLK_F2, 0xF0BF},        {SDLK_F3, 0xF0C0},       {SDLK_F4, 0xF0C1},
    {SDLK_F5, 0xF0C2},       {SDLK_F6, 0xF0C3},        {SDLK_F7, 0xF0C4},       {SDLK_F8, 0xF0C5},
    {SDLK_F9, 0xF0C6},       {SDLK_F10, 0xF0C7},       {SDLK_F11, 0xF0C8},      {SDLK_F12, 0xF0C9},
    {SDLK_KP_0, 0xF0B0},     {SDLK_KP_1, 0xF0B1},      {SDLK_KP_2, 0xF0B2},     {SDLK_KP_3, 0xF0B3},
    {SDLK_KP_4, 0xF0B4},     {SDLK_KP_5, 0xF0B5},      {SDLK_KP_6, 0xF0B6},     {SDLK_KP_7, 0xF0B7},
    {SDLK_KP_8, 0xF0B8},     {SDLK_KP_9, 0xF0B9},      {SDLK_KP_PLUS, 0xF0AB},  {SDLK_KP_MINUS, 0xF0AD},
    {SDLK_KP_ENTER, 0xF08D}, {SDLK_KP_MULTIPLY, 0xF0AA}, {SDLK_KP_DIVIDE, 0xF0AF}, {SDLK_KP_PERIOD, 0xF0AE},
};

vexEvent event(int32_t kind) {
    vexEvent e{};
    e.kind = kind;
    return e;
}

void emit(vexSdlInputOut *out, const vexEvent &e) {
    if (out->count < kVexSdlMaxInputEvents) out->events[out->count++] = e;
}

// A coordinate over the picture's span in SDL's terms to a buffer pixel,
// kept inside the buffer: the letterbox's bars hold no pixels of it. A
// finger's float that lands a hair short of a pixel's edge still counts as
// on it.
int32_t toBuffer(double at, double start, double span, int32_t size) {
    if (!(span > 0) || size <= 0) return 0;
    const double v = std::floor((at - start) * size / span + 1.0 / 1024);
    if (!(v >= 0)) return 0;  // NaN too
    return v >= size - 1 ? size - 1 : static_cast<int32_t>(v);
}

// Each UTF-16 unit of SDL's UTF-8 text as a TEXT event, in order. A byte
// that cannot start or continue a character goes; so do characters the
// runtime's 16-bit units cannot carry.
void translateText(const char *text, vexSdlInputOut *out) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const size_t n = strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        size_t length;
        uint32_t cp, least;
        if (lead < 0x80) {
            length = 1, cp = lead, least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07u, least = 0x10000;
        } else {
            ++i;  // a stray continuation, or a lead no character has
            continue;
        }
        size_t k = 1;
        for (; k < length && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = cp << 6 | (s[i + k] & 0x3Fu);
        if (k < length) {
            ++i;  // cut short: the bytes after the lead are looked at afresh
            continue;
        }
        i += length;
        // Overlong forms, surrogates and code points past Unicode's end are
        // not characters; past the 16-bit plane they are, but do not fit.
        if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0xFFFF) continue;
        vexEvent e = event(VEX_EVENT_TEXT);
        e.code = static_cast<int32_t>(cp);
        emit(out, e);
    }
}

void translateKey(const SDL_KeyboardEvent &k, vexSdlInputOut *out) {
    const int32_t symbol = vexSdlKeySymbol(k.keysym.sym);
    if (symbol == 0) return;
    // A repeat is a press again: the keyboard ignores it while the key is down.
    vexEvent e = event(VEX_EVENT_KEY);
    e.id = symbol;
    e.flags = k.type == SDL_KEYDOWN ? 1 : 0;
    emit(out, e);
}

bool sized(const vexSdlInputView &view) {
    return view.bufferWidth > 0 && view.bufferHeight > 0;
}

void pointer(const vexSdlInputState &state, const vexSdlInputView &view, int32_t x, int32_t y, vexSdlInputOut *out) {
    if (!sized(view)) return;
    vexEvent e = event(VEX_EVENT_POINTER);
    e.flags = static_cast<int32_t>(state.buttons);
    e.x = toBuffer(x, view.mouseLeft, view.mouseWidth, view.bufferWidth);
    e.y = toBuffer(y, view.mouseTop, view.mouseHeight, view.bufferHeight);
    emit(out, e);
}

int32_t findFinger(const vexSdlInputState &state, SDL_TouchID touch, SDL_FingerID finger) {
    for (int32_t i = 0; i < state.fingerCount; ++i)
        if (state.fingers[i].touch == touch && state.fingers[i].finger == finger) return i;
    return -1;
}

bool idTaken(const vexSdlInputState &state, int32_t id) {
    for (int32_t i = 0; i < state.fingerCount; ++i)
        if (state.fingers[i].id == id) return true;
    return false;
}

// SDL's finger id cut to 32 bits where that is free, else the next free
// one; never -1, which the runtime's pointer calls reserve for the mouse.
int32_t newFingerId(const vexSdlInputState &state, SDL_FingerID finger) {
    int32_t id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(finger)));
    while (id == -1 || idTaken(state, id)) id = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    return id;
}

void translateFinger(vexSdlInputState *state, const vexSdlInputView &view, const SDL_TouchFingerEvent &f,
                     vexSdlInputOut *out) {
    // The mouse's own pretend touches: the mouse is already the pointer.
    if (f.touchId == SDL_MOUSE_TOUCHID) return;
    int32_t at = findFinger(*state, f.touchId, f.fingerId);
    int32_t code;
    if (f.type == SDL_FINGERDOWN) {
        code = 0;
        // Before the buffer has a size the finger is not followed at all,
        // so its moves and its lift are not told either.
        if (!sized(view)) return;
        if (at < 0) {
            if (state->fingerCount == kVexSdlMaxFingers) return;
            at = state->fingerCount++;
            state->fingers[at] = {f.touchId, f.fingerId, newFingerId(*state, f.fingerId)};
        }
    } else {
        code = f.type == SDL_FINGERMOTION ? 1 : 2;
        if (at < 0) return;
    }
    const int32_t id = state->fingers[at].id;
    if (code == 2) state->fingers[at] = state->fingers[--state->fingerCount];
    if (!sized(view)) return;
    vexEvent e = event(VEX_EVENT_TOUCH);
    e.code = code;
    e.id = id;
    e.x = toBuffer(f.x, view.fingerLeft, view.fingerWidth, view.bufferWidth);
    e.y = toBuffer(f.y, view.fingerTop, view.fingerHeight, view.bufferHeight);
    emit(out, e);
}

}  // namespace

void vexSdlInputReset(vexSdlInputState *state) {
    std::memset(state, 0, sizeof *state);
}

int32_t vexSdlKeySymbol(SDL_Keycode key) {
    for (const KeyName &k : kKeys)
        if (k.key == key) return k.symbol;
    // A character key's code is its small character; beyond Latin-1 the
    // desktop's symbols are no longer the characters, so those keys have none.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    if ((key >= 0x20 && key <= 0x7E) || (key >= 0xA0 && key <= 0xFF)) return key;
    return 0;
}

void vexSdlTranslateInput(vexSdlInputState *state, const vexSdlInputView &view, const SDL_Event &e,
                          vexSdlInputOut *out) {
    out->count = 0;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(e.key, out);
        break;
    case SDL_TEXTINPUT:
        translateText(e.text.text, out);
        break;
    case SDL_MOUSEMOTION:
        // A finger is never also the mouse.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        state->buttons = e.motion.state;
        pointer(*state, view, e.motion.x, e.motion.y, out);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const SDL_MouseButtonEvent &b = e.button;
        if (b.which == SDL_TOUCH_MOUSEID || b.button < 1 || b.button > 32) break;
        const uint32_t bit = 1u << (b.button - 1);
        state->buttons = e.type == SDL_MOUSEBUTTONDOWN ? state->buttons | bit : state->buttons & ~bit;
        pointer(*state, view, b.x, b.y, out);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        translateFinger(state, view, e.tfinger, out);
        break;
    default:
        break;
    }
}
