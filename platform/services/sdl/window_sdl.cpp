// The SDL window backend: stands in until SDL serves the desktop.
#include "device/standin.h"
#include "platform/services/window.h"

VEX_STANDIN("an SDL window on the OS thread serves a desktop run");
const vexWindowBackend *vexWindowSdl(void) { return nullptr; }
