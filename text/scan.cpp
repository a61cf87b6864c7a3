/*
 * Walks a scanf format and a text side by side and stores the converted fields through the
 * caller's pointer arguments. QyVsscanf handles blanks and ordinary characters itself and hands
 * each '%' to scanDirective, which parses the directive and picks one conversion. Integer and
 * float conversions first measure the field within its width and then convert it, while the
 * character and set conversions copy bytes straight out. One Scanner, passed by reference, carries
 * the text position, the argument list and the result counters between them. The first Stop other
 * than none ends the scan, and together with those counters it decides the return value.
 */
#include "text/text.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using Text = const unsigned char *;

// The same length means different types by conversion: l is long for integers but double for
// floats, and L is accepted for floats only.
enum class Length { none, hh, h, l, ll, j, z, t, L };

// How a directive ended. "input" is running out of text, which makes the
// result EOF when nothing has been converted yet; "match" is text that does
// not fit.
enum class Stop { none, input, match };

// Conversions work on a local pointer and move pos only once they succeed. The struct must be
// passed by reference, so that each va_arg on ap is seen by the next directive.
struct Scanner {
    Text begin;
    Text pos;
    va_list ap;
    int stored = 0;
    // Kept apart from stored because a suppressed field such as %*d completes a conversion without
    // storing anything.
    bool converted = false;
};

struct Directive {
    bool suppress = false;
    uint32_t width = 0;  // 0: none
    Length length = Length::none;
    char conv = 0;
};

// The terminating NUL is not a blank, so the loop cannot run past the end of the text.
Text skipBlanks(Text p) {
    while (QyIsBlank(*p)) ++p;
    return p;
}

unsigned digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base used here (8, 10, 16), so a single "< base" test rejects non-digits
    // and also stops at the terminating NUL.
    return 99;
}

// Needs three characters within the width: "0x1f" read by %2x has only two, so it is not a prefix
// and the field reads as 0, leaving "x1f".
bool isHexPrefix(Text p, uint32_t avail) {
    return avail > 2 && p[0] == '0' && (p[1] | 0x20) == 'x' && digitValue(p[2]) < 16;
}

// Sign and magnitude stay separate until the target type is known, because the limits to clamp to
// depend on it.
struct Number {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // the magnitude did not fit in 64 bits
};

// Reads an integer of at most limit characters; base 0 is %i's choice by
// prefix. Returns the characters read, 0 when there is no digit.
uint32_t readInteger(Text p, uint32_t limit, unsigned base, Number &num) {
    uint32_t n = 0;
    if (n < limit && (p[n] == '+' || p[n] == '-')) {
        num.negative = p[n] == '-';
        ++n;
    }
    if ((base == 0 || base == 16) && isHexPrefix(p + n, limit - n)) {
        base = 16;
        n += 2;
    } else if (base == 0) {
        // The leading 0 is not skipped here; the loop below reads it as an octal digit, so a lone
        // "0" still counts as a number and "08" reads 0 and leaves the 8.
        base = (n < limit && p[n] == '0') ? 8 : 10;
    }
    uint32_t digits = 0;
    unsigned d;
    while (n < limit && (d = digitValue(p[n])) < base) {
        // Tests before multiplying, so the magnitude never wraps. With 1844674407370955161 read so
        // far in base 10, a next digit of 5 just fits, while 6 lowers the bound to
        // 1844674407370955160 and sets overflow. The digits after that are still consumed, so the
        // whole field is passed over; the magnitude no longer matters then.
        if (num.magnitude > (UINT64_MAX - d) / base) num.overflow = true;
        else num.magnitude = num.magnitude * base + d;
        ++n;
        ++digits;
    }
    // A sign alone gives 0, so the caller sees no number rather than one character read.
    return digits == 0 ? 0 : n;
}

// T must be the exact type the caller's pointer points to, since it picks both the va_arg type and
// the limits to clamp to.
template <typename T>
void storeInteger(Scanner &sc, const Number &num) {
    T *dst = va_arg(sc.ap, T *);
    using U = std::make_unsigned_t<T>;
    constexpr uint64_t umax = std::numeric_limits<U>::max();
    if constexpr (std::is_signed_v<T>) {
        constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (num.negative) {
            // The negative side reaches one further than the positive: for signed char max is 127,
            // so magnitude 128 is still exact and gives -128, while 129 is clamped to -128.
            // Negating in unsigned arithmetic avoids signed overflow at the minimum.
            if (num.overflow || num.magnitude > max + 1) *dst = std::numeric_limits<T>::min();
            else *dst = static_cast<T>(static_cast<U>((0u - num.magnitude) & umax));
        } else {
            *dst = (num.overflow || num.magnitude > max) ? std::numeric_limits<T>::max() : static_cast<T>(num.magnitude);
        }
    } else {
        // As strtoul at this width: out of range wins over the sign, and an
        // in-range magnitude after '-' wraps ("-1" is the maximum).
        if (num.overflow || num.magnitude > umax) *dst = std::numeric_limits<T>::max();
        else if (num.negative) *dst = static_cast<T>((0u - num.magnitude) & umax);
        else *dst = static_cast<T>(num.magnitude);
    }
}

void storeSigned(Scanner &sc, Length len, const Number &num) {
    switch (len) {
    case Length::hh: storeInteger<signed char>(sc, num); break;
    case Length::h: storeInteger<short>(sc, num); break;
    case Length::l: storeInteger<long>(sc, num); break;
    case Length::ll: storeInteger<long long>(sc, num); break;
    case Length::j: storeInteger<intmax_t>(sc, num); break;
    case Length::z: storeInteger<std::make_signed_t<size_t>>(sc, num); break;
    case Length::t: storeInteger<ptrdiff_t>(sc, num); break;
    // Covers no length at all; L would land here as int too, which is why scanInteger turns it
    // away first.
    default: storeInteger<int>(sc, num); break;
    }
}

void storeUnsigned(Scanner &sc, Length len, const Number &num) {
    switch (len) {
    case Length::hh: storeInteger<unsigned char>(sc, num); break;
    case Length::h: storeInteger<unsigned short>(sc, num); break;
    case Length::l: storeInteger<unsigned long>(sc, num); break;
    case Length::ll: storeInteger<unsigned long long>(sc, num); break;
    case Length::j: storeInteger<uintmax_t>(sc, num); break;
    case Length::z: storeInteger<size_t>(sc, num); break;
    case Length::t: storeInteger<std::make_unsigned_t<ptrdiff_t>>(sc, num); break;
    default: storeInteger<unsigned>(sc, num); break;
    }
}

template <typename T>
void storeCount(Scanner &sc, uint64_t count) {
    *va_arg(sc.ap, T *) = static_cast<T>(count);
}

void storeConsumed(Scanner &sc, Length len) {
    // Counts every byte passed so far, including skipped blanks and matched ordinary characters,
    // not just converted ones.
    uint64_t count = static_cast<uint64_t>(sc.pos - sc.begin);
    switch (len) {
    case Length::hh: storeCount<signed char>(sc, count); break;
    case Length::h: storeCount<short>(sc, count); break;
    case Length::l: storeCount<long>(sc, count); break;
    case Length::ll: storeCount<long long>(sc, count); break;
    case Length::j: storeCount<intmax_t>(sc, count); break;
    case Length::z: storeCount<std::make_signed_t<size_t>>(sc, count); break;
    case Length::t: storeCount<ptrdiff_t>(sc, count); break;
    default: storeCount<int>(sc, count); break;
    }
}

// Case-insensitive match of a lower-case word within avail characters.
bool startsWithWord(Text p, uint32_t avail, const char *word) {
    uint32_t n = QyStrLen(word);
    // Keeps the match inside the field width. The end of the text needs no test of its own, since
    // a NUL differs from every letter of the word and ends the loop.
    if (avail < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(QyToLower(static_cast<char>(p[i]))) != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

bool isNanChar(unsigned char c) {
    return c == '_' || digitValue(c) < 10 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the longest prefix (of at most limit characters) that is a whole
// number as strtod reads it; 0 when there is none. We can look as far ahead
// as we like, so a dangling "e+" or "0x" is simply left unread.
uint32_t floatField(Text p, uint32_t limit) {
    uint32_t n = 0;
    if (n < limit && (p[n] == '+' || p[n] == '-')) ++n;
    if (startsWithWord(p + n, limit - n, "inf")) {
        n += 3;
        // "infinite" matches "inf" but not "inity", so 3 characters are taken and "inite" is left
        // for the rest of the format.
        if (startsWithWord(p + n, limit - n, "inity")) n += 5;
        return n;
    }
    if (startsWithWord(p + n, limit - n, "nan")) {
        n += 3;
        if (n < limit && p[n] == '(') {
            uint32_t m = n + 1;
            while (m < limit && isNanChar(p[m])) ++m;
            // Without a closing ')' inside the limit, n stays just after "nan", so "nan(ab" yields
            // 3.
            if (m < limit && p[m] == ')') n = m + 1;
        }
        return n;
    }
    uint32_t avail = limit - n;
    // A hex float may start with its point, as in "0x.8", so isHexPrefix is not enough here. If no
    // hex digit follows, the field is read as decimal and ends after the "0".
    bool hex = avail > 2 && p[n] == '0' && (p[n + 1] | 0x20) == 'x' &&
               (digitValue(p[n + 2]) < 16 || (avail > 3 && p[n + 2] == '.' && digitValue(p[n + 3]) < 16));
    unsigned base = 10;
    if (hex) {
        n += 2;
        base = 16;
    }
    uint32_t digits = 0;
    while (n < limit && digitValue(p[n]) < base) {
        ++n;
        ++digits;
    }
    if (n < limit && p[n] == '.') {
        uint32_t m = n + 1;
        uint32_t fraction = 0;
        while (m < limit && digitValue(p[m]) < base) {
            ++m;
            ++fraction;
        }
        // The point is taken if there is a digit on either side, so "5." and ".5" are numbers
        // while "." alone is not.
        if (digits + fraction > 0) n = m;
        digits += fraction;
    }
    if (digits == 0) return 0;
    // In hex, 'e' is already a digit, so 'p' marks the exponent. Exponent digits are decimal in
    // both forms: "0x1p-3" is 0.125.
    if (n < limit && (p[n] | 0x20) == (hex ? 'p' : 'e')) {
        uint32_t m = n + 1;
        if (m < limit && (p[m] == '+' || p[m] == '-')) ++m;
        uint32_t exponent = 0;
        while (m < limit && digitValue(p[m]) < 10) {
            ++m;
            ++exponent;
        }
        // The exponent counts only when it has a digit; for "1.5e+x" n stays at 3.
        if (exponent > 0) n = m;
    }
    return n;
}

template <typename T>
T convertFloat(const char *s, char **end) {
    if constexpr (std::is_same_v<T, float>) return std::strtof(s, end);
    else if constexpr (std::is_same_v<T, double>) return std::strtod(s, end);
    else return std::strtold(s, end);
}

// A field that the width did not cut is converted in place; strtod then stops
// exactly where floatField did. A cut field is copied so that strtod sees only
// its characters; one too long for the copy fails rather than read past the
// width.
template <typename T>
bool readFloat(Text p, uint32_t n, T &value) {
    char copy[512];
    const char *src = reinterpret_cast<const char *>(p);
    char *end = nullptr;
    // The strto functions set errno to ERANGE for values out of range, so the caller's value is
    // put back on both paths.
    int savedErrno = errno;
    // Leaves room for the NUL: fields of up to 511 characters are copied.
    if (n < sizeof copy) {
        std::memcpy(copy, src, n);
        copy[n] = '\0';
        value = convertFloat<T>(copy, &end);
        errno = savedErrno;
        return end == copy + n;
    }
    value = convertFloat<T>(src, &end);
    errno = savedErrno;
    // The library is not told n here, so a conversion that runs past the field ends at a different
    // pointer and is reported as failed.
    return end == src + n;
}

// Converts even when suppressed, so a field that fails ends the scan either way. The pointer
// argument is taken only after success, and moving sc.pos is left to the caller.
template <typename T>
Stop scanFloat(Scanner &sc, const Directive &d, Text p, uint32_t n) {
    T value;
    if (!readFloat<T>(p, n, value)) return Stop::match;
    if (!d.suppress) {
        *va_arg(sc.ap, T *) = value;
        ++sc.stored;
    }
    return Stop::none;
}

// A %[ set as 256 bits. Reads the set from the format after the '[' and
// leaves fmt after the closing ']'; false when there is none.
struct ByteSet {
    // Byte c is bit c & 31 of word c >> 5: 'a' (97) is bit 1 of word 3. c must be below 256.
    uint32_t bits[8] = {};
    void add(unsigned c) { bits[c >> 5] |= 1u << (c & 31); }
    bool has(unsigned c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
};

// set must come in empty, because bytes are only ever added to it. fmt is left alone on failure.
bool parseSet(const char *&fmt, ByteSet &set) {
    Text f = reinterpret_cast<Text>(fmt);
    bool negate = false;
    if (*f == '^') {
        negate = true;
        ++f;
    }
    ByteSet members;
    // A ']' right at the start is a member, not the end of the set.
    if (*f == ']') {
        members.add(']');
        ++f;
    }
    while (*f != ']') {
        if (*f == '\0') return false;
        unsigned char lo = f[0];
        // Each lookahead is guarded by the one before it, so nothing past the format's NUL is
        // read. A '-' just before the ']' fails the test and is added as a plain member on a later
        // pass.
        if (f[1] == '-' && f[2] != '\0' && f[2] != ']' && f[2] >= lo) {
            // c is wider than a byte on purpose: with an upper end of 255, an unsigned char
            // counter would wrap to 0 and never finish.
            for (unsigned c = lo; c <= f[2]; ++c) members.add(c);
            f += 3;
        } else {
            members.add(lo);
            ++f;
        }
    }
    fmt = reinterpret_cast<const char *>(f + 1);
    for (unsigned c = 0; c < 256; ++c) {
        // A negated set also contains byte 0, so scanRun needs its own NUL test to stop at the end
        // of the text.
        if (members.has(c) != negate) set.add(c);
    }
    return true;
}

// Reads "*", width and length after a '%'; leaves fmt on the conversion.
void parseDirective(const char *&fmt, Directive &d) {
    if (*fmt == '*') {
        d.suppress = true;
        ++fmt;
    }
    uint64_t width = 0;
    while (*fmt >= '0' && *fmt <= '9') {
        width = width * 10 + static_cast<unsigned>(*fmt - '0');
        // Clamping after each digit keeps the 64-bit product from overflowing however many digits
        // are written.
        if (width > UINT32_MAX) width = UINT32_MAX;
        ++fmt;
    }
    d.width = static_cast<uint32_t>(width);
    switch (*fmt) {
    case 'h':
        if (fmt[1] == 'h') { d.length = Length::hh; fmt += 2; } else { d.length = Length::h; ++fmt; }
        break;
    case 'l':
        if (fmt[1] == 'l') { d.length = Length::ll; fmt += 2; } else { d.length = Length::l; ++fmt; }
        break;
    case 'j': d.length = Length::j; ++fmt; break;
    case 'z': d.length = Length::z; ++fmt; break;
    case 't': d.length = Length::t; ++fmt; break;
    case 'L': d.length = Length::L; ++fmt; break;
    default: break;
    }
    // conv may be the format's NUL when the directive is cut short; fmt stays on it, and
    // scanDirective must check before stepping over it.
    d.conv = *fmt;
}

Stop scanInteger(Scanner &sc, const Directive &d) {
    if (d.length == Length::L) return Stop::match;
    Text p = skipBlanks(sc.pos);
    // Text that ran out is told apart from text that is not a number, because only the former can
    // turn the result into EOF.
    if (*p == '\0') return Stop::input;
    unsigned base = 10;
    if (d.conv == 'i') base = 0;
    if (d.conv == 'x' || d.conv == 'X') base = 16;
    if (d.conv == 'o') base = 8;
    Number num;
    uint32_t n = readInteger(p, d.width != 0 ? d.width : UINT32_MAX, base, num);
    if (n == 0) return Stop::match;
    sc.pos = p + n;
    // Set before the suppress test, so %*d counts as a completed conversion though stored does not
    // grow.
    sc.converted = true;
    if (d.suppress) return Stop::none;
    if (d.conv == 'd' || d.conv == 'i') storeSigned(sc, d.length, num);
    else storeUnsigned(sc, d.length, num);
    ++sc.stored;
    return Stop::none;
}

Stop scanChars(Scanner &sc, const Directive &d) {
    if (d.length != Length::none) return Stop::match;
    uint32_t limit = d.width != 0 ? d.width : 1;
    uint32_t n = 0;
    while (n < limit && sc.pos[n] != '\0') ++n;
    // Only an empty rest of the text fails; a shorter run than the width is accepted, so %5c on
    // "abc" stores three bytes.
    if (n == 0) return Stop::input;
    if (!d.suppress) {
        std::memcpy(va_arg(sc.ap, char *), sc.pos, n);
        ++sc.stored;
    }
    sc.pos += n;
    sc.converted = true;
    return Stop::none;
}

// %s and %[ share this: a run of bytes from the set, stored with a NUL.
Stop scanRun(Scanner &sc, const Directive &d, Text p, const ByteSet &set) {
    if (d.length != Length::none) return Stop::match;
    uint32_t limit = d.width != 0 ? d.width : UINT32_MAX;
    uint32_t n = 0;
    while (n < limit && p[n] != '\0' && set.has(p[n])) ++n;
    // At the end of the text this is input failure; otherwise the first byte is outside the set.
    if (n == 0) return *p == '\0' ? Stop::input : Stop::match;
    if (!d.suppress) {
        char *dst = va_arg(sc.ap, char *);
        std::memcpy(dst, p, n);
        // The destination needs room for n + 1 bytes; without a width, only the text limits n.
        dst[n] = '\0';
        ++sc.stored;
    }
    sc.pos = p + n;
    sc.converted = true;
    return Stop::none;
}

Stop scanFloatConv(Scanner &sc, const Directive &d) {
    // Refused before any argument is taken; the lengths left select float, double (l) or long
    // double (L).
    if (d.length != Length::none && d.length != Length::l && d.length != Length::L) return Stop::match;
    Text p = skipBlanks(sc.pos);
    if (*p == '\0') return Stop::input;
    uint32_t n = floatField(p, d.width != 0 ? d.width : UINT32_MAX);
    if (n == 0) return Stop::match;
    Stop stop;
    if (d.length == Length::l) stop = scanFloat<double>(sc, d, p, n);
    else if (d.length == Length::L) stop = scanFloat<long double>(sc, d, p, n);
    else stop = scanFloat<float>(sc, d, p, n);
    if (stop == Stop::none) {
        sc.pos = p + n;
        sc.converted = true;
    }
    return stop;
}

Stop scanDirective(Scanner &sc, const char *&fmt) {
    Directive d;
    parseDirective(fmt, d);
    // Must come before the step below, which would otherwise carry fmt past the terminating NUL.
    if (d.conv == '\0') return Stop::match;
    ++fmt;
    switch (d.conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return scanInteger(sc, d);
    case 'c':
        return scanChars(sc, d);
    case 's': {
        ByteSet nonBlank;
        // Starts at 1 so that the NUL is not a member.
        for (unsigned c = 1; c < 256; ++c) {
            if (!QyIsBlank(static_cast<int>(c))) nonBlank.add(c);
        }
        Text p = skipBlanks(sc.pos);
        return scanRun(sc, d, p, nonBlank);
    }
    case '[': {
        ByteSet set;
        // parseSet also moves fmt past the ']', so the main loop resumes after the whole set.
        if (!parseSet(fmt, set)) return Stop::match;
        return scanRun(sc, d, sc.pos, set);
    }
    case 'n':
        if (d.length == Length::L) return Stop::match;
        // Neither stored nor converted changes: %n is not a field, and it does not keep a later
        // end of text from giving EOF.
        if (!d.suppress) storeConsumed(sc, d.length);
        return Stop::none;
    case '%': {
        // As in C, %% skips blanks before its '%'.
        Text p = skipBlanks(sc.pos);
        if (*p == '\0') return Stop::input;
        if (*p != '%') return Stop::match;
        sc.pos = p + 1;
        return Stop::none;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return scanFloatConv(sc, d);
    default:
        return Stop::match;
    }
}

}  // namespace

int QyVsscanf(const char *text, const char *fmt, va_list ap) {
    if (text == nullptr) text = "";
    if (fmt == nullptr) return 0;
    Scanner sc;
    sc.begin = reinterpret_cast<Text>(text);
    sc.pos = sc.begin;
    // Works on a copy, so the caller's list is not advanced by the scan; the copy needs the va_end
    // below on the single way out.
    va_copy(sc.ap, ap);
    Stop stop = Stop::none;
    // Running out of text does not end the loop by itself, so a trailing blank or %n in the format
    // is still processed.
    while (*fmt != '\0' && stop == Stop::none) {
        unsigned char f = static_cast<unsigned char>(*fmt);
        if (QyIsBlank(f)) {
            while (QyIsBlank(static_cast<unsigned char>(*fmt))) ++fmt;
            sc.pos = skipBlanks(sc.pos);
        } else if (f == '%') {
            ++fmt;
            stop = scanDirective(sc, fmt);
        } else if (*sc.pos == '\0') {
            // Tested before the mismatch below, so an ordinary character facing the end of the
            // text counts as input failure, not as a mismatch.
            stop = Stop::input;
        } else if (*sc.pos != f) {
            stop = Stop::match;
        } else {
            ++sc.pos;
            ++fmt;
        }
    }
    va_end(sc.ap);
    // "%d" gives -1 on an empty text but 0 on "x", which is a mismatch. "%*d %d" on "5" gives 0:
    // the text ran out, but the suppressed field had completed.
    if (stop == Stop::input && !sc.converted) return -1;
    return sc.stored;
}

int QySscanf(const char *text, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = QyVsscanf(text, fmt, ap);
    va_end(ap);
    return r;
}
