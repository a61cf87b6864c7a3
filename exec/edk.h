// The services extensions are written against: registering themselves,
// their global data and error, callbacks, and work on the OS thread. Thin
// forwarders, so that an extension does not depend on the runtime's modules;
// the one choice they make is who owns a callback registered by code that is
// not an application thread.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "device/ext.h"
#include "exec/callbacks.h"
#include "exec/run_on_os.h"

void vexEdkRegister(const char *name, void *const *functions, uint32_t tableSize, const uint32_t *flags,
                    vexExtInitFunc init, vexExtTerminateFunc terminate, int32_t globalsSize);
void *vexEdkGlobalsGet(uint32_t extensionId);
void vexEdkErrorSet(uint32_t extensionId, int32_t code, int32_t priority);
int32_t vexEdkErrorGet(uint32_t extensionId);

// Owned by the calling application thread; on the OS thread serving a
// request, by the thread that made it; anywhere else refused with error 7
// (priority 1) on the device.
int32_t vexEdkCallbacksRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *userData,
                                bool unique);
int32_t vexEdkCallbacksRegisterInternal(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                        void *userData, bool unique);
int32_t vexEdkCallbacksUnRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                  void *specific);
int32_t vexEdkCallbacksEnqueue(int32_t device, int32_t callbackId, void *data, int32_t dataSize, void *specific,
                               bool oneShot, vexEventCompletion completionFn, void *completionData);

uint32_t vexEdkThreadRunOnOS(vexRunOnOSFunc fn, int32_t argCount, ...);
uint32_t vexEdkThreadRunOnOSV(vexRunOnOSFunc fn, int32_t argCount, va_list args);
