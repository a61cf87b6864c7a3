// File API throughput, run by hand: sequential writes and reads through the
// file layer against plain write/read of the same data in the same run, in
// small pieces (through the shared buffer) and large ones (straight to the
// back-end); and the cost of opening a drive-less path that resolves to
// rom:// against a direct open. Ratios are what to compare between builds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "exports_decl.h"
#include "file/file.h"
#include "loader/exec.h"
#include "platform/services/services.h"

namespace {

constexpr int32_t kTotal = 8 << 20;
constexpr int kOpens = 2000;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double plainWrite(const std::string &path, int32_t piece, const std::vector<char> &data) {
    auto t = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int32_t at = 0; at < kTotal; at += piece) {
        if (::write(fd, data.data() + at, static_cast<size_t>(piece)) != piece) std::abort();
    }
    ::close(fd);
    return seconds(t);
}

double plainRead(const std::string &path, int32_t piece, std::vector<char> &data) {
    auto t = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    for (int32_t at = 0; at < kTotal; at += piece) {
        if (::read(fd, data.data() + at, static_cast<size_t>(piece)) != piece) std::abort();
    }
    ::close(fd);
    return seconds(t);
}

double apiWrite(const char *path, int32_t piece, const std::vector<char> &data) {
    auto t = std::chrono::steady_clock::now();
    int32_t h = vexFileOpen(path, "wb");
    for (int32_t at = 0; at < kTotal; at += piece) {
        if (vexFileWrite(data.data() + at, 1, piece, h) != piece) std::abort();
    }
    vexFileClose(h);
    return seconds(t);
}

double apiRead(const char *path, int32_t piece, std::vector<char> &data) {
    auto t = std::chrono::steady_clock::now();
    int32_t h = vexFileOpen(path, "rb");
    for (int32_t at = 0; at < kTotal; at += piece) {
        if (vexFileRead(data.data() + at, 1, piece, h) != static_cast<uint32_t>(piece)) std::abort();
    }
    vexFileClose(h);
    return seconds(t);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vex_file_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string base = pattern;
    std::filesystem::create_directory(base + "/rom");
    std::filesystem::create_directory(base + "/ram");
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInit(VEX_BIT_FILE) != 0 || vexDeviceInitTLS() != 0) return 1;
    vexFileSetDrivePrefix("rom://", (base + "/rom").c_str());
    vexFileSetDrivePrefix("ram://", (base + "/ram").c_str());

    std::vector<char> data(kTotal), back(kTotal);
    for (int32_t i = 0; i < kTotal; ++i) data[i] = static_cast<char>(i * 131 + 7);
    std::string native = base + "/ram/plain.bin";
    for (int32_t piece : {64, 4096}) {
        double pw = plainWrite(native, piece, data);
        double aw = apiWrite("ram://api.bin", piece, data);
        double pr = plainRead(native, piece, back);
        double ar = apiRead("ram://api.bin", piece, back);
        std::printf("pieces of %5d bytes: write takes %.2f x the time of plain write (%.1f MB/s), read %.2f x plain read (%.1f MB/s)\n", piece,
                    aw / pw, kTotal / aw / 1e6, ar / pr, kTotal / ar / 1e6);
    }

    std::FILE *f = std::fopen((base + "/rom/deep.dat").c_str(), "wb");
    std::fputs("x", f);
    std::fclose(f);
    std::string romNative = base + "/rom/deep.dat";
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kOpens; ++i) ::close(::open(romNative.c_str(), O_RDONLY));
    double direct = seconds(t);
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kOpens; ++i) vexFileClose(vexFileOpen("deep.dat", "rb"));
    double api = seconds(t);
    std::printf("open of a drive-less path on rom:// takes %.1f x a direct open (%.2f us each)\n", api / direct,
                api / kOpens * 1e6);

    vexDeviceTerminate(0xFFFFFFFFu);
    vexDeviceTermTLS();
    std::filesystem::remove_all(base);
    return 0;
}
