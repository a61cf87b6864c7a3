// The events service: what the OS thread's loop waits on. A backend turns the
// window system's and the sensors' happenings into vexEvent records, and lets
// any thread post a wake-up so that work sent to the OS thread runs promptly.
#pragma once

#include <cstdint>

enum vexEventKind : int32_t {
    VEX_EVENT_NONE = 0,
    VEX_EVENT_WINDOW_CLOSE,
    VEX_EVENT_KEY,
    VEX_EVENT_POINTER,
    VEX_EVENT_TOUCH,
    VEX_EVENT_FOCUS,
    VEX_EVENT_WINDOW_STATE,
    VEX_EVENT_EXIT_REQUEST,
    VEX_EVENT_ORIENTATION_CHECK,
    VEX_EVENT_ORIENTATION,
    VEX_EVENT_ACCELEROMETER,
    VEX_EVENT_WAKE,
    VEX_EVENT_TEXT,
};

// One record for every kind, so a backend's queue holds plain values; fields a
// kind does not use are zero.
struct vexEvent {
    int32_t kind;      // vexEventKind
    int32_t code;      // WAKE: the code posted; WINDOW_STATE: 0 full screen, 1 thumbnail,
                       // 2 invisible; FOCUS: 1 gained, 0 lost; TOUCH: 0 down, 1 move, 2 up;
                       // ORIENTATION_CHECK, ORIENTATION: angle in degrees;
                       // TEXT: one UTF-16 unit typed (each unit of a text is
                       // an event of its own, in order)
    int32_t id;        // TOUCH: touch id; KEY: key symbol
    int32_t flags;     // KEY: flags (bit 0 down); POINTER: button bits (bit 0
                       // for any one button held)
    int32_t x, y;      // POINTER, TOUCH: position in the window buffer's pixels
    float ax, ay, az;  // ACCELEROMETER: reading in m/s^2
    void *window;      // WINDOW_CLOSE: which window
};

struct vexEventsBackend {
    const char *name;
    // 0 ok, 1 failure (the runtime then goes on without platform events).
    int32_t (*open)(void);
    void (*close)(void);
    // 1: *out holds the next event; 0: the time-out passed; -1: the backend
    // failed and the loop should end. A negative timeoutMs waits without limit.
    // Called on the OS thread only.
    int32_t (*wait)(vexEvent *out, int32_t timeoutMs);
    // Any thread: queue a WAKE event carrying code and wake a wait in
    // progress. 0 ok, 1 failed (nothing was queued).
    int32_t (*postWake)(int32_t code);
    // The device's angle in degrees (0, 90, 180, 270): where the device
    // stands at start, and then as the runtime last told it. A backend whose
    // device turns (SDL's Ctrl+Left and Ctrl+Right) turns from it. Any thread.
    int32_t (*deviceAngle)(void);
    void (*setDeviceAngle)(int32_t degrees);
    // Any thread: whether typed text is wanted (1) or not (0); a backend
    // whose text input has to be switched (SDL's) does it on the OS thread.
    // Null: nothing to switch.
    void (*textInput)(int32_t on);
};

// Backends: the fake one for tests and --headless runs, and SDL's, which
// serves the window service's work on the OS thread inside wait.
const vexEventsBackend *vexEventsFake(void);
const vexEventsBackend *vexEventsSdl(void);
