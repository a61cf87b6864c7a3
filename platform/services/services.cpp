// Choosing the backends, and the few pieces every backend of a service shares.
#include "platform/services/services.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

vexServices g_selected;
vexDesktopOptions g_desktop;
bool g_desktopSet;
std::atomic<const vexServices *> g_current{nullptr};
int32_t g_pcmChoice = VEX_PCM_CHOICE_RUN;

const vexServices &headlessSet() {
    static const vexServices set = {vexEventsFake(), vexDialogFake(), vexDeviceFactsFake(), vexWindowFake(),
                                    vexSensorFake(), vexVibraFake(), vexPcmNull()};
    return set;
}

void copyText(char *dst, const char *src, size_t size) {
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

void vexDesktopOptionsDefault(vexDesktopOptions *out) {
    std::memset(out, 0, sizeof *out);
    out->scale = 1;
    out->screenWidth = 1024;
    out->screenHeight = 600;
}

void vexServicesSetDesktopOptions(const vexDesktopOptions *options) {
    if (options != nullptr) {
        g_desktop = *options;
        g_desktop.startDirectory[sizeof g_desktop.startDirectory - 1] = '\0';
    } else {
        vexDesktopOptionsDefault(&g_desktop);
    }
    g_desktopSet = true;
}

const vexDesktopOptions *vexServicesDesktopOptions(void) {
    if (!g_desktopSet) vexServicesSetDesktopOptions(nullptr);
    return &g_desktop;
}

int32_t vexServicesDesktopCheck(void) {
    // Counting the displays brings the window system up on this thread.
    int32_t count = 0;
    return vexWindowSdl()->displayCount(&count) == 0 && count > 0 ? 0 : 1;
}

void vexServicesSetPcmChoice(int32_t choice) {
    g_pcmChoice = choice == VEX_PCM_CHOICE_NULL || choice == VEX_PCM_CHOICE_FILE ? choice : VEX_PCM_CHOICE_RUN;
}

void vexServicesSelect(int32_t headless) {
    if (headless) {
        g_selected = headlessSet();
    } else {
        // SDL serves the window and its events together, on the OS thread.
        // The machine's own accelerometer, and a game controller's rumble.
        g_selected = {vexEventsSdl(), vexDialogDesktop(), vexDeviceFactsLinux(), vexWindowSdl(), vexSensorIio(),
                      vexVibraSdl(), vexPcmSdl()};
    }
    if (g_pcmChoice == VEX_PCM_CHOICE_NULL) g_selected.pcm = vexPcmNull();
    if (g_pcmChoice == VEX_PCM_CHOICE_FILE) g_selected.pcm = vexPcmFile();
    g_current.store(&g_selected, std::memory_order_release);
}

const vexServices *vexServicesGet(void) {
    const vexServices *current = g_current.load(std::memory_order_acquire);
    return current != nullptr ? current : &headlessSet();
}

void vexServicesSet(const vexServices *services) {
    g_current.store(services, std::memory_order_release);
}

void vexDialogLog(const char *title, const char *text) {
    std::string line;
    if (title != nullptr && title[0] != '\0') {
        line += title;
        line += ": ";
    }
    if (text != nullptr) line += text;
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per message where the pipe allows it; a short write (a full
    // pipe, a signal) continues where it stopped rather than losing the tail.
    vexWriteAll(STDERR_FILENO, line.data(), line.size());
}

void vexWriteAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void vexDeviceFactsIdentity(vexDeviceFacts *out) {
    std::memset(out, 0, sizeof *out);
    copyText(out->osName, "QNX", sizeof out->osName);
    copyText(out->deviceClass, "QNX", sizeof out->deviceClass);
    copyText(out->device, "PlayBook", sizeof out->device);
    out->identifier = 1;
    // Linux has no version text of the tablet's kind; this one passes the
    // runtime's minimum-version check.
    copyText(out->osVersion, "2.1.0", sizeof out->osVersion);
    out->memTotalBytes = -1;
    out->memFreeBytes = -1;
    copyText(out->locale, "en_US", sizeof out->locale);
    copyText(out->timeZone, "UTC", sizeof out->timeZone);
    out->arch = 12;
    out->fpu = 3;
}
