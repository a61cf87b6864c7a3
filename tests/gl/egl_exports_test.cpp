// The hand-written EGL exports on the fake EGL: the record of the display,
// the context and the window surface ring; what termination lets go of; the
// swap after a new window size; eglGetProcAddress.
#include <algorithm>
#include <vector>

#include "display/surface.h"
#include "egl_fixture.h"
#include "exec/callbacks.h"
#include "exec/stack_switch.h"
#include "loader/export_info.h"
#include "memory/words.h"
#include "platform/services/fake/window_fake.h"

namespace {

using gl_test::arg;
using gl_test::fakeContext;
using gl_test::fakeSurface;
using gl_test::kDisplay;
using gl_test::ring;

// Fixture for a working GL: every test begins with the fake EGL and GLES2 libraries loaded and
// started, but with no display initialised and no context. Tests that need those call initialise()
// first; others rely on their absence, such as the failed creation and the lone swap.
class Egl : public gl_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // The libraries have to be named before start(), which fails when the ones it is given are
        // missing.
        libraries(2, FAKE_EGL, FAKE_GLES2);
        ASSERT_TRUE(start());
        fake.attach(egl);
    }
    // An initialised display and the application's context.
    EGLContext initialise() {
        EXPECT_EQ(vexEglInitialize(kDisplay, nullptr, nullptr), EGL_TRUE);
        return vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr);
    }
    // The fake numbers surfaces from 1 in order of creation and does not reuse a number after a
    // destruction, so a test can predict each result as fakeSurface(n).
    static EGLSurface newSurface() { return vexEglCreateWindowSurface(kDisplay, nullptr, 0, nullptr); }
    void clearLog() {
        // The reset function is looked up in the loaded EGL library itself. Tests call this just
        // before the step they examine, so that a count of 0 means that this step did not reach
        // EGL.
        reinterpret_cast<fakeGLLogResetFunc>(dlsym(egl.handle, "fakeGLLogReset"))();
    }
    // The arguments of the fake's calls named name, in order.
    std::vector<std::vector<double>> argsOf(const char *name) const {
        std::vector<std::vector<double>> out;
        // Bounded by the array as well as by the count, so a log that counts past its capacity is
        // not read beyond its end; calls past that point would be missing from the result.
        for (int i = 0; i < egl.log->count && i < FAKE_GL_MAX_CALLS; ++i) {
            const fakeGLCall &c = egl.log->calls[i];
            // Each row is exactly argc long, so comparing whole rows checks the number of
            // arguments too. Values are doubles; arg() turns handles and pointers into the same
            // form.
            if (std::strcmp(c.name, name) == 0) out.emplace_back(c.args, c.args + c.argc);
        }
        return out;
    }
    gl_test::FakeEgl fake;
};

TEST_F(Egl, InitialiseRecordsTheDisplayAndStandsInForMissingVersionPointers) {
    // The fake, like some drivers, fails when either pointer is null.
    EXPECT_EQ(vexEglInitialize(kDisplay, nullptr, nullptr), EGL_TRUE);
    EXPECT_EQ(vexGLGlobals.display, kDisplay);
    EGLint major = 0;
    EXPECT_EQ(vexEglInitialize(kDisplay, &major, nullptr), EGL_TRUE);
    EXPECT_EQ(major, 1);
    EGLint minor = 0;
    EXPECT_EQ(vexEglInitialize(kDisplay, nullptr, &minor), EGL_TRUE);
    EXPECT_EQ(minor, 4);
    // The application's own pointers reach EGL unchanged.
    EXPECT_EQ(argsOf("eglInitialize").at(1).at(1), arg(&major));
    // The log holds three calls, counted from 0: both pointers null, then only major, then only
    // minor. Within a call, argument 0 is the display, 1 the major pointer and 2 the minor
    // pointer.
    EXPECT_EQ(argsOf("eglInitialize").at(2).at(2), arg(&minor));

    EXPECT_EQ(vexEglTerminate(kDisplay), EGL_TRUE);
    EXPECT_EQ(vexGLGlobals.display, EGL_NO_DISPLAY);
    EXPECT_EQ(fake.state().initialised, 0);
}

TEST_F(Egl, TheFifthSurfaceTakesTheFirstSlotAndTerminationDestroysTheFourRecorded) {
    const EGLContext context = initialise();
    ASSERT_EQ(context, fakeContext(1));
    EXPECT_EQ(vexGLGlobals.context, context);
    for (uintptr_t n = 1; n <= 5; ++n) ASSERT_EQ(newSurface(), fakeSurface(n));
    // Four slots for five surfaces: 1 to 4 fill slots 0 to 3, the next slot wraps to 0, and
    // surface 5 overwrites surface 1 there. The slot after it, 1, is next.
    EXPECT_EQ(ring(), (std::vector<EGLSurface>{fakeSurface(5), fakeSurface(2), fakeSurface(3), fakeSurface(4)}));
    EXPECT_EQ(vexGLGlobals.nextSurfaceSlot, 1);

    clearLog();
    vexDeviceTerminate(VEX_BIT_GL);
    const std::vector<std::vector<double>> destroyed = argsOf("eglDestroySurface");
    ASSERT_EQ(destroyed.size(), 4u);
    // Slot order, not creation order: slot 0 now holds surface 5. Surface 1 lost its place in the
    // record, so termination makes no destroy call for it.
    const uintptr_t order[] = {5, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(destroyed[i][0], arg(kDisplay));
        EXPECT_EQ(destroyed[i][1], arg(fakeSurface(order[i])));
    }
}

// The next slot steps back only when the destroyed surface sits in the slot just before it,
// counted round the ring. With next at 0 that is slot 3, so destroying surface 5 moves next from 0
// to 3. Destroying surface 1 in slot 0 while next is 2 only empties the slot, which stays empty
// until surface 7 arrives there.
TEST_F(Egl, DestroyingTheMostRecentSurfaceFreesItsSlotForTheNext) {
    initialise();
    // Each step creates surface n or destroys it, then the ring (surface
    // numbers, 0 free) and the next slot are as given.
    const struct {
        bool create;
        // For a creation this is the number the fake will give, which keeps rising: after surface
        // 2 is destroyed the next one is 3, though it takes the same slot.
        uintptr_t n;
        uintptr_t ring[4];
        int32_t next;
    } steps[] = {
        {true, 1, {1, 0, 0, 0}, 1},  {true, 2, {1, 2, 0, 0}, 2},
        {false, 2, {1, 0, 0, 0}, 1},  // the most recent: its slot is taken again
        {true, 3, {1, 3, 0, 0}, 2},
        {false, 1, {0, 3, 0, 0}, 2},  // an older one: its slot waits for the ring to come round
        {true, 4, {0, 3, 4, 0}, 3},  {true, 5, {0, 3, 4, 5}, 0},
        {false, 5, {0, 3, 4, 0}, 3},  // the most recent, in the last slot
        {true, 6, {0, 3, 4, 6}, 0},  {true, 7, {7, 3, 4, 6}, 1},
        {false, 7, {0, 3, 4, 6}, 0},  // the most recent, in slot 0
        {false, 99, {0, 3, 4, 6}, 0},  // one the ring never held
    };
    // The steps build on each other, so a failure in one row can make the later rows fail as well.
    for (const auto &s : steps) {
        SCOPED_TRACE((s.create ? "create " : "destroy ") + std::to_string(s.n));
        if (s.create)
            ASSERT_EQ(newSurface(), fakeSurface(s.n));
        else
            vexEglDestroySurface(kDisplay, fakeSurface(s.n));
        std::vector<EGLSurface> want;
        for (uintptr_t m : s.ring) want.push_back(m ? fakeSurface(m) : EGL_NO_SURFACE);
        EXPECT_EQ(ring(), want);
        EXPECT_EQ(vexGLGlobals.nextSurfaceSlot, s.next);
    }
    // Every destruction reached EGL, also of a surface the ring did not hold.
    EXPECT_EQ(argsOf("eglDestroySurface").size(), 5u);
}

// initialise() is left out on purpose. If a failed creation were recorded, the next slot would
// move to 1 while the ring still looked empty, which is why both are checked.
TEST_F(Egl, AFailedCreationLeavesTheRingAlone) {
    // Before eglInitialize the fake makes nothing.
    EXPECT_EQ(newSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(ring(), std::vector<EGLSurface>(4, EGL_NO_SURFACE));
    EXPECT_EQ(vexGLGlobals.nextSurfaceSlot, 0);
}

TEST_F(Egl, OnlyTheRecordedContextIsMadeCurrent) {
    const EGLContext first = initialise();
    const EGLSurface surface = newSurface();
    clearLog();
    // The export compares the context with its record and refuses by itself; the empty log tells
    // this apart from a refusal by EGL.
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, fakeContext(42)), EGL_FALSE);
    EXPECT_EQ(egl.log->count, 0) << "a foreign context reached EGL";

    // A second context replaces the first in the record: the first is now
    // foreign.
    const EGLContext second = vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr);
    ASSERT_EQ(second, fakeContext(2));
    clearLog();
    // The first context was never destroyed, so only the record, which has room for one context,
    // makes it foreign.
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, first), EGL_FALSE);
    EXPECT_EQ(egl.log->count, 0);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, second), EGL_TRUE);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 1);
    // The fake's own count confirms that the flag above matches what EGL was told.
    EXPECT_EQ(fake.state().threadsCurrent, 1);
}

TEST_F(Egl, TheCurrentContextIsNoneWithoutAskingEGLUntilOneIsMadeCurrent) {
    const EGLContext context = initialise();
    const EGLSurface surface = newSurface();
    clearLog();
    // While contextCurrent is 0 the export answers from the flag alone; once it is 1, the question
    // goes to EGL, as the single logged call below shows.
    EXPECT_EQ(vexEglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(egl.log->count, 0) << "EGL was asked";

    ASSERT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, context), EGL_TRUE);
    EXPECT_EQ(vexEglGetCurrentContext(), context);
    EXPECT_EQ(argsOf("eglGetCurrentContext").size(), 1u);

    // Releasing with no context is passed on and clears the flag.
    clearLog();
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    // EGL_NO_CONTEXT is not the recorded context either, so the check for foreign contexts has to
    // let it through, or a thread could not release its context.
    ASSERT_EQ(argsOf("eglMakeCurrent").size(), 1u);
    // Argument 3 is the context, after the display and the draw and read surfaces; a null handle
    // is logged as 0.
    EXPECT_EQ(argsOf("eglMakeCurrent")[0][3], 0.0);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
    EXPECT_EQ(fake.state().threadsCurrent, 0);
    clearLog();
    EXPECT_EQ(vexEglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(egl.log->count, 0);

    // A refused release leaves the flag as it was.
    ASSERT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, context), EGL_TRUE);
    // EGL does not accept a surface without a context, so this call fails. The flag follows only
    // calls that succeed, and stays 1 from the line before.
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, surface, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_FALSE);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 1);
}

// The record and the flag follow different rules: the context is forgotten only on a match, while
// the flag is cleared by either call, even one that EGL answers with EGL_FALSE.
TEST_F(Egl, DestroyingAContextForgetsItOnlyWhenItIsTheRecordedOne) {
    const EGLContext context = initialise();
    const EGLSurface surface = newSurface();
    ASSERT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, context), EGL_TRUE);
    // Another one: the record keeps its context, but nothing counts as current.
    EXPECT_EQ(vexEglDestroyContext(kDisplay, fakeContext(7)), EGL_FALSE);
    EXPECT_EQ(vexGLGlobals.context, context);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
    EXPECT_EQ(vexEglDestroyContext(kDisplay, context), EGL_TRUE);
    EXPECT_EQ(vexGLGlobals.context, EGL_NO_CONTEXT);
    // Unlike making a context current, destroying a foreign one is passed on to EGL, so both calls
    // are in the log.
    EXPECT_EQ(argsOf("eglDestroyContext").size(), 2u);
}

TEST_F(Egl, TerminationMakesNothingCurrentThenDestroysSurfacesContextAndDisplay) {
    const EGLContext context = initialise();
    const EGLSurface shown = newSurface();
    // A second surface that is never current, so that termination has two recorded surfaces to
    // destroy.
    newSurface();
    ASSERT_EQ(vexEglMakeCurrent(kDisplay, shown, shown, context), EGL_TRUE);
    ASSERT_EQ(fake.state().threadsCurrent, 1);

    clearLog();
    vexDeviceTerminate(VEX_BIT_GL);
    // The order matters: EGL puts off destroying a surface or context that is still current on a
    // thread, so the release comes first. The display goes last, because the surfaces and the
    // context belong to it.
    EXPECT_EQ(names(egl), (std::vector<std::string>{"eglMakeCurrent", "eglReleaseThread", "eglDestroySurface",
                                                    "eglDestroySurface", "eglDestroyContext", "eglTerminate"}));
    EXPECT_EQ(argsOf("eglMakeCurrent").at(0), (std::vector<double>{arg(kDisplay), 0.0, 0.0, 0.0}));
    EXPECT_EQ(argsOf("eglDestroyContext").at(0), (std::vector<double>{arg(kDisplay), arg(context)}));
    EXPECT_EQ(argsOf("eglTerminate").at(0), (std::vector<double>{arg(kDisplay)}));
    const fakeEglState s = fake.state();
    EXPECT_EQ(s.threadsCurrent, 0);
    EXPECT_EQ(s.contextsAlive, 0);
    EXPECT_EQ(s.surfacesAlive, 0);
    EXPECT_EQ(s.initialised, 0);
    // And the record is empty for the next image.
    EXPECT_EQ(vexGLGlobals.context, EGL_NO_CONTEXT);
    EXPECT_EQ(vexGLGlobals.display, EGL_NO_DISPLAY);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
}

TEST_F(Egl, TerminationAfterTheApplicationTerminatedDoesNotTerminateAgain) {
    const EGLContext context = initialise();
    vexEglDestroyContext(kDisplay, context);
    vexEglTerminate(kDisplay);
    clearLog();
    vexDeviceTerminate(VEX_BIT_GL);
    // With no surface, context or display left in the record, the steps that depend on them are
    // skipped. The release and eglReleaseThread depend on none of them and still run.
    EXPECT_EQ(names(egl), (std::vector<std::string>{"eglMakeCurrent", "eglReleaseThread"}));
}

// ---- The swap after a size the OS thread left ----

vexSurfaceScreenSizeRecord g_sizeSeen;
// Counts callback runs, so a test can tell one notification from a repeated one; the test sets it
// back to 0 before registering the callback.
int32_t g_sizes = 0;
int32_t VEX_PCS onScreenSize(void *data, void *) {
    ++g_sizes;
    // Copied whole, so that the test can examine the record after the callback has returned.
    g_sizeSeen = *static_cast<vexSurfaceScreenSizeRecord *>(data);
    return 0;
}

TEST_F(Egl, ASwapRightAfterANewWindowSizeAppliesItAndDoesNotSwap) {
    vexWindowFakeReset();
    // Starts at 64 by 32; the later 32 by 64 is therefore a real change, and sameSize is expected
    // to be 0.
    vexWindowFakeSetDisplays(1, 64, 32);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    ASSERT_EQ(vexSurfaceReadConfig(), 0);
    g_sizes = 0;
    ASSERT_EQ(vexCallbacksRegisterInternal(VEX_MODULE_SURFACE, VEX_SURFACE_CB_TYPES, VEX_SURFACE_CB_SCREEN_SIZE,
                                           reinterpret_cast<void *>(onScreenSize), nullptr, false),
              0);
    const EGLContext context = initialise();
    const EGLSurface surface = newSurface();
    ASSERT_EQ(vexEglMakeCurrent(kDisplay, surface, surface, context), EGL_TRUE);

    // The window system turned the display a quarter.
    ASSERT_EQ(vexWindowFake()->resizeBuffer(32, 64), 0);
    // Leaves the new size for the swap to pick up.
    vexSurfaceSetSize(0, 32, 64, 0);
    clearLog();
    // The application is told EGL_TRUE although its frame was not shown, so the result cannot tell
    // an applied size from a real swap; the fake's counter and the log can.
    EXPECT_EQ(vexEglSwapBuffers(kDisplay, surface), EGL_TRUE);
    EXPECT_EQ(fake.state().swaps, 0);
    EXPECT_TRUE(argsOf("eglSwapBuffers").empty());
    ASSERT_EQ(g_sizes, 1);
    EXPECT_EQ(g_sizeSeen.sameSize, 0);
    EXPECT_EQ(g_sizeSeen.width, 32);
    EXPECT_EQ(g_sizeSeen.height, 64);
    EXPECT_EQ(vexGLGlobals.contextCurrent, 1);

    // The next frame is swapped.
    EXPECT_EQ(vexEglSwapBuffers(kDisplay, surface), EGL_TRUE);
    EXPECT_EQ(fake.state().swaps, 1);
    EXPECT_EQ(argsOf("eglSwapBuffers").at(0), (std::vector<double>{arg(kDisplay), arg(surface)}));
    // Still one: the size was used up by the first swap and is not reported again.
    EXPECT_EQ(g_sizes, 1);
    vexCallbacksUnRegister(VEX_MODULE_SURFACE, VEX_SURFACE_CB_TYPES, VEX_SURFACE_CB_SCREEN_SIZE, nullptr, nullptr);
    vexDeviceTerminate(VEX_BIT_SURFACE);
    vexWindowFakeReset();
}

// No display or context exists here and the swap's result is not looked at: the export sets the
// flag without regard to either.
TEST_F(Egl, ASwapMarksTheContextCurrent) {
    EXPECT_EQ(vexGLGlobals.contextCurrent, 0);
    vexEglSwapBuffers(kDisplay, fakeSurface(1));
    EXPECT_EQ(vexGLGlobals.contextCurrent, 1);
}

// ---- eglGetProcAddress ----

int32_t exportIndex(const char *name) {
    // The index found is also the export's place in g_SymbolFunctions, which the tests below rely
    // on. A name that is not exported gives -1, so check it before indexing.
    for (uint32_t i = 0; i < g_NumSymbols; ++i)
        if (std::strcmp(g_SymbolNames[i], name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Saves and restores the process-wide thunk table and fibre settings, which these tests overwrite;
// without that, later tests in the same process would run with made-up thunk addresses.
class ProcAddress : public Egl {
protected:
    void SetUp() override {
        Egl::SetUp();
        savedFibre_ = vexFibreGlobals;
        std::memcpy(savedThunks_, g_ThunkRoutines, sizeof savedThunks_);
    }
    void TearDown() override {
        // Put back before the base fixture takes the runtime down, so that teardown runs with the
        // original settings.
        std::memcpy(g_ThunkRoutines, savedThunks_, sizeof savedThunks_);
        vexFibreGlobals = savedFibre_;
        Egl::TearDown();
    }
    vexFibreGlobalsRecord savedFibre_{};
    uint32_t savedThunks_[VEX_THUNK_KINDS] = {};
};

TEST_F(ProcAddress, AGLFunctionComesAsAVeneerWithItsExportsThunk) {
    std::vector<uint8_t> space(kVexDynamicSpaceSize + 4096);
    vexStackSwitchSetDynamicSpace(space.data());
    vexFibreGlobals.stackSwitchEnabled = 1;
    vexFibreGlobals.thunksDisabled = 0;
    ASSERT_TRUE(vexStackSwitchThunksEnabled());
    // Gives each kind its own recognisable address, 4 apart: kind 3 gets 0x7000000C. The test only
    // reads the veneers and never calls them, so nothing has to exist at these addresses.
    for (uint32_t k = 0; k < VEX_THUNK_KINDS; ++k) g_ThunkRoutines[k] = 0x70000000u + 4 * k;
    // The export's attribute byte, as exports.list gives it, picks the thunk.
    const struct {
        const char *name;
        uint32_t resultSize;
        // The bytes noted beside the rows agree with these columns: 0x10 is set where fast is true
        // and 0x40 where noLock is, so 0x74 has both and 0x24 neither. Their low digit equals
        // resultSize.
        bool fast, noLock;
    } cases[] = {
        {"glClear", 0, true, true},                  // 0x70
        {"eglSwapBuffers", 4, false, false},         // 0x24: takes the lock
        {"eglMakeCurrent", 4, true, true},           // 0x74
        {"eglChooseConfig", 4, false, true},         // 0x64: five arguments
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = exportIndex(c.name);
        ASSERT_GE(index, 0);
        auto *veneer = reinterpret_cast<uint8_t *>(vexEglGetProcAddress(c.name));
        // Lying inside the dynamic space shows that the result is a generated veneer and not the
        // export's own address.
        ASSERT_GE(veneer, space.data());
        ASSERT_LT(veneer, space.data() + kVexDynamicSpaceSize);
        const auto wrapper = reinterpret_cast<uintptr_t>(g_SymbolFunctions[index]);
        // The veneer carries its two addresses as 32-bit words: the export's wrapper at byte 8 and
        // the thunk at byte 12.
        EXPECT_EQ(vexMemWord(veneer + 8), static_cast<uint32_t>(wrapper));
        EXPECT_EQ(vexMemWord(veneer + 12), g_ThunkRoutines[vexStackSwitchGetThunkKind(true, c.resultSize, c.fast, c.noLock)]);
        // A repeated request must return the existing veneer; a new one each time would use up the
        // fixed space.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(vexEglGetProcAddress(c.name)), veneer) << "asked again";
    }
    EXPECT_TRUE(argsOf("eglGetProcAddress").empty()) << "the driver's entry point was asked for";
    // The space is a local vector, so the runtime must let go of it before the test ends.
    vexStackSwitchSetDynamicSpace(nullptr);
}

// With no dynamic space there is nowhere to build a veneer, so the address returned is the entry
// in g_SymbolFunctions itself. Calling it then shows that it leads to the GLES2 library.
TEST_F(ProcAddress, WithoutThunksTheExportItselfIsCalledAsAnImageWould) {
    vexStackSwitchSetDynamicSpace(nullptr);
    typedef void(VEX_PCS * ClearFunc)(GLbitfield);
    auto clear = reinterpret_cast<ClearFunc>(vexEglGetProcAddress("glClear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(reinterpret_cast<vexAnyFunc>(clear), g_SymbolFunctions[exportIndex("glClear")]);
    clear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(gles2.log->count, 1);
    EXPECT_STREQ(gles2.log->calls[0].name, "glClear");
    EXPECT_EQ(gles2.log->calls[0].args[0], static_cast<double>(GL_COLOR_BUFFER_BIT));
}

TEST_F(ProcAddress, AnyOtherNameGetsNullAndOneLogLine) {
    for (const char *name : {"glNoSuchThing", "vexGLGetInt", ""}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vexEglGetProcAddress(name), nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        // Counting line feeds catches both a missing message and a repeated one.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(std::string("\"") + name + "\""), std::string::npos) << log;
    }
    // An unknown name is not handed to EGL as a last resort, so the application cannot get a
    // driver function that bypasses the exports.
    EXPECT_TRUE(argsOf("eglGetProcAddress").empty());
}

// ---- GL down ----

class EglWithoutGL : public gl_test::GLTest {};

TEST_F(EglWithoutGL, EveryCallAnswersZero) {
    // Both GL versions are made unavailable, so start() has nothing to fall back on.
    libraries(1, gl_test::kMissing, gl_test::kMissing);
    libraries(2, gl_test::kMissing, gl_test::kMissing);
    ASSERT_FALSE(start());
    EGLint major = -1;
    EXPECT_EQ(vexEglInitialize(kDisplay, &major, nullptr), EGL_FALSE);
    // The output keeps its initial -1: a call that fails because GL is down does not write through
    // the caller's pointer.
    EXPECT_EQ(major, -1);
    EXPECT_EQ(vexEglCreateContext(kDisplay, nullptr, EGL_NO_CONTEXT, nullptr), EGL_NO_CONTEXT);
    EXPECT_EQ(vexEglCreateWindowSurface(kDisplay, nullptr, 0, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(vexEglMakeCurrent(kDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_FALSE);
    EXPECT_EQ(vexEglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(vexEglSwapBuffers(kDisplay, fakeSurface(1)), EGL_FALSE);
    EXPECT_EQ(vexEglDestroySurface(kDisplay, fakeSurface(1)), EGL_FALSE);
    EXPECT_EQ(vexEglDestroyContext(kDisplay, fakeContext(1)), EGL_FALSE);
    EXPECT_EQ(vexEglTerminate(kDisplay), EGL_FALSE);
    EXPECT_EQ(vexgl::glGetError(), 0u);
    EXPECT_EQ(ring(), std::vector<EGLSurface>(4, EGL_NO_SURFACE));
    EXPECT_EQ(vexGLGetInt(3), -1);
    EXPECT_EQ(takeError(), (gl_test::Error{1, 1}));
}

// start() is never called here: the handle comes from the window service, so it is available
// without GL and follows that service's window from null to a real handle.
TEST_F(EglWithoutGL, TheNativeWindowIsTheWindowServices) {
    vexWindowFakeReset();
    EXPECT_EQ(vexGLGetNativeWindow(), nullptr) << "no window yet";
    ASSERT_EQ(vexServicesGet()->window->create(VEX_WINDOW_RGB565), 0);
    EXPECT_NE(vexGLGetNativeWindow(), nullptr);
    EXPECT_EQ(vexGLGetNativeWindow(), vexServicesGet()->window->nativeHandle());
    vexWindowFakeReset();
}

TEST_F(EglWithoutGL, GLsPauseCallbacksAreNotifiedOnlyWhenItSuspendsWithTheApplication) {
    for (const char *setting : {"1", "0"}) {
        SCOPED_TRACE(setting);
        // Drops the setting of the previous pass. GL was terminated there too, so each pass names
        // its libraries and starts again.
        vexConfigStandinClear();
        set("SysGlesSuspendWithApp", setting);
        libraries(2, FAKE_EGL, FAKE_GLES2);
        ASSERT_TRUE(start());
        // The hook is installed for both settings; only its answer differs, and after termination
        // that answer is false even where the setting was 1.
        ASSERT_NE(g_vexSuspendHooks.glActive, nullptr);
        EXPECT_EQ(g_vexSuspendHooks.glActive(), setting[0] == '1');
        vexDeviceTerminate(VEX_BIT_GL);
        EXPECT_FALSE(g_vexSuspendHooks.glActive()) << "the next image decides again";
    }
}

}  // namespace
