// Load time of a 16 MB image, run by hand: the loader reading, placing,
// relocating and binding it from a plain file and from a zlib-compressed one,
// against reading the same file whole and against zlib's own inflate of the
// same compressed bytes, all in one run. Ratios are what to compare.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

constexpr uint32_t kImageBytes = 16u << 20;
constexpr int kRounds = 3;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Code-like bytes that compress about as well as real code, an absolute
// word every 64 bytes, and a thousand calls to forty exports.
Bytes makeImage() {
    ImageSpec s;
    s.data.resize(kImageBytes);
    uint32_t x = 1;
    for (uint32_t i = 0; i < kImageBytes; i += 4) {
        x = x * 1664525u + 1013904223u;
        uint32_t word = 0xE0000000u | ((x >> 8) & 0x000F0003u) | (((x >> 28) & 3u) << 20);
        set32(s.data, i, word);
    }
    std::vector<uint32_t> absolute;
    for (uint32_t at = 0; at < kImageBytes; at += 64) {
        set32(s.data, at, s.linkBase + ((at * 7u) % kImageBytes));
        absolute.push_back(at);
    }
    s.absolute(absolute);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 40; ++i) names.push_back(g_SymbolNames[300 + i]);
    s.names(names);
    std::vector<std::pair<uint32_t, uint16_t>> sites;
    for (uint32_t i = 0; i < 1000; ++i) sites.emplace_back(32 + i * 4096, static_cast<uint16_t>(i % 40));
    s.sites(4, sites);
    return s.bytes();
}

void writeFile(const std::string &path, const Bytes &b) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) std::abort();
    std::fclose(f);
}

double readWhole(const std::string &path, Bytes &into) {
    auto t = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t at = 0;
    for (;;) {
        ssize_t n = ::read(fd, into.data() + at, std::min<size_t>(32768, into.size() - at));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return seconds(t);
}

double load(const std::string &path) {
    auto t = std::chrono::steady_clock::now();
    void *image = vexExecLoad(path.c_str());
    double s = seconds(t);
    if (!image) std::abort();
    vexExecDeleteImage(image);
    return s;
}

double inflateAll(const Bytes &packed, Bytes &out) {
    auto t = std::chrono::steady_clock::now();
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) std::abort();
    return seconds(t);
}

}  // namespace

int main() {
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
    vexFibreGlobals.thunksDisabled = 1;

    Bytes plain = makeImage();
    uLongf packedSize = compressBound(plain.size());
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, plain.data(), plain.size(), 6) != Z_OK) return 1;
    packed.resize(packedSize);
    std::string plainPath = dir + "/plain.vex", packedPath = dir + "/zlib.vex";
    writeFile(plainPath, plain);
    writeFile(packedPath, packed);

    Bytes buffer(plain.size() + 1), out(plain.size());
    double read = 1e9, loadPlain = 1e9, inflateTime = 1e9, loadPacked = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        read = std::min(read, readWhole(plainPath, buffer));
        loadPlain = std::min(loadPlain, load(plainPath));
        inflateTime = std::min(inflateTime, inflateAll(packed, out));
        loadPacked = std::min(loadPacked, load(packedPath));
    }
    std::printf("image of %zu bytes (%zu compressed), best of %d rounds\n", plain.size(), packed.size(), kRounds);
    std::printf("plain load takes %.2f x the time of reading the file\n", loadPlain / read);
    std::printf("zlib load takes %.2f x the time of zlib's own inflate of the same bytes (%.2f x reading the plain file)\n",
                loadPacked / inflateTime, loadPacked / read);
    std::remove(plainPath.c_str());
    std::remove(packedPath.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
