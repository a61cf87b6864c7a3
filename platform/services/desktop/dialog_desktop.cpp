// The desktop dialog: zenity, started directly with an argument vector so
// that nothing in a message is ever read as a command.
#include "platform/services/dialog.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr size_t kOutputKept = 4096;
constexpr int32_t kExecFailed = 127;

const char *orEmpty(const char *s) {
    return s != nullptr ? s : "";
}

bool hasDisplay() {
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

int32_t desktopShow(const char *title, const char *text, const char *const *buttons,
                    int32_t buttonCount) {
    vexDialogLog(title, text);
    if (buttonCount < 0 || buttonCount > 3 || (buttonCount > 0 && buttons == nullptr)) return -1;
    // Without a display, and when zenity is missing, the message on standard
    // error is all there is; going on is what the first button means.
    if (!hasDisplay()) return 0;
    int32_t status = -1;
    std::string output;
    if (vexDialogDesktopRun(vexDialogDesktopArgv(title, text, buttons, buttonCount), &status,
                            &output) != 0) {
        return 0;
    }
    return vexDialogDesktopAnswer(buttonCount, status, output,
                                  buttonCount == 3 ? orEmpty(buttons[2]) : "");
}

const vexDialogBackend kDesktopDialog = {"desktop", desktopShow};

}  // namespace

const vexDialogBackend *vexDialogDesktop(void) {
    return &kDesktopDialog;
}

std::vector<std::string> vexDialogDesktopArgv(const char *title, const char *text,
                                              const char *const *buttons, int32_t buttonCount) {
    std::vector<std::string> argv;
    argv.emplace_back("zenity");
    // One button is a plain notice; a question box is the only one that
    // takes more than one.
    argv.emplace_back(buttonCount <= 1 ? "--info" : "--question");
    // Runtime messages hold paths and code fragments; with markup on, a '<'
    // or '&' would break the whole text.
    argv.emplace_back("--no-markup");
    argv.push_back(std::string("--title=") + orEmpty(title));
    argv.push_back(std::string("--text=") + orEmpty(text));
    if (buttonCount >= 1) argv.push_back(std::string("--ok-label=") + orEmpty(buttons[0]));
    if (buttonCount >= 2) argv.push_back(std::string("--cancel-label=") + orEmpty(buttons[1]));
    if (buttonCount >= 3) argv.push_back(std::string("--extra-button=") + orEmpty(buttons[2]));
    return argv;
}

int32_t vexDialogDesktopRun(const std::vector<std::string> &argv, int32_t *exitStatus,
                            std::string *output) {
    *exitStatus = -1;
    output->clear();
    if (argv.empty()) return 1;
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // Close-on-exec, so that a child another thread starts meanwhile does not
    // hold the write end and keep our read from ever seeing the end.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (err != 0) {
        ::close(pipeFds[0]);
        return 1;
    }

    // Read to the end even past what is kept, so the child never blocks on
    // a full pipe.
    char buf[512];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t room = kOutputKept - output->size();
        output->append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    ::close(pipeFds[0]);

    int wstatus = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &wstatus, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(wstatus)) *exitStatus = WEXITSTATUS(wstatus);
    // Where the spawn cannot report a failed exec to the parent (under
    // qemu-user, whose vfork is a fork), the C library's child exits with 127
    // instead, as a shell does for a command it cannot run.
    return *exitStatus == kExecFailed ? 1 : 0;
}

int32_t vexDialogDesktopAnswer(int32_t buttonCount, int32_t exitStatus, const std::string &output,
                               const char *extraLabel) {
    if (buttonCount <= 1 || exitStatus != 1) return 0;
    if (buttonCount >= 3 && !output.empty()) {
        std::string line = output.substr(0, output.find('\n'));
        if (line == orEmpty(extraLabel)) return 2;
    }
    return 1;
}
