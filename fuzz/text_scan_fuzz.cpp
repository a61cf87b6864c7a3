// Configuration lines are outside input: every format the configuration
// reader scans them with must stay inside its buffers whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char *t = text.data();

    char word[128] = "", sep[8] = "", big[130] = "", name[33] = "";
    int a = 0, b = 0, n = 0;
    unsigned lo = 0, hi = 0;
    QySscanf(t, "%129c", big);
    QySscanf(t, "%i", &a);
    QySscanf(t, "%32s == %d.%d", name, &a, &b);
    QySscanf(t, "%32s >= %d.%d", name, &a, &b);
    QySscanf(t, "%127s %n", word, &n);
    QySscanf(t, "%u - %u", &lo, &hi);
    QySscanf(t, " %127[^,|] %7[,|] %n", word, sep, &n);

    char out[64];
    QySnprintf(out, sizeof out, "%s|%d|%u|%x", word, a, lo, hi);
    return 0;
}
