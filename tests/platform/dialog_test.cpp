/*
 * Exercises showing a message and getting a button back, as an index from 0, through a scripted
 * fake and through a desktop backend that runs zenity. Both also write the message to standard
 * error, so most tests create a StderrCapture, make their calls and then read text(), which ends
 * the capture. The desktop path is tested first in parts: building the arguments, running a
 * program and turning its exit status and output into an answer. It is then tested whole, with
 * PATH leading to a harmless program under zenity's name. The fake's script and its list of shown
 * messages outlive a test, so its fixture resets them.
 */
#include "platform/services/fake/dialog_fake.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Argv = std::vector<std::string>;

// Tests pass a smaller count to offer only the first one or two of these.
const char *const kThree[] = {"Continue", "Stop", "Ignore"};

// Sends descriptor 2 to a temporary file for the life of the object, so a
// test can read what a backend wrote to standard error.
class StderrCapture {
public:
    StderrCapture() {
        // Text still buffered belongs to the real standard error and must leave before the
        // descriptor is switched.
        std::fflush(stderr);
        file_ = std::tmpfile();
        // Keeps a second descriptor to the real standard error, since dup2 closes the original.
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    // Puts standard error back first, so anything written later is not captured. Descriptor 2
    // shared its file position with file_, which therefore stands at the end; hence the rewind.
    std::string text() {
        restore();
        std::string all;
        std::rewind(file_);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) all.append(buf, n);
        return all;
    }

private:
    void restore() {
        // A negative saved_ means already restored, so the destructor may call this again after
        // text().
        if (saved_ < 0) return;
        // Flushed before switching back, so that buffered text still lands in the file.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_;
};


class FakeDialog : public ::testing::Test {
protected:
    void SetUp() override { vexDialogFakeReset(); }
    void TearDown() override { vexDialogFakeReset(); }
    const vexDialogBackend *be = vexDialogFake();
};

// Scripted answers are used up in order, one per question; once they run out the answer is 0. A
// scripted -1 is still recorded as shown. Null title and text are taken as empty, and without a
// title the log has no "title: " prefix, so that call logs a bare line feed.
TEST_F(FakeDialog, AnswersTheScriptThenTheFirstButtonAndRecordsAndLogsEachMessage) {
    vexDialogFakeScript(2);
    vexDialogFakeScript(-1);
    StderrCapture err;
    EXPECT_EQ(be->show("Error", "bad image", kThree, 3), 2);
    EXPECT_EQ(be->show("Error", "no memory", kThree, 2), -1);
    EXPECT_EQ(be->show("", "plain", kThree, 1), 0);
    EXPECT_EQ(be->show(nullptr, nullptr, kThree, 1), 0);
    EXPECT_EQ(err.text(), "Error: bad image\nError: no memory\nplain\n\n");

    std::vector<vexDialogFakeMessage> shown = vexDialogFakeShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "bad image");
    EXPECT_EQ(shown[0].buttons, (Argv{"Continue", "Stop", "Ignore"}));
    EXPECT_EQ(shown[0].answer, 2);
    EXPECT_EQ(shown[1].buttons, (Argv{"Continue", "Stop"}));
    EXPECT_EQ(shown[1].answer, -1);
    EXPECT_EQ(shown[2].buttons, (Argv{"Continue"}));
    EXPECT_EQ(shown[3].title, "");
    EXPECT_EQ(shown[3].text, "");
}

// A refused call answers -1, like a scripted -1, but is not recorded and leaves the script alone.
// A missing button array with a count of 1 is refused as well.
TEST_F(FakeDialog, RefusesButtonCountsOutsideZeroToThreeButStillLogs) {
    vexDialogFakeScript(1);
    StderrCapture err;
    EXPECT_EQ(be->show("T", "four", kThree, 4), -1);
    EXPECT_EQ(be->show("T", "minus", kThree, -1), -1);
    EXPECT_EQ(be->show("T", "none", nullptr, 1), -1);
    EXPECT_EQ(err.text(), "T: four\nT: minus\nT: none\n");
    EXPECT_TRUE(vexDialogFakeShown().empty());
    // The scripted answer was not spent on the refused calls.
    EXPECT_EQ(be->show("T", "now", kThree, 2), 1);
}

TEST_F(FakeDialog, ANoticeWithoutButtonsIsShownAndAnswersZero) {
    vexDialogFakeScript(2);
    StderrCapture err;
    EXPECT_EQ(be->show("T", "notice", nullptr, 0), 0);
    EXPECT_EQ(err.text(), "T: notice\n");
    std::vector<vexDialogFakeMessage> shown = vexDialogFakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "notice");
    // With no buttons the answer is 0 and is not taken from the script.
    EXPECT_TRUE(shown[0].buttons.empty());
    // Nothing was chosen, so the script is still there for a real question.
    EXPECT_EQ(be->show("T", "then", kThree, 3), 2);
}

TEST_F(FakeDialog, MessagesFromManyThreadsAreAllRecorded) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    // Set up before the threads start and read after they have joined, so descriptor 2 is not
    // switched while one of them writes.
    StderrCapture err;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i) EXPECT_EQ(be->show("T", "x", kThree, 3), 0);
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(vexDialogFakeShown().size(), size_t{kThreads * kEach});
    // One write per message: no line is torn by another thread's.
    std::string log = err.text();
    std::string want;
    // The messages are identical, so the expected log of 4 * 50 = 200 lines does not depend on the
    // order in which the threads ran.
    for (int i = 0; i < kThreads * kEach; ++i) want += "T: x\n";
    EXPECT_EQ(log, want);
}

TEST(DialogLog, EndsEveryMessageWithExactlyOneLineFeed) {
    struct Row {
        const char *title;
        const char *text;
        const char *want;
    };
    // A line feed is added only if the text does not end in one, and those inside the text stay. A
    // title is written even before an empty text.
    const Row rows[] = {
        {"Error", "line\n", "Error: line\n"},
        {"Error", "", "Error: \n"},
        {"", "two\nlines", "two\nlines\n"},
        {nullptr, "", "\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.want);
        StderrCapture err;
        vexDialogLog(r.title, r.text);
        EXPECT_EQ(err.text(), r.want);
    }
}

// Up to one button gives --info, two or three give --question. Buttons 0, 1 and 2 become the ok,
// cancel and extra labels. The text stays inside its own --text= argument, so a leading --help is
// not taken for an option, and --no-markup has "<b>" shown as written.
TEST(DesktopDialogParts, ArgvHasOneArgumentPerOptionWhateverTheText) {
    struct Row {
        int32_t count;
        const char *text;
        Argv want;
    };
    const Row rows[] = {
        {0, "notice", {"zenity", "--info", "--no-markup", "--title=T", "--text=notice"}},
        {1, "done", {"zenity", "--info", "--no-markup", "--title=T", "--text=done", "--ok-label=Continue"}},
        {2, "a <b> & \"c\"",
         {"zenity", "--question", "--no-markup", "--title=T", "--text=a <b> & \"c\"", "--ok-label=Continue",
          "--cancel-label=Stop"}},
        {3, "--help\n$(rm -rf /); `x`",
         {"zenity", "--question", "--no-markup", "--title=T", "--text=--help\n$(rm -rf /); `x`",
          "--ok-label=Continue", "--cancel-label=Stop", "--extra-button=Ignore"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(vexDialogDesktopArgv("T", r.text, kThree, r.count), r.want);
    }
    // A null label still gets its option with an empty value, so the number of buttons stays
    // right.
    const char *const withNull[] = {nullptr, "B"};
    EXPECT_EQ(vexDialogDesktopArgv(nullptr, nullptr, withNull, 2),
              (Argv{"zenity", "--question", "--no-markup", "--title=", "--text=", "--ok-label=",
                    "--cancel-label=B"}));
}

// Zenity exits with 1 both for the cancel button and for an extra one, and prints the label only
// for the extra one. With three buttons, status 1 therefore means button 2 if the output is the
// whole label, with or without a line feed, and button 1 otherwise. "Ignored" does not match
// "Ignore". Other statuses give button 0, and so does a single button whatever the status.
TEST(DesktopDialogParts, AnswerMapsZenityExitAndOutputToTheButton) {
    struct Row {
        int32_t count;
        int32_t status;
        const char *output;
        const char *extra;
        int32_t want;
    };
    const Row rows[] = {
        {1, 0, "", "", 0},
        {1, 1, "", "", 0},  // a notice closed by its window button
        {2, 0, "", "", 0},
        {2, 1, "", "", 1},
        {3, 1, "Ignore\n", "Ignore", 2},
        {3, 1, "Ignore", "Ignore", 2},
        {3, 1, "", "Ignore", 1},
        {3, 1, "Ignored\n", "Ignore", 1},
        {3, 1, "\n", "", 2},  // an empty extra label is still told from cancel
        {3, 1, "", "", 1},
        {3, 0, "Ignore\n", "Ignore", 0},
        {3, 5, "", "Ignore", 0},  // timed out
        {3, -1, "", "Ignore", 0},  // killed
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.count << " buttons, status " << r.status << ", output '"
                                          << r.output << "'");
        EXPECT_EQ(vexDialogDesktopAnswer(r.count, r.status, r.output, r.extra), r.want);
    }
}

// The spawn path with ordinary programs instead of zenity.
TEST(DesktopDialogParts, RunCapturesOutputAndExitStatusAndReportsAMissingProgram) {
    // Neither starting value is a right result, so the call must replace both.
    int32_t status = 99;
    std::string output = "stale";
    ASSERT_EQ(vexDialogDesktopRun({"echo", "Ignore", "$HOME;"}, &status, &output), 0);
    EXPECT_EQ(status, 0);
    // "$HOME;" comes back unchanged because no shell reads the arguments.
    EXPECT_EQ(output, "Ignore $HOME;\n");

    // A program that ran and failed still counts as run: the call returns 0 and the failure is in
    // status. A return of 1 is kept for a program that could not be started, or no arguments at
    // all.
    ASSERT_EQ(vexDialogDesktopRun({"false"}, &status, &output), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "");

    EXPECT_EQ(vexDialogDesktopRun({"vex-no-such-program"}, &status, &output), 1);
    EXPECT_EQ(vexDialogDesktopRun({}, &status, &output), 1);
}

// A "zenity" on PATH that is really `false`: it exits with 1, which reads as
// the second button, so a test sees whether the program was reached.
class DesktopDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vex-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Systems differ in where they keep this program, and the link needs a full path.
        const char *target = access("/bin/false", X_OK) == 0 ? "/bin/false" : "/usr/bin/false";
        ASSERT_EQ(symlink(target, (dir_ + "/zenity").c_str()), 0);
        // PATH holds only this directory, so an installed zenity cannot be found and open a real
        // window.
        env_.set("PATH", dir_.c_str());
    }
    void TearDown() override {
        // rmdir only removes an empty directory, so the link has to go first.
        unlink((dir_ + "/zenity").c_str());
        rmdir(dir_.c_str());
    }
    ScopedEnv env_;
    std::string dir_;
};

TEST_F(DesktopDialog, WithADisplayRunsZenityAndStillLogs) {
    env_.set("DISPLAY", ":99");
    StderrCapture err;
    // The linked program exits with 1 and prints nothing. With three buttons that reads as button
    // 1, an answer the backend does not give when it only logs. With a single button the same exit
    // reads as 0.
    EXPECT_EQ(vexDialogDesktop()->show("Error", "shown", kThree, 3), 1);
    EXPECT_EQ(vexDialogDesktop()->show("Error", "notice", kThree, 1), 0);
    EXPECT_EQ(err.text(), "Error: shown\nError: notice\n");
}

// An empty display variable counts as unset. The answer 0 also shows that the linked program was
// not run, since its exit status would have given 1.
TEST_F(DesktopDialog, WithoutADisplayLogsAndAnswersTheFirstButton) {
    struct Row {
        const char *display;
        const char *wayland;
    };
    const Row rows[] = {{nullptr, nullptr}, {"", ""}, {"", nullptr}};
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "DISPLAY " << (r.display ? "empty" : "unset")
                                          << ", WAYLAND_DISPLAY " << (r.wayland ? "empty" : "unset"));
        ScopedEnv env;
        env.set("DISPLAY", r.display);
        env.set("WAYLAND_DISPLAY", r.wayland);
        StderrCapture err;
        EXPECT_EQ(vexDialogDesktop()->show("Error", "no display", kThree, 3), 0);
        EXPECT_EQ(err.text(), "Error: no display\n");
    }
}

TEST_F(DesktopDialog, WhenZenityCannotStartLogsAndAnswersTheFirstButton) {
    env_.set("WAYLAND_DISPLAY", "wayland-0");
    // Overrides the fixture's PATH, so the program cannot be started.
    env_.set("PATH", "/nonexistent");
    StderrCapture err;
    EXPECT_EQ(vexDialogDesktop()->show("Error", "no zenity", kThree, 2), 0);
    // A notice without buttons also ends with 0 when the program cannot be started.
    EXPECT_EQ(vexDialogDesktop()->show("Error", "no buttons", kThree, 0), 0);
    EXPECT_EQ(err.text(), "Error: no zenity\nError: no buttons\n");
}

}  // namespace
