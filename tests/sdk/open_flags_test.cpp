// The SDK's open(2): every flag combination on a file that exists and on one
// that does not, through the runtime's file module, judged by what the file
// holds afterwards and the errno of a refusal.
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "file/file_fixture.h"

extern "C" {
#include "open_flags.h"
}

namespace {

using SdkOpen = FileTest;

constexpr const char *kBefore = "0123456789";
constexpr const char *kMissing = "<none>";

struct Case {
    int flags;
    bool exists;    // the file holds kBefore before the open
    int error;      // 0: the open succeeds
    const char *reads;  // what reading from the start gives; null: not read
    const char *after;  // the file after writing "AB" at the start (when it may be written)
};

std::string flagNames(int flags) {
    static const char *const kAccess[] = {"O_RDONLY", "O_WRONLY", "O_RDWR", "?"};
    std::string s = kAccess[flags & O_ACCMODE];
    if (flags & O_CREAT) s += "|O_CREAT";
    if (flags & O_EXCL) s += "|O_EXCL";
    if (flags & O_TRUNC) s += "|O_TRUNC";
    if (flags & O_APPEND) s += "|O_APPEND";
    return s;
}

TEST_F(SdkOpen, EachFlagCombinationKeepsWhatItShould) {
    const int R = O_RDONLY, W = O_WRONLY, RW = O_RDWR, C = O_CREAT, T = O_TRUNC, A = O_APPEND, X = O_EXCL;
    const Case cases[] = {
        {R, true, 0, kBefore, kBefore},
        {R, false, ENOENT, nullptr, kMissing},
        {R | C, true, 0, kBefore, kBefore},
        {R | C, false, 0, "", ""},
        {R | T, true, 0, kBefore, kBefore},
        {W, true, 0, nullptr, "AB23456789"},
        {W, false, ENOENT, nullptr, kMissing},
        {W | C, true, 0, nullptr, "AB23456789"},
        {W | C, false, 0, nullptr, "AB"},
        {W | T, true, 0, nullptr, "AB"},
        {W | T, false, ENOENT, nullptr, kMissing},
        {W | C | T, true, 0, nullptr, "AB"},
        {W | C | T, false, 0, nullptr, "AB"},
        {W | C | X, true, EEXIST, nullptr, kBefore},
        {W | C | X, false, 0, nullptr, "AB"},
        {W | A, true, 0, nullptr, "0123456789AB"},
        {W | A, false, ENOENT, nullptr, kMissing},
        {W | C | A, true, 0, nullptr, "0123456789AB"},
        {W | C | A, false, 0, nullptr, "AB"},
        {W | T | A, true, 0, nullptr, "AB"},
        {RW, true, 0, kBefore, "AB23456789"},
        {RW, false, ENOENT, nullptr, kMissing},
        {RW | C, true, 0, kBefore, "AB23456789"},
        {RW | C, false, 0, "", "AB"},
        {RW | T, true, 0, "", "AB"},
        {RW | T, false, ENOENT, nullptr, kMissing},
        {RW | C | T, false, 0, "", "AB"},
        {RW | C | X, true, EEXIST, nullptr, kBefore},
        {RW | C | X, false, 0, "", "AB"},
        {RW | A, true, 0, nullptr, "0123456789AB"},
        {RW | C | A, false, 0, nullptr, "AB"},
        {RW | C | T | A, true, 0, nullptr, "AB"},
    };
    for (const Case &c : cases) {
        const std::string what = flagNames(c.flags) + (c.exists ? " on an existing file" : " on a missing file");
        std::error_code ec;
        fs::remove(base_ / "ram/f.dat", ec);
        if (c.exists) put("ram/f.dat", kBefore);

        int error = 0;
        int h = _vexOpenFile("ram://f.dat", c.flags, &error);
        if (c.error) {
            EXPECT_EQ(h, -1) << what;
            EXPECT_EQ(error, c.error) << what;
            if (h > 0) vexFileClose(h);  // so the next rows find the file free
        } else if (h <= 0) {
            ADD_FAILURE() << what << ": refused with errno " << error;
        } else {
            if (c.reads) {
                char buf[32] = {};
                uint32_t n = vexFileRead(buf, 1, sizeof buf, h);
                EXPECT_EQ(std::string(buf, n), c.reads) << what;
            }
            if ((c.flags & O_ACCMODE) != O_RDONLY) {
                EXPECT_EQ(vexFileSeek(h, 0, 0), 0) << what;
                EXPECT_EQ(vexFileWrite("AB", 1, 2, h), 2) << what;
            }
            EXPECT_EQ(vexFileClose(h), 0) << what;
        }
        EXPECT_EQ(get("ram/f.dat"), c.after) << what;
    }
}

// Only the opens whose outcome turns on the file's existence ask for it;
// an open of an existing file alone fails by itself on a missing one.
TEST_F(SdkOpen, AsksForExistenceOnlyWhenTheAnswerMatters) {
    const struct {
        int flags;
        bool asks;
    } cases[] = {
        {O_RDONLY, false}, {O_RDWR, false}, {O_WRONLY, false}, {O_WRONLY | O_CREAT | O_TRUNC, false},
        {O_WRONLY | O_CREAT | O_APPEND, false}, {O_RDWR | O_CREAT, true}, {O_WRONLY | O_CREAT, true},
        {O_RDONLY | O_CREAT, true}, {O_WRONLY | O_TRUNC, true}, {O_WRONLY | O_APPEND, true},
        {O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, true}, {O_RDWR | O_TRUNC | O_APPEND | O_CREAT, true},
    };
    for (const auto &c : cases) EXPECT_EQ(_vexOpenNeedsExistence(c.flags) != 0, c.asks) << flagNames(c.flags);
}

}  // namespace
