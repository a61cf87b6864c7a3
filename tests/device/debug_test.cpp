// The debug log and the error funnel.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "device/debug.h"
#include "base/error_slots.h"
#include "device/modules.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "support/app_thread_scope.h"
#include "support/runtime_fixture.h"

namespace {

// Starts the debug module on top of the runtime for each test and checks what reaches stderr and
// what the fake dialog records. A test sets a config value where it needs one, calls
// vexDebugReadConfig to make it the current error mode, then reports an error and compares the log
// with the dialogs. Later tests put an application callback in front of both, with onError noting
// the message in g_Notified and answering with g_Answer. Captures of stderr cannot nest, so each
// one is closed before the next begins.
class DebugFunnel : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDebugInit(), 0);
    }
    void TearDown() override {
        vexDebugTerminate();
        RuntimeTest::TearDown();
    }
    // Returns just what this one call writes. It must not be called while a test holds its own
    // capture, because gtest allows a single stderr capturer at a time.
    static std::string logged(const char *text) {
        testing::internal::CaptureStderr();
        vexDebugOutputString(text);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(DebugFunnel, LogLinesEndInALineFeedAndFitTheLog) {
    // Long enough to be cut when a line feed has to be added: 600 characters come out as 510 plus
    // the line feed, 511 in all.
    const std::string l600(600, 'x');
    const struct {
        std::string in, out;
    } cases[] = {
        {"abc", "abc\n"},
        {"abc\n", "abc\n"},
        {"", "\n"},
        {l600, std::string(510, 'x') + "\n"},
        // A text that already ends its line is written as it is.
        {l600 + "\n", l600 + "\n"},
    };
    // The input length names the failing row (3, 4, 0, 600 or 601) without printing the long text.
    for (const auto &c : cases) EXPECT_EQ(logged(c.in.c_str()), c.out) << c.in.size();
    // A null text writes nothing at all, unlike the empty text above, which still gets its line
    // feed.
    EXPECT_EQ(logged(nullptr), "");
}

TEST_F(DebugFunnel, NothingIsLoggedInsideAnInternalCall) {
    // The depth of internal calls is kept in the thread's record, so the record has to exist
    // before the call begins.
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    vexInternalCallBegin();
    EXPECT_EQ(logged("hidden"), "");
    vexInternalCallEnd();
    EXPECT_EQ(logged("seen"), "seen\n");
}

TEST_F(DebugFunnel, ModeShowAsksTheDialogWithItsButtons) {
    vexDebugReadConfig();
    // Scripts the answer 2 for the first dialog; the two later calls return 0.
    vexDialogFakeScript(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexDebugErrorShow(2, "broken"), 2);
    EXPECT_EQ(QyDebugErrorShow("Can't open vex file %s", "a.vex"), 0);
    // A null format still brings up a dialog, with the text "Error".
    EXPECT_EQ(QyDebugErrorShow(nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    auto shown = vexDialogFakeShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Error (Zorvane v6.2.0 [334404])");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Continue", "Stop", "Ignore"}));
    EXPECT_EQ(shown[1].text, "Can't open vex file a.vex");
    EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"Continue"}));
    EXPECT_EQ(shown[2].text, "Error");
    // Developers running from a terminal see the messages too.
    EXPECT_NE(err.find("Can't open vex file a.vex"), std::string::npos);
}

TEST_F(DebugFunnel, EveryTypeIsShownAndLoggedUnknownOnesWithoutButtons) {
    vexDebugReadConfig();
    // The rows below hold references to these vectors, so they must outlive the table.
    const std::vector<std::string> none, one{"Continue"}, three{"Continue", "Stop", "Ignore"};
    const struct {
        int32_t type;
        const std::vector<std::string> &buttons;
    } cases[] = {
        {0, one}, {2, three}, {3, none}, {-1, none}, {7, none}, {INT32_MAX, none}, {INT32_MIN, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Forgets the previous row's dialog, so that the count of one below belongs to this row
        // alone.
        vexDialogFakeReset();
        const std::string text = "message of type " + std::to_string(c.type);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vexDebugErrorShow(c.type, text.c_str()), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(text), std::string::npos) << err;
        auto shown = vexDialogFakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].buttons, c.buttons);
    }
}

TEST_F(DebugFunnel, LongMessagesAreCutToTheirBuffer) {
    // 2000 characters are cut to 511, which with the terminator makes 512 bytes.
    std::string big(2000, 'm');
    QyDebugErrorShow("%s", big.c_str());
    auto shown = vexDialogFakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.size(), 511u);
}

TEST_F(DebugFunnel, ModeIgnoreLogsWithoutADialog) {
    // Has to come before vexDebugReadConfig, which turns the setting into the error mode.
    vexConfigStandinSetInt("SysErrorDontStop", 1);
    vexDebugReadConfig();
    // The second round shows that an ignored error leaves nothing set that would silence the next
    // one.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(QyDebugErrorShow("Symbol table error"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Symbol table error\n");
    }
    EXPECT_TRUE(vexDialogFakeShown().empty());
}

TEST_F(DebugFunnel, ModeEndProcessLogsAndExitsWithStatus1) {
    vexConfigStandinSetInt("AutoStop", 60000);
    vexDebugReadConfig();
    EXPECT_EQ(vexDebugGlobals.errorMode, VEX_ERRORS_END_PROCESS);
    EXPECT_EQ(vexDebugGlobals.quitAfter, 60000);
    // gtest runs the statement in a child process, so the exit does not end the test run, and
    // matches the text against the child's stderr.
    EXPECT_EXIT(QyDebugErrorShow("Unknown section type %d", 7), testing::ExitedWithCode(1), "Unknown section type 7");
}

TEST_F(DebugFunnel, ASecondErrorDuringADisplayReturnsAtOnce) {
    // Set by hand to stand for a display in progress; it is cleared again below, or the two
    // threads would show nothing.
    vexDebugGlobals.inErrorShow = true;
    EXPECT_EQ(vexDebugErrorShow(2, "second"), 0);
    EXPECT_TRUE(vexDialogFakeShown().empty());
    vexDebugGlobals.inErrorShow = false;
    // Two threads reporting at once: each call formats in its own buffer, and
    // whatever is shown is one whole message.
    std::thread a([] { QyDebugErrorShow("from %s", "a"); });
    std::thread b([] { QyDebugErrorShow("from %s", "b"); });
    a.join();
    b.join();
    // The number of dialogs is left open: a thread that reports during the other's display returns
    // without one.
    for (const auto &m : vexDialogFakeShown()) EXPECT_TRUE(m.text == "from a" || m.text == "from b") << m.text;
}

TEST_F(DebugFunnel, TextScaleIsClamped) {
    // The scale is held between 1 and 40 and the call still returns 0: 0 is stored as 1, and 100
    // as 40.
    EXPECT_EQ(vexDebugSetInt(4, 0), 0);
    EXPECT_EQ(vexDebugGetInt(4), 1);
    EXPECT_EQ(vexDebugSetInt(4, 100), 0);
    EXPECT_EQ(vexDebugGetInt(4), 40);
    // Read while the scale is 40: 240 is 6 times 40, and 360 is 9 times 40.
    EXPECT_EQ(vexDebugGetInt(5), 240);
    EXPECT_EQ(vexDebugGetInt(6), 360);
    // A refused set returns 1, while a read of an unknown number returns -1.
    EXPECT_EQ(vexDebugSetInt(3, 1), 1);
    EXPECT_EQ(vexDebugGetInt(7), -1);
}

}  // namespace

namespace {

// The application's error notification: what it saw and what it answers.
std::string g_Notified;
// 0 means the application took the message, so it is neither logged nor shown; 1 and 2 let it go
// on to both.
int32_t g_Answer;
// Copies the text, so the check can run after the call has returned. A null text is noted as
// "(null)", which keeps it apart from the cleared string that means no call came.
int32_t VEX_PCS onError(void *text, void *) {
    g_Notified = text ? static_cast<const char *>(text) : "(null)";
    return g_Answer;
}

TEST_F(DebugFunnel, AnApplicationThreadMayTakeTheMessageItself) {
    vextest::AppThreadScope app;
    vexDebugReadConfig();
    ASSERT_EQ(vexDebugRegister(1, onError, nullptr), 0);
    const struct {
        int32_t answer;
        bool shown;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto &c : cases) {
        g_Answer = c.answer;
        g_Notified.clear();
        vexDialogFakeReset();
        testing::internal::CaptureStderr();
        // As a runtime call makes it: under the lock, which the callback gives up.
        vexGlobalLock();
        // The callback receives the finished text, with the 5 already put in place of %d.
        QyDebugErrorShow("Heap %d was never created", 5);
        vexGlobalUnlock();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_Notified, "Heap 5 was never created") << c.answer;
        EXPECT_EQ(vexDialogFakeShown().size(), c.shown ? 1u : 0u) << c.answer;
        EXPECT_EQ(err.empty(), !c.shown) << c.answer << ": " << err;
    }
    // Without a callback the message goes on as before.
    ASSERT_EQ(vexDebugUnRegister(1, onError), 0);
    vexDialogFakeReset();
    testing::internal::CaptureStderr();
    vexGlobalLock();
    QyDebugErrorShow("after");
    vexGlobalUnlock();
    // The text is dropped, but the call is needed to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vexDialogFakeShown().size(), 1u);
}

}  // namespace
