// The calling convention between a real image and the runtime, end to end:
// the ABI image runs through the whole loader in this process and calls the
// functions of a probe extension registered here. Each probe checks every
// argument word that arrives and answers with a known value that the image
// checks; each also notes where it ran (stack pointer alignment, the
// thread's own stack, the global lock), which the test compares with what
// the configuration asks for.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "device/device.h"
#include "device/ext.h"
#include "exec/global_lock.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "loader/export_abi.h"
#include "loader/fault_report.h"
#include "loader/globals.h"
#include "platform/services/services.h"
#include "probe_values.h"
#include "support/loader_run.h"


namespace {

namespace fs = std::filesystem;

// What one probe call saw.
struct ProbeCall {
    int32_t function;
    bool argumentsIntact;
    bool stackAligned;     // 8-byte aligned, as the procedure-call standard wants at a call
    bool onThreadStack;    // on the calling platform thread's own stack
    bool lockHeld;
};

constexpr int kMaxCalls = 64;
ProbeCall g_Calls[kMaxCalls];
std::atomic<int> g_CallCount;
// Whether the image's own stack (a local the image passes) lies on the
// calling thread's stack; -1 until a probe has seen it.
int g_ImageStackOnThread = -1;

// The stack pointer at the call of this function, which a function compiled
// to the procedure-call standard keeps 8-byte aligned at every call it makes.
extern "C" __attribute__((naked, noinline)) uintptr_t probeStackPointer() {
    asm volatile("mov r0, sp\n\tbx lr");
}

bool onThisThreadsStack(uintptr_t address) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void *low = nullptr;
    size_t size = 0;
    bool inside = false;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(low);
        inside = address >= base && address < base + size;
    }
    pthread_attr_destroy(&attr);
    return inside;
}

__attribute__((noinline)) void record(int32_t function, bool intact) {
    const uintptr_t sp = probeStackPointer();
    int i = g_CallCount.fetch_add(1);
    if (i >= kMaxCalls) return;
    g_Calls[i] = {function, intact, (sp & 7) == 0, onThisThreadsStack(sp), vexGlobalLockHeldByCaller()};
}

VEX_API int32_t probeWords(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5, int32_t w6,
                           int32_t w7, int32_t w8, int32_t w9, int32_t w10, int32_t w11) {
    const int32_t got[12] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11};
    bool intact = true;
    for (int i = 0; i < 12; ++i) intact = intact && got[i] == PROBE_WORD(i);
    record(PROBE_WORDS, intact);
    return intact ? PROBE_WORDS_RESULT : 0;
}

VEX_API double probeMixed(int32_t a, double b, int64_t c, float d, int32_t t0, int32_t t1, int32_t t2, int32_t t3,
                          int32_t t4) {
    const bool intact = a == PROBE_INT_A && b == PROBE_DOUBLE_B && c == PROBE_INT64_C && d == PROBE_FLOAT_D &&
                        t0 == PROBE_TAIL(0) && t1 == PROBE_TAIL(1) && t2 == PROBE_TAIL(2) && t3 == PROBE_TAIL(3) &&
                        t4 == PROBE_TAIL(4);
    record(PROBE_MIXED, intact);
    return intact ? PROBE_MIXED_RESULT : 0.0;
}

VEX_API int64_t probeFastInt64(int64_t a, int32_t b, int32_t c) {
    const bool intact = a == PROBE_FAST_A64 && b == PROBE_FAST_B && c == PROBE_FAST_C;
    record(PROBE_FAST_INT64, intact);
    return intact ? PROBE_FAST_INT64_RESULT : 0;
}

VEX_API float probeFastFloat(float a, float b, int32_t c, const volatile int32_t *imageLocal) {
    const bool intact = a == PROBE_FLOAT_A && b == PROBE_FLOAT_B && c == PROBE_FLOAT_C && imageLocal;
    g_ImageStackOnThread = onThisThreadsStack(reinterpret_cast<uintptr_t>(imageLocal)) ? 1 : 0;
    record(PROBE_FAST_FLOAT, intact);
    return intact ? PROBE_FAST_FLOAT_RESULT : 0.0f;
}

VEX_API double probeFastDouble(double a, double b) {
    const bool intact = a == PROBE_DOUBLE_A && b == PROBE_DOUBLE_B2;
    record(PROBE_FAST_DOUBLE, intact);
    return intact ? PROBE_FAST_DOUBLE_RESULT : 0.0;
}

VEX_API double probeNoLock(int32_t a, float b, double c, int64_t d) {
    const bool intact = a == PROBE_NOLOCK_A && b == PROBE_NOLOCK_B && c == PROBE_NOLOCK_C && d == PROBE_NOLOCK_D;
    record(PROBE_NOLOCK, intact);
    return intact ? PROBE_NOLOCK_RESULT : 0.0;
}

VEX_API int64_t probeFastNoLock(int32_t a, int32_t b) {
    const bool intact = a == PROBE_FAST_NOLOCK_A && b == PROBE_FAST_NOLOCK_B;
    record(PROBE_FAST_NOLOCK, intact);
    return intact ? PROBE_FAST_NOLOCK_RESULT : 0;
}

void *const kProbeFunctions[PROBE_COUNT] = {
    reinterpret_cast<void *>(&probeWords),      reinterpret_cast<void *>(&probeMixed),
    reinterpret_cast<void *>(&probeFastInt64),  reinterpret_cast<void *>(&probeFastFloat),
    reinterpret_cast<void *>(&probeFastDouble), reinterpret_cast<void *>(&probeNoLock),
    reinterpret_cast<void *>(&probeFastNoLock)};
constexpr uint32_t kFast = kVexExtFlagFast, kNoLock = kVexExtFlagNoLock;
const uint32_t kProbeFlags[PROBE_COUNT] = {0, 0, kFast, kFast, kFast, kNoLock, kFast | kNoLock};

// The registry starts anew for every image, with the runtime's modules:
// the probe is registered at each start, after the built-in extensions.
void registerProbe() {
    vexExtRegister(PROBE_EXTENSION, kProbeFunctions, sizeof kProbeFunctions, kProbeFlags, nullptr, nullptr, 0);
}

enum Mode { kDefault, kNoStackSwitch, kNoThunks };

struct Case {
    const char *image;  // under the built images
    Mode mode;
};

const char *const kModeNames[] = {"Default", "NoStackSwitch", "NoThunks"};

void PrintTo(const Case &c, std::ostream *os) { *os << c.image << " " << kModeNames[c.mode]; }

std::string caseName(const testing::TestParamInfo<Case> &info) {
    const char *const *modes = kModeNames;
    std::string name = fs::path(info.param.image).stem().string();
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (size_t i = name.find('_'); i != std::string::npos; i = name.find('_')) {
        name.erase(i, 1);
        if (i < name.size()) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    return name + modes[info.param.mode];
}

class AbiImage : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (vexFaultInstall_platform() != 0) GTEST_SKIP() << "no fault handler";
        dir_ = fs::temp_directory_path() / ("vex_abi_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        g_CallCount = 0;
        g_ImageStackOnThread = -1;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_P(AbiImage, EveryValueArrivesAndComesBack) {
    const Case &c = GetParam();
    fs::copy_file(fs::path(VEX_APPS_DIR) / c.image, dir_ / fs::path(c.image).filename());
    const char *const settings[] = {"", "SysStackSwitch = 0\n", "DisableThunks = 1\n"};
    std::ofstream(dir_ / "vex.kvf") << "[vex]\n" << settings[c.mode];

    std::string output;
    const int32_t code = vextest::runLoaderIn(dir_, output, registerProbe);
    EXPECT_EQ(code, PROBE_IMAGE_OK) << output;
    EXPECT_NE(output.find("abi: every value arrived and came back\n"), std::string::npos) << output;

    // Three rounds of every probe, in table order.
    ASSERT_EQ(g_CallCount.load(), 3 * PROBE_COUNT) << output;
    const bool thunks = c.mode != kNoThunks;
    for (int i = 0; i < 3 * PROBE_COUNT; ++i) {
        const ProbeCall &call = g_Calls[i];
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(call.function, i % PROBE_COUNT);
        EXPECT_TRUE(call.argumentsIntact);
        EXPECT_TRUE(call.stackAligned);
        // Runtime code runs on the thread's own stack: the thunk's loader
        // stack, or the only stack there is.
        EXPECT_TRUE(call.onThreadStack);
        EXPECT_EQ(call.lockHeld, thunks && !(kProbeFlags[call.function] & kNoLock));
    }
    // The image itself runs on a game stack only by default.
    EXPECT_EQ(g_ImageStackOnThread, c.mode == kDefault ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(BothStatesEachMode, AbiImage,
                         testing::Values(Case{"abi/abi.vex", kDefault}, Case{"abi/abi.vex", kNoStackSwitch},
                                         Case{"abi/abi.vex", kNoThunks}, Case{"abi/abi_thumb.vex", kDefault},
                                         Case{"abi/abi_thumb.vex", kNoStackSwitch},
                                         Case{"abi/abi_thumb.vex", kNoThunks}),
                         caseName);

}  // namespace
