// vexloader: runs the application images of a data directory as the device
// would: the command line, then the loader's process.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "loader/exec.h"
#include "loader/fault_report.h"
#include "platform/services/services.h"

namespace {

const char kUsage[] =
    "usage: vexloader [options] [APP_DIR]\n"
    "\n"
    "Runs the application image found in APP_DIR (default: the current\n"
    "directory), with its configuration files and drives there.\n"
    "\n"
    "options:\n"
    "  --headless   no window, sound or dialogs: messages go to standard error\n"
    "               and every dialog answers its first button\n"
    "  --scale N    the window shows each pixel of the device as N x N (1-8;\n"
    "               default 1)\n"
    "  --fullscreen the window fills the desktop's screen, the picture\n"
    "               letterboxed (Alt+Enter switches)\n"
    "  --version    print the loader's version and exit\n"
    "  --help       print this help and exit\n";

// A whole number from lo to hi, digits only.
bool parseRange(const char *text, int lo, int hi, int *out) {
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > 4) return false;
    int v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    bool headless = false;
    const char *appDir = nullptr;
    vexDesktopOptions desktop;
    vexDesktopOptionsDefault(&desktop);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vexloader 4.35.0 (runtime 6.2.0)\n");
            return 0;
        }
        if (std::strcmp(a, "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(a, "--scale") == 0) {
            if (!parseRange(i + 1 < argc ? argv[i + 1] : nullptr, 1, 8, &desktop.scale)) {
                std::fprintf(stderr, "vexloader: --scale takes a whole number from 1 to 8\n");
                return 2;
            }
            ++i;
        } else if (std::strcmp(a, "--fullscreen") == 0) {
            desktop.fullscreen = 1;
        } else if (a[0] == '-') {
            std::fprintf(stderr, "vexloader: unknown option %s (--help lists the options)\n", a);
            return 2;
        } else if (!appDir) {
            appDir = a;
        } else {
            std::fprintf(stderr, "vexloader: only one application directory may be given\n");
            return 2;
        }
    }
    // Screenshots go where the loader was started, not into APP_DIR.
    if (!getcwd(desktop.startDirectory, sizeof desktop.startDirectory)) desktop.startDirectory[0] = '\0';
    if (!headless) {
        vexServicesSetDesktopOptions(&desktop);
        if (vexServicesDesktopCheck() != 0) {
            std::fprintf(stderr, "vexloader: no display to open a window on (--headless runs without one)\n");
            return 1;
        }
    }
    if (appDir && chdir(appDir) != 0) {
        std::fprintf(stderr, "vexloader: cannot enter %s\n", appDir);
        return 1;
    }

    // A fault of the application is reported before the process ends.
    if (vexFaultInstall_platform() != 0) std::fprintf(stderr, "vexloader: faults will not be reported\n");
    return vexLoaderRunProcess(headless);
}
