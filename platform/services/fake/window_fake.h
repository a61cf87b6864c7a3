// Controls of the fake window backend, for tests and headless runs. The
// backend itself is vexWindowFake() in window.h. Every control may be called
// from any thread.
//
// The fake has displays of a size the test sets (one of 1024 x 600 unless
// told otherwise), one window, and one CPU buffer in pages of its own with an
// inaccessible page after it. A quarter turn (resizeBuffer) makes a new
// buffer; the one it replaces stays writable until retireBuffer, which fills
// it with kVexWindowFakePoison and makes it inaccessible, so a late write
// faults. The last kVexWindowFakeKept posted frames are kept, pixels copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kVexWindowFakeKept = 8;
constexpr uint8_t kVexWindowFakePoison = 0xDB;

// The backend's entries, for failures on request.
enum vexWindowFakeEntry : int32_t {
    VEX_WINDOW_FAKE_DISPLAY_COUNT,
    VEX_WINDOW_FAKE_DISPLAY_SIZE,
    VEX_WINDOW_FAKE_CREATE,
    VEX_WINDOW_FAKE_CREATE_BUFFER,
    VEX_WINDOW_FAKE_GET_BUFFER,
    VEX_WINDOW_FAKE_RESIZE_BUFFER,
    VEX_WINDOW_FAKE_RETIRE_BUFFER,
    VEX_WINDOW_FAKE_GET_ROTATION,
    VEX_WINDOW_FAKE_SET_ROTATION,
    VEX_WINDOW_FAKE_FILL,
    VEX_WINDOW_FAKE_POST,
    VEX_WINDOW_FAKE_SET_IDLE_MODE,
    VEX_WINDOW_FAKE_NATIVE_HANDLE,
    VEX_WINDOW_FAKE_ENTRIES
};

struct vexWindowFakeFrame {
    int32_t number;  // 1 for the first post since the last reset
    int32_t width, height, stride;
    int32_t pixelType;  // 0x422 for RGB565, 0x445 for the 32-bit formats
    std::vector<uint8_t> pixels;  // height x stride bytes, as posted
};

// One post or fill, in call order. A failed call is logged too.
struct vexWindowFakeCall {
    vexWindowFakeEntry entry;  // VEX_WINDOW_FAKE_POST or VEX_WINDOW_FAKE_FILL
    int32_t x, y, width, height;  // a post's rectangle
    uint8_t value;  // a fill's byte
    int32_t result;
};

// Back to the start: no window, no buffer (every buffer unmapped), no frames,
// no log, no failures, displays as the defaults, no frames directory.
void vexWindowFakeReset(void);

// The displays: how many (0 is allowed) and their size. For windows made
// after the call.
void vexWindowFakeSetDisplays(int32_t count, int32_t width, int32_t height);
// Bytes added to each row of buffers made after the call (negative makes a
// stride below the row, as a broken window system might report).
void vexWindowFakeSetStridePadding(int32_t bytes);

// The next `times` calls of entry fail (return 1; retireBuffer keeps the
// old buffers, nativeHandle answers null); a negative count fails every call
// until the reset.
void vexWindowFakeFail(vexWindowFakeEntry entry, int32_t times);

// Each post from now on also goes to dir as NNNNNN.png (the frame's number,
// six digits) and a line "number width height crc" in dir/frames.txt, the
// CRC-32 of the frame's RGB bytes in eight hex digits. The directory is made
// when missing; 0, or 1 when it cannot be made or written (nothing changes).
int32_t vexWindowFakeSetFramesDir(const char *dir);

// The kept frames, oldest first; the number of posts since the reset.
std::vector<vexWindowFakeFrame> vexWindowFakeFrames(void);
int32_t vexWindowFakePosts(void);
std::vector<vexWindowFakeCall> vexWindowFakeLog(void);

// The window's state: created (1) or not, the format it was made with, the
// rotation and the idle mode last set.
int32_t vexWindowFakeCreated(void);
int32_t vexWindowFakeFormat(void);
int32_t vexWindowFakeRotation(void);
int32_t vexWindowFakeIdleMode(void);
// Replaced buffers waiting for retireBuffer.
int32_t vexWindowFakeReplacedBuffers(void);

// The RGB bytes (3 per pixel, rows packed) of a frame, as the frames
// directory writes them.
std::vector<uint8_t> vexWindowFakeFrameRGB(const vexWindowFakeFrame &frame);
