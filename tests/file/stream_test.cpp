// The standard-stream drive: the bytes go through exactly, to whatever the
// process's descriptors are (here pipes and files the test puts in their
// place), without reopening, truncating or seeking them.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "exec/global_lock.h"
#include "file/file_fixture.h"
#include "support/eventually.h"

namespace {

// Everything a descriptor still has to give, up to its end.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Bytes of every value, NULs and line feeds among them, no line structure.
std::string binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class StreamTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        saved_[0] = vexFileGlobals.streamFd[0];
        saved_[1] = vexFileGlobals.streamFd[1];
        saved_[2] = vexFileGlobals.streamFd[2];
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) vexFileGlobals.streamFd[i] = saved_[i];
        for (int fd : opened_) ::close(fd);
        FileTest::TearDown();
    }
    // A pipe whose write end stands in for stream; gives the read end.
    int pipeAs(int stream) {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        opened_.push_back(p[0]);
        opened_.push_back(p[1]);
        vexFileGlobals.streamFd[stream] = stream == 0 ? p[0] : p[1];
        return stream == 0 ? p[1] : p[0];
    }
    int native(const std::string &rel, int flags) {
        int fd = ::open((base_ / rel).c_str(), flags, 0600);
        EXPECT_GE(fd, 0);
        opened_.push_back(fd);
        return fd;
    }

    std::vector<int> opened_;
    int32_t saved_[3] = {0, 1, 2};
};

// Whatever pieces the writes come in (tiny, around the shared buffer's size,
// far beyond it) the other end gets the same bytes: no cut at a NUL, no
// line feed added, no line split.
TEST_F(StreamTest, OutAndErrCarryExactlyTheBytesWritten) {
    struct Case {
        const char *what;
        int stream;
        const char *mode;
        std::vector<size_t> pieces;
    };
    const std::vector<Case> cases = {
        {"nul bytes and no line feed", 1, "wb", {3, 1, 5}},
        {"pieces around the buffer size", 1, "ab", {511, 1, 512, 513}},
        {"one large write", 2, "ab", {40000}},
        {"text mode writes bytes as given", 2, "w", {700, 9}},
    };
    for (const Case &c : cases) {
        int reader = pipeAs(c.stream);
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
        size_t total = 0;
        for (size_t p : c.pieces) total += p;
        const std::string bytes = binary(total);
        int32_t h = vexFileOpen(c.stream == 1 ? "std://out" : "std://err", c.mode);
        ASSERT_NE(h, 0) << c.what;
        size_t at = 0;
        std::string got;
        for (size_t p : c.pieces) {
            EXPECT_EQ(vexFileWrite(bytes.data() + at, 1, static_cast<int32_t>(p), h), static_cast<int32_t>(p)) << c.what;
            at += p;
            // Nothing waits in the runtime: each write is there at once.
            got += drain(reader);
            EXPECT_EQ(got.size(), at) << c.what;
        }
        EXPECT_EQ(vexFileClose(h), 0) << c.what;
        EXPECT_TRUE(got == bytes) << c.what;
    }
}

// Standard output redirected to a file that already holds something: the
// bytes land at the descriptor's own offset, nothing is truncated, and the
// descriptor is still open and in place after the handle is closed.
TEST_F(StreamTest, ARedirectedFileKeepsItsOffsetAndContents) {
    put("out.txt", "kept:");
    int fd = native("out.txt", O_WRONLY);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 5);
    vexFileGlobals.streamFd[1] = fd;
    for (const char *mode : {"wb", "ab"}) {
        int32_t h = vexFileOpen("std://out", mode);
        ASSERT_NE(h, 0) << mode;
        EXPECT_EQ(vexFileWrite("x\0y", 1, 3, h), 3) << mode;
        EXPECT_EQ(vexFileClose(h), 0) << mode;
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "closing the handle closed the descriptor";
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);
    EXPECT_EQ(get("out.txt"), std::string("kept:x\0yx\0y", 11));
}

// A pipe gives what it has: a read asking for more than is there returns the
// part at once and is not the end; only the writer's close is.
TEST_F(StreamTest, InReadsWhatThePipeHasAndEndsWhenItCloses) {
    int writer = pipeAs(0);
    int32_t h = vexFileOpen("std://in", "rb");
    ASSERT_NE(h, 0);
    const std::string first("ab\0\r\ncd", 7);
    ASSERT_EQ(::write(writer, first.data(), first.size()), 7);
    char buf[1000];
    EXPECT_EQ(vexFileRead(buf, 1, sizeof buf, h), 7u);
    EXPECT_EQ(std::string(buf, 7), first);
    EXPECT_EQ(vexFileEOF(h), 0) << "a short read from a pipe is not its end";

    const std::string big = binary(3000);
    ASSERT_EQ(::write(writer, big.data(), big.size()), 3000);
    ::close(writer);
    std::string got;
    uint32_t n;
    while ((n = vexFileRead(buf, 1, sizeof buf, h)) > 0) got.append(buf, n);
    EXPECT_TRUE(got == big);
    EXPECT_EQ(vexFileEOF(h), 1);
    EXPECT_EQ(vexFileGetChar(h), -1);
    EXPECT_EQ(vexFileClose(h), 0);
}

// A read that waits for input gives up the global lock meanwhile: another
// application thread's runtime call goes on.
TEST_F(StreamTest, AReadWaitingForInputLeavesTheRuntimeToOtherThreads) {
    int writer = pipeAs(0);
    int32_t h = vexFileOpen("std://in", "rb");
    ASSERT_NE(h, 0);
    vexGlobalLockCreate();
    std::atomic<bool> reading{false}, done{false};
    std::thread reader([&] {
        vexGlobalLock();  // as an application's call holds it
        reading = true;
        char c = 0;
        EXPECT_EQ(vexFileRead(&c, 1, 1, h), 1u);
        EXPECT_EQ(c, 'x');
        EXPECT_TRUE(vexGlobalLockHeldByCaller()) << "the lock is the caller's again";
        vexGlobalUnlock();
        done = true;
    });
    ASSERT_TRUE(vextest::eventually([&] { return reading.load(); }));
    std::atomic<bool> entered{false};
    std::thread other([&] {
        vexGlobalLock();
        entered = true;
        vexGlobalUnlock();
    });
    EXPECT_TRUE(vextest::eventually([&] { return entered.load(); })) << "the waiting read kept the lock";
    EXPECT_FALSE(done.load());
    ASSERT_EQ(::write(writer, "x", 1), 1);
    other.join();
    reader.join();
    vexGlobalLockDestroy();
    EXPECT_EQ(vexFileClose(h), 0);
}

// Streams do not seek, tell or size; each fails with the seek error and the
// descriptor's offset is left where it was.
TEST_F(StreamTest, SeekTellAndSizeFailWithoutMovingTheDescriptor) {
    put("in.txt", "0123456789");
    int fd = native("in.txt", O_RDONLY);
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    vexFileGlobals.streamFd[0] = fd;
    int32_t h = vexFileOpen("std://in", "rb");
    ASSERT_NE(h, 0);
    char c[2];
    EXPECT_EQ(vexFileRead(c, 1, 2, h), 2u);
    EXPECT_EQ(std::string(c, 2), "45");
    for (int origin : {0, 1, 2}) {
        EXPECT_EQ(vexFileSeek(h, 1, origin), 1) << origin;
        EXPECT_EQ(error(), VEX_FILE_ERR_SEEK) << origin;
    }
    EXPECT_EQ(vexFileTell(h), -1);
    EXPECT_EQ(vexFileGetSize(h), -1);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6);
    EXPECT_EQ(vexFileRead(c, 1, 1, h), 1u);
    EXPECT_EQ(c[0], '6');
    vexFileClose(h);
}

// Each stream opens in its own direction only; other names on std:// and
// every other drive-side operation find nothing. No open leaves a file
// anywhere on the drives.
TEST_F(StreamTest, OpensOnlyTheThreeStreamsEachInItsDirection) {
    struct Case {
        const char *path;
        const char *mode;
        bool opens;
    };
    const Case cases[] = {
        {"std://in", "rb", true},     {"std://in", "r", true},     {"STD://IN", "rb", true},
        {"std://in", "wb", false},    {"std://in", "r+b", false},  {"std://out", "wb", true},
        {"std://out", "ab", true},    {"std://err", "wb", true},   {"std://./err", "ab", true},
        {"std://out", "rb", false},   {"std://out", "w+b", false}, {"std://out", "a+b", false},
        {"std://err", "r+b", false},  {"std://", "wb", false},     {"std://null", "wb", false},
        {"std://out/x", "wb", false}, {"std:/out", "wb", false},
    };
    const auto before = tree();
    for (const Case &c : cases) {
        int32_t h = vexFileOpen(c.path, c.mode);
        EXPECT_EQ(h != 0, c.opens) << c.path << " " << c.mode;
        if (h) vexFileClose(h);
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(vexFileCheckExists("std://out"), 0);
    EXPECT_NE(vexFileDelete("std://out"), 0);
}

// Two handles on one stream are no sharing conflict (a library and the
// application may both hold standard output), and a file's buffered window
// does not hold stream bytes back.
TEST_F(StreamTest, HandlesShareAStreamAndFilesDoNotDelayIt) {
    int reader = pipeAs(1);
    int32_t a = vexFileOpen("std://out", "ab");
    int32_t b = vexFileOpen("std://out", "wb");
    int32_t file = vexFileOpen("ram://f.bin", "wb");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_NE(file, 0);
    EXPECT_EQ(vexFileWrite("1", 1, 1, a), 1);
    EXPECT_EQ(vexFileWrite("buffered", 1, 8, file), 8);
    EXPECT_EQ(vexFileWrite("2", 1, 1, b), 1);
    EXPECT_EQ(vexFileWrite("3", 1, 1, a), 1);
    vexFileClose(a);
    vexFileClose(b);
    vexFileClose(file);
    vexFileGlobals.streamFd[1] = 1;
    for (size_t i = 0; i < opened_.size(); ++i) {
        if (opened_[i] != reader) ::close(opened_[i]);
    }
    opened_ = {reader};
    EXPECT_EQ(drain(reader), "123");
    EXPECT_EQ(get("ram/f.bin"), "buffered");
}

}  // namespace
