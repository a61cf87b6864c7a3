// The fault handler: on SIGSEGV, SIGBUS, SIGILL and SIGFPE it writes the
// report to standard error and ends the process with 128 + the signal.
//
// It runs on the thread's alternate signal stack (the thread layer gives
// every thread it starts one, and installing gives one to the calling thread),
// so a fault on an exhausted or wild stack is still reported. Only
// async-signal-safe calls: write(2) and _exit(2).
#include <csignal>
#include <cstdint>

#include <ucontext.h>
#include <unistd.h>

#include "exec/thread_platform.h"
#include "loader/fault_report.h"
#include "platform/services/services.h"

// Where the linker put the executable's code.
extern "C" char __executable_start;
extern "C" char etext;

namespace {

struct FaultSignal {
    int number;
    const char *name;
};
const FaultSignal kFaultSignals[] = {
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
};

void onFault(int sig, siginfo_t *info, void *context) {
    vexFaultFacts f{};
    f.signal = sig;
    for (const FaultSignal &s : kFaultSignals)
        if (s.number == sig) f.signalName = s.name;
    f.address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    if (uc) {
#if defined(__arm__)
        f.pc = uc->uc_mcontext.arm_pc;
        // A return into Thumb code carries bit 0; the instruction is at the
        // even address.
        f.lr = uc->uc_mcontext.arm_lr & ~static_cast<uintptr_t>(1);
        f.hasLr = true;
#elif defined(__aarch64__)
        f.pc = uc->uc_mcontext.pc;
        f.lr = uc->uc_mcontext.regs[30];
        f.hasLr = true;
#elif defined(__x86_64__)
        f.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
        f.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#endif
    }
    char report[768];
    size_t n = vexFaultFormatReport(&f, report, sizeof report);
    vexWriteAll(STDERR_FILENO, report, n);
    _exit(vexFaultExitStatus(sig));
}

}  // namespace

int32_t vexFaultInstall_platform() {
    vexFaultSetRuntimeCode(reinterpret_cast<uintptr_t>(&__executable_start), reinterpret_cast<uintptr_t>(&etext));
    // The thread that installs may run into a fault as well.
    vexThreadSignalStackInit_platform();
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&sa.sa_mask);
    int32_t result = 0;
    for (const FaultSignal &s : kFaultSignals)
        if (sigaction(s.number, &sa, nullptr) != 0) result = 1;
    return result;
}
