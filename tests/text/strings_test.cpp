#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(StrLen, CountsBytesAndTreatsNullAsEmpty) {
    EXPECT_EQ(QyStrLen(nullptr), 0u);
    EXPECT_EQ(QyStrLen(""), 0u);
    EXPECT_EQ(QyStrLen("abc"), 3u);
    EXPECT_EQ(QyStrLen("\xff\x80"), 2u);
}

// Destination buffers start as '#' so that any byte written past the copy
// shows up in the comparison.
TEST(StrCopy, CutsToTheBufferAndReturnsTheSourceLength) {
    struct Row {
        const char *src;
        uint32_t size;
        std::string want;  // all 8 bytes of the destination afterwards
        uint32_t ret;
    };
    const Row rows[] = {
        {"hello", 8, "hello\0##"s, 5},
        {"hello", 6, "hello\0##"s, 5},
        {"hello", 5, "hell\0###"s, 5},
        {"hello", 1, "\0#######"s, 5},
        {"hello", 0, "########"s, 5},
        {"", 4, "\0#######"s, 0},
        {nullptr, 4, "\0#######"s, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.src ? r.src : "(null)") + " size " + std::to_string(r.size));
        char dst[8];
        std::memset(dst, '#', sizeof dst);
        EXPECT_EQ(QyStrCopy(dst, r.src, r.size), r.ret);
        EXPECT_EQ(std::string(dst, sizeof dst), r.want);
    }
    EXPECT_EQ(QyStrCopy(nullptr, "abc", 0), 3u);
}

TEST(StrCat, AppendsWithinTheBufferAndReturnsTheJoinedLength) {
    struct Row {
        std::string dst;  // the 8 bytes before
        const char *src;
        uint32_t size;
        std::string want;  // the 8 bytes after
        uint32_t ret;
    };
    const Row rows[] = {
        {"ab\0#####"s, "cd", 8, "abcd\0###"s, 4},
        {"ab\0#####"s, "cdefgh", 5, "abcd\0###"s, 8},
        {"ab\0#####"s, "cdefgh", 3, "ab\0#####"s, 8},
        {"ab\0#####"s, nullptr, 8, "ab\0#####"s, 2},
        {"\0#######"s, "xyz", 8, "xyz\0####"s, 3},
        // No NUL within size: nothing is written, and the result says the
        // buffer would need size + strlen(src).
        {"abcd\0###"s, "xy", 3, "abcd\0###"s, 5},
        {"abcd\0###"s, "xy", 0, "abcd\0###"s, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.src ? r.src : "(null)") + " size " + std::to_string(r.size));
        char dst[8];
        std::memcpy(dst, r.dst.data(), sizeof dst);
        EXPECT_EQ(QyStrCat(dst, r.src, r.size), r.ret);
        EXPECT_EQ(std::string(dst, sizeof dst), r.want);
    }
}

TEST(StrCaseCmp, FoldsOnlyAsciiLettersAndComparesUnsignedBytes) {
    struct Row {
        const char *a;
        const char *b;
        uint32_t n;  // for QyStrNCaseCmp; QyStrCaseCmp is checked when n is large
        int sign;
    };
    const Row rows[] = {
        {"abc", "ABC", 99, 0},
        {"MemSize", "mEMsIZE", 99, 0},
        {"abc", "abd", 99, -1},
        {"ABD", "abc", 99, 1},
        {"a", "ab", 99, -1},
        {"ab", "a", 99, 1},
        // No folding beyond A-Z: an upper-case accented letter differs.
        {"\xc3\xa9", "\xc3\x89", 99, 1},
        // 0x80 sorts after 'a' as an unsigned byte.
        {"\x80", "a", 99, 1},
        // '[' and '@' are next to the letters but are not letters.
        {"[", "{", 99, -1},
        {"@", "`", 99, -1},
        {"", "", 99, 0},
        {nullptr, "", 99, 0},
        {nullptr, "a", 99, -1},
        {"abcX", "ABCy", 3, 0},
        {"abcX", "ABCy", 4, -1},
        {"abc", "xyz", 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.a ? r.a : "(null)") + " vs " + (r.b ? r.b : "(null)"));
        EXPECT_EQ(sign(QyStrNCaseCmp(r.a, r.b, r.n)), r.sign);
        EXPECT_EQ(sign(QyStrNCaseCmp(r.b, r.a, r.n)), -r.sign);
        if (r.n == 99) {
            EXPECT_EQ(sign(QyStrCaseCmp(r.a, r.b)), r.sign);
        }
    }
}

// Every byte value, so that a locale-aware or signed-char implementation has
// nowhere to hide.
TEST(CaseAndBlanks, OnlyAsciiLettersChangeCaseAndOnlyTheSixBlanksAreBlank) {
    for (int v = 0; v < 256; ++v) {
        char c = static_cast<char>(v);
        bool upper = v >= 'A' && v <= 'Z';
        bool lower = v >= 'a' && v <= 'z';
        EXPECT_EQ(static_cast<unsigned char>(QyToLower(c)), upper ? v + 32 : v) << v;
        EXPECT_EQ(static_cast<unsigned char>(QyToUpper(c)), lower ? v - 32 : v) << v;
        EXPECT_EQ(QyIsBlank(v), v == ' ' || (v >= 9 && v <= 13)) << v;
    }
    EXPECT_FALSE(QyIsBlank(-1));
    EXPECT_FALSE(QyIsBlank(256 + ' '));
}

TEST(HashName, IsDjb2OverSignedBytes) {
    struct Row {
        const char *s;
        uint32_t exact;
        uint32_t noCase;
    };
    const Row rows[] = {
        {nullptr, 5381, 5381},
        {"", 5381, 5381},
        {"a", 177670, 177670},                   // 5381*33 + 97
        {"A", 177638, 177670},                   // 5381*33 + 65, folded to 97
        {"\x80", 177445, 177445},                // 5381*33 - 128
        {"\xC3\xA9", 5857809, 5857809},          // (5381*33 - 61)*33 - 87
        {"VEX", 193473016, 193508952},
        {"VEXMemSize", 1210536370, 2157663826},  // wraps modulo 2^32
        {"vexmemsize", 2157663826, 2157663826},
        {"Caf\xc3\xa9 Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9" "e", 968473820, 1283547452},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.s ? r.s : "(null)");
        EXPECT_EQ(QyHashName(r.s), r.exact);
        EXPECT_EQ(QyHashNameNoCase(r.s), r.noCase);
    }
}

}  // namespace
