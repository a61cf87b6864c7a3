// The SDK's descriptors 0-2 over the runtime's stream drive: what the C
// library writes to 1 and 2 arrives byte for byte, what is piped in is what
// 0 reads, and each descriptor refuses the other direction.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file/file_fixture.h"

extern "C" {
void _vexConsoleOpen(void);
int _vexConsoleWrite(int fd, const char *p, int len);
int _vexConsoleRead(int fd, char *buf, int len);
}

namespace {

class SdkConsole : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        for (int s = 0; s < 3; ++s) {
            saved_[s] = vexFileGlobals.streamFd[s];
            ASSERT_EQ(::pipe(pipes_[s]), 0);
            // The runtime's end: read end for input, write end for output.
            vexFileGlobals.streamFd[s] = s == 0 ? pipes_[s][0] : pipes_[s][1];
            ::fcntl(pipes_[s][0], F_SETFL, O_NONBLOCK);
        }
        _vexConsoleOpen();
    }
    void TearDown() override {
        for (int s = 0; s < 3; ++s) {
            vexFileGlobals.streamFd[s] = saved_[s];
            ::close(pipes_[s][0]);
            ::close(pipes_[s][1]);
        }
        FileTest::TearDown();
    }
    std::string pending(int stream) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipes_[stream][0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }

    int pipes_[3][2] = {};
    int32_t saved_[3] = {0, 1, 2};
};

// What the old line logic got wrong by design: NUL bytes, lines beyond the
// log's limit, text without a final line feed. Each goes out as it is, to
// the descriptor it was written to, the moment it is written.
TEST_F(SdkConsole, WritesReachTheirStreamExactly) {
    const std::string nul("a\0b\0", 4), longLine(1100, 'c'), noFeed("bye");
    const struct {
        int fd;
        std::string bytes;
    } cases[] = {{1, nul}, {2, nul}, {1, longLine + "\n"}, {2, noFeed}, {1, std::string(1, '\n')}};
    for (const auto &c : cases) {
        EXPECT_EQ(_vexConsoleWrite(c.fd, c.bytes.data(), static_cast<int>(c.bytes.size())),
                  static_cast<int>(c.bytes.size()));
        EXPECT_TRUE(pending(c.fd) == c.bytes) << "fd " << c.fd << ", " << c.bytes.size() << " bytes";
        EXPECT_EQ(pending(c.fd == 1 ? 2 : 1), "") << "the other stream got bytes";
    }
    EXPECT_EQ(_vexConsoleWrite(1, "x", 0), 0);
    EXPECT_EQ(pending(1), "");
}

TEST_F(SdkConsole, ReadsTakeWhatIsPipedInUntilItsEnd) {
    const std::string in("line one\n\0two", 13);
    ASSERT_EQ(::write(pipes_[0][1], in.data(), in.size()), 13);
    char buf[64];
    EXPECT_EQ(_vexConsoleRead(0, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "line ");
    EXPECT_EQ(_vexConsoleRead(0, buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), in.substr(5));
    ::close(pipes_[0][1]);
    pipes_[0][1] = -1;
    EXPECT_EQ(_vexConsoleRead(0, buf, sizeof buf), 0);
}

// Input cannot be written nor output read; a descriptor beyond 2 is none of
// these streams. The refusal is an errno value for the system call.
TEST_F(SdkConsole, EachDescriptorRefusesTheOtherDirection) {
    char buf[4];
    EXPECT_EQ(_vexConsoleWrite(0, "x", 1), -EBADF);
    EXPECT_EQ(_vexConsoleRead(1, buf, 4), -EBADF);
    EXPECT_EQ(_vexConsoleRead(2, buf, 4), -EBADF);
    EXPECT_EQ(_vexConsoleWrite(3, "x", 1), -EBADF);
    EXPECT_EQ(_vexConsoleRead(-1, buf, 4), -EBADF);
    EXPECT_EQ(pending(1) + pending(2), "");
}

// A stream that cannot take the bytes gives an error, not a count of bytes that went nowhere.
TEST_F(SdkConsole, AWriteThatFailsSaysSo) {
    // Standard error on a descriptor that does not write.
    ::close(pipes_[2][1]);
    pipes_[2][1] = ::open("/dev/null", O_RDONLY);
    vexFileGlobals.streamFd[2] = pipes_[2][1];
    _vexConsoleOpen();
    EXPECT_EQ(_vexConsoleWrite(2, "lost", 4), -EIO);
}

}  // namespace
