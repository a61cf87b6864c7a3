// The SDL window and events backends in this process, on SDL's dummy video
// driver with the software renderer: the test's thread is the OS thread.
#include <SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/services/events.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "platform/services/window.h"
#include "platform/sdl_frames.h"
#include "support/png_read.h"
#include "platform/sdl_fixture.h"

namespace {

using vextest::compareScaled;
using vextest::Picture;
using vextest::pictureOf;

// Runs the window and events backends for real and checks what they return, which events they
// deliver and which pixels SDL ends up holding. A typical test opens the backend at a chosen
// scale, makes a window and buffer, paints a pattern, posts it, then pumps the wait call until the
// present count rises. Presents, window requests and input are served inside that wait, so a test
// that stops pumping sees nothing move. Delivered events gather in one list, and screen contents
// are compared with a snapshot taken from the buffer. Statistics, rotation and full-screen state
// belong to the opened backend and are checked between steps, so the order of calls within a test
// matters.
const vexWindowBackend *W() { return vexWindowSdl(); }
const vexEventsBackend *E() { return vexEventsSdl(); }

class SdlBackend : public SdlDummyTest {
protected:

    // The window and its buffer, made from this (the OS) thread.
    vexWindowBuffer window(int32_t format, int32_t width, int32_t height) {
        // Zeroed first, so that if a call below fails the caller finds a null data pointer instead
        // of garbage. The checks are EXPECT because ASSERT returns without a value and can't be
        // used in a function that returns one.
        vexWindowBuffer b{};
        EXPECT_EQ(W()->create(format), 0);
        EXPECT_EQ(W()->createBuffer(width, height), 0);
        EXPECT_EQ(W()->getBuffer(&b), 0);
        return b;
    }

    // Runs the OS thread's wait until done() holds (or two seconds pass),
    // keeping what it delivers.
    bool pumpUntil(const std::function<bool()> &done) {
        // 400 rounds of at most 5 ms each give the two seconds. A wait that delivers an event may
        // return sooner, so a busy queue uses up rounds faster than time.
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            vexEvent e{};
            if (E()->wait(&e, 5) == 1) seen.push_back(e);
        }
        // Asked once more because the last wait may itself have made the condition true.
        return done();
    }
    // Serves until the waits come back empty: everything pushed is delivered.
    void drain() {
        vexEvent e{};
        // Counts empty waits in total, not in a row: an event in between does not reset it. The
        // loop ends at the third wait that delivers nothing.
        for (int quiet = 0; quiet < 3;) {
            int32_t r = E()->wait(&e, 2);
            // A negative result means the wait failed, as it does on a closed backend. Stopping
            // here keeps it from being counted as a quiet wait.
            ASSERT_GE(r, 0);
            if (r == 1) {
                seen.push_back(e);
            } else {
                ++quiet;
            }
        }
    }
    bool presented(uint64_t n) {
        // Compares with >= because a single wait may take the count past n. Tests that need an
        // exact number check the statistics afterwards.
        return pumpUntil([n] { return vexWindowSdlGetStats().presented >= n; });
    }

    // A copy of the window's pixels in row order, top row first. It can be called with (x, y),
    // which is what lets compareScaled take it as its pixel source. Coordinates are not checked
    // and must lie inside width and height.
    struct Screen {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> px;
        uint32_t operator()(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
    };
    Screen screen() {
        Screen s;
        EXPECT_EQ(vexWindowSdlReadPixels(&s.px, &s.width, &s.height), 0);
        return s;
    }
    // Compares the whole window, not just the area of the picture, so stray pixels outside it fail
    // too: they must be black. left and top are in window pixels, scale is window pixels per
    // buffer pixel.
    void expectShows(const Picture &p, double scale, int32_t left, int32_t top) {
        Screen s = screen();
        auto m = compareScaled(p, scale, left, top, s.width, s.height, s);
        EXPECT_EQ(m.count, 0) << "first wrong pixel at " << m.x << "," << m.y << ": got " << std::hex << m.got
                              << " want " << m.want;
    }

    // Events in the order they were delivered, appended by both pumping helpers, and so by
    // presented() too. A test that looks at it clears it just before pushing its own input.
    std::vector<vexEvent> seen;
};

TEST_F(SdlBackend, APostShowsTheBufferEachPixelAsAScaleSquare) {
    struct Case {
        int32_t format, scale, width, height;
    };
    // Odd widths put the rows' ends where a stride mix-up would show.
    const Case cases[] = {{VEX_WINDOW_RGBA8888, 1, 37, 23}, {VEX_WINDOW_RGBA8888, 2, 37, 23},
                          {VEX_WINDOW_RGBX8888, 2, 20, 31}, {VEX_WINDOW_RGB565, 1, 33, 17},
                          {VEX_WINDOW_RGB565, 2, 33, 17},   {VEX_WINDOW_RGBA8888, 3, 16, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " scale " << c.scale);
        open(c.scale, c.width, c.height);
        vexWindowBuffer b = window(c.format, c.width, c.height);
        ASSERT_NE(b.data, nullptr);
        // The stride is in bytes and may exceed the row's own size. A 33 pixel wide RGB565 row
        // needs at least 66 bytes, an RGBA row of 37 pixels at least 148.
        EXPECT_GE(b.stride, c.width * (c.format == VEX_WINDOW_RGB565 ? 2 : 4));
        vextest::paintPattern(b, 5);
        ASSERT_EQ(W()->post(0, 0, c.width, c.height), 0);
        ASSERT_TRUE(presented(1));
        Screen s = screen();
        EXPECT_EQ(s.width, c.width * c.scale);
        EXPECT_EQ(s.height, c.height * c.scale);
        expectShows(pictureOf(b), c.scale, 0, 0);
        // Each case needs its own scale and screen size, and those are read when the backend
        // opens. Closing here also clears the opened flag, so the teardown does not close it a
        // second time.
        closeAll();
    }
}

TEST_F(SdlBackend, OnlyThePostedRectanglesChangeAndOvertakenOnesAreNotLost) {
    open(1, 24, 16);
    vexWindowBuffer b = window(VEX_WINDOW_RGBA8888, 24, 16);
    vextest::paintPattern(b, 1);
    ASSERT_EQ(W()->post(0, 0, 24, 16), 0);
    ASSERT_TRUE(presented(1));
    // A copy, since b.data is the live buffer and the next paint overwrites it.
    Picture before = pictureOf(b);

    // The whole buffer gets new pixels but just two rectangles are posted. Everything outside them
    // must still show seed 1, which proves that the post's rectangle is honoured.
    vextest::paintPattern(b, 2);
    Picture after = pictureOf(b);
    // Two posts before the OS thread looks: the second overtakes the first,
    // and both rectangles reach the screen. The second reaches past the
    // buffer's corner and is cut there.
    ASSERT_EQ(W()->post(2, 3, 5, 4), 0);
    // From (20, 12) a 10 by 10 rectangle would end at (30, 22). Cut to the 24 by 16 buffer it
    // covers columns 20 to 23 and rows 12 to 15.
    ASSERT_EQ(W()->post(20, 12, 10, 10), 0);
    ASSERT_TRUE(presented(2));
    // Three posts and two presents: the full frame, then both rectangles together. The remaining
    // post is the overtaken one.
    EXPECT_EQ(vexWindowSdlGetStats().overtaken, 1u);

    Picture want = before;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const bool first = x >= 2 && x < 7 && y >= 3 && y < 7;
            // Needs no upper bounds because the loops already stop at the buffer's edge, just
            // where the post is cut.
            const bool second = x >= 20 && y >= 12;
            if (first || second) want.rgb[y * 24 + x] = after.at(x, y);
        }
    expectShows(want, 1, 0, 0);
}

TEST_F(SdlBackend, PostsFasterThanPresentationAreCountedAsOvertaken) {
    open(1, 64, 48);
    vexWindowBuffer b = window(VEX_WINDOW_RGBA8888, 64, 48);
    for (uint32_t i = 0; i < 6; ++i) {
        vextest::paintPattern(b, i);
        ASSERT_EQ(W()->post(0, 0, 64, 48), 0);
    }
    // Nothing was pumped during the six posts, so they all wait for this first pump, which
    // presents once.
    ASSERT_TRUE(presented(1));
    vexWindowSdlStats s = vexWindowSdlGetStats();
    EXPECT_EQ(s.posted, 6u);
    EXPECT_EQ(s.presented, 1u);
    EXPECT_EQ(s.overtaken, 5u);
    // The one presented is the last.
    expectShows(pictureOf(b), 1, 0, 0);

    // An application thread posting as fast as it can: every frame is either
    // presented or overtaken, and never does a post wait for a present.
    std::atomic<bool> done{false};
    std::thread app([&] {
        // The buffer is not repainted here; this part is about the counts, not the picture.
        for (uint32_t i = 0; i < 300; ++i) W()->post(0, 0, 64, 48);
        done.store(true);
    });
    // The result is not checked, because the join waits for the thread in either case.
    pumpUntil([&] { return done.load(); });
    app.join();
    // The last post may still be waiting when the thread ends. Until it is presented it counts as
    // neither presented nor overtaken, and the sum below would fall one short.
    drain();
    s = vexWindowSdlGetStats();
    EXPECT_EQ(s.posted, 306u);
    EXPECT_EQ(s.presented + s.overtaken, s.posted);
    // Five were overtaken before the thread started, so more than five means that at least one of
    // its 300 posts was overtaken as well.
    EXPECT_GT(s.overtaken, 5u);
}

TEST_F(SdlBackend, AQuarterTurnExchangesTheWindowAndKeepsTheOldBufferUntilRetired) {
    open(2, 40, 30);
    vexWindowBuffer wide = window(VEX_WINDOW_RGBA8888, 40, 30);
    vextest::paintPattern(wide, 3);
    ASSERT_EQ(W()->post(0, 0, 40, 30), 0);
    ASSERT_TRUE(presented(1));
    SDL_Window *sw = static_cast<SDL_Window *>(vexWindowSdlWindow());
    ASSERT_NE(sw, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(sw, &w, &h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);

    ASSERT_EQ(W()->setRotation(90), 0);
    // The caller swaps the sides itself: turning to 90 degrees goes with a resize from 40 by 30 to
    // 30 by 40.
    ASSERT_EQ(W()->resizeBuffer(30, 40), 0);
    vexWindowBuffer tall{};
    ASSERT_EQ(W()->getBuffer(&tall), 0);
    // The new buffer must have its own memory, or painting the old one below would spoil the new
    // picture.
    EXPECT_NE(tall.data, wide.data);
    EXPECT_EQ(tall.width, 30);
    EXPECT_EQ(tall.height, 40);
    // The application may still finish a frame in the old buffer.
    vextest::paintPattern(wide, 4);
    vextest::paintPattern(tall, 6);
    ASSERT_EQ(W()->post(0, 0, 30, 40), 0);
    ASSERT_TRUE(presented(2));
    // Comes after the last write to the old buffer and after the new one has been presented.
    // Nothing below touches wide again.
    W()->retireBuffer();

    SDL_GetWindowSize(sw, &w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 80);
    int lw = 0, lh = 0;
    // The logical size is the buffer's, without the scale: 30 by 40 drawn in a window of 60 by 80.
    SDL_RenderGetLogicalSize(SDL_GetRenderer(sw), &lw, &lh);
    EXPECT_EQ(lw, 30);
    EXPECT_EQ(lh, 40);
    // The picture is the buffer upright: it already holds the turned image.
    expectShows(pictureOf(tall), 2, 0, 0);
    // Starts at a value that is no rotation, so the 90 must come from the call.
    int32_t degrees = -1;
    EXPECT_EQ(W()->getRotation(&degrees), 0);
    EXPECT_EQ(degrees, 90);
    EXPECT_EQ(W()->setRotation(45), 1);
}

TEST_F(SdlBackend, ABufferNeedsTheWindowAndOneBufferIsAll) {
    open(1, 16, 16);
    // Before the window exists, making, getting and posting a buffer are each refused with 1.
    EXPECT_EQ(W()->createBuffer(16, 16), 1);
    vexWindowBuffer b{};
    EXPECT_EQ(W()->getBuffer(&b), 1);
    EXPECT_EQ(W()->post(0, 0, 16, 16), 1);
    EXPECT_EQ(W()->create(3), 1);
    ASSERT_EQ(W()->create(VEX_WINDOW_RGB565), 0);
    // Creating again with the same format succeeds, unlike a second createBuffer, which is refused
    // while the first buffer exists.
    EXPECT_EQ(W()->create(VEX_WINDOW_RGB565), 0);
    EXPECT_EQ(W()->createBuffer(0, 16), 1);
    ASSERT_EQ(W()->createBuffer(16, 16), 0);
    EXPECT_EQ(W()->createBuffer(16, 16), 1);
    ASSERT_EQ(W()->getBuffer(&b), 0);
    EXPECT_EQ(b.format, VEX_WINDOW_RGB565);
    ASSERT_EQ(W()->fill(0xFF), 0);
    ASSERT_EQ(W()->post(0, 0, 16, 16), 0);
    ASSERT_TRUE(presented(1));
    Picture white = pictureOf(b);
    // Bytes of 0xFF make the 16-bit colour 0xFFFF. Red 31 widens to 31 << 3 | 31 >> 2 = 255 and
    // green 63 to 63 << 2 | 63 >> 4 = 255, hence pure white.
    EXPECT_EQ(white.at(15, 15), 0xFFFFFFu);
    expectShows(white, 1, 0, 0);
}

TEST_F(SdlBackend, AWakePostedFromAnotherThreadEndsAWaitWithItsCode) {
    open(1, 16, 16);
    std::thread poster([] {
        // Gives the main thread time to be inside its wait before the wake-up arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(E()->postWake(1234), 0);
    });
    vexEvent e{};
    // Without a time limit: only the wake-up can end it.
    ASSERT_EQ(E()->wait(&e, -1), 1);
    poster.join();
    EXPECT_EQ(e.kind, VEX_EVENT_WAKE);
    EXPECT_EQ(e.code, 1234);
    // Once closed, posting a wake-up is refused with 1, and a wait returns -1, which differs from
    // the 0 of a wait that found nothing.
    closeAll();
    EXPECT_EQ(E()->postWake(1), 1);
    EXPECT_EQ(E()->wait(&e, 0), -1);
}

TEST_F(SdlBackend, WindowRequestsFromAnotherThreadRunOnTheOsThread) {
    open(2, 32, 20);
    const uint64_t offBefore = vexWindowSdlGetStats().offThreadCalls;
    std::atomic<bool> done{false};
    // Filled with -1 so that a request that never ran can't pass for a success. The thread writes
    // these and the main thread reads them after the join.
    int32_t results[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t count = 0, dw = 0, dh = 0;
    vexWindowBuffer b{};
    std::thread app([&] {
        results[0] = W()->displayCount(&count);
        results[1] = W()->displaySize(0, &dw, &dh);
        results[2] = W()->create(VEX_WINDOW_RGBX8888);
        results[3] = W()->createBuffer(32, 20);
        results[4] = W()->getBuffer(&b);
        // After a failed getBuffer the buffer has no memory to paint. The failure itself is
        // reported by the results check.
        if (results[4] == 0) vextest::paintPattern(b, 9);
        results[5] = W()->post(0, 0, 32, 20);
        results[6] = W()->setIdleMode(1);
        // Displays are numbered from 0, so count is one past the last. It is given the same dw and
        // dh, so the size check below also requires that a refused call leaves them alone.
        results[7] = W()->displaySize(count, &dw, &dh);
        done.store(true);
    });
    // Keeps serving the OS thread's side while the other thread makes its requests, and joins
    // afterwards.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    app.join();
    ASSERT_TRUE(presented(1));
    drain();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(results[i], 0) << "request " << i;
    EXPECT_EQ(results[7], 1);  // no such display
    EXPECT_GE(count, 1);
    EXPECT_EQ(dw, 32);  // the device's display, not the desktop's
    EXPECT_EQ(dh, 20);
    EXPECT_EQ(vexWindowSdlGetStats().offThreadCalls, offBefore);
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    expectShows(pictureOf(b), 2, 0, 0);

    std::thread app2([] { W()->setIdleMode(0); });
    // Joined without pumping, so this request must return without waiting for the OS thread. The
    // drain that follows is what carries it out.
    app2.join();
    drain();
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
}

TEST_F(SdlBackend, WindowHappeningsBecomeTheirEvents) {
    open(1, 16, 16);
    window(VEX_WINDOW_RGBA8888, 16, 16);
    // Removes whatever creating the window caused, so that the cases below start from an empty
    // queue.
    drain();
    const uint32_t id = SDL_GetWindowID(static_cast<SDL_Window *>(vexWindowSdlWindow()));
    struct Case {
        uint32_t type;
        uint8_t windowEvent;
        int32_t kind, code;  // kind NONE: nothing reaches the application
    };
    const Case cases[] = {
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, VEX_EVENT_WINDOW_CLOSE, 0},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, VEX_EVENT_FOCUS, 1},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, VEX_EVENT_FOCUS, 0},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED, VEX_EVENT_WINDOW_STATE, 1},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED, VEX_EVENT_WINDOW_STATE, 0},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_HIDDEN, VEX_EVENT_WINDOW_STATE, 2},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_SHOWN, VEX_EVENT_WINDOW_STATE, 0},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED, VEX_EVENT_NONE, 0},
        {SDL_QUIT, 0, VEX_EVENT_EXIT_REQUEST, 0},
        {SDL_KEYDOWN, 0, VEX_EVENT_KEY, 0},
        {SDL_MOUSEBUTTONDOWN, 0, VEX_EVENT_NONE, 0},  // button 0 is no button
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "SDL event " << c.type << "/" << int{c.windowEvent});
        SDL_Event ev;
        // Leaves every field not set below at zero, which is how the mouse case comes to have
        // button 0.
        SDL_zero(ev);
        ev.type = c.type;
        if (c.type == SDL_WINDOWEVENT) {
            ev.window.windowID = id;
            ev.window.event = c.windowEvent;
        } else if (c.type == SDL_KEYDOWN) {
            ev.key.windowID = id;
            ev.key.state = SDL_PRESSED;
            ev.key.keysym.sym = SDLK_a;
            ev.key.keysym.scancode = SDL_SCANCODE_A;
        }
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        seen.clear();
        drain();
        if (c.kind == VEX_EVENT_NONE) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        // Exactly one, so an SDL event that was delivered twice or brought a second one along
        // fails here.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, c.kind);
        EXPECT_EQ(seen[0].code, c.code);
        EXPECT_EQ(seen[0].window, nullptr);
    }
}

// A screenshot file as a picture (0xRRGGBB per pixel).
bool readPng(const std::string &path, Picture *out) {
    vextest::PngRgb png;
    std::string why;
    if (!vextest::decodePng(vextest::readFileBytes(path), &png, &why)) return false;
    out->width = png.width;
    out->height = png.height;
    // Lets a caller reuse one Picture for several files. The bits mask is not touched and stays as
    // the caller had it.
    out->rgb.clear();
    // Three bytes make a pixel: 0x12, 0x34, 0x56 become 0x123456. The i + 2 bound drops an
    // incomplete pixel at the end.
    for (size_t i = 0; i + 2 < png.bytes.size(); i += 3)
        out->rgb.push_back(uint32_t{png.bytes[i]} << 16 | uint32_t{png.bytes[i + 1]} << 8 | png.bytes[i + 2]);
    return true;
}

SDL_Event keyDown(SDL_Keycode sym, uint16_t mod) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    // Derived from the key symbol through SDL's current layout, so the two fields agree as in a
    // real key press.
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    ev.key.keysym.mod = mod;
    return ev;
}

TEST_F(SdlBackend, CtrlArrowsTurnTheDeviceAQuarterEitherWay) {
    open(1, 16, 16);
    window(VEX_WINDOW_RGBA8888, 16, 16);
    drain();
    struct Case {
        SDL_Keycode sym;
        int32_t angle;
    };
    // From 0: right to 90, left twice to 270, right to 0.
    const Case cases[] = {{SDLK_RIGHT, 90}, {SDLK_LEFT, 0}, {SDLK_LEFT, 270}, {SDLK_RIGHT, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.angle);
        // The release copies the press, modifier included, and then changes just its type and
        // state.
        SDL_Event down = keyDown(c.sym, KMOD_LCTRL), up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&down), 1);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        seen.clear();
        drain();
        // Two events for a press and a release: the check, then the turn. Neither key event
        // reaches the application, and the test gives no answer to the check before the turn
        // follows.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].kind, VEX_EVENT_ORIENTATION_CHECK);
        EXPECT_EQ(seen[0].code, c.angle);
        EXPECT_EQ(seen[1].kind, VEX_EVENT_ORIENTATION);
        EXPECT_EQ(seen[1].code, c.angle);
        EXPECT_EQ(vexEventsSdlDeviceAngle(), c.angle);
    }
    // An arrow without Ctrl is the application's key, not a turn.
    SDL_Event plain = keyDown(SDLK_RIGHT, KMOD_NONE);
    ASSERT_EQ(SDL_PushEvent(&plain), 1);
    seen.clear();
    drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, VEX_EVENT_KEY);
    EXPECT_EQ(seen[0].id, 0xF053);
    EXPECT_EQ(vexEventsSdlDeviceAngle(), 0);
}

TEST_F(SdlBackend, AltEnterSwitchesFullScreenWithTheWindowLetterboxed) {
    // The dummy display is 1024x768: 128x64 fills its width at 8 times,
    // leaving 128 rows black above and below.
    open(1, 128, 64, 1);
    vexWindowBuffer b = window(VEX_WINDOW_RGBA8888, 128, 64);
    vextest::paintPattern(b, 8);
    ASSERT_EQ(W()->post(0, 0, 128, 64), 0);
    ASSERT_TRUE(presented(1));
    drain();
    SDL_Window *sw = static_cast<SDL_Window *>(vexWindowSdlWindow());
    // The desktop flag contains the plain full-screen bit, so this holds in either full-screen
    // mode. The later test for windowed mode uses the plain bit alone.
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    Screen s = screen();
    ASSERT_EQ(s.width, 1024);
    ASSERT_EQ(s.height, 768);
    expectShows(pictureOf(b), 8, 0, 128);

    SDL_Event alt = keyDown(SDLK_RETURN, KMOD_LALT);
    ASSERT_EQ(SDL_PushEvent(&alt), 1);
    seen.clear();
    drain();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN, 0u);
    // Nothing was posted since the switch, so the backend has to redraw the last frame at the new
    // size by itself.
    expectShows(pictureOf(b), 1, 0, 0);
    s = screen();
    EXPECT_EQ(s.width, 128);
    EXPECT_EQ(s.height, 64);

    ASSERT_EQ(SDL_PushEvent(&alt), 1);
    drain();
    EXPECT_NE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
}

TEST_F(SdlBackend, PrintScreenSavesTheFrameAsNumberedPngs) {
    // A writable array, because mkdtemp replaces the X characters in place. Passed to open, it
    // becomes the directory where the screenshots go.
    char dir[] = "/tmp/vex-sdl-shot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    open(2, 19, 11, 0, dir);
    vexWindowBuffer b = window(VEX_WINDOW_RGBA8888, 19, 11);
    vextest::paintPattern(b, 2);
    ASSERT_EQ(W()->post(0, 0, 19, 11), 0);
    ASSERT_TRUE(presented(1));
    Picture first = pictureOf(b);
    seen.clear();
    SDL_Event shot = keyDown(SDLK_PRINTSCREEN, KMOD_NONE);
    ASSERT_EQ(SDL_PushEvent(&shot), 1);
    // The first screenshot has to be taken before the repaint below, or it would hold the second
    // picture.
    drain();
    vextest::paintPattern(b, 3);
    ASSERT_EQ(W()->post(0, 0, 19, 11), 0);
    ASSERT_TRUE(presented(2));
    ASSERT_EQ(SDL_PushEvent(&shot), 1);
    drain();
    // Print Screen is used up by the backend; the application gets no key event for it.
    EXPECT_TRUE(seen.empty());

    Picture got;
    const std::string one = std::string(dir) + "/vexloader-0001.png";
    const std::string two = std::string(dir) + "/vexloader-0002.png";
    ASSERT_TRUE(readPng(one, &got)) << one;
    EXPECT_EQ(got.width, 19);  // the buffer's size, whatever the scale
    EXPECT_EQ(got.height, 11);
    EXPECT_EQ(got.rgb, first.rgb);
    ASSERT_TRUE(readPng(two, &got)) << two;
    EXPECT_EQ(got.rgb, pictureOf(b).rgb);
    // rmdir removes empty directories only, so the files go first.
    std::remove(one.c_str());
    std::remove(two.c_str());
    rmdir(dir);
}

TEST_F(SdlBackend, PrintScreenOfARgb565FrameKeepsItsColours) {
    char dir[] = "/tmp/vex-sdl-shot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    open(1, 21, 13, 0, dir);
    vexWindowBuffer b = window(VEX_WINDOW_RGB565, 21, 13);
    vextest::paintPattern(b, 4);
    ASSERT_EQ(W()->post(0, 0, 21, 13), 0);
    ASSERT_TRUE(presented(1));
    SDL_Event shot = keyDown(SDLK_PRINTSCREEN, KMOD_NONE);
    ASSERT_EQ(SDL_PushEvent(&shot), 1);
    drain();
    Picture got;
    const std::string one = std::string(dir) + "/vexloader-0001.png";
    ASSERT_TRUE(readPng(one, &got));
    // Compared in all 24 bits, so the file must widen colours as shownColour does: a 5-bit 16
    // becomes 16 << 3 | 16 >> 2 = 132.
    EXPECT_EQ(got.rgb, pictureOf(b).rgb);
    // And the screen agrees with the file, in the bits the buffer has.
    got.bits = 0xF8FCF8;
    expectShows(got, 1, 0, 0);
    std::remove(one.c_str());
    rmdir(dir);
}

}  // namespace
