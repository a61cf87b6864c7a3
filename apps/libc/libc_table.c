/* The C library exercised as a table: each case prints one line, and the
   lines depend only on what the C standard (and, for files and directories,
   POSIX) defines, so a build on any hosted system prints the same bytes.
   Nothing here knows which system it runs on.

   Left out on purpose because the standard leaves them to the library: %p,
   the digits of %a for non-zero values, more significant digits than
   DECIMAL_DIG of a double, strerror's texts, the sign of a NaN, errno after
   an underflow, the value of CLOCKS_PER_SEC. */
#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <wchar.h>

/* The signed type of the same width as size_t, for %zd and %zn. */
#if SIZE_MAX == UINT_MAX
typedef int ssize_like;
#elif SIZE_MAX == ULONG_MAX
/* Reached only when size_t is wider than unsigned int; where int and long have the same width, int
   has already been chosen. */
typedef long ssize_like;
#else
/* For systems whose long is narrower than size_t, such as 64-bit Windows. */
typedef long long ssize_like;
#endif

/* Every formatted case ends in this, so a conversion that leaves its
   argument behind shows as another number here. */
#define SENTINEL 4242

/* Reports a property instead of a value, for results such as times and temporary names that differ
   from run to run. */
static void yes(const char *what, int holds) { printf("%s %s\n", what, holds ? "yes" : "no"); }

/* Bytes outside printable ASCII as \xNN, so a line stays one line. */
static void printEscaped(const char *p, size_t n)
{
    /* Goes by length and not to a terminator, so a zero byte inside a file shows as \x00. */
    for (size_t i = 0; i < n; ++i) {
        /* Without the unsigned type a byte such as 0xff could be negative and print as ffffffff. */
        unsigned char c = (unsigned char)p[i];
        /* The backslash itself becomes \x5c, so an escape in the output can't be confused with the
           same characters in the data. */
        if (c >= 0x20 && c < 0x7f && c != '\\')
            putchar(c);
        else
            printf("\\x%02x", c);
    }
}

/* ------------------------------------------------------------------------
   printf conversions */

enum kind {
    /* Names the type the argument is passed as, which decides both the cast in formatOne and the
       member of formatCase it is read from. A new kind needs its own case there. */
    K_INT, K_UINT, K_LONG, K_ULONG, K_LLONG, K_ULLONG, K_INTMAX, K_UINTMAX, K_SIZE, K_SSIZE, K_PTRDIFF,
    K_DOUBLE, K_LDOUBLE, K_STR, K_WINT, K_WSTR, K_NONE,
    K_STAR_INT,     /* width, int */
    K_STAR_DOUBLE,  /* width, precision, double */
    K_STAR_STR,     /* precision, string */
};

/* One row of the printf table. Rows name only the members their kind reads; the designated
   initialisers leave the others zero. */
struct formatCase {
    const char *format; /* the sentinel's "|%d" is added to it */
    enum kind kind;
    /* Also carries the arguments of %hhu, %hhx, %hu and the like, since these are passed as int
       and narrowed by printf: 300 under %hhd prints 44, which is 300 - 256. */
    long long i;
    unsigned long long u;
    double d;
    long double ld;
    const char *s;
    const wchar_t *ws;
    /* Read only by the K_STAR kinds, which pass them as int arguments ahead of the value. */
    int width, precision;
};

/* Rows run in this order, so moving one moves its output line. The kind must fit the conversion,
   or printf reads the wrong type. A "|" after a conversion makes trailing padding visible. Some
   rows fix finer rules: %08.3d of 42 gives five spaces and 042, because a precision switches the 0
   flag off, and %.0f of 2.5 gives 2, the even neighbour. */
static const struct formatCase s_formats[] = {
    /* integers: flags, widths, precisions */
    {"%d", K_INT, .i = 0},
    {"%d", K_INT, .i = -2147483647 - 1},
    {"%i", K_INT, .i = 2147483647},
    {"%+d", K_INT, .i = 5},
    {"% d", K_INT, .i = 5},
    {"%+ d", K_INT, .i = 5},
    {"%5d|", K_INT, .i = -42},
    {"%-5d|", K_INT, .i = -42},
    {"%05d", K_INT, .i = -42},
    {"%-05d|", K_INT, .i = 42},
    {"%08.3d", K_INT, .i = 42},
    {"%.0d|", K_INT, .i = 0},
    {"%.0i|", K_INT, .i = 1},
    {"%.5d", K_INT, .i = -42},
    {"%+.3d", K_INT, .i = 7},
    {"%u", K_UINT, .u = 4294967295u},
    {"%o", K_UINT, .u = 8},
    {"%#o", K_UINT, .u = 8},
    {"%#o", K_UINT, .u = 0},
    {"%#.0o", K_UINT, .u = 0},
    {"%#.3o", K_UINT, .u = 8},
    {"%x", K_UINT, .u = 0xdeadbeefu},
    {"%X", K_UINT, .u = 0xdeadbeefu},
    {"%#x", K_UINT, .u = 255},
    {"%#X", K_UINT, .u = 255},
    {"%#x", K_UINT, .u = 0},
    {"%#010x", K_UINT, .u = 255},
    {"%-#10x|", K_UINT, .u = 255},
    {"%.0x|", K_UINT, .u = 0},
    /* length modifiers */
    {"%hhd", K_INT, .i = 300},
    {"%hhd", K_INT, .i = -129},
    {"%hhu", K_INT, .i = -1},
    {"%hhx", K_INT, .i = 0x1ff},
    {"%hhi", K_INT, .i = 127},
    {"%hho", K_INT, .i = 511},
    {"%hd", K_INT, .i = 70000},
    {"%hu", K_INT, .i = -1},
    {"%hX", K_INT, .i = 0x12345},
    {"%hi", K_INT, .i = -32768},
    {"%ld", K_LONG, .i = -2147483647L - 1},
    {"%li", K_LONG, .i = 2147483647L},
    {"%lu", K_ULONG, .u = 4294967295ul},
    {"%lx", K_ULONG, .u = 0xcafef00dul},
    {"%lo", K_ULONG, .u = 0777ul},
    {"%lld", K_LLONG, .i = LLONG_MIN},
    {"%lli", K_LLONG, .i = LLONG_MAX},
    {"%llu", K_ULLONG, .u = ULLONG_MAX},
    {"%llx", K_ULLONG, .u = 0x0123456789abcdefull},
    {"%#llo", K_ULLONG, .u = 01234567012345670123ull},
    {"%+20lld|", K_LLONG, .i = 1234567890123ll},
    {"%jd", K_INTMAX, .i = INT64_MIN},
    {"%ji", K_INTMAX, .i = -1},
    {"%ju", K_UINTMAX, .u = UINT64_MAX},
    {"%jx", K_UINTMAX, .u = 0xfedcba9876543210ull},
    {"%jo", K_UINTMAX, .u = 8},
    {"%zu", K_SIZE, .u = 4000000000u},
    {"%zx", K_SIZE, .u = 0xabcdu},
    {"%zo", K_SIZE, .u = 8},
    {"%zd", K_SSIZE, .i = -12345},
    {"%zi", K_SSIZE, .i = 77},
    {"%td", K_PTRDIFF, .i = -5},
    {"%ti", K_PTRDIFF, .i = 2147483647},
    {"%tu", K_PTRDIFF, .i = 5},
    {"%tx", K_PTRDIFF, .i = 255},
    {"%to", K_PTRDIFF, .i = 9},
    /* characters and strings */
    {"%c", K_INT, .i = 'A'},
    {"%5c|", K_INT, .i = 'b'},
    {"%-3c|", K_INT, .i = 'c'},
    {"%s", K_STR, .s = "text"},
    {"%s|", K_STR, .s = ""},
    {"%8s|", K_STR, .s = "right"},
    {"%-8s|", K_STR, .s = "left"},
    {"%.3s|", K_STR, .s = "truncated"},
    {"%10.2s|", K_STR, .s = "abc"},
    {"%lc", K_WINT, .i = L'W'},
    {"%3lc|", K_WINT, .i = L'w'},
    {"%ls", K_WSTR, .ws = L"wide"},
    {"%-6ls|", K_WSTR, .ws = L"ab"},
    {"%.2ls|", K_WSTR, .ws = L"wxyz"},
    {"100%%", K_NONE, .i = 0},
    {"%%%d%%", K_INT, .i = 9},
    /* fixed notation */
    {"%f", K_DOUBLE, .d = 0.0},
    {"%f", K_DOUBLE, .d = -0.0},
    {"%f", K_DOUBLE, .d = 1.0},
    {"%f", K_DOUBLE, .d = 0.1},
    {"%.1f", K_DOUBLE, .d = 0.05},
    {"%.0f", K_DOUBLE, .d = 0.5},
    {"%.0f", K_DOUBLE, .d = 1.5},
    {"%.0f", K_DOUBLE, .d = 2.5},
    {"%.0f", K_DOUBLE, .d = -0.5},
    {"%.2f", K_DOUBLE, .d = 2.675},
    {"%.3f", K_DOUBLE, .d = 1e-4},
    {"%.10f", K_DOUBLE, .d = 1.0 / 3.0},
    {"%#.0f", K_DOUBLE, .d = 3.0},
    {"%+f", K_DOUBLE, .d = 1.5},
    {"% f", K_DOUBLE, .d = 1.5},
    {"%012.4f", K_DOUBLE, .d = -3.14159},
    {"%-12.2f|", K_DOUBLE, .d = 2.0},
    {"%F", K_DOUBLE, .d = 2.0},
    {"%.1f", K_DOUBLE, .d = 1e15},
    {"%f", K_DOUBLE, .d = 123456789012.0},
    /* exponent notation */
    {"%e", K_DOUBLE, .d = 0.0},
    {"%e", K_DOUBLE, .d = -0.0},
    {"%e", K_DOUBLE, .d = 1.0},
    {"%E", K_DOUBLE, .d = 12345.678},
    {"%.0e", K_DOUBLE, .d = 15.0},
    {"%#.0e", K_DOUBLE, .d = 15.0},
    {"%.3e", K_DOUBLE, .d = 9.9995},
    {"%.16e", K_DOUBLE, .d = DBL_MAX},
    {"%.16e", K_DOUBLE, .d = DBL_MIN},
    {"%.3e", K_DOUBLE, .d = DBL_TRUE_MIN},
    {"%e", K_DOUBLE, .d = 1e100},
    {"%e", K_DOUBLE, .d = 1e-100},
    {"%+.2e", K_DOUBLE, .d = 6.02e23},
    {"%015.3e", K_DOUBLE, .d = -1.5e-7},
    /* general notation */
    {"%g", K_DOUBLE, .d = 0.0},
    {"%g", K_DOUBLE, .d = -0.0},
    {"%g", K_DOUBLE, .d = 100000.0},
    {"%g", K_DOUBLE, .d = 1000000.0},
    {"%g", K_DOUBLE, .d = 0.0001},
    {"%g", K_DOUBLE, .d = 0.00001},
    {"%g", K_DOUBLE, .d = 1.5},
    {"%G", K_DOUBLE, .d = 1e-10},
    {"%#g", K_DOUBLE, .d = 1.0},
    {"%#.3g", K_DOUBLE, .d = 100.0},
    {"%.3g", K_DOUBLE, .d = 1234567.0},
    {"%.0g", K_DOUBLE, .d = 0.5},
    {"%.17g", K_DOUBLE, .d = 0.1},
    {"%.17g", K_DOUBLE, .d = DBL_MAX},
    {"%.17g", K_DOUBLE, .d = DBL_MIN},
    {"%g", K_DOUBLE, .d = DBL_TRUE_MIN},
    {"%10.4g|", K_DOUBLE, .d = 3.14159265},
    {"%-+10g|", K_DOUBLE, .d = 2.5},
    /* hexadecimal notation: only what the standard fixes */
    {"%a", K_DOUBLE, .d = 0.0},
    {"%a", K_DOUBLE, .d = -0.0},
    {"%A", K_DOUBLE, .d = 0.0},
    {"%.3a", K_DOUBLE, .d = 0.0},
    {"%#a", K_DOUBLE, .d = 0.0},
    {"%10a|", K_DOUBLE, .d = 0.0},
    {"%a", K_DOUBLE, .d = INFINITY},
    {"%A", K_DOUBLE, .d = -INFINITY},
    /* infinities and NaNs: never zero-padded */
    {"%f", K_DOUBLE, .d = INFINITY},
    {"%F", K_DOUBLE, .d = INFINITY},
    {"%e", K_DOUBLE, .d = -INFINITY},
    {"%E", K_DOUBLE, .d = INFINITY},
    {"%g", K_DOUBLE, .d = INFINITY},
    {"%G", K_DOUBLE, .d = -INFINITY},
    {"%+f", K_DOUBLE, .d = INFINITY},
    {"%010f|", K_DOUBLE, .d = INFINITY},
    {"%-8f|", K_DOUBLE, .d = -INFINITY},
    {"%f", K_DOUBLE, .d = NAN},
    {"%F", K_DOUBLE, .d = NAN},
    {"%e", K_DOUBLE, .d = NAN},
    {"%G", K_DOUBLE, .d = NAN},
    {"%08g|", K_DOUBLE, .d = NAN},
    /* long double */
    {"%Lf", K_LDOUBLE, .ld = 1.5L},
    {"%.3Lf", K_LDOUBLE, .ld = 2.5L},
    {"%Le", K_LDOUBLE, .ld = -0.25L},
    {"%LE", K_LDOUBLE, .ld = 1024.0L},
    {"%Lg", K_LDOUBLE, .ld = 1e10L},
    {"%LG", K_LDOUBLE, .ld = 0.125L},
    {"%LF", K_LDOUBLE, .ld = 8.0L},
    {"%La", K_LDOUBLE, .ld = 0.0L},
    {"%LA", K_LDOUBLE, .ld = 0.0L},
    /* widths and precisions from arguments */
    {"%*d|", K_STAR_INT, .i = 42, .width = 6},
    {"%*d|", K_STAR_INT, .i = 42, .width = -6},
    {"%-*d|", K_STAR_INT, .i = 42, .width = 4},
    {"%*.*f|", K_STAR_DOUBLE, .d = 3.14159, .width = 10, .precision = 2},
    {"%*.*f|", K_STAR_DOUBLE, .d = 3.14159, .width = -10, .precision = 2},
    {"%*.*f|", K_STAR_DOUBLE, .d = 3.14159, .width = 0, .precision = -1},
    {"%*.*e|", K_STAR_DOUBLE, .d = 31.4159, .width = 12, .precision = 1},
    {"%.*s|", K_STAR_STR, .s = "precision", .precision = 4},
    {"%.*s|", K_STAR_STR, .s = "precision", .precision = -1},
};

/* Formats one row into buf and returns snprintf's count, which covers the sentinel too. The switch
   is needed because a variadic call does not convert its arguments to what the format asks for;
   each case casts to the exact type. */
static int formatOne(char *buf, size_t size, const struct formatCase *c)
{
    char format[64];
    /* The doubled %% leaves a plain %d for the sentinel: "%5d|" becomes "%5d||%d", and -42 then
       prints as "  -42||4242". A table format must leave room for these three characters and the
       terminator in 64 bytes, or the sentinel's conversion is cut off. */
    snprintf(format, sizeof format, "%s|%%d", c->format);
    switch (c->kind) {
    case K_INT: return snprintf(buf, size, format, (int)c->i, SENTINEL);
    /* The member is wider than unsigned on usual systems, and passing it uncast could shift where
       the sentinel is read from. */
    case K_UINT: return snprintf(buf, size, format, (unsigned)c->u, SENTINEL);
    case K_LONG: return snprintf(buf, size, format, (long)c->i, SENTINEL);
    case K_ULONG: return snprintf(buf, size, format, (unsigned long)c->u, SENTINEL);
    case K_LLONG: return snprintf(buf, size, format, (long long)c->i, SENTINEL);
    case K_ULLONG: return snprintf(buf, size, format, (unsigned long long)c->u, SENTINEL);
    case K_INTMAX: return snprintf(buf, size, format, (intmax_t)c->i, SENTINEL);
    case K_UINTMAX: return snprintf(buf, size, format, (uintmax_t)c->u, SENTINEL);
    case K_SIZE: return snprintf(buf, size, format, (size_t)c->u, SENTINEL);
    case K_SSIZE: return snprintf(buf, size, format, (ssize_like)c->i, SENTINEL);
    case K_PTRDIFF: return snprintf(buf, size, format, (ptrdiff_t)c->i, SENTINEL);
    case K_DOUBLE: return snprintf(buf, size, format, c->d, SENTINEL);
    case K_LDOUBLE: return snprintf(buf, size, format, c->ld, SENTINEL);
    case K_STR: return snprintf(buf, size, format, c->s, SENTINEL);
    case K_WINT: return snprintf(buf, size, format, (wint_t)c->i, SENTINEL);
    case K_WSTR: return snprintf(buf, size, format, c->ws, SENTINEL);
    /* The format has no conversion of its own, so the sentinel is the sole argument: "100%%" gives
       "100%|4242". */
    case K_NONE: return snprintf(buf, size, format, SENTINEL);
    /* A negative width means left-justified in its absolute value, so -6 with 42 gives 42 and four
       spaces. */
    case K_STAR_INT: return snprintf(buf, size, format, c->width, (int)c->i, SENTINEL);
    /* A negative precision counts as none given: width 0 and precision -1 print 3.14159 with the
       default six digits, 3.141590. */
    case K_STAR_DOUBLE: return snprintf(buf, size, format, c->width, c->precision, c->d, SENTINEL);
    case K_STAR_STR: return snprintf(buf, size, format, c->precision, c->s, SENTINEL);
    }
    /* Reached only by a kind that has no case above; buf is then left as it was. */
    return -1;
}

/* Prints the table row by row, then checks by hand what does not fit a row: the stores of %n and
   the count snprintf returns for output that is cut short. */
static void printfCases(void)
{
    char buf[128];
    for (size_t i = 0; i < sizeof s_formats / sizeof s_formats[0]; ++i) {
        const struct formatCase *c = &s_formats[i];
        int n = formatOne(buf, sizeof buf, c);
        /* The count includes the sentinel and its bar, so "%d" with 0 shows [0|4242] and 6. */
        printf("printf %-8s -> [%s] %d\n", c->format, buf, n);
    }

    /* %n of every length stores the count so far. */
    signed char hh = 0;
    short h = 0;
    int plain = 0;
    long l = 0;
    long long ll = 0;
    intmax_t j = 0;
    ssize_like z = 0;
    ptrdiff_t t = 0;
    /* Each %n stores into an object of its own width, and a store of the wrong width would disturb
       a neighbour or leave part unset. The text between them makes the counts 1, 3, 6, 10, 11, 13,
       14 and 16; with "|4242" the whole is 21. */
    int n = snprintf(buf, sizeof buf, "a%hhnbb%hnccc%ndddd%lne%llnff%jng%znhh%tn|%d", &hh, &h, &plain, &l, &ll, &j,
                     &z, &t, SENTINEL);
    printf("printf %%n -> [%s] %d: %d %d %d %ld %lld %jd %lld %td\n", buf, n, hh, h, plain, l, ll, j, (long long)z, t);

    /* The count is of the whole output, whatever fits. */
    n = snprintf(buf, 5, "%d", 123456789);
    /* A size of 5 holds 1234 and the terminator, while the count is still 9. */
    printf("snprintf short -> [%s] %d\n", buf, n);
    /* A null buffer is allowed because the size is 0; the call only measures, here 6 for "abc-12". */
    n = snprintf(NULL, 0, "%s-%d", "abc", 12);
    printf("snprintf null -> %d\n", n);
    /* A known character first, so that the empty string printed below proves the terminator was
       written. With size 1 nothing else fits, and the count is 3. */
    buf[0] = 'x';
    n = snprintf(buf, 1, "abc");
    printf("snprintf one -> [%s] %d\n", buf, n);
}

/* ------------------------------------------------------------------------
   scanf conversions */

static void scanfCases(void)
{
    signed char hh = 0;
    size_t z = 0;
    intmax_t j = 0;
    long long ll = 0;
    double d = 0, a = 0;
    /* Sixteen bytes match the field widths of 15 in the format, which leave one for the
       terminator. */
    char word[16] = "", set[16] = "";
    int consumed = 0, k = 0;
    /* %a reads what %f reads. Hexadecimal input is left out: the C library
       of images does not read it in scanf yet (strtod does). */
    int n = sscanf("-5 4000000000 -9000000000 123456789012 2.5e3 0.75 hello abcxyz", "%hhd %zu %jd %lld %lf %la %15s %15[abc]%n",
                   &hh, &z, &j, &ll, &d, &a, word, set, &consumed);
    /* The result is 8, since %n is not counted as a conversion. The set [abc] stops at the x of
       "abcxyz", so set holds abc and consumed is 59, with xyz unread. */
    printf("sscanf all -> %d: %d %zu %jd %lld %g %g %s %s %d\n", n, hh, z, j, ll, d, a, word, set, consumed);
    n = sscanf("  42abc", "%d%n", &k, &consumed);
    /* Leading blanks are skipped but counted: 42 is read and consumed is 4, two blanks and two
       digits. */
    printf("sscanf rest -> %d: %d %d\n", n, k, consumed);
    n = sscanf("", "%d", &k);
    /* Input that ends before the first conversion gives EOF, whereas the mismatch in the next case
       gives 0. */
    printf("sscanf empty -> %d\n", n);
    n = sscanf("x", "%d", &k);
    printf("sscanf mismatch -> %d\n", n);
    unsigned u = 0;
    /* Here consumed takes the third number instead of a %n count. ff is read as 255, 077 as octal
       63, and %i sees the 0x prefix and gives 16. */
    n = sscanf("ff 077 0x10", "%x %o %i", &u, &k, &consumed);
    printf("sscanf bases -> %d: %u %d %d\n", n, u, k, consumed);
}

/* ------------------------------------------------------------------------
   string to number */

static void strtodCase(const char *text)
{
    /* Points at the first character strtod did not use. The printed offset is 0 when nothing was
       converted, as for "+.e1", and 1 for "1e", whose exponent has no digits. */
    char *end;
    /* strtod sets errno on a range error but does not clear it on success, so an earlier case's
       ERANGE would show here. */
    errno = 0;
    double v = strtod(text, &end);
    /* Copied at once, before the printf below can change it. */
    int e = errno;
    printf("strtod \"%s\" -> %.17g errno %s end +%d\n", text, v, e == ERANGE ? "ERANGE" : e ? "other" : "0",
           (int)(end - text));
}

/* Prints a clamped result by name, so a number too big for 64 bits gives the same line with a
   32-bit long. Only ERANGE is told apart: POSIX lets a library set EINVAL when there are no
   digits, and that prints as 0 here. */
static void strtolCase(const char *text, int base)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, base);
    int e = errno;
    char shown[32];
    /* The limits differ between systems; what is common is the clamp. */
    if (e == ERANGE && v == LONG_MAX)
        strcpy(shown, "LONG_MAX");
    else if (e == ERANGE && v == LONG_MIN)
        strcpy(shown, "LONG_MIN");
    else
        snprintf(shown, sizeof shown, "%ld", v);
    printf("strtol \"%s\" base %d -> %s errno %s end +%d\n", text, base, shown, e == ERANGE ? "ERANGE" : "0",
           (int)(end - text));
}

/* Like strtolCase, with one more way to reach the maximum. 4294967295 equals ULONG_MAX where long
   has 32 bits, but it has neither ERANGE nor a minus sign, so it prints as digits on every width. */
static void strtoulCase(const char *text, int base)
{
    char *end;
    errno = 0;
    unsigned long v = strtoul(text, &end, base);
    int e = errno;
    char shown[32];
    /* An overflow clamps and a negated 1 wraps to the maximum, whatever
       its width. */
    if (v == ULONG_MAX && (e == ERANGE || strchr(text, '-')))
        strcpy(shown, "ULONG_MAX");
    else
        snprintf(shown, sizeof shown, "%lu", v);
    printf("strtoul \"%s\" base %d -> %s errno %s end +%d\n", text, base, shown, e == ERANGE ? "ERANGE" : "0",
           (int)(end - text));
}

/* Runs the tables through the three helpers above and handles by hand the inputs whose exact
   result the standard leaves open. */
static void numberCases(void)
{
    /* The list covers signs, leading blanks, hexadecimal, infinities and input that stops midway.
       "  -0x1.8p1xyz" gives -3 with the end at 10, and "0x10p-2" gives 4, since the exponent is a
       power of two. */
    static const char *const doubles[] = {
        "0",        "-0",      "1e400",    "-1e400",     "0.1",  "  -0x1.8p1xyz", "inf",  "-Infinity", "INFINITY",
        ".5",       "5.",      "1e",       "1e+",        "-",    "",              "0x",   "1.7976931348623157e308",
        "2.2250738585072014e-308",        "123456789012345678", "+.e1", "0x10p-2", "  12abc",
    };
    for (size_t i = 0; i < sizeof doubles / sizeof doubles[0]; ++i) strtodCase(doubles[i]);

    /* What the standard leaves open about these is left out: the value's
       sign and payload, and errno after an underflow. */
    char *end;
    double v = strtod("nan", &end);
    printf("strtod \"nan\" -> isnan %d end +%d\n", isnan(v) != 0, (int)(end - "nan"));
    const char *nanChars = "nan(123)x";
    /* The bracketed characters belong to the NaN, so the end is at 8 and the x stays unread. */
    v = strtod(nanChars, &end);
    printf("strtod \"%s\" -> isnan %d end +%d\n", nanChars, isnan(v) != 0, (int)(end - nanChars));
    /* Below the smallest double. The standard only bounds the size of the result by DBL_MIN, so
       the test is a limit and not a value. */
    v = strtod("1e-400", &end);
    printf("strtod \"1e-400\" -> at most DBL_MIN %d\n", fabs(v) <= DBL_MIN);

    /* Base 0 takes the base from the prefix: 0x1A is 26 and 012 is 10, while 08 stops after the 0
       because 8 is no octal digit. In base 36 z is 35 and ZZ is 1295, and in base 10 z converts
       nothing and leaves the end at 0. */
    static const struct {
        const char *text;
        int base;
    } longs[] = {
        {"0", 10},      {"-2147483648", 10}, {"2147483647", 10},     {"99999999999999999999", 10},
        {"-99999999999999999999", 10},       {"0x1A", 0},            {"0x1A", 16},
        {"012", 0},     {"08", 0},           {"  +z", 36},           {"z", 10},
        {"0x", 16},     {"0xg", 0},          {"-0", 10},             {"  -17 rest", 10},
        {"1010", 2},    {"777", 8},          {"ZZ", 36},
    };
    for (size_t i = 0; i < sizeof longs / sizeof longs[0]; ++i) strtolCase(longs[i].text, longs[i].base);

    /* The third entry is 2 to the power 64, one more than a 64-bit unsigned long holds, so it
       overflows at either usual width. */
    static const struct {
        const char *text;
        int base;
    } ulongs[] = {
        {"4294967295", 10}, {"-1", 10}, {"18446744073709551616", 10}, {"0xffffffff", 0}, {"  +7", 10}, {"-0", 10},
    };
    for (size_t i = 0; i < sizeof ulongs / sizeof ulongs[0]; ++i) strtoulCase(ulongs[i].text, ulongs[i].base);

    errno = 0;
    /* One more than LLONG_MAX where long long has 64 bits, so the result is clamped and errno is
       ERANGE. */
    long long ll = strtoll("9223372036854775808", &end, 10);
    printf("strtoll overflow -> max %d errno %s\n", ll == LLONG_MAX, errno == ERANGE ? "ERANGE" : "0");
    errno = 0;
    /* The digits alone fit, so there is no range error; the minus then negates in unsigned
       arithmetic, and the maximum wraps to 1. */
    unsigned long long ull = strtoull("-18446744073709551615", &end, 10);
    printf("strtoull negated max -> %llu errno %s\n", ull, errno == ERANGE ? "ERANGE" : "0");
    /* atoi stops at the x, giving -123. */
    printf("atoi -> %d %d\n", atoi("  -123x"), atoi("0"));
}

/* ------------------------------------------------------------------------
   qsort and bsearch */

static int compareInts(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    /* Two comparisons instead of x - y, which would overflow for the extreme values in the small
       array. The result is -1, 0 or 1. */
    return (x > y) - (x < y);
}

/* The elements are themselves pointers, so the comparison gets pointers to them and must go
   through one more level to reach the text. */
static int compareStrings(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

/* qsort does not promise an order among equal elements. The arrays repeat -3 and "apple", but
   equal entries print the same, so the lines stay fixed. */
static void sortCases(void)
{
    int small[] = {5, -3, 9, 0, -3, 2147483647, -2147483647 - 1, 7};
    qsort(small, sizeof small / sizeof small[0], sizeof small[0], compareInts);
    printf("qsort ints ->");
    for (size_t i = 0; i < sizeof small / sizeof small[0]; ++i) printf(" %d", small[i]);
    printf("\n");

    const char *words[] = {"pear", "apple", "fig", "banana", "apple", "cherry"};
    qsort(words, 6, sizeof words[0], compareStrings);
    printf("qsort strings -> %s %s %s %s %s %s\n", words[0], words[1], words[2], words[3], words[4], words[5]);

    /* A thousand numbers from a fixed generator, not rand(), whose sequence
       differs between libraries. */
    static int many[1000];
    /* Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same everywhere. */
    uint32_t x = 12345;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245u + 12345u;
        /* The shift leaves at most 16777215, which fits an int and is not negative, so the
           remainder is 0 to 4999 and the entry -2500 to 2499. The first x is 3554416254, shifted
           13884438, remainder 4438, entry 1938. */
        many[i] = (int)(x >> 8) % 5000 - 2500;
    }
    qsort(many, 1000, sizeof many[0], compareInts);
    int sorted = 1;
    /* A change or loss of elements during the sort would usually alter the sum, which the order
       check alone would miss. A thousand entries of at most 2500 in size stay within a 32-bit
       long. */
    long sum = 0;
    for (int i = 0; i < 1000; ++i) {
        sum += many[i];
        /* The test of i keeps the first pass from reading before the array. */
        if (i && many[i - 1] > many[i]) sorted = 0;
    }
    printf("qsort 1000 -> sorted %d sum %ld first %d last %d median %d\n", sorted, sum, many[0], many[999], many[500]);

    int one = 4;
    qsort(&one, 1, sizeof one, compareInts);
    /* A count of 0 must leave the array alone, so 4 is still printed. */
    qsort(&one, 0, sizeof one, compareInts);
    printf("qsort one and none -> %d\n", one);

    int key = 9;
    /* bsearch needs the array in the order of the same comparison, which the first qsort above has
       made. 9 is present and 1 is not, so the line ends in "9 null". */
    int *found = bsearch(&key, small, 8, sizeof small[0], compareInts);
    key = 1;
    int *missing = bsearch(&key, small, 8, sizeof small[0], compareInts);
    printf("bsearch -> %d %s\n", found ? *found : -1, missing ? "found" : "null");
}

/* ------------------------------------------------------------------------
   setjmp and longjmp */

static jmp_buf s_jump;
/* Static, so the increments made in dive survive the jump. */
static int s_depth;

/* Calls itself down to level 0 and jumps from there, which discards all the frames at once. s_jump
   must have been set by a caller that has not yet returned. */
static void dive(int levels, int value)
{
    /* A negative depth returns without a jump. */
    if (levels < 0) return;
    ++s_depth;
    /* The inner call does not come back, so the longjmp below runs only at level 0. Starting at
       10, s_depth reaches 11. */
    if (levels > 0) dive(levels - 1, value);
    longjmp(s_jump, value);
}

static void jumpCases(void)
{
    /* 0 is the special case: setjmp must not appear to return 0 after a jump, so it gives 1
       instead. The others come through unchanged, -1 included. */
    static const int values[] = {1, 5, 0, -1};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        /* Changed between setjmp and longjmp, so without volatile its value after the jump would
           be indeterminate. The line must show 200 and not 100. */
        volatile int kept = 100;
        /* Reset for each value, or the depths would add up from one jump to the next. */
        s_depth = 0;
        /* Returns twice: 0 when it saves the place, then dive's value when longjmp comes back
           here. */
        int r = setjmp(s_jump);
        if (r == 0) {
            kept = 200;
            dive(10, values[i]);
            printf("longjmp did not jump\n");
        } else {
            printf("longjmp %d -> setjmp %d, depth %d, volatile %d\n", values[i], r, s_depth, kept);
        }
    }
}

/* ------------------------------------------------------------------------
   files and directories */

static void showFile(const char *label, const char *path)
{
    /* Binary mode, so the bytes shown are those in the file, with no line-end translation. */
    FILE *f = fopen(path, "rb");
    if (!f) {
        printf("%s: absent, errno %s\n", label, errno == ENOENT ? "ENOENT" : "other");
        return;
    }
    /* Only the first 64 bytes are shown; a longer file would be cut without a sign of it. */
    char buf[64];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    printf("%s: [", label);
    printEscaped(buf, n);
    printf("]\n");
}

static void writeFile(const char *path, const char *text)
{
    /* Creates the file or empties an old one. The text goes in without a terminator or added
       newline, so sizes printed later equal its length. */
    FILE *f = fopen(path, "wb");
    if (!f) {
        /* The caller is not told, but the extra line shows in the output and the cases go on. */
        printf("cannot write %s\n", path);
        return;
    }
    fputs(text, f);
    fclose(f);
}

/* The numbers behind these names differ between systems, so the output carries the names. A code
   not listed prints as "other" and needs a case here to be told apart. */
static const char *errnoName(int e)
{
    switch (e) {
    case 0: return "0";
    case ENOENT: return "ENOENT";
    case EEXIST: return "EEXIST";
    case EISDIR: return "EISDIR";
    case ENOTDIR: return "ENOTDIR";
    case EBADF: return "EBADF";
    case EACCES: return "EACCES";
    default: return "other";
    }
}

/* Each mode on a file holding ten digits and on a missing one: read from
   the start, write after a seek, read back, and what the file holds after
   the close. */
static void modeCases(void)
{
    static const char *const modes[] = {"r", "rb", "w", "wb", "a", "ab", "r+", "rb+", "r+b",
                                        "w+", "wb+", "w+b", "a+", "ab+", "a+b", "wx", "w+x"};
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        /* Twice per mode, first with the file and then without it. */
        for (int existing = 1; existing >= 0; --existing) {
            const char *path = "libc-mode.txt";
            /* The pass before may have left or created the file, so each one starts by removing
               it. */
            remove(path);
            if (existing) writeFile(path, "0123456789");
            char label[48];
            snprintf(label, sizeof label, "fopen %-4s %s", modes[i], existing ? "existing" : "missing");
            errno = 0;
            FILE *f = fopen(path, modes[i]);
            if (!f) {
                /* A null is the expected result for r modes on a missing file, ENOENT, and for x
                   modes on an existing one, EEXIST. showFile then shows that the failed open
                   changed nothing. */
                printf("%s -> null errno %s\n", label, errnoName(errno));
                showFile("  then", path);
                continue;
            }
            char buf[32];
            fseek(f, 0, SEEK_SET);
            size_t got = fread(buf, 1, 3, f);
            /* Tells a stream that may not be read, as in mode "w", from an empty file; both read 0
               bytes. */
            int readFailed = ferror(f) != 0;
            /* Clears the error and end-of-file marks, so the steps that follow start afresh. */
            clearerr(f);
            printf("%s -> read %zu [", label, got);
            printEscaped(buf, got);
            printf("]%s", readFailed ? " error" : "");
            /* An update stream needs a seek between reading and writing. The offset 1 also tells
               the modes apart: r+ writes over the digits and leaves 0AB3456789, w+ leaves a zero
               byte before AB, and a+ ignores the seek and ends with 0123456789AB. */
            fseek(f, 1, SEEK_SET);
            int put = fputs("AB", f);
            /* fputs may only fill the buffer, so a write error can first appear here; both results
               decide between "ok" and "fails". */
            int flushed = fflush(f);
            printf(", write %s, at %ld", put >= 0 && flushed == 0 ? "ok" : "fails", ftell(f));
            clearerr(f);
            /* Goes back to the start for the reread and again separates writing from reading, as
               update streams require. */
            fseek(f, 0, SEEK_SET);
            got = fread(buf, 1, sizeof buf, f);
            printf(", reread %zu [", got);
            printEscaped(buf, got);
            printf("]\n");
            fclose(f);
            /* Read through a new stream after the close, so this is the content of the file and
               not of the old stream's buffer. */
            showFile("  then", path);
        }
    }
    remove("libc-mode.txt");
}

static void fileCases(void)
{
    /* Leftovers of an earlier run would change the results below, so they go first; that a file is
       absent does not matter. */
    remove("libc-a.txt");
    remove("libc-b.txt");
    writeFile("libc-a.txt", "hello");

    struct stat st;
    time_t now = time(NULL);
    int r = stat("libc-a.txt", &st);
    printf("stat file -> %d regular %d dir %d size %ld\n", r, S_ISREG(st.st_mode) != 0, S_ISDIR(st.st_mode) != 0,
           (long)st.st_size);
    /* The file was written a moment before now was taken. The margins of 600 seconds back and 5
       ahead allow for file times that are coarse or run slightly off the clock. */
    yes("stat mtime recent", r == 0 && st.st_mtime >= now - 600 && st.st_mtime <= now + 5);
    errno = 0;
    r = stat("libc-none.txt", &st);
    printf("stat missing -> %d errno %s\n", r, errnoName(errno));

    FILE *f = fopen("libc-a.txt", "ab");
    fputs(" world", f);
    /* fstat sees only what has left the stream's buffer. Without the flush the size could still be
       5 instead of 11. */
    fflush(f);
    r = fstat(fileno(f), &st);
    printf("fstat -> %d regular %d size %ld\n", r, S_ISREG(st.st_mode) != 0, (long)st.st_size);
    fclose(f);

    r = rename("libc-a.txt", "libc-b.txt");
    printf("rename -> %d\n", r);
    showFile("  old name", "libc-a.txt");
    showFile("  new name", "libc-b.txt");
    errno = 0;
    /* The file has just been moved away, so the source is missing and ENOENT is expected. */
    r = rename("libc-a.txt", "libc-c.txt");
    printf("rename missing -> %d errno %s\n", r, errnoName(errno));
    writeFile("libc-a.txt", "replacement");
    /* POSIX has rename replace an existing file, which the C standard alone leaves to the library.
       The new name must then hold "replacement". */
    r = rename("libc-a.txt", "libc-b.txt");
    printf("rename over a file -> %d\n", r);
    showFile("  old name", "libc-a.txt");
    showFile("  new name", "libc-b.txt");

    r = remove("libc-b.txt");
    printf("remove -> %d\n", r);
    errno = 0;
    r = remove("libc-b.txt");
    printf("remove again -> %d errno %s\n", r, errnoName(errno));
    errno = 0;
    f = fopen("libc-b.txt", "r");
    printf("fopen removed -> %s errno %s\n", f ? "open" : "null", errnoName(errno));
    if (f) fclose(f);

    /* The inner file first, since a directory with something in it can't be removed. */
    remove("libc-dir/inner.txt");
    remove("libc-dir");
    r = mkdir("libc-dir", 0777);
    printf("mkdir -> %d\n", r);
    errno = 0;
    r = mkdir("libc-dir", 0777);
    printf("mkdir again -> %d errno %s\n", r, errnoName(errno));
    r = stat("libc-dir", &st);
    printf("stat dir -> %d regular %d dir %d\n", r, S_ISREG(st.st_mode) != 0, S_ISDIR(st.st_mode) != 0);
    writeFile("libc-dir/inner.txt", "inside");
    showFile("  file in dir", "libc-dir/inner.txt");
    errno = 0;
    /* mkdir makes one level only, so the missing parent gives ENOENT. */
    r = mkdir("libc-none/sub", 0777);
    printf("mkdir without parent -> %d errno %s\n", r, errnoName(errno));
    errno = 0;
    /* For update and not "r", because some systems let a directory be opened for reading. */
    f = fopen("libc-dir", "r+");
    printf("fopen a directory for update -> %s\n", f ? "open" : "null");
    if (f) fclose(f);
    r = remove("libc-dir");
    /* Only the failure is reported: POSIX allows either EEXIST or ENOTEMPTY here. */
    yes("remove full dir fails", r != 0);
    r = remove("libc-dir/inner.txt");
    printf("remove file in dir -> %d\n", r);
    r = remove("libc-dir");
    printf("remove empty dir -> %d\n", r);
    errno = 0;
    r = stat("libc-dir", &st);
    printf("stat removed dir -> %d errno %s\n", r, errnoName(errno));

    f = tmpfile();
    printf("tmpfile -> %s\n", f ? "open" : "null");
    if (f) {
        fputs("scratch data\nsecond line\n", f);
        /* Moves to the start and also makes the change from writing to reading valid. */
        rewind(f);
        char line[32] = "";
        /* Stops after the first newline and keeps it, which is why the format below has none of
           its own. */
        fgets(line, sizeof line, f);
        printf("tmpfile reads back -> %s", line);
        fseek(f, 0, SEEK_END);
        /* Both lines with their newlines, 13 + 12 = 25 bytes. */
        printf("tmpfile size -> %ld\n", ftell(f));
        fclose(f);
    }
    /* Two buffers of the caller's, because with a null argument both names would share the
       library's own storage. The names vary from run to run and are only compared. */
    char first[L_tmpnam], second[L_tmpnam];
    int named = tmpnam(first) != NULL && tmpnam(second) != NULL;
    yes("tmpnam gives two names", named && strcmp(first, second) != 0);
    if (named) {
        writeFile(first, "t");
        struct stat tst;
        /* The order matters: the file must be measured before remove deletes it. */
        yes("tmpnam names a usable file", stat(first, &tst) == 0 && tst.st_size == 1 && remove(first) == 0);
    }

    modeCases();
}

/* ------------------------------------------------------------------------
   time */

static void printTm(const char *label, const struct tm *t)
{
    /* gmtime gives null for a time it can't represent. */
    if (!t) {
        printf("%s -> null\n", label);
        return;
    }
    /* tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar numbers; wday
       and yday print as they are stored, from 0. */
    printf("%s -> %04d-%02d-%02d %02d:%02d:%02d wday %d yday %d isdst %d\n", label, t->tm_year + 1900, t->tm_mon + 1,
           t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, t->tm_wday, t->tm_yday, t->tm_isdst);
}

static void timeCases(void)
{
    time_t stored = 0;
    time_t now = time(&stored);
    /* Between 2020 and 2100. */
    yes("time plausible", now > (time_t)1577836800 && now < (time_t)4102444800LL);
    yes("time stores what it returns", stored == now);

    clock_t c1 = clock();
    /* volatile keeps the compiler from dropping the loop, so some work is done between the two
       clock readings. */
    volatile unsigned spin = 0;
    for (unsigned i = 0; i < 2000000u; ++i) spin += i;
    clock_t c2 = clock();
    yes("clock available", c1 != (clock_t)-1 && c2 != (clock_t)-1);
    yes("clock never goes back", c2 >= c1);

    /* Picks edges: the epoch and the second before it, 29 February and 1 March 2000, and both
       sides of the 32-bit limit. 951782400 is day 11016, which is 59 days after 1 January 2000 and
       so 29 February. 2100 starts at the last value. */
    static const long long fixed[] = {0, -1, 951782400, 951868800, 1234567890, 2147483647, 2147483648LL, 4102444800LL};
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) {
        time_t t = (time_t)fixed[i];
        char label[40];
        snprintf(label, sizeof label, "gmtime %lld", fixed[i]);
        printTm(label, gmtime(&t));
    }

    /* mktime takes local time; the comparison runs both sides in UTC. */
    static const struct {
        /* Written as a calendar has them, with the full year and months from 1; the loop below
           converts them. */
        int year, mon, mday, hour, min, sec;
    } dates[] = {
        {2000, 1, 32, 0, 0, 0},     /* 32 January */
        {1999, 13, 1, 12, 0, 0},    /* month 13 */
        {2024, 2, 29, 23, 59, 60},  /* a second past the end of the day */
        {2023, 3, 0, 0, 0, 0},      /* day 0: the last of February */
        {1970, 1, 1, 0, 0, 0},
        {2038, 1, 19, 3, 14, 8},
        {2021, 6, 15, -1, 0, 0},
    };
    for (size_t i = 0; i < sizeof dates / sizeof dates[0]; ++i) {
        struct tm tm;
        /* A library may have more members in struct tm than the standard names, and these must not
           hold stray values. */
        memset(&tm, 0, sizeof tm);
        tm.tm_year = dates[i].year - 1900;
        tm.tm_mon = dates[i].mon - 1;
        tm.tm_mday = dates[i].mday;
        tm.tm_hour = dates[i].hour;
        tm.tm_min = dates[i].min;
        tm.tm_sec = dates[i].sec;
        /* States that daylight saving is not in force; a negative value would leave it to the
           library to decide. */
        tm.tm_isdst = 0;
        /* Also rewrites tm in range and fills in the weekday and day of the year, which the line
           shows. 32 January 2000 becomes 1 February, month 13 of 1999 becomes January 2000, and
           hour -1 on 15 June 2021 becomes 23:00 on the 14th. */
        time_t t = mktime(&tm);
        char label[40];
        snprintf(label, sizeof label, "mktime %lld", (long long)t);
        printTm(label, &tm);
    }

    time_t t = (time_t)1234567890;
    /* Points into the library's own storage, which another gmtime call may overwrite, so g is used
       up before any follows. */
    struct tm *g = gmtime(&t);
    char text[128];
    /* The names come out in English because the program stays in the "C" locale it starts in. This
       time is Friday 2009-02-13 23:31:30, day 044 of the year. */
    size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %j %a %A %b %B %y %e %I %p %M %w %%", g);
    printf("strftime -> %zu [%s]\n", n, text);
    /* The date needs 10 characters and a terminator, so 5 bytes give 0. The buffer's content is
       then undefined, and only the count is printed. */
    n = strftime(text, 5, "%Y-%m-%d", g);
    printf("strftime too small -> %zu\n", n);
    /* asctime's text ends in its own newline. */
    printf("asctime -> %s", asctime(g));
    printf("difftime -> %.1f\n", difftime((time_t)100, (time_t)40));
}

/* ------------------------------------------------------------------------
   the rest */

static void miscCases(void)
{
    const char *missing = getenv("VEX_LIBC_TABLE_NOBODY_SETS_THIS");
    printf("getenv unset -> %s\n", missing ? "set" : "null");
    printf("abs labs llabs -> %d %ld %lld\n", abs(-5), labs(-7L), llabs(-9000000000LL));
    /* Division truncates toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
       and -1, and the long case gives -2333333333 and -1. */
    div_t q = div(-7, 2);
    lldiv_t lq = lldiv(-7000000000LL, 3);
    printf("div -> %d %d, lldiv -> %lld %lld\n", q.quot, q.rem, lq.quot, lq.rem);
    /* The tests may return any non-zero number for true, so each is reduced to 0 or 1; the line
       reads 11101 Qq. */
    printf("ctype -> %d%d%d%d%d %c%c\n", isalpha('a') != 0, isdigit('5') != 0, isspace('\t') != 0, isupper('a') != 0,
           isxdigit('F') != 0, toupper('q'), tolower('Q'));
    char buf[32];
    strcpy(buf, "abc");
    strcat(buf, "def");
    /* Only the sign of strcmp's result is defined, so the line prints whether it is negative. */
    printf("string -> %s %zu %d %s %s\n", buf, strlen(buf), strcmp("abc", "abd") < 0, strchr(buf, 'd'),
           strstr(buf, "cd"));
    /* An array and not a pointer to a literal, because strtok writes terminators into the text.
       Adjacent commas count as one separator, so the tokens are a, b and c. */
    char tokens[] = "a,b,,c";
    printf("strtok ->");
    for (char *tok = strtok(tokens, ","); tok; tok = strtok(NULL, ",")) printf(" %s", tok);
    printf("\n");
    printf("math -> %.6f %.6f %.6f %.1f %.1f\n", sqrt(2.0), sin(1.0), exp(1.0), floor(-2.5), ceil(-2.5));
}

/* Runs the groups in a fixed order, which fixes the order of the lines. It returns 0 whatever the
   cases found, so a difference shows only in the text; the closing line shows that the run got to
   its end. */
int main(void)
{
    printf("libc table begins\n");
    printfCases();
    scanfCases();
    numberCases();
    sortCases();
    jumpCases();
    fileCases();
    timeCases();
    miscCases();
    printf("libc table ends\n");
    return 0;
}
