// Reporting a fault of the application (a bad memory access, an illegal
// instruction, an arithmetic trap) before the process ends: the signal, the
// address, and where the address and the faulting instruction lie.
//
// The report is written from a signal handler, so everything it needs is
// captured beforehand into plain variables, and the formatting below calls
// nothing that allocates, locks or may not run in a handler.
#pragma once

#include <cstddef>
#include <cstdint>

struct QyVEX;

// The running image's blocks and the export table's function addresses,
// registered when the image starts and cleared when it ends.
void vexFaultRegisterImage(const QyVEX *image);
void vexFaultClearImage();

// Where the runtime's own code lies, [start, end); both 0 when unknown.
void vexFaultSetRuntimeCode(uintptr_t start, uintptr_t end);

// What the handler learned of a fault. lr is the return address at the
// fault, where the processor keeps one (hasLr).
struct vexFaultFacts {
    int32_t signal;
    const char *signalName;
    uintptr_t address;
    uintptr_t pc;
    uintptr_t lr;
    bool hasLr;
};

// Writes the report's lines into buffer (at most size bytes, always ended
// with a line feed when anything fits, never NUL-terminated) and returns the
// number of bytes written. Safe in a signal handler.
size_t vexFaultFormatReport(const vexFaultFacts *facts, char *buffer, size_t size);

// The exit status of a process that ended by a fault: 128 + the signal.
constexpr int32_t vexFaultExitStatus(int32_t signal) { return 128 + signal; }

// Platform layer: installs the handler for the fault signals, and gives the
// calling thread a stack for it if it has none. 0, or 1 when the handler
// could not be installed.
int32_t vexFaultInstall_platform();
