// Configuration parse throughput: a file of 5,000 (and one of 10,000) lines
// read into a fresh store, against reading the same bytes through the same
// character source without parsing them. The sides:
//   read5000, parse5000, read10000, parse10000
// The timed run prints parse / read at 5,000 lines and parse at 10,000 over
// parse at 5,000 lines, each the median of alternating pairs. For guest
// instructions under qemu-arm:
//   bench/icount-ratio PLUGIN config_bench parse5000 parse10000 N
//   bench/icount-ratio PLUGIN config_bench read5000 parse5000 N
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench/bench_pairs.h"
#include "config/config.h"
#include "device/device.h"

namespace {

// A file shaped like real ones: groups, comments, plain and quoted values,
// repeated small values, conditional blocks and a few computed values.
std::string makeFile(int lines) {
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
    while (n < lines) {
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

struct Files {
    std::string small;  // 5,000 lines
    std::string large;  // 10,000 lines
};

volatile uint64_t g_Sink;

void readThrough(const std::string &file, uint32_t count) {
    uint64_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) {
        vexConfigTextSource state;
        vexConfigSource source = vexConfigTextSourceOpen(&state, file.data(), static_cast<uint32_t>(file.size()));
        while (!source.atEnd(source.context)) sum += static_cast<uint32_t>(source.getChar(source.context));
    }
    g_Sink = g_Sink + sum;
}

void parse(const std::string &file, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        vexConfigInit();
        if (vexConfigReadText(file.data(), static_cast<uint32_t>(file.size()), "QNX", "QNX", 1) != 0) {
            std::fprintf(stderr, "config_bench: reading failed\n");
            std::exit(1);
        }
        g_Sink = g_Sink + vexConfigGlobals->entryCount;
        vexConfigTerminate();
    }
}

const Files &files(void *context) { return *static_cast<const Files *>(context); }

const vexBenchSide kSides[] = {
    {"read5000", [](uint32_t n, void *c) { readThrough(files(c).small, n); }},
    {"parse5000", [](uint32_t n, void *c) { parse(files(c).small, n); }},
    {"read10000", [](uint32_t n, void *c) { readThrough(files(c).large, n); }},
    {"parse10000", [](uint32_t n, void *c) { parse(files(c).large, n); }},
};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    g_vexInitialisedModules |= VEX_BIT_CONFIG;
    Files f{makeFile(5000), makeFile(10000)};
    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &f, &status)) return status;

    vexBenchPairResult readParse = vexBenchPairs(kSides[0], kSides[1], 3, &f, options.rounds);
    vexBenchPairResult smallLarge = vexBenchPairs(kSides[1], kSides[3], 2, &f, options.rounds);
    std::printf("config_bench: %zu bytes in 5,000 lines, %zu in 10,000; %d rounds\n", f.small.size(), f.large.size(),
                options.rounds);
    std::printf("  read 5,000 lines %8.3f ms, parse them %8.3f ms: parse / read %.2f\n", readParse.firstSeconds * 1e3,
                readParse.secondSeconds * 1e3, readParse.ratio);
    std::printf("  parse 5,000 lines %8.3f ms, 10,000 %8.3f ms: 10,000 / 5,000 %.2f\n", smallLarge.firstSeconds * 1e3,
                smallLarge.secondSeconds * 1e3, smallLarge.ratio);
    std::printf("  (each ratio the median of alternating pairs)\n");
    return 0;
}
