// The SDL events backend: the OS thread's wait on SDL's queue. Inside the wait
// it runs what other threads asked of SDL and lets the window present; it
// turns window happenings into vexEvent records and keeps the front end's own
// keys (full screen, turning the device, screenshots) for itself; the other
// keys, typed text, the mouse and fingers go through events_sdl_input.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/services/events.h"
#include "platform/services/sdl/events_sdl_input.h"
#include "platform/services/sdl/sdl_shared.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"

namespace {

// How long a request from another thread waits for the OS thread to take it.
constexpr auto kRequestPatience = std::chrono::seconds(5);

enum RequestState { kQueued, kRunning, kDone };

struct Request {
    void (*fn)(void *);
    void *context;
    RequestState state;
};

// The two meanings of the backend's user event, told apart by data1.
char g_wakeTag, g_kickTag;

struct SdlEvents {
    std::mutex lock;
    std::condition_variable done;
    std::deque<Request *> requests;
    std::thread::id osThread;
    int32_t videoUsers = 0;
    std::atomic<uint32_t> userEvent{0};
    std::atomic<bool> open{false};
    std::atomic<bool> kickPending{false};
    std::atomic<int32_t> angle{0};
    std::atomic<uint64_t> offThreadCalls{0};
    // Translated events not yet returned: one SDL event may give several.
    std::deque<vexEvent> pending;
    // Whether typed text is wanted, from any thread, and what SDL was last
    // told on the OS thread (-1: not yet).
    std::atomic<int32_t> textWanted{0};
    int32_t textApplied = -1;
    // The mouse buttons held and the fingers down; the OS thread's own.
    vexSdlInputState input{};
};

// Never destroyed: another thread may post a wake-up while the process exits.
SdlEvents &state() {
    static SdlEvents *s = new SdlEvents;
    return *s;
}

void setDefaultHint(const char *name, const char *value) {
    // A user's environment variable wins over a hint of normal priority.
    SDL_SetHintWithPriority(name, value, SDL_HINT_NORMAL);
}

bool named(const char *variable) {
    const char *v = SDL_getenv(variable);
    return v != nullptr && v[0] != '\0';
}

// Which of SDL's video drivers may serve: those a display is named for,
// unless the user chose. SDL would otherwise settle for its off-screen
// driver, a window that nobody sees. False: there is no display.
bool chooseDrivers() {
    if (named("SDL_VIDEODRIVER")) return true;
    const bool x11 = named("DISPLAY"), wayland = named("WAYLAND_DISPLAY");
    if (!x11 && !wayland) return false;
    setDefaultHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    return true;
}

// Runs every queued request; on the OS thread.
void serveRequests() {
    SdlEvents &s = state();
    std::unique_lock<std::mutex> g(s.lock);
    while (!s.requests.empty()) {
        Request *r = s.requests.front();
        s.requests.pop_front();
        r->state = kRunning;
        g.unlock();
        r->fn(r->context);
        g.lock();
        r->state = kDone;
        s.done.notify_all();
    }
}

// A request nobody will serve any more ends unrun.
void dropRequests() {
    SdlEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.requests.clear();
    s.done.notify_all();
}

bool pushUser(void *tag, int32_t code) {
    SdlEvents &s = state();
    uint32_t type = s.userEvent.load();
    if (type == 0) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.user.code = code;
    e.user.data1 = tag;
    return SDL_PushEvent(&e) == 1;
}

vexEvent make(int32_t kind, int32_t code) {
    vexEvent e{};
    e.kind = kind;
    e.code = code;
    return e;
}

void turnDevice(int32_t by) {
    SdlEvents &s = state();
    int32_t angle = ((s.angle.load() + by) % 360 + 360) % 360;
    s.angle.store(angle);
    // The check comes first, as the device's sensor asks before it turns.
    s.pending.push_back(make(VEX_EVENT_ORIENTATION_CHECK, angle));
    s.pending.push_back(make(VEX_EVENT_ORIENTATION, angle));
}

void saveShot() {
    const char *dir = vexServicesDesktopOptions()->startDirectory;
    if (vexSdlWindowShot(dir[0] != '\0' ? dir : ".") != 0)
        std::fprintf(stderr, "vexloader: the screenshot could not be saved\n");
}

// The front end's own keys; true when the key was one of them.
bool frontEndKey(const SDL_KeyboardEvent &k) {
    const uint16_t mod = k.keysym.mod;
    const bool alt = (mod & KMOD_ALT) != 0, ctrl = (mod & KMOD_CTRL) != 0;
    const SDL_Keycode sym = k.keysym.sym;
    const bool ours = (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) ||
                      (ctrl && (sym == SDLK_LEFT || sym == SDLK_RIGHT)) || sym == SDLK_PRINTSCREEN;
    if (!ours || k.type != SDL_KEYDOWN || k.repeat) return ours;
    if (sym == SDLK_PRINTSCREEN) {
        saveShot();
    } else if (alt) {
        vexSdlWindowToggleFullscreen();
    } else {
        turnDevice(sym == SDLK_RIGHT ? 90 : -90);
    }
    return true;
}

void translateWindow(const SDL_WindowEvent &w) {
    SdlEvents &s = state();
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // The application's own window: the record's window stays null.
        s.pending.push_back(make(VEX_EVENT_WINDOW_CLOSE, 0));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        s.pending.push_back(make(VEX_EVENT_FOCUS, 1));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        s.pending.push_back(make(VEX_EVENT_FOCUS, 0));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        s.pending.push_back(make(VEX_EVENT_WINDOW_STATE, 1));
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        s.pending.push_back(make(VEX_EVENT_WINDOW_STATE, 0));
        vexSdlWindowRepaint();
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        s.pending.push_back(make(VEX_EVENT_WINDOW_STATE, 2));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        vexSdlWindowRepaint();
        break;
    default:
        break;
    }
}

void translateInput(const SDL_Event &e) {
    SdlEvents &s = state();
    vexSdlInputView view;
    vexSdlWindowInputView(&view);
    vexSdlInputOut out;
    vexSdlTranslateInput(&s.input, view, e, &out);
    for (int32_t i = 0; i < out.count; ++i) s.pending.push_back(out.events[i]);
}

// SDL's text input follows what the runtime last asked for; on the OS thread.
void applyTextInput() {
    SdlEvents &s = state();
    const int32_t wanted = s.textWanted.load();
    if (wanted == s.textApplied) return;
    if (wanted) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
    s.textApplied = wanted;
}

void translate(const SDL_Event &e) {
    SdlEvents &s = state();
    if (e.type == s.userEvent.load()) {
        if (e.user.data1 == &g_wakeTag) {
            s.pending.push_back(make(VEX_EVENT_WAKE, e.user.code));
        } else if (e.user.data1 == &g_kickTag) {
            // Cleared before the window is served, so a post after this
            // point sends a wake-up of its own.
            s.kickPending.store(false);
        }
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        s.pending.push_back(make(VEX_EVENT_EXIT_REQUEST, 0));
        break;
    case SDL_WINDOWEVENT:
        translateWindow(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!frontEndKey(e.key)) translateInput(e);
        break;
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        translateInput(e);
        break;
    default:
        break;
    }
}

int32_t sdlOpen(void) {
    SdlEvents &s = state();
    if (s.open.load()) return 0;
    if (vexSdlVideoUp() != 0) return 1;
    s.angle.store(vexServicesDesktopOptions()->orientation);
    s.pending.clear();
    vexSdlInputReset(&s.input);
    // SDL starts text input with its video on some drivers: it stays off
    // until the runtime wants characters.
    s.textApplied = -1;
    applyTextInput();
    s.open.store(true);
    return 0;
}

void sdlClose(void) {
    SdlEvents &s = state();
    if (!s.open.load()) return;
    s.open.store(false);
    dropRequests();
    vexSdlWindowDestroy();
    s.pending.clear();
    s.textWanted.store(0);
    vexSdlVideoDown();
}

int32_t sdlWait(vexEvent *out, int32_t timeoutMs) {
    SdlEvents &s = state();
    if (!s.open.load() || !vexSdlOnOsThread()) return -1;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        serveRequests();
        applyTextInput();
        vexSdlWindowServe();
        if (!s.pending.empty()) {
            *out = s.pending.front();
            s.pending.pop_front();
            return 1;
        }
        SDL_Event e;
        int got;
        if (timeoutMs < 0) {
            got = SDL_WaitEvent(&e);
        } else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            got = left > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(left)) : SDL_PollEvent(&e);
        }
        if (got) {
            translate(e);
            continue;
        }
        if (timeoutMs < 0) SDL_Delay(1);  // SDL failed to wait: do not spin
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
            // Work that came in with the last moment still goes out.
            serveRequests();
            vexSdlWindowServe();
            return 0;
        }
    }
}

int32_t sdlPostWake(int32_t code) {
    if (!state().open.load()) return 1;
    return pushUser(&g_wakeTag, code) ? 0 : 1;
}

int32_t sdlDeviceAngle(void) {
    return state().angle.load();
}

// Ctrl+Left and Ctrl+Right turn from here on: the runtime says where the
// device stands after it has, or has not, turned the window.
void sdlSetDeviceAngle(int32_t degrees) {
    state().angle.store(degrees);
}

// The OS thread switches SDL's text input in its wait.
void sdlTextInput(int32_t on) {
    state().textWanted.store(on ? 1 : 0);
    vexSdlKick();
}

const vexEventsBackend kSdlEvents = {"sdl",       sdlOpen,        sdlClose, sdlWait, sdlPostWake,
                                     sdlDeviceAngle, sdlSetDeviceAngle, sdlTextInput};

}  // namespace

const vexEventsBackend *vexEventsSdl(void) {
    return &kSdlEvents;
}

#if defined(__SANITIZE_ADDRESS__)
// SDL keeps a D-Bus connection for the screen saver and input methods that
// libdbus never frees: not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
#endif

int32_t vexSdlVideoUp(void) {
    SdlEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.videoUsers > 0) {
        if (s.osThread != std::this_thread::get_id()) return 1;
        ++s.videoUsers;
        return 0;
    }
    // Under qemu-arm SDL's GL paths took about a second a frame where the
    // software renderer took a few milliseconds.
    setDefaultHint(SDL_HINT_RENDER_DRIVER, "software");
    setDefaultHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    setDefaultHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A finger is a touch and the mouse is the pointer, never each other.
    setDefaultHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    setDefaultHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (!chooseDrivers()) return 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
    if (s.userEvent.load() == 0) {
        uint32_t type = SDL_RegisterEvents(1);
        if (type == static_cast<uint32_t>(-1)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return 1;
        }
        s.userEvent.store(type);
    }
    s.osThread = std::this_thread::get_id();
    s.videoUsers = 1;
    return 0;
}

void vexSdlVideoDown(void) {
    SdlEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.videoUsers == 0 || --s.videoUsers > 0) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    s.osThread = std::thread::id();
    s.kickPending.store(false);
}

bool vexSdlOnOsThread(void) {
    SdlEvents &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.videoUsers > 0 && s.osThread == std::this_thread::get_id();
}

bool vexSdlServing(void) {
    return state().open.load();
}

int32_t vexSdlRunOnOs(void (*fn)(void *), void *context) {
    if (vexSdlOnOsThread()) {
        fn(context);
        return 0;
    }
    SdlEvents &s = state();
    if (!s.open.load()) return 1;
    Request r{fn, context, kQueued};
    std::unique_lock<std::mutex> g(s.lock);
    s.requests.push_back(&r);
    g.unlock();
    // A request always sends its own wake-up: a pending kick may already
    // have been taken by a wait that has served the queue.
    pushUser(&g_kickTag, 0);
    g.lock();
    const auto giveUp = std::chrono::steady_clock::now() + kRequestPatience;
    while (r.state != kDone) {
        if (r.state == kQueued && (!s.open.load() || std::chrono::steady_clock::now() >= giveUp)) {
            for (auto it = s.requests.begin(); it != s.requests.end(); ++it) {
                if (*it == &r) {
                    s.requests.erase(it);
                    return 1;
                }
            }
            // Not queued and not run: dropped when the backend closed.
            return 1;
        }
        s.done.wait_for(g, std::chrono::milliseconds(50));
    }
    return 0;
}

void vexSdlKick(void) {
    SdlEvents &s = state();
    if (!s.open.load()) return;
    if (s.kickPending.exchange(true)) return;
    if (!pushUser(&g_kickTag, 0)) s.kickPending.store(false);
}

void vexSdlNoteThread(void) {
    if (!vexSdlOnOsThread()) state().offThreadCalls.fetch_add(1);
}

int32_t vexEventsSdlDeviceAngle(void) {
    return state().angle.load();
}

uint64_t vexSdlOffThreadCalls(void) {
    return state().offThreadCalls.load();
}
