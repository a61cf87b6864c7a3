// The surface module: the application's pixel buffer (the application
// surface) and the window's buffer (the device surface) it is shown in. The
// window's buffer has the platform's size, pixel format and orientation; the
// application surface may have another format and may stand turned against
// it. Each show copies the one into the other and posts the window.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/pixel.h"

// Orientation locks: 1 and 3 keep the screen portrait, 2 and 4 landscape.
enum : int32_t {
    VEX_SURFACE_LOCK_FREE = 0,
    VEX_SURFACE_LOCK_PORTRAIT = 1,
    VEX_SURFACE_LOCK_LANDSCAPE = 2,
    VEX_SURFACE_LOCK_FIXED_PORTRAIT = 3,
    VEX_SURFACE_LOCK_FIXED_LANDSCAPE = 4,
};

// The callbacks the module raises (module number 2): the copy-up, which a
// callback may take over, and a new screen size. Type 2 is registered but
// never raised here.
enum : int32_t { VEX_SURFACE_CB_COPYUP = 0, VEX_SURFACE_CB_SCREEN_SIZE = 1, VEX_SURFACE_CB_TYPES = 3 };

// The data of a copy-up callback.
struct vexSurfaceCopyupRecord {
    vexSurfaceInfo source;
    vexSurfaceInfo destination;
    int32_t x, y, width, height;
    int32_t reserved;  // always 0
};

// The data of a screen-size callback: the application surface after the
// change.
struct vexSurfaceScreenSizeRecord {
    uint8_t sameSize;  // 0 when a new window size came with this notification
    uint8_t padding[3];
    int32_t width, height;
    int32_t direction;  // the device's
    int32_t pitch;
};

struct vexSurfaceGlobalsRecord {
    // A size the OS thread has seen, for the application thread to apply.
    std::atomic<uint8_t> pendingChange;
    std::atomic<int32_t> pendingWidth, pendingHeight, pendingPitch;
    uint8_t ownsBuffer;        // app.data was allocated here
    uint8_t ownsDoubleBuffer;  // doubleBuffer.data was allocated here
    uint8_t separateBuffer;    // app.data is not the window's buffer
    int32_t blitDirection;           // the one in force, 0-3
    int32_t deviceBlitDirection;     // the display's last notified; 0 where the window system turns
    int32_t requestedBlitDirection;  // as the application set it up, 0-4
    vexSurfaceInfo app;
    vexSurfaceInfo device;
    vexSurfaceInfo doubleBuffer;
    uint8_t locked;  // the application has taken the pointer since the last show
    // What changed since the last show; x1 and y1 exclusive. dirtyX0 -1:
    // nothing said, the whole surface is copied.
    int32_t dirtyX0, dirtyY0, dirtyX1, dirtyY1;
    int32_t orientationLock;
    int32_t doubleBufferEnabled;
    // One application buffer kept back for a set-up that wants it again.
    int32_t cacheValid;
    vexSurfaceInfo cache;
    void *screenBuffer;
    int32_t currentAngle;  // 0, 90, 180, 270
};
extern vexSurfaceGlobalsRecord vexSurfaceGlobals;

// The first standard screen dimension (128, 176, ... 2048, 4096) that is at
// least n; n itself above 4096.
int32_t vexSurfaceQuantise(int32_t n);

// After configuration is read: the orientation lock, DoubleBuffer, WinWidth
// and WinHeight, then the window. 0, or 1 when there is no usable window.
int32_t vexSurfaceReadConfig();
// The application surface's first width x bytes-per-pixel bytes of each row
// set to fill.
void vexSurfaceBlank(uint8_t fill);
// Copies the application surface into the window's buffer (or lets a
// copy-up callback do it); out receives the device surface.
void vexSurfaceCopyToNative(vexSurfaceInfo *out);
// A size the OS thread left: applied, 1; none, 0.
int32_t vexSurfaceApplyPendingChanges();
// A new window size. applyNow: at once; otherwise (the OS thread during a
// rotation) kept for the application thread, which is woken. Zero width or
// height: the device's; zero pitch: width x bytes per pixel.
void vexSurfaceSetSize(int32_t applyNow, int32_t width, int32_t height, int32_t pitch);
// The display turned to direction: the application surface is set up again
// and the screen-size callback raised.
void vexSurfaceNotifyRotate(int32_t direction, bool sizeChanged);
bool vexSurfaceIsPortraitOrientation();
bool vexSurfaceIsLandscapeOrientation();

// Angles are degrees: 0 and 180 stand landscape, 90 and 270 portrait.
// The blit direction of an angle: 90 gives 1, 180 2, 270 3, any other 0.
int32_t vexSurfaceAngleToBlitDir(int32_t angle);
// Whether the screen may stand at angle under lock: a portrait lock takes 90
// and 270, a landscape one 0 and 180, fixed portrait only 270, fixed
// landscape only 0; free (and any value that is no lock) takes every angle.
bool vexSurfaceAngleFitsOrientationLock(int32_t angle, int32_t lock);
// Where a lock puts the screen: 270 for the portrait locks, 0 for the rest.
int32_t vexSurfaceOrientationLockToAngle(int32_t lock);
uint32_t vexSurfaceConvertRGB_internal(uint8_t r, uint8_t g, uint8_t b);
// vexSurfaceSetup without the module check, for the module's own calls.
int32_t vexSurfaceSetup_internal(vexSurfacePixelType type, int32_t pitch, void *buffer, int32_t direction);

// Platform layer.
int32_t vexSurfaceInit_platform();
int32_t vexSurfaceReadConfig_platform();
void vexSurfaceTerminate_platform();
// Copies, punches the video hole and posts: 0, or 1 when the post failed.
int32_t vexSurfaceShow_platform();
// Posts the window without copying.
int32_t vexSurfacePost(int32_t punch);
// The application takes the pointer.
void vexSurfaceLock();
int32_t vexSurfaceSetDisplayID_platform(int32_t id);
// A new lock that the screen's angle breaks has the OS thread turn the
// window, without waiting for it. 0.
int32_t vexSurfaceSetOrientationLock_platform(int32_t lock);
// On the OS thread, from its loop between events: the turn a lock asked for,
// if one did (true).
bool vexSurfaceTurnForLock_platform();
// Before the window's buffer is made: where the screen stands, from the lock
// and the device's angle, and the window turned to it when the device stands
// across the lock (width and height, the display's, are then exchanged for
// the buffer). The device is told the angle. 0, or 1 when the window could
// not be turned.
int32_t vexSurfaceStartOrientation_platform(int32_t *width, int32_t *height);
// A pending size was applied: device takes the window's buffer now, and the
// buffer it replaces may go.
void vexSurfaceSizeApplied_platform(vexSurfaceInfo *device);
// On the OS thread: the window turns to angle. A quarter turn (while an
// application runs or a lock holds) exchanges the window's buffer for one of
// the turned size; without either the window keeps its side and only a half
// turn is carried out. The device is told the angle. 0, or 1 when the
// window's rotation could not be read or set.
int32_t vexSurfaceRotateToAngle(int32_t angle);
// On the OS thread, for a quarter turn: the application parked quietly, the
// window's buffer exchanged for one of the turned size (shown black once
// when the application was suspended, which the turn ends), the new size left
// for the application's next show, the application running again. 0, or 1
// when the window's buffer could not be had.
int32_t vexSurfaceDidRotate();
