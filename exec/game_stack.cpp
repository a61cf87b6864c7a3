// Application code on a game stack: a fibre of the calling thread whose
// stack the application's code runs on, entered from the thread's own stack,
// which meanwhile serves as the loader stack for the runtime calls the
// application makes.
#include <cstdint>

#include "exec/fibre.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"

namespace {

// Lives in vexStackSwitchThreadNew's frame, which stays put while the fibre
// runs.
struct StartBlock {
    vexAppEntryFunc entry;
    void *arg;
};

// The fibre's start function. The parent is suspended inside the join: its
// saved stack pointer is where runtime code called from the entry starts.
int32_t fibre_wrapper(void *arg) {
    const StartBlock *start = static_cast<const StartBlock *>(arg);
    vexFibre *self = vexFibreGetCurrent();
    vexStackSwitchSetLoaderStack(self->parent->savedSp);
    int32_t result = start->entry(start->arg);
    vexAppThreadCleanup(false, false);
    return result;
}

constexpr uint32_t kPage = 4096;

}  // namespace

bool vexGameStackInForce() {
#if defined(__arm__)
    // With thunks off nothing would bring runtime calls back to the loader
    // stack: runtime code would run on the game stack, too small for it.
    return vexStackSwitchIsEnabled() && vexStackSwitchThunksEnabled() && vexStackSwitchGetTLS();
#else
    return false;
#endif
}

int32_t vexStackSwitchThreadNew(vexAppEntryFunc entry, void *arg, uint32_t stackSize, void *stackBuffer, bool *ok) {
    bool spare;
    if (!ok) ok = &spare;
    *ok = false;
    if (!entry || stackSize < kVexGameStackMin || stackSize > kVexGameStackMax) return 0;

    // A caller's buffer is used inside its own bounds: the base aligned up
    // and the end aligned down to what the standard asks of a stack.
    uint8_t *base = nullptr;
    uint32_t size = stackSize;
    if (stackBuffer) {
        const uintptr_t from = (reinterpret_cast<uintptr_t>(stackBuffer) + 7) & ~uintptr_t{7};
        const uintptr_t end = (reinterpret_cast<uintptr_t>(stackBuffer) + stackSize) & ~uintptr_t{7};
        if (end < from || end - from < kVexGameStackMin) return 0;
        base = reinterpret_cast<uint8_t *>(from);
        size = static_cast<uint32_t>(end - from);
    } else {
        // Whole pages, so the stack's top meets the guard page above it too.
        size = (stackSize + kPage - 1) & ~(kPage - 1);
    }

    if (!vexGameStackInForce()) {
        *ok = true;
        return entry(arg);
    }

    StartBlock start{entry, arg};
    // The runtime's own stacks get a guard page below, so that an overflow
    // faults instead of running into whatever lies beneath.
    vexFibre *fibre = vexFibreCreate(fibre_wrapper, static_cast<int32_t>(size), &start, base, base == nullptr);
    if (!fibre) return 0;

    vexStackSwitchTLS *record = vexStackSwitchGetTLS();
    void *const outerTop = record->gameStackTop;
    void *const outerBottom = record->gameStackBottom;
    void *const outerLoader = record->loaderStack;
    void *const outerGame = record->gameStack;
    const uint8_t outerInLoader = record->inLoader;
    record->gameStackBottom = fibre->stackBase;
    record->gameStackTop = static_cast<uint8_t *>(fibre->stackBase) + size;
    const int32_t result = vexFibreJoin(fibre);

    // The stack is gone: the record and the shared cache go back to what
    // they were, so that no thunk takes the freed range for a live stack.
    // An entry left through the image's exit comes back here from inside a
    // runtime call, as if that call had returned.
    record->gameStackBottom = outerBottom;
    record->gameStackTop = outerTop;
    vexStackSwitchSetGameStack(outerGame);
    if (!outerInLoader) vexStackSwitchExitLoaderStack();
    vexStackSwitchSetLoaderStack(outerLoader);
    // Reporting the thread's end is its caller's part (the thread core, or
    // the loader for the image's main thread).
    *ok = true;
    return result;
}
