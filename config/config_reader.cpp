// Reading a source: lines of at most 1023 characters, each a comment, a
// group line, a condition line or an assignment. Nothing a line says stops
// the reading or is reported; only a store that cannot grow ends it early.
#include <cstring>

#include "config/config_internal.h"
#include "base/error_slots.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

constexpr uint32_t kLineSize = 1024;  // 1023 characters and a NUL

int32_t textGetChar(void *context) {
    auto *s = static_cast<vexConfigTextSource *>(context);
    if (s->position >= s->length) return -1;
    return static_cast<unsigned char>(s->text[s->position++]);
}

vexBool textAtEnd(void *context) {
    auto *s = static_cast<vexConfigTextSource *>(context);
    return s->position >= s->length ? 1 : 0;
}

// Reads one line into line: up to a line feed or the end, carriage returns
// dropped wherever they stand, at most 1023 characters kept (the rest is the
// next line). False when the source ran dry.
bool readLine(const vexConfigSource &source, char *line) {
    uint32_t n = 0;
    bool more = true;
    while (n < kLineSize - 1) {
        int32_t c = source.getChar(source.context);
        if (c < 0) {
            more = false;
            break;
        }
        if (c == '\n') break;
        if (c == '\r') continue;
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return more;
}

// A group line, from the character after "[": the name runs to the first
// "]" or the end of the line, blanks included.
void readGroup(vexConfigGlobalsRecord &g, const char *text) {
    char name[kVexConfigScanSize] = {};
    if (QySscanf(text, "%129[^]]", name) == 1 && QyStrLen(name) <= kVexConfigMaxText) {
        g.groupHash = vexConfigHashContinue(kVexConfigHashStart, name);
    } else {
        g.groupHash = 0;  // every assignment up to the next valid group is dropped
    }
}

// Tab and line feed escapes, left to right; any other backslash stays.
void unescape(char *value) {
    char *out = value;
    const char *in = value;
    while (*in) {
        if (in[0] == '\\' && (in[1] == 't' || in[1] == 'n')) {
            *out++ = in[1] == 't' ? '\t' : '\n';
            in += 2;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

}  // namespace

bool vexConfigReadPair(const char *text, char *name, uint32_t nameMax, char *value, uint32_t valueMax, char stop) {
    auto blank = [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); };
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (blank(*p)) ++p;
    uint32_t n = 0;
    while (n < nameMax && p[n] != '\0' && p[n] != '=' && p[n] != ' ') ++n;
    if (n == 0) return false;
    std::memcpy(name, p, n);
    name[n] = '\0';
    p += n;
    while (blank(*p)) ++p;
    if (*p != '=') return false;
    ++p;
    while (blank(*p)) ++p;
    const auto end = static_cast<unsigned char>(stop);
    n = 0;
    while (n < valueMax && p[n] != '\0' && p[n] != end) ++n;
    if (n == 0) return false;
    std::memcpy(value, p, n);
    value[n] = '\0';
    return true;
}

void vexConfigTrimRight(char *text) {
    uint32_t n = QyStrLen(text);
    while (n > 0 && QyIsBlank(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

vexConfigLine vexConfigReadAssignment(const char *line) {
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    char key[kVexConfigScanSize] = {};
    char value[kVexConfigScanSize] = {};

    // Each form needs its literal characters: without a quote there is no
    // quoted form, without a bracket no expression. Skipping the scans that
    // cannot succeed matters, as scanning is most of the reader's work.
    //
    // The quoted form keeps "#" and "//" inside the quotes, and ignores what
    // follows the closing quote.
    int32_t end = -1;
    bool quoted = std::strchr(line, '"') &&
                  QySscanf(line, " %129[^= ] = \"%129[^\"]%n", key, value, &end) == 2 && end >= 0 &&
                  QyStrLen(key) <= kVexConfigMaxText && QyStrLen(value) <= kVexConfigMaxText;
    if (!quoted) {
        char cut[kLineSize];
        QyStrCopy(cut, line, sizeof cut);
        if (char *hash = std::strchr(cut, '#')) *hash = '\0';
        if (char *slashes = std::strstr(cut, "//")) *slashes = '\0';
        std::memset(key, 0, sizeof key);
        std::memset(value, 0, sizeof value);
        vexConfigExpression e =
            std::strchr(cut, '[') ? vexConfigReadExpression(cut, key, value) : vexConfigExpression::none;
        if (e == vexConfigExpression::rejected) return vexConfigLine::ignored;
        if (e == vexConfigExpression::none &&
            !vexConfigReadPair(cut, key, kVexConfigScanSize - 1, value, kVexConfigScanSize - 1, '\0')) {
            return vexConfigLine::ignored;
        }
        // The limits hold before trailing blanks go.
        if (QyStrLen(key) > kVexConfigMaxText || QyStrLen(value) > kVexConfigMaxText) return vexConfigLine::ignored;
    }
    vexConfigTrimRight(key);
    vexConfigTrimRight(value);
    unescape(value);
    if (!g->condition || g->groupHash == 0) return vexConfigLine::ignored;
    uint32_t hash = vexConfigHashContinue(g->groupHash, key);
    return vexConfigStoreValue(hash, value) ? vexConfigLine::ignored : vexConfigLine::outOfMemory;
}

vexConfigSource vexConfigTextSourceOpen(vexConfigTextSource *state, const char *text, uint32_t length) {
    state->text = text;
    state->length = text ? length : 0;
    state->position = 0;
    return {textGetChar, textAtEnd, state};
}

vexResult vexConfigReadSource(const vexConfigSource *source, const char *osName, const char *deviceClass,
                              int32_t deviceId) {
    bool screen = vexConfigStoreScreenSize();
    if (!source || !source->getChar || !source->atEnd) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexConfigGlobalsRecord *g = vexConfigGlobals;
    if (!g) return 1;  // the module is off: nothing can be kept
    if (!screen) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_NO_MEMORY, 2);
        return 1;
    }
    auto *line = static_cast<char *>(vexMallocLoader(kLineSize));
    if (!line) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_NO_MEMORY, 2);
        return 1;
    }
    g->groupHash = 0;
    g->condition = true;
    g->osName = osName;
    g->deviceClass = deviceClass;
    g->deviceId = deviceId;

    vexResult result = 0;
    bool more = true;
    // A source that answers -1 while it claims to have more would keep this
    // loop going forever; -1 ends the source whatever atEnd says.
    while (more && !source->atEnd(source->context)) {
        more = readLine(*source, line);
        const char *p = line;
        while (QyIsBlank(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/')) continue;
        if (*p == '[') {
            readGroup(*g, p + 1);
        } else if (*p == '{') {
            g->condition = vexConfigEvaluateCondition(p + 1);
        } else if (vexConfigReadAssignment(p) == vexConfigLine::outOfMemory) {
            // Every further line would fail the same way and show the same
            // message again; the loader stops reading configuration anyway.
            vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_NO_MEMORY, 2);
            result = 1;
            break;
        }
    }
    g->osName = nullptr;
    g->deviceClass = nullptr;
    vexFreeLoader(line);
    return result;
}

vexResult vexConfigReadText(const char *text, uint32_t length, const char *osName, const char *deviceClass,
                            int32_t deviceId) {
    if (!text) return vexConfigReadSource(nullptr, osName, deviceClass, deviceId);
    vexConfigTextSource state;
    vexConfigSource source = vexConfigTextSourceOpen(&state, text, length);
    return vexConfigReadSource(&source, osName, deviceClass, deviceId);
}
