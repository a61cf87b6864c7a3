// The socket-option extension, "vexSocketOpt" and its older name
// "vexExtSocketOpt": set and get, in that order, one table for both.
#include "device/ext.h"
#include "exports_decl.h"
#include "net/socket.h"
#include "vex/socket.h"

namespace {

const vexSocketOptFunctions kTable = {vexSocketSetOpt, vexSocketGetOpt};
const uint32_t kFlags[] = {0, 0};
static_assert(sizeof kFlags / sizeof kFlags[0] == sizeof kTable / sizeof(void *));

}  // namespace

void vexSocketOptRegisterExt() {
    for (const char *name : {VEX_SOCKET_OPT_EXT_NAME, VEX_SOCKET_OPT_EXT_OLD_NAME})
        vexExtRegister(name, reinterpret_cast<void *const *>(&kTable), sizeof kTable, kFlags, nullptr, nullptr, 0);
}
