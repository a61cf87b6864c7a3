// Lookups: by group and key or by precomputed hash, as text or integer, and
// the runtime's shorthands for group "vex". Nothing is found, and nothing
// recorded, while the module is not initialised.
#include "config/config_internal.h"
#include "base/modules_state.h"
#include "base/thread_record.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "text/text.h"

namespace {

// This module's code for a value that does not read as an integer.
constexpr int32_t kErrorNotAnInteger = 6;

bool initialised() { return vexDeviceIsInitialised(VEX_BIT_CONFIG); }

// Copies at most 255 characters of the value of hash into result.
vexResult copyValue(uint32_t hash, char *result) {
    const vexConfigEntry *e = vexConfigFindEntry(hash);
    if (!e) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_NOT_FOUND, 0);
        return 1;
    }
    // The text is copied out because a later store may move the pool or point the entry at another
    // text.
    QyStrCopy(result, vexConfigGlobals->pool + e->offset, kVexConfigResultSize);
    return 0;
}

// Leaves *result untouched when the text does not parse, and records the error that
// vexConfigGetIntFromString itself does not record.
vexResult integerOf(const char *text, int32_t *result) {
    if (vexConfigGetIntFromString(text, result) != 0) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, kErrorNotAnInteger, 2);
        return 1;
    }
    return 0;
}

// Compares only as many characters as word has, ignoring case, so whatever follows the word in
// text does not matter.
bool startsWith(const char *text, const char *word) { return QyStrNCaseCmp(text, word, QyStrLen(word)) == 0; }

}  // namespace

extern "C" {

// result must have room for kVexConfigResultSize bytes; it is written only on success.
vexResult vexConfigGetString(const char *group, const char *key, char *result) {
    if (!initialised()) return 1;
    if (!group || !key || !result) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    // The hash folds A-Z, so the case of group and key does not matter.
    return copyValue(vexConfigHash(group, key), result);
}

// hash must be what vexConfigHash gives for the group and key, since entries are found by hash
// alone.
vexResult vexConfigGetStringHash(uint32_t hash, char *result) {
    if (!initialised()) return 1;
    if (!result) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    return copyValue(hash, result);
}

vexResult vexConfigGetInt(const char *group, const char *key, int32_t *result) {
    if (!initialised()) return 1;
    if (!result) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    char text[kVexConfigResultSize];
    // The string lookup has already recorded a missing setting or a null name, so no second error
    // is set here.
    if (vexConfigGetString(group, key, text) != 0) return 1;
    return integerOf(text, result);
}

vexResult vexConfigGetIntHash(uint32_t hash, int32_t *result) {
    if (!initialised()) return 1;
    if (!result) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    char text[kVexConfigResultSize];
    if (vexConfigGetStringHash(hash, text) != 0) return 1;
    return integerOf(text, result);
}

}  // extern "C"

// Also used on the literal side of a condition line. It records no error and writes *result only
// when it returns 0.
int32_t vexConfigGetIntFromString(const char *text, int32_t *result) {
    if (!text || !result) return 1;
    const char *p = text;
    while (QyIsBlank(static_cast<unsigned char>(*p))) ++p;
    // Only the beginning counts, so "offset" is off and "online" is on.
    if (startsWith(p, "true") || startsWith(p, "on")) {
        *result = 1;
        return 0;
    }
    if (startsWith(p, "false") || startsWith(p, "off")) {
        *result = 0;
        return 0;
    }
    int value = 0;
    // The prefix picks the base, as in scanf: "0x10" gives 16 and "010" gives 8. Text after the
    // number is ignored, so "12px" gives 12.
    if (QySscanf(p, "%i", &value) != 1) return 1;
    *result = value;
    return 0;
}

vexResult vexConfigGetIntVEX(const char *key, int32_t *result) { return vexConfigGetInt("vex", key, result); }

vexResult vexConfigGetStringVEX(const char *key, char *result) { return vexConfigGetString("vex", key, result); }

// The default stands in for a missing setting, an unreadable value and an uninitialised module
// alike.
int32_t vexConfigGet(const char *key, int32_t defaultValue) {
    int32_t v = 0;
    return vexConfigGetIntVEX(key, &v) == 0 ? v : defaultValue;
}

vexBool vexConfigGetBool(const char *key, vexBool defaultValue) {
    // Only the low byte survives, for the default as well: a setting of 256 comes out as 0.
    return static_cast<vexBool>(vexConfigGet(key, defaultValue) & 0xFF);
}

// group2 may be null, which leaves group1 as the only place to look.
vexResult vexConfigGetString2(const char *group1, const char *group2, const char *key, char *result) {
    if (vexConfigGetString(group1, key, result) == 0) return 0;
    return group2 && vexConfigGetString(group2, key, result) == 0 ? 0 : 1;
}

// Unlike vexConfigGetString2, this also moves on when group1 has the key but its value is no
// integer: "abc" in group1 and "5" in group2 give 5.
vexResult vexConfigGetInt2(const char *group1, const char *group2, const char *key, int32_t *result) {
    if (!initialised()) return 1;
    if (!result) {
        vexErrorSet_internal(VEX_MODULE_CONFIG, VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    const char *groups[] = {group1, group2};
    for (uint32_t i = 0; i < 2; ++i) {
        if (i == 1 && !group2) break;
        char text[kVexConfigResultSize];
        if (vexConfigGetString(groups[i], key, text) != 0) continue;
        if (integerOf(text, result) == 0) return 0;
    }
    return 1;
}

int32_t vexConfigGetSurfaceOrientationLock() {
    static const char *const kLocks[] = {"Free", "Portrait", "Landscape", "FixedPortrait", "FixedLandscape"};
    char text[kVexConfigResultSize];
    // The bracket keeps an absent setting from counting as an application error; absence simply
    // means 0.
    vexInternalCallBegin();
    vexResult found = vexConfigGetStringVEX("DispFixRot", text);
    vexInternalCallEnd();
    if (found != 0) return 0;
    for (int32_t i = 0; i < 5; ++i) {
        // The position in kLocks is the result, so its order must stay: "Landscape" gives 2,
        // "FixedLandscape" 4.
        if (QyStrCaseCmp(text, kLocks[i]) == 0) return i;
    }
    int n = 0;
    // Numbers reach only the first three locks: "2" gives 2, but "3" falls through to 0, so the
    // fixed locks must be given by name.
    if (QySscanf(text, "%i", &n) == 1 && n >= 0 && n <= 2) return n;
    return 0;
}
