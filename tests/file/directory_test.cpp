// Directory operations: sorted listings, making, deleting and renaming,
// truncation with copy-on-write, free space and write times.
#include <sys/stat.h>

#include <vector>

#include "file_fixture.h"

namespace {

using DirectoryTest = FileTest;

// Reads to the end of the list but does not close it; that is left to the caller.
std::vector<std::string> names(vexFileList *list) {
    std::vector<std::string> out;
    char buf[128];
    while (vexFileListNext(list, buf, sizeof buf) == 0) out.push_back(buf);
    return out;
}

TEST_F(DirectoryTest, ListingsAreSortedUnionsWithoutDuplicates) {
    put("rom/lv/b.dat", "");
    put("rom/lv/a.dat", "");
    put("rom/lv/c.dat", "");
    put("ram/lv/c.dat", "");
    put("ram/lv/B.dat", "");
    vexFileList *l = vexFileListDirectory("lv");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(names(l), (std::vector<std::string>{"B.dat", "a.dat", "b.dat", "c.dat"}));
    char buf[8];
    EXPECT_EQ(vexFileListNext(l, buf, sizeof buf), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_LIST_END);
    EXPECT_EQ(vexFileListClose(l), 0);
    // A list that is already closed is recognised and refused with an argument error.
    EXPECT_EQ(vexFileListClose(l), 1);
    EXPECT_EQ(error(), VEX_ERR_ARGUMENT);

    l = vexFileListDirectory("rom://lv");
    EXPECT_EQ(names(l), (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
    vexFileListClose(l);

    l = vexFileListDirectory(nullptr);
    EXPECT_EQ(names(l), (std::vector<std::string>{"ram://", "rom://", "rst://"}));
    vexFileListClose(l);

    EXPECT_EQ(vexFileListDirectory("nowhere"), nullptr);
    EXPECT_EQ(error(), VEX_ERR_NOT_FOUND);

    // Names longer than the caller's buffer are cut to it.
    l = vexFileListDirectory("lv");
    // The size counts the terminating zero, so 3 leaves room for two characters of "B.dat".
    EXPECT_EQ(vexFileListNext(l, buf, 3), 0);
    EXPECT_STREQ(buf, "B.");
    vexFileListClose(l);
}

TEST_F(DirectoryTest, FourListsAtATimeAndManyNamesEach) {
    for (int i = 0; i < 300; ++i) put("ram/many/f" + std::to_string(1000 + i), "");
    vexFileList *open[4];
    // Four lists may be open at once. A fifth is refused below, and opening works again after
    // these are closed.
    for (auto &l : open) {
        l = vexFileListDirectory("many");
        ASSERT_NE(l, nullptr);
    }
    EXPECT_EQ(vexFileListDirectory("many"), nullptr);
    EXPECT_EQ(error(), VEX_ERR_TABLE_FULL);
    std::vector<std::string> got = names(open[0]);
    ASSERT_EQ(got.size(), 300u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    for (auto *l : open) vexFileListClose(l);
    // Lists left open are closed at module end (the sanitizer sees leaks).
    ASSERT_NE(vexFileListDirectory("many"), nullptr);
}

TEST_F(DirectoryTest, MakeDeleteAndTheirRefusals) {
    EXPECT_EQ(vexFileMakeDirectory("saves"), 0);
    EXPECT_TRUE(fs::is_directory(base_ / "ram/saves"));
    EXPECT_EQ(vexFileGetFileInt("saves", 1), 1);
    EXPECT_EQ(vexFileMakeDirectory("saves"), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_EXISTS);
    put("ram/plain", "x");
    EXPECT_EQ(vexFileMakeDirectory("plain"), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_EXISTS);
    // The parent of a new directory is made on ram:// when rom:// has it.
    fs::create_directories(base_ / "rom/a/b");
    EXPECT_EQ(vexFileMakeDirectory("a/b/c"), 0);
    EXPECT_TRUE(fs::is_directory(base_ / "ram/a/b/c"));

    put("ram/saves/s1", "1");
    // A directory is not deleted with its contents: the file inside has to go first, after which
    // the same call succeeds.
    EXPECT_EQ(vexFileDeleteDirectory("saves"), 1);
    EXPECT_EQ(error(), VEX_FILE_ERR_NOT_EMPTY);
    EXPECT_EQ(vexFileDelete("saves/s1"), 0);
    EXPECT_EQ(vexFileDeleteDirectory("saves"), 0);
    EXPECT_FALSE(fs::exists(base_ / "ram/saves"));
    put("rom/inst.dat", "i");
    EXPECT_EQ(vexFileDelete("rom://inst.dat"), 1);
    EXPECT_EQ(vexFileDelete("inst.dat"), 1);  // never falls back to rom://
    EXPECT_EQ(get("rom/inst.dat"), "i");
}

TEST_F(DirectoryTest, RenameStaysOnOneDriveAndNeverOverwrites) {
    put("ram/a.txt", "a");
    put("ram/b.txt", "b");
    fs::create_directory(base_ / "ram/d");
    struct Case {
        const char *from, *to;
        vexResult result;
        int32_t error;
    };
    // The order of the rows matters: a.txt must survive the refused ones, and the last row moves
    // it away. A directory as the source counts as not found, and renaming a file to itself
    // succeeds. The good rows expect error 0, so a code from the row before must not linger.
    const Case cases[] = {
        {"a.txt", "b.txt", 1, VEX_FILE_ERR_EXISTS},
        {"a.txt", "d", 1, VEX_FILE_ERR_EXISTS},
        {"d", "e", 1, VEX_ERR_NOT_FOUND},
        {"missing", "e", 1, VEX_ERR_NOT_FOUND},
        {"ram://a.txt", "rst://a.txt", 1, VEX_FILE_ERR_ACCESS},
        {"a.txt", "a.txt", 0, 0},
        {"a.txt", "d/c.txt", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vexFileRename(c.from, c.to), c.result) << c.from << " " << c.to;
        EXPECT_EQ(error(), c.error) << c.from << " " << c.to;
    }
    EXPECT_EQ(get("ram/d/c.txt"), "a");
    EXPECT_EQ(get("ram/a.txt"), "<none>");
}

TEST_F(DirectoryTest, TruncatingAnInstalledFileTruncatesItsCopy) {
    put("rom/t.dat", "0123456789");
    EXPECT_EQ(vexFileTruncate("t.dat", 4), 0);
    EXPECT_EQ(get("ram/t.dat"), "0123");
    EXPECT_EQ(get("rom/t.dat"), "0123456789");
    EXPECT_EQ(vexFileTruncate("t.dat", -1), 1);
}

TEST_F(DirectoryTest, FreeSpaceSizesAndWriteTimes) {
    put("ram/w.dat", "w");
    struct stat st;
    // st_mtime counts whole seconds, so the write times compared below are whole thousands of
    // milliseconds.
    ASSERT_EQ(stat((base_ / "ram/w.dat").c_str(), &st), 0);
    EXPECT_EQ(vexFileGetLastWriteTime("w.dat"), static_cast<int64_t>(st.st_mtime) * 1000);
    EXPECT_EQ(vexFileGetFileInt("w.dat", 5), static_cast<int64_t>(st.st_mtime) * 1000);
    EXPECT_EQ(vexFileGetLastWriteTime("none.dat"), -1);
    EXPECT_GT(vexFileGetFileInt("ram://", 6), 0);
    EXPECT_GE(vexFileGetFileInt("ram://", 8), vexFileGetFileInt("ram://", 6));
    EXPECT_GT(vexFileGetInt(2), 0);
    // The answer must fit a positive 32-bit number, however much room the disk has.
    EXPECT_LE(vexFileGetInt(2), 0x7FFFFFFF);
    EXPECT_GT(vexFileGetFree(VEX_SLOT_RAM), 0);
    // The raw slot gives 0 here, where the ram slot must give more.
    EXPECT_EQ(vexFileGetFree(VEX_SLOT_RAW), 0);
    EXPECT_EQ(vexFileGetInt(1), 1);
    EXPECT_EQ(vexFileGetInt(9), -1);
    EXPECT_EQ(vexFileSetInt(1, 1), 1);
}

}  // namespace
