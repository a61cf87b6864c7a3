// Load time of a 16 MB image, run by hand: the loader reading, placing,
// relocating and binding it from a plain file against reading the same file
// whole, and from a zlib-compressed one against zlib's own uncompress of the
// same compressed bytes. Each pair runs in alternating rounds and prints the
// median ratio; each side also runs alone for counting guest instructions:
//   image_load_bench --only load-zlib --count N     (or uncompress, read, load-plain)
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "loader/export_info.h"
#include "loader/image.h"
#include "platform/services/services.h"
#include "support/image_builder.h"

using namespace imagetest;

namespace {

// A multiple of 64, so the loops in makeImage that step by 4 and by 64 end exactly at the image's
// end.
constexpr uint32_t kImageBytes = 16u << 20;

// Code-like bytes that compress about as well as real code, an absolute
// word every 64 bytes, and a thousand calls to forty exports.
Bytes makeImage() {
    ImageSpec s;
    s.data.resize(kImageBytes);
    uint32_t x = 1;
    for (uint32_t i = 0; i < kImageBytes; i += 4) {
        // The seed and constants are fixed and the arithmetic wraps at 32 bits, so every run
        // builds the same image.
        x = x * 1664525u + 1013904223u;
        // Only 8 of the 32 bits vary: bits 0, 1 and 16 to 19 come from x >> 8, and bits 20 and 21
        // from the top of x. The repeated rest is what makes the image compressible.
        uint32_t word = 0xE0000000u | ((x >> 8) & 0x000F0003u) | (((x >> 28) & 3u) << 20);
        set32(s.data, i, word);
    }
    std::vector<uint32_t> absolute;
    for (uint32_t at = 0; at < kImageBytes; at += 64) {
        // Overwrites a filler word with an address inside the image: at = 64 gives linkBase + 448.
        // The modulo keeps later targets below linkBase + kImageBytes. This makes 262144 absolute
        // words.
        set32(s.data, at, s.linkBase + ((at * 7u) % kImageBytes));
        absolute.push_back(at);
    }
    s.absolute(absolute);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 40; ++i) names.push_back(g_SymbolNames[300 + i]);
    s.names(names);
    std::vector<std::pair<uint32_t, uint16_t>> sites;
    // An offset of 32 past a multiple of 4096 never lands on an absolute word, since those sit at
    // multiples of 64. Each of the 40 names gets 25 sites, and the last site is at 4091936.
    for (uint32_t i = 0; i < 1000; ++i) sites.emplace_back(32 + i * 4096, static_cast<uint16_t>(i % 40));
    s.sites(4, sites);
    return s.bytes();
}

void writeFile(const std::string &path, const Bytes &b) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // A short write aborts too, as a truncated file would make the two sides of a pair do
    // different work.
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) std::abort();
    std::fclose(f);
}

// Shared by all four sides through the void context. Each side adds something it read to sink, so
// the compiler can't drop the work being timed.
struct BenchData {
    std::string plainPath, packedPath;
    Bytes packed;
    Bytes buffer, out;  // room for the plain file, and for uncompress
    uint64_t sink = 0;
};

void readWhole(uint32_t count, void *context) {
    auto *d = static_cast<BenchData *>(context);
    for (uint32_t i = 0; i < count; ++i) {
        int fd = ::open(d->plainPath.c_str(), O_RDONLY);
        size_t at = 0;
        for (;;) {
            // The request is capped by the room left. As buffer is one byte longer than the file,
            // the last call still asks for a byte and ends the loop by meeting the end of the
            // file.
            ssize_t n = ::read(fd, d->buffer.data() + at, std::min<size_t>(65536, d->buffer.size() - at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
        d->sink += at + d->buffer[at / 2];
    }
}

void loadFile(const std::string &path, BenchData *d, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        void *image = vexExecLoad(path.c_str());
        if (!image) std::abort();
        // Must come before the delete, which ends the image's life.
        d->sink += static_cast<QyVEX *>(image)->codeBlock[kImageBytes / 2];
        // Deleting inside the loop keeps one image alive at a time, so the measured time covers
        // load and delete together.
        vexExecDeleteImage(image);
    }
}
void loadPlain(uint32_t count, void *context) {
    auto *d = static_cast<BenchData *>(context);
    loadFile(d->plainPath, d, count);
}
// Differs from loadPlain only in the path; the loader is not told by the caller that the file is
// compressed.
void loadZlib(uint32_t count, void *context) {
    auto *d = static_cast<BenchData *>(context);
    loadFile(d->packedPath, d, count);
}

void uncompressAll(uint32_t count, void *context) {
    auto *d = static_cast<BenchData *>(context);
    for (uint32_t i = 0; i < count; ++i) {
        // uncompress reads n as the room available and overwrites it with the length produced, so
        // it is set afresh on each pass.
        uLongf n = d->out.size();
        if (uncompress(d->out.data(), &n, d->packed.data(), d->packed.size()) != Z_OK) std::abort();
        d->sink += n + d->out[n / 2];
    }
}

// The order matters: main pairs entries 0 with 1 and 2 with 3 by index, baseline first, and prints
// the second's time over the first's.
const vexBenchSide kSides[] = {
    {"read", readWhole},
    {"load-plain", loadPlain},
    {"uncompress", uncompressAll},
    {"load-zlib", loadZlib},
};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vex_image_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInitTLS() != 0) return 1;
    if (vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_FILE | VEX_BIT_COMPRESSION | VEX_BIT_DEVICE | VEX_BIT_DEBUG |
                      VEX_BIT_FIBRE) != 0)
        return 1;
    vexExportInfoBuild();
    // With thunks off a veneer jumps straight to its function. Set before the first load, so every
    // load binds the same way.
    vexFibreGlobals.thunksDisabled = 1;

    BenchData d;
    Bytes plain = makeImage();
    uLongf packedSize = compressBound(plain.size());
    d.packed.resize(packedSize);
    if (compress2(d.packed.data(), &packedSize, plain.data(), plain.size(), 6) != Z_OK) return 1;
    // compress2 has replaced the worst-case bound in packedSize with the real length. Without this
    // cut the file and the input of uncompress would both carry trailing padding.
    d.packed.resize(packedSize);
    d.plainPath = dir + "/plain.vex";
    d.packedPath = dir + "/zlib.vex";
    writeFile(d.plainPath, plain);
    writeFile(d.packedPath, d.packed);
    d.buffer.resize(plain.size() + 1);
    d.out.resize(plain.size());

    int status = 0;
    if (!vexBenchRunOnly(options, kSides, sizeof kSides / sizeof kSides[0], &d, &status)) {
        // One count is a whole 16 MB read or load, so a single pass per round is enough to time.
        vexBenchPairResult p = vexBenchPairs(kSides[0], kSides[1], 1, &d, options.rounds);
        vexBenchPairResult z = vexBenchPairs(kSides[2], kSides[3], 1, &d, options.rounds);
        std::printf("image of %zu bytes (%zu compressed), median of %d alternating rounds\n", plain.size(),
                    d.packed.size(), std::max(11, options.rounds));
        std::printf("load-plain / read: %.3f\n", p.ratio);
        std::printf("load-zlib / uncompress: %.3f\n", z.ratio);
    }
    // The files go first, since rmdir removes only an empty directory.
    std::remove(d.plainPath.c_str());
    std::remove(d.packedPath.c_str());
    ::rmdir(dir.c_str());
    if (d.sink == 0) std::printf("\n");
    return status;
}
