/*
 * Checks how a text script of timed input becomes a list of entries, and how a finished list is
 * handed over. Most tests feed a string to vexInputScriptParse and compare either the records or
 * the exact error line and message. The last two go through a file, and the final one also stores
 * the entries with vexInputScriptSet and takes them back. Key names are resolved by a function
 * registered for the whole process, so tests that depend on it hold a KeyNames object, which
 * unregisters it at the end of its scope.
 */
#include "platform/services/input_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Key names as the keyboard's table would resolve them, for these tests.
int32_t testKeyNames(const char *name) {
    struct Name {
        const char *name;
        int32_t symbol;
    };
    // Both cases of the letter A give one symbol. "G", "F13" and "Escape" have no entry, and the
    // refusal cases further down depend on that.
    static const Name names[] = {{"A", 0x61}, {"a", 0x61}, {"7", 0x37}, {"Esc", 0xF01B},
                                 {"F12", 0xF0C9}, {"Backspace", 0xF008}, {"Space", 0x20}};
    for (const Name &n : names)
        if (std::string(name) == n.name) return n.symbol;
    // A result of 0 stands for an unknown name, so no real key may have the symbol 0. The
    // comparison is exact, including upper and lower case.
    return 0;
}

// The test's table for as long as it lives; none afterwards.
struct KeyNames {
    explicit KeyNames(int32_t (*resolver)(const char *)) { vexInputScriptSetKeyNames(resolver); }
    // Running in the destructor, the reset also happens when an ASSERT leaves the test early, so
    // no later test inherits the table.
    ~KeyNames() { vexInputScriptSetKeyNames(nullptr); }
};

// One line alone, parsed: the entry it gives.
vexInputEntry one(const std::string &line) {
    std::vector<vexInputEntry> got;
    // The line starts at -1, a value no parse reports in these tests, so a stale error cannot pass
    // for a real one.
    vexInputScriptError error{-1, ""};
    EXPECT_EQ(vexInputScriptParse(line, &got, &error), 0) << line << ": " << error.what;
    EXPECT_EQ(got.size(), 1u) << line;
    // The EXPECT checks above do not stop the function, so an empty result has to be caught here
    // before it is indexed.
    return got.empty() ? vexInputEntry{} : got[0];
}

// What code, id and flags hold depends on the kind. A key has its symbol in id and 1 in flags when
// pressed. A touch has 0, 1 or 2 in code for down, move or up, and its ID in id. A mouse line has
// 1 in code for a move and the button's state in flags.
struct Good {
    const char *line;
    int32_t whenKind, when, action, kind, code, id, flags, x, y;
};

TEST(InputScript, GoodLinesGiveTheirRecords) {
    KeyNames names(testKeyNames);
    const int32_t E = VEX_INPUT_EVENT;
    // The cases include the limits that are still accepted (2147483647 for a time or touch ID,
    // 16383 for a coordinate, 0xFFFF for a key symbol), runs of blanks and tabs, a carriage return
    // at the end, and a # that is text because it stands inside quotes.
    const Good cases[] = {
        {"0 key down A", VEX_INPUT_AT_MS, 0, E, VEX_EVENT_KEY, 0, 0x61, 1, 0, 0},
        {"+25 key up a", VEX_INPUT_AFTER_MS, 25, E, VEX_EVENT_KEY, 0, 0x61, 0, 0, 0},
        {"f3 key down 7", VEX_INPUT_AT_FRAME, 3, E, VEX_EVENT_KEY, 0, 0x37, 1, 0, 0},
        {"10 key down Esc", VEX_INPUT_AT_MS, 10, E, VEX_EVENT_KEY, 0, 0xF01B, 1, 0, 0},
        {"10 key down F12", VEX_INPUT_AT_MS, 10, E, VEX_EVENT_KEY, 0, 0xF0C9, 1, 0, 0},
        {"10 key up Backspace", VEX_INPUT_AT_MS, 10, E, VEX_EVENT_KEY, 0, 0xF008, 0, 0, 0},
        {"10 key down 0x48", VEX_INPUT_AT_MS, 10, E, VEX_EVENT_KEY, 0, 0x48, 1, 0, 0},
        {"10 key down 0xffFF", VEX_INPUT_AT_MS, 10, E, VEX_EVENT_KEY, 0, 0xFFFF, 1, 0, 0},
        {"2147483647 quit", VEX_INPUT_AT_MS, 2147483647, E, VEX_EVENT_EXIT_REQUEST, 0, 0, 0, 0, 0},
        {"\t+0\tmouse  down 5 16383 # press", VEX_INPUT_AFTER_MS, 0, E, VEX_EVENT_POINTER, 0, 0, 1, 5, 16383},
        {"5 mouse move 0 0", VEX_INPUT_AT_MS, 5, E, VEX_EVENT_POINTER, 1, 0, 0, 0, 0},
        {"5 touch down 0 10 20", VEX_INPUT_AT_MS, 5, E, VEX_EVENT_TOUCH, 0, 0, 0, 10, 20},
        {"5 touch move 2147483647 1 2", VEX_INPUT_AT_MS, 5, E, VEX_EVENT_TOUCH, 1, 2147483647, 0, 1, 2},
        {"5 touch up 3 1 2\r", VEX_INPUT_AT_MS, 5, E, VEX_EVENT_TOUCH, 2, 3, 0, 1, 2},
        {"f0 focus lost", VEX_INPUT_AT_FRAME, 0, E, VEX_EVENT_FOCUS, 0, 0, 0, 0, 0},
        {"f0 focus gained", VEX_INPUT_AT_FRAME, 0, E, VEX_EVENT_FOCUS, 1, 0, 0, 0, 0},
        {"0 text \"# not a comment\"", VEX_INPUT_AT_MS, 0, VEX_INPUT_TEXT, 0, 0, 0, 0, 0, 0},
    };
    for (const Good &c : cases) {
        SCOPED_TRACE(c.line);
        const vexInputEntry e = one(c.line);
        EXPECT_EQ(e.line, 1);
        EXPECT_EQ(e.whenKind, c.whenKind);
        EXPECT_EQ(e.when, c.when);
        EXPECT_EQ(e.action, c.action);
        // For a text line the event part is expected to stay all zero, as the content travels in
        // the entry's text.
        EXPECT_EQ(e.event.kind, c.kind);
        EXPECT_EQ(e.event.code, c.code);
        EXPECT_EQ(e.event.id, c.id);
        EXPECT_EQ(e.event.flags, c.flags);
        EXPECT_EQ(e.event.x, c.x);
        EXPECT_EQ(e.event.y, c.y);
    }
}

TEST(InputScript, TextIsStoredAsUtf16WithItsEscapes) {
    struct Case {
        const char *line;
        std::u16string text;
    };
    // An empty string is still an entry. In the last case the input is raw UTF-8: the two bytes C3
    // A9 become the single unit U+00E9, and the three bytes E2 82 AC become U+20AC.
    const Case cases[] = {
        {"0 text \"hi there\"", u"hi there"},
        {"0 text \"\"", u""},
        {"0 text \"a\\\"b\\\\c\\nd\"", u"a\"b\\c\nd"},
        {"0 text \"\\u00e9\\uFFFD\"", u"\u00e9\uFFFD"},
        {"0 text \"caf\xC3\xA9 \xE2\x82\xAC\"", u"caf\u00e9 \u20ac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const vexInputEntry e = one(c.line);
        EXPECT_EQ(e.action, VEX_INPUT_TEXT);
        EXPECT_TRUE(e.text == c.text);
    }
}

TEST(InputScript, TiltIsReadAndKeptInMetresPerSecondSquared) {
    // The numbers come back as written, with no conversion to multiples of g. -200 is the lowest
    // value accepted.
    const vexInputEntry e = one("0 tilt 0 -9.81 -200");
    EXPECT_EQ(e.event.kind, VEX_EVENT_ACCELEROMETER);
    EXPECT_FLOAT_EQ(e.event.ax, 0.0f);
    EXPECT_FLOAT_EQ(e.event.ay, -9.81f);
    EXPECT_FLOAT_EQ(e.event.az, -200.0f);
}

TEST(InputScript, AWholeScriptKeepsLinesOrderAndTheMouseButtonHeld) {
    const std::string script =
        "# start\n"
        "\n"
        "100 mouse down 1 1\n"
        "  +50 mouse move 2 2   # dragging\n"
        "150 mouse up 3 3\n"
        "f2 mouse move 4 4\n"
        "150 quit\n";
    std::vector<vexInputEntry> got;
    vexInputScriptError error{};
    ASSERT_EQ(vexInputScriptParse(script, &got, &error), 0) << error.what;
    ASSERT_EQ(got.size(), 5u);
    const int32_t lines[] = {3, 4, 5, 6, 7};
    const int32_t buttons[] = {1, 1, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].line, lines[i]);
        EXPECT_EQ(got[i].event.flags, buttons[i]) << "line " << lines[i];
    }
    EXPECT_EQ(got[4].line, 7);
    EXPECT_EQ(got[4].event.kind, VEX_EVENT_EXIT_REQUEST);
}

TEST(InputScript, BadLinesAreRefusedWithTheLineAndWhatIsWrong) {
    // With a table set, "Escape" and "F13" are refused because the resolver returns 0 for them.
    KeyNames names(testKeyNames);
    struct Bad {
        const char *script;
        int32_t line;
        const char *what;
    };
    // Times show how the messages are told apart: "+-5" does not begin like a time, "12ms" does
    // but is no whole number, and 2147483648 is one too large. Among the strings, C0 AF is an
    // overlong form that UTF-8 forbids, whereas F0 9F 98 80 is valid but needs two UTF-16 units.
    // In the last case 100 + 30 gives 130, the frame line leaves that clock alone, and so 120 goes
    // back.
    const Bad cases[] = {
        {"0 jump", 1, "unknown event \"jump\" (key, text, mouse, touch, tilt, focus or quit)"},
        {"soon quit", 1, "unknown time \"soon\" (N, +N or fN)"},
        {"+-5 quit", 1, "unknown time \"+-5\" (N, +N or fN)"},
        {"f quit", 1, "unknown time \"f\" (N, +N or fN)"},
        {"-1 quit", 1, "unknown time \"-1\" (N, +N or fN)"},
        {"12ms quit", 1, "time \"12ms\" is not a whole number"},
        {"2147483648 quit", 1, "time 2147483648 is out of range (0 to 2147483647)"},
        {"f99999999999 quit", 1, "frame 99999999999 is out of range (0 to 2147483647)"},
        {"100", 1, "an event must follow the time"},
        {"0 quit now", 1, "quit takes nothing after it"},
        {"0 key down", 1, "key takes down or up, then a key"},
        {"0 key press A", 1, "key takes down or up, then a key"},
        {"0 key down A B", 1, "key takes down or up, then a key"},
        {"0 key down Escape", 1, "unknown key \"Escape\""},
        {"0 key down F13", 1, "unknown key \"F13\""},
        {"0 key down 0x10000", 1, "key symbol 0x10000 is out of range (0x1 to 0xFFFF)"},
        {"0 key down 0x0", 1, "key symbol 0x0 is out of range (0x1 to 0xFFFF)"},
        {"0 mouse down 1", 1, "mouse takes down, up or move, then X Y"},
        {"0 mouse click 1 2", 1, "mouse takes down, up or move, then X Y"},
        {"0 mouse move 16384 0", 1, "X 16384 is out of range (0 to 16383)"},
        {"0 mouse move 0 -3", 1, "Y -3 is out of range (0 to 16383)"},
        {"0 touch down -1 5 5", 1, "touch ID -1 is out of range (0 to 2147483647)"},
        {"0 touch down 1 5", 1, "touch takes down, move or up, then ID X Y"},
        {"0 touch down 1 5 1.5", 1, "Y \"1.5\" is not a whole number"},
        {"0 tilt 1 2", 1, "tilt takes AX AY AZ in m/s^2"},
        {"0 tilt 1 2 nan", 1, "AZ \"nan\" is not a number"},
        {"0 tilt 1e3 2 3", 1, "AX \"1e3\" is not a number"},
        {"0 tilt 0 200.5 0", 1, "AY 200.5 is out of range (-200 to 200 m/s^2)"},
        {"0 focus", 1, "focus takes lost or gained"},
        {"0 focus regained", 1, "focus takes lost or gained"},
        {"0 text hello", 1, "text takes one quoted string"},
        {"0 text \"a\" \"b\"", 1, "text takes one quoted string"},
        {"0 text \"open", 1, "the string is not closed"},
        {"0 text \"ends in \\\"", 1, "the string is not closed"},
        {"0 text \"a\"b", 1, "a blank must follow the closing quote"},
        {"0 text \"\\t\"", 1, "unknown escape \\t (\\\" \\\\ \\n \\uXXXX)"},
        {"0 text \"\\u12\"", 1, "\\u needs four hex digits"},
        {"0 text \"\\uD83D\"", 1, "\\uD83D is half of a surrogate pair"},
        {"0 text \"\xF0\x9F\x98\x80\"", 1, "the string holds a character beyond U+FFFF"},
        {"0 text \"\xC3\"", 1, "the string is not valid UTF-8"},
        {"0 text \"\xC0\xAF\"", 1, "the string is not valid UTF-8"},
        {"0 text \"tab\there\"", 1, "a control character in the string (\\n writes a line feed)"},
        {"0 \"key\" down A", 1, "unknown event \"key\" (key, text, mouse, touch, tilt, focus or quit)"},
        {"0 key down \"A\"", 1, "key takes down or up, then a key"},
        {"0 quit\n# fine\n\n0 jump\x01", 4, "unknown event \"jump\\x01\" (key, text, mouse, touch, tilt, focus or quit)"},
        {"100 quit\n50 quit", 2, "time 50 goes back before 100"},
        {"100 quit\n+30 quit\nf9 quit\n120 quit", 4, "time 120 goes back before 130"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<vexInputEntry> got;
        vexInputScriptError error{-1, ""};
        EXPECT_EQ(vexInputScriptParse(c.script, &got, &error), 1);
        EXPECT_EQ(error.line, c.line);
        // The message is compared in full, so any change to the parser's wording has to be made in
        // the table as well.
        EXPECT_EQ(error.what, c.what);
        // One bad line refuses the whole script: "100 quit" followed by "50 quit" yields no
        // entries, although the first line is good.
        EXPECT_TRUE(got.empty());
    }
}

TEST(InputScript, KeyNamesGoThroughTheTableWhenOneIsSet) {
    struct Case {
        // A std::string and not a plain pointer, because one case carries a NUL byte within its
        // length.
        std::string line;
        bool table;
        int32_t symbol;  // 0: refused as an unknown key
    };
    // The last line is 14 characters and a NUL. A resolver that takes a C string would see just
    // "Esc" and find it, so the parser itself has to notice the extra byte. Without a table, "G"
    // and "g" both give 0x67, the lower-case letter.
    const Case cases[] = {
        // Without a table a single letter or digit is its own key...
        {"0 key down G", false, 0x67}, {"0 key down g", false, 0x67}, {"0 key down 3", false, 0x33},
        {"0 key down Esc", false, 0}, {"0 key down 0xF01B", false, 0xF01B},
        // ...with one every name is the table's, a symbol still a symbol.
        {"0 key down Esc", true, 0xF01B}, {"0 key down G", true, 0}, {"0 key down 0x48", true, 0x48},
        {std::string("0 key down Esc\0", 15), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        KeyNames names(c.table ? testKeyNames : nullptr);
        std::vector<vexInputEntry> got;
        vexInputScriptError error{-1, ""};
        const int32_t r = vexInputScriptParse(c.line, &got, &error);
        if (c.symbol == 0) {
            EXPECT_EQ(r, 1);
            // rfind with position 0 can match only at the start, so this tests for the prefix and
            // leaves the quoted name open.
            EXPECT_EQ(error.what.rfind("unknown key ", 0), 0u) << error.what;
        } else {
            // This has to be an ASSERT, since the next line indexes the first entry.
            ASSERT_EQ(r, 0) << error.what;
            EXPECT_EQ(got[0].event.id, c.symbol);
        }
    }
}

TEST(InputScript, AFileThatCannotBeReadSaysWhy) {
    std::vector<vexInputEntry> got;
    vexInputScriptError error{-1, ""};
    EXPECT_EQ(vexInputScriptRead("/nonexistent/script.txt", &got, &error), 1);
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.what, "No such file or directory");
    // The root directory exists but cannot be read as a file, so the system's reason differs from
    // that of a missing path.
    EXPECT_EQ(vexInputScriptRead("/", &got, &error), 1);
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.what, "Is a directory");
}

TEST(InputScript, AFileIsReadWholeAndTheScriptIsTakenOnce) {
    char path[] = "/tmp/input_script_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    KeyNames names(testKeyNames);
    const char text[] = "0 key down Space\n+10 key up Space";
    // One byte less than the array leaves out the literal's NUL. The text ends without a line
    // feed, so the last line must be parsed without one.
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    std::vector<vexInputEntry> got;
    vexInputScriptError error{};
    EXPECT_EQ(vexInputScriptRead(path, &got, &error), 0) << error.what;
    // The file is removed before the ASSERT below, which could otherwise end the test and leave it
    // in /tmp.
    unlink(path);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].line, 2);
    EXPECT_EQ(got[1].event.id, 0x20);

    vexInputScriptSet(got);
    EXPECT_EQ(vexInputScriptTake().size(), 2u);
    // The first take hands over both entries and empties the store, so a script cannot be played a
    // second time by taking it again.
    EXPECT_TRUE(vexInputScriptTake().empty());
}

}  // namespace
