// Pausing the application while it has lost the focus, and letting it run
// again: the OS thread signals, the application thread runs the suspend
// sequence at its next yield slice (pause notifications, the other threads
// parked, the media stopped) and parks until the OS thread resumes it.
//
// The OS thread keeps running while one image is torn down and the next set
// up, so what it touches outlives the images: the two handshake semaphores
// are made once for the process, and the device record's flags are only
// reset under the handshake lock, which the OS side holds while it reads and
// writes them. A resume is counted (the resume epoch) so that one arriving
// while the application is still entering its suspend is seen there.
#include <atomic>
#include <mutex>

#include "base/error_slots.h"
#include "device/device.h"
#include "display/gl_state.h"
#include "exec/callbacks.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"

// GL's pause callbacks follow GL's flag from the start, module or not.
vexSuspendHooks g_vexSuspendHooks = {vexGLSuspendsWithApp, nullptr, nullptr, nullptr, nullptr,
                                     nullptr,              nullptr, nullptr, nullptr};
std::atomic<int32_t> g_vexHandshakeWaitMs{5000};
std::atomic<int32_t> g_vexHandshakeTimeouts{0};
void (*g_vexSuspendEntrySeam)();

namespace {

std::mutex g_HandshakeLock;
vexThreadSem_platform *g_SuspendedSem;
vexThreadSem_platform *g_ResumedSem;
// Counts the resumes since the process began.
std::atomic<uint32_t> g_ResumeEpoch{0};

void call(void (*hook)()) {
    if (hook) hook();
}

bool glActive() { return g_vexSuspendHooks.glActive && g_vexSuspendHooks.glActive(); }

// A pause or unpause notification, delivered now on the calling thread.
void notify(int32_t device, int32_t type) {
    vexCallbackEvent e = vexCallbackEventMake(device, type);
    int32_t result = 0;
    vexCallbacksNotifyEvent(&e, &result);
}

void drain(vexThreadSem_platform *sem) {
    vexInternalCallBegin();
    while (vexThreadSemWait_platform(sem, 0) == 0) {
    }
    vexInternalCallEnd();
}

// The OS thread waits for the application's answer while serving the work
// the application may need from it; a wait that reaches its bound is counted.
void awaitAnswer(vexThreadSem_platform *sem) {
    if (vexThreadRunOnOSWait(sem, g_vexHandshakeWaitMs) != 0) g_vexHandshakeTimeouts.fetch_add(1);
}

// Ends a pause: the flags cleared, the resume counted, the threads resumed.
// The caller holds the handshake lock.
void resumeLocked() {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    // Pending is cleared before the epoch moves: an application thread that
    // still saw it set reads the epoch only after this.
    g.suspendPending = 0;
    g.suspendSignalled = 0;
    g_ResumeEpoch.fetch_add(1);
    vexThreadResumeAll();
}

bool resumedSince(uint32_t epoch) { return g_ResumeEpoch.load() != epoch; }

}  // namespace

void vexDeviceHandshakeSetUp() {
    std::lock_guard<std::mutex> hold(g_HandshakeLock);
    if (!g_SuspendedSem) g_SuspendedSem = vexThreadSemCreate_platform(0);
    if (!g_ResumedSem) g_ResumedSem = vexThreadSemCreate_platform(0);
    vexDeviceGlobals.suspendedSem = g_SuspendedSem;
    vexDeviceGlobals.resumedSem = g_ResumedSem;
}

void vexDeviceHandshakeLock() { g_HandshakeLock.lock(); }
void vexDeviceHandshakeUnlock() { g_HandshakeLock.unlock(); }

void vexDeviceHandshakeEnd() {
    std::lock_guard<std::mutex> hold(g_HandshakeLock);
    // Whatever the OS thread still waits for will not come from this image.
    if (vexDeviceGlobals.suspendSignalled) {
        if (g_SuspendedSem) vexThreadSemPost_platform(g_SuspendedSem);
        if (g_ResumedSem) vexThreadSemPost_platform(g_ResumedSem);
    }
}

void vexDeviceSignalSuspend(bool wait) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    {
        std::lock_guard<std::mutex> hold(g_HandshakeLock);
        // Without a running application nobody would answer.
        if (g.suspendSignalled || !g.appRunning || !g_SuspendedSem) return;
        g.suspendSignalled = 1;
        drain(g_SuspendedSem);
        drain(g_ResumedSem);
        g.suspendPending = 1;
    }
    if (wait) awaitAnswer(g_SuspendedSem);
}

void vexDeviceSignalResume(bool wait) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    bool answer;
    {
        std::lock_guard<std::mutex> hold(g_HandshakeLock);
        if (!g.suspendSignalled) return;
        resumeLocked();
        answer = g.appRunning != 0;
    }
    if (wait && answer) awaitAnswer(g_ResumedSem);
}

void vexDeviceQuitWhilePaused() {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    std::lock_guard<std::mutex> hold(g_HandshakeLock);
    if (!g.suspendSignalled) return;
    // Paused or about to pause, the application runs again to see the quit;
    // and the OS thread need not wait for a pause that will not come.
    resumeLocked();
    if (g_SuspendedSem) vexThreadSemPost_platform(g_SuspendedSem);
}

void vexDeviceReleaseThread() {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t || !t->suspendMark) return;
    t->suspendMark = 0;
    t->inSuspend = 0;
    --vexDeviceGlobals.threadsInSuspend;
    if (g_SuspendedSem) vexThreadSemPost_platform(g_SuspendedSem);
}

void vexDeviceSuspendSequence(vexDeviceTLSRecord *t) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    const bool quiet = g.quietSuspend != 0;
    t->inSuspend = 1;
    if (!quiet) {
        g.pauseRequest = 1;
        g.deviceState = VEX_STATE_PAUSED;
        notify(VEX_MODULE_DEVICE, 0);
    }
    if (glActive()) notify(VEX_MODULE_GL, 0);
    t->suspendMark = 1;
    ++g.threadsInSuspend;
    vexDeviceSleepAndSuspend();
    t->suspendMark = 0;
    t->inSuspend = 0;
    if (glActive()) notify(VEX_MODULE_GL, 1);
    --g.threadsInSuspend;
    if (!quiet) notify(VEX_MODULE_DEVICE, 1);
    vexCallbacksDispatch();
    if (g.threadsInSuspend == 0 && g_ResumedSem) vexThreadSemPost_platform(g_ResumedSem);
}

void vexDeviceSleepAndSuspend() {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    const uint32_t epoch = g_ResumeEpoch.load();
    if (!g.suspendPending) {
        if (g.threadsInSuspend == 0 && g_ResumedSem) vexThreadSemPost_platform(g_ResumedSem);
        return;
    }
    vexThreadRemoveResumeSignal();
    if (vexThreadGetRemainingPauseThreads() > 0 || !g.suspendPending) {
        // Another thread pauses the application: wait with the others, unless
        // the pause is over already (a resume that came first posts nothing).
        if (std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load() != 0) vexThreadSuspend(true);
        return;
    }
    g.suspendPending = 0;
    if (g_vexSuspendEntrySeam) g_vexSuspendEntrySeam();
    const bool quiet = g.quietSuspend != 0;
    // A resume may come at any point from here on; the epoch tells.
    const bool stopped = !resumedSince(epoch);
    if (stopped) {
        if (!vexThreadSuspendAllOthers(kVexOthersPauseMs)) g_vexHandshakeTimeouts.fetch_add(1);
        vexCallbacksDispatch();
        if (!quiet) {
            call(g_vexSuspendHooks.soundSuspend);
            call(g_vexSuspendHooks.audioSuspend);
            call(g_vexSuspendHooks.videoSuspend);
            vexDeviceEnterSuspend_platform();
        }
    }
    if (g_SuspendedSem) vexThreadSemPost_platform(g_SuspendedSem);
    if (stopped) {
        // A resume after the epoch was read has either posted the park's
        // semaphore (it saw this suspend-all) or left the suspend-all for
        // this thread to end.
        if (!resumedSince(epoch)) vexThreadSuspend(true);
        else vexThreadResumeAll();
    }
    if (quiet) return;
    if (stopped) {
        if (!vexDeviceIsInitialised(VEX_BIT_DEVICE) || !g.quitRequest) {
            call(g_vexSuspendHooks.soundResume);
            call(g_vexSuspendHooks.audioResume);
            call(g_vexSuspendHooks.videoResume);
        }
        vexDeviceLeaveSuspend_platform();
    }
    call(g_vexSuspendHooks.keyboardClear);
    if (vexDeviceIsInitialised(VEX_BIT_SURFACE)) call(g_vexSuspendHooks.surfaceInvalidate);
    // A quit that came while paused keeps its state.
    g.deviceState = g.quitRequest ? VEX_STATE_QUITTING : VEX_STATE_RUNNING;
}
