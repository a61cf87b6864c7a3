// Choosing the image: the configured one, else the only ".vex" file of the
// data directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/runtime_fixture.h"

namespace {

struct Case {
    const char *what;
    std::vector<const char *> files;
    const char *configured;  // "gameExecutable", or null
    int32_t result;
    const char *chosen;
    std::vector<std::string> messages;
};

const char kMissing[] =
    "No executable to load. Place an executable (.vex) file in your data directory or use the KVF file setting "
    "[VEX] GameExecutable=x";
const char kMultiple[] =
    "Multiple executable files found.\nPlease use KVF file setting [VEX] GameExecutable=x in app.kvf to specify "
    "which to load";

class Executable : public RuntimeTest {};

TEST_F(Executable, IsTheConfiguredOneOrTheOnlyImageOfTheDirectory) {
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
    };
    for (const Case &c : cases) {
        char tmpl[] = "/tmp/vexexe.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        char old[512];
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *f : c.files) std::fclose(std::fopen(f, "wb"));
        vexDialogFakeReset();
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
        for (const char *f : c.files) std::remove(f);
        ASSERT_EQ(chdir(old), 0);
        rmdir(dir.c_str());
    }
}

}  // namespace
