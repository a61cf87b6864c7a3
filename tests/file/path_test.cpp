#include "file/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr char kGuard = '#';

// A buffer that starts as guard bytes, so that any byte an operation writes
// past its terminator (or past the size it was given) shows up.
struct Guarded {
    char bytes[320];

    explicit Guarded(const std::string &text = "") {
        std::memset(bytes, kGuard, sizeof bytes);
        std::memcpy(bytes, text.c_str(), text.size() + 1);
    }
    // Everything from the start up to n bytes, NULs and guards included.
    std::string raw(size_t n) const { return std::string(bytes, n); }
    bool untouchedFrom(size_t from) const {
        for (size_t i = from; i < sizeof bytes; ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
};

std::string normalised(const std::string &in) {
    Guarded buf(in);
    QyPathNorm(buf.bytes, 0);
    // Normalising only shortens: nothing past the original terminator moves.
    EXPECT_TRUE(buf.untouchedFrom(in.size() + 1)) << in;
    return buf.bytes;
}

TEST(PathNorm, Table) {
    struct Row {
        const char *in;
        const char *want;
    };
    const Row rows[] = {
        {"a/b/../c", "a/c"},
        {"./a/./b/", "a/b"},
        {"a//b///c", "a/b/c"},
        {"a/b/c/../../d", "a/d"},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"../x/../y", "../y"},
        {"./..", ".."},
        {"a/./b/.", "a/b"},
        {"/./././a", "/a"},
        {"/.", "/"},
        {"/", "/"},
        {"//", "/"},
        {".", "."},
        {"./", "."},
        {"x/..", "."},
        {"/x/..", "/"},
        {"a/.hidden", "a/.hidden"},
        {"a/..b/c..", "a/..b/c.."},
        {"a/b/ \t/ \r\n", "a/b"},
        // Backslashes are turned first, so they take part in every rule.
        {"a\\b\\..\\c", "a/c"},
        {"\\..\\x", "/../x"},
        // The drive part is kept as written; its rest can shrink to nothing.
        {"ram://a/../b", "ram://b"},
        {"rom://", "rom://"},
        {"ram:///", "ram://"},
        {"rom://a/..", "rom://"},
        {"ram://./x", "ram://x"},
        {"ram://x/../..", "ram://.."},
        {"ram:///../x", "ram:///../x"},
        {"rom://\\a\\..\\b", "rom:///b"},
        // A drive letter is not a component that ".." can take back; other
        // components behind it still cancel.
        {"c:/../x", "c:/../x"},
        {"c:/d/../x", "c:/x"},
        {"cd:/../x", "x"},
        {"x/c:/../y", "x/y"},
        {"", ""},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(normalised(r.in), r.want) << "in: " << r.in;
    }
    QyPathNorm(nullptr, 0);
}

TEST(PathDrive, HasAndStrip) {
    struct Row {
        const char *in;
        bool has;
        const char *stripped;
    };
    const Row rows[] = {
        {"rom://a/b", true, "a/b"},
        {"data://", true, ""},
        {"x://y://z", true, "y://z"},
        {"rom:/a", false, "rom:/a"},
        {"a/b", false, "a/b"},
        {"", false, ""},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(QyPathHasDrive(r.in), r.has) << r.in;
        Guarded buf(r.in);
        QyPathStripDrive(buf.bytes);
        EXPECT_STREQ(buf.bytes, r.stripped) << r.in;
    }
    EXPECT_FALSE(QyPathHasDrive(nullptr));
    QyPathStripDrive(nullptr);
}

TEST(PathFixSeparators, TurnsBackslashesAndNothingElse) {
    char text[] = "a\\b\\\\c/d";
    vexFileFixSeperators(text);
    EXPECT_STREQ(text, "a/b//c/d");
    vexFileFixSeperators(nullptr);
}

// The whole 12-byte window is compared, so a join that writes past its size
// or drops the terminator fails.
TEST(PathJoin, Table) {
    struct Row {
        std::string dst;  // initial text (no NUL inside the size when it fills it)
        const char *src;
        int32_t size;
        std::string want;  // the first 12 bytes afterwards
    };
    const Row rows[] = {
        {"a/", "/b", 12, "a/b\0########"s},
        {"a", "b", 12, "a/b\0########"s},
        {"a/", "b", 12, "a/b\0########"s},
        {"a", "/b", 12, "a/b\0########"s},
        {"a\\", "\\b", 12, "a\\b\0########"s},
        {"", "b", 12, "b\0##########"s},
        {"", "/b", 12, "/b\0#########"s},
        {"a", "", 12, "a\0##########"s},
        {"a", nullptr, 12, "a\0##########"s},
        // Cut to fit, the separator counted.
        {"ab", "cdef", 6, "ab/cd\0######"s},
        {"ab", "c", 4, "ab/\0########"s},
        // A destination that already fills the buffer is cut at size - 1 and
        // gets nothing, also when it has no NUL inside the buffer.
        {"abcd", "x", 5, "abcd\0#######"s},
        {"abcdefgh", "x", 4, "abc\0efgh\0###"s},
        {"ab", "x", 0, "ab\0#########"s},
        {"ab", "x", -1, "ab\0#########"s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("dst '" + r.dst + "' src '" + (r.src ? r.src : "(null)") + "' size " +
                     std::to_string(r.size));
        Guarded buf(r.dst);
        QyPathJoin(buf.bytes, r.src, r.size);
        EXPECT_EQ(buf.raw(12), r.want);
    }
    QyPathJoin(nullptr, "x", 8);
}

TEST(PathDirname, Table) {
    struct Row {
        const char *in;
        const char *want;
    };
    const Row rows[] = {
        {"a/b", "a"},
        {"a//b", "a"},
        {"a/b/c", "a/b"},
        {"a\\b\\c", "a\\b"},
        {"a/b/", "a/b"},
        {"/a", ""},
        {"//a", "/"},
        {"rom://x", "rom:"},
        {"name", ""},
        {"", ""},
    };
    for (const Row &r : rows) {
        char out[64];
        QyPathGetDirname(r.in, out, sizeof out);
        EXPECT_STREQ(out, r.want) << r.in;
        // The resolution takes the parent of its work path in place.
        Guarded same(r.in);
        QyPathGetDirname(same.bytes, same.bytes, sizeof same.bytes);
        EXPECT_STREQ(same.bytes, r.want) << r.in << " in place";
    }
    Guarded small;
    QyPathGetDirname("abcdef/g", small.bytes, 4);
    EXPECT_EQ(small.raw(5), "abc\0#"s);
    QyPathGetDirname("a/b", small.bytes, 0);
    EXPECT_EQ(small.raw(1), "a");
    QyPathGetDirname(nullptr, small.bytes, 4);
    EXPECT_STREQ(small.bytes, "");
}

TEST(PathFilename, Table) {
    struct Row {
        const char *in;
        int32_t keep;
        const char *want;
    };
    const Row rows[] = {
        {"dir/archive.tar.gz", 0, "archive"},
        {"dir/archive.tar.gz", 1, "archive.tar.gz"},
        {"dir.d/file", 0, "file"},
        {"rom://x.bin", 0, "x"},
        {"a\\b.txt", 1, "b.txt"},
        {"plain", 0, "plain"},
        {".hidden", 0, ""},
        {".hidden", 1, ".hidden"},
        {"dir/", 1, ""},
        {"", 1, ""},
    };
    for (const Row &r : rows) {
        char out[64];
        QyPathGetFilename(r.in, out, sizeof out, r.keep);
        EXPECT_STREQ(out, r.want) << r.in << " keep " << r.keep;
        Guarded same(r.in);
        QyPathGetFilename(same.bytes, same.bytes, sizeof same.bytes, r.keep);
        EXPECT_STREQ(same.bytes, r.want) << r.in << " in place";
    }
}

TEST(PathFilename, BoundedBy255AndByTheBuffer) {
    const std::string name(300, 'n');
    const std::string path = "d/" + name;
    Guarded out;
    QyPathGetFilename(path.c_str(), out.bytes, sizeof out.bytes, 1);
    EXPECT_EQ(std::string(out.bytes), name.substr(0, 255));
    EXPECT_TRUE(out.untouchedFrom(256));

    Guarded small;
    QyPathGetFilename("d/file.txt", small.bytes, 5, 1);
    EXPECT_EQ(small.raw(6), "file\0#"s);
    QyPathGetFilename("d/file.txt", small.bytes, -1, 1);
    EXPECT_EQ(small.raw(6), "file\0#"s);
}

TEST(PathExtension, Table) {
    struct Row {
        const char *in;
        const char *want;
    };
    const Row rows[] = {
        {"file.txt", "txt"},
        {"a.tar.gz", "gz"},
        {"dir.old/file", "old/file"},
        {"file.", ""},
        {"file", ""},
        {".a", "a"},
        {".", ""},
        {"", ""},
    };
    for (const Row &r : rows) {
        char out[64];
        std::memset(out, kGuard, sizeof out);
        QyPathGetExtension(r.in, out, sizeof out);
        EXPECT_STREQ(out, r.want) << r.in;
    }
    Guarded small;
    QyPathGetExtension("x.longext", small.bytes, 4);
    EXPECT_EQ(small.raw(5), "lon\0#"s);
}

TEST(PathLimit, OrdinaryAt127AndRawAt255) {
    struct Row {
        std::string path;
        bool fits;
    };
    const std::string raw = "raw://";
    const std::string ram = "ram://";
    const Row rows[] = {
        {std::string(127, 'a'), true},
        {std::string(128, 'a'), false},
        {ram + std::string(127 - ram.size(), 'a'), true},
        {ram + std::string(128 - ram.size(), 'a'), false},
        // Only the native drive gets the longer limit.
        {ram + std::string(200, 'a'), false},
        {raw + std::string(255 - raw.size(), 'a'), true},
        {raw + std::string(256 - raw.size(), 'a'), false},
        {"RAW://" + std::string(255 - raw.size(), 'a'), true},
        {"", true},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(vexFilePathFitsLimit(r.path.c_str()), r.fits)
            << r.path.substr(0, 8) << "... length " << r.path.size();
    }
    EXPECT_FALSE(vexFilePathFitsLimit(nullptr));
}

TEST(PathTraversal, RefusesEveryPathThatLeavesItsDrive) {
    const std::string longTail = "ram://" + std::string(300, 'a');
    const char *rows[] = {
        "ram:///../x",
        "ram://..",
        "ram://x/../..",
        "\\..\\x",
        "data://../x",
        "mnt0://x/..\\..\\y",
        "rom://a/b/../../../c",
        "ram://./../x",
        "ram://a/../../b/c",
        "..",
        "/..",
        "../x",
        "a/b/../c/../../..",
        "c:/../x",
        // Blanks go only after the ".." has been looked at, so one stays.
        "ram://a/.. ",
        // Too long to be judged whole.
        longTail.c_str(),
    };
    for (const char *path : rows) {
        EXPECT_TRUE(vexFilePathEscapesDrive(path)) << path;
    }
    EXPECT_TRUE(vexFilePathEscapesDrive(nullptr));
}

TEST(PathTraversal, AcceptsPathsThatStayInside) {
    const char *rows[] = {
        "ram://a/../b", "ram://x/..", "ram://", "a/b", "x/..", "", "..x", "x..", ".../y", "a/..b/c",
        // Native by definition.
        "raw://../etc/passwd", "RAW://..",
    };
    for (const char *path : rows) {
        EXPECT_FALSE(vexFilePathEscapesDrive(path)) << path;
    }
}

// Walks a path the way a native file system would from the drive's
// directory: returns false when it climbs above it, otherwise leaves the
// place it ends at in `at`.
bool walk(std::string path, std::vector<std::string> &at) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    size_t drive = path.find("://");
    if (drive != std::string::npos) path.erase(0, drive + 3);
    at.clear();
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string comp = path.substr(pos, end - pos);
        if (comp == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else if (!comp.empty() && comp != ".") {
            at.push_back(comp);
        }
        pos = end + 1;
    }
    return true;
}

// Random paths of dots, names and both separators: the rule refuses exactly
// those that climb out, and normalising a path it lets through never moves
// the place the path names.
TEST(PathTraversal, AgreesWithANativeWalkOnRandomPaths) {
    std::mt19937 rng(20261218);
    const char alphabet[] = {'a', 'b', '.', '.', '/', '\\'};
    const char *drives[] = {"", "ram://", "data:\\\\"};
    for (int n = 0; n < 20000; ++n) {
        std::string path = drives[rng() % 3];
        const size_t len = rng() % 14;
        for (size_t i = 0; i < len; ++i) path += alphabet[rng() % sizeof alphabet];

        std::vector<std::string> before;
        const bool inside = walk(path, before);
        ASSERT_EQ(vexFilePathEscapesDrive(path.c_str()), !inside) << path;
        if (!inside) continue;
        std::vector<std::string> after;
        ASSERT_TRUE(walk(normalised(path), after)) << path;
        ASSERT_EQ(after, before) << path << " -> " << normalised(path);
    }
}

}  // namespace
