// The module table: start order, end order, the three start stages of the
// loader, disabling keys, and what a failing start does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/modules.h"
#include "support/runtime_fixture.h"

namespace {

// Swaps the start and end functions of the 23 module table rows for recorders, so that tests can
// check which modules vexDeviceInit and vexDeviceTerminate run, and in what order, without doing
// real module work. Names, bits and row order stay those of the real table. The recorders append
// to one shared log and a start can be made to fail by its bit, so the fixture resets both before
// each test and puts the table back afterwards.
std::vector<std::string> g_Log;
int32_t g_FailBit;

// Each row of the table gets recording functions; the row's index picks the
// name to record, so one pair of templates serves all 23 rows.
template <int I>
int32_t recInit() {
    g_Log.push_back(std::string("+") + g_ModuleTable[I].name);
    // A fail bit of 0 makes no start fail, since each module is known by a nonzero bit.
    return g_ModuleTable[I].bit == static_cast<uint32_t>(g_FailBit) ? 1 : 0;
}
template <int I>
void recTerminate() {
    g_Log.push_back(std::string("-") + g_ModuleTable[I].name);
}

template <int... I>
void installRecorders(std::integer_sequence<int, I...>) {
    ((g_ModuleTable[I].init = recInit<I>, g_ModuleTable[I].terminate = recTerminate<I>), ...);
}

class ModuleTable : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The array and the sequence below both assume 23 rows. With a longer table this copy
        // would run past the array, so change the numbers together.
        std::copy(std::begin(g_ModuleTable), std::end(g_ModuleTable), saved_);
        installRecorders(std::make_integer_sequence<int, 23>());
        g_Log.clear();
        g_FailBit = 0;
    }
    void TearDown() override {
        // Must come before the table is restored: modules still up were started by recorders, and
        // the real end functions would otherwise run for modules that never really started.
        vexDeviceTerminate(0xFFFFFFFFu);
        std::copy(std::begin(saved_), std::end(saved_), g_ModuleTable);
        RuntimeTest::TearDown();
    }
    vexModuleEntry saved_[23];
};

std::vector<std::string> split(const char *list) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = list;; ++p) {
        // The terminator flushes a name just as a comma does, so "a,b" gives two entries and an
        // empty list gives one empty string.
        if (*p == ',' || *p == '\0') {
            out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// The end order is not the start order reversed: callbacks starts first, yet ends third from last.
TEST_F(ModuleTable, StartsInTableOrderAndEndsInItsOwnOrder) {
    ASSERT_EQ(vexDeviceInit(0xFFFFFFFFu), 0);
    EXPECT_EQ(g_Log, split("+callbacks,+file,+debug,+fibre,+thread core,+surface,+extensions,+config,+crypto,+error,"
                           "+memory,+timer,+socket,+secure storage,+vibration,+keyboard,+pointer,+accelerometer,"
                           "+sound,+audio,+video,+GL,+compression"));
    g_Log.clear();
    vexDeviceTerminate(0xFFFFFFFFu);
    EXPECT_EQ(g_Log, split("-video,-audio,-sound,-pointer,-accelerometer,-GL,-vibration,-timer,-secure storage,"
                           "-socket,-config,-error,-memory,-crypto,-extensions,-surface,-keyboard,-debug,-file,"
                           "-compression,-callbacks,-thread core,-fibre"));
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_DEVICE));
}

// The masks split the 23 rows into 9, 13 and 1. Table order holds within a call but not across
// calls, so callbacks, the first row, starts after file here.
TEST_F(ModuleTable, TheLoaderStartsModulesInThreeStages) {
    ASSERT_EQ(vexDeviceInit(kVexInitEarlyMask), 0);
    EXPECT_EQ(g_Log, split("+file,+debug,+fibre,+thread core,+surface,+extensions,+config,+timer,+compression"));
    g_Log.clear();
    ASSERT_EQ(vexDeviceInit(kVexInitLateMask), 0);
    EXPECT_EQ(g_Log, split("+callbacks,+crypto,+error,+socket,+secure storage,+vibration,+keyboard,+pointer,"
                           "+accelerometer,+sound,+audio,+video,+GL"));
    g_Log.clear();
    ASSERT_EQ(vexDeviceInit(VEX_BIT_MEMORY), 0);
    EXPECT_EQ(g_Log, split("+memory"));
    g_Log.clear();
    // Nothing starts twice.
    ASSERT_EQ(vexDeviceInit(0xFFFFFFFFu), 0);
    EXPECT_TRUE(g_Log.empty());
}

struct FailCase {
    uint32_t bit;
    int32_t result;
    // A before of 0 means the failing module is the first row, and that check is skipped.
    uint32_t before, after;  // the modules right before and after it in the table
    bool afterStarted;
};

TEST_F(ModuleTable, AFailingStartStopsOnlyWhereTheTableSaysSo) {
    const FailCase cases[] = {
        {VEX_BIT_TIMER, 1, VEX_BIT_MEMORY, VEX_BIT_SOCKET, false},  // stops: socket never starts
        {VEX_BIT_SOUND, 0, VEX_BIT_ACCELEROMETER, VEX_BIT_AUDIO, true},  // does not stop
        {VEX_BIT_CALLBACKS, 1, 0, VEX_BIT_FILE, false},
        {VEX_BIT_MEMORY, 1, VEX_BIT_ERROR, VEX_BIT_TIMER, false},
        {VEX_BIT_GL, 0, VEX_BIT_VIDEO, VEX_BIT_COMPRESSION, true},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.bit);
        g_FailBit = static_cast<int32_t>(c.bit);
        EXPECT_EQ(vexDeviceInit(0xFFFFFFFFu), c.result);
        // The failing module stays unmarked even where the start goes on and returns 0.
        EXPECT_FALSE(vexDeviceIsInitialised(c.bit));
        if (c.before) {
            EXPECT_TRUE(vexDeviceIsInitialised(c.before));
        }
        EXPECT_EQ(vexDeviceIsInitialised(c.after), c.afterStarted);
        // A stopped start leaves the earlier modules up, so they are ended here to let the next
        // case start from nothing.
        vexDeviceTerminate(0xFFFFFFFFu);
    }
    // The last module failing, which stops nothing, leaves every other one up.
    g_FailBit = static_cast<int32_t>(VEX_BIT_COMPRESSION);
    EXPECT_EQ(vexDeviceInit(0xFFFFFFFFu), 0);
    uint32_t all = 0;
    for (const vexModuleEntry &e : saved_) all |= e.bit;
    // The device bit is added by hand because it belongs to no row of the table.
    EXPECT_EQ(g_vexInitialisedModules, (all & ~VEX_BIT_COMPRESSION) | VEX_BIT_DEVICE);
}

TEST_F(ModuleTable, DisablingKeysSkipAModule) {
    // Config goes up alone first, so the key can be set before sound's turn to start.
    ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
    vexConfigStandinSetInt("DisableSound", 1);
    // A disabled module counts as skipped, not failed: the result is still 0 and audio, the next
    // row, starts.
    ASSERT_EQ(vexDeviceInit(0xFFFFFFFFu), 0);
    EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_SOUND));
    EXPECT_TRUE(vexDeviceIsInitialised(VEX_BIT_AUDIO));
    for (const std::string &s : g_Log) EXPECT_NE(s, "+sound");
    // The recorders stand in for every module's end, the store's included.
    vexConfigTerminate();
}

}  // namespace
