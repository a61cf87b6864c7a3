// The window's orientation: where it stands when its buffer is made, the
// lock the application sets, and the turns the OS thread carries out when the
// device turns. A half turn only changes the window's rotation; a quarter
// turn also exchanges the window's buffer for one of the turned size, which
// the application takes over at its next show.
//
// The OS thread exchanges the buffer while the application is parked: it
// suspends it quietly (no pause callbacks, no media stopped; GL's callbacks
// still come, as a GL surface must be made again), so nothing draws or shows
// while the window's record changes hands.
#include <atomic>
#include <utility>

#include "device/device.h"
#include "display/gl_state.h"
#include "display/surface.h"
#include "exec/run_on_os.h"
#include "platform/services/services.h"

namespace {

const vexWindowBackend *window() {
    const vexServices *s = vexServicesGet();
    return s ? s->window : nullptr;
}

// The surface module's lock and angle: the application thread sets the one
// and reads the other, the OS thread the other way round.
int32_t lockNow() { return std::atomic_ref<int32_t>(vexSurfaceGlobals.orientationLock).load(); }
void setLock(int32_t lock) { std::atomic_ref<int32_t>(vexSurfaceGlobals.orientationLock).store(lock); }
int32_t angleNow() { return std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).load(); }
void setAngle(int32_t angle) { std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).store(angle); }

bool portraitLock(int32_t lock) { return lock == VEX_SURFACE_LOCK_PORTRAIT || lock == VEX_SURFACE_LOCK_FIXED_PORTRAIT; }
bool landscapeLock(int32_t lock) {
    return lock == VEX_SURFACE_LOCK_LANDSCAPE || lock == VEX_SURFACE_LOCK_FIXED_LANDSCAPE;
}
bool portraitAngle(int32_t angle) { return angle == 90 || angle == 270; }
bool landscapeAngle(int32_t angle) { return angle == 0 || angle == 180; }

// The device's angle as the events backend keeps it.
int32_t deviceAngle() {
    const vexServices *s = vexServicesGet();
    return s && s->events && s->events->deviceAngle ? s->events->deviceAngle() : 0;
}
void tellDevice(int32_t angle) {
    const vexServices *s = vexServicesGet();
    if (s && s->events && s->events->setDeviceAngle) s->events->setDeviceAngle(angle);
}

// The angle a new lock asked for, -1 for none. The OS thread may take the
// request inside one of its waits, which serve requests; the turn waits
// itself, so it is carried out from the loop, between events.
std::atomic<int32_t> g_LockTurn{-1};

uint32_t lockTurnRequest(uint32_t angle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t, uint32_t) {
    g_LockTurn.store(static_cast<int32_t>(angle));
    return 0;
}

// With the application parked: a buffer of the exchanged size, its address
// for the surface module, and the size left for the application's next show.
// A suspended application shows nothing until it runs again, so the window
// is shown black meanwhile; the application's own picture comes with its
// show, which copies with the new size into the new buffer.
int32_t exchangeBuffer(const vexWindowBackend *w, bool showBlack) {
    vexWindowBuffer was = {};
    if (w->getBuffer(&was) != 0) return 1;
    if (w->resizeBuffer(was.height, was.width) != 0) return 1;
    vexWindowBuffer now = {};
    if (w->getBuffer(&now) != 0 || !now.data) return 1;
    if (vexDeviceIsInitialised(VEX_BIT_SURFACE)) {
        vexSurfaceGlobals.device.data = now.data;
        vexSurfaceSetSize(0, was.height, was.width, now.stride);
    }
    if (showBlack && w->fill(0) == 0) w->post(0, 0, now.width, now.height);
    return 0;
}

}  // namespace

int32_t vexSurfaceAngleToBlitDir(int32_t angle) {
    switch (angle) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

bool vexSurfaceAngleFitsOrientationLock(int32_t angle, int32_t lock) {
    switch (lock) {
    case VEX_SURFACE_LOCK_PORTRAIT: return portraitAngle(angle);
    case VEX_SURFACE_LOCK_LANDSCAPE: return landscapeAngle(angle);
    case VEX_SURFACE_LOCK_FIXED_PORTRAIT: return angle == 270;
    case VEX_SURFACE_LOCK_FIXED_LANDSCAPE: return angle == 0;
    default: return true;
    }
}

int32_t vexSurfaceOrientationLockToAngle(int32_t lock) { return portraitLock(lock) ? 270 : 0; }

int32_t vexSurfaceStartOrientation_platform(int32_t *width, int32_t *height) {
    const int32_t lock = lockNow();
    int32_t angle = deviceAngle();
    if (vexSurfaceAngleFitsOrientationLock(angle, lock)) {
        setAngle(angle);
    } else {
        // The display stands across the lock: the buffer is made turned.
        if ((landscapeLock(lock) && portraitAngle(angle)) || (portraitLock(lock) && landscapeAngle(angle)))
            std::swap(*width, *height);
        angle = vexSurfaceOrientationLockToAngle(lock);
        setAngle(angle);
        const vexWindowBackend *w = window();
        if (!w || w->setRotation(angle) != 0) return 1;
    }
    tellDevice(angle);
    return 0;
}

int32_t vexSurfaceSetOrientationLock_platform(int32_t lock) {
    if (lock == lockNow()) return 0;
    setLock(lock);
    if (lock != VEX_SURFACE_LOCK_FREE && !vexSurfaceAngleFitsOrientationLock(angleNow(), lock)) {
        // The OS thread turns the window; it parks this thread to do so, so
        // nobody waits here for it.
        vexThreadRunOnOSAsync(lockTurnRequest, 1, static_cast<uint32_t>(vexSurfaceOrientationLockToAngle(lock)));
    }
    return 0;
}

bool vexSurfaceTurnForLock_platform() {
    const int32_t angle = g_LockTurn.exchange(-1);
    if (angle < 0) return false;
    vexSurfaceRotateToAngle(angle);
    return true;
}

int32_t vexSurfaceRotateToAngle(int32_t angle) {
    const vexWindowBackend *w = window();
    int32_t rotation = 0;
    if (!w || w->getRotation(&rotation) != 0) return 1;
    const int32_t turn = angle > rotation ? angle - rotation : rotation - angle;
    if (turn == 90 || turn == 270) {
        // Without an application to take the new size, and without a lock
        // that wants it, the window keeps its side.
        if (vexDeviceGlobals.appRunning || lockNow() != VEX_SURFACE_LOCK_FREE) {
            vexSurfaceDidRotate();
        } else {
            angle = rotation;
        }
    }
    if (w->setRotation(angle) != 0) return 1;
    tellDevice(angle);
    setAngle(angle);
    return 0;
}

int32_t vexSurfaceDidRotate() {
    vexDeviceGlobalsRecord &d = vexDeviceGlobals;
    const vexWindowBackend *w = window();
    if (!w) return 1;
    // A turn while the application is suspended ends that suspension: it is
    // resumed here, parked quietly for the turn and then runs again.
    const bool wasSuspended = d.suspendSignalled != 0;
    if (wasSuspended) vexDeviceSignalResume(true);
    const uint8_t glBefore = g_vexGLSuspendWithApp.load();
    d.quietSuspend = 1;
    g_vexGLSuspendWithApp = 1;
    vexDeviceSignalSuspend(true);
    const int32_t result = exchangeBuffer(w, wasSuspended);
    vexDeviceSignalResume(true);
    g_vexGLSuspendWithApp = glBefore;
    d.quietSuspend = 0;
    return result;
}
