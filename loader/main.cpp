// vexloader: runs the application images of a data directory as the device
// would: the command line, then the loader's process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/keyboard.h"
#include "loader/exec.h"
#include "loader/fault_report.h"
#include "loader/launch.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/fake/window_fake.h"
#include "platform/services/input_script.h"
#include "platform/services/services.h"

namespace {

// The ranges and defaults quoted here are plain text. The checks that enforce them are in main and
// its parse helpers, so a changed limit has to be changed in both places.
const char kUsage[] =
    "usage: vexloader [options] [APP_DIR] [-- ARG...]\n"
    "\n"
    "Runs the application image found in APP_DIR (default: the current\n"
    "directory), with its configuration files and drives there. The ARGs\n"
    "after \"--\" go to the image's main as its arguments.\n"
    "\n"
    "options:\n"
    "  --headless   no window or dialogs, sound only into --audio-out: messages\n"
    "               go to standard error and every dialog answers its first\n"
    "               button\n"
    "  --scale N    the window shows each pixel of the device as N x N (1-8;\n"
    "               default 1)\n"
    "  --fullscreen the window fills the desktop's screen, the picture\n"
    "               letterboxed (Alt+Enter switches)\n"
    "  --env NAME   let the image see the environment variable NAME (it sees\n"
    "               none that are not named); may be given more than once\n"
    "  --frames DIR write each frame the headless window shows to DIR as\n"
    "               NNNNNN.png, with its size and CRC-32 in DIR/frames.txt\n"
    "  --screen WxH the headless display's size (default 1024x600)\n"
    "  --orientation DEGREES\n"
    "               the device's angle at start: 0, 90, 180 or 270 (default 0)\n"
    "  --audio-out FILE.wav\n"
    "               write what the sound output plays to FILE.wav (16-bit PCM\n"
    "               WAV), instead of playing it; headless or not\n"
    "  --no-sound   play no sound: the output keeps its pace and drops the\n"
    "               samples\n"
    "  --input FILE a script of platform events (keys, text, mouse, touch,\n"
    "               tilt, focus, quit), one a line, each after a time: N ms\n"
    "               from the start, +N ms after the line before, or fN once N\n"
    "               frames are posted; checked whole before anything runs\n"
    "  --version    print the loader's version and exit\n"
    "  --help       print this help and exit\n";

// Text from the command line as it can go into a one-line message: bytes
// that are not printable ASCII are shown as \xNN.
std::string shown(const char *text) {
    std::string out;
    // Reading through unsigned char keeps a byte such as 0xC3 at 195. As a signed char it could
    // reach %02X as a negative int and print as FFFFFFC3.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        // The backslash is escaped as well, as \x5C, so an escape in the output can't be confused
        // with the same characters typed by the user.
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            // Four characters and the terminator are needed, since a byte never takes more than
            // two hex digits.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", *p);
            out += esc;
        }
    }
    return out;
}

// A name the environment can hold and every shell can set: a letter or "_",
// then letters, digits and "_".
bool validVariableName(const char *name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // An empty name stops here, because its terminator is not a letter. The loop below may
    // therefore start at name + 1 without reading past the end.
    if (!letter(name[0])) return false;
    for (const char *p = name + 1; *p; ++p) {
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    }
    return true;
}

// Returns the status for a bad command line, so callers in main can print and leave in one
// statement. Failures of the surroundings, such as no display or a directory that can't be
// entered, end with 1 instead.
int usageError(const std::string &message) {
    std::fprintf(stderr, "vexloader: %s\n", message.c_str());
    return 2;
}

// "WxH" with both sides from 1 to 16384.
bool parseScreen(const char *text, int32_t *width, int32_t *height) {
    int32_t v[2] = {0, 0};
    const char *p = text;
    for (int32_t i = 0; i < 2; ++i) {
        // Each side needs at least one digit, so "x600" and "1024x" both fail here.
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') {
            v[i] = v[i] * 10 + (*p++ - '0');
            // Checking after every digit bounds the number before the next multiplication: at most
            // 16384 * 10 + 9, so a long run of digits can't overflow.
            if (v[i] > 16384) return false;
        }
        // The first number must end at "x" and the second at the end of the text. For "1024x600" p
        // stops on "x", steps over it, reads 600 and finds the terminator; "1024x600x" fails on
        // the second pass.
        if (v[i] < 1 || *p != (i == 0 ? 'x' : '\0')) return false;
        ++p;
    }
    *width = v[0];
    *height = v[1];
    return true;
}

// A whole number from lo to hi, digits only.
bool parseRange(const char *text, int lo, int hi, int *out) {
    // A null text stands for an option given last with no value. The limit of four characters
    // keeps v at 9999 or less, so the sum below can't overflow; it counts leading zeros too, so
    // "0008" is read as 8 and "00008" is refused.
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

// Options are read first, then the files they name are opened, then the directory is changed, and
// only then does the loader's process start. The steps that use paths from the command line depend
// on that order.
int main(int argc, char **argv) {
    bool headless = false;
    const char *framesDir = nullptr;
    const char *inputFile = nullptr;
    const char *audioOut = nullptr;
    bool noSound = false;
    const char *appDir = nullptr;
    std::vector<std::string> envNames;
    std::vector<std::string> imageArgs;
    vexDesktopOptions desktop;
    vexDesktopOptionsDefault(&desktop);
    // Arguments take effect from left to right, and the first bad one ends the program. "--scale 9
    // --help" reports the scale and never prints the help.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            // What follows is copied unread, even words that look like options. When "--" comes
            // last, both ends of the range meet and the list stays empty.
            imageArgs.assign(argv + i + 1, argv + argc);
            break;
        }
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
        } else if (std::strcmp(a, "--env") == 0) {
            if (i + 1 >= argc) return usageError("--env needs the name of an environment variable");
            const char *name = argv[++i];
            if (!validVariableName(name)) {
                return usageError("--env: \"" + shown(name) + "\" is not a valid environment variable name");
            }
            // A name given twice is kept once, at its first place, so the image gets a single
            // entry for it.
            bool listed = false;
            for (const std::string &n : envNames) listed = listed || n == name;
            if (!listed) envNames.emplace_back(name);
        } else if (std::strcmp(a, "--scale") == 0) {
            // A missing value is passed as null, which parseRange refuses, so one message covers
            // both cases. The index moves on only after the value is accepted.
            if (!parseRange(i + 1 < argc ? argv[i + 1] : nullptr, 1, 8, &desktop.scale))
                return usageError("--scale takes a whole number from 1 to 8");
            ++i;
        } else if (std::strcmp(a, "--fullscreen") == 0) {
            desktop.fullscreen = 1;
        } else if (std::strcmp(a, "--frames") == 0) {
            // The next word is taken as the value whatever it looks like: "--frames --headless"
            // names a directory called "--headless".
            if (i + 1 >= argc) return usageError("--frames needs a directory");
            framesDir = argv[++i];
        } else if (std::strcmp(a, "--audio-out") == 0) {
            if (i + 1 >= argc) return usageError("--audio-out needs a WAV file to write");
            audioOut = argv[++i];
        } else if (std::strcmp(a, "--no-sound") == 0) {
            noSound = true;
        } else if (std::strcmp(a, "--input") == 0) {
            if (i + 1 >= argc) return usageError("--input needs a script file");
            inputFile = argv[++i];
        } else if (std::strcmp(a, "--screen") == 0) {
            int32_t width = 0, height = 0;
            if (i + 1 >= argc || !parseScreen(argv[i + 1], &width, &height)) {
                return usageError("--screen takes WIDTHxHEIGHT, such as 1024x600");
            }
            ++i;
            vexWindowFakeSetDisplays(1, width, height);
        } else if (std::strcmp(a, "--orientation") == 0) {
            int degrees = 0;
            // The range alone would let 45 through; the remainder test leaves just the four
            // quarter turns.
            if (!parseRange(i + 1 < argc ? argv[i + 1] : nullptr, 0, 270, &degrees) || degrees % 90 != 0)
                return usageError("--orientation takes 0, 90, 180 or 270");
            ++i;
            // The desktop options are handed over only without --headless, so the angle also goes
            // to the fake event service.
            desktop.orientation = degrees;
            vexEventsFakeStartAngle(degrees);
        } else if (a[0] == '-') {
            // A directory whose name starts with "-" ends up here too; written as "./-name" it is
            // accepted.
            return usageError("unknown option " + shown(a) + " (--help lists the options)");
        } else if (!appDir) {
            appDir = a;
        } else {
            return usageError("only one application directory may be given (arguments for the image go after --)");
        }
    }

    // Tested after the loop, so the order of the two options doesn't matter.
    if (audioOut && noSound) return usageError("--audio-out and --no-sound cannot be used together");

    // The whole script is checked before anything runs; relative to where
    // the loader started.
    if (inputFile) {
        vexInputScriptSetKeyNames(vexKeyboardSymbolForName_platform);
        std::vector<vexInputEntry> script;
        vexInputScriptError error;
        if (vexInputScriptRead(inputFile, &script, &error) != 0) {
            if (error.line == 0) return usageError("cannot read input script " + shown(inputFile) + ": " + error.what);
            return usageError(shown(inputFile) + ":" + std::to_string(error.line) + ": " + error.what);
        }
        vexInputScriptSet(std::move(script));
    }

    // Only the variables named, and only those that are set, with their
    // values as they are.
    std::vector<std::string> env;
    for (const std::string &n : envNames) {
        // A variable that is not set is skipped without a message, while one set to nothing is
        // passed on as "NAME=".
        if (const char *value = std::getenv(n.c_str())) env.push_back(n + "=" + value);
    }
    // Both groups are written even when their lists are empty, with Count = 0. A single argument
    // "a b" becomes "Count = 1" and "Arg1 = 3:a%20b", where 3 counts the bytes before encoding.
    vexLaunchSetFirstText(vexLaunchListText("VexArgs", "Arg", imageArgs) + vexLaunchListText("VexEnv", "Var", env));

    if (framesDir) {
        // Relative to where the loader started, not to APP_DIR.
        std::string dir = framesDir;
        char cwd[4096];
        // The path is made absolute because the chdir below would otherwise move it. If the
        // current directory can't be read, it stays as given.
        if (dir[0] != '/' && getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
        if (vexWindowFakeSetFramesDir(dir.c_str()) != 0) return usageError("cannot write frames to " + shown(framesDir));
    }
    // The WAV file is made now, where the loader started: one that cannot
    // be written is told of before anything runs.
    if (audioOut) {
        if (vexPcmFileSetPath(audioOut) != 0) {
            return usageError("cannot write " + shown(audioOut) + ": " + std::strerror(errno));
        }
        vexServicesSetPcmChoice(VEX_PCM_CHOICE_FILE);
    } else if (noSound) {
        vexServicesSetPcmChoice(VEX_PCM_CHOICE_NULL);
    }
    // Screenshots go where the loader was started, not into APP_DIR.
    if (!getcwd(desktop.startDirectory, sizeof desktop.startDirectory)) desktop.startDirectory[0] = '\0';
    // With --headless the desktop options are never handed over, so --scale and --fullscreen are
    // accepted but change nothing.
    if (!headless) {
        vexServicesSetDesktopOptions(&desktop);
        if (vexServicesDesktopCheck() != 0) {
            std::fprintf(stderr, "vexloader: no display to open a window on (--headless runs without one)\n");
            return 1;
        }
    }
    // This must stay after the script, frames and WAV steps, whose paths count from the starting
    // directory. The loader's own relative paths, such as app/native and data, count from APP_DIR.
    if (appDir && chdir(appDir) != 0) {
        std::fprintf(stderr, "vexloader: cannot enter %s\n", shown(appDir).c_str());
        return 1;
    }

    // A fault of the application is reported before the process ends.
    if (vexFaultInstall_platform() != 0) std::fprintf(stderr, "vexloader: faults will not be reported\n");
    // This thread serves as the OS thread inside the call while a second one runs the images. The
    // result becomes the exit status of the program.
    return vexLoaderRunProcess(headless);
}
