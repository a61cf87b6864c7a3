// Playing the input script on the OS thread: each line waits for its time
// (ms from the start of the first image's entry point, ms after the line
// before, or a count of posted frames), then its events go out as if the
// window system had sent them.
#include <algorithm>
#include <utility>
#include <vector>

#include "device/device.h"
#include "platform/input_platform.h"
#include "platform/services/input_script.h"

namespace {

std::vector<vexInputEntry> g_Script;
size_t g_Next;
// When the line before was due; the entry point's start before the first.
int64_t g_LastDueMs = -1;

void deliverEntry(const vexInputEntry &entry, void (*deliver)(const vexEvent &e)) {
    if (entry.action != VEX_INPUT_TEXT) {
        deliver(entry.event);
        return;
    }
    for (char16_t unit : entry.text) {
        vexEvent e{};
        e.kind = VEX_EVENT_TEXT;
        e.code = static_cast<int32_t>(unit);
        deliver(e);
    }
}

}  // namespace

void vexInputPlayerStart_platform() {
    g_Script = vexInputScriptTake();
    g_Next = 0;
    g_LastDueMs = -1;
}

int32_t vexInputPlayerPlay_platform(int64_t nowMs, int32_t maxWaitMs, void (*deliver)(const vexEvent &e)) {
    if (g_Next >= g_Script.size()) return -1;
    // Nothing is due before the application runs.
    const int64_t start = g_vexFirstEntryStartMs.load();
    if (start < 0) return maxWaitMs;
    if (g_LastDueMs < 0) g_LastDueMs = start;
    while (g_Next < g_Script.size()) {
        const vexInputEntry &entry = g_Script[g_Next];
        int64_t due = nowMs;
        switch (entry.whenKind) {
        case VEX_INPUT_AT_MS:
            due = start + entry.when;
            break;
        case VEX_INPUT_AFTER_MS:
            due = g_LastDueMs + entry.when;
            break;
        default:
            // Frames are looked at on every pass.
            if (g_vexFramesPosted.load() < entry.when) return maxWaitMs;
            break;
        }
        if (due > nowMs) return static_cast<int32_t>(std::min<int64_t>(maxWaitMs, due - nowMs));
        // A line played late keeps the spacing of those after it.
        g_LastDueMs = due;
        ++g_Next;
        deliverEntry(entry, deliver);
    }
    return -1;
}
