// GL on a headless run over the system's own libraries: the gltri image
// draws a triangle on a clear colour through the fake window, and what the
// window kept, and what the frames directory wrote, show that picture the
// right way up, in the right colours, of the right size.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gl/gltri_picture.h"
#include "gltri_colours.h"
#include "loader/fault_report.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/fake/window_fake.h"
#include "support/loader_run.h"
#include "support/png_read.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 64, kHeight = 48;

struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // three a pixel, top row first
};

// The picture gltri draws, on a window of that size.
void expectTriangle(const Rgb &picture, int32_t width = kWidth, int32_t height = kHeight) {
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    EXPECT_EQ(gltri::pictureFaults(picture.bytes, width, height), "");
}

// An image alone in a fresh application directory; one without a
// configuration of its own gets an empty one beside it.
class GLHeadless : public testing::Test {
protected:
    void SetUp() override {
        if (vexFaultInstall_platform() != 0) GTEST_SKIP() << "no fault handler";
        dir_ = fs::temp_directory_path() / ("vex_gltri_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "app");
    }
    void TearDown() override {
        vexWindowFakeReset();
        fs::remove_all(dir_);
    }
    // Runs image on a kWidth x kHeight screen with --frames; its output.
    std::string run(const std::string &image, bool ownConfig) {
        fs::copy_file(fs::path(VEX_APPS_DIR) / "gltri" / (image + ".vex"), dir_ / "app" / (image + ".vex"));
        if (!ownConfig) std::ofstream(dir_ / "app/vex.kvf") << "[vex]\n";
        vexWindowFakeReset();
        vexWindowFakeSetDisplays(1, kWidth, kHeight);
        EXPECT_EQ(vexWindowFakeSetFramesDir((dir_ / "frames").c_str()), 0);
        std::string output;
        const int32_t code = vextest::runLoaderIn(dir_ / "app", output, nullptr);
        EXPECT_EQ(code, 0) << output;
        return output;
    }
    // The frames directory's picture of post number n, counted from 1.
    Rgb png(int32_t n) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", static_cast<int>(n));
        vextest::PngRgb png;
        std::string why;
        const fs::path file = dir_ / "frames" / name;
        EXPECT_TRUE(vextest::decodePng(vextest::readFileBytes(file), &png, &why)) << file << ": " << why;
        return {png.width, png.height, std::move(png.bytes)};
    }
    fs::path dir_;
};

struct Version {
    const char *image;  // also what it prints its lines with
    bool ownConfig;     // the configuration is in the image
    const char *before; // what it prints before its window line
};

void PrintTo(const Version &v, std::ostream *os) { *os << v.image; }

class GLHeadlessVersions : public GLHeadless, public testing::WithParamInterface<Version> {};

TEST_P(GLHeadlessVersions, TheTriangleReachesTheKeptFramesAndTheFramesDirectory) {
    const Version &v = GetParam();
    const std::string output = run(v.image, v.ownConfig);
    const std::string name = v.image;
    // The window's size as the image sees it, and a window config.
    EXPECT_NE(output.find(std::string(v.before) + name + ": window 64x48, window config yes\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(name + ": 3 frames\n"), std::string::npos) << output;

    // The surface module's black post, then one a swap.
    const std::vector<vexWindowFakeFrame> frames = vexWindowFakeFrames();
    ASSERT_EQ(vexWindowFakePosts(), 1 + GLTRI_FRAMES);
    const vexWindowFakeFrame &last = frames.back();
    EXPECT_EQ(last.pixelType, 0x445);
    {
        SCOPED_TRACE("kept frame");
        expectTriangle({last.width, last.height, vexWindowFakeFrameRGB(last)});
    }
    SCOPED_TRACE("frames directory");
    expectTriangle(png(1 + GLTRI_FRAMES));
}

INSTANTIATE_TEST_SUITE_P(Versions, GLHeadlessVersions,
                         testing::Values(Version{"gltri", false, ""}, Version{"gltri1", true, ""},
                                         // Windows that are not the runtime's get no surface, and
                                         // leave the runtime's own to draw on as ever.
                                         Version{"gltri_other", false,
                                                 "gltri_other: other window 1: no surface\n"
                                                 "gltri_other: other window 2: no surface\n"}),
                         [](const testing::TestParamInfo<Version> &info) { return std::string(info.param.image); });

// A portrait lock the image asks for turns the landscape window a quarter
// while it draws: GL sleeps through the turn and the device does not, the
// swap that brings the new size returns true without showing anything, and
// the frames after it have the exchanged shape with the triangle on it.
TEST_F(GLHeadless, AQuarterTurnWhileDrawingSkipsOneSwapAndTheNextFrameIsTurned) {
    const std::string output = run("gltri_turn", false);
    EXPECT_NE(output.find("gltri: turn: gl pause 1 unpause 1, device pause 0 unpause 0\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("gltri: turn: size 48x64, the swap that brought it returned 1\n"), std::string::npos)
        << output;
    int swaps = 0, after = 0, width = 0, height = 0;
    const size_t line = output.rfind("gltri: turn: ", output.find(" swaps, the last "));
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + line, "gltri: turn: %d swaps, the last %d at %dx%d", &swaps, &after, &width,
                          &height),
              4)
        << output;
    EXPECT_EQ(after, 2);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 64);

    // The black post, then one a swap but the skipped one.
    ASSERT_EQ(vexWindowFakePosts(), swaps);
    const std::vector<vexWindowFakeFrame> frames = vexWindowFakeFrames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(swaps));
    // Landscape before the turn, portrait from the first frame after it.
    const int32_t firstTurned = swaps - after;
    for (int32_t i = 1; i < swaps; ++i) {
        const vexWindowFakeFrame &f = frames[static_cast<size_t>(i)];
        SCOPED_TRACE("kept frame " + std::to_string(i + 1));
        EXPECT_EQ(f.pixelType, 0x445);
        if (i < firstTurned) {
            expectTriangle({f.width, f.height, vexWindowFakeFrameRGB(f)});
        } else {
            expectTriangle({f.width, f.height, vexWindowFakeFrameRGB(f)}, kHeight, kWidth);
        }
    }
    SCOPED_TRACE("frames directory, the first frame after the turn");
    expectTriangle(png(firstTurned + 1), kHeight, kWidth);
}

vexEvent focusEvent(int32_t code) {
    vexEvent e{};
    e.kind = VEX_EVENT_FOCUS;
    e.code = code;
    return e;
}

// With GL suspending with the application, a focus loss and gain while the
// image draws reach it once each through GL's and the device's callbacks,
// and the frame after the resume is drawn by the context it made, as right
// as those before.
TEST_F(GLHeadless, AFocusLossAndGainWhileDrawingPauseAndResumeGLAndTheDeviceOnce) {
    std::thread user([] {
        // Two swaps shown after the black post: the image is drawing.
        for (int32_t i = 0; i < 30000 && vexWindowFakePosts() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vexEventsFakePush(focusEvent(0));
        vexEventsFakePush(focusEvent(1));
    });
    const std::string output = run("gltri_focus", true);
    user.join();
    EXPECT_NE(output.find("gltri: focus: gl pause 1 unpause 1, device pause 1 unpause 1\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("gltri: focus: the context current is the one made: yes\n"), std::string::npos) << output;
    int swaps = 0, swapped = 0;
    const size_t line = output.rfind("gltri: focus: ", output.find(" swaps, the last after the resume"));
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + line, "gltri: focus: %d swaps, the last after the resume returned %d",
                          &swaps, &swapped),
              2)
        << output;
    EXPECT_EQ(swapped, 1);
    EXPECT_GE(swaps, 3);

    // The black post, then one a swap, the one after the resume last.
    ASSERT_EQ(vexWindowFakePosts(), 1 + swaps);
    const std::vector<vexWindowFakeFrame> frames = vexWindowFakeFrames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(1 + swaps));
    {
        SCOPED_TRACE("kept frame after the resume");
        const vexWindowFakeFrame &last = frames.back();
        expectTriangle({last.width, last.height, vexWindowFakeFrameRGB(last)});
    }
    SCOPED_TRACE("frames directory, the frame after the resume");
    expectTriangle(png(1 + swaps));
}

}  // namespace
