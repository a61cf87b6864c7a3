// The loader loop driven by fake images: each fake has a scripted exit code
// and may push further images while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "base/error_slots.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "loader/export_info.h"
#include "support/image_harness.h"
#include "support/runtime_fixture.h"

namespace {

struct FakeImage {
    int32_t exitCode;
    std::vector<std::string> pushes;  // "" pushes a restart of the running image
    bool loads = true;
};

struct Script {
    std::map<std::string, FakeImage> images;  // by path
    std::vector<std::string> ran;             // paths, in order
    std::vector<int32_t> previousSeen;        // device property 15 inside each image
    std::vector<int32_t> pushResults;
    std::vector<std::string> deleted;
    std::vector<bool> modulesUpAtDelete;  // was the file module still running?
};
Script *g_Script;

// The image record starts with its path, as the loader expects.
struct FakeRecord {
    char path[128];
};

// The loader hands over system paths; images are named by their file name.
std::string fileName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void *fakeLoad(const char *path) {
    auto it = g_Script->images.find(fileName(path));
    if (it == g_Script->images.end() || !it->second.loads) return nullptr;
    auto *r = new FakeRecord{};
    std::strncpy(r->path, fileName(path).c_str(), sizeof r->path - 1);
    return r;
}

int32_t fakeExecute(void *image) {
    auto *r = static_cast<FakeRecord *>(image);
    const FakeImage &img = g_Script->images[r->path];
    g_Script->ran.push_back(r->path);
    g_Script->previousSeen.push_back(vexDeviceGetInt(15));
    for (const std::string &p : img.pushes)
        g_Script->pushResults.push_back(vexDeviceExecPushNext(p.empty() ? nullptr : p.c_str(), nullptr, nullptr));
    vexDeviceSetInt(15, img.exitCode);
    return 0;
}

void fakeDelete(void *image) {
    auto *r = static_cast<FakeRecord *>(image);
    g_Script->deleted.push_back(r->path);
    g_Script->modulesUpAtDelete.push_back(vexDeviceIsInitialised(VEX_BIT_FILE));
    delete r;
}

std::string g_First;
int32_t fakeFind(char *name, uint32_t size) {
    if (g_First.empty()) return 1;
    std::strncpy(name, g_First.c_str(), size - 1);
    name[size - 1] = '\0';
    return 0;
}

class LoaderLoop : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        script_ = Script{};
        g_Script = &script_;
        g_ExecSeams.load = fakeLoad;
        g_ExecSeams.execute = fakeExecute;
        g_ExecSeams.deleteImage = fakeDelete;
        g_ExecSeams.findExecutable = fakeFind;
    }
    void TearDown() override {
        g_Script = nullptr;
        RuntimeTest::TearDown();
    }
    // Each scripted image exists as a file in a directory of the test's own,
    // since pushing an image resolves it on the drives.
    int32_t run(const std::string &first) {
        char tmpl[] = "/tmp/vexloop.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        char old[512];
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        for (const auto &img : script_.images) {
            FILE *f = std::fopen(img.first.c_str(), "wb");
            if (f) std::fclose(f);
        }
        g_First = first;
        int32_t code = vexExecThreadMain();
        for (const auto &img : script_.images) std::remove(img.first.c_str());
        EXPECT_EQ(chdir(old), 0);
        rmdir(dir.c_str());
        return code;
    }
    Script script_;
};

TEST_F(LoaderLoop, ExitCodeChainsToThePushedImage) {
    script_.images["a.vex"] = {3, {"b"}};
    script_.images["b.vex"] = {5, {}};
    EXPECT_EQ(run("a"), 5);
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex", "b.vex"}));
    EXPECT_EQ(script_.previousSeen, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(script_.deleted, script_.ran);
    EXPECT_TRUE(g_ShuttingDown.load());
}

TEST_F(LoaderLoop, PushesRunLastPushedFirst) {
    script_.images["a.vex"] = {1, {"b", "c"}};
    script_.images["b.vex"] = {2, {}};
    script_.images["c.vex"] = {3, {}};
    EXPECT_EQ(run("a"), 2);
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex", "c.vex", "b.vex"}));
}

TEST_F(LoaderLoop, FourthPendingImageIsRefusedAndTheThreeStay) {
    script_.images["a.vex"] = {0, {"b", "c", "d", "e"}};
    for (const char *n : {"b.vex", "c.vex", "d.vex"}) script_.images[n] = {7, {}};
    EXPECT_EQ(run("a"), 7);
    EXPECT_EQ(script_.pushResults, (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex", "d.vex", "c.vex", "b.vex"}));
}

TEST_F(LoaderLoop, RestartRerunsTheCurrentImageFromItsPath) {
    // The first run pushes a restart; the second sees 9 as the previous code.
    script_.images["a.vex"] = {9, {""}};
    int runs = 0;
    static int *s_runs;
    s_runs = &runs;
    g_ExecSeams.execute = [](void *image) -> int32_t {
        auto *r = static_cast<FakeRecord *>(image);
        g_Script->ran.push_back(r->path);
        g_Script->previousSeen.push_back(vexDeviceGetInt(15));
        if ((*s_runs)++ == 0) g_Script->pushResults.push_back(vexDeviceExecPushNext(nullptr, nullptr, nullptr));
        vexDeviceSetInt(15, 9);
        return 0;
    };
    EXPECT_EQ(run("a"), 9);
    EXPECT_EQ(script_.pushResults, (std::vector<int32_t>{0}));
    // The restart goes through "raw://", which names the path as it is.
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex", "a.vex"}));
    EXPECT_EQ(script_.previousSeen, (std::vector<int32_t>{0, 9}));
}

TEST_F(LoaderLoop, RestartWithoutARunningImageFails) {
    EXPECT_EQ(vexExecPushNext(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vexExecGlobals.execStack.Count(), 0);
}

TEST_F(LoaderLoop, AnImageThatFailsToLoadIsSkipped) {
    script_.images["a.vex"] = {4, {"good", "bad"}};
    script_.images["bad.vex"] = {1, {}, false};
    script_.images["good.vex"] = {6, {}};
    EXPECT_EQ(run("a"), 6);
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex", "good.vex"}));
}

TEST_F(LoaderLoop, TheRuntimeIsTornDownBeforeTheImageIsDeleted) {
    // Closing a user file system calls into the image: it must still be there.
    script_.images["a.vex"] = {2, {"b"}};
    script_.images["b.vex"] = {3, {}};
    EXPECT_EQ(run("a"), 3);
    EXPECT_EQ(script_.deleted, (std::vector<std::string>{"a.vex", "b.vex"}));
    EXPECT_EQ(script_.modulesUpAtDelete, (std::vector<bool>{false, false}));
}

TEST_F(LoaderLoop, ARunThatLoadsNothingFails) {
    // The only image cannot be loaded: a failure, not a clean end.
    script_.images["bad.vex"] = {0, {}, false};
    EXPECT_EQ(run("bad"), 1);
    // A code already set by an earlier image is kept.
    script_.images["a.vex"] = {4, {"bad"}};
    script_.ran.clear();
    EXPECT_EQ(run("a"), 4);
}

TEST_F(LoaderLoop, NoImageFoundEndsWithExitCodeOne) {
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(g_ShuttingDown.load());
    EXPECT_TRUE(script_.ran.empty());
}

TEST_F(LoaderLoop, FailedReinitialisationEndsWithAFailureCode) {
    // The first image runs, then the timer (a stopping module) fails to start
    // for the second: the chain is lost, which must not read as success.
    script_.images["a.vex"] = {0, {"b", "c"}};
    script_.images["b.vex"] = {5, {}};
    script_.images["c.vex"] = {5, {}};
    static int s_inits;
    s_inits = 0;
    for (vexModuleEntry &e : g_ModuleTable)
        if (e.bit == VEX_BIT_TIMER) e.init = [] { return s_inits++ == 0 ? 0 : 1; };
    int32_t code = run("a");
    for (vexModuleEntry &e : g_ModuleTable)
        if (e.bit == VEX_BIT_TIMER) e.init = [] { return 0; };
    EXPECT_EQ(code, 1);
    EXPECT_EQ(script_.ran, (std::vector<std::string>{"a.vex"}));
    EXPECT_EQ(vexExecGlobals.execStack.Count(), 0);
}

struct NameCase {
    const char *name;
    const char *path;
    const char *root;
};

TEST_F(LoaderLoop, PushedNamesGetTheirExtensionAndRoot) {
    const NameCase cases[] = {
        {"app", "app.vex", ""},
        {"dir.x/app", "dir.x/app.vex", "dir.x"},
        {"app.bin", "app.bin", ""},
        {"games/run", "games/run.vex", "games"},
        {"a\\b", "a\\b.vex", "a"},
        {"raw://x/y", "x/y.vex", ""},
    };
    for (const NameCase &c : cases) {
        ASSERT_EQ(vexExecPushNext(c.name, nullptr, nullptr, nullptr), 0) << c.name;
        const vexPendingImage &top = vexExecGlobals.execStack.entries[0];
        EXPECT_STREQ(top.path, c.path) << c.name;
        EXPECT_STREQ(top.root, c.root) << c.name;
        vexExecGlobals.execStack = CVEXExecStack{};
    }
}

TEST_F(LoaderLoop, NamesThatCannotFitAreRefusedWithDeviceError2) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    vexErrorEnable();
    std::string longName(300, 'n');
    EXPECT_EQ(vexExecPushNext(longName.c_str(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vexErrorGet(VEX_MODULE_DEVICE), 2);
    std::string longPath(140, 'p');
    EXPECT_EQ(vexExecPushNext(longPath.c_str(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vexErrorGet(VEX_MODULE_DEVICE), 2);
    EXPECT_EQ(vexExecGlobals.execStack.Count(), 0);
    vexErrorDisable();
}

TEST_F(LoaderLoop, ConfigurationTextsAreCopiedAndFreedWithTheirEntry) {
    char append[] = "[vex]\nA=1\n";
    ASSERT_EQ(vexExecPushNext("x", nullptr, append, "P=2"), 0);
    const vexPendingImage &top = vexExecGlobals.execStack.entries[0];
    ASSERT_NE(top.appendConfig, nullptr);
    EXPECT_NE(top.appendConfig, append);
    append[0] = '#';
    EXPECT_STREQ(top.appendConfig, "[vex]\nA=1\n");
    EXPECT_STREQ(top.prependConfig, "P=2");
    // The loop frees them when it pops the entry (ASan sees a leak otherwise).
    script_.images["x.vex"] = {0, {}, false};
    EXPECT_EQ(vexExecDoExecuteLoop(), 1);
}

TEST_F(LoaderLoop, AFailedLoadHandsNoCodeToTheNextImage) {
    // The previous code is the last code an image ended with; a failed load
    // between two images changes it only for the process's own status.
    const struct {
        const char *what;
        int32_t firstCode;
        std::vector<std::string> pushes;
        std::vector<int32_t> previousSeen;
        int32_t status;
    } cases[] = {
        {"first ends with 0, a failed load, then an image", 0, {"good", "bad"}, {0, 0}, 8},
        {"first ends with 2, a failed load, then an image", 2, {"good", "bad"}, {0, 2}, 8},
        {"first ends with 0, then only a failed load", 0, {"bad"}, {0}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        script_ = Script{};
        script_.images["a.vex"] = {c.firstCode, c.pushes};
        script_.images["bad.vex"] = {1, {}, false};
        script_.images["good.vex"] = {8, {}};
        EXPECT_EQ(run("a"), c.status);
        EXPECT_EQ(script_.previousSeen, c.previousSeen);
    }
}

// What is named like an image but is no regular file cannot be opened as
// one, and says so, rather than blocking or reading a directory or device.
TEST_F(LoaderLoop, AnImageThatIsNotARegularFileCannotBeOpened) {
    const struct {
        const char *what;
        int (*make)(const char *name);
    } cases[] = {
        {"a directory", [](const char *n) { return mkdir(n, 0700); }},
        {"a FIFO", [](const char *n) { return mkfifo(n, 0600); }},
        {"a link to a device", [](const char *n) { return symlink("/dev/zero", n); }},
        {"a link to itself", [](const char *n) { return symlink(n, n); }},
        {"nothing at all", [](const char *) { return 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/vexload.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        const std::string path = dir + "/a.vex";
        ASSERT_EQ(c.make(path.c_str()), 0);
        ASSERT_EQ(vexDeviceInit(kVexInitEarlyMask), 0);
        vexDialogFakeReset();
        auto load = std::async(std::launch::async, [&] { return vexExecLoad(path.c_str()); });
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Give the blocked open its writer, so that the test can end.
            int fd = open(path.c_str(), O_WRONLY);
            if (fd >= 0) close(fd);
            ADD_FAILURE() << "opening the image blocked";
        }
        void *image = load.get();
        EXPECT_EQ(image, nullptr);
        if (image) vexExecDeleteImage(image);
        std::vector<std::string> shown;
        for (const auto &m : vexDialogFakeShown()) shown.push_back(m.text);
        EXPECT_EQ(shown, std::vector<std::string>{"Can't open vex file " + path});
        vexDeviceTerminate(0xFFFFFFFFu);
        std::filesystem::remove_all(dir);
    }
}

// The instruction cache must see every byte the loader wrote as code, once
// the last of them is written: a flush skipped, short of the veneers, or
// made before relocation would leave a real ARM core running stale bytes.
struct Flush {
    uint8_t *from;
    std::vector<uint8_t> bytes;  // what the range held when it was flushed
};
std::vector<Flush> g_Flushes;

TEST_F(LoaderLoop, TheInstructionCacheSeesTheCodeAsFinallyWritten) {
    using namespace imagetest;
    const struct {
        const char *what;
        uint32_t split;  // code-part size, 0: not split
        bool thunks;
    } cases[] = {{"plain", 0, false}, {"plain, thunks", 0, true}, {"split", 4096, false}, {"split, thunks", 4096, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(kVexInitEarlyMask | VEX_BIT_MEMORY | VEX_BIT_DEVICE), 0);
        vexExportInfoBuild();
        const vexImageAddressing saved = g_ImageAddressing;
        g_ImageAddressing = {fakeBlock, fakeFunction};
        vexFibreGlobals.thunksDisabled = c.thunks ? 0 : 1;
        vexFibreGlobals.stackSwitchEnabled = c.thunks ? 1 : 0;

        // Absolute words to relocate and a call to an import to bind, in the
        // code and (split) in the data.
        ImageSpec s;
        s.codePart = c.split;
        s.data.assign(c.split + 256, 0);
        set32(s.data, 0, 0x8000 + 0x20);
        set32(s.data, c.split + 8, 0x8000 + 0x40);
        set32(s.data, 16, 0xEB000000u);  // BL to the import
        s.names({"vexDeviceExit"});
        s.absolute({0, c.split + 8});
        s.sites(2, {{16, 0}});
        char tmpl[] = "/tmp/vexflush.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        const std::string path = dir + "/a.vex";
        Bytes bytes = s.bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));

        g_Flushes.clear();
        g_ExecICacheFlushHook = [](void *a, uint32_t n) {
            auto *from = static_cast<uint8_t *>(a);
            g_Flushes.push_back({from, std::vector<uint8_t>(from, from + n)});
        };
        auto *image = static_cast<QyVEX *>(vexExecLoad(path.c_str()));
        g_ExecICacheFlushHook = nullptr;
        ASSERT_NE(image, nullptr);

        // What was written as code: the code (all of a plain image's memory),
        // then the veneers and, with thunks, the dynamic callback space.
        uint8_t *written = image->veneerArea + g_ExportInfo.count * image->veneerSize;
        if (c.thunks) written += kVexDynamicSpaceSize;
        EXPECT_EQ(get32(image->codeBlock), kCodeAddress + 0x20);  // relocated, as flushed below
        uint8_t *blockEnd = image->codeBlock + ((image->codeBlockSize + 4095) & ~4095u);
        ASSERT_FALSE(g_Flushes.empty());
        for (uint8_t *p = image->codeBlock; p < written; ++p) {
            const Flush *last = nullptr;
            for (const Flush &f : g_Flushes)
                if (p >= f.from && p < f.from + f.bytes.size()) last = &f;
            ASSERT_NE(last, nullptr) << "byte " << (p - image->codeBlock) << " never flushed";
            ASSERT_EQ(last->bytes[p - last->from], *p) << "byte " << (p - image->codeBlock) << " written after its flush";
        }
        // Nothing outside the code block's own pages: the data block is no code.
        for (const Flush &f : g_Flushes) {
            EXPECT_GE(f.from, image->codeBlock);
            EXPECT_LE(f.from + f.bytes.size(), blockEnd);
        }
        QyVEXDelete(image);
        g_ImageAddressing = saved;
        vexExportInfoClear();
        vexDeviceTerminate(0xFFFFFFFFu);
        std::filesystem::remove_all(dir);
    }
}

TEST_F(LoaderLoop, StackSizeIsConfiguredInWholePages) {
    const struct {
        int32_t setting;  // 0: not set
        uint32_t size;
    } cases[] = {{0, 32768}, {4096, 4096}, {4097, 8192}, {100000, 102400}, {1, 4096}, {-5, 32768}};
    for (const auto &c : cases) {
        vexConfigStandinClear();
        if (c.setting) vexConfigStandinSetInt("SysStackSize", c.setting);
        EXPECT_EQ(vexExecGetStackSize(), c.size) << c.setting;
    }
}

}  // namespace
