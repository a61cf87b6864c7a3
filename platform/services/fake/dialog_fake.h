// Controls of the fake dialog backend, for tests. The backend itself is
// vexDialogFake() in dialog.h. Every control may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/dialog.h"

struct vexDialogFakeMessage {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    int32_t answer;  // what show returned
};

// Forgets the messages shown and the answers scripted.
void vexDialogFakeReset(void);

// Queues the answer for a later show; shows take them in order, and answer the
// first button (0) once the queue is empty. Any value is returned as given,
// -1 included, so a test can play a dialog that could not be shown.
void vexDialogFakeScript(int32_t answer);

// The messages shown since the last reset, oldest first.
std::vector<vexDialogFakeMessage> vexDialogFakeShown(void);
