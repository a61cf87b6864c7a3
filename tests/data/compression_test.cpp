// Decompression: detection, pull streams read in pieces, the one-shot calls,
// and the ways data goes wrong (cut short, corrupt, wrong kind).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LzmaEnc.h"
#include "data/compression.h"
#include "device/device.h"
#include "device/error.h"
#include "exports_decl.h"
#include "support/runtime_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text with enough repetition to compress and enough variety to need
// several deflate blocks and LZMA input refills.
Bytes payload(size_t n = 20000) {
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>("abcdefgh \n"[(x >> 16) % 10]);
    }
    return b;
}

Bytes zlibOf(const Bytes &in) {
    uLongf len = compressBound(in.size());
    Bytes out(len);
    EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(len);
    return out;
}

Bytes gzipOf(const Bytes &in, const std::string &name = "") {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header h{};
    std::string nameCopy = name;
    if (!name.empty()) {
        h.name = reinterpret_cast<Bytef *>(nameCopy.data());
        deflateSetHeader(&z, &h);
    }
    Bytes out(deflateBound(&z, in.size()) + name.size() + 32);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void *encAlloc(void *, size_t size) { return malloc(size); }
void encFree(void *, void *p) { free(p); }

// A 13-byte header (properties, dictionary size, 64-bit size), then the data
// with an end mark.
Bytes lzmaOf(const Bytes &in) {
    ISzAlloc alloc = {encAlloc, encFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = 1 << 16;
    Bytes out(in.size() + in.size() / 2 + 1024);
    SizeT outLen = out.size() - 13;
    Byte header[5];
    SizeT headerLen = 5;
    EXPECT_EQ(LzmaEncode(out.data() + 13, &outLen, in.data(), in.size(), &props, header, &headerLen, 1, nullptr,
                         &alloc, &alloc),
              SZ_OK);
    memcpy(out.data(), header, 5);
    uint64_t size = in.size();
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
    out.resize(13 + outLen);
    return out;
}

// A source over a byte vector: gives everything it is asked for until it
// runs out, and counts its calls.
struct Source {
    Bytes data;
    size_t pos = 0;
    int calls = 0;
};

int32_t VEX_PCS sourceRead(vexCompressionReadRequest *r, void *user) {
    auto *s = static_cast<Source *>(user);
    ++s->calls;
    size_t n = std::min(static_cast<size_t>(r->count), s->data.size() - s->pos);
    if (n > 0) memcpy(r->dest, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
}

class CompressionTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_COMPRESSION), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
    }
    int32_t open(Source &src, int32_t algorithm) { return vexCompressionDecompInit(algorithm, sourceRead, &src); }
    static int32_t kindOf(int32_t h) { return vexCompressionGlobals.streams[h - 1].kind; }
    // Reads the whole stream in pieces of the given size; the last result.
    static vexResult readAll(int32_t h, uint32_t piece, Bytes &out) {
        for (;;) {
            Bytes buf(piece);
            uint32_t n = piece;
            vexResult r = vexCompressionDecompRead(h, buf.data(), &n);
            if (r != 0) return r;
            if (n == 0) return 0;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
    }
};

Bytes lzmaHeaderWith(uint32_t dict, uint8_t sizeHigh) {
    Bytes b = lzmaOf(payload(100));
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
    b[12] = sizeHigh;
    return b;
}

TEST_F(CompressionTest, DetectsEachKindFromTheData) {
    struct Case {
        const char *name;
        Bytes data;
        int32_t kind;
    } cases[] = {
        {"gzip", gzipOf(payload(100)), VEX_COMPRESSION_GZIP},
        {"zlib (78 9C)", zlibOf(payload(100)), VEX_COMPRESSION_ZLIB},
        {"zlib, best compression", {0x78, 0xDA, 1, 2}, VEX_COMPRESSION_ZLIB},
        {"lzma", lzmaOf(payload(100)), VEX_COMPRESSION_LZMA},
        {"lzma dictionary at the limit", lzmaHeaderWith(0x900000, 0), VEX_COMPRESSION_LZMA},
        {"lzma dictionary above the limit", lzmaHeaderWith(0x900001, 0), VEX_COMPRESSION_NONE},
        {"lzma size with upper half set", lzmaHeaderWith(1 << 16, 1), VEX_COMPRESSION_NONE},
        {"zlib header asking for a dictionary", {0x78, 0xBB, 1, 2, 3}, VEX_COMPRESSION_NONE},
        {"plain text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'},
         VEX_COMPRESSION_NONE},
        {"one byte", {0x78}, VEX_COMPRESSION_NONE},
        {"empty", {}, VEX_COMPRESSION_NONE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_AUTO);
        ASSERT_NE(h, 0);
        EXPECT_EQ(kindOf(h), c.kind);
        EXPECT_EQ(vexCompressionDecompFinal(h), 0);
    }
}

TEST_F(CompressionTest, DecodesEachKindReadInPieces) {
    const Bytes plain = payload();
    struct Case {
        const char *name;
        Bytes data;
        int32_t algorithm;
    } cases[] = {
        {"gzip, automatic", gzipOf(plain), VEX_COMPRESSION_AUTO},
        {"gzip, asked for", gzipOf(plain), VEX_COMPRESSION_GZIP},
        {"gzip with a name", gzipOf(plain, "image.bin"), VEX_COMPRESSION_GZIP},
        {"zlib, automatic", zlibOf(plain), VEX_COMPRESSION_AUTO},
        {"zlib, asked for", zlibOf(plain), VEX_COMPRESSION_ZLIB},
        {"lzma, automatic", lzmaOf(plain), VEX_COMPRESSION_AUTO},
        {"lzma, asked for", lzmaOf(plain), VEX_COMPRESSION_LZMA},
    };
    for (auto &c : cases) {
        for (uint32_t piece : {1u, 777u, 65536u}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Source src{c.data};
            int32_t h = open(src, c.algorithm);
            ASSERT_NE(h, 0);
            Bytes out;
            EXPECT_EQ(readAll(h, piece, out), 0);
            EXPECT_EQ(out, plain);
            // At its end the stream keeps answering with nothing.
            uint8_t b;
            uint32_t n = 1;
            EXPECT_EQ(vexCompressionDecompRead(h, &b, &n), 0);
            EXPECT_EQ(n, 0u);
            vexCompressionDecompFinal(h);
        }
    }
}

TEST_F(CompressionTest, StoredDataComesOutByteByByteThenEnds) {
    const std::string text = "hello world, stored as it is";
    Source src{Bytes(text.begin(), text.end())};
    int32_t h = open(src, VEX_COMPRESSION_NONE);
    ASSERT_NE(h, 0);
    std::string out;
    for (;;) {
        char c;
        uint32_t n = 1;
        if (vexCompressionDecompRead(h, &c, &n) != 0) break;
        ASSERT_EQ(n, 1u);
        out += c;
    }
    EXPECT_EQ(out, text);  // the 13 bytes peeked for detection included, in order
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
    vexCompressionDecompFinal(h);
}

TEST_F(CompressionTest, OneByteIsStoredAndThenTheInputHasEnded) {
    Source src{{0x42}};
    int32_t h = open(src, VEX_COMPRESSION_AUTO);
    ASSERT_NE(h, 0);
    uint8_t buf[8];
    uint32_t n = sizeof buf;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buf[0], 0x42);
    n = sizeof buf;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &n), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
    // The short answer during detection was the source's last call.
    EXPECT_EQ(src.calls, 1);
    vexCompressionDecompFinal(h);
}

int32_t VEX_PCS refusingSource(vexCompressionReadRequest *, void *calls) {
    ++*static_cast<int *>(calls);
    return -5;
}

TEST_F(CompressionTest, ANegativeAnswerEndsTheInput) {
    int calls = 0;
    int32_t h = vexCompressionDecompInit(0, refusingSource, &calls);
    ASSERT_NE(h, 0);
    EXPECT_EQ(kindOf(h), VEX_COMPRESSION_NONE);
    uint8_t buf[4];
    uint32_t n = sizeof buf;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
    EXPECT_EQ(calls, 1);
    vexCompressionDecompFinal(h);
}

TEST_F(CompressionTest, LzmaPropertiesTheDecoderRejectsFailTheOpen) {
    Bytes data = lzmaOf(payload(100));
    data[0] = 225;  // passes detection, but is beyond the decoder's lc/lp/pb range
    Source src{data};
    EXPECT_EQ(open(src, VEX_COMPRESSION_AUTO), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, AskingForAnotherKindFailsAndFreesTheStream) {
    Source src{gzipOf(payload(100))};
    EXPECT_EQ(open(src, VEX_COMPRESSION_ZLIB), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, AFifthStreamIsRefusedUntilOneCloses) {
    Source src[5];
    int32_t h[4];
    for (int i = 0; i < 4; ++i) {
        h[i] = open(src[i], VEX_COMPRESSION_AUTO);
        ASSERT_NE(h[i], 0);
    }
    EXPECT_EQ(open(src[4], VEX_COMPRESSION_AUTO), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_ERR_TABLE_FULL);
    EXPECT_EQ(vexCompressionDecompFinal(h[2]), 0);
    EXPECT_EQ(open(src[4], VEX_COMPRESSION_AUTO), h[2]);
}

TEST_F(CompressionTest, BadArgumentsAndHandles) {
    Source src{zlibOf(payload(100))};
    EXPECT_EQ(vexCompressionDecompInit(5, sourceRead, &src), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexCompressionDecompInit(0, nullptr, &src), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_ERR_ARGUMENT);
    uint8_t buf[4];
    uint32_t n = 4;
    for (int32_t bad : {0, 1, 5, -1}) {
        EXPECT_EQ(vexCompressionDecompRead(bad, buf, &n), 1);
        EXPECT_EQ(vexCompressionGetError(), VEX_ERR_ARGUMENT);
        EXPECT_EQ(vexCompressionDecompFinal(bad), 1);
    }
    int32_t h = open(src, 0);
    ASSERT_NE(h, 0);
    uint32_t zero = 0;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &zero), 1);
    EXPECT_EQ(vexCompressionDecompRead(h, nullptr, &n), 1);
    EXPECT_EQ(vexCompressionDecompRead(h, buf, nullptr), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_ERR_ARGUMENT);
    vexCompressionDecompFinal(h);
}

TEST_F(CompressionTest, CutShortOrCorruptDataFailsAndStaysFailed) {
    const Bytes plain = payload();
    auto cut = [](Bytes b) {
        b.resize(b.size() / 2);
        return b;
    };
    auto spoil = [](Bytes b) {
        for (size_t i = 20; i < 60; ++i) b[i] ^= 0xA5;
        return b;
    };
    struct Case {
        const char *name;
        Bytes data;
        int32_t error;
    } cases[] = {
        {"zlib cut short", cut(zlibOf(plain)), VEX_COMPRESSION_ERR_TRUNCATED},
        {"gzip cut short", cut(gzipOf(plain)), VEX_COMPRESSION_ERR_TRUNCATED},
        {"lzma cut short", cut(lzmaOf(plain)), VEX_COMPRESSION_ERR_TRUNCATED},
        {"zlib corrupt", spoil(zlibOf(plain)), VEX_COMPRESSION_ERR_DATA},
        {"gzip corrupt", spoil(gzipOf(plain)), VEX_COMPRESSION_ERR_DATA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_AUTO);
        ASSERT_NE(h, 0);
        Bytes big(plain.size() * 2);
        uint32_t n = static_cast<uint32_t>(big.size());
        EXPECT_EQ(vexCompressionDecompRead(h, big.data(), &n), 1);
        EXPECT_EQ(n, 0u);  // what the failing read decoded is not reported
        EXPECT_EQ(vexCompressionGetError(), c.error);
        // The next read fails at once, without asking the source again.
        int calls = src.calls;
        n = 16;
        EXPECT_EQ(vexCompressionDecompRead(h, big.data(), &n), 1);
        EXPECT_EQ(src.calls, calls);
        vexCompressionDecompFinal(h);
    }
}

TEST_F(CompressionTest, LzmaOutputRoomEndingWithTheDataMeetsTheEndMarkNextRead) {
    const Bytes plain = payload(3000);
    Source src{lzmaOf(plain)};
    int32_t h = open(src, VEX_COMPRESSION_LZMA);
    ASSERT_NE(h, 0);
    Bytes out(plain.size());
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(vexCompressionDecompRead(h, out.data(), &n), 0);
    EXPECT_EQ(n, plain.size());
    EXPECT_EQ(out, plain);
    uint8_t more[16];
    n = sizeof more;
    EXPECT_EQ(vexCompressionDecompRead(h, more, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(vexCompressionGlobals.streams[h - 1].lzmaFinished);
    vexCompressionDecompFinal(h);
}

TEST_F(CompressionTest, GzipNamePastTheFirstBlockIsDecodedAsZlibAndFails) {
    Source src{gzipOf(payload(100), std::string(3000, 'n'))};
    int32_t h = open(src, VEX_COMPRESSION_GZIP);
    ASSERT_NE(h, 0);
    uint8_t buf[256];
    uint32_t n = sizeof buf;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &n), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    vexCompressionDecompFinal(h);
}

TEST_F(CompressionTest, OneShotGrowsABufferToTheExactLength) {
    const Bytes plain = payload();
    const std::string text = "short stored text";
    struct Case {
        const char *name;
        Bytes data;
        Bytes expect;
    } cases[] = {
        {"gzip", gzipOf(plain), plain},
        {"zlib", zlibOf(plain), plain},
        {"lzma", lzmaOf(plain), plain},
        {"stored", Bytes(text.begin(), text.end()), Bytes(text.begin(), text.end())},
        {"one stored byte", {7}, {7}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *dest = nullptr;
        uint32_t len = 0;
        ASSERT_EQ(vexCompressionDecomp(c.data.data(), static_cast<uint32_t>(c.data.size()), &dest, &len, 0), 0);
        ASSERT_NE(dest, nullptr);
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(dest), static_cast<uint8_t *>(dest) + len), c.expect);
        vexFree(dest);
    }
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, OneShotTakesTheSourceRunningOutAsItsEnd) {
    const Bytes plain = payload();
    Bytes data = zlibOf(plain);
    data.resize(data.size() - 4);  // the checksum gone: the decoder waits for more
    void *dest = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(vexCompressionDecomp(data.data(), static_cast<uint32_t>(data.size()), &dest, &len, 2), 0);
    // The last read's bytes are lost with its failure; what came before stands.
    ASSERT_LE(len, plain.size());
    EXPECT_EQ(memcmp(dest, plain.data(), len), 0);
    vexFree(dest);
}

TEST_F(CompressionTest, OneShotIntoTheCallersBuffer) {
    const Bytes plain = payload();
    const Bytes data = lzmaOf(plain);
    for (uint32_t room : {100u, static_cast<uint32_t>(plain.size()), static_cast<uint32_t>(plain.size() + 50)}) {
        SCOPED_TRACE(room);
        Bytes buf(room);
        void *dest = buf.data();
        uint32_t len = room;
        ASSERT_EQ(vexCompressionDecomp(data.data(), static_cast<uint32_t>(data.size()), &dest, &len, 4), 0);
        EXPECT_EQ(dest, buf.data());
        ASSERT_EQ(len, std::min<size_t>(room, plain.size()));
        EXPECT_EQ(memcmp(buf.data(), plain.data(), len), 0);
    }
}

TEST_F(CompressionTest, OneShotFailures) {
    const Bytes data = zlibOf(payload(500));
    uint8_t buf[16];
    void *dest = buf;
    uint32_t zero = 0, len = sizeof buf;
    void *none = nullptr;
    struct Case {
        const char *name;
        const void *source;
        uint32_t length;
        void **dest;
        uint32_t *destLength;
        int32_t algorithm;
        int32_t error;
    } cases[] = {
        {"no source", nullptr, 10, &dest, &len, 0, VEX_ERR_ARGUMENT},
        {"empty source", data.data(), 0, &dest, &len, 0, VEX_ERR_ARGUMENT},
        {"no destination pointer", data.data(), 10, nullptr, &len, 0, VEX_ERR_ARGUMENT},
        {"a buffer of no length", data.data(), 10, &dest, &zero, 0, VEX_ERR_ARGUMENT},
        {"a buffer without a length", data.data(), 10, &dest, nullptr, 0, VEX_ERR_ARGUMENT},
        {"algorithm out of range", data.data(), 10, &dest, &len, 5, VEX_ERR_ARGUMENT},
        {"wrong kind", data.data(), static_cast<uint32_t>(data.size()), &none, &len, 3, VEX_COMPRESSION_ERR_DATA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vexCompressionDecomp(c.source, c.length, c.dest, c.destLength, c.algorithm), 1);
        EXPECT_EQ(vexCompressionGetError(), c.error);
    }
    // Corrupt data into a grown buffer: nothing is handed back.
    Bytes bad = data;
    for (size_t i = 10; i < 40; ++i) bad[i] ^= 0x5A;
    void *out = nullptr;
    uint32_t outLen = 99;
    EXPECT_EQ(vexCompressionDecomp(bad.data(), static_cast<uint32_t>(bad.size()), &out, &outLen, 0), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLen, 0u);
}

TEST_F(CompressionTest, ModuleEndReleasesOpenStreams) {
    Source a{zlibOf(payload(100))}, b{lzmaOf(payload(100))};
    ASSERT_NE(open(a, 0), 0);
    ASSERT_NE(open(b, 0), 0);
    vexCompressionTerminate();
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
    vexCompressionInit();
}

}  // namespace
