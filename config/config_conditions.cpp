// Condition lines: "{}" ends a block; "{[group] key op value}" compares with
// a setting; "{NAME = value}" tests the device (CLASS, OS, ID, SCREENSIZE or
// DispAreaQ). A line that cannot be read is a false condition.
#include <cstring>

#include "config/config_internal.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "text/text.h"

namespace {

// Bounds of the screen classes, in pixels, each inclusive.
struct ScreenClass {
    int64_t maxArea;
    const char *name;
};
constexpr ScreenClass kScreenClasses[] = {
    {38720, "QCIF"}, {76800, "QVGA"}, {146432, "CIF"}, {307200, "VGA"}, {786432, "SVGA"}, {1310720, "XGA"},
};

bool sameText(const char *a, const char *b) { return QyStrCaseCmp(a, b) == 0; }

bool compareWithSetting(const char *group, const char *key, const char *op, const char *text) {
    bool equality = (op[0] == '=' || op[0] == '!') && op[1] == '=';
    char stored[kVexConfigResultSize];
    int32_t left = 0, right = 0;
    // A missing setting is an answer here, not an error of the application.
    vexInternalCallBegin();
    vexResult found = equality ? vexConfigGetString(group, key, stored) : vexConfigGetInt(group, key, &left);
    vexInternalCallEnd();
    if (found != 0) return false;
    if (equality) return sameText(text, stored) == (op[0] == '=');
    if (vexConfigGetIntFromString(text, &right) != 0) return false;
    if (op[0] == '<') return op[1] == '\0' ? left < right : op[1] == '=' && left <= right;
    if (op[0] == '>') return op[1] == '\0' ? left > right : op[1] == '=' && left >= right;
    return false;  // "=", "!" and the other pairs compare nothing
}

// "{[group] key op "text"}" or "{[group] key op word}"; false when the line is
// no comparison.
bool readComparison(const char *text, bool *holds) {
    char group[kVexConfigScanSize] = {};
    // One character more than a key may have, so a longer key is seen and
    // refused rather than cut into a key and an operator.
    char key[kVexConfigScanSize] = {};
    char op[3] = {};
    char value[kVexConfigScanSize] = {};
    if (QySscanf(text, " [%127[^]]] %128[^ \t=] %2[=<>!] \"%129[^\"]", group, key, op, value) != 4 &&
        QySscanf(text, " [%127[^]]] %128[^ \t=] %2[=<>!] %129[^ \t}]", group, key, op, value) != 4) {
        return false;
    }
    *holds = QyStrLen(key) <= kVexConfigMaxText && compareWithSetting(group, key, op, value);
    return true;
}

// The device's OS version, major (signed) and minor, against the given one.
int compareVersion(int major, int minor) {
    int32_t v = vexDeviceGetInt(13);
    int deviceMajor = static_cast<int16_t>(static_cast<uint32_t>(v) >> 16);
    int deviceMinor = static_cast<int>(static_cast<uint32_t>(v) & 0xFFFF);
    if (deviceMajor != major) return deviceMajor < major ? -1 : 1;
    if (deviceMinor != minor) return deviceMinor < minor ? -1 : 1;
    return 0;
}

bool osHolds(const vexConfigGlobalsRecord &g, const char *value) {
    if (QyStrCaseCmp(value, "ANY") == 0) return true;
    static const struct {
        const char *op;  // a form can hold only where its operator stands
        const char *format;
        bool (*holds)(int);
    } kForms[] = {
        {"==", "%32s == %d.%d", [](int c) { return c == 0; }}, {">=", "%32s >= %d.%d", [](int c) { return c >= 0; }},
        {"<=", "%32s <= %d.%d", [](int c) { return c <= 0; }}, {">", "%32s > %d.%d", [](int c) { return c > 0; }},
        {"<", "%32s < %d.%d", [](int c) { return c < 0; }},
    };
    for (const auto &form : kForms) {
        if (!std::strstr(value, form.op)) continue;
        char os[33] = {};
        int major = 0, minor = 0;
        if (QySscanf(value, form.format, os, &major, &minor) == 3) {
            return form.holds(compareVersion(major, minor)) && sameText(os, g.osName);
        }
    }
    return sameText(value, g.osName);
}

bool idHolds(const vexConfigGlobalsRecord &g, const char *value) {
    if (QyStrCaseCmp(value, "ANY") == 0) return true;
    char os[kVexConfigScanSize] = {};
    int32_t rest = -1;
    if (QySscanf(value, "%128s %n", os, &rest) != 1 || rest < 0 || QyStrLen(os) > kVexConfigMaxText) return false;
    if (!sameText(os, g.osName)) return false;
    const char *p = value + rest;
    unsigned lo = 0, hi = 0;
    if (QySscanf(p, "%u - %u", &lo, &hi) == 2) {
        uint32_t id = static_cast<uint32_t>(g.deviceId);
        return lo <= id && id <= hi;
    }
    char deviceText[kVexConfigScanSize];
    QyStrCopy(deviceText, vexDeviceGetString(2), sizeof deviceText);
    bool match = false;
    for (;;) {
        int number = 0, used = -1;
        char text[kVexConfigScanSize] = {};
        if (QySscanf(p, " %i%n", &number, &used) == 1 && used >= 0) {
            match = match || number == g.deviceId;
        } else {
            used = -1;
            if (QySscanf(p, " \"%127[^\"]\"%n", text, &used) != 1 || used < 0) break;
            match = match || sameText(text, deviceText);
        }
        p += used;
        while (QyIsBlank(static_cast<unsigned char>(*p))) ++p;
        if (*p != ',') break;
        ++p;
    }
    return match;
}

bool screenHolds(const char *value) {
    if (QyStrCaseCmp(value, "ANY") == 0) return true;
    int w = 0, h = 0;
    g_ConfigSeams.screenSize(w, h);
    int64_t area = static_cast<int64_t>(w) * h;
    for (const ScreenClass &c : kScreenClasses) {
        if (area <= c.maxArea) return QyStrCaseCmp(value, c.name) == 0;
    }
    return false;  // larger than any class
}

bool readNamed(const vexConfigGlobalsRecord &g, const char *text) {
    char name[128] = {};
    char value[894] = {};
    if (!vexConfigReadPair(text, name, sizeof name - 1, value, sizeof value - 1, '}')) return false;
    // Every comparison below ignores case, so names and values need no
    // folding of their own. The value keeps its blanks: "QNX " is not "QNX".
    vexConfigTrimRight(name);
    if (QyStrCaseCmp(name, "CLASS") == 0) {
        return QyStrCaseCmp(value, "ANY") == 0 || sameText(value, g.deviceClass);
    }
    if (QyStrCaseCmp(name, "OS") == 0) return osHolds(g, value);
    if (QyStrCaseCmp(name, "ID") == 0) return idHolds(g, value);
    if (QyStrCaseCmp(name, "SCREENSIZE") == 0 || QyStrCaseCmp(name, "DISPAREAQ") == 0) return screenHolds(value);
    return false;
}

}  // namespace

bool vexConfigEvaluateCondition(const char *text) {
    const vexConfigGlobalsRecord *g = vexConfigGlobals;
    const char *p = text;
    while (QyIsBlank(static_cast<unsigned char>(*p))) ++p;
    if (*p == '}') return true;
    bool holds = false;
    if (readComparison(text, &holds)) return holds;
    return g && readNamed(*g, text);
}
