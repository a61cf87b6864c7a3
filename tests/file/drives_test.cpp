// Drives and resolution: refusal of paths that would leave their drive,
// length limits, the order in which drives are searched, copy-on-write,
// letter case of native names, mount rules and open modes.
#include <sys/stat.h>

#include <cstring>

#include "file_fixture.h"

namespace {

using DriveTest = FileTest;

TEST_F(DriveTest, PathsThatWouldLeaveTheirDriveAreRefusedEverywhere) {
    fs::create_directory(base_ / "ext");
    ASSERT_EQ(vexFileMountDrive(dir("ext").c_str(), "ext://"), 0);
    // Bait: the names every row below would reach if it were followed.
    put("x", "bait");
    put("outside/x", "bait");
    put("ram/x", "inside");
    const std::set<std::string> before = tree();
    const char *rows[] = {"ram:///../x",   "ram://..",       "ram://x/../..", "\\..\\x",        "../x",
                          "/../x",         "ram://a/../../x", "..",           "ext://../x",     "ext://x/../../outside/x",
                          "rst://../ram/x", "rom://..\\x",    "a/../../x",     "ram://./../x"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        for (const char *mode : {"rb", "wb", "r+b", "ab"}) {
            EXPECT_EQ(vexFileOpen(row, mode), 0) << mode;
            EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH) << mode;
        }
        EXPECT_EQ(vexFileCheckExists(row), 0);
        EXPECT_EQ(vexFileMakeDirectory(row), 1);
        EXPECT_EQ(vexFileDelete(row), 1);
        EXPECT_EQ(vexFileTruncate(row, 0), 1);
        // The source is a file that exists, so the target must be the reason for the refusal.
        EXPECT_EQ(vexFileRename("ram://x", row), 1);
        EXPECT_EQ(vexFileListDirectory(row), nullptr);
        char native[256] = "";
        EXPECT_EQ(vexFileGetFileString(row, 9, native, sizeof native), nullptr);
        EXPECT_EQ(vexFileGetFileInt(row, 0), -1);
        EXPECT_NE(vexFileGetSystemPathManual(native, row, VEX_SLOT_RAM, sizeof native, VEX_MODULE_FILE), 0);
    }
    // Equal to the tree taken before the loop, so none of the refused calls made or removed a
    // file.
    EXPECT_EQ(tree(), before);
}

TEST_F(DriveTest, NativePathsOfRefusedPathsAreMarkedInvalid) {
    char out[256];
    for (const char *p : {"../x", "c:x", "ram://c:/x"}) {
        EXPECT_EQ(vexFileGetSystemPathManual(out, p, VEX_SLOT_RAM, sizeof out, VEX_MODULE_FILE), 1) << p;
        EXPECT_STREQ(out, " <invalid path>") << p;
        EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH) << p;
    }
    // Doubled slashes and a single dot vanish from the native path rather than being refused.
    ASSERT_EQ(vexFileGetSystemPathManual(out, "ram://a//b/./c", VEX_SLOT_RAM, sizeof out, VEX_MODULE_FILE), 0);
    EXPECT_EQ(std::string(out), dir("ram") + "/a/b/c");
    // raw:// is native by definition.
    ASSERT_EQ(vexFileGetSystemPathManual(out, "raw://../y", VEX_SLOT_RAW, sizeof out, VEX_MODULE_FILE), 0);
    EXPECT_STREQ(out, "../y");
}

TEST_F(DriveTest, LengthLimitsOf127And255Characters) {
    std::string ok = "ram://" + std::string(127 - 6, 'a');
    std::string tooLong = ok + "a";
    int32_t h = vexFileOpen(ok.c_str(), "wb");
    EXPECT_NE(h, 0);
    vexFileClose(h);
    EXPECT_EQ(vexFileOpen(tooLong.c_str(), "wb"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);

    // Native paths: a chain of directories reaching exactly 255 characters.
    std::string native = dir("outside");
    while (native.size() + 1 + 50 < 255 - 6) {
        native += "/" + std::string(50, 'd');
        fs::create_directory(native);
    }
    native += "/" + std::string(255 - 6 - native.size() - 1, 'f');
    std::string raw = "raw://" + native;
    ASSERT_EQ(raw.size(), 255u);
    h = vexFileOpen(raw.c_str(), "wb");
    EXPECT_NE(h, 0);
    vexFileClose(h);
    EXPECT_TRUE(fs::exists(native));
    EXPECT_EQ(vexFileOpen((raw + "g").c_str(), "wb"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
}

// A drive on a deep native directory: names that would not fit a native
// path once the prefix is put before them are refused, never cut (a cut
// "savegame.dat" was "savegam", another file).
class LongPrefixTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        // 246 characters, so that prefix + "/" + 8 characters is exactly 255.
        std::string d = dir("outside");
        // Built in pieces because the length of the starting directory is not fixed; the last
        // piece takes up whatever is missing to 246.
        while (d.size() + 51 < 246) {
            d += "/" + std::string(50, 'd');
            fs::create_directory(d);
        }
        d += "/" + std::string(246 - d.size() - 1, 'e');
        fs::create_directory(d);
        ASSERT_EQ(d.size(), 246u);
        prefix_ = d;
        ASSERT_EQ(vexFileMountDrive(prefix_.c_str(), "ext://"), 0);
    }
    std::string prefix_;
};

TEST_F(LongPrefixTest, NamesThatDoNotFitANativePathAreRefusedNotCut) {
    put("outside/x", "keep");  // makes the tree non-trivial
    struct Case {
        const char *name;
        bool fits;  // prefix + "/" + name within 255 characters
    };
    // With the 246-character prefix and a slash, 7 letters make 254 and 8 make 255, the longest
    // that fits; 9 already make 256.
    const Case cases[] = {{"savegam", true}, {"savegame", true}, {"savegamex", false}, {"savegame.dat", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("ext://") + c.name;
        std::set<std::string> before = tree();
        int32_t h = vexFileOpen(path.c_str(), "wb");
        if (c.fits) {
            ASSERT_NE(h, 0);
            // Each file holds its own name, so a later read tells which file was really reached.
            EXPECT_EQ(vexFileWrite(c.name, 1, static_cast<int32_t>(std::strlen(c.name)), h),
                      static_cast<int32_t>(std::strlen(c.name)));
            EXPECT_EQ(vexFileClose(h), 0);
            EXPECT_EQ(get(fs::relative(prefix_ + "/" + c.name, base_).string()), c.name);
        } else {
            EXPECT_EQ(h, 0);
            EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
            EXPECT_EQ(tree(), before);
        }
    }
    // Nothing done by a name that does not fit reaches a file whose name
    // is its beginning.
    const std::set<std::string> before = tree();
    const char *longName = "ext://savegame.dat";
    // savegam and savegame exist by now, so a name cut short would find something to open,
    // truncate or delete.
    EXPECT_EQ(vexFileOpen(longName, "rb"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
    EXPECT_EQ(vexFileOpen(longName, "r+b"), 0);
    EXPECT_EQ(vexFileOpen(longName, "ab"), 0);
    EXPECT_EQ(vexFileCheckExists(longName), 0);
    EXPECT_EQ(vexFileDelete(longName), 1);
    EXPECT_EQ(vexFileTruncate(longName, 0), 1);
    EXPECT_EQ(vexFileMakeDirectory(longName), 1);
    // The long name is tried once as the target and once as the source; the other name fits in
    // both calls.
    EXPECT_EQ(vexFileRename("ext://savegam", longName), 1);
    EXPECT_EQ(vexFileRename(longName, "ext://other"), 1);
    EXPECT_EQ(vexFileListDirectory("ext://savegamexx"), nullptr);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
    char native[256];
    // Filled so that the empty string expected below must have been written by the call itself. A
    // name that is too long leaves an empty string, where a forbidden one leaves " <invalid
    // path>".
    std::memset(native, '#', sizeof native);
    EXPECT_EQ(vexFileGetSystemPathManual(native, longName, VEX_SLOT_EXTRA_FIRST, sizeof native, VEX_MODULE_FILE), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
    EXPECT_STREQ(native, "");
    EXPECT_EQ(tree(), before);
    // The names that fit are still whole.
    ASSERT_EQ(vexFileGetSystemPathManual(native, "ext://savegame", VEX_SLOT_EXTRA_FIRST, sizeof native, VEX_MODULE_FILE), 0);
    EXPECT_EQ(std::string(native), prefix_ + "/savegame");
    EXPECT_EQ(readAll("ext://savegam"), "savegam");
}

TEST_F(DriveTest, NativePathsCountPrefixRootAndPathAgainstTheCallersSize) {
    ASSERT_EQ(vexFileSetRoot("game/data"), 0);
    fs::create_directories(base_ / "ram/game/data/level");
    const std::string whole = dir("ram") + "/game/data/level/one.bin";
    char out[256];
    struct Case {
        int32_t size;
        bool fits;
    };
    // The size includes the terminating zero: exactly whole.size() is one too small, and one more
    // fits.
    for (const Case &c : {Case{static_cast<int32_t>(whole.size()), false}, Case{static_cast<int32_t>(whole.size() + 1), true},
                          Case{8, false}}) {
        SCOPED_TRACE(c.size);
        std::memset(out, '#', sizeof out);
        vexResult r = vexFileGetSystemPathManual(out, "level/one.bin", VEX_SLOT_RAM, c.size, VEX_MODULE_FILE);
        if (c.fits) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(std::string(out), whole);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
            EXPECT_STREQ(out, "");
        }
        // The lookup by access must give the same verdict as the one by slot for each of the three
        // sizes.
        EXPECT_EQ(vexFileGetSystemPath(out, "ram://level/one.bin", VEX_ACCESS_WRITE, c.size, VEX_MODULE_FILE), c.fits ? 0 : 1);
    }
    // raw:// names are native already: they too are refused rather than cut.
    EXPECT_EQ(vexFileGetSystemPathManual(out, "raw:///tmp/abcdefgh", VEX_SLOT_RAW, 8, VEX_MODULE_FILE), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_INVALID_PATH);
    ASSERT_EQ(vexFileGetSystemPathManual(out, "raw:///tmp/abc", VEX_SLOT_RAW, 9, VEX_MODULE_FILE), 0);
    EXPECT_STREQ(out, "/tmp/abc");
}

TEST_F(DriveTest, DrivesAreSearchedRstThenRamThenRom) {
    struct Case {
        bool rom, ram, rst;
        const char *winner;
    };
    const Case cases[] = {
        {true, false, false, "rom"}, {true, true, false, "ram"}, {true, false, true, "rst"},
        {false, true, true, "rst"},  {false, true, false, "ram"},
    };
    for (const Case &c : cases) {
        // Removed from all three drives, so that no file from the row before can win.
        fs::remove_all(base_ / "rom/lvl");
        fs::remove_all(base_ / "ram/lvl");
        fs::remove_all(base_ / "rst/lvl");
        if (c.rom) put("rom/lvl/data.bin", "rom");
        if (c.ram) put("ram/lvl/data.bin", "ram");
        if (c.rst) put("rst/lvl/data.bin", "rst");
        EXPECT_EQ(readAll("lvl/data.bin"), c.winner);
        char name[16];
        // Property 7 names the drive the search settled on, so the check does not rest on the
        // content alone.
        ASSERT_NE(vexFileGetFileString("lvl/data.bin", 7, name, sizeof name), nullptr);
        EXPECT_EQ(std::string(name), std::string(c.winner) + "://");
    }
    EXPECT_EQ(readAll("lvl/none.bin"), "<none>");
    EXPECT_EQ(error(), VEX_ERR_NOT_FOUND);
}

TEST_F(DriveTest, WritingAnInstalledFileCopiesItToRamFirst) {
    put("rom/saves/save.dat", "installed");
    int32_t h = vexFileOpen("saves/save.dat", "r+b");
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexFileWrite("I", 1, 1, h), 1);
    EXPECT_EQ(vexFileClose(h), 0);
    EXPECT_EQ(get("ram/saves/save.dat"), "Installed");
    EXPECT_EQ(get("rom/saves/save.dat"), "installed");
    EXPECT_EQ(readAll("saves/save.dat"), "Installed");
    // The copy leaves nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "ram/saves"), fs::directory_iterator()), 1);

    // A truncating open makes the parent on ram:// but copies nothing.
    put("rom/deep/er/big.dat", std::string(5000, 'b'));
    h = vexFileOpen("deep/er/big.dat", "wb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexFileClose(h), 0);
    EXPECT_EQ(get("ram/deep/er/big.dat"), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "ram/deep/er"), fs::directory_iterator()), 1);

    // A file only on rst:// gets its empty ram:// file, as the resolution
    // always did; a new file goes to ram://.
    put("rst/shared.dat", "shared");
    h = vexFileOpen("shared.dat", "ab");
    ASSERT_NE(h, 0);
    vexFileClose(h);
    EXPECT_EQ(get("ram/shared.dat"), "");
    h = vexFileOpen("fresh.dat", "wb");
    ASSERT_NE(h, 0);
    vexFileClose(h);
    EXPECT_EQ(get("ram/fresh.dat"), "");

    EXPECT_EQ(vexFileOpen("rom://saves/save.dat", "r+b"), 0);
    EXPECT_EQ(error(), VEX_FILE_ERR_ACCESS);
}

// The system type with a write that stops after a budget of bytes.
int32_t g_WriteBudget;
int32_t g_FailOpens;
// Global, because the mounted drive still points at it after installFaulty has returned.
vexFSType g_Faulty;
const vexFSType *g_Real;
// Takes what the budget allows and reports the short count: with 1000 left, a request for 3000
// writes 1000, and the next gets 0 without reaching the real write.
int32_t faultyWrite(vexFS *fs, const void *b, int32_t n, void *f) {
    int32_t take = n < g_WriteBudget ? n : g_WriteBudget;
    g_WriteBudget -= take;
    return take > 0 ? g_Real->write(fs, b, take, f) : 0;
}
void *faultyOpen(vexFS *fs, const char *p, const char *m, int32_t a) {
    if (g_FailOpens > 0) {
        --g_FailOpens;
        return nullptr;
    }
    return g_Real->open(fs, p, m, a);
}

// Mounts the drive of a slot again with the faulty functions. The record is copied before the slot
// is given up, and the type is copied rather than changed, so that the other drives keep the real
// functions and the faulty ones can still pass work on through g_Real.
void installFaulty(int32_t slot, int32_t budget) {
    g_Real = &vexFileGlobals.systemType;
    g_Faulty = *g_Real;
    g_Faulty.write = faultyWrite;
    g_Faulty.open = faultyOpen;
    g_WriteBudget = budget;
    g_FailOpens = 0;
    vexFS r = vexFileGlobals.fs[slot];
    ASSERT_EQ(vexFileRemoveFileSys(slot), 0);
    r.type = &g_Faulty;
    // The copy came from a mounted drive and may still carry its mark, which is cleared before the
    // record is mounted afresh.
    r.inUse = 0;
    ASSERT_EQ(vexFileAddFileSys(&r, slot), 0);
}

TEST_F(DriveTest, ACopyThatComesUpShortLeavesNoShadow) {
    put("rom/lvl/save.dat", std::string(3000, 's'));
    // The budget covers 1000 of the 3000 bytes, so the copy begins and then fails.
    installFaulty(VEX_SLOT_RAM, 1000);
    EXPECT_EQ(vexFileOpen("lvl/save.dat", "r+b"), 0);
    EXPECT_NE(error(), 0);
    // The parent was made; neither a partial copy nor its temporary remains.
    EXPECT_TRUE(fs::is_directory(base_ / "ram/lvl"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "ram/lvl"), fs::directory_iterator()), 0);
    EXPECT_EQ(readAll("lvl/save.dat"), std::string(3000, 's'));
    // Once writes work again, the copy is made whole.
    g_WriteBudget = 1 << 20;
    int32_t h = vexFileOpen("lvl/save.dat", "r+b");
    ASSERT_NE(h, 0);
    vexFileClose(h);
    EXPECT_EQ(get("ram/lvl/save.dat"), std::string(3000, 's'));
}

TEST_F(DriveTest, NativeNamesAreFoundWithoutRegardToCaseUnlessAsked) {
    put("rom/Data/Level1.BIN", "level");
    EXPECT_EQ(readAll("data/level1.bin"), "level");
    EXPECT_EQ(readAll("DATA/LEVEL1.bin"), "level");
    // From here on a name must be spelled as it is on disk, so the spelling that worked above
    // finds nothing.
    vexFileGlobals.useCase = 1;
    EXPECT_EQ(readAll("data/level1.bin"), "<none>");
    EXPECT_EQ(readAll("Data/Level1.BIN"), "level");
}

// The letter-case lookup also says what it found: a directory found under
// any spelling is never opened or counted as a file, and a file found under
// another spelling is opened by its real name.
TEST_F(DriveTest, WhatTheLookupFindsDecidesFileOrDirectory) {
    fs::create_directories(base_ / "ram/Saves/Slot");
    put("rom/Saves/Slot/One.DAT", "one");
    for (const char *p : {"saves/slot", "SAVES/SLOT", "saves"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(vexFileOpen(p, "rb"), 0);
        EXPECT_EQ(vexFileCheckExists(p), 0);
        EXPECT_EQ(vexFileGetFileInt(p, 1), 1);
    }
    EXPECT_EQ(readAll("saves/slot/one.dat"), "one");
    EXPECT_EQ(vexFileCheckExists("SAVES/slot/ONE.dat"), 1);
    EXPECT_EQ(vexFileGetFileInt("saves/slot/one.dat", 1), 0);
}

TEST_F(DriveTest, MountNamesEndInDriveMarkAndFitTheirField) {
    fs::create_directory(base_ / "m");
    put("plain", "x");
    struct Case {
        const char *name;
        vexResult result;
    };
    // 12 letters and "://" make 15 characters, the longest name taken here; one letter more is
    // refused. At least one letter must stand before the mark.
    const Case cases[] = {{"a://", 0},     {"abcdefghijkl://", 0}, {"abcdefghijklm://", 1}, {"://", 1},
                          {"data", 1},     {"data:/", 1},          {"data//", 1},           {"", 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(vexFileMountDrive(dir("m").c_str(), c.name), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(vexFileUnmountDrive(c.name), 0);
        }
    }
    EXPECT_EQ(vexFileMountDrive(dir("plain").c_str(), "p://"), 1);
    EXPECT_EQ(vexFileMountDrive(nullptr, "p://"), 1);

    for (int i = 0; i < 5; ++i) {
        std::string n = "d" + std::to_string(i) + "://";
        EXPECT_EQ(vexFileMountDrive(dir("m").c_str(), n.c_str()), 0) << n;
    }
    EXPECT_EQ(vexFileMountDrive(dir("m").c_str(), "six://"), 1);
    EXPECT_EQ(vexFileUnmountDrive("unknown://"), 0);

    // A file open on a drive that goes away is closed with it.
    int32_t h = vexFileOpen("d2://f.txt", "wb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexFileWrite("kept", 1, 4, h), 4);
    EXPECT_EQ(vexFileUnmountDrive("d2://"), 0);
    // The unmount wrote out what the open file held, without a close from the caller, and the old
    // handle is no longer accepted.
    EXPECT_EQ(get("m/f.txt"), "kept");
    EXPECT_EQ(vexFileClose(h), 1);
    EXPECT_EQ(vexFileOpen("d2://f.txt", "rb"), 0);
    EXPECT_EQ(vexFileMountDrive(dir("m").c_str(), "six://"), 0);
}

TEST_F(DriveTest, OpenModes) {
    struct Case {
        const char *mode;
        vexResult result;
        int32_t access, translation, flagU;
    };
    // "b" and "+" may come in either order, and "b" sets the translation to 1. A plus adds 16 to
    // the 9 of reading, and 8 to the 20 of writing or the 50 of appending. The M in "wM" is let
    // through, but a second mode letter, as in "rw", is not.
    const Case cases[] = {
        {"r", 0, 9, 0, 0},   {"rb", 0, 9, 1, 0},   {"r+b", 0, 25, 1, 0}, {"rb+", 0, 25, 1, 0}, {"W+b", 0, 28, 1, 0},
        {"rbU", 0, 9, 1, 1}, {"rt+", 0, 25, 0, 0}, {"a+bU", 0, 58, 1, 1}, {"ab", 0, 50, 1, 0}, {"wM", 0, 20, 0, 0},
        {"RB", 1, 0, 0, 0},  {"WB", 1, 0, 0, 0},   {"rw", 1, 0, 0, 0},   {"x", 1, 0, 0, 0},   {"rwb", 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // No good row expects any of these starting values, so each output must have been written
        // by the call.
        int32_t access = 0, translation = -1, flagU = -1;
        EXPECT_EQ(vexFilePathInterpretMode(c.mode, &access, &translation, &flagU), c.result) << c.mode;
        if (c.result == 0) {
            EXPECT_EQ(access, c.access) << c.mode;
            EXPECT_EQ(translation, c.translation) << c.mode;
            EXPECT_EQ(flagU, c.flagU) << c.mode;
        } else {
            EXPECT_EQ(error(), VEX_FILE_ERR_BAD_MODE) << c.mode;
        }
    }
}

TEST_F(DriveTest, RootSitsBetweenPrefixAndPathOfRomAndRamOnly) {
    put("rom/game/a.txt", "rom-rooted");
    put("rst/a.txt", "rst-unrooted");
    ASSERT_EQ(vexFileSetRoot("/game/"), 0);
    EXPECT_EQ(readAll("rom://a.txt"), "rom-rooted");
    EXPECT_EQ(readAll("rst://a.txt"), "rst-unrooted");
    EXPECT_EQ(vexFileSetRoot("../up"), 1);
    EXPECT_EQ(vexFileSetRoot(nullptr), 1);
}

}  // namespace
