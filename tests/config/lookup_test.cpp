// Lookups: integer readings, the errors each lookup records, the two-group
// forms, the "vex" shorthands and the orientation lock.
#include <cstring>
#include <functional>
#include <string>

#include "config_fixture.h"

namespace {

using Lookups = ConfigTest;

// The prefix picks the base: 0x1F is 31, and the leading zero makes 010 octal, 8. The words on,
// true, off and false count as soon as the text starts with them, after blanks and in either case,
// so "online" is 1 and "offset" is 0. A number likewise ends at the first character that does not
// fit: "12abc" is 12.
TEST_F(Lookups, IntegerReadingOfValues) {
    const struct {
        const char *text;
        int32_t result;  // -99: the reading fails
    } cases[] = {
        {"0x1F", 31},   {"010", 8},      {" On", 1},    {"online", 1}, {"TRUE", 1},  {"off", 0},
        {"offset", 0},  {"False", 0},    {"12abc", 12}, {"-7", -7},    {"abc", -99}, {"", -99},
    };
    for (const auto &c : cases) {
        // The marker doubles as the start value, so a failing case also proves that the result was
        // left alone.
        int32_t v = -99;
        EXPECT_EQ(vexConfigGetIntFromString(c.text, &v), c.result == -99 ? 1 : 0) << c.text;
        EXPECT_EQ(v, c.result) << c.text;  // untouched on failure
    }
}

// A null argument gives code 1, with priority 2 in the string lookups but 1 in the integer ones. A
// missing setting gives 4 with priority 0, a value that is no number 6 with priority 2. The hash
// num + 1 stands for a missing setting: the last step of the hash adds the final character, so it
// is the hash of "Nun" in VEX.
TEST_F(Lookups, ErrorsAndTheirPriorities) {
    ASSERT_EQ(read("[VEX]\nNum = 42\nWord = abc"), 0);
    const uint32_t num = vexConfigHash("VEX", "Num");
    char buf[kVexConfigResultSize];
    int32_t v = 0;
    const struct {
        const char *what;
        std::function<vexResult()> call;
        int32_t code, priority;
    } cases[] = {
        {"string: null group", [&] { return vexConfigGetString(nullptr, "Num", buf); }, 1, 2},
        {"string: null key", [&] { return vexConfigGetString("VEX", nullptr, buf); }, 1, 2},
        {"string: null buffer", [&] { return vexConfigGetString("VEX", "Num", nullptr); }, 1, 2},
        {"string by hash: null buffer", [&] { return vexConfigGetStringHash(num, nullptr); }, 1, 2},
        {"string: missing", [&] { return vexConfigGetString("VEX", "Nothing", buf); }, 4, 0},
        {"string by hash: missing", [&] { return vexConfigGetStringHash(num + 1, buf); }, 4, 0},
        {"int: null result", [&] { return vexConfigGetInt("VEX", "Num", nullptr); }, 1, 1},
        {"int by hash: null result", [&] { return vexConfigGetIntHash(num, nullptr); }, 1, 1},
        {"int: missing", [&] { return vexConfigGetInt("VEX", "Nothing", &v); }, 4, 0},
        {"int: not a number", [&] { return vexConfigGetInt("VEX", "Word", &v); }, 6, 2},
        {"int by hash: not a number", [&] { return vexConfigGetIntHash(vexConfigHash("vex", "word"), &v); }, 6, 2},
        {"vex int: missing", [&] { return vexConfigGetIntVEX("Nothing", &v); }, 4, 0},
    };
    for (const auto &c : cases) {
        // Reading the error also clears it, so the code checked below cannot come from the case
        // before.
        vexConfigGetError();
        EXPECT_EQ(c.call(), 1) << c.what;
        EXPECT_EQ(priority(), c.priority) << c.what;
        EXPECT_EQ(vexConfigGetError(), c.code) << c.what;
    }
    EXPECT_EQ(vexConfigGetIntHash(num, &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(vexConfigGetStringVEX("num", buf), 0);
    EXPECT_STREQ(buf, "42");
    EXPECT_EQ(vexConfigGetError(), 0);
}

TEST_F(Lookups, WithoutTheModuleEveryLookupFailsSilently) {
    ASSERT_EQ(read("[VEX]\nNum = 42"), 0);
    // Only the module's bit goes; the stored settings stay, which is why the last line finds 42
    // again once the bit is back.
    g_vexInitialisedModules &= ~VEX_BIT_CONFIG;
    char buf[kVexConfigResultSize];
    int32_t v = 0;
    EXPECT_EQ(vexConfigGetString("VEX", "Num", buf), 1);
    // The null buffer here and the null result below record no argument error, since the module is
    // checked before the arguments.
    EXPECT_EQ(vexConfigGetStringHash(vexConfigHash("VEX", "Num"), nullptr), 1);
    EXPECT_EQ(vexConfigGetInt("VEX", "Num", nullptr), 1);
    EXPECT_EQ(vexConfigGetIntHash(vexConfigHash("VEX", "Num"), &v), 1);
    EXPECT_EQ(vexConfigGetInt2("VEX", "VEX", "Num", &v), 1);
    EXPECT_EQ(vexConfigGet("Num", 7), 7);
    EXPECT_EQ(vexConfigGetError(), 0);
    g_vexInitialisedModules |= VEX_BIT_CONFIG;
    EXPECT_EQ(vexConfigGet("Num", 7), 42);
}

// The value is set directly because the reader would drop one longer than 127 characters. Of the
// 300 characters 255 arrive, index 255 takes the terminator, and index 256 has to keep its fill.
TEST_F(Lookups, ValuesAreCopiedUpTo255Characters) {
    const std::string big(300, 'b');
    vexConfigSetString("VEX", "Big", big.c_str(), 1);
    char buf[kVexConfigResultSize + 1];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(vexConfigGetString("VEX", "Big", buf), 0);
    EXPECT_EQ(std::string(buf), big.substr(0, 255));
    EXPECT_EQ(buf[256], '#');
}

TEST_F(Lookups, ShorthandsForGroupVex) {
    ASSERT_EQ(read("[VEX]\nBig = 256\nTwo = 2\nWord = abc"), 0);
    // 256 is 0x100, whose low byte is 0, so a non-zero setting can read as false. The next line
    // shows that other values are not reduced to 1: test the result for non-zero rather than
    // comparing it with 1.
    EXPECT_EQ(vexConfigGetBool("Big", 1), 0);  // the low 8 bits
    EXPECT_EQ(vexConfigGetBool("Two", 0), 2);
    EXPECT_EQ(vexConfigGetBool("Missing", 1), 1);
    vexConfigGetError();
    EXPECT_EQ(vexConfigGet("Word", -3), -3);
    EXPECT_EQ(vexConfigGetError(), 6);
    EXPECT_EQ(priority(), 2);
}

TEST_F(Lookups, TheFirstOfTwoGroupsThatHasTheSetting) {
    ASSERT_EQ(read("[A]\nText = first\nWord = abc\n[B]\nText = second\nOnly = b\nWord = 7"), 0);
    char buf[kVexConfigResultSize];
    ASSERT_EQ(vexConfigGetString2("A", "B", "Text", buf), 0);
    EXPECT_STREQ(buf, "first");
    ASSERT_EQ(vexConfigGetString2("A", "B", "Only", buf), 0);
    EXPECT_STREQ(buf, "b");
    // A null second group means that only the first is searched.
    EXPECT_EQ(vexConfigGetString2("A", nullptr, "Only", buf), 1);
    int32_t v = 0;
    vexConfigGetError();
    ASSERT_EQ(vexConfigGetInt2("A", "B", "Word", &v), 0);  // A's is no number: B's is taken
    EXPECT_EQ(v, 7);
    // The call succeeded, yet the failed reading of A's "abc" stays recorded. A recorded error
    // therefore does not mean that the two-group lookup failed.
    EXPECT_EQ(vexConfigGetError(), 6);
    EXPECT_EQ(vexConfigGetInt2("A", nullptr, "Word", &v), 1);
    EXPECT_EQ(vexConfigGetInt2("A", "B", "Word", nullptr), 1);
    EXPECT_EQ(vexConfigGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(priority(), 1);
}

// The five words stand for 0 to 4, in either case. Numbers are accepted too, but only up to 2: "3"
// gives 0, so the two fixed locks can be reached by word alone. Whatever is neither a known word
// nor such a number means no lock.
TEST_F(Lookups, OrientationLock) {
    const struct {
        const char *value;  // null: no setting
        int32_t lock;
    } cases[] = {
        {nullptr, 0},    {"Free", 0},    {"Portrait", 1},      {"landscape", 2}, {"FIXEDportrait", 3},
        {"FixedLandscape", 4}, {"2", 2}, {"0x1", 1},           {"3", 0},         {"-1", 0},
        {"Sideways", 0},
    };
    for (const auto &c : cases) {
        vexConfigStandinClear();
        if (c.value) vexConfigSetString("vex", "DispFixRot", c.value, 1);
        EXPECT_EQ(vexConfigGetSurfaceOrientationLock(), c.lock) << (c.value ? c.value : "(none)");
    }
    // Neither the absent setting nor "Sideways" recorded an error, unlike a plain integer lookup
    // of the same setting.
    EXPECT_EQ(vexConfigGetError(), 0);
}

}  // namespace
