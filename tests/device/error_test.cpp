// Error codes: per thread, per module, only while application code runs, and
// never from inside the runtime's own calls.
#include <gtest/gtest.h>

#include <thread>

#include "base/error_slots.h"
#include "exports_decl.h"
#include "support/runtime_fixture.h"

namespace {

// Records error codes through vexErrorSet_internal and reads them back through the modules' own
// getters. Each test runs on a thread that has a device record, where the codes are kept, and
// switches recording on with vexErrorEnable and off again before it ends. The cases cover the
// conditions under which a code is dropped, and the pending slot that takes it when the thread has
// no record.
class ErrorCodes : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
    }
};

TEST_F(ErrorCodes, AReadClearsTheCode) {
    vexErrorEnable();
    vexErrorSet_internal(VEX_MODULE_FILE, 1003, 2);
    // A peek leaves the code in place; the first get returns it and clears it, so the second get
    // gives 0.
    EXPECT_EQ(vexErrorPeek(VEX_MODULE_FILE, nullptr), 1003);
    EXPECT_EQ(vexFileGetError(), 1003);
    EXPECT_EQ(vexFileGetError(), 0);
    // Other modules keep their own slot.
    EXPECT_EQ(vexSocketGetError(), 0);
    vexErrorDisable();
}

TEST_F(ErrorCodes, NothingIsRecordedBeforeTheApplicationRuns) {
    // Set before recording is enabled, so the code is dropped rather than kept for later.
    vexErrorSet_internal(VEX_MODULE_DEVICE, 1, 1);
    vexErrorEnable();
    EXPECT_EQ(vexDeviceGetError(), 0);
    vexErrorDisable();
}

TEST_F(ErrorCodes, InternalCallsStaySilent) {
    vexErrorEnable();
    vexInternalCallBegin();
    vexErrorSet_internal(VEX_MODULE_CONFIG, 4, 0);
    EXPECT_EQ(vexDeviceGetTLS()->internalDepth, 1);
    vexInternalCallEnd();
    EXPECT_EQ(vexConfigGetError(), 0);
    // The same code as inside the internal call, now recorded because the depth is back to 0.
    vexErrorSet_internal(VEX_MODULE_CONFIG, 4, 0);
    EXPECT_EQ(vexConfigGetError(), 4);
    vexErrorDisable();
}

TEST_F(ErrorCodes, UnknownExtensionsAndLargeHashesRecordNothing) {
    vexErrorEnable();
    // The large values lie on both sides of the sign bit, where a signed comparison would go
    // wrong.
    for (uint32_t hash : {26u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        vexErrorSet_internal(hash, 1000, 0);
        EXPECT_EQ(vexErrorGet(hash), 0) << hash;
    }
    vexErrorDisable();
}

TEST_F(ErrorCodes, CodesArePerThreadAndAThreadWithoutARecordLeavesThemPending) {
    vexErrorEnable();
    vexErrorSet_internal(VEX_MODULE_TIMER, 2, 1);
    std::thread other([] {
        // No record on this thread: the error waits in the device record.
        vexErrorSet_internal(VEX_MODULE_SOUND, 8, 2);
        EXPECT_EQ(vexSoundGetError(), 0);
        EXPECT_EQ(vexTimerGetError(), 0);
    });
    other.join();
    EXPECT_EQ(g_vexErrorPending.module, VEX_MODULE_SOUND);
    EXPECT_EQ(g_vexErrorPending.code, 8);
    // The other thread's read returned 0 and did not clear this thread's code.
    EXPECT_EQ(vexTimerGetError(), 2);
    vexErrorDisable();
}

TEST_F(ErrorCodes, EveryErrorStringIsEmpty) {
    const char *(*const strings[])(void) = {
        vexDeviceGetErrorString, vexFileGetErrorString,     vexSurfaceGetErrorString,  vexAudioGetErrorString,
        vexPointerGetErrorString, vexDebugGetErrorString,   vexVideoGetErrorString,    vexMemoryGetErrorString,
        vexSoundGetErrorString,  vexSocketGetErrorString,   vexKeyboardGetErrorString, vexTimerGetErrorString,
        vexSecureStorageGetErrorString, vexVibraGetErrorString, vexConfigGetErrorString, vexGLGetErrorString,
        vexCompressionGetErrorString, vexCryptoGetErrorString, vexExtGetErrorString,   vexAccelerometerGetErrorString,
    };
    vexErrorEnable();
    // With a real error recorded, the empty strings cannot be put down to there being nothing to
    // report.
    vexErrorSet_internal(VEX_MODULE_DEVICE, 5, 1);
    for (auto fn : strings) EXPECT_STREQ(fn(), "");
    vexErrorDisable();
}

}  // namespace
