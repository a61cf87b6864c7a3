/*
 * Collects the symbol names a static library defines from the archive's index member, without
 * opening the object files behind it. readArchiveIndex loads the whole file and hands it to
 * parseArchiveIndex, which walks the magic, the member header, the count, the offsets and the
 * names in that order. Lengths are checked against the bytes left before the next part is read.
 */
#include "archive_index.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vexlink {

namespace {

constexpr char kMagic[] = "!<arch>\n";
constexpr size_t kMagicSize = 8;
constexpr size_t kHeaderSize = 60; // name 16, date 12, uid 6, gid 6, mode 8, size 10, "`\n"

// The index stores its numbers big-endian whatever the host: the bytes 00 00 01 02 give 258.
uint64_t readBe(const uint8_t *p, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool parseArchiveIndex(const std::vector<uint8_t> &bytes, const std::string &path, std::set<std::string> &out,
                       std::string &error)
{
    if (bytes.size() < kMagicSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
        error = path + ": not a static library (ar archive)";
        return false;
    }
    const uint8_t *header = bytes.data() + kMagicSize;
    if (bytes.size() - kMagicSize < kHeaderSize || header[58] != '`' || header[59] != '\n') {
        error = path + ": truncated archive";
        return false;
    }
    // The index is the first member: "/" with 32-bit fields, "/SYM64/" with
    // 64-bit ones.
    std::string name(reinterpret_cast<const char *>(header), 16);
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the name
    // becomes empty and is refused below.
    name.erase(name.find_last_not_of(' ') + 1);
    size_t width = name == "/" ? 4 : name == "/SYM64/" ? 8 : 0;
    if (width == 0) {
        error = path + ": the archive has no symbol index (run ranlib on it)";
        return false;
    }
    std::string sizeField(reinterpret_cast<const char *>(header + 48), 10);
    uint64_t size = std::strtoull(sizeField.c_str(), nullptr, 10);
    const uint8_t *body = header + kHeaderSize;
    size_t available = bytes.size() - kMagicSize - kHeaderSize;
    // One whole field must fit, or reading the count would leave the member.
    if (size > available || size < width) {
        error = path + ": the symbol index runs past the end of the archive";
        return false;
    }
    uint64_t count = readBe(body, width);
    // Dividing avoids the overflow count * width could have. With size 20 and width 4, at most (20
    // - 4) / 4 = 4 names pass.
    if (count > (size - width) / width) {
        error = path + ": the symbol index counts more names than it holds";
        return false;
    }
    // After the count and the member offsets, the names, each ending in NUL.
    const char *names = reinterpret_cast<const char *>(body + width + count * width);
    const char *end = reinterpret_cast<const char *>(body + size);
    for (uint64_t i = 0; i < count; ++i) {
        const char *z = static_cast<const char *>(std::memchr(names, '\0', static_cast<size_t>(end - names)));
        if (z == nullptr) {
            error = path + ": a name of the symbol index runs past its end";
            return false;
        }
        // Names added before a later one fails stay in out.
        out.emplace(names, z);
        names = z + 1;
    }
    return true;
}

bool readArchiveIndex(const std::string &path, std::set<std::string> &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseArchiveIndex(bytes, path, out, error);
}

} // namespace vexlink
