// Configuration lines are outside input: every format the configuration
// reader scans them with must stay inside its buffers whatever the text, and
// the reader's hand-written reading of "name = value" must read exactly what
// the scan it stands for reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/config_internal.h"
#include "text/text.h"

namespace {

// The scan fmt (a name and a value) against vexConfigReadPair with the same
// limits: the same success, the same texts.
void checkPair(const char *t, const char *fmt, uint32_t nameMax, uint32_t valueMax, char stop) {
    char scannedName[1024] = {}, scannedValue[1024] = {}, name[1024] = {}, value[1024] = {};
    const bool scanned = QySscanf(t, fmt, scannedName, scannedValue) == 2;
    const bool read = vexConfigReadPair(t, name, nameMax, value, valueMax, stop);
    if (scanned != read) __builtin_trap();
    if (read && (std::strcmp(name, scannedName) != 0 || std::strcmp(value, scannedValue) != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char *t = text.data();

    char word[128] = "", sep[8] = "", big[130] = "", name[33] = "";
    char key[130] = "", group[130] = "", value[130] = "", op[3] = "";
    int a = 0, b = 0, n = 0, end = -1;
    unsigned lo = 0, hi = 0;
    QySscanf(t, "%129c", big);
    QySscanf(t, "%i", &a);
    QySscanf(t, " %i%n", &a, &n);
    QySscanf(t, "%32s == %d.%d", name, &a, &b);
    QySscanf(t, "%32s >= %d.%d", name, &a, &b);
    QySscanf(t, "%127s %n", word, &n);
    QySscanf(t, "%u - %u", &lo, &hi);
    QySscanf(t, " %127[^,|] %7[,|] %n", word, sep, &n);
    QySscanf(t, " \"%127[^\"]\"%n", word, &n);
    QySscanf(t, "%129[^]]", big);
    QySscanf(t, " %129[^= ] = \"%129[^\"]%n", key, value, &end);
    QySscanf(t, " [%127[^]]] %128[^ \t=] %2[=<>!] \"%129[^\"]", group, key, op, value);
    QySscanf(t, " [%127[^]]] %128[^ \t=] %2[=<>!] %129[^ \t}]", group, key, op, value);
    QySscanf(t, " %129[^= ] = [%127[^]]] %129[^+ \t] + %i%n", key, group, value, &b, &end);
    QySscanf(t, " %129[^= ] = [%127[^]]] %129[^* \t] * %i%n + %i%n", key, group, value, &a, &end, &b, &n);
    QySscanf(t, " %129[^= ] = %i + [%127[^]]] %129[^* \t]%n *%i%n", key, &b, group, value, &end, &a, &n);

    checkPair(t, " %129[^= ] = %129c", 129, 129, '\0');
    checkPair(t, " %127[^= ] = %893[^}]", 127, 893, '}');

    char out[64];
    QySnprintf(out, sizeof out, "%s|%d|%u|%x", word, a, lo, hi);
    return 0;
}
