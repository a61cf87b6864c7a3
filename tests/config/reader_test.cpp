// The reader: line classes, the assignment forms, limits of lines, keys and
// values, groups, and what one source leaves to the next.
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using Reader = ConfigTest;

const std::string kMissing = "<missing>";

struct Case {
    const char *what;
    std::string text;
    std::string group, key;
    std::string expected;
};

std::string rep(char c, size_t n) { return std::string(n, c); }

TEST_F(Reader, LinesAsTheFormatDefinesThem) {
    const std::string k127 = rep('k', 127), k128 = rep('k', 128), v127 = rep('v', 127), v128 = rep('v', 128);
    const std::string g127 = rep('g', 127), g128 = rep('g', 128);
    // None of these texts ends in a line feed: the last line counts anyway.
    const std::vector<Case> cases = {
        {"comment after a value", "[VEX]\nSysStackSize = 65536 # comment", "VEX", "SysStackSize", "65536"},
        {"// cuts a plain value", "[VEX]\nSplashScreenFile = a//b", "VEX", "SplashScreenFile", "a"},
        {"# inside quotes stays", "[VEX]\nSplashScreenFile = \"a # b\"", "VEX", "SplashScreenFile", "a # b"},
        {"after the closing quote", "[VEX]\nSplashScreenFile = \"x\" // comment", "VEX", "SplashScreenFile", "x"},
        {"# is cut before //", "[VEX]\nK = 1 // c # d", "VEX", "K", "1"},
        {"quotes keep leading blanks", "[VEX]\nK = \"  a  \"", "VEX", "K", "  a"},
        {"plain value keeps inner blanks", "[VEX]\nK =   a  b   ", "VEX", "K", "a  b"},
        {"unclosed quote", "[VEX]\nK = \"open", "VEX", "K", "open"},
        {"empty quotes are a plain value", "[VEX]\nK = \"\"", "VEX", "K", "\"\""},
        {"= inside a value", "[VEX]\nK = a = b", "VEX", "K", "a = b"},
        {"tab before =", "[VEX]\nK\t= v", "VEX", "K", "v"},
        {"escapes", "[VEX]\nK = a\\tb\\nc\\q\\", "VEX", "K", "a\tb\nc\\q\\"},
        {"escape scan restarts after the pair", "[VEX]\nK = \\\\n", "VEX", "K", "\\\n"},
        {"carriage returns vanish", "[VEX]\r\nK = a\rb\r\n", "VEX", "K", "ab"},
        {"no = at all", "[VEX]\nK", "VEX", "K", kMissing},
        {"no key", "[VEX]\n= v", "VEX", "", kMissing},
        {"nothing after =", "[VEX]\nK =   ", "VEX", "K", kMissing},
        {"comment lines", "[VEX]\n// K = 1\n  # K = 2", "VEX", "K", kMissing},
        {"value of 127", "[VEX]\nK = " + v127, "VEX", "K", v127},
        {"value of 128", "[VEX]\nK = " + v128, "VEX", "K", kMissing},
        {"quoted value of 127", "[VEX]\nK = \"" + v127 + "\"", "VEX", "K", v127},
        {"quoted value of 128", "[VEX]\nK = \"" + v128 + "\"", "VEX", "K", kMissing},
        {"key of 127", "[VEX]\n" + k127 + " = 1", "VEX", k127, "1"},
        {"key of 128", "[VEX]\n" + k128 + " = 1", "VEX", k128, kMissing},
        {"no group yet", "K = 1", "VEX", "K", kMissing},
        {"empty group", "[VEX]\n[]\nK = 1", "VEX", "K", kMissing},
        {"group of 128", "[VEX]\n[" + g128 + "]\nK = 1", "VEX", "K", kMissing},
        {"group of 127", "[" + g127 + "]\nK = 1", g127, "K", "1"},
        {"group without ]", "[VEX\nK = 1", "VEX", "K", "1"},
        {"blanks belong to the group", "[ VEX ]\nK = 1", "VEX", "K", kMissing},
        {"valid group after an invalid one", "[]\nK = 1\n[VEX]\nK = 2", "VEX", "K", "2"},
        {"later assignment wins", "[VEX]\nK = 1\nK = 2", "VEX", "K", "2"},
        {"groups and keys fold A-Z", "[VEX]\nMemSize = 1\n[vex]\nMEMSIZE = 2", "Vex", "memsize", "2"},
        {"only the concatenation counts", "[A]\nBC = 1\n[AB]\nC = 2", "A", "BC", "2"},
        {"a tab is part of a key", "[VEX]\nK\tX = v", "VEX", "K\tX", "v"},
        {"a space inside a key", "[VEX]\nK X = v", "VEX", "K X", kMissing},
        {"every blank around =", "[VEX]\n\v K\f=\t\v v", "VEX", "K", "v"},
        {"key of 130 before =", "[VEX]\n" + rep('k', 130) + "=1", "VEX", rep('k', 130), kMissing},
        {"key of 129 before =", "[VEX]\n" + rep('k', 129) + "=1", "VEX", rep('k', 129), kMissing},
        {"blanks count before the limit", "[VEX]\nK = " + v127 + "  ", "VEX", "K", kMissing},
        {"127 with one blank", "[VEX]\nK = " + rep('v', 126) + " ", "VEX", "K", rep('v', 126)},
    };
    for (const Case &c : cases) {
        vexConfigStandinClear();
        EXPECT_EQ(read(c.text), 0) << c.what;
        EXPECT_EQ(value(c.group, c.key), c.expected) << c.what;
    }
}

// A line of 1023 characters is whole; from 1024 on, the rest is a line of its
// own. A "[" that becomes a line by itself drops the group, which shows where
// the cut fell.
TEST_F(Reader, LinesAreCutAfter1023Characters) {
    const std::string comment = "#" + rep('c', 1022);
    const struct {
        const char *what;
        std::string text;
        std::string key, expected;
    } cases[] = {
        {"1023: one comment line", "[VEX]\n" + comment + "\nK = 1", "K", "1"},
        {"1024: its last character is a line", "[VEX]\n" + comment + "[\nK = 1", "K", kMissing},
        {"1500: a line of 477 follows", "[VEX]\n" + comment + "Tail = 7 #" + rep('x', 467), "Tail", "7"},
    };
    for (const auto &c : cases) {
        vexConfigStandinClear();
        EXPECT_EQ(read(c.text), 0) << c.what;
        EXPECT_EQ(value("VEX", c.key), c.expected) << c.what;
    }
}

// With only carriage returns between "lines" the whole file is one line, cut
// every 1023 characters that are not carriage returns.
TEST_F(Reader, ACarriageReturnOnlyFileIsOneLineCutEvery1023Characters) {
    auto chunk = [](const std::string &start) { return start + rep('f', 1023 - start.size()); };
    const std::string lines = chunk("[VEX]") + chunk("A = 1 #") + chunk("B = 2 #") + "C = 3";
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i % 3 == 2) text += '\r';  // inside every assignment, and on no boundary in particular
    }
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(value("VEX", "A"), "1");
    EXPECT_EQ(value("VEX", "B"), "2");
    EXPECT_EQ(value("VEX", "C"), "3");
}

// Bytes 0x80-0xFF hash as negative numbers on every build, and are not case
// folded: h = 5381; 'a': 5381*33 + 97 = 177670; 0x80: 177670*33 - 128 =
// 5862982; 0xFF: 5862982*33 - 1 = 193478405.
TEST_F(Reader, HighBytesInKeysHashAsSignedBytes) {
    ASSERT_EQ(read("[A]\n\x80\xFF = 9\n\xC9 = 1\n\xE9 = 2"), 0);
    EXPECT_EQ(vexConfigHash("a", "\x80\xFF"), 193478405u);
    int32_t v = 0;
    ASSERT_EQ(vexConfigGetIntHash(193478405u, &v), 0);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(value("a", "\xC9"), "1");
    EXPECT_EQ(value("a", "\xE9"), "2");
}

// Every source starts with no group and the condition true; its settings
// stay for the next.
TEST_F(Reader, EachSourceStartsAfreshButSettingsStay) {
    ASSERT_EQ(read("[VEX]\nA = 1\n{CLASS = nothing}\nB = 1"), 0);
    ASSERT_EQ(read("C = 1\n[VEX]\nD = 1\nA = 2"), 0);
    EXPECT_EQ(value("VEX", "A"), "2");
    EXPECT_EQ(value("VEX", "B"), kMissing);
    EXPECT_EQ(value("VEX", "C"), kMissing);
    EXPECT_EQ(value("VEX", "D"), "1");
}

TEST_F(Reader, ANullSourceIsAnArgumentError) {
    EXPECT_EQ(vexConfigReadSource(nullptr, "QNX", "QNX", 1), 1);
    EXPECT_EQ(vexConfigGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(priority(), 2);
    vexConfigSource noOps = {nullptr, nullptr, nullptr};
    EXPECT_EQ(vexConfigReadSource(&noOps, "QNX", "QNX", 1), 1);
    EXPECT_EQ(vexConfigGetError(), VEX_ERR_ARGUMENT);
    // Malformed lines are never reported.
    EXPECT_EQ(read("[\n{\nK\n= 1\n{[x] y ?? z}\n[VEX]\nK = [VEX] nothing + 1"), 0);
}

// A source that answers -1 without ever saying it is at its end still ends.
TEST_F(Reader, ASourceThatRunsDryEndsTheReading) {
    vexConfigSource source = {[](void *) -> int32_t { return -1; }, [](void *) -> vexBool { return 0; }, nullptr};
    EXPECT_EQ(vexConfigReadSource(&source, "QNX", "QNX", 1), 0);
}

}  // namespace
