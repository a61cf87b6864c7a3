// Choosing a GL version, opening its libraries and binding their entry
// points, with the fake libraries in place of the system's; the module's
// properties up and down.
#include <climits>

#include "display/gl_state.h"
#include "gl_fixture.h"
#include "loader/export_info.h"

namespace {

using gl_test::Error;
using gl_test::GLTest;
using gl_test::kMissing;
using gl_test::unavailable;

// Sets library paths in the configuration, brings the GL module up and down, and checks the state
// it leaves: the version, the library slots, the entry table and the recorded error. Tests that go
// through a table of cases clear the configuration where settings could carry over and terminate
// the module after each row, so that a row depends on its own settings alone. The fixture holds
// the three usual fakes open, which lets a test read their logs and compare their handles even
// after the module has closed its libraries.
class Load : public GLTest {};

struct LoadCase {
    const char *what;
    const char *version;  // SysGlesVersion, or null for none
    const char *v1[2];    // SimulGles1Lib1, Lib2
    const char *v2[2];    // SimulGles2Lib1, Lib2
    // The major version sits above the low eight bits and the minor in them: 0x101 is ES 1.1,
    // 0x200 is ES 2.0, and an eglVersion of 0x104 is EGL 1.4.
    int32_t glVersion;    // 0: the module does not come up
    int32_t eglVersion;
};

TEST_F(Load, TheVersionAskedForOrElseTheOtherIsLoaded) {
    // The expected version follows the library that came up, not the setting that named it: with
    // the ES 2.0 fake under both versions, asking for version 1 still ends at 0x200. EGL and a GL
    // library are both needed, so a row lacking either in both versions expects 0.
    const LoadCase cases[] = {
        {"version 2 by default", nullptr, {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, FAKE_GLES2}, 0x200, 0x104},
        {"version 1 asked for", "1", {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, FAKE_GLES2}, 0x101, 0x104},
        {"version 1 asked for, only ES 2.0 there", "1", {FAKE_EGL, FAKE_GLES2}, {FAKE_EGL, FAKE_GLES2}, 0x200, 0x104},
        {"only ES 1.1 there", nullptr, {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, FAKE_GLES1}, 0x101, 0x104},
        {"any other version means 2", "3", {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, FAKE_GLES2}, 0x200, 0x104},
        {"version 0 means 2", "0", {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, FAKE_GLES2}, 0x200, 0x104},
        {"the other version when the first lacks its GL library", nullptr, {FAKE_EGL, FAKE_GLES1}, {FAKE_EGL, kMissing},
         0x101, 0x104},
        {"no library anywhere", nullptr, {kMissing, kMissing}, {kMissing, kMissing}, 0, 0},
        {"GL without EGL", nullptr, {kMissing, FAKE_GLES1}, {kMissing, FAKE_GLES2}, 0, 0},
        {"EGL without eglQueryContext", nullptr, {FAKE_EGL_NOQUERY, FAKE_GLES1}, {FAKE_EGL_NOQUERY, FAKE_GLES2}, 0, 0},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        vexConfigStandinClear();
        if (c.version) set("SysGlesVersion", c.version);
        libraries(1, c.v1[0], c.v1[1]);
        libraries(2, c.v2[0], c.v2[1]);
        EXPECT_EQ(start(), c.glVersion != 0);
        EXPECT_EQ(vexGL_available(), c.glVersion != 0);
        EXPECT_EQ(vexGLGetInt(0), c.glVersion);
        EXPECT_EQ(vexGLGetInt(1), c.eglVersion);
        EXPECT_EQ(vexGLGlobals.glVersion, c.glVersion);
        if (c.glVersion == 0) {
            for (void *library : vexGLGlobals.libraries) EXPECT_EQ(library, nullptr);
            EXPECT_EQ(g_vexGLEntries.eglQueryContext,
                      reinterpret_cast<decltype(g_vexGLEntries.eglQueryContext)>(unavailable()));
        } else {
            // Asked only when the module is up, because property 2 records an error when it is
            // down and the check for no error after this branch would then fail.
            EXPECT_EQ(vexGLGetInt(2), 1);
            // Slots fill from the first, EGL before GL, the way they are searched.
            EXPECT_NE(vexGLGlobals.libraries[0], nullptr);
            EXPECT_NE(vexGLGlobals.libraries[1], nullptr);
            EXPECT_EQ(vexGLGlobals.libraries[2], nullptr);
        }
        // Falling back to the other version, or finding no library at all, is not recorded as an
        // error.
        EXPECT_EQ(takeError(), (Error{0, 0}));
        vexDeviceTerminate(VEX_BIT_GL);
    }
}

TEST_F(Load, EveryEntryPointIsBoundToTheLibrariesOrTheSubstitute) {
    libraries(2, FAKE_EGL, FAKE_GLES2);
    ASSERT_TRUE(start());
    const struct {
        // A false row is a name that must end at the substitute. That includes glDrawArrays, which
        // real ES 2.0 has: what counts is whether the opened libraries supply the name.
        const char *name;
        bool bound;  // to the fakes; otherwise to vexGLUnavailable
    } rows[] = {{"eglQueryContext", true}, {"eglGetError", true},      {"glClear", true},
                {"glVertexAttribPointer", true}, {"glUniform4f", true},  {"glAlphaFunc", false},
                {"glVertexPointer", false},      {"glDrawArrays", false}, {"eglChooseConfig", false},
                {"eglSwapBuffers", true}};
    // The entry struct is read as an array of function pointers, so the index of a name in
    // g_vexGLEntryNames must also be the position of its member. A member added or moved in one
    // place only would make these checks look at the wrong pointer.
    auto entries = reinterpret_cast<const vexAnyFunc *>(&g_vexGLEntries);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int at = -1;
        for (uint32_t i = 0; i < kVexGLEntryCount; ++i)
            if (std::strcmp(g_vexGLEntryNames[i], row.name) == 0) at = static_cast<int>(i);
        ASSERT_GE(at, 0);
        const vexAnyFunc want = row.bound ? vexGetGLSymbol(row.name) : unavailable();
        EXPECT_EQ(entries[at], want);
        if (row.bound) {
            EXPECT_NE(want, nullptr);
        }
    }

    // ES 2.0 has no glAlphaFunc: the call reaches neither library.
    vexgl::glAlphaFunc(GL_GREATER, 0.5f);
    vexgl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(names(gles2), (std::vector<std::string>{"glClear"}));
    EXPECT_EQ(names(egl), std::vector<std::string>{});
    EXPECT_EQ(gles2.log->calls[0].args[0], static_cast<double>(GL_COLOR_BUFFER_BIT));

    // The end of the module unbinds everything before the libraries go.
    vexDeviceTerminate(VEX_BIT_GL);
    for (uint32_t i = 0; i < kVexGLEntryCount; ++i) EXPECT_EQ(entries[i], unavailable()) << g_vexGLEntryNames[i];
    for (void *library : vexGLGlobals.libraries) EXPECT_EQ(library, nullptr);
    // The fixture still holds the fake open, so its log can show that this call went to the
    // substitute: the count stays at the one glClear made before.
    vexgl::glClear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gles2.log->count, 1);
}

TEST_F(Load, ImportsOfGLGoToTheSubstituteWhenNoLibraryLoads) {
    auto glClearAt = [] {
        for (uint32_t i = 0; i < g_ExportInfo.count; ++i)
            if (std::strcmp(g_SymbolNames[i], "glClear") == 0) return g_ExportInfo.functions[i];
        // A name not in the export table gives null, which equals neither of the expected
        // functions.
        return vexAnyFunc{};
    };
    libraries(1, kMissing, kMissing);
    libraries(2, kMissing, kMissing);
    EXPECT_FALSE(start());
    vexExportInfoBuild();
    EXPECT_EQ(glClearAt(), unavailable());
    vexExportInfoClear();

    libraries(2, FAKE_EGL, FAKE_GLES2);
    ASSERT_TRUE(start());
    vexExportInfoBuild();
    // With the module up, a freshly built table holds the wrapper for glClear, not the address
    // inside the GL library.
    EXPECT_EQ(glClearAt(), reinterpret_cast<vexAnyFunc>(&vexgl::glClear));
    vexExportInfoClear();
}

TEST_F(Load, LibrariesTakeTheFreeSlotsInPositionOrder) {
    // Position 1 fails, 2 and 3 open: they go to slots 0 and 1, and a GL
    // library alone in position 3 (no default there) is found.
    libraries(2, kMissing, FAKE_EGL);
    set("SimulGles2Lib3", FAKE_GLES2);
    ASSERT_TRUE(start());
    // Handles can be compared because dlopen returns the same handle for a library that is already
    // open.
    EXPECT_EQ(vexGLGlobals.libraries[0], egl.handle);
    EXPECT_EQ(vexGLGlobals.libraries[1], gles2.handle);
    EXPECT_EQ(vexGLGlobals.libraries[2], nullptr);
    EXPECT_EQ(vexGLGetInt(0), 0x200);
}

TEST_F(Load, ARefusedLibraryIsClosedAgain) {
    // The test does not hold this fake: once the module lets go of it, it is
    // out of the process.
    libraries(1, FAKE_EGL_NOQUERY, FAKE_GLES1);
    libraries(2, FAKE_EGL_NOQUERY, FAKE_GLES2);
    EXPECT_FALSE(start());
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so null means that
    // the attempts of both versions gave up their references.
    EXPECT_EQ(dlopen(FAKE_EGL_NOQUERY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// "/" + "./" * k + the rest of path: the same file under a path of n bytes.
std::string paddedPath(const std::string &path, size_t n) {
    // The path must be absolute, as the padding goes in after its first slash. For "/a/b" and n =
    // 9, two rounds give "/././a/b" with 8 bytes, and the single slash makes "//././a/b" with 9. A
    // path already longer than n comes back unchanged, which the caller's size check catches.
    std::string p = path;
    while (p.size() + 2 <= n) p.insert(1, "./");
    if (p.size() < n) p.insert(1, "/");
    return p;
}

TEST_F(Load, APathThatDoesNotFitIsRefusedNotShortened) {
    const struct {
        size_t length;
        bool opened;
    } cases[] = {{255, true}, {256, false}, {300, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        vexConfigStandinClear();
        const std::string egl = paddedPath(FAKE_EGL, c.length);
        ASSERT_EQ(egl.size(), c.length);
        // The padded path does lead to a readable file, so a refusal can only come from its
        // length.
        ASSERT_EQ(access(egl.c_str(), R_OK), 0);
        // Version 2 needs the long path; version 1 is there to fall back on.
        libraries(2, egl.c_str(), FAKE_GLES2);
        libraries(1, FAKE_EGL, FAKE_GLES1);
        ASSERT_TRUE(start());
        EXPECT_EQ(vexGLGetInt(0), c.opened ? 0x200 : 0x101);
        // The refused path leaves error 1 with priority 1 even though version 1 then comes up in
        // its place.
        EXPECT_EQ(takeError(), c.opened ? (Error{0, 0}) : (Error{1, 1}));
        vexDeviceTerminate(VEX_BIT_GL);
    }
}

TEST_F(Load, SuspendingWithTheApplicationIsASetting) {
    const struct {
        const char *setting;  // SysGlesSuspendWithApp, or null
        bool libraries;
        int32_t flag;
        bool up;
    } cases[] = {{nullptr, true, 0, true}, {"1", true, 1, true}, {"0", true, 0, true}, {"1", false, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "none");
        vexConfigStandinClear();
        if (c.setting) set("SysGlesSuspendWithApp", c.setting);
        libraries(1, kMissing, kMissing);
        // Taking away EGL alone keeps the module down, since version 1 has no libraries to fall
        // back on.
        libraries(2, c.libraries ? FAKE_EGL : kMissing, FAKE_GLES2);
        EXPECT_EQ(start(), c.up);
        // The flag follows the setting only when the module comes up: the last row sets it to "1"
        // and still expects 0.
        EXPECT_EQ(g_vexGLSuspendWithApp.load(), c.flag);
        vexDeviceTerminate(VEX_BIT_GL);
    }
}

TEST_F(Load, PropertiesUpAndDown) {
    const struct {
        // When the module is down, the two version properties answer 0 without an error, while
        // property 2 turns into an unknown one with -1 and an error.
        int32_t property, up, down;
        Error upError, downError;
    } cases[] = {
        {0, 0x200, 0, {0, 0}, {0, 0}},        {1, 0x104, 0, {0, 0}, {0, 0}},
        {2, 1, -1, {0, 0}, {1, 1}},           {3, -1, -1, {1, 1}, {1, 1}},
        {-1, -1, -1, {1, 1}, {1, 1}},         {INT_MAX, -1, -1, {1, 1}, {1, 1}},
    };
    libraries(2, FAKE_EGL, FAKE_GLES2);
    ASSERT_TRUE(start());
    for (const auto &c : cases) {
        EXPECT_EQ(vexGLGetInt(c.property), c.up) << c.property;
        // Taking the error also clears it, so one row's error cannot pass for the next one's.
        EXPECT_EQ(takeError(), c.upError) << c.property;
    }
    vexDeviceTerminate(VEX_BIT_GL);
    for (const auto &c : cases) {
        EXPECT_EQ(vexGLGetInt(c.property), c.down) << c.property;
        EXPECT_EQ(takeError(), c.downError) << c.property;
    }
}

}  // namespace
