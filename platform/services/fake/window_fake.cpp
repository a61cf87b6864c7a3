// The fake window backend: stands in until it keeps frames.
#include "device/standin.h"
#include "platform/services/window.h"

namespace {
VEX_STANDIN("the fake window keeps a buffer and the posted frames");
int32_t fail1(int32_t *) { return 1; }
int32_t failSize(int32_t, int32_t *, int32_t *) { return 1; }
int32_t failFormat(int32_t) { return 1; }
int32_t failWH(int32_t, int32_t) { return 1; }
int32_t failBuffer(vexWindowBuffer *) { return 1; }
void nothing() {}
int32_t failFill(uint8_t) { return 1; }
int32_t failPost(int32_t, int32_t, int32_t, int32_t) { return 1; }
void *noHandle() { return nullptr; }
const vexWindowBackend kFake = {"fake", fail1, failSize, failFormat, failWH, failBuffer, failWH, nothing,
                                fail1, failFormat, failFill, failPost, failFormat, noHandle};
}  // namespace

const vexWindowBackend *vexWindowFake(void) { return &kFake; }
