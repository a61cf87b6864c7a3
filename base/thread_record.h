// The records a thread known to the runtime carries: its device record
// (error slots, yield and suspend state) and the pointers through which the
// thread core, the stack switch and the device module find theirs. Every
// module may include this; it includes no module.
#pragma once

#include <atomic>
#include <cstdint>

// Module numbers with an error slot of their own in the device record.
constexpr uint32_t kVexBuiltinModules = 26;

// The per-thread device record of a thread registered with the runtime.
struct vexDeviceTLSRecord {
    void *currentCall;
    uint32_t trace[2];
    int32_t errorEnable;
    uint8_t internalDepth;
    int32_t errorCode[kVexBuiltinModules];
    int32_t errorPriority[kVexBuiltinModules];
    // Other threads end this thread's yield, read its wait for an event and
    // see whether it is inside the suspend.
    std::atomic<uint8_t> unyield;
    std::atomic<uint8_t> yieldUntilEventDepth;
    uint8_t inMediaCall;
    uint8_t inSuspend;
    std::atomic<uint8_t> suspendMark;
    uint8_t insideYield;
    void *wakeSem;
};

struct vexStackSwitchTLS;  // exec/stack_switch.h
struct _vexThread;         // exec/thread.h

// Where the calling thread's records hang. One per thread, reached without
// a call; the call thunks read `stackSwitch` through the thread pointer, so
// it stays the first member.
struct vexThreadRecords {
    vexStackSwitchTLS *stackSwitch;
    vexDeviceTLSRecord *device;
    _vexThread *thread;
    void *tlsBlock;
    // Set by a thread that calls the application's sound callbacks directly:
    // runtime calls made within 4096 bytes below it run without a stack
    // switch and without the lock. Per thread, so output and recording
    // threads do not overwrite each other's.
    void *noSwitchMarker;
};
extern thread_local vexThreadRecords t_vexThreadRecords;

inline vexDeviceTLSRecord *vexDeviceGetTLS() { return t_vexThreadRecords.device; }
inline void vexDeviceSetTLS(vexDeviceTLSRecord *record) { t_vexThreadRecords.device = record; }
