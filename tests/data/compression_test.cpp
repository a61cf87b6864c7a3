// Decompression: detection, pull streams read in pieces, the one-shot calls,
// and the ways data goes wrong (cut short, corrupt, wrong kind).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "LzmaDec.h"
#include "LzmaEnc.h"
#include "data/compression.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "memory/memory.h"
#include "support/runtime_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text with enough repetition to compress and enough variety to need
// several deflate blocks and LZMA input refills.
Bytes payload(size_t n = 20000) {
    // The seed is fixed, so every call yields the same sequence: payload(100) is the start of
    // payload(20000), and a test can call payload(2000) again to get the text it compressed
    // earlier.
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The byte is picked with the upper half of x because the low bits of a generator modulo
        // 2^32 repeat after very few steps, which would make the text far too regular. The literal
        // has ten characters before its closing zero, so the remainder 0 to 9 cannot reach that
        // zero.
        b[i] = static_cast<uint8_t>("abcdefgh \n"[(x >> 16) % 10]);
    }
    return b;
}

Bytes zlibOf(const Bytes &in) {
    // compressBound gives the worst case for this input length, so compress2 cannot run out of
    // room. len carries the room in and the real length out, and the vector is then cut to it.
    uLongf len = compressBound(in.size());
    Bytes out(len);
    EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(len);
    return out;
}

Bytes gzipOf(const Bytes &in, const std::string &name = "") {
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which tells zlib to write a gzip
    // header and trailer instead of the zlib ones.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header h{};
    // zlib keeps the pointers to the header and to the name and reads them only while deflate
    // runs, so both h and this writable copy have to live until the stream is finished.
    std::string nameCopy = name;
    if (!name.empty()) {
        h.name = reinterpret_cast<Bytef *>(nameCopy.data());
        deflateSetHeader(&z, &h);
    }
    // The single deflate call below must be able to write everything: with Z_FINISH it returns
    // Z_STREAM_END only if the whole stream fitted. The room for the name and the 32 spare bytes
    // come on top of zlib's own bound.
    Bytes out(deflateBound(&z, in.size()) + name.size() + 32);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out belongs to the stream state, so it is read before deflateEnd.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The encoder passes its allocator object as the first argument to both callbacks. They keep no
// state and ignore it.
void *encAlloc(void *, size_t size) { return malloc(size); }
void encFree(void *, void *p) { free(p); }

// A 13-byte header (properties, dictionary size, 64-bit size or all ones),
// then the data, with an end mark unless told otherwise.
enum class LzmaForm { SizedWithMark, UnknownSize, SizedNoMark };

Bytes lzmaOf(const Bytes &in, LzmaForm form = LzmaForm::SizedWithMark) {
    ISzAlloc alloc = {encAlloc, encFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    // A 64 KiB dictionary keeps the decoder's tables small and lies far below the limit that
    // detection puts on the dictionary size.
    props.dictSize = 1 << 16;
    // The encoder gets one and a half times the input plus 1024 bytes, less the 13 of the header:
    // 1161 bytes for an input of 100. Data that hardly compresses and very short inputs both fit.
    Bytes out(in.size() + in.size() / 2 + 1024);
    SizeT outLen = out.size() - 13;
    Byte header[5];
    SizeT headerLen = 5;
    int endMark = form == LzmaForm::SizedNoMark ? 0 : 1;
    EXPECT_EQ(LzmaEncode(out.data() + 13, &outLen, in.data(), in.size(), &props, header, &headerLen, endMark,
                         nullptr, &alloc, &alloc),
              SZ_OK);
    memcpy(out.data(), header, 5);
    // With the size unknown, the end mark is the only sign of where the data stops, which is why
    // just SizedNoMark turns the mark off.
    uint64_t size = form == LzmaForm::UnknownSize ? ~uint64_t{0} : in.size();
    // The size goes into bytes 5 to 12, lowest byte first. For 20000, which is 0x4E20, byte 5 is
    // 0x20, byte 6 is 0x4E and the other six are zero.
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
    out.resize(13 + outLen);
    return out;
}

// A source over a byte vector: gives everything it is asked for until it
// runs out, and counts its calls.
struct Source {
    // The source holds its own copy of the bytes, so a test may build it from a temporary. pos
    // never passes data.size(), and calls and largestAsk let tests check how the decoder pulls its
    // input.
    Bytes data;
    size_t pos = 0;
    int calls = 0;
    int32_t largestAsk = 0;
};

int32_t VEX_PCS sourceRead(vexCompressionReadRequest *r, void *user) {
    auto *s = static_cast<Source *>(user);
    ++s->calls;
    s->largestAsk = std::max(s->largestAsk, r->count);
    // Near the end the answer is shorter than the request, and after that it is 0. With 14 bytes
    // left and 13 asked for, the call gives 13 and the next one gives 1.
    size_t n = std::min(static_cast<size_t>(r->count), s->data.size() - s->pos);
    // An empty vector may have a null data pointer, which must not be handed to memcpy even for a
    // length of zero.
    if (n > 0) memcpy(r->dest, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
}

// A file of tests/data/fixtures: reference data made by the real tools.
Bytes fixture(const std::string &name) {
    std::ifstream f(std::string(VEX_DATA_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The priority is kept per thread in the module's slot, so it has to be read on the thread that
// made the failing call.
int32_t lastPriority() { return vexDeviceGetTLS()->errorPriority[VEX_MODULE_COMPRESSION]; }

// Each test starts with the memory and compression modules initialised and error reporting on. The
// helpers below open a stream over a Source and drain it, so tests only state what should come
// out.
class CompressionTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The thread's slots are set up before the modules, and the assertions are fatal: if
        // either step fails, the test body does not run, though TearDown still does.
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_COMPRESSION), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
    }
    // The stream holds the address of src and calls back through it on later reads, so the Source
    // has to outlive the handle. Tests declare it first for that reason.
    int32_t open(Source &src, int32_t algorithm) { return vexCompressionDecompInit(algorithm, sourceRead, &src); }
    // Handles count from 1 so that 0 can mean failure. Handle 1 is slot 0 of the table, and kindOf
    // must only be given a handle that opened.
    static int32_t kindOf(int32_t h) { return vexCompressionGlobals.streams[h - 1].kind; }
    // Reads the whole stream in pieces of the given size; the last result.
    static vexResult readAll(int32_t h, uint32_t piece, Bytes &out) {
        // Two things end the loop: a non-zero result, which is passed on, and success with no
        // bytes, which is the regular end of compressed data. Whatever earlier reads delivered
        // stays in out even when a later one fails.
        for (;;) {
            Bytes buf(piece);
            // The count goes in as the room and comes out as the bytes written, so it is set
            // afresh for each read.
            uint32_t n = piece;
            vexResult r = vexCompressionDecompRead(h, buf.data(), &n);
            if (r != 0) return r;
            if (n == 0) return 0;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
    }
    // The same with pieces of changing odd sizes.
    static vexResult readVarying(int32_t h, Bytes &out) {
        // The mix of tiny and large pieces makes reads stop at many different places inside
        // matches and input blocks. One round of the six asks for 5464 bytes, so a file of 16045
        // bytes takes several rounds.
        static const uint32_t kPieces[] = {1, 7, 333, 4099, 3, 1021};
        for (size_t i = 0;; ++i) {
            uint32_t piece = kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
            Bytes buf(piece);
            uint32_t n = piece;
            vexResult r = vexCompressionDecompRead(h, buf.data(), &n);
            if (r != 0) return r;
            // A count above the room is caught before it is used to form an iterator past the end
            // of buf. The value 2 differs from the 0 and 1 that tests expect, so such a case fails
            // whichever of them was wanted.
            if (n > piece) return 2;
            if (n == 0) return 0;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
    }
};

Bytes lzmaHeaderWith(uint32_t dict, uint8_t sizeHigh) {
    Bytes b = lzmaOf(payload(100));
    // The dictionary size sits in bytes 1 to 4, lowest byte first: 0x900001 becomes 01 00 90 00.
    // Byte 12 is the top byte of the 64-bit size, so a 1 there claims 2^56 bytes more. The result
    // is meant for detection and not for decoding.
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
    b[12] = sizeHigh;
    return b;
}

// The first bytes of an uncompressed application image for no particular
// architecture and without an FPU: with revision 0 they also read as LZMA
// properties, a dictionary of about 3 MiB and a size below 4 GiB.
Bytes plainImage(uint8_t lastMagicByte = '1') {
    Bytes b(96);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    // Read as LZMA, 'R' is a properties byte of 82, the next four bytes give a dictionary of
    // 0x315856, and 35 and 4 give a size of 35 + 4 * 256 = 1059. Every field passes, so only the
    // magic can tell the image apart. With '0' in its place the dictionary is 0x305856, and the
    // data does count as LZMA.
    const uint8_t header[16] = {'R', 'V', 'X', lastMagicByte, 0, 35, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(b.data(), header, sizeof header);
    return b;
}

// The vector is taken by value, so the change is made to a copy and the caller's bytes stay as
// they were.
Bytes withByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

TEST_F(CompressionTest, DetectsEachKindFromTheData) {
    // A zlib header is two bytes that form a multiple of 31. 0x789C is 31 * 996 and 0x78DA is 31 *
    // 998. 0x78BB is 31 * 997 and just as well formed, but its 0x20 bit calls for a preset
    // dictionary, so that case is expected to count as stored data.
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
        {"lzma size unknown (all ones)", lzmaOf(payload(100), LzmaForm::UnknownSize), VEX_COMPRESSION_LZMA},
        {"lzma size all ones but its last byte", withByte(lzmaOf(payload(100), LzmaForm::UnknownSize), 12, 0xFE),
         VEX_COMPRESSION_NONE},
        {"plain image whose header passes for lzma", plainImage(), VEX_COMPRESSION_NONE},
        {"the same header under another magic", plainImage('0'), VEX_COMPRESSION_LZMA},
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
        // Data of no known kind is no reason to fail: with automatic detection it opens as a
        // stored stream, even when the source is empty.
        ASSERT_NE(h, 0);
        EXPECT_EQ(kindOf(h), c.kind);
        // There are more cases than stream slots, so leaving handles open here would make later
        // cases fail for want of a slot.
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
        {"lzma of unknown size", lzmaOf(plain, LzmaForm::UnknownSize), VEX_COMPRESSION_LZMA},
        {"lzma without an end mark", lzmaOf(plain, LzmaForm::SizedNoMark), VEX_COMPRESSION_AUTO},
    };
    for (auto &c : cases) {
        // One byte is the smallest request, 777 does not divide 20000 so the last piece has to
        // come back short, and 65536 has room for the whole output at once.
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
    // Stored data carries no end mark or length, so running out of input is its only end and shows
    // up as an error, not as a successful read of nothing. That is why this loop is written out
    // instead of using readAll.
    for (;;) {
        char c;
        // With room for a single byte a read either gives that byte or fails, so the count can be
        // checked on each turn. The text has 28 bytes: 13 come from the detection peek and the
        // other 15 from the source.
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
    // The first read succeeded although it filled 1 byte of 8. Only a read that finds nothing at
    // all fails, and n is restored to full room to show it.
    n = sizeof buf;
    EXPECT_EQ(vexCompressionDecompRead(h, buf, &n), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
    // The short answer during detection was the source's last call.
    EXPECT_EQ(src.calls, 1);
    vexCompressionDecompFinal(h);
}

// The counter arrives through the user pointer, so the test can see how often the source was
// asked.
int32_t VEX_PCS refusingSource(vexCompressionReadRequest *, void *calls) {
    ++*static_cast<int *>(calls);
    return -5;
}

TEST_F(CompressionTest, ANegativeAnswerEndsTheInput) {
    int calls = 0;
    int32_t h = vexCompressionDecompInit(0, refusingSource, &calls);
    ASSERT_NE(h, 0);
    // With no bytes to look at, detection falls back to stored data, and the open itself still
    // succeeds. The refusal comes to light at the first read.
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
    // The properties byte packs three values as (pb * 5 + lp) * 9 + lc, with pb and lp up to 4 and
    // lc up to 8. The largest valid byte is therefore (4 * 5 + 4) * 9 + 8 = 224.
    data[0] = 225;  // passes detection, but is beyond the decoder's lc/lp/pb range
    Source src{data};
    EXPECT_EQ(open(src, VEX_COMPRESSION_AUTO), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    // The failure comes after a slot was taken for the stream, so the open has to give it back;
    // otherwise a few bad files would use up the table.
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, AskingForAnotherKindFailsAndFreesTheStream) {
    // A named algorithm is checked against what the data turns out to be, not trusted over it. The
    // image case shows that the check on the magic also holds when LZMA is asked for outright.
    struct Case {
        const char *name;
        Bytes data;
        int32_t algorithm;
    } cases[] = {
        {"gzip asked for as zlib", gzipOf(payload(100)), VEX_COMPRESSION_ZLIB},
        {"plain image asked for as lzma", plainImage(), VEX_COMPRESSION_LZMA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        EXPECT_EQ(open(src, c.algorithm), 0);
        EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
        for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
    }
}

TEST_F(CompressionTest, AFifthStreamIsRefusedUntilOneCloses) {
    // The sources are empty and open as stored streams, which is enough to occupy slots.
    Source src[5];
    int32_t h[4];
    for (int i = 0; i < 4; ++i) {
        h[i] = open(src[i], VEX_COMPRESSION_AUTO);
        ASSERT_NE(h[i], 0);
    }
    EXPECT_EQ(open(src[4], VEX_COMPRESSION_AUTO), 0);
    EXPECT_EQ(vexCompressionGetError(), VEX_ERR_TABLE_FULL);
    EXPECT_EQ(vexCompressionDecompFinal(h[2]), 0);
    // Closing h[2] leaves exactly one free slot, so the new stream must land there and get the
    // same handle value. A handle kept after its close can therefore come to mean another stream.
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
    // These cover each way a handle can be wrong: 0 lies below the first handle, 1 is in range but
    // not open yet, 5 is past the four slots, and -1 is negative. The check has to come before the
    // open below, which could make 1 valid.
    for (int32_t bad : {0, 1, 5, -1}) {
        EXPECT_EQ(vexCompressionDecompRead(bad, buf, &n), 1);
        EXPECT_EQ(vexCompressionGetError(), VEX_ERR_ARGUMENT);
        EXPECT_EQ(vexCompressionDecompFinal(bad), 1);
    }
    int32_t h = open(src, 0);
    ASSERT_NE(h, 0);
    // Asking for zero bytes is refused as a bad argument. It could otherwise be mistaken for the
    // successful empty read that marks the end of a stream.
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
        // The damage starts at byte 20, behind the 2-byte zlib header and the 10-byte gzip header,
        // so detection still sees the right kind and the error has to come from decoding.
        for (size_t i = 20; i < 60; ++i) b[i] ^= 0xA5;
        return b;
    };
    // A gzip trailer is 8 bytes: the CRC, then the length. Dropping 3 leaves it incomplete and
    // dropping 8 removes it, while the deflate data before it is whole in both cases.
    auto dropLast = [](Bytes b, size_t k) {
        b.resize(b.size() - k);
        return b;
    };
    auto flipFromEnd = [](Bytes b, size_t k) {
        // Counting from the end, 8 is the first byte of the CRC and 1 is the top byte of the
        // length. Flipping the latter turns 20000 into 20000 + 2^24.
        b[b.size() - k] ^= 0x01;
        return b;
    };
    // The size in the header one more or one less than the data holds.
    auto resized = [](Bytes b, int delta) {
        uint64_t size = 0;
        for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(b[5 + i]) << (8 * i);
        // The delta is widened with its sign and added modulo 2^64, so -1 subtracts one. The
        // header then claims 20001 bytes, and the end mark comes one byte early, or 19999, and
        // data follows where the end should be.
        size += static_cast<uint64_t>(static_cast<int64_t>(delta));
        for (int i = 0; i < 8; ++i) b[5 + i] = static_cast<uint8_t>(size >> (8 * i));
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
        {"gzip with a wrong CRC", flipFromEnd(gzipOf(plain), 8), VEX_COMPRESSION_ERR_DATA},
        {"gzip with a wrong length", flipFromEnd(gzipOf(plain), 1), VEX_COMPRESSION_ERR_DATA},
        {"gzip trailer cut short", dropLast(gzipOf(plain), 3), VEX_COMPRESSION_ERR_TRUNCATED},
        {"gzip without its trailer", dropLast(gzipOf(plain), 8), VEX_COMPRESSION_ERR_TRUNCATED},
        {"lzma of unknown size cut short", cut(lzmaOf(plain, LzmaForm::UnknownSize)), VEX_COMPRESSION_ERR_TRUNCATED},
        {"lzma of unknown size without its last byte", dropLast(lzmaOf(plain, LzmaForm::UnknownSize), 1),
         VEX_COMPRESSION_ERR_TRUNCATED},
        {"lzma without an end mark cut short", cut(lzmaOf(plain, LzmaForm::SizedNoMark)),
         VEX_COMPRESSION_ERR_TRUNCATED},
        {"lzma end mark before the size is reached", resized(lzmaOf(plain), 1), VEX_COMPRESSION_ERR_DATA},
        {"lzma data going on past the size", resized(lzmaOf(plain), -1), VEX_COMPRESSION_ERR_DATA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_AUTO);
        ASSERT_NE(h, 0);
        // The buffer is twice the plain size, so output room never ends the read first. The one
        // call has to run into the damage or the missing input.
        Bytes big(plain.size() * 2);
        uint32_t n = static_cast<uint32_t>(big.size());
        EXPECT_EQ(vexCompressionDecompRead(h, big.data(), &n), 1);
        EXPECT_EQ(n, 0u);  // what the failing read decoded is not reported
        EXPECT_EQ(lastPriority(), 1);
        EXPECT_EQ(vexCompressionGetError(), c.error);
        // The next read fails at once, without asking the source again;
        // the reason was given once, by the read that failed.
        int calls = src.calls;
        n = 16;
        EXPECT_EQ(vexCompressionDecompRead(h, big.data(), &n), 1);
        EXPECT_EQ(src.calls, calls);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(vexCompressionGetError(), 0);
        vexCompressionDecompFinal(h);
    }
}

TEST_F(CompressionTest, LzmaOutputRoomEndingWithTheDataMeetsTheEndMarkNextRead) {
    // 3000 bytes are enough here, since this test is about where the output ends and not about
    // refilling the input.
    const Bytes plain = payload(3000);
    const Bytes text = fixture("sample.txt");
    struct Case {
        const char *name;
        Bytes data;
        Bytes expect;
    } cases[] = {
        {"size and end mark", lzmaOf(plain), plain},
        {"unknown size, end mark", lzmaOf(plain, LzmaForm::UnknownSize), plain},
        {"size, no end mark", lzmaOf(plain, LzmaForm::SizedNoMark), plain},
        {"lzmp, size, no end mark", fixture("sample-sized.lzma"), text},
        {"lzmp, unknown size, end mark", fixture("sample-eos.lzma"), text},
        {"xz, unknown size, end mark", fixture("sample-xz.lzma"), text},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_LZMA);
        ASSERT_NE(h, 0);
        // The room is exactly the plain length. The decoder can fill it without having seen the
        // end mark, and that must count as a normal full read, not as an error.
        Bytes out(c.expect.size());
        uint32_t n = static_cast<uint32_t>(out.size());
        EXPECT_EQ(vexCompressionDecompRead(h, out.data(), &n), 0);
        EXPECT_EQ(n, c.expect.size());
        EXPECT_EQ(out, c.expect);
        uint8_t more[16];
        n = sizeof more;
        EXPECT_EQ(vexCompressionDecompRead(h, more, &n), 0);
        EXPECT_EQ(n, 0u);
        // The stream must have noted its end by now, whether through the end mark or, where there
        // is none, through the size in the header.
        EXPECT_TRUE(vexCompressionGlobals.streams[h - 1].lzmaFinished);
        vexCompressionDecompFinal(h);
    }
}

// A source whose last answer fills the request exactly gives no sign that
// it is done: data without an end mark must stop at the header's size.
TEST_F(CompressionTest, LzmaWithoutEndMarkEndsAtItsSizeWhenTheInputFillsItsLastBlock) {
    // Around 3750 bytes of payload the data fills two input blocks exactly.
    Bytes plain, data;
    // The length that fills the blocks depends on the encoder, so it is searched for and not
    // written down. The loop stops at the first match, and the assertion after it reports when
    // none exists in the range.
    for (size_t n = 3700; n < 3800 && data.empty(); ++n) {
        Bytes p = payload(n);
        Bytes d = lzmaOf(p, LzmaForm::SizedNoMark);
        // The 13 header bytes are left out because only the data behind them is counted in blocks
        // of kVexCompressionLzmaInput.
        if ((d.size() - 13) % kVexCompressionLzmaInput == 0) {
            plain = p;
            data = d;
        }
    }
    ASSERT_FALSE(data.empty());
    Source src{data};
    int32_t h = open(src, VEX_COMPRESSION_AUTO);
    ASSERT_NE(h, 0);
    Bytes out;
    EXPECT_EQ(readAll(h, 4096, out), 0);
    EXPECT_EQ(out, plain);
    vexCompressionDecompFinal(h);
    // The one-shot call meets the same boundary. A null destination asks it to allocate the
    // buffer, which the caller then owns and gives back with vexFree.
    void *dest = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(vexCompressionDecomp(data.data(), static_cast<uint32_t>(data.size()), &dest, &len, 0), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(dest), static_cast<uint8_t *>(dest) + len), plain);
    vexFree(dest);
}

// zlib and gzip input comes in blocks of 64 KB: a large stream takes a few
// calls of its source, not one per 2 KB.
TEST_F(CompressionTest, DeflateInputIsPulledInLargeBlocks) {
    Bytes plain(400000);
    uint32_t x = 99;
    // Only the top byte of the generator is used, as it varies best. The compressed form stays
    // near 400000 bytes, so the number of source calls really reflects the block size.
    for (uint8_t &b : plain) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);  // hardly compressible
    }
    struct Case {
        const char *name;
        Bytes data;
    };
    const Case cases[] = {{"zlib", zlibOf(plain)}, {"gzip", gzipOf(plain)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_AUTO);
        ASSERT_NE(h, 0);
        Bytes out;
        EXPECT_EQ(readAll(h, 32768, out), 0);
        EXPECT_EQ(out, plain);
        vexCompressionDecompFinal(h);
        // At about 400000 bytes the bound below is 3 + 6 = 9 calls, whereas blocks of 2 KB would
        // take about 195.
        EXPECT_EQ(src.largestAsk, 65536);
        // The detection peek, the first block, then whole blocks.
        EXPECT_LE(static_cast<size_t>(src.calls), 3 + c.data.size() / 65536) << src.calls;
    }
}

TEST_F(CompressionTest, GzipNamePastTheFirstBlockIsDecodedAsZlibAndFails) {
    // The name follows the 10 fixed header bytes, so its closing zero is at offset 3010. Opening
    // still succeeds because detection looks only at the first bytes; the failure waits for the
    // first read.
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
        // For stored data the end of the input counts as success here, unlike in the pull stream,
        // where the read that finds nothing fails. The length comes back exact even though the
        // buffer was grown without knowing it.
        ASSERT_EQ(vexCompressionDecomp(c.data.data(), static_cast<uint32_t>(c.data.size()), &dest, &len, 0), 0);
        ASSERT_NE(dest, nullptr);
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(dest), static_cast<uint8_t *>(dest) + len), c.expect);
        vexFree(dest);
    }
    // A one-shot call uses a stream slot while it runs, so all of them must be free again
    // afterwards.
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, OneShotFailsOnCompressedDataCutShort) {
    const Bytes plain = payload();
    // The cuts are small on purpose: the 4 bytes of a zlib checksum or the 8 of a gzip trailer can
    // be missing while all the plain bytes decode. The call must fail even then.
    auto cut = [](Bytes b, size_t k) {
        b.resize(b.size() - k);
        return b;
    };
    struct Case {
        const char *name;
        Bytes data;
    } cases[] = {
        {"zlib without its checksum", cut(zlibOf(plain), 4)},
        {"zlib cut in half", cut(zlibOf(plain), zlibOf(plain).size() / 2)},
        {"gzip without its trailer", cut(gzipOf(plain), 8)},
        {"lzma without its end mark's last byte", cut(lzmaOf(plain, LzmaForm::UnknownSize), 1)},
        {"lzma without an end mark, cut short", cut(lzmaOf(plain, LzmaForm::SizedNoMark), 100)},
    };
    // The baseline is taken before the loop, so a buffer kept by any one of the cases would show
    // in the comparison at the end.
    const int32_t heapFree = vexMemoryGetFree(0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *dest = nullptr;
        // 99 is a marker: the 0 expected later can only have been written by the call.
        uint32_t len = 99;
        EXPECT_EQ(vexCompressionDecomp(c.data.data(), static_cast<uint32_t>(c.data.size()), &dest, &len, 0), 1);
        EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
        EXPECT_EQ(dest, nullptr);
        EXPECT_EQ(len, 0u);
        // Into the caller's buffer, with room for all of it.
        Bytes buf(plain.size() + 100);
        // On failure the caller's pointer is cleared as well. The memory still belongs to buf, so
        // nothing is lost, but the caller has to keep its own copy of the address.
        dest = buf.data();
        len = static_cast<uint32_t>(buf.size());
        EXPECT_EQ(vexCompressionDecomp(c.data.data(), static_cast<uint32_t>(c.data.size()), &dest, &len, 0), 1);
        EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_TRUNCATED);
        EXPECT_EQ(dest, nullptr);
        EXPECT_EQ(len, 0u);
    }
    // The grown buffers went back to the heap.
    EXPECT_EQ(vexMemoryGetFree(0), heapFree);
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
}

TEST_F(CompressionTest, OneShotIntoTheCallersBuffer) {
    const Bytes plain = payload();
    const Bytes data = lzmaOf(plain);
    // The three rooms are too small, exact and too large. They give lengths of 100, 20000 and
    // 20000: running out of the caller's room is a success with the output cut off, not an error.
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
    // dest stands for a buffer of the caller's and none for a request to allocate one. The rules
    // differ: a buffer needs a length above zero, and a null destination needs a place to return
    // the length.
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
        {"no length pointer for a grown buffer", data.data(), static_cast<uint32_t>(data.size()), &none, nullptr, 0,
         VEX_ERR_ARGUMENT},
        {"algorithm out of range", data.data(), 10, &dest, &len, 5, VEX_ERR_ARGUMENT},
        {"wrong kind", data.data(), static_cast<uint32_t>(data.size()), &none, &len, 3, VEX_COMPRESSION_ERR_DATA},
    };
    const int32_t heapFree = vexMemoryGetFree(0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vexCompressionDecomp(c.source, c.length, c.dest, c.destLength, c.algorithm), 1);
        EXPECT_EQ(lastPriority(), 1);
        EXPECT_EQ(vexCompressionGetError(), c.error);
        // Nothing was written or allocated.
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(dest, buf);
        EXPECT_EQ(len, sizeof buf);
        EXPECT_EQ(vexMemoryGetFree(0), heapFree);
    }
    // Corrupt data into a grown buffer: nothing is handed back.
    Bytes bad = data;
    // The change starts at byte 10 and leaves the zlib header alone, so the stream opens and the
    // error arises only when some output may already have been decoded.
    for (size_t i = 10; i < 40; ++i) bad[i] ^= 0x5A;
    void *out = nullptr;
    uint32_t outLen = 99;
    EXPECT_EQ(vexCompressionDecomp(bad.data(), static_cast<uint32_t>(bad.size()), &out, &outLen, 0), 1);
    EXPECT_EQ(vexCompressionGetError(), VEX_COMPRESSION_ERR_DATA);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLen, 0u);
}

TEST_F(CompressionTest, ShortStoredInputComesOutWhole) {
    // Fewer bytes than detection peeks at: all of them are handed on.
    for (size_t length = 1; length <= kVexCompressionPeek; ++length) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>('a' + i);
        for (int32_t algorithm : {VEX_COMPRESSION_AUTO, VEX_COMPRESSION_NONE}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, algorithm " + std::to_string(algorithm));
            Source src{data};
            int32_t h = open(src, algorithm);
            ASSERT_NE(h, 0);
            Bytes out(64);
            // The room of 64 is larger than any input here, so the first read has to return all
            // the peeked bytes at once and succeed with a short count.
            uint32_t n = static_cast<uint32_t>(out.size());
            EXPECT_EQ(vexCompressionDecompRead(h, out.data(), &n), 0);
            out.resize(n);
            EXPECT_EQ(out, data);
            vexCompressionDecompFinal(h);
        }
        SCOPED_TRACE(std::to_string(length) + " bytes, one-shot");
        void *dest = nullptr;
        uint32_t len = 0;
        ASSERT_EQ(vexCompressionDecomp(data.data(), static_cast<uint32_t>(length), &dest, &len, 0), 0);
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(dest), static_cast<uint8_t *>(dest) + len), data);
        vexFree(dest);
    }
}

// One reference file and the kind that detection should find in it. All of the files hold the same
// text, sample.txt.
struct ReferenceFile {
    const char *name;
    int32_t kind;
};
const ReferenceFile kReferenceFiles[] = {
    {"sample.gz", VEX_COMPRESSION_GZIP},          {"sample-named.gz", VEX_COMPRESSION_GZIP},
    {"sample.zlib", VEX_COMPRESSION_ZLIB},        {"sample-sized.lzma", VEX_COMPRESSION_LZMA},
    {"sample-eos.lzma", VEX_COMPRESSION_LZMA},    {"sample-xz.lzma", VEX_COMPRESSION_LZMA},
};

TEST_F(CompressionTest, DecodesFilesOfTheRealTools) {
    const Bytes text = fixture("sample.txt");
    // This pins the fixture itself. If its bytes changed, for example through converted line ends,
    // the test would stop here and not blame the decoder.
    ASSERT_EQ(text.size(), 16045u);
    for (const ReferenceFile &f : kReferenceFiles) {
        const Bytes data = fixture(f.name);
        // Each file is opened once by detection and once by its own kind, and both ways must give
        // the same text, in pieces and in one call.
        for (int32_t algorithm : {int32_t{VEX_COMPRESSION_AUTO}, f.kind}) {
            SCOPED_TRACE(std::string(f.name) + ", algorithm " + std::to_string(algorithm));
            Source src{data};
            int32_t h = open(src, algorithm);
            ASSERT_NE(h, 0);
            EXPECT_EQ(kindOf(h), f.kind);
            Bytes out;
            EXPECT_EQ(readVarying(h, out), 0);
            EXPECT_EQ(out, text);
            vexCompressionDecompFinal(h);

            void *dest = nullptr;
            uint32_t len = 0;
            ASSERT_EQ(vexCompressionDecomp(data.data(), static_cast<uint32_t>(data.size()), &dest, &len, algorithm),
                      0);
            EXPECT_EQ(Bytes(static_cast<uint8_t *>(dest), static_cast<uint8_t *>(dest) + len), text);
            vexFree(dest);
        }
    }
}

TEST_F(CompressionTest, FilesOfTheRealToolsSpoiledOrCutShortFail) {
    struct Case {
        std::string name;
        Bytes data;
        int32_t error;
    };
    std::vector<Case> cases;
    for (const ReferenceFile &f : kReferenceFiles) {
        const Bytes data = fixture(f.name);
        const std::string name = f.name;
        Bytes spoilt = data;
        // The .lzma files carry no checksum, so a changed byte is noticed only when decoding goes
        // astray or ends in the wrong place. The expected error thus depends on these very files
        // and has to be checked again if they are replaced.
        spoilt[spoilt.size() / 2] ^= 0x10;
        cases.push_back({name + ", a byte in the middle changed", spoilt, VEX_COMPRESSION_ERR_DATA});
        cases.push_back({name + ", cut in half", Bytes(data.begin(), data.begin() + data.size() / 2),
                         VEX_COMPRESSION_ERR_TRUNCATED});
        cases.push_back({name + ", without its last byte", Bytes(data.begin(), data.end() - 1),
                         VEX_COMPRESSION_ERR_TRUNCATED});
    }
    Bytes badCrc = fixture("sample.gz");
    badCrc[badCrc.size() - 8] ^= 0x80;
    cases.push_back({"sample.gz with a wrong CRC", badCrc, VEX_COMPRESSION_ERR_DATA});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        int32_t h = open(src, VEX_COMPRESSION_AUTO);
        ASSERT_NE(h, 0);
        Bytes out;
        // Reads before the damaged place may succeed and fill out. Only the last result is
        // checked, which must be 1.
        EXPECT_EQ(readVarying(h, out), 1);
        EXPECT_EQ(vexCompressionGetError(), c.error);
        // The stream keeps its own record of the error, which remains after vexCompressionGetError
        // has been called and must agree with it.
        EXPECT_EQ(vexCompressionGlobals.streams[h - 1].lastError, c.error);
        vexCompressionDecompFinal(h);

        void *dest = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(vexCompressionDecomp(c.data.data(), static_cast<uint32_t>(c.data.size()), &dest, &len, 0), 1);
        EXPECT_EQ(vexCompressionGetError(), c.error);
        EXPECT_EQ(dest, nullptr);
        EXPECT_EQ(len, 0u);
    }
}

// OS memory, watched: a test's hook on what vexMallocOS and vexFreeOS reach.
struct OSWatch {
    // Addresses are only added and never removed, so the sets answer whether a block ever passed
    // through a hook, not whether it is still held.
    std::set<void *> given, taken;
    bool startApp = false;  // the next allocation starts "an application"
};
// The hooks have no user argument, so they find the current watch here. It has to be set before
// they are installed and stay set until the saved functions are back.
OSWatch *g_Watch;

void *watchedAllocate(size_t size) {
    void *p = malloc(size);
    g_Watch->given.insert(p);
    if (g_Watch->startApp) {
        // The flag is cleared at once, so only one allocation changes the state. The test checks
        // afterwards that it is false, which proves that the hook was reached.
        g_Watch->startApp = false;
        vexDeviceGlobals.appRunning = 1;
    }
    return p;
}

void watchedRelease(void *p) {
    // Null pointers are not recorded, and the address is noted before free, while it is still
    // valid to use.
    if (p) g_Watch->taken.insert(p);
    free(p);
}

TEST_F(CompressionTest, LzmaTablesComeFromAndGoBackToTheHeapTheStreamOpenedOn) {
    OSWatch watch;
    g_Watch = &watch;
    // The table of functions is global, so it is kept whole and put back at the end; tests that
    // run later must not reach these hooks.
    const vexMemoryOSFunctions saved = g_MemoryOS;
    g_MemoryOS.allocate = watchedAllocate;
    g_MemoryOS.release = watchedRelease;
    // No application runs when the stream opens, so the stream lives in OS
    // memory; one starts as the stream's first block is taken, before the
    // decoder's tables are.
    Source src{lzmaOf(payload(2000))};
    watch.startApp = true;
    int32_t h = open(src, VEX_COMPRESSION_LZMA);
    ASSERT_NE(h, 0);
    EXPECT_FALSE(watch.startApp);
    const vexDecompressionStruct &s = vexCompressionGlobals.streams[h - 1];
    // The choice of heap is made once and stored with the stream. It stays false although an
    // application counts as running by now.
    EXPECT_FALSE(s.lzmaOnAppHeap);
    auto *dec = static_cast<CLzmaDec *>(s.lzmaDecoder);
    // Closing the stream frees the decoder, so the two addresses are copied out beforehand for the
    // checks that follow the close.
    void *probs = dec->probs, *dic = dec->dic;
    EXPECT_EQ(watch.given.count(probs), 1u);
    EXPECT_EQ(watch.given.count(dic), 1u);
    Bytes out;
    EXPECT_EQ(readAll(h, 500, out), 0);
    EXPECT_EQ(out, payload(2000));
    // Closed while the application runs: back to OS memory all the same.
    EXPECT_EQ(vexCompressionDecompFinal(h), 0);
    EXPECT_EQ(watch.taken.count(probs), 1u);
    EXPECT_EQ(watch.taken.count(dic), 1u);
    // The watch is a local, so the flag and the functions are restored before the pointer to it is
    // dropped and the object goes away.
    vexDeviceGlobals.appRunning = 0;
    g_MemoryOS = saved;
    g_Watch = nullptr;
}

TEST_F(CompressionTest, ModuleEndReleasesOpenStreams) {
    // One zlib and one LZMA stream are left open, so the module's end has to release the state of
    // both decoders without a call to vexCompressionDecompFinal.
    Source a{zlibOf(payload(100))}, b{lzmaOf(payload(100))};
    ASSERT_NE(open(a, 0), 0);
    ASSERT_NE(open(b, 0), 0);
    vexCompressionTerminate();
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) EXPECT_EQ(vexCompressionGlobals.inUse[i], 0);
    // Initialising again leaves the module in the state that SetUp had created.
    vexCompressionInit();
}

}  // namespace
