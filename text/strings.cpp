#include "text/text.h"

#include <cstring>

namespace {

// Works on the byte value, so the result is the same whether char is signed.
unsigned char foldLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The hashes take each byte as int8_t on every build (where char is unsigned
// a byte of 0x80 or more would otherwise add a positive number).
int32_t signedByte(char c) {
    return static_cast<int8_t>(static_cast<unsigned char>(c));
}

uint32_t boundedLen(const char *s, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && s[n] != '\0') ++n;
    return n;
}

}  // namespace

uint32_t QyStrLen(const char *s) {
    if (s == nullptr) return 0;
    uint32_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

uint32_t QyStrCopy(char *dst, const char *src, uint32_t size) {
    uint32_t len = QyStrLen(src);
    if (dst == nullptr || size == 0) return len;
    uint32_t n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memmove(dst, src, n);
    dst[n] = '\0';
    return len;
}

uint32_t QyStrCat(char *dst, const char *src, uint32_t size) {
    uint32_t srcLen = QyStrLen(src);
    if (dst == nullptr) return srcLen;
    uint32_t dstLen = boundedLen(dst, size);
    // No NUL inside the buffer: there is nowhere to append, and the text
    // already there is not ours to terminate.
    if (dstLen == size) return size + srcLen;
    uint32_t room = size - dstLen - 1;
    uint32_t n = srcLen < room ? srcLen : room;
    if (n > 0) std::memmove(dst + dstLen, src, n);
    dst[dstLen + n] = '\0';
    return dstLen + srcLen;
}

int QyStrNCaseCmp(const char *a, const char *b, uint32_t n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char ca = foldLower(static_cast<unsigned char>(a[i]));
        unsigned char cb = foldLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == '\0') break;
    }
    return 0;
}

int QyStrCaseCmp(const char *a, const char *b) {
    return QyStrNCaseCmp(a, b, UINT32_MAX);
}

char QyToLower(char c) {
    return static_cast<char>(foldLower(static_cast<unsigned char>(c)));
}

char QyToUpper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<char>(u - ('a' - 'A')) : c;
}

bool QyIsBlank(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

uint32_t QyHashName(const char *s) {
    uint32_t h = 5381;
    if (s == nullptr) return h;
    for (; *s != '\0'; ++s) h = h * 33u + static_cast<uint32_t>(signedByte(*s));
    return h;
}

uint32_t QyHashNameNoCase(const char *s) {
    uint32_t h = 5381;
    if (s == nullptr) return h;
    for (; *s != '\0'; ++s) {
        int32_t b = signedByte(*s);
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        h = h * 33u + static_cast<uint32_t>(b);
    }
    return h;
}
