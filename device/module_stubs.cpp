// Modules that are not built yet: they start and end without doing anything,
// and their exports answer with their failure values. Each module's own
// source replaces its pair here when it lands.
#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("each module's own Init and Terminate replace its line here");

#define VEX_MODULE_STUB(M)             \
    int32_t vex##M##Init() { return 0; } \
    void vex##M##Terminate() {}

VEX_MODULE_STUB(Crypto)
VEX_MODULE_STUB(SecureStorage)
VEX_MODULE_STUB(Audio)
VEX_MODULE_STUB(Video)
