// File API cost, run by hand: each comparison runs the file layer and the
// plain C library or system call on the same bytes in alternating pairs and
// prints the median ratio (file layer over plain).
//
//   read64     64-byte vexFileRead of a binary file    vs  fread64    stdio fread
//   read4096   4096-byte vexFileRead                   vs  sysread4096 read(2)
//   write64    64-byte vexFileWrite                    vs  fwrite64   stdio fwrite
//   open       vexFileOpen + close of "deep.dat"       vs  opendirect open(2) + close(2)
//              (no drive: ram:// is tried, rom:// holds it)
//
// One side alone, for guest instruction counts under qemu-arm:
//   bench/icount-ratio PLUGIN build/arm-release/bench/file_bench fread64 read64 100000
// Each side's context is set up before it runs, so the N / 2N difference
// that icount-ratio takes is the cost of N operations.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "exports_decl.h"
#include "file/file.h"
#include "loader/exec.h"
#include "platform/services/services.h"

namespace {

// Large enough that a round's reads do not all come from one window, small
// enough to stay in the page cache; reads wrap to the start at its end.
constexpr int32_t kFileSize = 4 << 20;
constexpr uint32_t kPieceCount = 20000;  // operations per timed round
constexpr uint32_t kOpenCount = 500;

struct Context {
    std::string base;
    std::string plainPath, romNative;
    // Handles on ram://data.bin, one per piece size, so that the large reads
    // start page-aligned as read(2)'s do.
    int32_t apiRead = 0, apiReadLarge = 0;
    std::FILE *stdRead = nullptr;
    int plainFd = -1;
    int32_t apiWrite = 0;  // handle on ram://out.bin
    std::FILE *stdWrite = nullptr;
    int64_t apiWritten = 0, stdWritten = 0;
    std::vector<char> buffer = std::vector<char>(4096);
    uint64_t sink = 0;
};

Context *ctx(void *c) { return static_cast<Context *>(c); }

void die(const char *what) {
    std::fprintf(stderr, "file_bench: %s failed\n", what);
    std::exit(1);
}

void apiReads(uint32_t count, void *c, int32_t piece) {
    Context &x = *ctx(c);
    int32_t h = piece < 4096 ? x.apiRead : x.apiReadLarge;
    for (uint32_t i = 0; i < count; ++i) {
        if (vexFileRead(x.buffer.data(), 1, piece, h) != static_cast<uint32_t>(piece)) {
            if (vexFileSeek(h, 0, 0) != 0) die("seek");
            if (vexFileRead(x.buffer.data(), 1, piece, h) != static_cast<uint32_t>(piece)) die("read");
        }
        x.sink += static_cast<unsigned char>(x.buffer[piece - 1]);
    }
}

void read64(uint32_t count, void *c) { apiReads(count, c, 64); }
void read4096(uint32_t count, void *c) { apiReads(count, c, 4096); }

void fread64(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        if (std::fread(x.buffer.data(), 1, 64, x.stdRead) != 64) {
            std::rewind(x.stdRead);
            if (std::fread(x.buffer.data(), 1, 64, x.stdRead) != 64) die("fread");
        }
        x.sink += static_cast<unsigned char>(x.buffer[63]);
    }
}

void sysread4096(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        if (::read(x.plainFd, x.buffer.data(), 4096) != 4096) {
            if (::lseek(x.plainFd, 0, SEEK_SET) != 0) die("lseek");
            if (::read(x.plainFd, x.buffer.data(), 4096) != 4096) die("read(2)");
        }
        x.sink += static_cast<unsigned char>(x.buffer[4095]);
    }
}

void write64(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        if (x.apiWritten >= kFileSize) {
            if (vexFileSeek(x.apiWrite, 0, 0) != 0) die("seek");
            x.apiWritten = 0;
        }
        if (vexFileWrite(x.buffer.data(), 1, 64, x.apiWrite) != 64) die("write");
        x.apiWritten += 64;
    }
}

void fwrite64(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        if (x.stdWritten >= kFileSize) {
            std::rewind(x.stdWrite);
            x.stdWritten = 0;
        }
        if (std::fwrite(x.buffer.data(), 1, 64, x.stdWrite) != 64) die("fwrite");
        x.stdWritten += 64;
    }
}

void openApi(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t h = vexFileOpen("deep.dat", "rb");
        if (!h) die("vexFileOpen");
        x.sink += static_cast<uint32_t>(h);
        vexFileClose(h);
    }
}

void openDirect(uint32_t count, void *c) {
    Context &x = *ctx(c);
    for (uint32_t i = 0; i < count; ++i) {
        int fd = ::open(x.romNative.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) die("open(2)");
        x.sink += static_cast<uint32_t>(fd);
        ::close(fd);
    }
}

const vexBenchSide kSides[] = {{"read64", read64},   {"fread64", fread64},     {"read4096", read4096},
                               {"sysread4096", sysread4096}, {"write64", write64}, {"fwrite64", fwrite64},
                               {"open", openApi},    {"opendirect", openDirect}};

struct Pair {
    int layer, plain;  // indices into kSides
    uint32_t count;
    const char *what;
};
const Pair kPairs[] = {{0, 1, kPieceCount, "64-byte reads, vexFileRead / fread"},
                       {2, 3, kPieceCount / 4, "4096-byte reads, vexFileRead / read(2)"},
                       {4, 5, kPieceCount, "64-byte writes, vexFileWrite / fwrite"},
                       {6, 7, kOpenCount, "open + close of a drive-less rom:// file / open(2) + close(2)"}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    char pattern[] = "/tmp/vex_file_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    Context x;
    x.base = pattern;
    std::filesystem::create_directory(x.base + "/rom");
    std::filesystem::create_directory(x.base + "/ram");
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInit(VEX_BIT_FILE) != 0 || vexDeviceInitTLS() != 0) return 1;
    vexFileSetDrivePrefix("rom://", (x.base + "/rom").c_str());
    vexFileSetDrivePrefix("ram://", (x.base + "/ram").c_str());

    std::vector<char> data(kFileSize);
    for (int32_t i = 0; i < kFileSize; ++i) data[i] = static_cast<char>(i * 131 + 7);
    x.plainPath = x.base + "/ram/data.bin";
    if (std::FILE *f = std::fopen(x.plainPath.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    x.romNative = x.base + "/rom/deep.dat";
    if (std::FILE *f = std::fopen(x.romNative.c_str(), "wb")) {
        std::fputs("x", f);
        std::fclose(f);
    }
    x.apiRead = vexFileOpen("ram://data.bin", "rb");
    x.apiReadLarge = vexFileOpen("ram://data.bin", "rb");
    x.stdRead = std::fopen(x.plainPath.c_str(), "rb");
    x.plainFd = ::open(x.plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    x.apiWrite = vexFileOpen("ram://out.bin", "wb");
    x.stdWrite = std::fopen((x.base + "/ram/out-std.bin").c_str(), "wb");
    if (!x.apiRead || !x.apiReadLarge || !x.stdRead || x.plainFd < 0 || !x.apiWrite || !x.stdWrite) die("set-up");

    int status = 0;
    if (!vexBenchRunOnly(options, kSides, sizeof kSides / sizeof kSides[0], &x, &status)) {
        for (const Pair &p : kPairs) {
            vexBenchPairResult r = vexBenchPairs(kSides[p.plain], kSides[p.layer], p.count, &x, options.rounds);
            std::printf("%-62s %6.2f x  (%.3f us against %.3f us)\n", p.what, r.ratio, r.secondSeconds * 1e6,
                        r.firstSeconds * 1e6);
        }
    }

    vexFileClose(x.apiRead);
    vexFileClose(x.apiReadLarge);
    vexFileClose(x.apiWrite);
    std::fclose(x.stdRead);
    std::fclose(x.stdWrite);
    ::close(x.plainFd);
    vexDeviceTerminate(0xFFFFFFFFu);
    vexDeviceTermTLS();
    std::filesystem::remove_all(x.base);
    if (x.sink == 1) std::printf("\n");  // keeps the sink alive
    return status;
}
