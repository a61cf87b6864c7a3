// GL on a headless run over the system's own libraries: the gltri image
// draws a triangle on a clear colour through the fake window, and what the
// window kept, and what the frames directory wrote, show that picture the
// right way up, in the right colours, of the right size.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gltri_colours.h"
#include "loader/fault_report.h"
#include "platform/services/fake/window_fake.h"
#include "support/loader_run.h"
#include "support/png_read.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 64, kHeight = 48;

struct Point {
    float x, y;  // -1..1, y up, as the image's corners
};

struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // three a pixel, top row first
};

const float kCorners[] = {GLTRI_CORNERS};

bool near(const uint8_t *p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
}

// The picture gltri draws: every listed point shows the colour it must, and
// the triangle's pixels are within 2 % of its exact area.
void expectTriangle(const Rgb &picture) {
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    ASSERT_EQ(picture.bytes.size(), static_cast<size_t>(kWidth * kHeight * 3));
    const struct {
        Point at;
        bool inside;
    } cases[] = {
        {{-0.2f, 0.2f}, true},     {{0.1f, -0.4f}, true},    {{-0.5f, -0.5f}, true},
        {{0.8f, 0.8f}, false},     {{-0.9f, 0.9f}, false},   {{0.0f, -0.9f}, false},
        // Inside the triangle turned upside down, and mirrored.
        {{0.3f, 0.4f}, false},     {{0.55f, -0.55f}, false},
    };
    for (const auto &c : cases) {
        const int32_t x = static_cast<int32_t>((c.at.x + 1) / 2 * kWidth);
        const int32_t y = static_cast<int32_t>((1 - c.at.y) / 2 * kHeight);
        const uint8_t *p = &picture.bytes[(static_cast<size_t>(y) * kWidth + x) * 3];
        SCOPED_TRACE("point " + std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        if (c.inside) {
            EXPECT_TRUE(near(p, GLTRI_FILL_R, GLTRI_FILL_G, GLTRI_FILL_B)) << +p[0] << " " << +p[1] << " " << +p[2];
        } else {
            EXPECT_TRUE(near(p, GLTRI_CLEAR_R, GLTRI_CLEAR_G, GLTRI_CLEAR_B)) << +p[0] << " " << +p[1] << " " << +p[2];
        }
    }
    int32_t covered = 0;
    for (size_t i = 0; i < picture.bytes.size(); i += 3) {
        if (near(&picture.bytes[i], GLTRI_FILL_R, GLTRI_FILL_G, GLTRI_FILL_B)) ++covered;
    }
    // The corners in pixels; the shoelace area.
    double px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = (kCorners[2 * i] + 1) / 2 * kWidth;
        py[i] = (kCorners[2 * i + 1] + 1) / 2 * kHeight;
    }
    const double area =
        std::fabs(px[0] * (py[1] - py[2]) + px[1] * (py[2] - py[0]) + px[2] * (py[0] - py[1])) / 2;
    EXPECT_NEAR(covered, area, area * 0.02);
}

class GLHeadless : public testing::Test {
protected:
    void SetUp() override {
        if (vexFaultInstall_platform() != 0) GTEST_SKIP() << "no fault handler";
        dir_ = fs::temp_directory_path() / ("vex_gltri_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "app");
        fs::copy_file(fs::path(VEX_APPS_DIR) / "gltri/gltri.vex", dir_ / "app/gltri.vex");
        std::ofstream(dir_ / "app/vex.kvf") << "[vex]\n";
    }
    void TearDown() override {
        vexWindowFakeReset();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(GLHeadless, TheTriangleReachesTheKeptFramesAndTheFramesDirectory) {
    vexWindowFakeReset();
    vexWindowFakeSetDisplays(1, kWidth, kHeight);
    ASSERT_EQ(vexWindowFakeSetFramesDir((dir_ / "frames").c_str()), 0);
    std::string output;
    const int32_t code = vextest::runLoaderIn(dir_ / "app", output, nullptr);
    ASSERT_EQ(code, 0) << output;
    // The window's size as the image sees it, and a window config.
    EXPECT_NE(output.find("gltri: window 64x48, window config yes\n"), std::string::npos) << output;
    EXPECT_NE(output.find("gltri: 3 frames\n"), std::string::npos) << output;

    // The surface module's black post, then one a swap.
    const std::vector<vexWindowFakeFrame> frames = vexWindowFakeFrames();
    ASSERT_EQ(vexWindowFakePosts(), 1 + GLTRI_FRAMES);
    const vexWindowFakeFrame &last = frames.back();
    EXPECT_EQ(last.pixelType, 0x445);
    {
        SCOPED_TRACE("kept frame");
        expectTriangle({last.width, last.height, vexWindowFakeFrameRGB(last)});
    }
    vextest::PngRgb png;
    std::string why;
    const fs::path file = dir_ / "frames" / "000004.png";
    ASSERT_TRUE(vextest::decodePng(vextest::readFileBytes(file), &png, &why)) << file << ": " << why;
    SCOPED_TRACE("frames directory");
    expectTriangle({png.width, png.height, std::move(png.bytes)});
}

}  // namespace
