/*
 * Checks the formatted output of QySnprintf and QyVsnprintf against fixed texts and against the C
 * library's snprintf. Tables of Row values pair a format with a function that makes the real call,
 * and checkRow repeats that call over a range of buffer sizes, so a row tests the cut-off as well
 * as the text. Formats the compiler would reject go to QyVsnprintf by way of a variadic wrapper.
 * The later tests compare with snprintf over very long precisions and over a grid of formats, then
 * look at results around INT_MAX and at a null format.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

using namespace std::string_literals;

namespace {

using Call = int (*)(char *, uint32_t);

// The call is a plain function pointer, so a row's lambda can capture nothing. The wanted text is
// a std::string because it may hold a NUL in the middle, as the row printing "a\0b" does.
struct Row {
    const char *fmt;  // shown when the row fails
    Call call;
    std::string want;
};

// For formats the compiler's format check rejects on purpose (unknown
// conversions, flags C calls meaningless).
int unchecked(char *buf, uint32_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The result is kept in a variable because va_end has to run before the function returns.
    int r = QyVsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

// The arguments are pasted into the lambda's body, so they are evaluated again at every call and
// cannot name a local that would need capturing. __VA_OPT__ drops the comma for a row without
// arguments, such as "100%%".
#define P(want, fmt, ...) \
    Row { fmt, [](char *b, uint32_t n) { return QySnprintf(b, n, fmt __VA_OPT__(, ) __VA_ARGS__); }, want }
// Nothing compares the arguments with the format here, so their types must be right by hand; that
// is why null pointers in these rows are cast to the type the conversion reads.
#define PU(want, fmt, ...) \
    Row { fmt, [](char *b, uint32_t n) { return unchecked(b, n, fmt __VA_OPT__(, ) __VA_ARGS__); }, want }

// Print this only with a precision of 3 or less, or the read runs past the array.
const char kUnterminated[3] = {'x', 'y', 'z'};
// It lives at namespace scope so that captureless lambdas can take its address. A write through %n
// would change it from 77.
int untouchedCount = 77;

double computedNan() {
    // x86 gives 0/0 the sign bit, ARM does not; both must print "nan".
    volatile double zero = 0.0;
    // Reading a volatile makes the division happen at run time, so the NaN has the sign the
    // processor gives it and not one chosen by the compiler.
    return zero / zero;
}

// Each row is run with every buffer size from 0 to one past its length: the
// result never changes, the buffer holds the longest prefix that fits and a
// NUL, and nothing past `size` is touched.
void checkRow(const Row &r) {
    SCOPED_TRACE(r.fmt);
    const uint32_t len = static_cast<uint32_t>(r.want.size());
    // The measuring call: no buffer at all, yet the full length must come back.
    EXPECT_EQ(r.call(nullptr, 0), static_cast<int>(len));
    // For "100%" the sizes run from 0 to 5. Size 3 must leave "10" and a NUL, size 4 "100" and a
    // NUL, and size 5 is the first that holds the whole text; the result is 4 each time.
    for (uint32_t size = 0; size <= len + 1; ++size) {
        // The largest size passed is len + 1, so at least 7 filler bytes lie behind the part the
        // call may write.
        std::string buf(len + 8, '\x7f');
        int got = r.call(buf.data(), size);
        // Size 0 is handled apart because size - 1 would wrap to the largest uint32_t and the
        // whole text would be expected.
        std::string want = r.want.substr(0, size == 0 ? 0 : std::min(size - 1, len));
        if (size > 0) want += '\0';
        // Padding the wanted text with the same filler lets one comparison check the prefix, the
        // NUL and the bytes behind them.
        want.resize(buf.size(), '\x7f');
        ASSERT_EQ(got, static_cast<int>(len)) << "size " << size;
        ASSERT_EQ(buf, want) << "size " << size;
    }
}

TEST(Print, Integers) {
    using ssize = std::make_signed_t<size_t>;
    // A precision sets the least number of digits and switches the 0 flag off, so 42 under %05.3d
    // is 042 padded with blanks to five places. With 0 and no precision the zeros follow the
    // prefix, which counts in the width: %#07x gives 0x0002a. A negative * width means
    // left-justify, and a negative * precision counts as none.
    const Row rows[] = {
        P("42 -42 0", "%d %i %d", 42, -42, 0),
        P("2147483647 -2147483648", "%d %d", INT_MAX, INT_MIN),
        P("4294967295 ff FF 377", "%u %x %X %o", UINT_MAX, 255u, 255u, 255u),
        P("[   42][42   ][00042][-0042]", "[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42),
        P("[+42][ 42][+0][-1]", "[%+d][% d][%+d][% d]", 42, 42, 0, -1),
        PU("[+42]", "[%+ d]", 42),
        PU("[42   ]", "[%-05d]", 42),
        P("[  042][-042][0000042]", "[%5.3d][%.3d][%.7d]", 42, -42, 42),
        PU("[  042]", "[%05.3d]", 42),
        P("[][   ][7]", "[%.0d][%3.0d][%.0d]", 0, 0, 7),
        P("[0][010][0][00010]", "[%#o][%#o][%#.0o][%#.5o]", 0u, 8u, 0u, 8u),
        P("[0x2a][0X2A][0][0x0002a][   0x2a]", "[%#x][%#X][%#x][%#07x][%#7x]", 42u, 42u, 0u, 42u, 42u),
        PU("[42][42][7]", "[%#d][%+u][% u]", 42, 42u, 7u),
        P("[  -42][-42  ][00042][42][  00042]", "[%*d][%*d][%.*d][%.*d][%*.*d]", 5, -42, -5, -42, 5, 42, -3, 42, 7, 5,
          42),
        // hh and h convert the promoted int to their own type first.
        PU("[-1][255][-1][65535]", "[%hhd][%hhu][%hd][%hu]", 255, 0x1ffu, 65535, 0x1ffffu),
        P("[-1][" + std::to_string(LONG_MAX) + "][" + std::to_string(ULONG_MAX) + "]", "[%ld][%ld][%lu]", -1L,
          LONG_MAX, ULONG_MAX),
        P("-9223372036854775808 18446744073709551615", "%lld %llu", LLONG_MIN, ULLONG_MAX),
        P("ffffffffffffffff -9223372036854775808", "%jx %jd", UINTMAX_MAX, INTMAX_MIN),
        P("-5 5 -7", "%zd %zu %td", static_cast<ssize>(-5), static_cast<size_t>(5), static_cast<ptrdiff_t>(-7)),
        // 64-bit arguments in the middle must not shift the ones after them.
        P("1 2 3 4", "%lld %d %ld %jd", 1LL, 2, 3L, static_cast<intmax_t>(4)),
    };
    for (const Row &r : rows) checkRow(r);
}

TEST(Print, TextCharactersAndPointers) {
    // A null string prints as "(null)" and is cut by a precision like other text, so %.3s gives
    // "(nu". The 0 flag pads text, characters and pointers with blanks. %c with 0 puts out a real
    // NUL that counts in the length, and the wide character 0xe9 comes out as a question mark.
    const Row rows[] = {
        P("[abc][  abc][abc  ][ab][   ab]", "[%s][%5s][%-5s][%.2s][%5.2s]", "abc", "abc", "abc", "abc", "abc"),
        PU("[(null)][(nu][  (null)]", "[%s][%.3s][%8s]", static_cast<const char *>(nullptr),
          static_cast<const char *>(nullptr), static_cast<const char *>(nullptr)),
        // The precision bounds the read: this array has no NUL.
        P("[xy]", "[%.2s]", kUnterminated),
        PU("[  abc][  x]", "[%05s][%03c]", "abc", 'x'),
        P("[x][  x][x  ]", "[%c][%3c][%-3c]", 'x', 'x', 'x'),
        P("a\0b"s, "a%cb", 0),
        P("[\xe9]", "[%c]", 0xe9),
        P("[A?][ab?][  a]", "[%lc%lc][%ls][%3.1ls]", static_cast<wint_t>(L'A'), static_cast<wint_t>(0xe9),
          L"ab\u00e9", L"ab"),
        P("[0x1234][(nil)]", "[%p][%p]", reinterpret_cast<void *>(0x1234), static_cast<void *>(nullptr)),
        P("[  0x1f][0x1f  ][  (nil)]", "[%6p][%-6p][%7p]", reinterpret_cast<void *>(0x1f),
          reinterpret_cast<void *>(0x1f), static_cast<void *>(nullptr)),
        PU("[  0x1f][0x1f]", "[%06p][%.8p]", reinterpret_cast<void *>(0x1f), reinterpret_cast<void *>(0x1f)),
    };
    for (const Row &r : rows) checkRow(r);
}

TEST(Print, PercentCountAndUnknownConversions) {
    // %n takes its pointer argument but stores nothing, even when the pointer is null. In
    // "%d%n|%hhn%d" both pointers must be used up, or the last %d would not print 2. A format that
    // ends inside a conversion is printed as it stands.
    const Row rows[] = {
        P("100%", "100%%"),
        PU("[%]", "[%-5%]"),
        P("ab", "a%nb", &untouchedCount),
        PU("1|2", "%d%n|%hhn%d", 1, &untouchedCount, static_cast<signed char *>(nullptr), 2),
        // Printed as written, and no argument taken: 7 still reaches %d.
        PU("[%y][%-5.2k][%hhs]7", "[%y][%-5.2k][%hhs]%d", 7),
        PU("[%Ld]5", "[%Ld]%d", 5),
        PU("abc%", "abc%"),
        PU("x%-08l", "x%-08l"),
    };
    for (const Row &r : rows) checkRow(r);
    EXPECT_EQ(untouchedCount, 77);
}

TEST(Print, Floats) {
    // 2.675 has no exact double and is stored slightly below, hence 2.67. Infinities and NaNs are
    // padded with blanks even under the 0 flag, while in hex floats the zeros go between 0x and
    // the digits. A NaN prints without a minus whatever its sign bit, though + and blank still add
    // their character.
    const Row rows[] = {
        P("1.500000 2.67 3 3.", "%f %.2f %.0f %#.0f", 1.5, 2.675, 3.0, 3.0),
        // Exact halves go to even, as glibc rounds on both builds.
        P("0 2 2 +2.2", "%.0f %.0f %.0f %+.1f", 0.5, 1.5, 2.5, 2.25),
        P("0.1000000000000000055511151231257827", "%.34f", 0.1),
        P("1.234568e+04 1.230000E-04 1.797693e+308 4.940656e-324", "%e %E %e %e", 12345.678, 0.000123, DBL_MAX,
          4.9406564584124654e-324),
        P("0.0001 1e-05 1.23457e+08 100000 1e+06 1E-10", "%g %g %g %g %g %G", 0.0001, 0.00001, 123456789.0, 100000.0,
          1e6, 1e-10),
        P("1.00000 1.e+00", "%#g %#.0e", 1.0, 1.0),
        P("[ 1.000000][+1.50e+00][-00003.142][-3.142    ][    1.50]", "[% f][%+.2e][%010.3f][%-10.3f][%8.2f]", 1.0,
          1.5, -3.14159, -3.14159, 1.5),
        P("-0.000000 -0", "%f %g", -0.0, -0.0),
        P("inf INF -inf +inf [  inf][ -INF][inf  ]", "%f %F %e %+g [%05f][%05E][%-5f]", HUGE_VAL, HUGE_VAL, -HUGE_VAL,
          HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL),
        P("nan NAN +nan  NAN [  nan]", "%e %E %+f % G [%05g]", NAN, NAN, NAN, NAN, NAN),
        P("nan nan", "%f %f", -NAN, computedNan()),
        P("0x1.8p+0 0X1.8P+0 -0x1p+0 0x1.000p+0 0x0p+0", "%a %A %a %.3a %a", 1.5, 1.5, -1.0, 1.0, 0.0),
        P("[0x00001p+0][-0x0001p+0][+0X1P+0]", "[%010a][%010a][%+A]", 1.0, -1.0, 1.0),
        // long double is printed as the nearest double, the same on both builds.
        P("1.500000 0.10000000000000000555", "%Lf %.20Lf", 1.5L, 0.1L),
        P("[+1.50][  1.5][1.5  ]", "[%+.2f][%*.*g][%-*g]", 1.5, 5, 3, 1.5, 5, 1.5),
    };
    for (const Row &r : rows) checkRow(r);
}

// Precisions past the digits a double can have: the zeros are added here, in
// the right place, while the digits before them stay exact.
TEST(Print, FloatPrecisionBeyondTheLibraryRequest) {
    const std::string zeros(1200, '0');
    // %g counts significant digits. 0.5 uses one, since its leading 0 does not count, and leaves
    // 1199 zeros; 1024 uses four and leaves 1196; 2 to the power -20 has fourteen and leaves 1186.
    // Without # those zeros are dropped. Where there is an exponent, the zeros must stand before
    // it.
    const Row rows[] = {
        P("1." + zeros, "%.1200f", 1.0),
        P("1." + zeros + "e+00", "%.1200e", 1.0),
        P("0.5", "%.1200g", 0.5),
        P("0.5" + std::string(1199, '0'), "%#.1200g", 0.5),
        P("1024." + std::string(1196, '0'), "%#.1200g", 1024.0),
        P("9.5367431640625" + std::string(1186, '0') + "e-07", "%#.1200g", 0x1p-20),
        P("0x1." + zeros + "p+0", "%.1200a", 1.0),
    };
    for (const Row &r : rows) checkRow(r);

    // The smallest subnormal needs all 1074 decimals; glibc prints them exactly.
    std::vector<char> want(4096), got(4096);
    // At 1074 the last decimal is still a real digit; the larger precisions may add nothing but
    // zeros after it.
    for (int precision : {1074, 1079, 1080, 1081, 1500}) {
        SCOPED_TRACE(precision);
        int n = std::snprintf(want.data(), want.size(), "%.*f", precision, 4.9406564584124654e-324);
        EXPECT_EQ(QySnprintf(got.data(), static_cast<uint32_t>(got.size()), "%.*f", precision, 4.9406564584124654e-324),
                  n);
        EXPECT_STREQ(got.data(), want.data());
    }
}

// Everything C defines is checked against the C library over a grid of flags,
// widths and precisions. (NaNs are left out: their sign is ours to choose.)
TEST(Print, AgreesWithTheCLibraryWhereCDefinesTheOutput) {
    // These pointers look into flagStore, whose strings must not change once their c_str has been
    // taken.
    const char *flagSets[32];
    std::string flagStore[32];
    for (int m = 0; m < 32; ++m) {
        for (int b = 0; b < 5; ++b) {
            // Bit b of m picks character b, so m = 17 (bits 0 and 4) gives "-0". The 32 values of
            // m cover every subset, the empty one included.
            if (m & (1 << b)) flagStore[m] += "-+ #0"[b];
        }
        flagSets[m] = flagStore[m].c_str();
    }
    const char *widths[] = {"", "1", "12"};
    const char *precisions[] = {"", ".0", ".3", ".17"};
    const int ints[] = {0, 1, -1, 42, INT_MAX, INT_MIN};
    const double doubles[] = {0.0, -0.0, 1.0, -1.5, 0.1, 123456.789, 1e-7, 1e300, 5e-324, DBL_MAX, HUGE_VAL, -HUGE_VAL};
    // The longest text is DBL_MAX under %f with 17 decimals, about 330 characters with sign and
    // brackets, so 512 is enough. Larger precisions in the grid need larger buffers.
    char fmt[32], want[512], got[512];
    int mismatches = 0;
    for (const char *flags : flagSets) {
        for (const char *width : widths) {
            for (const char *precision : precisions) {
                for (char conv : std::string("diuxXo")) {
                    // Flags "-0", width "12", precision ".3" and 'd' make the format "[%-012.3d]".
                    // The brackets make padding visible in a failure message.
                    std::snprintf(fmt, sizeof fmt, "[%%%s%s%s%c]", flags, width, precision, conv);
                    for (int v : ints) {
                        int n = std::snprintf(want, sizeof want, fmt, v);
                        int r = QySnprintf(got, sizeof got, fmt, v);
                        if (r != n || std::strcmp(got, want) != 0) {
                            ADD_FAILURE() << fmt << " " << v << ": got " << got << " want " << want;
                            // One fault can break hundreds of combinations, so the whole test ends
                            // at the 21st mismatch. The float loop adds to the same count.
                            if (++mismatches > 20) return;
                        }
                    }
                }
                for (char conv : std::string("fFeEgGaA")) {
                    std::snprintf(fmt, sizeof fmt, "[%%%s%s%s%c]", flags, width, precision, conv);
                    for (double v : doubles) {
                        int n = std::snprintf(want, sizeof want, fmt, v);
                        int r = QySnprintf(got, sizeof got, fmt, v);
                        if (r != n || std::strcmp(got, want) != 0) {
                            ADD_FAILURE() << fmt << " " << v << ": got " << got << " want " << want;
                            if (++mismatches > 20) return;
                        }
                    }
                }
            }
        }
    }
}

TEST(Print, ResultPastIntMaxIsMinusOneAndTheBufferStillFills) {
    char buf[8];
    // A width of INT_MAX gives a length that still fits an int, so it is returned as it is.
    EXPECT_EQ(QySnprintf(nullptr, 0, "%2147483647d", 1), INT_MAX);
    // The second number makes the length 2147483648, one more than an int holds. The buffer must
    // still get the first seven characters, all blanks from the padding.
    EXPECT_EQ(unchecked(buf, sizeof buf, "%2147483647d%d", 1, 2), -1);
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(QySnprintf(buf, sizeof buf, "%.2147483647d", 5), INT_MAX);
    EXPECT_STREQ(buf, "0000000");
    // A negative * width is negated and left-justifies. INT_MIN becomes 2147483648, which no int
    // can hold, so the result is -1 while the 5 and six blanks are still stored.
    EXPECT_EQ(unchecked(buf, sizeof buf, "%-*d|", INT_MIN, 5), -1);
    EXPECT_STREQ(buf, "5      ");
}

TEST(Print, NullFormatPrintsNothing) {
    // The old text shows that the call writes a NUL even though it prints nothing.
    char buf[4] = "abc";
    EXPECT_EQ(unchecked(buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
