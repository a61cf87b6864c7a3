// The input script's timing on the OS thread's loop: lines wait for the
// entry point's start, their ms or their frame, in order, and a text line
// goes out as one event per UTF-16 unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device.h"
#include "platform/input_platform.h"
#include "platform/services/input_script.h"

namespace {

std::vector<vexEvent> g_got;
void record(const vexEvent &e) { g_got.push_back(e); }

class InputPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_got.clear();
        g_vexFirstEntryStartMs.store(-1);
        g_vexFramesPosted.store(0);
    }
    void TearDown() override {
        g_vexFirstEntryStartMs.store(-1);
        g_vexFramesPosted.store(0);
        vexInputScriptSet({});
        vexInputPlayerStart_platform();
    }
    static void load(const std::string &text) {
        std::vector<vexInputEntry> script;
        vexInputScriptError error;
        ASSERT_EQ(vexInputScriptParse(text, &script, &error), 0) << error.what;
        vexInputScriptSet(std::move(script));
        vexInputPlayerStart_platform();
    }
    // The kinds and key symbols (or text units) delivered so far.
    static std::vector<int32_t> ids() {
        std::vector<int32_t> out;
        for (const vexEvent &e : g_got) out.push_back(e.kind == VEX_EVENT_TEXT ? e.code : e.id);
        return out;
    }
};

TEST_F(InputPlayer, NothingIsDueBeforeTheEntryPointStarts) {
    load("0 key down a\n");
    EXPECT_EQ(vexInputPlayerPlay_platform(1000, 25, record), 25);
    EXPECT_TRUE(g_got.empty());
    g_vexFirstEntryStartMs.store(1000);
    EXPECT_EQ(vexInputPlayerPlay_platform(1000, 25, record), -1);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].kind, VEX_EVENT_KEY);
}

TEST_F(InputPlayer, AbsoluteRelativeAndFrameLinesWaitInOrder) {
    load("10 key down a\n"
         "+5 key up a\n"
         "f2 key down b\n"
         "+3 key up b\n"
         "30 key down c\n");  // already past when its turn comes
    g_vexFirstEntryStartMs.store(100);
    struct Step {
        int64_t now;
        int32_t frames;
        int32_t wait;  // what play answers
        std::vector<int32_t> ids;
    };
    const Step steps[] = {
        {100, 0, 10, {}},
        {109, 0, 1, {}},
        {110, 0, 5, {'a'}},
        {116, 0, 25, {'a', 'a'}},                   // the up was due at 115
        {140, 1, 25, {'a', 'a'}},                   // one frame of two
        {150, 2, 3, {'a', 'a', 'b'}},               // +3 counts from the frame
        {153, 2, -1, {'a', 'a', 'b', 'b', 'c'}},    // c's time has long passed
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.now);
        g_vexFramesPosted.store(s.frames);
        EXPECT_EQ(vexInputPlayerPlay_platform(s.now, 25, record), s.wait);
        EXPECT_EQ(ids(), s.ids);
    }
}

TEST_F(InputPlayer, AWaitNeverExceedsTheLoopsOwn) {
    load("1000 quit\n");
    g_vexFirstEntryStartMs.store(0);
    EXPECT_EQ(vexInputPlayerPlay_platform(0, 25, record), 25);
    EXPECT_EQ(vexInputPlayerPlay_platform(990, 25, record), 10);
    EXPECT_EQ(vexInputPlayerPlay_platform(1000, 25, record), -1);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].kind, VEX_EVENT_EXIT_REQUEST);
}

TEST_F(InputPlayer, TextGoesOutOneUnitAtATime) {
    load("0 text \"H\\u00e9!\"\n");
    g_vexFirstEntryStartMs.store(0);
    vexInputPlayerPlay_platform(0, 25, record);
    EXPECT_EQ(ids(), (std::vector<int32_t>{'H', 0xE9, '!'}));
    for (const vexEvent &e : g_got) EXPECT_EQ(e.kind, VEX_EVENT_TEXT);
}

}  // namespace
