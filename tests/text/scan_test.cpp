/*
 * Checks QySscanf and QyVsscanf by scanning short texts into targets with known start values, then
 * comparing the returned count and what was stored. For most tables checkRows gives a row a fresh
 * Fields, runs its call and has render turn the changed fields into a text such as "i=1 j=2", so a
 * stray write shows up as well as a missing one. Integer length modifiers and floats have row
 * types of their own, because there the type of the target differs from row to row. The remaining
 * tests cover long input, null arguments and the formats used for configuration lines.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

// render leaves out a field that still holds its start value, so a row that really scanned -12345
// would look as if nothing had been stored.
constexpr int kUnset = -12345;
// The same holds here: no row can expect 3735928559 in an unsigned field.
constexpr unsigned kUnsetU = 0xDEADBEEFu;
constexpr char kFill = '\x7f';  // in no row's text

// Everything a row may scan into. Ints and unsigneds start at values no row
// produces, buffers start as kFill, so render() shows exactly what was written,
// including a NUL or a byte too many.
struct Fields {
    // The 160 bytes hold the widest of the long reads, 129 characters and a NUL, with filler left
    // behind them. Rows with a plain %s or %[, and the one with %893[, fit because their texts are
    // short; keep new ones short too.
    int i = kUnset, j = kUnset, k = kUnset, m = kUnset, n = kUnset;
    unsigned u = kUnsetU, v = kUnsetU, w = kUnsetU;
    char a[160], b[160], c[160], d[160];
    Fields() {
        // After this no buffer holds a NUL, so none can be read as a C string until a scan has
        // stored one.
        for (char *buf : {a, b, c, d}) std::memset(buf, kFill, sizeof a);
    }
};

std::string renderBuffer(const char *buf) {
    std::string out;
    // The size check is needed as well as the filler check, since a buffer that was written to its
    // end has no filler to stop at.
    for (size_t x = 0; x < sizeof Fields::a && buf[x] != kFill; ++x) {
        // Where char is signed, a byte such as 0xc3 would be negative, fail the range test below
        // as wanted but print as ffffffc3; the cast keeps it at two hex digits.
        unsigned char ch = static_cast<unsigned char>(buf[x]);
        char hex[8];
        // The NUL is shown and the loop goes on, so %s storing "hello" renders as hello\0 while %c
        // storing the same letters renders without it. Bytes written after the NUL show too.
        if (ch == 0) out += "\\0";
        else if (ch == '\t') out += "\\t";
        else if (ch < 0x20 || ch >= 0x7f) out += (std::snprintf(hex, sizeof hex, "\\x%02x", ch), hex);
        else out += static_cast<char>(ch);
    }
    return out;
}

// The order is fixed: ints, then unsigneds, then buffers, by name within each group. A row's
// wanted text must follow it and not the order of the arguments, which is why "%x%n" expects "n=2
// u=0".
std::string render(const Fields &f) {
    std::string out;
    auto add = [&out](const std::string &s) { out += (out.empty() ? "" : " ") + s; };
    const std::pair<const char *, int> ints[] = {{"i", f.i}, {"j", f.j}, {"k", f.k}, {"m", f.m}, {"n", f.n}};
    for (const auto &[name, value] : ints) {
        if (value != kUnset) add(std::string(name) + "=" + std::to_string(value));
    }
    const std::pair<const char *, unsigned> uns[] = {{"u", f.u}, {"v", f.v}, {"w", f.w}};
    for (const auto &[name, value] : uns) {
        if (value != kUnsetU) add(std::string(name) + "=" + std::to_string(value));
    }
    const std::pair<const char *, const char *> bufs[] = {{"a", f.a}, {"b", f.b}, {"c", f.c}, {"d", f.d}};
    for (const auto &[name, buf] : bufs) {
        // The first byte decides whether a buffer was written. A failed conversion that stored
        // just a NUL would appear as a=[\0] and fail its row.
        if (buf[0] != kFill) add(std::string(name) + "=[" + renderBuffer(buf) + "]");
    }
    return out;
}

// The lambda gets its targets through the Fields parameter because a plain function pointer cannot
// capture them. ret is the number of values assigned, or -1 when the text ran out before the first
// conversion.
struct Row {
    const char *text;
    const char *fmt;
    int (*call)(Fields &);
    int ret;
    const char *want;  // render() of the fields afterwards
};

// For formats the compiler's format check rejects on purpose.
int unchecked(const char *text, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = QyVsscanf(text, fmt, ap);
    va_end(ap);
    return r;
}

// A row's targets are written as &f.i or f.a, where f is the lambda's own parameter, so they mean
// something only inside this macro. Text and format are used twice, once in the call and once as
// data for the failure message.
#define S(text, fmt, ret, want, ...) \
    Row { text, fmt, [](Fields &f) { return QySscanf(text, fmt __VA_OPT__(, ) __VA_ARGS__); }, ret, want }
// The parameter is marked as possibly unused for the row that passes no target at all.
#define SU(text, fmt, ret, want, ...) \
    Row { text, fmt, []([[maybe_unused]] Fields &f) { return unchecked(text, fmt __VA_OPT__(, ) __VA_ARGS__); }, ret, want }

void checkRows(const Row *rows, size_t count) {
    for (size_t x = 0; x < count; ++x) {
        const Row &r = rows[x];
        // Failures are reported from this one loop, so the trace is what tells which row was at
        // fault.
        SCOPED_TRACE(std::string("text \"") + r.text + "\" fmt \"" + r.fmt + "\"");
        // New fields for every row keep values from an earlier row out of this one's result.
        Fields f;
        EXPECT_EQ(r.call(f), r.ret);
        EXPECT_EQ(render(f), r.want);
    }
}

TEST(Scan, BlanksLiteralsAndEndOfText) {
    // A blank in the format skips any run of blanks, but a literal skips none: "1 ,2" stops at
    // "%d,%d" after one value. A suppressed conversion adds nothing to the count yet rules out -1,
    // so "5" with "%*d%d" gives 0. The "\xa0" "5" texts are split in two because a hex escape
    // would otherwise take in the 5 as another digit.
    const Row rows[] = {
        S("  42", "%d", 1, "i=42", &f.i),
        S("\t\n\v\f\r 42", "%d", 1, "i=42", &f.i),
        S("1,2", "%d,%d", 2, "i=1 j=2", &f.i, &f.j),
        S("1 ,  2", "%d , %d", 2, "i=1 j=2", &f.i, &f.j),
        // A blank in the format matches no blank too.
        S("1,2", "%d , %d", 2, "i=1 j=2", &f.i, &f.j),
        S("1\t\t 2", "%d\v%d", 2, "i=1 j=2", &f.i, &f.j),
        S("1 ,2", "%d,%d", 1, "i=1", &f.i, &f.j),
        S("1;2", "%d,%d", 1, "i=1", &f.i, &f.j),
        S("a=1", "a=%d", 1, "i=1", &f.i),
        S("\xc3\xa9=5", "\xc3\xa9=%d", 1, "i=5", &f.i),
        // Only the six ASCII blanks are blanks: not 0xa0 or 0x85.
        S("\xa0" "5", "%d", 0, "", &f.i),
        S("\x85" "5", " %d", 0, "", &f.i),
        S("b=1", "a=%d", 0, "", &f.i),
        S("  x", " x%n", 0, "n=3", &f.n),
        // Running out before any conversion is EOF; after one it is not.
        S("", "%d", -1, "", &f.i),
        S(" \t ", "%d", -1, "", &f.i),
        S("ab", "abc%d", -1, "", &f.i),
        S("", "%n%d", -1, "n=0", &f.n, &f.i),
        S("x", "%d", 0, "", &f.i),
        S("5", "%d%d", 1, "i=5", &f.i, &f.j),
        S("5", "%*d%d", 0, "", &f.j),
        S("", "%c", -1, "", f.a),
        S("", "%s", -1, "", f.a),
        S("", "%[a]", -1, "", f.a),
        S("", "%n", 0, "n=0", &f.n),
        SU("abc", "", 0, ""),
    };
    checkRows(rows, std::size(rows));
}

TEST(Scan, Integers) {
    // The width cuts the text before it is read as a number: "0x1f" under %3i is "0x1", which is
    // 1, and under %2i it is the bare "0x", which gives 0 and uses one character. "-0xg" likewise
    // reads "-0", so n is 2. "abcdef" under "%2x%x" splits into ab, 171, and cdef, 52719. A sign
    // with no digit right after it is no number and stores nothing.
    const Row rows[] = {
        S("-17 +17 0", "%d %d %d", 3, "i=-17 j=17 k=0", &f.i, &f.j, &f.k),
        S("0x1f 0X1F 017 -0x10", "%i %i %i %i", 4, "i=31 j=31 k=15 m=-16", &f.i, &f.j, &f.k, &f.m),
        S("0x400 010 10", "%i %i %i", 3, "i=1024 j=8 k=10", &f.i, &f.j, &f.k),
        // Octal stops at 8; a bare "0x" is the number 0 and leaves the x.
        S("08", "%i%n", 1, "i=0 n=1", &f.i, &f.n),
        S("0x", "%i%n", 1, "i=0 n=1", &f.i, &f.n),
        S("-0xg", "%x%n", 1, "n=2 u=0", &f.u, &f.n),
        S("ff FF 0x1F", "%x %X %x", 3, "u=255 v=255 w=31", &f.u, &f.v, &f.w),
        S("777 12", "%o %u", 2, "u=511 v=12", &f.u, &f.v),
        S("+", "%d", 0, "", &f.i),
        S("- 5", "%d", 0, "", &f.i),
        S("0x1g", "%d%n", 1, "i=0 n=1", &f.i, &f.n),
        S("1 2 3", "%d %*d %d", 2, "i=1 j=3", &f.i, &f.j),
        // A width counts the sign and the prefix, not the blanks skipped.
        S("12345", "%3d%d", 2, "i=123 j=45", &f.i, &f.j),
        S("-12345", "%3d", 1, "i=-12", &f.i),
        S("   123", "%2d", 1, "i=12", &f.i),
        S("0x1f", "%3i", 1, "i=1", &f.i),
        S("0x1f", "%2i%n", 1, "i=0 n=1", &f.i, &f.n),
        S("+5", "%1d", 0, "", &f.i),
        S("abcdef", "%2x%x", 2, "u=171 v=52719", &f.u, &f.v),
    };
    checkRows(rows, std::size(rows));
}

TEST(Scan, IntegerOverflowSaturates) {
    // Saturating differs from cutting off high bits: 99999999999 kept to 32 bits would be
    // 1215752191, but INT_MAX is wanted. Octal -020000000001 is -2147483649, one below INT_MIN.
    // For unsigned targets -4294967295 wraps to 1, while -4294967296 has a magnitude that does not
    // fit and gives the maximum.
    const Row rows[] = {
        S("99999999999 -99999999999", "%d %d", 2, "i=2147483647 j=-2147483648", &f.i, &f.j),
        S("2147483647 2147483648 -2147483648 -2147483649", "%d %d %d %d", 4,
          "i=2147483647 j=2147483647 k=-2147483648 m=-2147483648", &f.i, &f.j, &f.k, &f.m),
        // Past 64 bits as well, and in every base.
        S("99999999999999999999999 0x80000000 -020000000001", "%d %i %i", 3,
          "i=2147483647 j=2147483647 k=-2147483648", &f.i, &f.j, &f.k),
        S("4294967295 4294967296 123456789abc", "%u %u %x", 3, "u=4294967295 v=4294967295 w=4294967295", &f.u, &f.v,
          &f.w),
        // Unsigned as strtoul: '-' wraps an in-range magnitude, an out-of-range
        // one is the maximum.
        S("-1 -4294967295 -4294967296", "%u %u %u", 3, "u=4294967295 v=1 w=4294967295", &f.u, &f.v, &f.w),
        S("-1 -0x1", "%o %x", 2, "u=4294967295 v=4294967295", &f.u, &f.v),
    };
    checkRows(rows, std::size(rows));
}

// The limits are those of the type the length names, on each build.
TEST(Scan, LengthModifiersSaturateAtTheirOwnType) {
    // The targets have different types here, so Fields cannot hold them. The call scans into a
    // variable of its own and returns count and value as one text, such as "1:127".
    struct TypedRow {
        const char *what;
        std::string (*call)();
        std::string want;
    };
// The variable starts at zero, so a scan that stored nothing would give "0:0". The wanted text
// stands outside the lambda and may therefore use the local helper s.
#define ONE(T, text, fmt, want) \
    TypedRow { fmt " " text, [] { T x{}; int r = QySscanf(text, fmt, &x); return std::to_string(r) + ":" + std::to_string(x); }, want }
    using ssize = std::make_signed_t<size_t>;
    using uptrdiff = std::make_unsigned_t<ptrdiff_t>;
    // Builds the wanted text for one stored value from a limit whose size depends on the platform,
    // such as LONG_MAX.
    auto s = [](auto v) { return "1:" + std::to_string(v); };
    // A minus sign on an unsigned type wraps within that type: -255 as an unsigned char is 256 -
    // 255 = 1. 3000000000 into a long is kept where long has 64 bits and becomes LONG_MAX where it
    // has 32. The last two rows show that %n stores through the type its length names and adds
    // nothing to the count.
    const TypedRow rows[] = {
        ONE(signed char, "200", "%hhd", "1:127"),
        ONE(signed char, "-200", "%hhd", "1:-128"),
        ONE(signed char, "-128", "%hhi", "1:-128"),
        ONE(unsigned char, "300", "%hhu", "1:255"),
        ONE(unsigned char, "-1", "%hhu", "1:255"),
        ONE(unsigned char, "-255", "%hhu", "1:1"),
        ONE(short, "40000", "%hd", "1:32767"),
        ONE(short, "-0x8001", "%hi", "1:-32768"),
        ONE(unsigned short, "70000", "%hx", "1:65535"),
        ONE(long, "99999999999999999999", "%ld", s(LONG_MAX)),
        ONE(long, "-99999999999999999999", "%ld", s(LONG_MIN)),
        ONE(long, "3000000000", "%ld", s(std::min<long long>(3000000000LL, LONG_MAX))),
        ONE(unsigned long, "-1", "%lu", s(ULONG_MAX)),
        ONE(long long, "9223372036854775808", "%lld", s(LLONG_MAX)),
        ONE(long long, "-9223372036854775808", "%lld", s(LLONG_MIN)),
        ONE(long long, "-9223372036854775809", "%lld", s(LLONG_MIN)),
        ONE(unsigned long long, "18446744073709551616", "%llu", s(ULLONG_MAX)),
        ONE(unsigned long long, "-18446744073709551615", "%llu", "1:1"),
        ONE(intmax_t, "-0x8000000000000001", "%ji", s(INTMAX_MIN)),
        ONE(uintmax_t, "ffffffffffffffff0", "%jx", s(UINTMAX_MAX)),
        ONE(size_t, "-1", "%zu", s(SIZE_MAX)),
        ONE(ssize, "-99999999999999999999", "%zd", s(std::numeric_limits<ssize>::min())),
        ONE(ptrdiff_t, "99999999999999999999", "%td", s(PTRDIFF_MAX)),
        ONE(uptrdiff, "-2", "%to", s(std::numeric_limits<uptrdiff>::max() - 1)),
        ONE(short, "abc", "%*s%hn", "0:3"),
        ONE(long long, "abc", "%*s%lln", "0:3"),
    };
#undef ONE
    for (const TypedRow &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), r.want);
    }
}

TEST(Scan, CharactersAndWords) {
    // %c takes blanks like other characters and adds no NUL, while %s skips leading blanks, stops
    // before the next one and adds a NUL. So "ab\tcd" under "%s%c" leaves the tab for %c. A width
    // larger than the text still counts as one conversion: "%129c" is content with 13 characters.
    const Row rows[] = {
        S("abc", "%c", 1, "a=[a]", f.a),
        S(" abc", "%c", 1, "a=[ ]", f.a),
        S("abc", "%2c%c", 2, "a=[ab] b=[c]", f.a, f.b),
        // %Nc stops at the end of the text, keeps what it read, adds no NUL.
        S("ab", "%5c%n", 1, "n=2 a=[ab]", f.a, &f.n),
        S("ab", "%2c%c", 1, "a=[ab]", f.a, f.b),
        S("abc", "%*c%c", 1, "a=[b]", f.a),
        S("hello world  ", "%129c", 1, "a=[hello world  ]", f.a),
        S("  hello world", "%s", 1, "a=[hello\\0]", f.a),
        S("abcdef", "%3s%s", 2, "a=[abc\\0] b=[def\\0]", f.a, f.b),
        S("ab\tcd", "%s%c", 2, "a=[ab\\0] b=[\\t]", f.a, f.b),
        S("abc", "%127s", 1, "a=[abc\\0]", f.a),
        S("\xc3\xa9t\xc3\xa9 x", "%s", 1, "a=[\\xc3\\xa9t\\xc3\\xa9\\0]", f.a),
    };
    checkRows(rows, std::size(rows));
}

TEST(Scan, Sets) {
    // A ']' right after the opening or after '^' is a member and does not close the set, and a '-'
    // at either end is a plain character. A set has to match at least one character, so "%[^]]" on
    // "]x" fails and leaves the buffer alone, without even a NUL. A set that is not closed fails
    // the same way.
    const Row rows[] = {
        S("abc]def", "%[^]]", 1, "a=[abc\\0]", f.a),
        S("]]x", "%[]]", 1, "a=[]]\\0]", f.a),
        S("]x", "%[^]]", 0, "", f.a),
        S("a-b", "%[a-]", 1, "a=[a-\\0]", f.a),
        S("-ab", "%[-a]", 1, "a=[-a\\0]", f.a),
        S("hello42", "%[a-z]%d", 2, "i=42 a=[hello\\0]", f.a, &f.i),
        // A range backwards is three plain members.
        S("z-ab", "%[z-a]", 1, "a=[z-a\\0]", f.a),
        S("abcdef", "%3[a-z]", 1, "a=[abc\\0]", f.a),
        S("ABC", "%[a-z]", 0, "", f.a),
        // Bytes above 0x7f are ordinary members, whatever char's signedness.
        S("\xc3\xa9x", "%[\x80-\xff]", 1, "a=[\\xc3\\xa9\\0]", f.a),
        S("\xc3\xa9x", "%[^\x80-\xff]", 0, "", f.a),
        S("  x", "%[ ]%c", 2, "a=[  \\0] b=[x]", f.a, f.b),
        SU("abc", "%[abc", 0, "", f.a),
        // A set stops only at its own bytes: blanks and '%' are members.
        S("a b%c", "%[^c]", 1, "a=[a b%\\0]", f.a),
    };
    checkRows(rows, std::size(rows));
}

TEST(Scan, CountsPercentAndUnknownConversions) {
    // %n does not add to the count, so "%*d%n" returns 0 although n was stored. A literal that
    // fails to match ends the scan before a later %n, which leaves n unset. %% skips blanks in the
    // text first, as "50 % 7" shows. An unknown or refused conversion, %Ld and %ls among them,
    // ends the scan with the count reached so far, and nothing after it is stored.
    const Row rows[] = {
        S("12", "%d%n", 1, "i=12 n=2", &f.i, &f.n),
        S("12", "%*d%n", 0, "n=2", &f.n),
        S("abc  12", "%s%n %d%n", 2, "i=12 m=7 n=3 a=[abc\\0]", f.a, &f.n, &f.i, &f.m),
        SU("12", "%d%*n", 1, "i=12", &f.i),
        S("2.5 7", "%*f %d", 1, "i=7", &f.i),
        S("50%", "%d%%", 1, "i=50", &f.i),
        S("50 % 7", "%d%% %d", 2, "i=50 j=7", &f.i, &f.j),
        S("50x", "%d%%%n", 1, "i=50", &f.i, &f.n),
        SU("5 6", "%d %y%d", 1, "i=5", &f.i, &f.j),
        SU("5 6", "%d %Ld", 1, "i=5", &f.i, &f.j),
        SU("5 ab", "%d %ls", 1, "i=5", &f.i, f.a),
        SU("5", "%d%", 1, "i=5", &f.i),
    };
    checkRows(rows, std::size(rows));
}

// The formats the configuration reader uses, on the lines it meets.
TEST(Scan, ConfigurationFormats) {
    // The count alone cannot tell whether the text after the last value matched; a stored %n can.
    // Both "PlayBook" rows return 1, but n is set to 11 only where the closing quote is present.
    // An empty "" gives 1 and no n, as the set finds nothing to match. "MemSize * 2" returns 4
    // with n = 21, and adding "+ 1024" makes it 5 with m = 28. %32s stops at blanks alone, so
    // "QNX>=2.1" is taken whole and the comparison fails to match.
    const Row rows[] = {
        S("VEX] trailing", "%129[^]]", 1, "a=[VEX\\0]", f.a),
        S(" my group ", "%129[^]]", 1, "a=[ my group \\0]", f.a),
        S("]", "%129[^]]", 0, "", f.a),
        S("key = \"a # b\" // x", " %129[^= ] = \"%129[^\"]%n", 2, "n=12 a=[key\\0] b=[a # b\\0]", f.a, f.b, &f.n),
        S("key = \"open", " %129[^= ] = \"%129[^\"]%n", 2, "n=11 a=[key\\0] b=[open\\0]", f.a, f.b, &f.n),
        S("key = \"\"", " %129[^= ] = \"%129[^\"]%n", 1, "a=[key\\0]", f.a, f.b, &f.n),
        S("  SysStackSize = 65536  ", " %129[^= ] = %129c", 2, "a=[SysStackSize\\0] b=[65536  ]", f.a, f.b),
        S("key=value", " %129[^= ] = %129c", 2, "a=[key\\0] b=[value]", f.a, f.b),
        S("key =   ", " %129[^= ] = %129c", 1, "a=[key\\0]", f.a, f.b),
        S("key value", " %129[^= ] = %129c", 1, "a=[key\\0]", f.a, f.b),
        S("k = [VEX] MemSize + 5", " %129[^= ] = [%127[^]]] %129[^+ \t] + %i%n", 4,
          "i=5 n=21 a=[k\\0] b=[VEX\\0] c=[MemSize\\0]", f.a, f.b, f.c, &f.i, &f.n),
        S("k = [VEX] MemSize * 2 + 1024", " %129[^= ] = [%127[^]]] %129[^* \t] * %i%n + %i%n", 5,
          "i=2 j=1024 m=28 n=21 a=[k\\0] b=[VEX\\0] c=[MemSize\\0]", f.a, f.b, f.c, &f.i, &f.n, &f.j, &f.m),
        S("k = [VEX] MemSize * 2", " %129[^= ] = [%127[^]]] %129[^* \t] * %i%n + %i%n", 4,
          "i=2 n=21 a=[k\\0] b=[VEX\\0] c=[MemSize\\0]", f.a, f.b, f.c, &f.i, &f.n, &f.j, &f.m),
        S("k = 10 + [VEX] MemSize", " %129[^= ] = %i + [%127[^]]] %129[^* \t]%n *%i%n", 4,
          "i=10 n=22 a=[k\\0] b=[VEX\\0] c=[MemSize\\0]", f.a, &f.i, f.b, f.c, &f.n, &f.j, &f.m),
        S("[VEX] DispFixRot == \"Portrait\"}", " [%127[^]]] %[^ \t=] %2[=<>!] \"%129[^\"]", 4,
          "a=[VEX\\0] b=[DispFixRot\\0] c=[==\\0] d=[Portrait\\0]", f.a, f.b, f.c, f.d),
        S("[VEX] MemSize >= 1000}", " [%127[^]]] %127[^ \t=] %2[=<>!] %129[^ \t}]", 4,
          "a=[VEX\\0] b=[MemSize\\0] c=[>=\\0] d=[1000\\0]", f.a, f.b, f.c, f.d),
        S("[VEX] MemSize=>=1}", " [%127[^]]] %127[^ \t=] %2[=<>!] %129[^ \t}]", 4,
          "a=[VEX\\0] b=[MemSize\\0] c=[=>\\0] d=[=1\\0]", f.a, f.b, f.c, f.d),
        S("OS = QNX >= 2.1}", " %127[^= ] = %893[^}]", 2, "a=[OS\\0] b=[QNX >= 2.1\\0]", f.a, f.b),
        S("QNX == 2.1", "%32s == %d.%d", 3, "i=2 j=1 a=[QNX\\0]", f.a, &f.i, &f.j),
        S("QNX >= 10.25", "%32s >= %d.%d", 3, "i=10 j=25 a=[QNX\\0]", f.a, &f.i, &f.j),
        S("QNX >= 2.1", "%32s == %d.%d", 1, "a=[QNX\\0]", f.a, &f.i, &f.j),
        S("QNX>=2.1", "%32s >= %d.%d", 1, "a=[QNX>=2.1\\0]", f.a, &f.i, &f.j),
        S("QNX 5 - 9", "%s %n", 1, "n=4 a=[QNX\\0]", f.a, &f.n),
        S("5 - 9", "%u - %u", 2, "u=5 v=9", &f.u, &f.v),
        S("5-9", "%u - %u", 2, "u=5 v=9", &f.u, &f.v),
        S("5, 7", "%u - %u", 1, "u=5", &f.u, &f.v),
        S(" 7, 3", " %i%n", 1, "i=7 n=2", &f.i, &f.n),
        S(" \"PlayBook\", 3", " \"%127[^\"]\"%n", 1, "n=11 a=[PlayBook\\0]", f.a, &f.n),
        S(" \"PlayBook", " \"%127[^\"]\"%n", 1, "a=[PlayBook\\0]", f.a, &f.n),
        S("  name , rest", " %127[^,|] %7[,|] %n", 2, "n=9 a=[name \\0] b=[,\\0]", f.a, f.b, &f.n),
        S("a,,|b", " %127[^,|] %7[,|] %n", 2, "n=4 a=[a\\0] b=[,,|\\0]", f.a, f.b, &f.n),
        S("abc", " %127[^,|] %7[,|] %n", 1, "a=[abc\\0]", f.a, f.b, &f.n),
        S(",x", " %127[^,|] %7[,|] %n", 0, "", f.a, f.b, &f.n),
    };
    checkRows(rows, std::size(rows));
}

// Width-bounded reads store no more than the width, even from long input.
TEST(Scan, WidthsBoundLongInput) {
    // 129 letters go to the first read and 127 to the second, leaving 44 unread. The rendered text
    // also shows that no NUL follows the first and that the bytes behind both are untouched.
    const std::string longWord(300, 'w');
    Fields f;
    EXPECT_EQ(QySscanf(longWord.c_str(), "%129c%127s", f.a, f.b), 2);
    EXPECT_EQ(render(f), "a=[" + std::string(129, 'w') + "] b=[" + std::string(127, 'w') + "\\0]");
}

// The scanned value is handed back as a double whatever type the row scans into, so wanted values
// must be exact in that type, as the cast 0.1f is for float.
struct FloatRow {
    const char *text;
    const char *fmt;  // ends in %n
    int (*call)(double &value, int &consumed);
    int ret;
    double want;  // NAN for "a NaN"
    int consumed;  // -1: %n not reached
};

// T is the type the format stores into and must agree with its length: float for %f, double for
// %lf, long double for %Lf. The target starts at -7, so a row that expects -7 expects that nothing
// was stored.
#define FL(T, text, fmt, ret, want, consumed)                        \
    FloatRow {                                                       \
        text, fmt,                                                   \
            [](double &out, int &n) {                                \
                T x = -7;                                            \
                int r = QySscanf(text, fmt, &x, &n);                 \
                out = static_cast<double>(x);                        \
                return r;                                            \
            },                                                       \
            ret, want, consumed                                      \
    }

TEST(Scan, Floats) {
    // The width applies before the number is read. "1.5e10" under %5lf is "1.5e1", which is 15,
    // but "1.5e+10" is cut to "1.5e+", whose exponent has no digits, so the value is 1.5 and three
    // characters are used. Words fall back in the same way: "infinite" and a cut "INFINI" count as
    // inf, and "nan(12" without its bracket counts as nan, three characters each. Overflow gives
    // infinity, and a tiny negative number gives -0.0.
    const FloatRow rows[] = {
        FL(float, "1.5", "%f%n", 1, 1.5, 3),
        FL(float, "0.1", "%f%n", 1, static_cast<double>(0.1f), 3),
        FL(double, "0.1", "%lf%n", 1, 0.1, 3),
        FL(double, "  -2.5e3x", "%lf%n", 1, -2500, 8),
        FL(double, "+.5", "%le%n", 1, 0.5, 3),
        FL(double, "5.", "%lg%n", 1, 5.0, 2),
        FL(double, "1E2", "%lE%n", 1, 100.0, 3),
        FL(double, "7", "%lG%n", 1, 7.0, 1),
        FL(double, "7", "%lF%n", 1, 7.0, 1),
        // A dangling exponent is left unread.
        FL(double, "1e+", "%lf%n", 1, 1.0, 1),
        FL(double, "1ex", "%lf%n", 1, 1.0, 1),
        FL(double, ".", "%lf%n", 0, -7, -1),
        FL(double, "-", "%lf%n", 0, -7, -1),
        FL(double, "e5", "%lf%n", 0, -7, -1),
        FL(double, "", "%lf%n", -1, -7, -1),
        FL(double, "12345", "%3lf%n", 1, 123, 3),
        FL(double, "-1.5", "%2lf%n", 1, -1, 2),
        FL(double, "1.5e10", "%5lf%n", 1, 15, 5),
        FL(double, "1.5e+10", "%5lf%n", 1, 1.5, 3),
        FL(double, "inf", "%lf%n", 1, HUGE_VAL, 3),
        FL(double, "-Infinity", "%lf%n", 1, -HUGE_VAL, 9),
        FL(double, "infinite", "%lf%n", 1, HUGE_VAL, 3),
        FL(double, "INFINITY", "%6lf%n", 1, HUGE_VAL, 3),
        FL(double, "nan", "%lf%n", 1, NAN, 3),
        FL(double, "-NaN(123)x", "%lf%n", 1, NAN, 9),
        FL(double, "nan(12", "%lf%n", 1, NAN, 3),
        FL(double, "0x1p3", "%lf%n", 1, 8.0, 5),
        FL(double, "0x.8", "%la%n", 1, 0.5, 4),
        FL(double, "0X1.8P+1", "%lA%n", 1, 3.0, 8),
        FL(double, "0x", "%lf%n", 1, 0.0, 1),
        FL(double, "0xp1", "%lf%n", 1, 0.0, 1),
        FL(double, "1e999", "%lf%n", 1, HUGE_VAL, 5),
        FL(double, "-1e-999", "%lf%n", 1, -0.0, 7),
        FL(float, "1e39", "%f%n", 1, HUGE_VAL, 4),
        FL(long double, "3.25", "%Lf%n", 1, 3.25, 4),
    };
    for (const FloatRow &r : rows) {
        SCOPED_TRACE(std::string("text \"") + r.text + "\" fmt \"" + r.fmt + "\"");
        double value = 0;
        // The -1 remains when the scan stops before %n, which is what the failing rows expect.
        int consumed = -1;
        // Cleared for every row so that a range error left behind by a value such as 1e999 shows
        // in the check below.
        errno = 0;
        EXPECT_EQ(r.call(value, consumed), r.ret);
        // A NaN is unequal to itself, so EXPECT_EQ could not pass; the sign of a NaN is not
        // checked.
        if (std::isnan(r.want)) {
            EXPECT_TRUE(std::isnan(value)) << value;
        } else {
            EXPECT_EQ(value, r.want);
            // -0.0 and 0.0 compare equal, so the sign needs its own check for the "-1e-999" row.
            EXPECT_EQ(std::signbit(value), std::signbit(r.want));
        }
        EXPECT_EQ(consumed, r.consumed);
        EXPECT_EQ(errno, 0) << "errno must be left as it was";
    }
}

TEST(Scan, LongFloatFields) {
    // 1 preceded by 598 zeros after the point, then e600: exactly 10.
    const std::string number = "0." + std::string(598, '0') + "1e600";
    double value = 0;
    int n = -1;
    // The number has 605 characters, and reading just the front of it would give 0. The tail after
    // it shows that n stops at the end of the number.
    EXPECT_EQ(QySscanf((number + " tail").c_str(), "%lf%n", &value, &n), 1);
    EXPECT_EQ(value, 10.0);
    EXPECT_EQ(n, static_cast<int>(number.size()));

    // Cut by the width but short enough to copy: the cut decides the value.
    const std::string digits = "1" + std::string(400, '0');
    // The first three digits are "100"; reading all 401 digits would overflow to infinity.
    EXPECT_EQ(QySscanf(digits.c_str(), "%3lf%n", &value, &n), 1);
    EXPECT_EQ(value, 100.0);
    EXPECT_EQ(n, 3);

    // Cut by the width and too long to copy: refused rather than misread.
    const std::string longDigits = "1" + std::string(700, '0');
    // Set back from the 100 of the scan before, so that a store by the next call would be seen.
    value = -7;
    // The result is 0 for a failed match and not -1, because the text had not run out.
    EXPECT_EQ(QySscanf(longDigits.c_str(), "%600lf", &value), 0);
    EXPECT_EQ(value, -7);
}

TEST(Scan, NullTextIsEmptyAndNullFormatScansNothing) {
    int i = kUnset;
    // The same result as scanning an empty text with %d.
    EXPECT_EQ(QySscanf(nullptr, "%d", &i), -1);
    EXPECT_EQ(unchecked("5", nullptr, &i), 0);
    // Checked once for both calls: neither the null text nor the null format may store anything.
    EXPECT_EQ(i, kUnset);
}

}  // namespace
