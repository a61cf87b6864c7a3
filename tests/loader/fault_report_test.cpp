// The fault report: where an address lies, how the report reads, and the
// handler that writes it and ends the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "exports_decl.h"
#include "loader/export_info.h"
#include "loader/fault_report.h"
#include "loader/image.h"

namespace {

uintptr_t addressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

uintptr_t exportAddress(uint32_t index) {
    uintptr_t a = reinterpret_cast<uintptr_t>(g_SymbolFunctions[index]);
#if defined(__arm__)
    // Bit 0 of a function pointer marks Thumb code and is no part of the address: 0x8001 means
    // code at 0x8000. Left in, it would put the pc one byte past the function's start, where the
    // test expects +0x0.
    a &= ~static_cast<uintptr_t>(1);
#endif
    return a;
}

// A name that is not found gives kVexNumSymbols, one past the last valid index, so check the
// result before indexing with it.
uint32_t exportNamed(const char *name) {
    for (uint32_t i = 0; i < kVexNumSymbols; ++i)
        if (std::strcmp(g_SymbolNames[i], name) == 0) return i;
    return kVexNumSymbols;
}

// Stands in for a loaded image with two plain buffers. Their bytes are never filled or run; the
// tests use their addresses alone.
class FaultReport : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = QyVEX{};
        image_.codeBlock = code_;
        image_.codeBlockSize = sizeof code_;
        image_.dataBlock = data_;
        image_.dataBlockSize = sizeof data_;
        vexFaultRegisterImage(&image_);
        // The runtime's code: from the lowest export to well past the highest.
        uintptr_t lo = UINTPTR_MAX, hi = 0;
        for (uint32_t i = 0; i < kVexNumSymbols; ++i) {
            uintptr_t a = exportAddress(i);
            if (a < lo) lo = a;
            if (a > hi) hi = a;
        }
        // Starting 16 bytes below the lowest export leaves addresses that are runtime code but
        // belong to no export. The table holds starts and no sizes, so the upper end allows 4096
        // bytes for the body of the highest one.
        runtimeStart_ = lo - 16;
        vexFaultSetRuntimeCode(runtimeStart_, hi + 4096);
    }
    void TearDown() override {
        // Both registrations live outside the fixture and would otherwise still describe image_
        // after it is gone.
        vexFaultClearImage();
        vexFaultSetRuntimeCode(0, 0);
    }
    static std::string report(int32_t sig, const char *name, uintptr_t address, uintptr_t pc, uintptr_t lr,
                              bool hasLr) {
        vexFaultFacts f{sig, name, address, pc, lr, hasLr};
        char buf[1024];
        size_t n = vexFaultFormatReport(&f, buf, sizeof buf);
        // Built from the returned length, so the text need not end in a NUL.
        return std::string(buf, n);
    }
    // The text after "pc 0x...: " for a pc.
    static std::string wherePc(uintptr_t pc) {
        std::string r = report(11, "SIGSEGV", 0, pc, 0, false);
        // Look for the pc line first: the line "faulted: SIGSEGV" before it holds a ": " too. From
        // "  pc 0x00000001: the runtime" this returns "the runtime".
        size_t at = r.find("  pc ");
        size_t colon = r.find(": ", at);
        return r.substr(colon + 2, r.find('\n', colon) - colon - 2);
    }
    alignas(8) uint8_t code_[256];
    alignas(8) uint8_t data_[128];
    QyVEX image_;
    uintptr_t runtimeStart_ = 0;
};

TEST_F(FaultReport, SaysWhereAnAddressLies) {
    const uint32_t getInt = exportNamed("vexDebugGetInt");
    ASSERT_LT(getInt, kVexNumSymbols);
    const struct {
        uintptr_t pc;
        std::string where;
    } cases[] = {
        {addressOf(code_), "image code block +0x0"},
        {addressOf(code_) + 0x1c, "image code block +0x1c"},
        {addressOf(code_) + sizeof code_ - 1, "image code block +0xff"},
        {addressOf(data_) + 0x40, "image data block +0x40"},
        {exportAddress(getInt), "runtime function vexDebugGetInt +0x0"},
        // Runtime code below every export, and code outside the runtime.
        {runtimeStart_, "the runtime"},
        {1, "the runtime"},
    };
    // A pc in no known block is still called "the runtime", as the row for pc 1 shows; a fault
    // address in none gets a wording of its own, tested below.
    for (const auto &c : cases) EXPECT_EQ(wherePc(c.pc), c.where) << std::hex << c.pc;
    // Just past the code block is not the image's.
    EXPECT_NE(wherePc(addressOf(code_) + sizeof code_).rfind("image code block", 0), 0u);
}

TEST_F(FaultReport, ReadsAsOneLinePerFact) {
    // The exit status in the last line is 128 plus the signal: 7 gives 135 here, and 4 gives 132
    // further down.
    std::string r = report(7, "SIGBUS", 0x44, addressOf(code_) + 8, addressOf(code_) + 0x20, true);
    char pc[64], lr[64];
    std::snprintf(pc, sizeof pc, "  pc 0x%08jx: image code block +0x8\n", static_cast<uintmax_t>(addressOf(code_) + 8));
    std::snprintf(lr, sizeof lr, "  lr 0x%08jx: image code block +0x20\n",
                  static_cast<uintmax_t>(addressOf(code_) + 0x20));
    EXPECT_EQ(r, std::string("vexloader: the application faulted: SIGBUS (signal 7)\n"
                             "  address 0x00000044: no block of the image or the runtime (near address 0: a null "
                             "pointer)\n") +
                     pc + lr + "vexloader: ending with exit status 135\n");
    // Away from address 0, and with no return address to tell.
    r = report(4, "SIGILL", 0x12345678, 1, 0, false);
    // The newline right after "runtime" proves that the null pointer hint is absent this far from
    // address 0.
    EXPECT_NE(r.find("  address 0x12345678: no block of the image or the runtime\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("  lr "), std::string::npos) << r;
    EXPECT_NE(r.find("exit status 132\n"), std::string::npos) << r;
}

TEST_F(FaultReport, AnEndedImageIsNoLongerNamed) {
    // Before this call the same pc would read "image code block +0x4". TearDown clears once more,
    // so clearing twice has to work.
    vexFaultClearImage();
    EXPECT_EQ(wherePc(addressOf(code_) + 4), "the runtime");
}

TEST_F(FaultReport, ASmallBufferIsFilledAndEndsItsLine) {
    // Each size is shorter than the report. The first line takes 56 bytes, so 60 cuts into the
    // second line, 10 cuts into "vexloader:", and 1 leaves room for the newline alone. The whole
    // size counts as written, with no byte kept for a NUL.
    for (size_t size : {size_t{1}, size_t{10}, size_t{60}}) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        vexFaultFacts f{11, "SIGSEGV", 0x44, addressOf(code_), 0, false};
        size_t n = vexFaultFormatReport(&f, buf, size);
        EXPECT_EQ(n, size) << size;
        EXPECT_EQ(buf[n - 1], '\n') << size;
        EXPECT_EQ(buf[size], '#') << size;  // nothing past the buffer
    }
}

// The handler itself, in a child process: the report on standard error and
// 128 + the signal as the exit status.
TEST(FaultHandler, ReportsAWildStoreAndExitsWith128PlusTheSignal) {
    // The statement runs in a child, so neither the handler nor the fault touches the test
    // process. Volatile keeps the compiler from dropping the store. ExitedWithCode wants a normal
    // exit with 139, not death by the signal, and the pattern need match just part of standard
    // error.
    EXPECT_EXIT(
        {
            vexFaultInstall_platform();
            volatile uintptr_t target = 0x40;
            *reinterpret_cast<volatile int *>(target) = 1;
        },
        ::testing::ExitedWithCode(128 + SIGSEGV),
        "the application faulted: SIGSEGV \\(signal 11\\)\n  address 0x00000040: no block of the image");
}

}  // namespace
