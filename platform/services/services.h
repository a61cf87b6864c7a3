// The device services the platform layer uses, one backend per service,
// chosen once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/services/device_facts.h"
#include "platform/services/dialog.h"
#include "platform/services/events.h"
#include "platform/services/window.h"

struct vexServices {
    const vexEventsBackend *events;
    const vexDialogBackend *dialog;
    const vexDeviceFactsBackend *facts;
    const vexWindowBackend *window;
};

// headless: every service on its fake backend (tests and --headless, whatever
// DISPLAY says); otherwise the desktop dialog and the Linux facts. Called on
// the OS thread before any other thread exists.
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
