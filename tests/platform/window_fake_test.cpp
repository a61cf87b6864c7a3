// The fake window: its buffer and the frames it keeps, turns and retired
// buffers, failures on request, and frames written as PNG files.
#include "platform/services/fake/window_fake.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>
#include <zlib.h>

#include "platform/services/window.h"
#include "support/png_read.h"

namespace {

// These tests drive the fake window through its backend table and then read the results back
// through the vexWindowFake functions: kept frames, the call log, counters and files on disk. The
// fake's state outlives a single test, so it is reset both before and after each one. A test that
// draws must call create, which fixes the pixel format, then createBuffer, and only then take the
// buffer, fill or post. Backend calls that report a status return 0 for success and 1 for refusal.
class FakeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        vexWindowFakeReset();
        w = vexWindowFake();
    }
    void TearDown() override { vexWindowFakeReset(); }
    // Asks the backend afresh on every call, so a test sees the buffer current at that moment. A
    // failure is only recorded, because ASSERT cannot be used in a function that returns a value;
    // the caller then gets the descriptor zeroed at the start.
    vexWindowBuffer buffer() {
        vexWindowBuffer b = {};
        EXPECT_EQ(w->getBuffer(&b), 0);
        return b;
    }
    const vexWindowBackend *w = nullptr;
};

TEST_F(FakeWindow, MakesOneWindowWithOneBufferOfTheSizeAskedFor) {
    int32_t n = -1, dw = 0, dh = 0;
    ASSERT_EQ(w->displayCount(&n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(w->displaySize(0, &dw, &dh), 0);
    EXPECT_EQ(dw, 1024);
    EXPECT_EQ(dh, 600);
    EXPECT_EQ(w->displaySize(1, &dw, &dh), 1);
    vexWindowBuffer b = {};
    EXPECT_EQ(w->getBuffer(&b), 1) << "no buffer before one is made";
    EXPECT_EQ(w->createBuffer(64, 32), 1) << "no buffer without a window";
    EXPECT_EQ(w->nativeHandle(), nullptr);
    ASSERT_EQ(w->create(VEX_WINDOW_RGB565), 0);
    EXPECT_EQ(w->create(VEX_WINDOW_RGBA8888), 0) << "a second create does nothing";
    // The second create reported success but asked for another format; the first format has to
    // survive it.
    EXPECT_EQ(vexWindowFakeFormat(), VEX_WINDOW_RGB565);
    EXPECT_NE(w->nativeHandle(), nullptr);
    // Padding is set before createBuffer because it becomes part of the stride: 10 pixels of 2
    // bytes plus 6 makes the 26 bytes expected below.
    vexWindowFakeSetStridePadding(6);
    ASSERT_EQ(w->createBuffer(10, 4), 0);
    b = buffer();
    EXPECT_EQ(b.width, 10);
    EXPECT_EQ(b.height, 4);
    EXPECT_EQ(b.stride, 26);
    EXPECT_EQ(b.format, VEX_WINDOW_RGB565);
    EXPECT_EQ(buffer().data, b.data) << "a stable address";
    ASSERT_EQ(w->fill(0x7E), 0);
    const auto *p = static_cast<const uint8_t *>(b.data);
    // The fill covers the padding too, so all 104 bytes are checked and not just the 80 that hold
    // pixels.
    for (int32_t i = 0; i < 4 * 26; ++i) ASSERT_EQ(p[i], 0x7E) << i;
}

TEST_F(FakeWindow, KeepsTheLastEightFramesCopiedAsPosted) {
    ASSERT_EQ(w->create(VEX_WINDOW_RGBA8888), 0);
    ASSERT_EQ(w->createBuffer(3, 2), 0);
    const vexWindowBuffer b = buffer();
    // Each frame is filled with its own post number, so its bytes tell which post it came from.
    // Eleven posts with eight kept leave numbers 4 to 11, oldest first, hence k + 4 below.
    for (int32_t i = 1; i <= 11; ++i) {
        ASSERT_EQ(w->fill(static_cast<uint8_t>(i)), 0);
        ASSERT_EQ(w->post(0, 0, 3, 2), 0);
    }
    static_cast<uint8_t *>(b.data)[0] = 0xEE;  // later writes do not reach kept frames
    const auto frames = vexWindowFakeFrames();
    ASSERT_EQ(frames.size(), 8u);
    // The post counter keeps counting past the frames that were dropped.
    EXPECT_EQ(vexWindowFakePosts(), 11);
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto &f = frames[k];
        EXPECT_EQ(f.number, static_cast<int32_t>(k) + 4);
        EXPECT_EQ(f.width, 3);
        EXPECT_EQ(f.height, 2);
        EXPECT_EQ(f.stride, 12);
        EXPECT_EQ(f.pixelType, 0x445);
        ASSERT_EQ(f.pixels.size(), 24u);
        for (uint8_t v : f.pixels) EXPECT_EQ(v, f.number);
    }
    const auto log = vexWindowFakeLog();
    // Eleven fills and eleven posts make 22 entries; create, createBuffer and getBuffer add none.
    ASSERT_EQ(log.size(), 22u);
    EXPECT_EQ(log[0].entry, VEX_WINDOW_FAKE_FILL);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(log[1].entry, VEX_WINDOW_FAKE_POST);
    EXPECT_EQ(log[1].width, 3);
}

TEST_F(FakeWindow, FailsEachEntryOnRequestTheNumberOfTimesAsked) {
    ASSERT_EQ(w->create(VEX_WINDOW_RGBA8888), 0);
    ASSERT_EQ(w->createBuffer(4, 4), 0);
    int32_t n = 0, a = 0, b = 0;
    vexWindowBuffer buf = {};
    // The lambdas capture the locals above by reference and reduce every entry to 0 or 1, so that
    // one loop can test them all; nativeHandle returns a pointer, so null is mapped to 1.
    const struct {
        vexWindowFakeEntry entry;
        std::function<int32_t()> call;
    } cases[] = {
        {VEX_WINDOW_FAKE_DISPLAY_COUNT, [&] { return w->displayCount(&n); }},
        {VEX_WINDOW_FAKE_DISPLAY_SIZE, [&] { return w->displaySize(0, &a, &b); }},
        {VEX_WINDOW_FAKE_GET_BUFFER, [&] { return w->getBuffer(&buf); }},
        {VEX_WINDOW_FAKE_GET_ROTATION, [&] { return w->getRotation(&a); }},
        {VEX_WINDOW_FAKE_SET_ROTATION, [&] { return w->setRotation(90); }},
        {VEX_WINDOW_FAKE_FILL, [&] { return w->fill(0); }},
        {VEX_WINDOW_FAKE_POST, [&] { return w->post(0, 0, 4, 4); }},
        {VEX_WINDOW_FAKE_SET_IDLE_MODE, [&] { return w->setIdleMode(1); }},
        {VEX_WINDOW_FAKE_NATIVE_HANDLE, [&] { return w->nativeHandle() ? 0 : 1; }},
    };
    for (const auto &c : cases) {
        // A positive count fails that many calls and then runs out: 2 gives 1, 1, 0. A count of -1
        // fails until it is replaced, and 0 clears it.
        vexWindowFakeFail(c.entry, 2);
        EXPECT_EQ(c.call(), 1) << c.entry;
        EXPECT_EQ(c.call(), 1) << c.entry;
        EXPECT_EQ(c.call(), 0) << c.entry;
        vexWindowFakeFail(c.entry, -1);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(c.call(), 1) << c.entry;
        vexWindowFakeFail(c.entry, 0);
        EXPECT_EQ(c.call(), 0) << c.entry;
    }
    EXPECT_EQ(vexWindowFakeRotation(), 90);
    EXPECT_EQ(vexWindowFakeIdleMode(), 1);
    EXPECT_EQ(w->setRotation(45), 1);
    // The loop called post nine times, and only the third and the last call succeeded.
    EXPECT_EQ(vexWindowFakePosts(), 2) << "a failed post keeps no frame";
}

sigjmp_buf g_Fault;
// Returning from the handler would run the faulting store again, so it jumps back to the test
// instead. The jump buffer is a global because a signal handler gets no argument of the test's
// choosing.
void onFault(int) { siglongjmp(g_Fault, 1); }

TEST_F(FakeWindow, AQuarterTurnKeepsTheOldBufferUntilRetiredThenPoisonsIt) {
    ASSERT_EQ(w->create(VEX_WINDOW_RGBA8888), 0);
    ASSERT_EQ(w->createBuffer(8, 4), 0);
    const vexWindowBuffer before = buffer();
    ASSERT_EQ(w->resizeBuffer(4, 8), 0);
    const vexWindowBuffer after = buffer();
    EXPECT_NE(after.data, before.data);
    EXPECT_EQ(after.width, 4);
    EXPECT_EQ(after.height, 8);
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 1);
    // Nothing reads these bytes back, so volatile keeps the compiler from dropping the stores that
    // are the point of the test.
    auto *old = static_cast<volatile uint8_t *>(before.data);
    old[0] = 1;  // still the application's to draw into
    // The first retireBuffer is made to fail, so the old buffer must still be counted and still be
    // writable; the second one really retires it.
    vexWindowFakeFail(VEX_WINDOW_FAKE_RETIRE_BUFFER, 1);
    w->retireBuffer();
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 1);
    old[1] = 2;
    w->retireBuffer();
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 0);
    // A late write faults.
    struct sigaction act = {}, saved = {};
    act.sa_handler = onFault;
    sigemptyset(&act.sa_mask);
    // The handler is in place only around the one write that should fault, so a fault elsewhere is
    // still reported as a crash.
    sigaction(SIGSEGV, &act, &saved);
    volatile bool faulted = false;
    // Returns 0 at first and 1 when the handler jumps back. The second argument saves the signal
    // mask, so the jump also unblocks SIGSEGV, which is blocked while its handler runs.
    if (sigsetjmp(g_Fault, 1) == 0) {
        old[2] = 3;
    } else {
        faulted = true;
    }
    sigaction(SIGSEGV, &saved, nullptr);
    EXPECT_TRUE(faulted);
}

// The image of a PNG file: its size and RGB bytes; fails the test when the
// file is not one the runtime writes.
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Decoded decodePng(const std::vector<uint8_t> &file) {
    vextest::PngRgb png;
    std::string why;
    EXPECT_TRUE(vextest::decodePng(file, &png, &why)) << why;
    return {png.width, png.height, std::move(png.bytes)};
}

using vextest::readFileBytes;

TEST_F(FakeWindow, FramesWrittenToADirectoryDecodeToThePostedPixels) {
    char tmpl[] = "/tmp/vex-frames-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The test never creates this subdirectory; setting the frames directory has to do it.
    const std::string dir = std::string(tmpl) + "/shots";
    ASSERT_EQ(vexWindowFakeSetFramesDir(dir.c_str()), 0);
    const struct {
        int32_t format, width, height, padding;
    } cases[] = {{VEX_WINDOW_RGBA8888, 7, 5, 4}, {VEX_WINDOW_RGB565, 5, 3, 2}};
    int32_t number = 0;
    for (const auto &c : cases) {
        vexWindowFakeReset();
        ASSERT_EQ(vexWindowFakeSetFramesDir(dir.c_str()), 0);
        vexWindowFakeSetStridePadding(c.padding);
        ASSERT_EQ(w->create(c.format), 0);
        ASSERT_EQ(w->createBuffer(c.width, c.height), 0);
        const vexWindowBuffer b = buffer();
        auto *p = static_cast<uint8_t *>(b.data);
        // Because 37 is odd, any 256 consecutive values differ, and neither buffer is larger than
        // that (5 rows of 32 bytes, 3 rows of 12). A swapped channel or a misplaced row therefore
        // shows up.
        for (int32_t i = 0; i < b.height * b.stride; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
        ASSERT_EQ(w->post(0, 0, b.width, b.height), 0);
        // Drawing a different pattern before the second post shows that the first frame kept its
        // own pixels.
        for (int32_t i = 0; i < b.height * b.stride; ++i) p[i] = static_cast<uint8_t>(i * 3);
        ASSERT_EQ(w->post(0, 0, b.width, b.height), 0);
        const auto frames = vexWindowFakeFrames();
        ASSERT_EQ(frames.size(), 2u);
        // Opened while the fake is still running, so the lines must already have reached the disk.
        // Reading starts at the top for each case, so the list may hold only lines written since
        // the directory was last set.
        std::ifstream list(dir + "/frames.txt");
        for (const auto &f : frames) {
            char name[16];
            std::snprintf(name, sizeof name, "/%06d.png", f.number);
            const Decoded d = decodePng(readFileBytes(dir + name));
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
            // The pixels as the buffer held them, pixel by pixel.
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    // Source rows are a stride apart, padding included, while the decoded rows are
                    // packed at three bytes a pixel.
                    const uint8_t *s = f.pixels.data() + y * f.stride;
                    const uint8_t *rgb = &d.rgb[(y * c.width + x) * 3];
                    if (c.format == VEX_WINDOW_RGB565) {
                        // The low byte comes first. The first pixel of the first pattern is 11,
                        // 48, so v is 0x300B: red 6, green 0, blue 11. Only the top 5, 6 and 5
                        // bits of the decoded channels are compared, as the buffer holds no more.
                        const uint32_t v = s[x * 2] | s[x * 2 + 1] << 8;
                        EXPECT_EQ(rgb[0] >> 3, (v >> 11) & 31);
                        EXPECT_EQ(rgb[1] >> 2, (v >> 5) & 63);
                        EXPECT_EQ(rgb[2] >> 3, v & 31);
                    } else {
                        // Blue is the first byte in memory, so the bytes 11, 48, 85, 122 must
                        // decode to red 85, green 48, blue 11. The fourth byte is not compared.
                        EXPECT_EQ(rgb[0], s[x * 4 + 2]);
                        EXPECT_EQ(rgb[1], s[x * 4 + 1]);
                        EXPECT_EQ(rgb[2], s[x * 4]);
                    }
                }
            }
            int32_t listed = 0, lw = 0, lh = 0;
            std::string crc;
            ASSERT_TRUE(list >> listed >> lw >> lh >> crc);
            EXPECT_EQ(listed, f.number);
            EXPECT_EQ(lw, c.width);
            EXPECT_EQ(lh, c.height);
            char expected[16];
            // The listed checksum is the CRC-32 of the packed RGB pixels, not of the PNG file,
            // written as eight lowercase hex digits with leading zeros.
            std::snprintf(expected, sizeof expected, "%08lx",
                          static_cast<unsigned long>(crc32(crc32(0, Z_NULL, 0), d.rgb.data(), d.rgb.size())));
            EXPECT_EQ(crc, expected);
            EXPECT_EQ(++number > 0, true);
        }
    }
    std::string cmd = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(FakeWindow, AFramesDirectoryThatCannotBeWrittenIsRefused) {
    EXPECT_EQ(vexWindowFakeSetFramesDir("/proc/no/such/place"), 1);
    EXPECT_EQ(vexWindowFakeSetFramesDir(""), 1);
    // This path exists but is not a directory, so existence alone must not be enough.
    EXPECT_EQ(vexWindowFakeSetFramesDir("/dev/null"), 1);
}

}  // namespace
