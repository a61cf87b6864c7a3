// Stand-in for the configuration store: nothing is read from files yet, so
// keys hold only what tests put here; every other key reads as missing and
// each caller gets its default.
#include "config/config.h"

#include <map>
#include <string>

#include "text/text.h"

namespace {

std::map<std::string, int32_t> &store() {
    static std::map<std::string, int32_t> s;
    return s;
}

std::string fold(const char *key) {
    std::string k = key ? key : "";
    for (char &c : k) c = QyToLower(c);
    return k;
}

}  // namespace

void vexConfigStandinSetInt(const char *key, int32_t value) { store()[fold(key)] = value; }
void vexConfigStandinClear() { store().clear(); }

vexResult vexConfigGetIntVEX(const char *key, int32_t *result) {
    auto it = store().find(fold(key));
    if (it == store().end() || !result) return 1;
    *result = it->second;
    return 0;
}

vexResult vexConfigGetStringVEX(const char *, char *) { return 1; }

int32_t vexConfigGet(const char *key, int32_t defaultValue) {
    int32_t v;
    return vexConfigGetIntVEX(key, &v) == 0 ? v : defaultValue;
}

vexBool vexConfigGetBool(const char *key, vexBool defaultValue) {
    return static_cast<vexBool>(vexConfigGet(key, defaultValue) & 0xFF);
}

vexResult vexConfigGetString2(const char *, const char *, const char *, char *) { return 1; }

vexResult vexConfigGetInt2(const char *group1, const char *group2, const char *key, int32_t *result) {
    // The stand-in holds group "vex" only.
    bool vex1 = group1 && QyStrCaseCmp(group1, "vex") == 0, vex2 = group2 && QyStrCaseCmp(group2, "vex") == 0;
    return (vex1 || vex2) ? vexConfigGetIntVEX(key, result) : 1;
}
