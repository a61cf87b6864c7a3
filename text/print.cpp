#include "text/text.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {

// Characters that do not fit are still counted: the caller learns how big a
// buffer the whole output needs. Runs are counted without being looped over,
// so "%2147483647d" into a small buffer costs nothing.
struct Sink {
    char *buf;
    uint32_t size;
    uint64_t count;
};

uint64_t roomLeft(const Sink &out) {
    // One byte of the buffer is always kept for the terminating NUL.
    if (out.size == 0 || out.count >= out.size - 1u) return 0;
    return out.size - 1u - out.count;
}

void putRun(Sink &out, char c, uint64_t n) {
    uint64_t room = roomLeft(out);
    uint64_t k = n < room ? n : room;
    if (k > 0) std::memset(out.buf + out.count, static_cast<unsigned char>(c), k);
    out.count += n;
}

void putText(Sink &out, const char *s, uint64_t n) {
    uint64_t room = roomLeft(out);
    uint64_t k = n < room ? n : room;
    if (k > 0) std::memcpy(out.buf + out.count, s, k);
    out.count += n;
}

// The va_list travels in a struct so helpers can take it by reference on
// every ABI (on x86_64 a va_list parameter is really a pointer).
struct Args {
    va_list ap;
};

enum class Length { none, hh, h, l, ll, j, z, t, L };

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    bool widthStar = false;
    bool precisionStar = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Length length = Length::none;
    char conv = 0;
};

int readCount(const char *&p) {
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) v = INT_MAX;
        ++p;
    }
    return static_cast<int>(v);
}

bool isIntegerConv(char c) {
    return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}

bool isFloatConv(char c) {
    return std::strchr("fFeEgGaA", c) != nullptr;
}

// Reads what follows a '%'. *end is left just past the conversion character,
// or at the end of the format when there is none. False for a conversion we
// do not know or a length that does not belong to it: the caller then prints
// the directive as written, '%' and all.
bool parseConversion(const char *p, Conversion &s, const char **end) {
    for (;; ++p) {
        if (*p == '-') s.left = true;
        else if (*p == '+') s.plus = true;
        else if (*p == ' ') s.space = true;
        else if (*p == '#') s.alt = true;
        else if (*p == '0') s.zero = true;
        else break;
    }
    if (*p == '*') {
        s.widthStar = true;
        ++p;
    } else {
        s.width = readCount(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.precisionStar = true;
            ++p;
        } else {
            s.precision = readCount(p);
        }
    }
    switch (*p) {
    case 'h':
        if (p[1] == 'h') { s.length = Length::hh; p += 2; } else { s.length = Length::h; ++p; }
        break;
    case 'l':
        if (p[1] == 'l') { s.length = Length::ll; p += 2; } else { s.length = Length::l; ++p; }
        break;
    case 'j': s.length = Length::j; ++p; break;
    case 'z': s.length = Length::z; ++p; break;
    case 't': s.length = Length::t; ++p; break;
    case 'L': s.length = Length::L; ++p; break;
    default: break;
    }
    s.conv = *p;
    if (*p == '\0') {
        *end = p;
        return false;
    }
    *end = p + 1;
    char c = s.conv;
    Length len = s.length;
    if (isIntegerConv(c) || c == 'n') return len != Length::L;
    if (isFloatConv(c)) return len == Length::none || len == Length::l || len == Length::L;
    if (c == 'c' || c == 's') return len == Length::none || len == Length::l;
    if (c == 'p') return len == Length::none;
    return c == '%';
}

// What one conversion prints, in order: head (sign, 0x), zeros, body, more
// zeros (float digits beyond what the C library was asked for), tail
// (exponent). Width padding goes around all of it, or after the head when
// zero padding applies.
struct Field {
    const char *head = "";
    uint64_t headLen = 0;
    uint64_t zeros = 0;
    const char *body = "";
    uint64_t bodyLen = 0;
    uint64_t moreZeros = 0;
    const char *tail = "";
    uint64_t tailLen = 0;
    bool zeroPadAllowed = false;
};

void emit(Sink &out, const Conversion &s, const Field &f) {
    uint64_t len = f.headLen + f.zeros + f.bodyLen + f.moreZeros + f.tailLen;
    uint64_t width = static_cast<uint64_t>(s.width);
    uint64_t pad = width > len ? width - len : 0;
    bool zeroPad = s.zero && !s.left && f.zeroPadAllowed;
    if (!s.left && !zeroPad) putRun(out, ' ', pad);
    putText(out, f.head, f.headLen);
    if (zeroPad) putRun(out, '0', pad);
    putRun(out, '0', f.zeros);
    putText(out, f.body, f.bodyLen);
    putRun(out, '0', f.moreZeros);
    putText(out, f.tail, f.tailLen);
    if (s.left) putRun(out, ' ', pad);
}

template <typename T>
T fetch(Args &a) {
    return va_arg(a.ap, T);
}

int64_t fetchSigned(Args &a, Length len) {
    switch (len) {
    case Length::hh: return static_cast<signed char>(va_arg(a.ap, int));
    case Length::h: return static_cast<short>(va_arg(a.ap, int));
    case Length::l: return va_arg(a.ap, long);
    case Length::ll: return va_arg(a.ap, long long);
    case Length::j: return va_arg(a.ap, intmax_t);
    case Length::z: return va_arg(a.ap, std::make_signed_t<size_t>);
    case Length::t: return va_arg(a.ap, ptrdiff_t);
    default: return va_arg(a.ap, int);
    }
}

uint64_t fetchUnsigned(Args &a, Length len) {
    switch (len) {
    case Length::hh: return static_cast<unsigned char>(va_arg(a.ap, unsigned));
    case Length::h: return static_cast<unsigned short>(va_arg(a.ap, unsigned));
    case Length::l: return va_arg(a.ap, unsigned long);
    case Length::ll: return va_arg(a.ap, unsigned long long);
    case Length::j: return va_arg(a.ap, uintmax_t);
    case Length::z: return va_arg(a.ap, size_t);
    case Length::t: return va_arg(a.ap, std::make_unsigned_t<ptrdiff_t>);
    default: return va_arg(a.ap, unsigned);
    }
}

// %n is accepted so that its argument is taken off the list, but nothing is
// ever written through it.
void skipCountPointer(Args &a, Length len) {
    switch (len) {
    case Length::hh: (void)va_arg(a.ap, signed char *); break;
    case Length::h: (void)va_arg(a.ap, short *); break;
    case Length::l: (void)va_arg(a.ap, long *); break;
    case Length::ll: (void)va_arg(a.ap, long long *); break;
    case Length::j: (void)va_arg(a.ap, intmax_t *); break;
    case Length::z: (void)va_arg(a.ap, std::make_signed_t<size_t> *); break;
    case Length::t: (void)va_arg(a.ap, ptrdiff_t *); break;
    default: (void)va_arg(a.ap, int *); break;
    }
}

// Writes the digits of v right-aligned ending at end; returns where they start.
char *toDigits(char *end, uint64_t v, unsigned base, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *p = end;
    do {
        *--p = digits[v % base];
        v /= base;
    } while (v != 0);
    return p;
}

void printInteger(Sink &out, const Conversion &s, uint64_t magnitude, bool negative) {
    unsigned base = 10;
    if (s.conv == 'o') base = 8;
    if (s.conv == 'x' || s.conv == 'X') base = 16;

    char buf[24];
    char *end = buf + sizeof buf;
    char *digits = end;
    // An explicit precision of 0 prints no digits for the value 0.
    if (!(magnitude == 0 && s.precision == 0)) digits = toDigits(end, magnitude, base, s.conv == 'X');
    uint64_t n = static_cast<uint64_t>(end - digits);

    Field f;
    char head[2];
    uint64_t headLen = 0;
    bool isSigned = s.conv == 'd' || s.conv == 'i';
    if (isSigned && negative) head[headLen++] = '-';
    else if (isSigned && s.plus) head[headLen++] = '+';
    else if (isSigned && s.space) head[headLen++] = ' ';
    if (s.alt && magnitude != 0 && base == 16) {
        head[headLen++] = '0';
        head[headLen++] = s.conv;
    }
    f.head = head;
    f.headLen = headLen;
    uint64_t precision = s.precision < 0 ? 0 : static_cast<uint64_t>(s.precision);
    f.zeros = precision > n ? precision - n : 0;
    // # on %o makes the first digit printed a 0, adding one only if needed.
    if (s.alt && base == 8 && f.zeros == 0 && (n == 0 || digits[0] != '0')) f.zeros = 1;
    f.body = digits;
    f.bodyLen = n;
    // C ignores the 0 flag once a precision says how many digits to print.
    f.zeroPadAllowed = s.precision < 0;
    emit(out, s, f);
}

void printText(Sink &out, const Conversion &s, const char *text) {
    if (text == nullptr) text = "(null)";
    // With a precision the argument need not be terminated: read no further.
    uint64_t n = 0;
    if (s.precision < 0) {
        n = std::strlen(text);
    } else {
        uint64_t limit = static_cast<uint64_t>(s.precision);
        while (n < limit && text[n] != '\0') ++n;
    }
    Field f;
    f.body = text;
    f.bodyLen = n;
    emit(out, s, f);
}

char narrowed(uint32_t wc) {
    return wc < 0x80 ? static_cast<char>(wc) : '?';
}

void printWideText(Sink &out, const Conversion &s, const wchar_t *text) {
    if (text == nullptr) {
        printText(out, s, nullptr);
        return;
    }
    uint64_t n = 0;
    uint64_t limit = s.precision < 0 ? UINT64_MAX : static_cast<uint64_t>(s.precision);
    while (n < limit && text[n] != L'\0') ++n;
    uint64_t width = static_cast<uint64_t>(s.width);
    uint64_t pad = width > n ? width - n : 0;
    if (!s.left) putRun(out, ' ', pad);
    for (uint64_t i = 0; i < n; ++i) putRun(out, narrowed(static_cast<uint32_t>(text[i])), 1);
    if (s.left) putRun(out, ' ', pad);
}

void printPointer(Sink &out, const Conversion &s, const void *p) {
    Field f;
    char buf[24];
    if (p == nullptr) {
        f.body = "(nil)";
        f.bodyLen = 5;
    } else {
        char *end = buf + sizeof buf;
        char *digits = toDigits(end, reinterpret_cast<uintptr_t>(p), 16, false);
        f.head = "0x";
        f.headLen = 2;
        f.body = digits;
        f.bodyLen = static_cast<uint64_t>(end - digits);
    }
    emit(out, s, f);
}

// Beyond this many digits after the point (or significant digits for %e and
// %g) every further digit of a double is 0: 2^-1074 has 1074 decimals and no
// double has more than 767 significant digits. Longer precisions ask the C
// library for this many and add the zeros here, which keeps the buffer bounded.
constexpr int kMaxFloatDigits = 1080;
// 309 integer digits of DBL_MAX, the point, kMaxFloatDigits, NUL, and slack.
constexpr size_t kFloatBufSize = 1408;

// The C library's digits for |v|, without sign or padding; conv is lower case.
int libraryDigits(char *buf, char conv, bool alt, int precision, double v) {
    switch (conv) {
    case 'f':
        return alt ? std::snprintf(buf, kFloatBufSize, "%#.*f", precision, v)
                   : std::snprintf(buf, kFloatBufSize, "%.*f", precision, v);
    case 'e':
        return alt ? std::snprintf(buf, kFloatBufSize, "%#.*e", precision, v)
                   : std::snprintf(buf, kFloatBufSize, "%.*e", precision, v);
    case 'g':
        return alt ? std::snprintf(buf, kFloatBufSize, "%#.*g", precision, v)
                   : std::snprintf(buf, kFloatBufSize, "%.*g", precision, v);
    default:
        // Without a precision %a prints exactly as many hex digits as needed.
        if (precision < 0) return alt ? std::snprintf(buf, kFloatBufSize, "%#a", v)
                                      : std::snprintf(buf, kFloatBufSize, "%a", v);
        return alt ? std::snprintf(buf, kFloatBufSize, "%#.*a", precision, v)
                   : std::snprintf(buf, kFloatBufSize, "%.*a", precision, v);
    }
}

void printFloat(Sink &out, const Conversion &s, double v) {
    bool upper = s.conv >= 'A' && s.conv <= 'Z';
    char conv = static_cast<char>(upper ? s.conv + ('a' - 'A') : s.conv);
    Field f;
    char head[3];
    uint64_t headLen = 0;
    bool nan = std::isnan(v);
    if (!nan && std::signbit(v)) head[headLen++] = '-';
    else if (s.plus) head[headLen++] = '+';
    else if (s.space) head[headLen++] = ' ';

    if (nan || std::isinf(v)) {
        f.body = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        f.bodyLen = 3;
        f.head = head;
        f.headLen = headLen;
        emit(out, s, f);
        return;
    }

    int precision = s.precision;
    if (precision < 0 && conv != 'a') precision = 6;
    uint64_t extra = 0;
    if (precision > kMaxFloatDigits) {
        extra = static_cast<uint64_t>(precision - kMaxFloatDigits);
        precision = kMaxFloatDigits;
    }
    // %g drops trailing zeros unless '#' keeps them.
    if (conv == 'g' && !s.alt) extra = 0;

    char buf[kFloatBufSize];
    int r = libraryDigits(buf, conv, s.alt, precision, std::fabs(v));
    if (r < 0) r = 0;
    size_t n = static_cast<size_t>(r) < kFloatBufSize ? static_cast<size_t>(r) : kFloatBufSize - 1;
    buf[n] = '\0';
    if (upper) {
        for (size_t i = 0; i < n; ++i) buf[i] = QyToUpper(buf[i]);
    }

    const char *body = buf;
    if (conv == 'a' && n >= 2) {
        // Zero padding goes between "0x" and the digits, so 0x is head.
        head[headLen++] = buf[0];
        head[headLen++] = buf[1];
        body += 2;
    }
    const char *marker = nullptr;
    if (conv == 'e' || conv == 'g') marker = std::strchr(body, upper ? 'E' : 'e');
    if (conv == 'a') marker = std::strchr(body, upper ? 'P' : 'p');
    const char *bodyEnd = marker != nullptr ? marker : buf + n;

    f.head = head;
    f.headLen = headLen;
    f.body = body;
    f.bodyLen = static_cast<uint64_t>(bodyEnd - body);
    f.moreZeros = extra;
    f.tail = bodyEnd;
    f.tailLen = static_cast<uint64_t>(buf + n - bodyEnd);
    f.zeroPadAllowed = true;
    emit(out, s, f);
}

void printOne(Sink &out, Conversion &s, Args &a) {
    if (s.widthStar) {
        int w = fetch<int>(a);
        if (w < 0) {
            s.left = true;
            s.width = w == INT_MIN ? INT_MAX : -w;
        } else {
            s.width = w;
        }
    }
    if (s.precisionStar) {
        int p = fetch<int>(a);
        s.precision = p < 0 ? -1 : p;
    }
    switch (s.conv) {
    case 'd':
    case 'i': {
        int64_t v = fetchSigned(a, s.length);
        uint64_t magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        printInteger(out, s, magnitude, v < 0);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        printInteger(out, s, fetchUnsigned(a, s.length), false);
        break;
    case 'c': {
        char c;
        if (s.length == Length::l) c = narrowed(static_cast<uint32_t>(fetch<wint_t>(a)));
        else c = static_cast<char>(static_cast<unsigned char>(fetch<int>(a)));
        Field f;
        f.body = &c;
        f.bodyLen = 1;
        emit(out, s, f);
        break;
    }
    case 's':
        if (s.length == Length::l) printWideText(out, s, fetch<const wchar_t *>(a));
        else printText(out, s, fetch<const char *>(a));
        break;
    case 'p':
        printPointer(out, s, fetch<const void *>(a));
        break;
    case 'n':
        skipCountPointer(a, s.length);
        break;
    case '%':
        putRun(out, '%', 1);
        break;
    default: {
        double v = s.length == Length::L ? static_cast<double>(fetch<long double>(a)) : fetch<double>(a);
        printFloat(out, s, v);
        break;
    }
    }
}

}  // namespace

int QyVsnprintf(char *buf, uint32_t size, const char *fmt, va_list ap) {
    Sink out{buf, buf != nullptr ? size : 0u, 0};
    if (fmt == nullptr) fmt = "";
    Args a;
    va_copy(a.ap, ap);
    const char *p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            const char *q = p;
            while (*q != '\0' && *q != '%') ++q;
            putText(out, p, static_cast<uint64_t>(q - p));
            p = q;
            continue;
        }
        Conversion s;
        const char *end = nullptr;
        if (parseConversion(p + 1, s, &end)) printOne(out, s, a);
        else putText(out, p, static_cast<uint64_t>(end - p));
        p = end;
    }
    va_end(a.ap);
    if (out.size > 0) {
        uint64_t last = out.count < out.size - 1u ? out.count : out.size - 1u;
        out.buf[last] = '\0';
    }
    return out.count > static_cast<uint64_t>(INT_MAX) ? -1 : static_cast<int>(out.count);
}

int QySnprintf(char *buf, uint32_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = QyVsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return r;
}
