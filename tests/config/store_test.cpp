// The store: one entry per setting in order of first assignment, each text
// kept once, the growth rule of both arrays, and a growth that fails in the
// middle of a file.
#include <cstring>
#include <string>
#include <vector>

#include "config/config_internal.h"
#include "config_fixture.h"
#include "memory/memory.h"

namespace {

using Store = ConfigTest;

// The growth seam: passes every request on to vexReallocOS and remembers it;
// from call number failAt on (counting from 1) it refuses instead.
struct Growth {
    std::vector<int32_t> sizes;
    std::vector<int32_t> shows;
    size_t failAt = 0;  // 0: never
};
Growth g_Growth;

void *recordingRealloc(void *ptr, int32_t size, int32_t show) {
    g_Growth.sizes.push_back(size);
    g_Growth.shows.push_back(show);
    if (g_Growth.failAt != 0 && g_Growth.sizes.size() >= g_Growth.failAt) return nullptr;
    return vexReallocOS(ptr, size, show);
}

// What the store holds, to compare stores.
struct Snapshot {
    std::vector<std::pair<uint32_t, std::string>> settings;
    std::string pool;
    bool operator==(const Snapshot &) const = default;
};
Snapshot snapshot() {
    Snapshot s;
    const vexConfigGlobalsRecord *g = vexConfigGlobals;
    for (uint32_t i = 0; i < g->entryCount; ++i) {
        s.settings.emplace_back(g->entries[i].hash, std::string(g->pool + g->entries[i].offset));
    }
    s.pool.assign(g->pool ? g->pool : "", g->poolLength);
    return s;
}

void restartStore() {
    vexConfigTerminate();
    vexConfigInit();
}

TEST_F(Store, EntriesKeepTheirFirstPlaceAndTextsAreKeptOnce) {
    restartStore();
    ASSERT_EQ(read("[VEX]\nA = 1\nB = 1\nC = two\nA = two\nA = 3"), 0);
    const vexConfigGlobalsRecord *g = vexConfigGlobals;
    // The four screen-size settings come first, then A, B, C.
    ASSERT_EQ(g->entryCount, 7u);
    EXPECT_EQ(g->entries[4].hash, vexConfigHash("VEX", "A"));
    EXPECT_EQ(g->entries[5].hash, vexConfigHash("VEX", "B"));
    EXPECT_EQ(g->entries[6].hash, vexConfigHash("VEX", "C"));
    EXPECT_EQ(value("VEX", "A"), "3");
    EXPECT_EQ(value("VEX", "B"), "1");
    // "614400" (twice the same) and "1", "two", "3": the pool never shrinks.
    const char expected[] = "614400\0" "1\0" "two\0" "3";
    EXPECT_EQ(std::string(g->pool, g->poolLength), std::string(expected, sizeof expected));

    // The tail of a text is not that text; a long text is found again too.
    vexConfigSetString("G", "W", "wo", 1);
    EXPECT_EQ(g->poolLength, sizeof expected + 3);
    const std::string big(300, 'b');
    vexConfigSetString("G", "Big1", big.c_str(), 1);
    vexConfigSetString("G", "Big2", big.c_str(), 1);
    EXPECT_EQ(g->poolLength, sizeof expected + 3 + 301);
    EXPECT_EQ(vexConfigFindEntry(vexConfigHash("G", "Big1"))->offset,
              vexConfigFindEntry(vexConfigHash("G", "Big2"))->offset);
}

// A file that repeats keys (in other letter cases too), values and groups:
// every lookup answers the last assignment, the settings keep the place of
// their first assignment, and the pool keeps each text once in order of its
// first appearance.
TEST_F(Store, RepeatsKeepFirstPlacesAndLastValues) {
    restartStore();
    ASSERT_EQ(read("[Game]\n"
                   "Speed = 3\n"
                   "Name = hero\n"
                   "[Sound]\n"
                   "Volume = 3\n"
                   "speed = hero\n"
                   "[game]\n"
                   "SPEED = 7\n"
                   "Level = 3\n"
                   "[Sound]\n"
                   "Volume = 614400\n"
                   "Music = on\n"
                   "[GAME]\n"
                   "name = \"hero\"\n"
                   "Extra = 7\n"),
              0);
    vexConfigSetString("sound", "MUSIC", "off", 0);  // kept: the setting exists
    vexConfigSetString("Other", "Music", "on", 0);
    const struct {
        const char *group, *key, *value;
    } expected[] = {
        {"VEX", "SCREENSIZE", "614400"}, {"VEX", "DispAreaQ", "614400"}, {"VEX", "SCREENSIZE_NQ", "614400"},
        {"VEX", "DispArea", "614400"},   {"Game", "Speed", "7"},         {"Game", "Name", "hero"},
        {"Sound", "Volume", "614400"},   {"Sound", "Speed", "hero"},     {"Game", "Level", "3"},
        {"Sound", "Music", "on"},        {"Game", "Extra", "7"},         {"Other", "Music", "on"},
    };
    const vexConfigGlobalsRecord *g = vexConfigGlobals;
    ASSERT_EQ(g->entryCount, std::size(expected));
    for (uint32_t i = 0; i < g->entryCount; ++i) {
        const auto &e = expected[i];
        EXPECT_EQ(g->entries[i].hash, vexConfigHash(e.group, e.key)) << i;
        EXPECT_STREQ(g->pool + g->entries[i].offset, e.value) << i;
        EXPECT_EQ(value(e.group, e.key), e.value) << e.group << " " << e.key;
        char buf[kVexConfigResultSize];
        ASSERT_EQ(vexConfigGetStringHash(vexConfigHash(e.group, e.key), buf), 0) << i;
        EXPECT_STREQ(buf, e.value);
    }
    const char pool[] = "614400\0" "3\0" "hero\0" "7\0" "on";
    EXPECT_EQ(std::string(g->pool, g->poolLength), std::string(pool, sizeof pool));
    // Texts equal in all but case are two texts; missing settings stay missing.
    EXPECT_EQ(value("Sound", "Name"), "<missing>");
    EXPECT_EQ(value("Game", "Volume"), "<missing>");
    vexConfigSetString("Game", "Shout", "HERO", 1);
    EXPECT_EQ(value("Game", "Shout"), "HERO");
    EXPECT_EQ(value("game", "name"), "hero");
    EXPECT_EQ(g->poolLength, sizeof pool + 5);

    // Emptying the store forgets settings and texts alike.
    vexConfigStandinClear();
    EXPECT_EQ(value("Game", "Speed"), "<missing>");
    vexConfigSetString("Game", "Speed", "hero", 1);
    EXPECT_EQ(g->poolLength, 5u);
    EXPECT_EQ(g->entries[0].offset, 0u);
    EXPECT_EQ(value("Game", "Speed"), "hero");
}

// Enough settings and texts that both indexes grow many times: every
// setting still answers its own value, and a repeated text is not stored
// again.
TEST_F(Store, ManySettingsAndTextsStayFindable) {
    restartStore();
    std::string text = "[Many]\n";
    for (int i = 0; i < 3000; ++i) text += "Key" + std::to_string(i) + " = v" + std::to_string(i % 1000) + "\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(vexConfigGlobals->entryCount, 4u + 3000u);
    size_t texts = std::string("614400").size() + 1;
    for (int i = 0; i < 1000; ++i) texts += std::to_string(i).size() + 2;
    EXPECT_EQ(vexConfigGlobals->poolLength, texts);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(value("many", "KEY" + std::to_string(i)), "v" + std::to_string(i % 1000)) << i;
    }
    EXPECT_EQ(value("Many", "Key3000"), "<missing>");
}

TEST_F(Store, SetStringOverwritesOnlyWhenAsked) {
    EXPECT_EQ(vexConfigSetString("G", "K", "first", 0), 0);
    EXPECT_EQ(vexConfigSetString("G", "K", "second", 0), 0);
    EXPECT_EQ(value("G", "K"), "first");
    EXPECT_EQ(vexConfigSetString("g", "k", "third", 1), 0);
    EXPECT_EQ(value("G", "K"), "third");
    EXPECT_EQ(vexConfigSetString(nullptr, "K", "x", 1), 0);
}

// Room for n elements: capacity c becomes n + c/8 when c > 15, else n + 2.
TEST_F(Store, BothArraysGrowByTheSameRule) {
    restartStore();
    g_Growth = {};
    g_ConfigSeams.reallocOS = recordingRealloc;
    // Eleven pool bytes, the text index (16 slots of 8 bytes), one entry and
    // the entry index (16 slots of 4 bytes).
    vexConfigSetString("G", "K", "abcdefghij", 1);
    EXPECT_EQ(g_Growth.sizes, (std::vector<int32_t>{3, 6, 9, 12, 16 * 8, 3 * 8, 16 * 4}));
    const struct {
        uint32_t count, capacity;
    } entries[] = {{1, 3}, {3, 3}, {4, 6}, {15, 15}, {16, 18}, {19, 21}, {22, 24}, {25, 28}};
    uint32_t stored = 1;
    for (const auto &e : entries) {
        while (stored < e.count) {
            std::string key = "K" + std::to_string(stored++);
            vexConfigSetString("G", key.c_str(), "abcdefghij", 1);
        }
        EXPECT_EQ(vexConfigGlobals->entryCount, e.count);
        EXPECT_EQ(vexConfigGlobals->entryCapacity, e.capacity) << e.count;
    }
    for (int32_t show : g_Growth.shows) EXPECT_EQ(show, 1);  // exhaustion is shown
}

// Whichever growth fails, reading stops at that line, the out-of-memory
// error is recorded, and the store is exactly what the lines before it made.
TEST_F(Store, AGrowthFailureInTheMiddleOfAFileKeepsTheEarlierLines) {
    const std::vector<std::string> lines = {"[VEX]", "A = 1", "B = a value long enough to grow the pool twice",
                                            "B = 1", "{OS = QNX}", "C = 3", "D = the last text of the file"};
    g_ConfigSeams.reallocOS = recordingRealloc;
    // The store after each prefix of the file, and the growths it took.
    std::vector<Snapshot> after;
    std::vector<size_t> calls;
    std::string text;
    for (size_t i = 0; i <= lines.size(); ++i) {
        restartStore();
        g_Growth = {};
        ASSERT_EQ(read(text), 0);
        after.push_back(snapshot());
        calls.push_back(g_Growth.sizes.size());
        if (i < lines.size()) text += lines[i] + "\n";
    }
    ASSERT_GT(calls.back(), calls.front() + 4);
    for (size_t k = calls.front() + 1; k <= calls.back(); ++k) {
        restartStore();
        g_Growth = {};
        g_Growth.failAt = k;
        vexConfigGetError();
        EXPECT_EQ(read(text), 1) << k;
        EXPECT_EQ(vexConfigGetError(), VEX_ERR_NO_MEMORY) << k;
        EXPECT_EQ(g_Growth.sizes.size(), k) << "reading went on after the failure";
        size_t line = 0;
        while (calls[line + 1] < k) ++line;  // the failure fell in line number line
        EXPECT_TRUE(snapshot() == after[line]) << "failed growth " << k << " in line " << line;
    }
    g_Growth = {};
}

TEST_F(Store, EndAndStartAgainGiveAnEmptyStore) {
    ASSERT_EQ(read("[VEX]\nA = 1"), 0);
    vexConfigTerminate();
    EXPECT_EQ(vexConfigGlobals, nullptr);
    EXPECT_EQ(value("VEX", "A"), "<missing>");
    EXPECT_EQ(read("[VEX]\nA = 1"), 1);  // nothing to read into
    vexConfigInit();
    ASSERT_NE(vexConfigGlobals, nullptr);
    EXPECT_EQ(vexConfigGlobals->entryCount, 0u);
    EXPECT_EQ(value("VEX", "A"), "<missing>");
    ASSERT_EQ(read("[VEX]\nA = 2"), 0);
    EXPECT_EQ(value("VEX", "A"), "2");
}

}  // namespace
