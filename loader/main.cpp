// vexloader: runs the application images of a data directory as the device
// would: the command line, then the loader's process.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "loader/exec.h"
#include "loader/fault_report.h"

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
    "  --version    print the loader's version and exit\n"
    "  --help       print this help and exit\n";

}  // namespace

// Status 0 answers --help and --version, 2 rejects the command line, 1 means the directory could
// not be entered; otherwise the status is the run's own.
int main(int argc, char **argv) {
    bool headless = false;
    const char *appDir = nullptr;
    // Arguments act in order: "--help --bogus" prints the help and returns 0, while "--bogus
    // --help" stops at the first and returns 2.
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
        } else if (a[0] == '-') {
            // A directory whose name starts with a dash lands here too; it has to be given as
            // ./-name.
            std::fprintf(stderr, "vexloader: unknown option %s (--help lists the options)\n", a);
            return 2;
        } else if (!appDir) {
            appDir = a;
        } else {
            std::fprintf(stderr, "vexloader: only one application directory may be given\n");
            return 2;
        }
    }
    // This must come before the run: vexExecSetupPaths looks for app/native and sets drive
    // prefixes as relative paths, which resolve against the current directory.
    if (appDir && chdir(appDir) != 0) {
        std::fprintf(stderr, "vexloader: cannot enter %s\n", appDir);
        return 1;
    }

    // A fault of the application is reported before the process ends.
    if (vexFaultInstall_platform() != 0) std::fprintf(stderr, "vexloader: faults will not be reported\n");
    // The loop narrows an image's code to int8_t, so 255 arrives as -1, and the system's low eight
    // bits show 255 again.
    return vexLoaderRunProcess(headless);
}
