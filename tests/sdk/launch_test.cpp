// Arguments and environment from the loader's command line to an image's
// main: the loader's encoding, read by the configuration reader as any
// configuration, decoded by the SDK's start-up code, gives back every byte.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "loader/launch.h"

extern "C" {
#include "launch.h"
}

namespace {

using Strings = std::vector<std::string>;

class SdkLaunch : public ConfigTest {
protected:
    // argv as main gets it, the name first; the memory goes back.
    static Strings arguments() {
        char **argv = nullptr;
        int argc = _vexLaunchArguments(&argv);
        Strings out;
        for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
        EXPECT_EQ(argv[argc], nullptr);
        release(argv, argv[0] && std::strcmp(argv[0], "app") == 0 ? 1 : 0);
        return out;
    }
    static Strings environment() {
        char **env = _vexLaunchEnvironment();
        Strings out;
        for (int i = 0; env[i]; ++i) out.emplace_back(env[i]);
        release(env, 0);
        return out;
    }
    static void release(char **list, int from) {
        if (!list[0] && !from) return;  // the shared empty list
        for (int i = from; list[i]; ++i) std::free(list[i]);
        std::free(list);
    }
};

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Everything the configuration reader would otherwise trim, cut, unescape
// or take for syntax, bytes beyond ASCII, and lengths around a setting's
// limit.
Strings awkward() {
    std::string mixed;
    for (int i = 1; i < 1200; ++i) mixed += static_cast<char>(i % 255 + 1);
    return {"",
            " ",
            "  lead and trail  ",
            "b c",
            "a=b",
            "=",
            "[vex]",
            "[x] = [y]",
            "{Os == QNX}",
            "#not a comment",
            "after // slashes",
            "/",
            "\"quoted\"",
            "'single'",
            "back\\slash \\n \\t",
            "new\nline",
            "tab\there",
            "\r\n",
            "100%",
            "%41%",
            "3:abc",
            "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
            bytes({0xff, 0x80, 0x01, 0x7f}),
            std::string(96, 'p'),
            std::string(97, 'q'),
            std::string(40, '#'),
            mixed};
}

TEST_F(SdkLaunch, EveryArgumentComesThroughByteForByte) {
    const Strings args = awkward();
    ASSERT_EQ(read(vexLaunchListText("VexArgs", "Arg", args)), 0);
    const Strings got = arguments();
    ASSERT_EQ(got.size(), args.size() + 1);
    EXPECT_EQ(got[0], "app") << "no name was noted";
    for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(got[i + 1] == args[i]) << "argument " << i + 1;
}

TEST_F(SdkLaunch, TheNameIsTheImagesFileName) {
    const struct {
        const char *path;
        const char *name;
    } cases[] = {{"/data/app/args.vex", "args.vex"}, {"args.vex", "args.vex"}, {"./sub dir/my #1.vex", "my #1.vex"}};
    for (const auto &c : cases) {
        ASSERT_EQ(read(vexLaunchListText("VexArgs", "Arg", {"a", "b c"})), 0);
        vexLaunchNoteImageName(c.path);
        EXPECT_EQ(arguments(), (Strings{c.name, "a", "b c"})) << c.path;
    }
}

TEST_F(SdkLaunch, TheEnvironmentHoldsExactlyTheListedEntries) {
    const Strings env = {"HOME=/home/someone", "EMPTY=", "ODD=a=b; #c // [d]\n\te", "LONG=" + std::string(300, 'v')};
    ASSERT_EQ(read(vexLaunchListText("VexEnv", "Var", env)), 0);
    EXPECT_EQ(environment(), env);
    // Arguments and environment are lists of their own.
    EXPECT_EQ(arguments(), (Strings{"app"}));
}

TEST_F(SdkLaunch, NothingGivenIsNothingSeen) {
    EXPECT_EQ(arguments(), (Strings{"app"}));
    EXPECT_EQ(environment(), Strings{});
}

// Settings written by hand (an image chaining another) or left over from
// elsewhere: what does not check out against its length ends the arguments
// there, and a variable without a name is dropped.
TEST_F(SdkLaunch, MalformedSettingsEndTheListOrAreDropped) {
    const struct {
        const char *what;
        const char *text;
        Strings args;
        Strings env;
    } cases[] = {
        {"the form by hand",
         "[VexArgs]\nCount = 2\nArg1 = 5:hello\nArg2 = 3:b%20c\n[VexEnv]\nCount = 1\nVar1 = 12:LANG%3DC.UTF-8\n",
         {"app", "hello", "b c"}, {"LANG=C.UTF-8"}},
        {"continued by hand", "[VexArgs]\nCount = 1\nArg1 = 6:ab%2f\nArg1.2 = cd%2F\nArg1.3 = ef\n", {"app", "ab/cd/"}, {}},
        {"lower-case hex", "[VexArgs]\nCount = 1\nArg1 = 1:%e9\n", {"app", "\xe9"}, {}},
        {"a missing argument", "[VexArgs]\nCount = 3\nArg1 = 1:a\nArg3 = 1:c\n", {"app", "a"}, {}},
        {"shorter than its length", "[VexArgs]\nCount = 2\nArg1 = 1:a\nArg2 = 5:abc\n", {"app", "a"}, {}},
        {"longer than its length", "[VexArgs]\nCount = 1\nArg1 = 2:abc\n", {"app"}, {}},
        {"a piece past the length", "[VexArgs]\nCount = 1\nArg1 = 4:abc\nArg1.2 = de\n", {"app"}, {}},
        {"a leftover piece", "[VexArgs]\nCount = 1\nArg1 = 3:abc\nArg1.2 = def\n", {"app", "abc"}, {}},
        {"a cut escape", "[VexArgs]\nCount = 1\nArg1 = 2:a%4\n", {"app"}, {}},
        {"not hex", "[VexArgs]\nCount = 1\nArg1 = 1:%G1\n", {"app"}, {}},
        {"a NUL byte", "[VexArgs]\nCount = 1\nArg1 = 3:a%00b\n", {"app"}, {}},
        {"no length", "[VexArgs]\nCount = 1\nArg1 = abc\n", {"app"}, {}},
        {"a negative count", "[VexArgs]\nCount = -1\nArg1 = 1:a\n", {"app"}, {}},
        {"an absurd count", "[VexArgs]\nCount = 2000000000\nArg1 = 1:a\n", {"app"}, {}},
        {"a name noted by hand", "[VexArgs]\nArg0 = 4:game\n", {"game"}, {}},
        {"variables without a name", "[VexEnv]\nCount = 4\nVar1 = 2:%3Dx\nVar2 = 4:NOEQ\nVar3 = 3:A%3D1\nVar4 = 1:%3D\n",
         {"app"}, {"A=1"}},
    };
    for (const auto &c : cases) {
        vexConfigStandinClear();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
        ASSERT_EQ(read(c.text), 0) << c.what;
        EXPECT_EQ(arguments(), c.args) << c.what;
        EXPECT_EQ(environment(), c.env) << c.what;
    }
}

// The first image gets the command line's text once; the images after it
// get only what their pusher gives them.
TEST_F(SdkLaunch, TheFirstTextIsTakenOnce) {
    vexLaunchSetFirstText("[VexArgs]\nCount = 0\n");
    EXPECT_EQ(vexLaunchTakeFirstText(), "[VexArgs]\nCount = 0\n");
    EXPECT_EQ(vexLaunchTakeFirstText(), "");
}

}  // namespace
