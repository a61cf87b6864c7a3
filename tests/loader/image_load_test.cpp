// Loading an image file through the file layer and the decompression
// streams: plain and compressed files give the same image, and files that
// cannot be opened or are not images are refused with their messages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "data/compression.h"
#include "file/file.h"
#include "loader/image_fixture.h"

using namespace imagetest;

namespace {

class ImageLoadTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("vex_image_load_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_FILE | VEX_BIT_COMPRESSION), 0);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ImageTest::TearDown();
    }
    std::string write(const char *name, const Bytes &b) {
        std::string path = (dir_ / name).string();
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return path;
    }
    static Bytes zlibOf(const Bytes &in) {
        uLongf n = compressBound(in.size());
        Bytes out(n);
        compress2(out.data(), &n, in.data(), in.size(), 9);
        out.resize(n);
        return out;
    }
    std::filesystem::path dir_;
};

TEST_F(ImageLoadTest, PlainAndCompressedFilesGiveTheSameImage) {
    ImageSpec s;
    s.data.assign(4096, 0x33);
    set32(s.data, 100, 0x8000 + 200);
    s.absolute({100});
    s.names({"vexDeviceExit"});
    s.sites(4, {{104, 0}});
    Bytes plain = s.bytes();
    for (const char *name : {"plain.vex", "zlib.vex"}) {
        SCOPED_TRACE(name);
        std::string path = write(name, name[0] == 'p' ? plain : zlibOf(plain));
        vexDialogFakeReset();
        auto *image = static_cast<QyVEX *>(vexExecLoad(path.c_str()));
        ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
        EXPECT_EQ(std::string(image->path), path);
        EXPECT_EQ(get32(image->codeBlock + 100), kCodeAddress + 200);
        EXPECT_EQ(get32(image->codeBlock + 108), 0x33333333u);
        vexExecDeleteImage(image);
    }
}

// A plain image whose first 13 bytes also read as an LZMA header (revision
// 0, architecture 0, no floating point) is still a plain image.
TEST_F(ImageLoadTest, APlainImageIsNeverTakenForLzma) {
    ImageSpec s;
    s.version = 0x042300;
    s.arch = 0;
    s.needsFpu = 0;
    s.data.assign(256, 0);
    std::string path = write("lookalike.vex", s.bytes());
    auto *image = static_cast<QyVEX *>(vexExecLoad(path.c_str()));
    ASSERT_NE(image, nullptr) << (shown().empty() ? "" : shown()[0]);
    vexExecDeleteImage(image);
}

TEST_F(ImageLoadTest, FilesThatAreNoImagesAreRefused) {
    std::string missing = (dir_ / "missing.vex").string();
    EXPECT_EQ(vexExecLoad(missing.c_str()), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Can't open vex file " + missing});

    vexDialogFakeReset();
    std::string text = write("text.vex", Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(vexExecLoad(text.c_str()), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Invalid VEX file - read failed"});

    // Compressed data cut short is not an image either.
    ImageSpec s;
    s.data.assign(4096, 0x44);
    Bytes packed = zlibOf(s.bytes());
    packed.resize(packed.size() / 2);
    vexDialogFakeReset();
    std::string cut = write("cut.vex", packed);
    EXPECT_EQ(vexExecLoad(cut.c_str()), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"Invalid VEX file - read failed"});
    EXPECT_FALSE(codeBlocksLeft());
}

}  // namespace
