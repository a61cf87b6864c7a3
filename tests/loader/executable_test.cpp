// Choosing the image: the configured one, else the only ".vex" file of the
// data directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/runtime_fixture.h"

namespace {

// What a directory entry is: a plain file unless its name says otherwise,
// "dir:", "fifo:", "dev:" (a link to a device) or "loop:" (a link to itself).
void makeEntry(const std::string &spec) {
    // The first colon splits the spec: "dir:app/native" gives the kind "dir" and the name
    // "app/native", while "game.vex" has no colon and is made whole as a plain file. Names are
    // relative, so the caller must already stand in the row's directory.
    auto colon = spec.find(':');
    std::string kind = colon == std::string::npos ? "" : spec.substr(0, colon);
    std::string name = colon == std::string::npos ? spec : spec.substr(colon + 1);
    if (kind == "dir") ASSERT_EQ(mkdir(name.c_str(), 0700), 0) << name;
    else if (kind == "fifo") ASSERT_EQ(mkfifo(name.c_str(), 0600), 0) << name;
    else if (kind == "dev") ASSERT_EQ(symlink("/dev/zero", name.c_str()), 0) << name;
    else if (kind == "loop") ASSERT_EQ(symlink(name.c_str(), name.c_str()), 0) << name;
    else std::fclose(std::fopen(name.c_str(), "wb"));
}

struct Case {
    const char *what;
    // Made in this order, so a directory comes before what lies in it: "dir:app", then
    // "dir:app/native".
    std::vector<const char *> files;
    const char *configured;  // "gameExecutable", or null
    int32_t result;
    // Compared when the result is 0; a row that expects 1 leaves it empty.
    const char *chosen;
    // Full texts in the order shown. An empty list means that no dialog may appear.
    std::vector<std::string> messages;
};

const char kMissing[] =
    "No executable to load. Place an executable (.vex) file in your data directory or use the KVF file setting "
    "[VEX] GameExecutable=x";
// A warning, not a failure: the rows that expect it still have result 0 and a chosen image.
const char kMultiple[] =
    "Multiple executable files found.\nPlease use KVF file setting [VEX] GameExecutable=x in app.kvf to specify "
    "which to load";

class Executable : public RuntimeTest {};

TEST_F(Executable, IsTheConfiguredOneOrTheOnlyImageOfTheDirectory) {
    // "two images" makes b.vex before a.vex and expects a.vex, so the name decides and not the
    // order of creation. A configured name that is not found does not end the choice: "zz" is
    // reported as zz.vex, then the search finds a.vex with result 0.
    const Case cases[] = {
        {"empty directory", {}, nullptr, 1, "", {kMissing}},
        {"one image", {"game.vex", "notes.txt"}, nullptr, 0, "game.vex", {}},
        {"two images: the first, and a warning", {"b.vex", "a.vex"}, nullptr, 0, "a.vex", {kMultiple}},
        {"the suffix is case-sensitive", {"x.VEX"}, nullptr, 1, "", {kMissing}},
        {"a bare suffix is no name", {".vex"}, nullptr, 1, "", {kMissing}},
        {"configured, extension added", {"a.vex", "b.vex"}, "b", 0, "b.vex", {}},
        {"configured with its own extension", {"run.bin", "a.vex"}, "run.bin", 0, "run.bin", {}},
        {"configured but missing", {"a.vex"}, "zz", 0, "a.vex",
         {"The executable specified in the KVF (zz.vex) could not be found.  Searching data folder for executable."}},
        // Only regular files are images: whatever else sorts first is passed
        // over, and is no second image either.
        {"a directory named like an image", {"dir:a.vex", "b.vex"}, nullptr, 0, "b.vex", {}},
        {"a FIFO named like an image", {"fifo:a.vex", "b.vex"}, nullptr, 0, "b.vex", {}},
        {"a link to a device", {"dev:a.vex", "b.vex"}, nullptr, 0, "b.vex", {}},
        {"a link to itself", {"loop:a.vex", "b.vex"}, nullptr, 0, "b.vex", {}},
        // An installed application: its files in app/native, its data in
        // data, both seen as one directory.
        {"installed: the image in app/native", {"dir:app", "dir:app/native", "dir:data", "app/native/hello.vex"},
         nullptr, 0, "hello.vex", {}},
        {"installed: images of the files and of the data", {"dir:app", "dir:app/native", "dir:data",
         "app/native/b.vex", "data/a.vex"}, nullptr, 0, "a.vex", {kMultiple}},
        {"installed: configured", {"dir:app", "dir:app/native", "dir:data", "app/native/b.vex", "app/native/c.vex"},
         "c", 0, "c.vex", {}},
        {"nothing but a directory", {"dir:a.vex"}, nullptr, 1, "", {kMissing}},
        {"a configured directory", {"dir:a.vex", "b.vex"}, "a", 0, "b.vex",
         {"The executable specified in the KVF (a.vex) could not be found.  Searching data folder for executable."}},
    };
    for (const Case &c : cases) {
        // mkdtemp writes the unique name over the X's, so this is a writable array, set up again
        // for each row.
        char tmpl[] = "/tmp/vexexe.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        char old[512];
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *f : c.files) makeEntry(f);
        // The messages are compared as a whole list below, so those of the row before must not
        // carry over.
        vexDialogFakeReset();
        // The entries exist before the device starts and the paths are set up, so both steps meet
        // the row's finished layout.
        ASSERT_EQ(vexDeviceInit(kVexInitEarlyMask), 0);
        vexExecSetupPaths();
        if (c.configured) vexConfigSetString("vex", "gameExecutable", c.configured, 1);

        char out[256] = "";
        EXPECT_EQ(vexExecGetExecutableName(out, sizeof out), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_STREQ(out, c.chosen) << c.what;
        }
        std::vector<std::string> shown;
        for (const auto &m : vexDialogFakeShown()) shown.push_back(m.text);
        EXPECT_EQ(shown, c.messages) << c.what;

        vexDeviceTerminate(0xFFFFFFFFu);
        // Step out before the directory is deleted: from a deleted working directory the next
        // row's getcwd would fail.
        ASSERT_EQ(chdir(old), 0);
        // Removes the links themselves and does not follow them, so /dev/zero is left alone.
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
