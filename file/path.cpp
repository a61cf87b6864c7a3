#include "file/path.h"

#include <cstring>

#include "text/text.h"

namespace {

// Paths cap filenames at this many characters, whatever room the caller has:
// it is what a native directory entry can hold.
constexpr uint32_t kFilenameMaxLen = 255;

bool isSep(char c) {
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of s, looking at no more than limit bytes.
uint32_t boundedLen(const char *s, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && s[n] != '\0') ++n;
    return n;
}

// Length of the drive part (up to and including the first "://"), 0 when
// there is none. A drive part is never shorter than 3, so 0 is unambiguous.
uint32_t driveLen(const char *path) {
    const char *sep = std::strstr(path, "://");
    return sep ? static_cast<uint32_t>(sep - path) + 3 : 0;
}

// Drops n characters at pos, keeping the terminator.
void removeAt(char *s, uint32_t pos, uint32_t n) {
    uint32_t tail = QyStrLen(s + pos + n);
    std::memmove(s + pos, s + pos + n, tail + 1);
}

// Writes the n characters at src (which may lie inside out) to out, cut to
// the buffer, and terminates it.
void putText(char *out, int32_t size, const char *src, uint32_t n) {
    uint32_t room = static_cast<uint32_t>(size) - 1;
    if (n > room) n = room;
    if (n > 0) std::memmove(out, src, n);
    out[n] = '\0';
}

// "/./" becomes "/" and a final "/." goes; the position is looked at again
// after each removal so that "/././" collapses fully.
void dropDotComponents(char *r) {
    uint32_t i = 0;
    while (r[i] != '\0') {
        if (r[i] == '/' && r[i + 1] == '.') {
            if (r[i + 2] == '/') {
                removeAt(r, i + 1, 2);
                continue;
            }
            if (r[i + 2] == '\0') {
                r[i] = '\0';
                break;
            }
        }
        ++i;
    }
}

void collapseSlashes(char *r) {
    uint32_t w = 0;
    for (uint32_t i = 0; r[i] != '\0'; ++i) {
        if (r[i] == '/' && w > 0 && r[w - 1] == '/') continue;
        r[w++] = r[i];
    }
    r[w] = '\0';
}

// Cancels each "x/.." against the component before it and starts over, so
// that chains like "a/b/../../c" resolve one pair at a time. A ".." with
// nothing before it, a ".." before it, or a drive letter such as "c:" stays:
// those are not components that a ".." can take back.
void cancelParents(char *r) {
    const bool letterDrive = r[0] != '\0' && r[1] == ':';
    uint32_t i = 0;
    while (r[i] != '\0') {
        bool parent = i > 0 && r[i] == '/' && r[i + 1] == '.' && r[i + 2] == '.' &&
                      (r[i + 3] == '/' || r[i + 3] == '\0');
        if (parent) {
            uint32_t j = i;
            while (j > 0 && r[j - 1] != '/') --j;
            uint32_t compLen = i - j;
            bool isParent = compLen == 2 && r[j] == '.' && r[j + 1] == '.';
            bool isLetter = letterDrive && compLen == 2 && isAsciiLetter(r[j]) && r[j + 1] == ':';
            if (compLen > 0 && !isParent && !isLetter) {
                uint32_t end = i + 3 + (r[i + 3] == '/' ? 1 : 0);
                removeAt(r, j, end - j);
                i = 0;
                continue;
            }
        }
        ++i;
    }
}

void trimTrailing(char *r) {
    uint32_t len = QyStrLen(r);
    while (len > 0 && (r[len - 1] == '/' || QyIsBlank(static_cast<unsigned char>(r[len - 1])))) --len;
    r[len] = '\0';
}

}  // namespace

void QyPathNorm(char *path, int32_t flag) {
    (void)flag;
    if (path == nullptr || path[0] == '\0') return;
    vexFileFixSeperators(path);
    const char first = path[0];
    const uint32_t drive = driveLen(path);
    char *r = path + drive;

    dropDotComponents(r);
    uint32_t len = QyStrLen(r);
    if (len > 1 && r[0] == '.' && r[1] == '/') {
        removeAt(r, 0, 2);
    } else if (len == 1 && r[0] == '.') {
        r[0] = '\0';
    }
    collapseSlashes(r);
    cancelParents(r);
    trimTrailing(r);

    // A drive root stays the drive; otherwise an empty result would read as
    // "no path" to the callers, so it names the directory it stood for.
    if (r[0] == '\0' && drive == 0) {
        path[0] = first == '/' ? '/' : '.';
        path[1] = '\0';
    }
}

bool QyPathHasDrive(const char *path) {
    return path != nullptr && driveLen(path) > 0;
}

void QyPathStripDrive(char *path) {
    if (path == nullptr) return;
    uint32_t drive = driveLen(path);
    if (drive > 0) removeAt(path, 0, drive);
}

void QyPathJoin(char *dst, const char *src, int32_t size) {
    if (dst == nullptr || size <= 0) return;
    const uint32_t cap = static_cast<uint32_t>(size);
    const uint32_t dstLen = boundedLen(dst, cap);
    if (dstLen + 1 >= cap) {
        dst[cap - 1] = '\0';
        return;
    }
    if (src == nullptr) src = "";
    if (dstLen > 0 && src[0] != '\0') {
        const bool dstSep = isSep(dst[dstLen - 1]);
        const bool srcSep = isSep(src[0]);
        if (dstSep && srcSep) {
            ++src;
        } else if (!dstSep && !srcSep) {
            QyStrCat(dst, "/", cap);
        }
    }
    QyStrCat(dst, src, cap);
}

void QyPathGetDirname(const char *path, char *out, int32_t size) {
    if (out == nullptr || size <= 0) return;
    if (path == nullptr) path = "";
    uint32_t end = 0;  // index of the last separator; 0 also when there is none
    for (uint32_t i = QyStrLen(path); i > 0; --i) {
        if (isSep(path[i - 1])) {
            end = i - 1;
            break;
        }
    }
    // "a//b" is "a", but "//b" keeps its first "/": stepping onto the first
    // character would turn a rooted name into an empty one.
    while (end > 1 && isSep(path[end - 1])) --end;
    putText(out, size, path, end);
}

void QyPathGetFilename(const char *path, char *out, int32_t size, int32_t keepExtension) {
    if (out == nullptr || size <= 0) return;
    if (path == nullptr) path = "";
    const uint32_t len = QyStrLen(path);
    uint32_t start = 0;
    for (uint32_t i = len; i > 0; --i) {
        if (isSep(path[i - 1])) {
            start = i;
            break;
        }
    }
    uint32_t end = len;
    if (!keepExtension) {
        for (uint32_t i = start; i < len; ++i) {
            if (path[i] == '.') {
                end = i;
                break;
            }
        }
    }
    uint32_t n = end - start;
    if (n > kFilenameMaxLen) n = kFilenameMaxLen;
    putText(out, size, path + start, n);
}

void QyPathGetExtension(const char *path, char *out, int32_t size) {
    if (out == nullptr || size <= 0) return;
    if (path == nullptr) path = "";
    const uint32_t len = QyStrLen(path);
    const char *dot = nullptr;
    if (len >= 2) {
        for (uint32_t i = len; i > 0; --i) {
            if (path[i - 1] == '.') {
                dot = path + i - 1;
                break;
            }
        }
    }
    if (dot == nullptr) {
        out[0] = '\0';
        return;
    }
    putText(out, size, dot + 1, static_cast<uint32_t>(path + len - (dot + 1)));
}

void vexFileFixSeperators(char *text) {
    if (text == nullptr) return;
    for (char *p = text; *p != '\0'; ++p) {
        if (*p == '\\') *p = '/';
    }
}

bool vexFilePathIsRaw(const char *path) {
    return path != nullptr && QyStrNCaseCmp(path, "raw://", 6) == 0;
}

bool vexFilePathFitsLimit(const char *path) {
    if (path == nullptr) return false;
    const uint32_t limit = vexFilePathIsRaw(path) ? kVexRawPathMaxLen : kVexPathMaxLen;
    return boundedLen(path, limit + 1) <= limit;
}

bool vexFilePathEscapesDrive(const char *path) {
    if (path == nullptr) return true;
    if (vexFilePathIsRaw(path)) return false;
    // Judging a cut copy could pass a path whose ".." lies past the cut.
    char work[kVexPathBufSize];
    if (boundedLen(path, sizeof work) >= sizeof work) return true;
    QyStrCopy(work, path, sizeof work);
    QyPathNorm(work, 0);

    // The drive part is never joined to a native directory (it is stripped
    // first), so only the components after it can climb out.
    const char *p = work + driveLen(work);
    while (*p != '\0') {
        const char *end = p;
        while (*end != '\0' && *end != '/') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end == '/' ? end + 1 : end;
    }
    return false;
}
