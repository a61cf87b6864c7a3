// The pcm backends that play for real runs: the WAV file's bytes as it grows
// and reopens, the pace of the null sink and the file, SDL audio on its disk
// driver, and which of them a run selects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_fixture.h"
#include "platform/services/pcm.h"
#include "platform/services/services.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PcmBackends : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pcm_backends_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        vexPcmFile()->close();
        vexPcmNull()->close();
        vexPcmSdl()->close();
        vexPcmFileSetPath(nullptr);
        vexServicesSetPcmChoice(VEX_PCM_CHOICE_RUN);
        vexServicesSet(nullptr);
        fs::remove_all(dir_);
    }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t> &f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t> &f, size_t at) { return f[at] | f[at + 1] << 8; }

// The header of a 16-bit PCM WAV file at 48000 Hz holding dataBytes.
void expectHeader(const std::vector<uint8_t> &f, uint32_t channels, uint32_t dataBytes) {
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(le32(f, 4), 36 + dataBytes) << "the RIFF size";
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le16(f, 20), 1u) << "integer PCM";
    EXPECT_EQ(le16(f, 22), channels);
    EXPECT_EQ(le32(f, 24), 48000u);
    EXPECT_EQ(le32(f, 28), 48000u * 2 * channels) << "bytes per second";
    EXPECT_EQ(le16(f, 32), 2 * channels) << "bytes per frame";
    EXPECT_EQ(le16(f, 34), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32(f, 40), dataBytes) << "the data size";
    EXPECT_EQ(f.size(), 44u + dataBytes);
}

// The data chunk's samples, read little-endian.
std::vector<int16_t> samplesOf(const std::vector<uint8_t> &f) {
    std::vector<int16_t> out;
    for (size_t at = 44; at + 1 < f.size(); at += 2) out.push_back(static_cast<int16_t>(le16(f, at)));
    return out;
}

int32_t writeSamples(const vexPcmBackend *pcm, const std::vector<int16_t> &s) {
    return pcm->write(s.data(), static_cast<int32_t>(s.size() * 2));
}

TEST_F(PcmBackends, TheWavFileIsWholeAfterEveryWrite) {
    struct Case {
        int32_t channels;
        std::vector<int16_t> first, second;
    };
    const Case cases[] = {
        {1, {1, -2, 32767}, {-32768, 0x1234}},
        {2, {100, -100, 0x0102, -0x0102}, {7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string file = path("out.wav");
        ASSERT_EQ(vexPcmFileSetPath(file.c_str()), 0);
        EXPECT_TRUE(fs::exists(file)) << "the file is made at once";
        EXPECT_EQ(fs::file_size(file), 0u);
        int32_t rate = 0;
        ASSERT_EQ(vexPcmFile()->open(nullptr, c.channels, 48000, &rate), 0);
        EXPECT_EQ(rate, 48000);
        expectHeader(readBytes(file), c.channels, 0);

        EXPECT_EQ(writeSamples(vexPcmFile(), c.first), static_cast<int32_t>(c.first.size() * 2));
        expectHeader(readBytes(file), c.channels, static_cast<uint32_t>(c.first.size() * 2));
        EXPECT_EQ(writeSamples(vexPcmFile(), c.second), static_cast<int32_t>(c.second.size() * 2));
        const std::vector<uint8_t> f = readBytes(file);
        expectHeader(f, c.channels, static_cast<uint32_t>((c.first.size() + c.second.size()) * 2));
        std::vector<int16_t> all = c.first;
        all.insert(all.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(samplesOf(f), all);
        EXPECT_EQ(vexPcmFile()->status(), VEX_PCM_STATE_READY);
        EXPECT_EQ(vexPcmFile()->route, nullptr);
        vexPcmFile()->close();
        EXPECT_EQ(readBytes(file), f) << "close keeps the file as it was";
    }
}

TEST_F(PcmBackends, AFrameSplitOverTwoWritesEntersTheFileWhenWhole) {
    const std::string file = path("split.wav");
    ASSERT_EQ(vexPcmFileSetPath(file.c_str()), 0);
    ASSERT_EQ(vexPcmFile()->open("", 2, 48000, nullptr), 0);
    const int16_t s[4] = {0x1122, 0x3344, 0x5566, 0x7788};
    const uint8_t *b = reinterpret_cast<const uint8_t *>(s);
    EXPECT_EQ(vexPcmFile()->write(b, 3), 3);
    expectHeader(readBytes(file), 2, 0);  // no half frame in the data
    EXPECT_EQ(vexPcmFile()->write(b + 3, 5), 5);
    const std::vector<uint8_t> f = readBytes(file);
    expectHeader(f, 2, 8);
    EXPECT_EQ(samplesOf(f), std::vector<int16_t>(s, s + 4));
}

TEST_F(PcmBackends, AReopenGoesOnInTheSameFormatAndStartsAgainInAnother) {
    const std::string file = path("reopen.wav");
    ASSERT_EQ(vexPcmFileSetPath(file.c_str()), 0);
    ASSERT_EQ(vexPcmFile()->open(nullptr, 2, 48000, nullptr), 0);
    writeSamples(vexPcmFile(), {1, 2, 3, 4});
    // A second open of the same format (another image's sound): after it.
    ASSERT_EQ(vexPcmFile()->open(nullptr, 2, 48000, nullptr), 0);
    writeSamples(vexPcmFile(), {5, 6});
    std::vector<uint8_t> f = readBytes(file);
    expectHeader(f, 2, 12);
    EXPECT_EQ(samplesOf(f), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    // Mono cannot share the stereo data: a new header in place.
    ASSERT_EQ(vexPcmFile()->open(nullptr, 1, 48000, nullptr), 0);
    expectHeader(readBytes(file), 1, 0);
    writeSamples(vexPcmFile(), {-9});
    f = readBytes(file);
    expectHeader(f, 1, 2);
    EXPECT_EQ(samplesOf(f), std::vector<int16_t>{-9});
}

TEST_F(PcmBackends, AFileThatCannotBeMadeIsRefusedWithItsReason) {
    const struct {
        std::string path;
        int err;
    } cases[] = {{path("missing/out.wav"), ENOENT}, {dir_.string(), EISDIR}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        EXPECT_EQ(vexPcmFileSetPath(c.path.c_str()), 1);
        EXPECT_EQ(errno, c.err);
        int32_t rate = 0;
        EXPECT_EQ(vexPcmFile()->open(nullptr, 2, 48000, &rate), 1) << "nothing to write to";
        EXPECT_EQ(vexPcmFile()->write("\0\0\0\0", 4), -1);
        EXPECT_EQ(vexPcmFile()->status(), -1);
    }
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(PcmBackends, OpenRefusesWhatNoDeviceTakes) {
    ASSERT_EQ(vexPcmFileSetPath(path("bad.wav").c_str()), 0);
    const struct {
        int32_t channels, rate;
    } cases[] = {{0, 48000}, {3, 48000}, {-1, 48000}, {2, 0}, {1, -48000}};
    for (const vexPcmBackend *pcm : {vexPcmNull(), vexPcmFile()}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(pcm->name) + " " + std::to_string(c.channels) + " " + std::to_string(c.rate));
            EXPECT_EQ(pcm->open(nullptr, c.channels, c.rate, nullptr), 1);
            EXPECT_EQ(pcm->write("\0\0", 2), -1) << "nothing stays open";
            EXPECT_EQ(pcm->status(), -1);
            EXPECT_EQ(pcm->prepare(), -1);
        }
    }
    EXPECT_EQ(fs::file_size(path("bad.wav")), 0u) << "no header for a refused open";
}

// The sinks without a device take a buffer in the time it plays: the first
// write's own time, and no drift over a run of them (bounds kept wide: the
// lower one is exact, the upper one three times it).
TEST_F(PcmBackends, TheNullSinkAndTheFileKeepTheDevicesPace) {
    ASSERT_EQ(vexPcmFileSetPath(path("paced.wav").c_str()), 0);
    const struct {
        const vexPcmBackend *pcm;
        int32_t channels;
    } cases[] = {{vexPcmNull(), 2}, {vexPcmNull(), 1}, {vexPcmFile(), 2}};
    const std::vector<uint8_t> buffer(4096, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pcm->name) + " " + std::to_string(c.channels));
        int32_t rate = 0;
        ASSERT_EQ(c.pcm->open(nullptr, c.channels, 48000, &rate), 0);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(c.pcm->route, nullptr);
        const auto perBuffer = std::chrono::microseconds(4096 * 1000000LL / (48000 * 2 * c.channels));
        const int writes = 8;
        const auto start = Clock::now();
        EXPECT_EQ(c.pcm->write(buffer.data(), 4096), 4096);
        EXPECT_GE(Clock::now() - start, perBuffer) << "one buffer's time";
        for (int i = 1; i < writes; ++i) ASSERT_EQ(c.pcm->write(buffer.data(), 4096), 4096);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, perBuffer * writes);
        EXPECT_LT(took, perBuffer * writes * 3);
        EXPECT_EQ(c.pcm->status(), VEX_PCM_STATE_READY);
        EXPECT_EQ(c.pcm->prepare(), 0);
        c.pcm->close();
        EXPECT_EQ(c.pcm->write(buffer.data(), 4096), -1) << "closed";
    }
}

TEST_F(PcmBackends, AWriterThatStoppedAWhileIsPacedAgainNotRushed) {
    ASSERT_EQ(vexPcmNull()->open(nullptr, 2, 48000, nullptr), 0);
    const std::vector<uint8_t> buffer(4096, 0);
    const auto perBuffer = std::chrono::microseconds(4096 * 1000000LL / (48000 * 4));
    ASSERT_EQ(vexPcmNull()->write(buffer.data(), 4096), 4096);
    // A pause of many buffers (the output stopped, say): what comes after it
    // still plays at the pace, as after a device ran dry.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(vexPcmNull()->write(buffer.data(), 4096), 4096);
    EXPECT_GE(Clock::now() - start, perBuffer * 4);
}

// SDL's disk driver writes what a device would play to a file, as raw
// samples: the queued ones, in order, with silence wherever the queue ran dry.
TEST_F(PcmBackends, SdlPlaysTheQueuedSamplesInOrder) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "disk");
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string raw = path(channels == 1 ? "mono.raw" : "stereo.raw");
        env.set("SDL_DISKAUDIOFILE", raw.c_str());
        int32_t rate = 0;
        ASSERT_EQ(vexPcmSdl()->open(nullptr, channels, 22050, &rate), 0);
        EXPECT_GT(rate, 0);
        EXPECT_EQ(vexPcmSdl()->route, nullptr);
        // Six buffers of samples that are never 0, the channels told apart.
        std::vector<int16_t> sent;
        for (int i = 0; i < 6 * 2048; ++i) {
            const int16_t v = static_cast<int16_t>(1 + i % 20000);
            sent.push_back(channels == 2 && i % 2 == 1 ? static_cast<int16_t>(-v) : v);
        }
        const auto start = Clock::now();
        for (size_t at = 0; at < sent.size(); at += 2048) {
            ASSERT_EQ(vexPcmSdl()->write(sent.data() + at, 4096), 4096);
        }
        // Silence after them, more than the writes let wait in the queue: the
        // samples have all gone to the device when the last write returns.
        const std::vector<int16_t> silence(2048, 0);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(vexPcmSdl()->write(silence.data(), 4096), 4096);
        // The writes go at the device's pace: all but the two buffers that
        // may wait in the queue and SDL's own two (of 1024 frames) have
        // played, at the channels asked for (a little slack for the driver's
        // rounding of its delay).
        const double frames = 10.0 * 2048 / channels - 2.0 * 2048 / channels - 2.0 * 1024;
        EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.9 * frames / rate);
        EXPECT_EQ(vexPcmSdl()->status(), VEX_PCM_STATE_READY);
        vexPcmSdl()->close();
        const std::vector<uint8_t> f = readBytes(raw);
        std::vector<int16_t> played;
        for (size_t at = 0; at + 1 < f.size(); at += 2) {
            int16_t v = 0;
            std::memcpy(&v, f.data() + at, 2);
            if (v != 0) played.push_back(v);
        }
        EXPECT_EQ(played, sent);
    }
}

TEST_F(PcmBackends, SdlRunsAtTheRateOfItsFirstOpen) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "disk");
    env.set("SDL_DISKAUDIOFILE", path("rate.raw").c_str());
    // The disk driver runs at the rate it is asked for.
    int32_t rate = 0;
    ASSERT_EQ(vexPcmSdl()->open(nullptr, 2, 22050, &rate), 0);
    EXPECT_EQ(rate, 22050);
    // A reopen (here with another channel count, and asking for 48000) keeps
    // the rate the mixer runs at.
    ASSERT_EQ(vexPcmSdl()->open(nullptr, 1, 48000, &rate), 0);
    EXPECT_EQ(rate, 22050);
    const std::vector<int16_t> some(2048, 5);
    EXPECT_EQ(writeSamples(vexPcmSdl(), some), 4096);
    vexPcmSdl()->close();
    ASSERT_EQ(vexPcmSdl()->open(nullptr, 2, 48000, &rate), 0);
    EXPECT_EQ(rate, 22050);
}

TEST_F(PcmBackends, SdlWithoutAnAudioDriverDoesNotOpen) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "no-such-driver");
    int32_t rate = -7;
    EXPECT_EQ(vexPcmSdl()->open(nullptr, 2, 48000, &rate), 1);
    EXPECT_EQ(rate, -7);
    EXPECT_EQ(vexPcmSdl()->write("\0\0\0\0", 4), -1);
    EXPECT_EQ(vexPcmSdl()->status(), -1);
    EXPECT_EQ(vexPcmSdl()->prepare(), -1);
}

// As in a desktop run: the output's thread opens, plays and closes SDL audio
// while the OS thread serves the window and its events.
class PcmSdlDesktop : public SdlDummyTest {};

TEST_F(PcmSdlDesktop, TheOutputsThreadPlaysWhileTheOsThreadServes) {
    char raw[] = "/tmp/pcm_desktop_XXXXXX";
    const int fd = mkstemp(raw);
    ASSERT_GE(fd, 0);
    close(fd);
    env_.set("SDL_AUDIODRIVER", "disk");
    env_.set("SDL_DISKAUDIOFILE", raw);
    open(1, 64, 48);
    std::atomic<bool> done{false};
    int32_t opened = -1, rate = 0;
    std::vector<int32_t> wrote;
    std::thread output([&] {
        opened = vexPcmSdl()->open(nullptr, 2, 48000, &rate);
        const std::vector<int16_t> tone(2048, 321);
        for (int i = 0; opened == 0 && i < 6; ++i) wrote.push_back(writeSamples(vexPcmSdl(), tone));
        vexPcmSdl()->close();
        done = true;
    });
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (!done && Clock::now() < giveUp) {
        vexEvent e{};
        vexEventsSdl()->wait(&e, 5);
    }
    output.join();
    EXPECT_EQ(opened, 0);
    EXPECT_GT(rate, 0);
    EXPECT_EQ(wrote, std::vector<int32_t>(6, 4096));
    size_t tones = 0;
    const std::vector<uint8_t> f = readBytes(raw);
    for (size_t at = 0; at + 1 < f.size(); at += 2) {
        int16_t v = 0;
        std::memcpy(&v, f.data() + at, 2);
        tones += v == 321;
    }
    EXPECT_GE(tones, 4u * 2048) << "all but what may wait in the queue at the close";
    unlink(raw);
}

TEST_F(PcmBackends, ARunSelectsItsSoundOutput) {
    EXPECT_EQ(vexServicesGet()->pcm, vexPcmNull()) << "before any selection";
    const struct {
        int32_t headless, choice;
        const vexPcmBackend *pcm;
    } cases[] = {
        {1, VEX_PCM_CHOICE_RUN, vexPcmNull()}, {0, VEX_PCM_CHOICE_RUN, vexPcmSdl()},
        {1, VEX_PCM_CHOICE_NULL, vexPcmNull()}, {0, VEX_PCM_CHOICE_NULL, vexPcmNull()},
        {1, VEX_PCM_CHOICE_FILE, vexPcmFile()}, {0, VEX_PCM_CHOICE_FILE, vexPcmFile()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.headless) + " " + std::to_string(c.choice));
        vexServicesSetPcmChoice(c.choice);
        vexServicesSelect(c.headless);
        EXPECT_EQ(vexServicesGet()->pcm, c.pcm);
        EXPECT_EQ(vexServicesGet()->window, c.headless ? vexWindowFake() : vexWindowSdl()) << "the rest as before";
    }
}

}  // namespace
