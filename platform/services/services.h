// The device services the platform layer uses, one backend per service,
// chosen once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/services/device_facts.h"
#include "platform/services/dialog.h"
#include "platform/services/events.h"
#include "platform/services/pcm.h"
#include "platform/services/sensor.h"
#include "platform/services/vibra.h"
#include "platform/services/window.h"

struct vexServices {
    const vexEventsBackend *events;
    const vexDialogBackend *dialog;
    const vexDeviceFactsBackend *facts;
    const vexWindowBackend *window;
    const vexSensorBackend *sensor;  // null: no accelerometer
    const vexVibraBackend *vibra;    // null: no motor
    const vexPcmBackend *pcm;        // null: no sound output
};

// How a desktop run shows the device. The command line sets it before the
// selection; the desktop backends read it; headless runs ignore it.
struct vexDesktopOptions {
    int32_t scale;                      // window pixels per buffer pixel along a side, 1-8
    int32_t fullscreen;                 // 1: the desktop's whole screen, the picture letterboxed
    int32_t screenWidth, screenHeight;  // the device's display
    int32_t orientation;                // the device's angle at start: 0, 90, 180 or 270
    char startDirectory[1024];          // where screenshots go; empty: the current directory
};

// The defaults: scale 1, a window, a 1024x600 display at 0 degrees, the
// current directory.
void vexDesktopOptionsDefault(vexDesktopOptions *out);
// Copies *options (null: the defaults). Called before other threads exist.
void vexServicesSetDesktopOptions(const vexDesktopOptions *options);
const vexDesktopOptions *vexServicesDesktopOptions(void);
// 0 when the desktop's window system can be used, 1 when there is no display.
// Called on the OS thread: the window system then belongs to it.
int32_t vexServicesDesktopCheck(void);

// The sound output of a run: the run's own (headless: the null sink; a
// desktop: SDL audio), the null sink (--no-sound), or the WAV file named
// with vexPcmFileSetPath (--audio-out), headless or not. The command line
// sets it before the selection; the default is the run's own.
enum : int32_t { VEX_PCM_CHOICE_RUN = 0, VEX_PCM_CHOICE_NULL = 1, VEX_PCM_CHOICE_FILE = 2 };
void vexServicesSetPcmChoice(int32_t choice);

// headless: every service on its fake backend (tests and --headless, whatever
// DISPLAY says) but sound, which goes to the null sink (tests put the fake
// one in place with vexServicesSet); otherwise the desktop dialog, the Linux
// facts and SDL audio. The sound output follows vexServicesSetPcmChoice.
// Called on the OS thread before any other thread exists.
void vexServicesSelect(int32_t headless);

// The selected services; the headless set until a selection is made.
const vexServices *vexServicesGet(void);

// For tests: use *services (kept by the caller) from now on; null returns to
// the headless set.
void vexServicesSet(const vexServices *services);

// Writes all n bytes to descriptor fd, going on after short writes and
// interruptions, until done or the descriptor refuses. Only write(2): safe
// in a signal handler.
void vexWriteAll(int fd, const char *p, size_t n);
