// An image's console output reaches the log as whole lines, long lines split
// at the log's limit, whatever pieces the C library writes them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vex/types.h"

extern "C" {
void _vexConsoleWrite(const char *p, int len);
void _vexConsoleFlush(void);

std::vector<std::string> g_logLines;
VEX_PCS void vexDebugOutputString(const char *text) { g_logLines.emplace_back(text); }
}

namespace {

struct Case {
    const char *what;
    std::vector<std::string> pieces;  // as the C library hands them over
    std::vector<std::string> lines;   // as the log receives them
};

std::vector<Case> cases() {
    const std::string l510(510, 'a'), l511(511, 'b'), l1100(1100, 'c');
    return {
        {"one line", {"hello\n"}, {"hello\n"}},
        {"a line in pieces", {"he", "l", "lo\nwor", "ld\n"}, {"hello\n", "world\n"}},
        {"empty lines", {"\n\n"}, {"\n", "\n"}},
        {"exactly the limit", {l510 + "\n"}, {l510 + "\n"}},
        {"one past the limit", {l511 + "\n"}, {std::string(510, 'b') + "\n", "b\n"}},
        {"two splits", {l1100 + "\n"},
         {std::string(510, 'c') + "\n", std::string(510, 'c') + "\n", std::string(80, 'c') + "\n"}},
        {"unfinished line at the end", {"bye"}, {"bye\n"}},
        {"nothing", {}, {}},
    };
}

TEST(SdkConsole, EmitsWholeLinesAndSplitsLongOnes) {
    for (const Case &c : cases()) {
        g_logLines.clear();
        for (const std::string &p : c.pieces) _vexConsoleWrite(p.data(), static_cast<int>(p.size()));
        _vexConsoleFlush();
        EXPECT_EQ(g_logLines, c.lines) << c.what;
        // Every line handed to the log ends in a line feed and fits its limit.
        for (const std::string &l : g_logLines) {
            EXPECT_LE(l.size(), 511u) << c.what;
            EXPECT_EQ(l.back(), '\n') << c.what;
        }
    }
}

}  // namespace
