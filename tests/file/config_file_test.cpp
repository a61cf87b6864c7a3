// The configuration reader over a real file of the application's
// directory, read through the file layer's character functions.
#include "config/config.h"
#include "file_fixture.h"

namespace {

using ConfigFileTest = FileTest;

// The handle is a number carried in the context pointer itself rather than pointed to, so no
// object has to outlive the read.
int32_t fileChar(void *context) { return vexFileGetChar(static_cast<int32_t>(reinterpret_cast<intptr_t>(context))); }
vexBool fileAtEnd(void *context) { return vexFileEOF(static_cast<int32_t>(reinterpret_cast<intptr_t>(context))); }

TEST_F(ConfigFileTest, AKvfFileOnDiskIsReadThroughTheFileLayer) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
    // Text mode, CRLF line ends and a last line without one.
    put("rom/vex.kvf", "[VEX]\r\nAppName=Demo\r\nSysStackSize=65536\r\n[game]\r\nlevel=3");
    int32_t h = vexFileOpen("vex.kvf", "r");
    ASSERT_NE(h, 0);
    vexConfigSource source{fileChar, fileAtEnd, reinterpret_cast<void *>(static_cast<intptr_t>(h))};
    EXPECT_EQ(vexConfigReadSource(&source, "QNX", "QNX", 1), 0);
    // Closing succeeds here, so the reader has left the file open: the handle stays with the
    // caller, who must close it.
    EXPECT_EQ(vexFileClose(h), 0);

    char value[kVexConfigResultSize];
    ASSERT_EQ(vexConfigGetStringVEX("AppName", value), 0);
    EXPECT_STREQ(value, "Demo");
    EXPECT_EQ(vexConfigGet("SysStackSize", 0), 65536);
    int32_t level = 0;
    vexInternalCallBegin();
    EXPECT_EQ(vexConfigGetInt("game", "level", &level), 0);
    vexInternalCallEnd();
    EXPECT_EQ(level, 3);
}

TEST_F(ConfigFileTest, ExtraDrivesAndLetterCaseComeFromTheSettings) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
    fs::create_directory(base_ / "extra");
    put("extra/Note.TXT", "extra");
    const std::string extra = dir("extra");
    vexConfigSetString("vex", "FileExtraDrive0ID", "bad", 1);  // not a drive name: skipped
    vexConfigSetString("vex", "FileExtraDrive0Prefix", extra.c_str(), 1);
    vexConfigSetString("vex", "FileExtraDrive1ID", "xtra://", 1);
    vexConfigSetString("vex", "FileExtraDrive1Prefix", extra.c_str(), 1);
    vexConfigSetString("vex", "FileExtraDrive2ID", "gone://", 1);
    // This directory does not exist. Reading the settings still succeeds as a whole, and the drive
    // is simply left out.
    vexConfigSetString("vex", "FileExtraDrive2Prefix", dir("missing").c_str(), 1);
    vexConfigStandinSetInt("FileUseCase", 1);
    // The settings alone mount nothing; this call turns them into drives, so it must come after
    // all of them. The bad entry at 0 does not keep it from reading entry 1.
    ASSERT_EQ(vexFileReadConfig(), 0);
    EXPECT_EQ(readAll("xtra://Note.TXT"), "extra");
    // readAll gives this text when there is no file to read, so with the setting at 1 the
    // lower-case spelling finds nothing.
    EXPECT_EQ(readAll("xtra://note.txt"), "<none>");  // names as written
    EXPECT_EQ(vexFileReadDriveIndex("gone://x"), -1);
    EXPECT_EQ(vexFileReadDriveIndex("bad"), -1);
}

}  // namespace
