// The loader's own text routines: bounded string helpers, formatted print and
// formatted scan. They do not defer to the C library's printf/scanf family, so
// a format gives the same characters on the ARM device and on a host build,
// whatever the width of `long` or pointers and whatever the signedness of
// `char` there.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---------------------------------------------------------------------------
// Strings. A null pointer reads as the empty text everywhere.

// Length of s; 0 for null.
uint32_t QyStrLen(const char *s);

// Copies at most size-1 characters of src and terminates dst whenever size > 0.
// Returns the length of src, so a result >= size means the copy was cut short.
uint32_t QyStrCopy(char *dst, const char *src, uint32_t size);

// Appends src to the text in dst, a buffer of size bytes, keeping it
// terminated. Returns the length the joined text would have had: the length of
// dst (or size, when dst holds no NUL within size) plus the length of src.
uint32_t QyStrCat(char *dst, const char *src, uint32_t size);

// Case-insensitive for ASCII A-Z only; every other byte, 0x80-0xFF included,
// compares as its unsigned value. Negative, zero or positive as for strcmp.
int QyStrCaseCmp(const char *a, const char *b);
int QyStrNCaseCmp(const char *a, const char *b, uint32_t n);

char QyToLower(char c);
char QyToUpper(char c);

// Space or 9..13 (tab, line feed, vertical tab, form feed, carriage return).
// Takes an unsigned-char value; anything else (such as -1) is not a blank.
bool QyIsBlank(int c);

// djb2 over the bytes taken as signed 8-bit values: h = 5381, h = h*33 + b,
// modulo 2^32. Setting names are hashed this way, so a byte of 0x80 or more
// adds a negative number on every build. The NoCase form first folds A-Z to
// a-z (only those). A null name hashes as the empty one, 5381.
uint32_t QyHashName(const char *s);
uint32_t QyHashNameNoCase(const char *s);

// ---------------------------------------------------------------------------
// Formatted print, as C99 vsnprintf with these rules where C leaves room:
// - Returns the length the whole output would have had; -1 when that is more
//   than INT_MAX. buf is always terminated when size > 0; with size 0 nothing
//   is written and buf may be null (a null buf is taken as size 0). A null
//   fmt prints nothing.
// - Conversions d i u x X o c s p % f F e E g G a A with flags - + space # 0,
//   width and precision (each may be *; a negative * width means '-', a
//   negative * precision means none) and length hh h l ll j z t (L for
//   floats). Arguments are read as the C type the caller passes (%ld reads a
//   long), which is what format checking holds callers to.
// - Flags that C calls meaningless are ignored: # on d i u c s p, + and space
//   on unsigned conversions, 0 on c s p and on infinities and NaNs.
// - %s of null prints "(null)", cut by the precision like any text.
// - %p prints 0x and lowercase hex digits with no leading zeros, "(nil)" for
//   null; only width and '-' apply to it.
// - %lc and %ls print each wide character below 0x80 as that byte and any
//   other as '?'.
// - %n takes its pointer argument off the list (so later conversions stay in
//   step) but stores nothing and prints nothing: a format that writes memory
//   is an attack vector.
// - %% prints a single '%' whatever flags or width stand between.
// - An unknown conversion, or a length that does not belong to its
//   conversion, is printed as written, from the '%' to the conversion
//   character, and takes no argument.
// - Floats get their digits from the C library (correctly rounded in glibc on
//   both builds); signs, padding and inf/nan are done here. A NaN prints as
//   "nan" ("NAN" for F E G A) with no '-', whatever its sign bit: x86 and ARM
//   give computed NaNs different sign bits. long double is printed as the
//   double nearest to it, so %Lf matches between builds.
int QyVsnprintf(char *buf, uint32_t size, const char *fmt, va_list ap);
int QySnprintf(char *buf, uint32_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Formatted scan, as C sscanf with these rules:
// - A blank in the format (space or 9..13) skips any run of blanks in the
//   text, none included. Any other ordinary character must match the next
//   text byte exactly; a mismatch ends the scan.
// - Conversions d i u x X o c s [ n % f F e E g G a A; optional * (no
//   assignment), width and length hh h l ll j z t (l or L for floats).
//   d i u x X o s %% and the float conversions skip leading blanks (%% then
//   matches one '%'); c [ n do not. A width of 0 counts as none.
// - The result is the number of fields stored (%n and * fields not counted).
//   It is -1 when the text runs out before any conversion other than %n has
//   completed, as C's EOF.
// - A conversion that reads nothing stops the scan, as does an unknown
//   conversion, a length that does not belong to its conversion (wide %lc,
//   %ls, %l[ included) or a %[ with no closing ']'.
// - Integers: an optional sign, then for %i "0x"/"0X" and hex digits, a
//   leading 0 and octal digits, or decimal; %x accepts an optional 0x. A
//   width counts every character read, sign and prefix included. "0x" not
//   followed by a hex digit (inside the width) reads as the number 0 and
//   leaves the 'x' unread, as strtol does.
// - Overflow saturates at the target type's limits: signed targets (d i) at
//   its minimum or maximum. Unsigned targets (u x X o) behave as strtoul
//   does at the target's width: a magnitude above the maximum gives the
//   maximum, sign or no sign; otherwise '-' negates modulo 2^bits, so "-1"
//   gives the maximum and "-4294967295" into unsigned int gives 1.
// - %Nc reads up to N characters (1 without a width) and stops early at the
//   end of the text; it stores no NUL. %s and %[ store a NUL after what they
//   read, %Ns and %N[ at most N characters before it; without a width they
//   are unbounded, as in C.
// - %[ sets: '^' first negates, ']' first (after any '^') is a member, a-z is
//   a range when its ends are in order; '-' first, last or before a lower byte
//   is a plain member. Bytes compare as unsigned char.
// - %n stores the count of characters consumed so far as int (or the type
//   its length names, converted as C converts integers).
// - Floats: the longest prefix of the field that is a complete number
//   (decimal or hex, inf, infinity, nan, nan(chars)) is read and converted
//   by strtof/strtod/strtold, so "1e+" reads 1 and leaves "e+". Out of range
//   values give what those functions give (±inf, 0). errno is left as it was.
//   A field cut short by its width must fit in 511 characters, or the
//   conversion fails.
// - A null text reads as the empty text; a null fmt scans nothing.
int QyVsscanf(const char *text, const char *fmt, va_list ap);
int QySscanf(const char *text, const char *fmt, ...) __attribute__((format(scanf, 2, 3)));
