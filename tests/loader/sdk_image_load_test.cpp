// The reader and the SDK's converter are two sides of one format: every image
// the SDK builds loads, and every malformed image the converter can be asked
// to write is refused with the message for what is wrong with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file/file.h"
#include "loader/image_fixture.h"

using namespace imagetest;

namespace {

// Both tests reduce a load to one string through loadMessage, so an expected refusal and an
// expected success are compared in the same way. The scratch directory holds what the converter
// writes.
class SdkImageLoad : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_FILE | VEX_BIT_COMPRESSION), 0);
        // The process id in the name keeps test processes running side by side out of each other's
        // files.
        dir_ = std::filesystem::temp_directory_path() / ("vex_sdk_load_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ImageTest::TearDown();
    }
    // The message of loading path, or "" when it loads.
    std::string loadMessage(const std::string &path) {
        // A test loads many images in turn; without the reset, messages from an earlier load would
        // be added to this one's.
        vexDialogFakeReset();
        auto *image = static_cast<QyVEX *>(vexExecLoad(path.c_str()));
        std::string message;
        for (const std::string &m : shown()) message += m;
        if (image) {
            auto *entry = static_cast<uint8_t *>(QyVEXGetEntryPoint(image));
            // The entry point has to lie in the code proper, before the veneers that follow it.
            EXPECT_TRUE(entry >= image->codeBlock && entry < image->veneerArea) << path;
            vexExecDeleteImage(image);
        }
        // Checked after a refusal as well as after a delete: a load that gives up halfway must
        // also give back its code block.
        EXPECT_FALSE(codeBlocksLeft());
        // A refusal without any message gets a text of its own, since "" already means that the
        // image loaded.
        return image ? "" : (message.empty() ? "<no message>" : message);
    }
    std::filesystem::path dir_;
};

TEST_F(SdkImageLoad, EveryImageTheSdkBuildsLoads) {
    const char *images[] = {"hello/hello",     "hello/hello_arm",  "hello/hello_thumb",  "hello/hello_split",
                            "hello/hello_zlib", "hello/hello_gzip", "hello/hello_lzma",   "loop/chain_first",
                            "loop/chain_second", "loop/restart"};
    for (bool thunks : {false, true}) {
        // Stack switching stays enabled in both passes, so the thunks are the only difference
        // between them.
        vexFibreGlobals.thunksDisabled = thunks ? 0 : 1;
        vexFibreGlobals.stackSwitchEnabled = 1;
        for (const char *name : images) {
            std::string path = std::string(VEX_APPS_DIR) + "/" + name + ".vex";
            EXPECT_EQ(loadMessage(path), "") << name << " thunks " << thunks;
        }
    }
}

TEST_F(SdkImageLoad, EveryMalformedImageTheConverterWritesIsRefused) {
    const std::string elf = std::string(VEX_APPS_DIR) + "/hello/hello_arm.elf";
    struct Case {
        const char *breakKind;
        const char *message;  // "" when the image still loads
    };
    // The two old-version cases differ only in the number: 2.1 is refused against the current 1.5,
    // while 1.5 matches it and loads.
    const Case cases[] = {
        {"magic", "Invalid VEX file - incorrect data"},
        {"old-version=2.1",
         "Application built for VEX version 2.1, which is not compatible with current version 1.5"},
        {"old-version=1.5", ""},
        {"section-type=7", "Unknown section type 7"},
        {"section-size", "Invalid VEX file - incorrect data"},
        {"truncate=1000", "Invalid VEX file - read failed"},
        {"entry", "Invalid VEX file - incorrect data"},
        {"reloc-offset", "Invalid VEX file - incorrect data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.breakKind);
        // Each case overwrites the same file. If the converter failed, the image of the case
        // before would be loaded instead, so its exit status is asserted first.
        std::string out = (dir_ / "broken.vex").string();
        std::string command = std::string("'") + VEX_LINK_PATH + "' --break " + c.breakKind + " '" + elf + "' -o '" +
                              out + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(loadMessage(out), c.message);
    }
}

}  // namespace
