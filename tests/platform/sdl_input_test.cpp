// Keys, typed text, the mouse and fingers from SDL's events to the runtime's:
// the translation on its own, then through the SDL events backend on SDL's
// dummy video driver, where SDL's renderer has its say about coordinates.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/events.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/sdl/events_sdl_input.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "platform/services/window.h"
#include "platform/sdl_fixture.h"

namespace {

// Shift travels in the modifier field and leaves the symbol alone, as SDL reports it: a shifted z
// is SDLK_z with KMOD_LSHIFT. The scancode is looked up from the symbol in the current layout, so
// a symbol that layout lacks gets SDL_SCANCODE_UNKNOWN.
SDL_Event key(SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE, uint8_t repeat = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}

// SDL keeps the text in a fixed array inside the event. SDL_strlcpy cuts a longer string at a
// byte, not at a character, so the test strings have to stay shorter than that array.
SDL_Event text(const char *utf8) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return e;
}

// Here `which` is the button's number and `mouse` the device, while SDL's own field named which
// holds the device. The default window 0 is enough for the bare translation; the backend tests
// pass the real window's id so that SDL's renderer recognises the event as its own.
SDL_Event button(bool down, uint8_t which, int32_t x, int32_t y, uint32_t mouse = 0, uint32_t window = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.which = mouse;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// `held` is a mask such as SDL_BUTTON_LMASK, not a button number such as SDL_BUTTON_LEFT.
SDL_Event motion(uint32_t held, int32_t x, int32_t y, uint32_t mouse = 0, uint32_t window = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.which = mouse;
    e.motion.state = held;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Unlike the mouse's pixels, x and y are fractions, from 0 at one edge to 1 at the other. The
// touch device counts as part of a finger's identity, so a test that lifts a finger must name the
// same device that put it down.
SDL_Event finger(uint32_t type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1, uint32_t window = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    e.tfinger.windowID = window;
    return e;
}

// Fields not set here stay zero, and same() compares them too, so an expected key also demands
// that the translation leaves code and coordinates at zero.
vexEvent K(int32_t symbol, bool down) {
    vexEvent e{};
    e.kind = VEX_EVENT_KEY;
    e.id = symbol;
    e.flags = down ? 1 : 0;
    return e;
}
// One event stands for one UTF-16 unit, so "Hi" needs two of them.
vexEvent T(int32_t unit) {
    vexEvent e{};
    e.kind = VEX_EVENT_TEXT;
    e.code = unit;
    return e;
}
// The flags hold every button still down after the event, not the one that changed: 1 is left, 2
// middle, 4 right. Pressing right while left is held therefore expects 5, and letting left go
// afterwards expects 4.
vexEvent P(int32_t held, int32_t x, int32_t y) {
    vexEvent e{};
    e.kind = VEX_EVENT_POINTER;
    e.flags = held;
    e.x = x;
    e.y = y;
    return e;
}
// Code 0 is a finger going down, 1 a move and 2 a lift. The position is in buffer pixels, already
// scaled from SDL's fractions.
vexEvent F(int32_t code, int32_t id, int32_t x, int32_t y) {
    vexEvent e{};
    e.kind = VEX_EVENT_TOUCH;
    e.code = code;
    e.id = id;
    e.x = x;
    e.y = y;
    return e;
}

std::string describe(const vexEvent &e) {
    return "{kind " + std::to_string(e.kind) + " code " + std::to_string(e.code) + " id " + std::to_string(e.id) +
           " flags " + std::to_string(e.flags) + " at " + std::to_string(e.x) + "," + std::to_string(e.y) + "}";
}

// An empty list prints as a word, so that a failure message never ends in a blank where events
// were expected.
std::string describe(const std::vector<vexEvent> &events) {
    std::string s;
    for (const vexEvent &e : events) s += describe(e) + " ";
    return s.empty() ? "nothing" : s;
}

// This also compares ax, ay, az and window, which describe() does not print. When a failure shows
// two lists that look alike, the difference is in one of those four.
bool same(const vexEvent &a, const vexEvent &b) {
    return a.kind == b.kind && a.code == b.code && a.id == b.id && a.flags == b.flags && a.x == b.x &&
           a.y == b.y && a.ax == b.ax && a.ay == b.ay && a.az == b.az && a.window == b.window;
}

void expectEvents(const std::vector<vexEvent> &got, const std::vector<vexEvent> &want) {
    bool ok = got.size() == want.size();
    // A difference in length clears ok before the loop starts, so want[i] is never read past its
    // end. The loop also stops at the first mismatch, and the one failure below prints both lists
    // whole.
    for (size_t i = 0; ok && i < got.size(); ++i) ok = same(got[i], want[i]);
    EXPECT_TRUE(ok) << "got " << describe(got) << "\nwant " << describe(want);
}

// The state belongs to the caller and carries held buttons and live fingers from one call to the
// next, so the order of calls matters.
std::vector<vexEvent> run(vexSdlInputState *state, const vexSdlInputView &view, const SDL_Event &in) {
    vexSdlInputOut out;
    vexSdlTranslateInput(state, view, in, &out);
    // Two pointers in braces pick the vector's range constructor, because a pointer does not
    // convert to a vexEvent. The events are copied out before the local result goes away.
    return {out.events, out.events + out.count};
}

// As SDL's renderer leaves them: the mouse in the buffer's pixels, the
// fingers over the picture.
constexpr vexSdlInputView kRendered = {128, 64, 0, 0, 128, 64, 0, 0, 1, 1};

// An empty `out` is a claim of its own: the event must produce nothing.
struct Step {
    SDL_Event in;
    std::vector<vexEvent> out;
};
struct Case {
    const char *what;
    vexSdlInputView view;
    std::vector<Step> steps;  // one state from the first step to the last
};

TEST(SdlInput, EventsTranslateToTheRuntimesEvents) {
    // The ten numbers are the buffer's size, then the picture's left, top, width and height in
    // mouse coordinates, then the same four as fractions of the window for fingers. A buffer size
    // of zero means there is nothing to map onto yet.
    const vexSdlInputView unsized = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    // The mouse in window coordinates, each buffer pixel two window pixels.
    const vexSdlInputView doubled = {128, 64, 0, 0, 256, 128, 0, 0, 1, 1};
    // A 128x64 picture letterboxed eight times into 1024x768, in window
    // coordinates: 128 rows of bar above and below.
    const vexSdlInputView letterboxed = {128, 64, 0, 128, 1024, 512, 0, 128.0 / 768, 1, 512.0 / 768};
    // Positions lose the picture's origin, are scaled to the buffer, cut to whole pixels and
    // clamped. Letterboxed, mouse y 384 gives (384 - 128) * 64 / 512 = 32, while y 10 lies above
    // the picture and gives 0. A finger at 0.1 over 128 pixels gives 12.8, so 12, and one at 1.0
    // gives 128, clamped to 127. The emoji's literal is split before "b" because b is a hex digit
    // and would otherwise join the escape.
    const Case cases[] = {
        {"letters: a shifted letter is still the small letter's key",
         kRendered,
         {{key(SDLK_a, true), {K('a', true)}},
          {key(SDLK_a, false), {K('a', false)}},
          {key(SDLK_z, true, KMOD_LSHIFT), {K('z', true)}},
          {key(SDLK_z, true, KMOD_LSHIFT, 1), {K('z', true)}},  // a repeat presses again
          {key(SDLK_z, false, KMOD_LSHIFT), {K('z', false)}},
          {key(SDLK_1, true), {K('1', true)}},
          {key(SDLK_SPACE, true), {K(' ', true)}},
          {key(SDLK_SLASH, true), {K('/', true)}},
          {key(0xE9, true), {K(0xE9, true)}}}},  // a Latin-1 layout's own letter
        {"named keys",
         kRendered,
         {{key(SDLK_ESCAPE, true), {K(0xF01B, true)}},
          {key(SDLK_BACKSPACE, false), {K(0xF008, false)}},
          {key(SDLK_TAB, true), {K(0xF009, true)}},
          {key(SDLK_RETURN, true), {K(0xF00D, true)}},
          {key(SDLK_LEFT, true), {K(0xF051, true)}},
          {key(SDLK_UP, true), {K(0xF052, true)}},
          {key(SDLK_RIGHT, true), {K(0xF053, true)}},
          {key(SDLK_DOWN, false), {K(0xF054, false)}},
          {key(SDLK_HOME, true), {K(0xF050, true)}},
          {key(SDLK_END, true), {K(0xF057, true)}},
          {key(SDLK_PAGEUP, true), {K(0xF055, true)}},
          {key(SDLK_PAGEDOWN, true), {K(0xF056, true)}},
          {key(SDLK_INSERT, true), {K(0xF063, true)}},
          {key(SDLK_DELETE, true), {K(0xF0FF, true)}},
          {key(SDLK_LSHIFT, true), {K(0xF0E1, true)}},
          {key(SDLK_RCTRL, true), {K(0xF0E4, true)}},
          {key(SDLK_RALT, true), {K(0xF0EA, true)}},
          {key(SDLK_F1, true), {K(0xF0BE, true)}},
          {key(SDLK_F12, true), {K(0xF0C9, true)}},
          {key(SDLK_KP_0, true), {K(0xF0B0, true)}},
          {key(SDLK_KP_1, true), {K(0xF0B1, true)}},
          {key(SDLK_KP_9, true), {K(0xF0B9, true)}},
          {key(SDLK_KP_ENTER, true), {K(0xF08D, true)}},
          {key(SDLK_KP_PERIOD, true), {K(0xF0AE, true)}},
          {key(SDLK_KP_DIVIDE, true), {K(0xF0AF, true)}},
          {key(SDLK_CAPSLOCK, true), {}},  // no symbol: nothing
          {key(SDLK_APPLICATION, true), {}},
          {key(0x44F, true), {}}}},  // a Cyrillic layout's letter: no symbol of the runtime's
        {"text becomes UTF-16 units",
         kRendered,
         {{text("Hi"), {T('H'), T('i')}},
          {text("\xC3\xA9"), {T(0xE9)}},
          {text("\xE2\x82\xAC"), {T(0x20AC)}},
          // Past the 16-bit plane: the character goes, its neighbours stay.
          {text("a\xF0\x9F\x98\x80" "b"), {T('a'), T('b')}},
          // A lead cut short, a stray continuation, an overlong form, an
          // encoded surrogate, a lead no character has.
          {text("\xC3x\x80\xE0\x80\x80y\xED\xA0\x80z\xFF"), {T('x'), T('y'), T('z')}}}},
        {"mouse buttons held after each event, clamped into the buffer",
         kRendered,
         {{button(true, SDL_BUTTON_LEFT, 3, 4), {P(1, 3, 4)}},
          {motion(SDL_BUTTON_LMASK, 10, 11), {P(1, 10, 11)}},
          {button(true, SDL_BUTTON_RIGHT, 10, 11), {P(5, 10, 11)}},
          {button(false, SDL_BUTTON_LEFT, 12, 13), {P(4, 12, 13)}},
          {button(false, SDL_BUTTON_RIGHT, -5, 70), {P(0, 0, 63)}},
          {motion(0, 200, -1), {P(0, 127, 0)}},
          {button(true, 0, 1, 1), {}}}},  // no button SDL numbers
        {"mouse in window coordinates at scale 2",
         doubled,
         {{button(true, SDL_BUTTON_LEFT, 10, 20), {P(1, 5, 10)}},
          {motion(SDL_BUTTON_LMASK, 11, 21), {P(1, 5, 10)}},
          {button(false, SDL_BUTTON_LEFT, 255, 127), {P(0, 127, 63)}}}},
        {"mouse over a letterbox: the bars clamp onto the picture's edge",
         letterboxed,
         {{button(true, SDL_BUTTON_MIDDLE, 512, 384), {P(2, 64, 32)}},
          {motion(SDL_BUTTON_MMASK, 512, 10), {P(2, 64, 0)}},
          {button(false, SDL_BUTTON_MIDDLE, 1023, 767), {P(0, 127, 63)}}}},
        {"the touch screen's pretend mouse and the mouse's pretend touches",
         kRendered,
         {{button(true, SDL_BUTTON_LEFT, 3, 4, SDL_TOUCH_MOUSEID), {}},
          {motion(SDL_BUTTON_LMASK, 5, 6, SDL_TOUCH_MOUSEID), {}},
          {button(false, SDL_BUTTON_LEFT, 3, 4, SDL_TOUCH_MOUSEID), {}},
          {finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID), {}},
          // The real mouse still starts with nothing held.
          {motion(0, 1, 2), {P(0, 1, 2)}}}},
        {"two fingers down and up",
         kRendered,
         {{finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f), {F(0, 7, 64, 16)}},
          {finger(SDL_FINGERDOWN, 9, 1.0f, 1.0f), {F(0, 9, 127, 63)}},
          {finger(SDL_FINGERMOTION, 7, 0.0f, 0.0f), {F(1, 7, 0, 0)}},
          {finger(SDL_FINGERUP, 7, 0.1f, 0.1f), {F(2, 7, 12, 6)}},
          {finger(SDL_FINGERMOTION, 7, 0.2f, 0.2f), {}},  // lifted: not a touch any more
          {finger(SDL_FINGERUP, 9, 0.75f, 0.5f), {F(2, 9, 96, 32)}},
          {finger(SDL_FINGERUP, 9, 0.75f, 0.5f), {}}}},
        {"fingers over a letterbox",
         letterboxed,
         {{finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), {F(0, 1, 64, 32)}},
          {finger(SDL_FINGERMOTION, 1, 0.25f, 0.05f), {F(1, 1, 32, 0)}},
          {finger(SDL_FINGERUP, 1, 0.25f, 0.95f), {F(2, 1, 32, 63)}}}},
        {"before the buffer has a size only keys and text pass",
         unsized,
         {{button(true, SDL_BUTTON_LEFT, 3, 4), {}},
          {finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), {}},
          {finger(SDL_FINGERUP, 1, 0.5f, 0.5f), {}},
          {key(SDLK_a, true), {K('a', true)}},
          {text("a"), {T('a')}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vexSdlInputState state;
        // Each case starts from a reset state, so a button or finger left down by one case cannot
        // leak into the next. Within a case the steps build on each other and cannot be reordered.
        vexSdlInputReset(&state);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            expectEvents(run(&state, c.view, c.steps[i].in), c.steps[i].out);
        }
    }
}

// SDL's finger ids have 64 bits and the runtime's 32. Plain truncation would turn the first three
// fingers into -1 and both 0 and 0x100000000 into 0, so ids have to be told apart while the
// fingers are down and remembered until they lift.
TEST(SdlInput, FingerIdsStayDistinctAndNeverMinusOne) {
    vexSdlInputState state;
    vexSdlInputReset(&state);
    // Each of these cuts to -1, or to another live finger's id.
    const SDL_FingerID fingers[] = {-1, 0xFFFFFFFFll, 0x1FFFFFFFFll, 0, 0x100000000ll, 1};
    // Runs parallel to `fingers`: ids[i] is what the runtime was told for fingers[i].
    std::vector<int32_t> ids;
    for (SDL_FingerID f : fingers) {
        std::vector<vexEvent> got = run(&state, kRendered, finger(SDL_FINGERDOWN, f, 0.5f, 0.5f));
        // This must be an ASSERT, since the next line reads the first event and an empty result
        // has none.
        ASSERT_EQ(got.size(), 1u) << "finger " << f;
        EXPECT_NE(got[0].id, -1) << "finger " << f;
        ids.push_back(got[0].id);
    }
    // A set drops duplicates, so equal sizes mean that all the ids differ.
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
    // Moves and lifts keep each finger's id.
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<vexEvent> got = run(&state, kRendered, finger(SDL_FINGERMOTION, fingers[i], 0.25f, 0.25f));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, ids[i]);
    }
    // Only the first finger lifts; the others stay down for the check that follows.
    std::vector<vexEvent> up = run(&state, kRendered, finger(SDL_FINGERUP, fingers[0], 0.25f, 0.25f));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].id, ids[0]);
    // The same finger on another touch device is another finger.
    std::vector<vexEvent> other = run(&state, kRendered, finger(SDL_FINGERDOWN, fingers[1], 0.5f, 0.5f, 2));
    ASSERT_EQ(other.size(), 1u);
    // The loop starts at 1 because finger 0 has lifted and its id may be handed out again. The ids
    // from 1 on are still in use, including that of the same finger number on touch device 1.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(other[0].id, ids[i]);
    EXPECT_NE(other[0].id, -1);
}

TEST(SdlInput, TheFakeBackendRecordsTextInput) {
    // The fake's record is shared by the whole process, so it is cleared before counting and again
    // at the end, where both fields must return to zero.
    vexEventsFakeReset();
    EXPECT_EQ(vexEventsFakeTextInput().calls, 0);
    vexEventsFake()->textInput(1);
    vexEventsFake()->textInput(0);
    vexEventsFake()->textInput(1);
    EXPECT_EQ(vexEventsFakeTextInput().last, 1);
    EXPECT_EQ(vexEventsFakeTextInput().calls, 3);
    vexEventsFakeReset();
    EXPECT_EQ(vexEventsFakeTextInput().last, 0);
    EXPECT_EQ(vexEventsFakeTextInput().calls, 0);
}

const vexEventsBackend *E() { return vexEventsSdl(); }
const vexWindowBackend *W() { return vexWindowSdl(); }

// The real backend: SDL's renderer rewrites the coordinates of events
// pushed for its window before the backend sees them.
class SdlInputBackend : public SdlDummyTest {
protected:
    // Needs a window, so the tests ask for it only after create() has succeeded, and again for
    // each window they open.
    uint32_t windowId() { return SDL_GetWindowID(static_cast<SDL_Window *>(vexWindowSdlWindow())); }
    // Everything the waits deliver until they come back empty.
    std::vector<vexEvent> drain() {
        std::vector<vexEvent> seen;
        vexEvent e{};
        // Three empty waits in all end the loop. An event in between does not start the count
        // again.
        for (int quiet = 0; quiet < 3;) {
            // wait() answers 1 with an event, 0 when none came in time and a negative number on
            // failure.
            const int32_t r = E()->wait(&e, 2);
            EXPECT_GE(r, 0);
            if (r < 0) break;
            if (r == 1) {
                seen.push_back(e);
            } else {
                ++quiet;
            }
        }
        return seen;
    }
    // Taken by value because SDL_PushEvent wants a pointer it may write through. It returns 1 when
    // the event was queued and 0 when a filter dropped it, so a swallowed event fails here and is
    // not mistaken for one the backend ignored. The result holds whatever else was waiting too,
    // which is why the tests drain first.
    std::vector<vexEvent> deliver(SDL_Event e) {
        EXPECT_EQ(SDL_PushEvent(&e), 1);
        return drain();
    }
};

// Each row gives one mouse and one finger position over the window and the buffer pixels both must
// become. At scale 2 the mouse at 11,21 lands on 5,10, and a finger at 0.99 of a 40x30 buffer on
// 39,29. In the GL row the mouse's 10,20 is expected unchanged although the scale is 2.
TEST_F(SdlInputBackend, PointersArriveInBufferPixelsWhateverTheWindowShows) {
    struct Case {
        const char *what;
        int32_t scale, fullscreen, width, height;
        bool gl;  // GL draws the window: no renderer rewrites the events
        int32_t windowX, windowY;
        float fingerX, fingerY;  // over the window
        int32_t bufferX, bufferY, fingerBufferX, fingerBufferY;
    };
    // The dummy display is 1024x768: 128x64 fills its width at 8 times,
    // with 128 rows of bar above and below.
    const Case cases[] = {
        {"scale 1", 1, 0, 40, 30, false, 10, 20, 0.5f, 0.5f, 10, 20, 20, 15},
        {"scale 2", 2, 0, 40, 30, false, 10, 20, 0.25f, 0.5f, 5, 10, 10, 15},
        {"scale 2, odd pixel", 2, 0, 40, 30, false, 11, 21, 0.99f, 0.99f, 5, 10, 39, 29},
        {"letterbox, in the picture", 1, 1, 128, 64, false, 512, 384, 0.5f, 0.5f, 64, 32, 64, 32},
        {"letterbox, in the top bar", 1, 1, 128, 64, false, 512, 10, 0.25f, 0.05f, 64, 0, 32, 0},
        {"letterbox, in the bottom bar", 1, 1, 128, 64, false, 1023, 767, 0.75f, 0.95f, 127, 63, 96, 63},
        {"GL's window at scale 2", 2, 0, 40, 30, true, 10, 20, 0.5f, 0.5f, 10, 20, 20, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row opens and closes the whole backend, so neither a held button nor a live finger
        // passes from one to the next.
        open(c.scale, c.width, c.height, c.fullscreen);
        ASSERT_EQ(W()->create(VEX_WINDOW_RGBA8888), 0);
        ASSERT_EQ(W()->createBuffer(c.width, c.height), 0);
        if (c.gl) {
            ASSERT_EQ(W()->glOwnsWindow(1), 0);
        }
        // Opening the window can queue events of its own. They are taken out here so that each
        // deliver() below sees only what its own push caused.
        drain();
        const uint32_t id = windowId();
        // Press, move and release at one spot must agree on the pixel; only the held mask changes,
        // from 1 to 0 at the release.
        expectEvents(deliver(button(true, SDL_BUTTON_LEFT, c.windowX, c.windowY, 0, id)),
                     {P(1, c.bufferX, c.bufferY)});
        expectEvents(deliver(motion(SDL_BUTTON_LMASK, c.windowX, c.windowY, 0, id)), {P(1, c.bufferX, c.bufferY)});
        expectEvents(deliver(button(false, SDL_BUTTON_LEFT, c.windowX, c.windowY, 0, id)),
                     {P(0, c.bufferX, c.bufferY)});
        expectEvents(deliver(finger(SDL_FINGERDOWN, 3, c.fingerX, c.fingerY, 1, id)),
                     {F(0, 3, c.fingerBufferX, c.fingerBufferY)});
        expectEvents(deliver(finger(SDL_FINGERUP, 3, c.fingerX, c.fingerY, 1, id)),
                     {F(2, 3, c.fingerBufferX, c.fingerBufferY)});
        if (c.gl) {
            // The window is handed back before closing, which also leaves the next row to start
            // without GL.
            ASSERT_EQ(W()->glOwnsWindow(0), 0);
        }
        closeAll();
    }
}

TEST_F(SdlInputBackend, KeysAndTextReachTheQueueAndPointersWaitForTheBuffer) {
    open(1, 40, 30, 0);
    ASSERT_EQ(W()->create(VEX_WINDOW_RGBA8888), 0);
    drain();
    const uint32_t id = windowId();
    // There is a window but no buffer yet, so pointer events have no pixels to be expressed in and
    // are dropped, while the key and the text below go through.
    expectEvents(deliver(button(true, SDL_BUTTON_LEFT, 5, 5, 0, id)), {});
    expectEvents(deliver(finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f, 1, id)), {});
    expectEvents(deliver(key(SDLK_LEFT, true)), {K(0xF051, true)});
    expectEvents(deliver(text("H\xC3\xA9")), {T('H'), T(0xE9)});
    ASSERT_EQ(W()->createBuffer(40, 30), 0);
    drain();
    // The button is still held: SDL's mask says so with the next move.
    expectEvents(deliver(motion(SDL_BUTTON_LMASK, 6, 7, 0, id)), {P(1, 6, 7)});
    // The finger that went down too early is not followed.
    expectEvents(deliver(finger(SDL_FINGERUP, 3, 0.5f, 0.5f, 1, id)), {});
}

// The wish is made on another thread, but the change is looked for while this thread waits for
// events. The order 1, 0, 1 tests both directions and leaves text input on, so that the reopening
// at the end has something to forget.
TEST_F(SdlInputBackend, TextInputStartsOffAndFollowsTheRuntimeFromAnyThread) {
    open(1, 40, 30, 0);
    ASSERT_EQ(W()->create(VEX_WINDOW_RGBA8888), 0);
    drain();
    EXPECT_FALSE(SDL_IsTextInputActive());
    for (int32_t on : {1, 0, 1}) {
        SCOPED_TRACE(on);
        std::thread([on] { E()->textInput(on); }).join();
        // Polls because the change need not have happened when textInput() returns. The loop ends
        // as soon as SDL agrees and gives up after 200 waits, leaving the EXPECT below to report
        // it.
        for (int i = 0; i < 200 && SDL_IsTextInputActive() != (on != 0); ++i) {
            vexEvent e{};
            E()->wait(&e, 5);
        }
        EXPECT_EQ(SDL_IsTextInputActive(), on != 0);
    }
    // Closing forgets the wish: the next open starts without text input.
    closeAll();
    open(1, 40, 30, 0);
    drain();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

}  // namespace
