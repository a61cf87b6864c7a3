// Where a fault lies: in the image's code or data block, in a runtime
// function, or elsewhere. Everything the report reads is written before the
// image runs; a handler on the faulting thread reads it afterwards.
#include "loader/fault_report.h"

#include <algorithm>
#include <atomic>

#include "exports_decl.h"
#include "loader/export_info.h"
#include "loader/image.h"

namespace {

constexpr uintptr_t kNullPage = 4096;

struct Block {
    uintptr_t start;
    uintptr_t size;
};

struct FaultRegistry {
    std::atomic<bool> imageKnown;
    Block code, data;
    Block runtime;
    // The exports' addresses, ascending, and their table indices.
    uint32_t exportCount;
    uintptr_t exportAddress[kVexNumSymbols];
    uint16_t exportIndex[kVexNumSymbols];
};
FaultRegistry g_Fault;

// A function pointer's own address: on ARM bit 0 only says Thumb.
uintptr_t codeAddress(vexAnyFunc f) {
    uintptr_t a = reinterpret_cast<uintptr_t>(f);
#if defined(__arm__)
    a &= ~static_cast<uintptr_t>(1);
#endif
    return a;
}

void captureExports() {
    const vexAnyFunc *functions = g_ExportInfo.functions ? g_ExportInfo.functions : g_SymbolFunctions;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kVexNumSymbols; ++i) {
        if (!functions[i]) continue;
        g_Fault.exportAddress[n] = codeAddress(functions[i]);
        g_Fault.exportIndex[n] = static_cast<uint16_t>(i);
        ++n;
    }
    // Sorted by address, ties by index, so the lookup is one binary search.
    uint16_t order[kVexNumSymbols];
    for (uint32_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order, order + n, [](uint16_t a, uint16_t b) {
        if (g_Fault.exportAddress[a] != g_Fault.exportAddress[b]) return g_Fault.exportAddress[a] < g_Fault.exportAddress[b];
        return g_Fault.exportIndex[a] < g_Fault.exportIndex[b];
    });
    uintptr_t addr[kVexNumSymbols];
    uint16_t index[kVexNumSymbols];
    for (uint32_t i = 0; i < n; ++i) {
        addr[i] = g_Fault.exportAddress[order[i]];
        index[i] = g_Fault.exportIndex[order[i]];
    }
    std::copy(addr, addr + n, g_Fault.exportAddress);
    std::copy(index, index + n, g_Fault.exportIndex);
    g_Fault.exportCount = n;
}

bool inside(const Block &b, uintptr_t a) { return b.size != 0 && a >= b.start && a - b.start < b.size; }

// The output buffer: appends what fits and keeps the last byte for the line
// feed that ends the report.
struct Out {
    char *p;
    size_t size, n;
    void text(const char *s) {
        while (*s && n + 1 < size) p[n++] = *s++;
    }
    void hex(uintptr_t v, int minDigits) {
        char d[2 * sizeof v];
        int k = 0;
        do {
            d[k++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0 || k < minDigits);
        text("0x");
        while (k > 0 && n + 1 < size) p[n++] = d[--k];
    }
    void dec(int32_t v) {
        char d[12];
        int k = 0;
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            d[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) text("-");
        while (k > 0 && n + 1 < size) p[n++] = d[--k];
    }
    void endLine() {
        if (n < size) p[n++] = '\n';
    }
};

constexpr int kAddressDigits = 8;  // at least; a 64-bit build shows all it has

// Where a is: one of the image's blocks, a runtime function, or neither.
void describe(Out &o, uintptr_t a, bool code) {
    if (g_Fault.imageKnown.load(std::memory_order_acquire)) {
        if (inside(g_Fault.code, a)) {
            o.text("image code block +");
            o.hex(a - g_Fault.code.start, 1);
            return;
        }
        if (inside(g_Fault.data, a)) {
            o.text("image data block +");
            o.hex(a - g_Fault.data.start, 1);
            return;
        }
    }
    if (inside(g_Fault.runtime, a)) {
        // The nearest export at or below: the function holding a, unless a
        // lies in code of the runtime that is not exported.
        const uintptr_t *begin = g_Fault.exportAddress, *end = begin + g_Fault.exportCount;
        const uintptr_t *at = std::upper_bound(begin, end, a);
        if (at != begin && g_Fault.runtime.start <= at[-1]) {
            size_t i = static_cast<size_t>(at - 1 - begin);
            o.text("runtime function ");
            o.text(g_SymbolNames[g_Fault.exportIndex[i]]);
            o.text(" +");
            o.hex(a - at[-1], 1);
            return;
        }
        o.text("the runtime");
        return;
    }
    if (code) {
        o.text("the runtime");
    } else if (a < kNullPage) {
        o.text("no block of the image or the runtime (near address 0: a null pointer)");
    } else {
        o.text("no block of the image or the runtime");
    }
}

// One line: the label, the address, and where it lies.
void addressLine(Out &o, const char *label, uintptr_t a, bool code) {
    o.text(label);
    o.hex(a, kAddressDigits);
    o.text(": ");
    describe(o, a, code);
    o.endLine();
}

}  // namespace

void vexFaultRegisterImage(const QyVEX *image) {
    g_Fault.imageKnown.store(false, std::memory_order_release);
    if (!image) return;
    g_Fault.code = {reinterpret_cast<uintptr_t>(image->codeBlock), image->codeBlock ? image->codeBlockSize : 0u};
    g_Fault.data = {reinterpret_cast<uintptr_t>(image->dataBlock), image->dataBlock ? image->dataBlockSize : 0u};
    captureExports();
    g_Fault.imageKnown.store(true, std::memory_order_release);
}

void vexFaultClearImage() {
    g_Fault.imageKnown.store(false, std::memory_order_release);
    g_Fault.code = {};
    g_Fault.data = {};
}

void vexFaultSetRuntimeCode(uintptr_t start, uintptr_t end) {
    g_Fault.runtime = {start, end > start ? end - start : 0};
    if (g_Fault.exportCount == 0) captureExports();
}

size_t vexFaultFormatReport(const vexFaultFacts *f, char *buffer, size_t size) {
    Out o{buffer, size, 0};
    o.text("vexloader: the application faulted: ");
    o.text(f->signalName ? f->signalName : "signal");
    o.text(" (signal ");
    o.dec(f->signal);
    o.text(")");
    o.endLine();
    addressLine(o, "  address ", f->address, false);
    addressLine(o, "  pc ", f->pc, true);
    if (f->hasLr) addressLine(o, "  lr ", f->lr, true);
    o.text("vexloader: ending with exit status ");
    o.dec(vexFaultExitStatus(f->signal));
    o.endLine();
    return o.n;
}
