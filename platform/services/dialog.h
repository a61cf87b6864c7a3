// The dialog service: a modal message box with up to three buttons. The
// runtime shows its developer-facing errors here, so every backend also writes
// the message to standard error: the loader is usually run from a terminal,
// and a box that never appears must not swallow the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct vexDialogBackend {
    const char *name;
    // buttons: buttonCount labels, 0 to 3; a null label reads as "". With no
    // buttons the message is a notice with nothing to choose, and the answer
    // is 0. Returns the index of the button chosen, or -1 when nothing could
    // be shown (a button count outside 0..3, or buttons but no labels).
    int32_t (*show)(const char *title, const char *text, const char *const *buttons,
                    int32_t buttonCount);
};

const vexDialogBackend *vexDialogFake(void);
const vexDialogBackend *vexDialogDesktop(void);

// Writes "title: text" and a line feed to standard error in one write, so
// lines from several threads do not interleave. A null title or text reads as
// "", an empty title leaves out the "title: " part, and a text that already
// ends in a line feed gets no second one.
void vexDialogLog(const char *title, const char *text);

// ---------------------------------------------------------------------------
// The desktop backend's parts, kept apart so they can be checked without a
// display or zenity.

// The argument vector for zenity, program name first. Values are attached
// with '=' so that a text starting with '-' stays a value. Expects
// buttonCount 0..3; a notice without buttons closes with zenity's own.
std::vector<std::string> vexDialogDesktopArgv(const char *title, const char *text,
                                              const char *const *buttons, int32_t buttonCount);

// Starts argv[0] (found on PATH) with argv, standard input from /dev/null and
// standard output captured into *output (at most 4 KiB kept), and waits for
// it. Returns 0 when it ran, with *exitStatus its exit status (-1 when it was
// killed by a signal or could not be waited for), or 1 when it could not be
// started, which includes a child that exited with 127.
int32_t vexDialogDesktopRun(const std::vector<std::string> &argv, int32_t *exitStatus,
                            std::string *output);

// The button index for zenity's exit status and output: 0 is the OK label,
// 1 the cancel label (also a closed window), 2 the extra button, which zenity
// reports as exit 1 with its label on standard output. Any other status means
// zenity failed after starting, which the runtime treats like the first
// button.
int32_t vexDialogDesktopAnswer(int32_t buttonCount, int32_t exitStatus, const std::string &output,
                               const char *extraLabel);
