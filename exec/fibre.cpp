// Fibres: the module's start and end, and the per-thread blocks.
#include "exec/fibre.h"

#include "device/standin.h"
#include "exec/stack_switch.h"
#include "loader/globals.h"

int32_t vexFibreInit() {
    vexInitGlobals(VEX_GLOBALS_FIBRE, &vexFibreGlobals, sizeof vexFibreGlobals);
    return vexStackSwitchInit();
}

void vexFibreTerminate() {
    vexStackSwitchTerminate();
    vexFreeGlobals(VEX_GLOBALS_FIBRE, &vexFibreGlobals, sizeof vexFibreGlobals);
}

VEX_STANDIN("fibres with their own stacks and the ARM switch");
int32_t vexFibreInitTLS() { return 0; }
void vexFibreTermTLS() {}
vexFibre *vexFibreGetCurrent() { return nullptr; }
vexFibre *vexFibreGetMain() { return nullptr; }
vexFibre *vexFibreCreate(vexFibreStartFunc, int32_t, void *, void *, bool) { return nullptr; }
int32_t vexFibreJoin(vexFibre *) { return -1; }
void vexFibreExit(vexFibre *, int32_t) {}
bool vexFibreIsOwn(const vexFibre *) { return false; }
