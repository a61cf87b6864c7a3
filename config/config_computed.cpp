// Values computed from other settings: the expression forms of assignments
// and the screen-size settings stored before every source.
#include "config/config_internal.h"
#include "display/surface.h"
#include "exports_decl.h"
#include "text/text.h"

namespace {

// Only blanks may follow the last character an expression form consumed.
bool onlyBlanksFrom(const char *text) {
    // An empty rest passes, so an expression may end right at its last character.
    for (const char *p = text; *p; ++p) {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        if (!QyIsBlank(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

bool storeDecimal(const char *key, int32_t value) {
    // The longest result, "-2147483648", needs 12 bytes with its NUL.
    char text[16];
    QySnprintf(text, sizeof text, "%d", static_cast<int>(value));
    return vexConfigStoreValue(vexConfigHash("VEX", key), text);
}

}  // namespace

// Tries three forms in turn: key = [group] name + n, then [group] name * m + n, then n + [group]
// name * m. Returns none when no form fits, and rejected when one fits but has trailing text or no
// integer to build on. Both key and value need room for kVexConfigScanSize bytes; value is written
// only on success.
vexConfigExpression vexConfigReadExpression(const char *cut, char *key, char *value) {
    char group[kVexConfigScanSize] = {};
    char name[kVexConfigScanSize] = {};
    // Literals are read by %i, which saturates at the int limits; the
    // arithmetic on them wraps.
    int m = 1, n = 0;
    // A %n is stored only if the scan gets that far, so -1 means it was not reached.
    int end1 = -1, end2 = -1;
    int last = -1;

    if (QySscanf(cut, " %129[^= ] = [%127[^]]] %129[^+ \t] + %i%n", key, group, name, &n, &end1) == 4) {
        last = end1;
    } else {
        // A failed form may leave partial texts behind, so the next one starts from empty buffers
        // and the defaults m = 1, n = 0.
        for (uint32_t i = 0; i < kVexConfigScanSize; ++i) key[i] = group[i] = name[i] = '\0';
        m = 1, n = 0, end1 = end2 = -1;
        int r = QySscanf(cut, " %129[^= ] = [%127[^]]] %129[^* \t] * %i%n + %i%n", key, group, name, &m, &end1, &n,
                         &end2);
        if (r >= 4) {
            // %n is not counted in r. "K = [G] A * 3 + x" gives r = 4 with end1 just after the 3,
            // and the leftover "+ x" is then rejected.
            last = r == 5 ? end2 : end1;
        } else {
            for (uint32_t i = 0; i < kVexConfigScanSize; ++i) key[i] = group[i] = name[i] = '\0';
            m = 1, n = 0, end1 = end2 = -1;
            r = QySscanf(cut, " %129[^= ] = %i + [%127[^]]] %129[^* \t]%n *%i%n", key, &n, group, name, &end1, &m,
                         &end2);
            if (r < 4) return vexConfigExpression::none;
            last = r == 5 ? end2 : end1;
        }
    }
    if (last < 0 || !onlyBlanksFrom(cut + last)) return vexConfigExpression::rejected;
    int32_t base = 0;
    // The base is read now and the result stored as plain text, so a later change to the base does
    // not update it.
    if (vexConfigGetInt(group, name, &base) != 0) return vexConfigExpression::rejected;
    // With a base of 100, "* 2 + 10" gives 210.
    uint32_t computed = static_cast<uint32_t>(base) * static_cast<uint32_t>(m) + static_cast<uint32_t>(n);
    QySnprintf(value, kVexConfigScanSize, "%d", static_cast<int>(static_cast<int32_t>(computed)));
    return vexConfigExpression::value;
}

bool vexConfigStoreScreenSize() {
    // Having no store counts as success, not as a failure to grow.
    if (!vexConfigGlobals) return true;
    int w = 0, h = 0;
    g_ConfigSeams.screenSize(w, h);
    // Products of 32-bit sizes wrap rather than overflow.
    uint32_t quantised = static_cast<uint32_t>(vexSurfaceQuantise(w)) * static_cast<uint32_t>(vexSurfaceQuantise(h));
    uint32_t area = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    // Stops at the first failure, so earlier settings may already be stored when this returns
    // false.
    return storeDecimal("SCREENSIZE", static_cast<int32_t>(quantised)) &&
           storeDecimal("DispAreaQ", static_cast<int32_t>(quantised)) &&
           storeDecimal("SCREENSIZE_NQ", static_cast<int32_t>(area)) &&
           storeDecimal("DispArea", static_cast<int32_t>(area));
}

void vexConfigSetupScreenSize() { vexConfigStoreScreenSize(); }
