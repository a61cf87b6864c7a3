// Configuration parse throughput: a 5,000-line file read into a fresh store,
// against reading the same bytes through the same character source without
// parsing them. Both are timed in this run; the ratio is what to compare
// between builds and machines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "device/device.h"

namespace {

constexpr int kLines = 5000;
constexpr int kRounds = 15;

// A file shaped like real ones: groups, comments, plain and quoted values,
// repeated small values, conditional blocks and a few computed values.
std::string makeFile() {
    std::string t;
    char line[160];
    int n = 0;
    auto add = [&](const char *s) {
        t += s;
        t += '\n';
        ++n;
    };
    add("[VEX]");
    add("MemSize = 4194304");
    while (n < kLines) {
        int i = n;
        switch (i % 25) {
        case 0:
            std::snprintf(line, sizeof line, "[Group%d]", i / 250);
            break;
        case 1:
            std::snprintf(line, sizeof line, "# Settings of part %d of the game", i);
            break;
        case 7:
            std::snprintf(line, sizeof line, "{OS = QNX >= 2.%d}", i % 3);
            break;
        case 12:
            std::snprintf(line, sizeof line, "{SCREENSIZE = SVGA}");
            break;
        case 13:
            std::snprintf(line, sizeof line, "{}");
            break;
        case 17:
            std::snprintf(line, sizeof line, "Computed%d = [VEX] MemSize * 2 + %d", i, i);
            break;
        case 19:
            std::snprintf(line, sizeof line, "Title%d = \"Level %d // the %d-th\"  // comment", i, i % 40, i);
            break;
        default:
            if (i % 3 == 0) std::snprintf(line, sizeof line, "   Flag%d = %d", i, i % 2);
            else std::snprintf(line, sizeof line, "Value%d = %d   # tuning", i, i * 7);
            break;
        }
        add(line);
    }
    return t;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    vexDeviceGlobals.initialisedModules |= VEX_BIT_CONFIG;
    const std::string file = makeFile();
    const uint32_t size = static_cast<uint32_t>(file.size());

    double readBest = 1e9, parseBest = 1e9;
    uint64_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The same bytes, the same source, no parsing.
        auto t0 = std::chrono::steady_clock::now();
        constexpr int kReads = 20;
        for (int r = 0; r < kReads; ++r) {
            vexConfigTextSource state;
            vexConfigSource source = vexConfigTextSourceOpen(&state, file.data(), size);
            while (!source.atEnd(source.context)) sink += static_cast<uint32_t>(source.getChar(source.context));
        }
        auto t1 = std::chrono::steady_clock::now();
        readBest = std::min(readBest, seconds(t1 - t0) / kReads);

        vexConfigInit();
        auto t2 = std::chrono::steady_clock::now();
        vexResult r = vexConfigReadText(file.data(), size, "QNX", "QNX", 1);
        auto t3 = std::chrono::steady_clock::now();
        if (r != 0) {
            std::fprintf(stderr, "config_bench: reading failed\n");
            return 1;
        }
        sink += vexConfigGlobals->entryCount;
        vexConfigTerminate();
        parseBest = std::min(parseBest, seconds(t3 - t2));
    }
    std::printf("config_bench: %d lines, %u bytes (checksum %llu)\n", kLines, size,
                static_cast<unsigned long long>(sink % 1000));
    std::printf("  read through the source: %8.3f ms  %7.1f MB/s\n", readBest * 1e3, size / readBest / 1e6);
    std::printf("  parse into the store:    %8.3f ms  %7.1f MB/s\n", parseBest * 1e3, size / parseBest / 1e6);
    std::printf("  parse / read time ratio: %.1f\n", parseBest / readBest);
    return 0;
}
