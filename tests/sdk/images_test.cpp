// Images built by add_vex_app: each option gives the image it promises, and
// every name an SDK image imports is one the runtime exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "LzmaDec.h"
#include "exports_decl.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes image(const char *name) { return readFile(std::string(VEX_APPS_DIR) + "/hello/" + name + ".vex"); }

uint32_t word(const Bytes &b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

// Header words and the relocation sections of a plain image.
struct Parsed {
    uint32_t w[16];
    uint32_t extLength, codePart;
    std::vector<uint32_t> sectionTypes;
    std::vector<std::string> imports;
    uint32_t relocStart;
};

Parsed parse(const Bytes &b) {
    Parsed p{};
    EXPECT_GE(b.size(), 72u);
    if (b.size() < 72) return p;
    for (int i = 0; i < 16; ++i) p.w[i] = word(b, i * 4);
    p.extLength = word(b, 64);
    p.codePart = word(b, 68);
    p.relocStart = p.w[12] ? p.w[11] + p.w[12] : 72;
    uint32_t at = p.relocStart, end = p.relocStart + p.w[4];
    EXPECT_LE(end, b.size());
    while (at + 8 <= end && end <= b.size()) {
        uint32_t type = word(b, at), size = word(b, at + 4);
        p.sectionTypes.push_back(type);
        if (type == 0) {
            int16_t n = static_cast<int16_t>(b[at + 8] | b[at + 9] << 8);
            const char *s = reinterpret_cast<const char *>(&b[at + 10]);
            for (int i = 0; i < n; ++i) {
                p.imports.emplace_back(s);
                s += std::strlen(s) + 1;
            }
        }
        if (size < 8) break;
        at += size;
    }
    EXPECT_EQ(at, end) << "relocation sections must fill their area exactly";
    EXPECT_EQ(p.relocStart + p.w[4] + p.w[6], b.size()) << "file data follows the relocations and ends the file";
    return p;
}

Bytes inflateAll(const Bytes &in, int windowBits) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    Bytes out(1 << 22);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

void *lzAlloc(void *, size_t n) { return ::operator new(n); }
void lzFree(void *, void *p) { ::operator delete(p); }

TEST(SdkImages, PlainArmImageHasTheHeaderOfThisRuntime) {
    Bytes b = image("hello_arm");
    Parsed p = parse(b);
    EXPECT_EQ(p.w[0], 0x31585652u);           // "RVX1"
    EXPECT_EQ(p.w[1], (4u << 16) | (35u << 8));  // 4.35.0, new form
    EXPECT_EQ((p.w[2] >> 16) & 0xFF, 12u);      // architecture
    EXPECT_EQ(p.w[2] >> 24, 1u);                // needs a floating-point unit
    EXPECT_EQ(p.w[2] & 0xFFFF, 0u);
    EXPECT_EQ(p.w[13], 0x8000u);                // link base
    EXPECT_LE(p.w[6], p.w[7]);
    EXPECT_LT(p.w[10], p.w[6]);
    EXPECT_NE(p.w[10] & 3, 2u);                 // an ARM word or a Thumb (odd) entry
    EXPECT_EQ(p.extLength, 8u);
    EXPECT_EQ(p.codePart, 0u);
    EXPECT_EQ(p.w[12], 0u);
    EXPECT_EQ(p.w[9], 0u);
    ASSERT_FALSE(p.sectionTypes.empty());
    EXPECT_EQ(p.sectionTypes[0], 0u);
    // The application's own code is ARM: its calls to the runtime are ARM
    // branches (the start-up code, like the C library, is Thumb).
    bool armBranches = false;
    for (uint32_t t : p.sectionTypes) armBranches |= t == 2;
    EXPECT_TRUE(armBranches);
}

TEST(SdkImages, ImportsAreExportsOfTheRuntime) {
    std::set<std::string> exported(g_SymbolNames, g_SymbolNames + g_NumSymbols);
    for (const char *name : {"hello_arm", "hello_thumb"}) {
        Parsed p = parse(image(name));
        std::set<std::string> imports(p.imports.begin(), p.imports.end());
        for (const std::string &i : imports) EXPECT_TRUE(exported.count(i)) << name << " imports " << i;
        // Console output, the heap, configuration and the exit all go to the runtime.
        for (const char *want : {"vexDebugOutputString", "vexMalloc", "vexFree", "vexConfigGetInt", "vexDeviceExit"})
            EXPECT_TRUE(imports.count(want)) << name << " lacks " << want;
    }
}

TEST(SdkImages, ThumbImageEntersInThumbStateAndUsesThumbBranches) {
    Parsed p = parse(image("hello_thumb"));
    EXPECT_EQ(p.w[10] & 1, 1u);
    bool thumbBranches = false;
    for (uint32_t t : p.sectionTypes) thumbBranches |= t == 3;
    EXPECT_TRUE(thumbBranches);
}

TEST(SdkImages, SplitImageNamesItsCodePart) {
    Parsed p = parse(image("hello_split"));
    EXPECT_EQ(p.extLength, 8u);
    EXPECT_GT(p.codePart, 0u);
    EXPECT_LT(p.codePart, p.w[6]);
    EXPECT_EQ(p.codePart % 4, 0u);
    // The code is the same as the unsplit image's: only the header differs.
    Parsed plain = parse(image("hello_arm"));
    EXPECT_EQ(plain.w[6], p.w[6]);
    EXPECT_EQ(plain.w[7], p.w[7]);
}

TEST(SdkImages, ConfiguredImageCarriesItsText) {
    Bytes b = image("hello");
    Parsed p = parse(b);
    Bytes kvf = readFile(std::string(VEX_SOURCE_DIR) + "/apps/hello/hello.kvf");
    ASSERT_FALSE(kvf.empty());
    EXPECT_EQ(p.w[11], 72u);  // right after the extended header
    ASSERT_EQ(p.w[12], kvf.size());
    EXPECT_TRUE(std::equal(kvf.begin(), kvf.end(), b.begin() + p.w[11]));
}

TEST(SdkImages, CompressedImagesDecodeToThePlainImage) {
    Bytes arm = image("hello_arm"), thumb = image("hello_thumb");
    Bytes z = image("hello_zlib"), gz = image("hello_gzip"), lz = image("hello_lzma");
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    EXPECT_EQ(inflateAll(z, 15), arm);
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    EXPECT_EQ(inflateAll(gz, 31), arm);

    // The loader recognises LZMA only with a bounded dictionary and the real
    // size in the header.
    ASSERT_GE(lz.size(), 13u);
    EXPECT_LE(lz[0], 225);
    EXPECT_LE(word(lz, 1), 0x900000u);
    EXPECT_EQ(word(lz, 5), thumb.size());
    EXPECT_EQ(word(lz, 9), 0u);
    Bytes out(thumb.size() + 16);
    SizeT outLen = out.size(), inLen = lz.size() - 13;
    ELzmaStatus status;
    ISzAlloc alloc = {lzAlloc, lzFree};
    SRes r = LzmaDecode(out.data(), &outLen, lz.data() + 13, &inLen, lz.data(), 5, LZMA_FINISH_ANY, &status, &alloc);
    EXPECT_EQ(r, SZ_OK);
    out.resize(outLen);
    EXPECT_EQ(out, thumb);
}

}  // namespace
