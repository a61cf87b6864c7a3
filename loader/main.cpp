// vexloader: runs the application images of a data directory as the device
// would: the command line, then the loader's process.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loader/exec.h"
#include "loader/fault_report.h"
#include "platform/services/fake/window_fake.h"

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
    "  --frames DIR write each frame the headless window shows to DIR as\n"
    "               NNNNNN.png, with its size and CRC-32 in DIR/frames.txt\n"
    "  --screen WxH the headless display's size (default 1024x600)\n"
    "  --version    print the loader's version and exit\n"
    "  --help       print this help and exit\n";

// "WxH" with both sides from 1 to 16384.
bool parseScreen(const char *text, int32_t *width, int32_t *height) {
    int32_t v[2] = {0, 0};
    const char *p = text;
    for (int32_t i = 0; i < 2; ++i) {
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') {
            v[i] = v[i] * 10 + (*p++ - '0');
            if (v[i] > 16384) return false;
        }
        if (v[i] < 1 || *p != (i == 0 ? 'x' : '\0')) return false;
        ++p;
    }
    *width = v[0];
    *height = v[1];
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    bool headless = false;
    const char *framesDir = nullptr;
    const char *appDir = nullptr;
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
        } else if (std::strcmp(a, "--frames") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vexloader: --frames needs a directory\n");
                return 2;
            }
            framesDir = argv[++i];
        } else if (std::strcmp(a, "--screen") == 0) {
            int32_t width = 0, height = 0;
            if (i + 1 >= argc || !parseScreen(argv[i + 1], &width, &height)) {
                std::fprintf(stderr, "vexloader: --screen takes WIDTHxHEIGHT, such as 1024x600\n");
                return 2;
            }
            ++i;
            vexWindowFakeSetDisplays(1, width, height);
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
    if (framesDir) {
        // Relative to where the loader started, not to APP_DIR.
        std::string dir = framesDir;
        char cwd[4096];
        if (dir[0] != '/' && getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
        if (vexWindowFakeSetFramesDir(dir.c_str()) != 0) {
            std::fprintf(stderr, "vexloader: cannot write frames to %s\n", framesDir);
            return 2;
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
