// The fake window backend: a buffer in pages of its own, the frames posted
// from it, and the ways a window system fails, on request.
#include "platform/services/fake/window_fake.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/services/png_write.h"
#include "platform/services/window.h"

namespace {

// Imitates a window system with one window and one CPU buffer, all kept in a single state object
// under one lock. A caller goes through the table kFake: create, then createBuffer, then
// getBuffer, fill and post, which fail while there is no buffer. Resizing swaps in new pages and
// parks the old ones until retireBuffer poisons them. A post copies the buffer into a short queue
// of frames and, when a directory is set, into files. The vexWindowFake controls set up displays
// and failures beforehand and read the results afterwards.
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 600;

// A buffer's pages: an inaccessible page on each side of the data.
struct Mapping {
    uint8_t *base = nullptr;
    size_t total = 0;
    uint8_t *data = nullptr;
    size_t bytes = 0;
};

// Plain values: copying a Buffer copies the pointer, not the pages, and nothing is freed until
// unmap is called. stride is the figure reported to callers and can be less than a row.
struct Buffer {
    Mapping pages;
    int32_t width = 0, height = 0, stride = 0;
};

struct FakeWindow {
    std::mutex lock;
    int32_t displays = 1, displayWidth = kDefaultWidth, displayHeight = kDefaultHeight;
    int32_t stridePadding = 0;
    // Calls still to fail, by entry: 0 for none, a positive count that runs down, a negative one
    // that stays.
    int32_t failures[VEX_WINDOW_FAKE_ENTRIES] = {};
    bool created = false;
    int32_t format = 0;
    bool hasBuffer = false;
    Buffer current;
    std::vector<Mapping> replaced;  // still valid until retireBuffer
    std::vector<Mapping> retired;   // poisoned and inaccessible until the reset
    int32_t rotation = 0;
    int32_t idleMode = 0;
    int32_t posts = 0;
    std::deque<vexWindowFakeFrame> frames;
    std::vector<vexWindowFakeCall> log;
    std::string framesDir;
};

FakeWindow &state() {
    static FakeWindow *s = new FakeWindow;
    return *s;
}

size_t pageSize() {
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
}

int32_t bytesPerPixel(int32_t format) { return format == VEX_WINDOW_RGB565 ? 2 : 4; }

// vexWindowFakeFrameRGB tells two-byte pixels by the same 0x422, so the two must change together.
int32_t pixelTypeOf(int32_t format) { return format == VEX_WINDOW_RGB565 ? 0x422 : 0x445; }

bool mapBuffer(size_t bytes, Mapping *out) {
    const size_t page = pageSize();
    // Rounds up to whole pages; one guard page is added at each end. With 4096-byte pages, 1024 x
    // 600 at 4 bytes a pixel is 2457600 bytes: 600 data pages, 602 mapped. When the size is not a
    // multiple of the page, the rest of the last data page stays writable, so an overrun faults
    // only beyond it.
    const size_t dataPages = (bytes + page - 1) / page;
    const size_t total = (dataPages + 2) * page;
    void *p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    auto *base = static_cast<uint8_t *>(p);
    mprotect(base, page, PROT_NONE);
    mprotect(base + (dataPages + 1) * page, page, PROT_NONE);
    *out = {base, total, base + page, bytes};
    return true;
}

void unmap(Mapping &m) {
    if (m.base) munmap(m.base, m.total);
    m = Mapping{};
}

// Takes one failure of the entry when one is armed. Called under the lock.
bool failing(FakeWindow &s, vexWindowFakeEntry entry) {
    // The entries ask this before they check anything else, so a call that would have failed
    // anyway still uses up one armed failure. Armed with 2, two calls fail and the third goes
    // through.
    int32_t &n = s.failures[entry];
    if (n == 0) return false;
    if (n > 0) --n;
    return true;
}

int32_t rowBytes(const Buffer &b, int32_t format) { return b.width * bytesPerPixel(format); }

// Bytes from one row to the next in the memory the fake made: the stride,
// or the row itself when the stride reported is smaller.
int32_t rowStep(const Buffer &b, int32_t format) {
    // At 1024 pixels of 2 bytes a row is 2048 bytes. Padding of 64 gives a stride and step of
    // 2112; padding of -64 reports a stride of 1984 but the step stays 2048, so the memory still
    // holds full rows.
    const int32_t row = rowBytes(b, format);
    return b.stride > row ? b.stride : row;
}

bool makeBuffer(FakeWindow &s, int32_t width, int32_t height, Buffer *out) {
    // The limit keeps the sizes in hand: 16384 pixels of 4 bytes make a row of 65536 bytes, 1 GiB
    // for the whole buffer before padding.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    Buffer b;
    b.width = width;
    b.height = height;
    b.stride = width * bytesPerPixel(s.format) + s.stridePadding;
    const size_t bytes = static_cast<size_t>(rowStep(b, s.format)) * static_cast<size_t>(height);
    // *out is written only on success, so a resize that cannot get memory leaves the current
    // buffer in use.
    if (!mapBuffer(bytes, &b.pages)) return false;
    *out = b;
    return true;
}

// Runs inside fakePost with the lock held, so files and list lines come in post order; it must not
// call anything that takes the lock again, as std::mutex is not recursive.
void writeFrameFiles(FakeWindow &s, const vexWindowFakeFrame &frame) {
    const std::vector<uint8_t> rgb = vexWindowFakeFrameRGB(frame);
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.png", frame.number);
    vexPngWriteRGB((s.framesDir + name).c_str(), frame.width, frame.height, rgb.data());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), rgb.data(), static_cast<uInt>(rgb.size()));
    // Opened and closed for each frame, so a finished line does not wait in stdio's buffer for the
    // next post. A list that cannot be opened costs the line, not the post.
    if (FILE *f = std::fopen((s.framesDir + "/frames.txt").c_str(), "a")) {
        std::fprintf(f, "%d %d %d %08lx\n", frame.number, frame.width, frame.height, static_cast<unsigned long>(crc));
        std::fclose(f);
    }
}

int32_t fakeDisplayCount(int32_t *count) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_DISPLAY_COUNT) || !count) return 1;
    *count = s.displays;
    return 0;
}

int32_t fakeDisplaySize(int32_t index, int32_t *width, int32_t *height) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_DISPLAY_SIZE) || index < 0 || index >= s.displays || !width || !height) return 1;
    *width = s.displayWidth;
    *height = s.displayHeight;
    return 0;
}

int32_t fakeCreate(int32_t format) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_CREATE)) return 1;
    // A second create succeeds but keeps the first format.
    if (s.created) return 0;
    if (s.displays < 1) return 1;
    s.created = true;
    s.format = format;
    return 0;
}

int32_t fakeCreateBuffer(int32_t width, int32_t height) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_CREATE_BUFFER) || !s.created) return 1;
    // Likewise an existing buffer is kept at its size, whatever is asked; only fakeResizeBuffer
    // changes it.
    if (s.hasBuffer) return 0;
    if (!makeBuffer(s, width, height, &s.current)) return 1;
    s.hasBuffer = true;
    return 0;
}

int32_t fakeGetBuffer(vexWindowBuffer *out) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_GET_BUFFER) || !s.hasBuffer || !out) return 1;
    *out = {s.current.pages.data, s.current.width, s.current.height, s.current.stride, s.format};
    return 0;
}

int32_t fakeResizeBuffer(int32_t width, int32_t height) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_RESIZE_BUFFER) || !s.hasBuffer) return 1;
    // Made before the old pages are let go, so a failure changes nothing. The new pages start as
    // zeros; the old picture is not carried over.
    Buffer next;
    if (!makeBuffer(s, width, height, &next)) return 1;
    s.replaced.push_back(s.current.pages);
    s.current = next;
    return 0;
}

void fakeRetireBuffer(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Retiring has no result: a failure on request keeps the old buffers.
    if (failing(s, VEX_WINDOW_FAKE_RETIRE_BUFFER)) return;
    // Poison first, then close: after PROT_NONE the memset itself would fault. The pages stay
    // mapped so that no later mapping can land on these addresses and swallow a late write.
    for (Mapping &m : s.replaced) {
        std::memset(m.data, kVexWindowFakePoison, m.bytes);
        mprotect(m.base, m.total, PROT_NONE);
        s.retired.push_back(m);
    }
    s.replaced.clear();
}

int32_t fakeGetRotation(int32_t *degrees) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_GET_ROTATION) || !s.created || !degrees) return 1;
    *degrees = s.rotation;
    return 0;
}

int32_t fakeSetRotation(int32_t degrees) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_SET_ROTATION) || !s.created) return 1;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return 1;
    s.rotation = degrees;
    return 0;
}

int32_t fakeFill(uint8_t value) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    vexWindowFakeCall call{VEX_WINDOW_FAKE_FILL, 0, 0, 0, 0, value, 1};
    if (!failing(s, VEX_WINDOW_FAKE_FILL) && s.hasBuffer) {
        std::memset(s.current.pages.data, value, s.current.pages.bytes);
        call.result = 0;
    }
    s.log.push_back(call);
    return call.result;
}

int32_t fakePost(int32_t x, int32_t y, int32_t width, int32_t height) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // The rectangle is only logged; the frame below takes the whole buffer whatever it says.
    vexWindowFakeCall call{VEX_WINDOW_FAKE_POST, x, y, width, height, 0, 1};
    if (!failing(s, VEX_WINDOW_FAKE_POST) && s.hasBuffer) {
        vexWindowFakeFrame frame;
        // Counts successful posts only, and goes on when old frames are dropped: after 10 posts
        // the queue holds frames 3 to 10.
        frame.number = ++s.posts;
        frame.width = s.current.width;
        frame.height = s.current.height;
        frame.stride = s.current.stride;
        frame.pixelType = pixelTypeOf(s.format);
        const uint8_t *p = s.current.pages.data;
        frame.pixels.assign(p, p + s.current.pages.bytes);
        // Must come before the move, which takes the pixels out of frame.
        if (!s.framesDir.empty()) writeFrameFiles(s, frame);
        s.frames.push_back(std::move(frame));
        while (s.frames.size() > static_cast<size_t>(kVexWindowFakeKept)) s.frames.pop_front();
        call.result = 0;
    }
    s.log.push_back(call);
    return call.result;
}

int32_t fakeSetIdleMode(int32_t mode) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_SET_IDLE_MODE) || !s.created || (mode != 0 && mode != 1)) return 1;
    s.idleMode = mode;
    return 0;
}

// The fake has no EGL; the handle only says whether a window exists.
int g_handleToken;
void *fakeNativeHandle(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (failing(s, VEX_WINDOW_FAKE_NATIVE_HANDLE)) return nullptr;
    return s.created ? &g_handleToken : nullptr;
}

// No window system either, and GL on a headless run copies into the buffer.
void *fakeNativeDisplay(void) { return nullptr; }
int32_t fakeGlOwnsWindow(int32_t) { return 0; }

const vexWindowBackend kFake = {"fake",           fakeDisplayCount,  fakeDisplaySize,  fakeCreate,
                                fakeCreateBuffer, fakeGetBuffer,     fakeResizeBuffer, fakeRetireBuffer,
                                fakeGetRotation,  fakeSetRotation,   fakeFill,         fakePost,
                                fakeSetIdleMode,  fakeNativeHandle,  fakeNativeDisplay, fakeGlOwnsWindow};

}  // namespace

const vexWindowBackend *vexWindowFake(void) { return &kFake; }

// Unmaps the current, replaced and retired pages, so a pointer got from getBuffer must not be used
// after this.
void vexWindowFakeReset(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    unmap(s.current.pages);
    for (Mapping &m : s.replaced) unmap(m);
    for (Mapping &m : s.retired) unmap(m);
    s.replaced.clear();
    s.retired.clear();
    s.current = Buffer{};
    s.hasBuffer = false;
    s.created = false;
    s.format = 0;
    s.displays = 1;
    s.displayWidth = kDefaultWidth;
    s.displayHeight = kDefaultHeight;
    s.stridePadding = 0;
    for (int32_t &n : s.failures) n = 0;
    s.rotation = 0;
    s.idleMode = 0;
    s.posts = 0;
    s.frames.clear();
    s.log.clear();
    s.framesDir.clear();
}

void vexWindowFakeSetDisplays(int32_t count, int32_t width, int32_t height) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.displays = count < 0 ? 0 : count;
    s.displayWidth = width;
    s.displayHeight = height;
}

void vexWindowFakeSetStridePadding(int32_t bytes) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.stridePadding = bytes;
}

void vexWindowFakeFail(vexWindowFakeEntry entry, int32_t times) {
    if (entry < 0 || entry >= VEX_WINDOW_FAKE_ENTRIES) return;
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Replaces a count still pending rather than adding to it; 0 disarms the entry.
    s.failures[entry] = times;
}

int32_t vexWindowFakeSetFramesDir(const char *dir) {
    if (!dir || !*dir) return 1;
    // EEXIST is also what a plain file of that name gives, hence the stat below. Only the last
    // part of the path is made; its parents must exist.
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) return 1;
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
    const std::string list = std::string(dir) + "/frames.txt";
    // Opening for writing shows that files can be made here and empties a list from an earlier
    // run; PNG files already there stay.
    FILE *f = std::fopen(list.c_str(), "w");
    if (!f) return 1;
    if (std::fclose(f) != 0) return 1;
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.framesDir = dir;
    return 0;
}

std::vector<vexWindowFakeFrame> vexWindowFakeFrames(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return {s.frames.begin(), s.frames.end()};
}

int32_t vexWindowFakePosts(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.posts;
}

std::vector<vexWindowFakeCall> vexWindowFakeLog(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.log;
}

int32_t vexWindowFakeCreated(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.created ? 1 : 0;
}

int32_t vexWindowFakeFormat(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.format;
}

int32_t vexWindowFakeRotation(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.rotation;
}

int32_t vexWindowFakeIdleMode(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.idleMode;
}

int32_t vexWindowFakeReplacedBuffers(void) {
    FakeWindow &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return static_cast<int32_t>(s.replaced.size());
}

// Works on the frame alone, without the state or its lock, which lets writeFrameFiles call it
// inside a post. pixels must hold height rows of the step worked out below, as fakePost leaves
// them.
std::vector<uint8_t> vexWindowFakeFrameRGB(const vexWindowFakeFrame &frame) {
    std::vector<uint8_t> rgb;
    if (frame.width <= 0 || frame.height <= 0) return rgb;
    const int32_t bpp = frame.pixelType == 0x422 ? 2 : 4;
    const int32_t row = frame.width * bpp;
    const size_t step = static_cast<size_t>(frame.stride > row ? frame.stride : row);
    rgb.reserve(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 3);
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t *p = frame.pixels.data() + step * static_cast<size_t>(y);
        for (int32_t x = 0; x < frame.width; ++x, p += bpp) {
            if (bpp == 2) {
                // Low byte first, then 5 bits of red, 6 of green, 5 of blue. The top bits are
                // repeated below so that full stays full: bytes E0 07 give v 0x07E0, green 63, and
                // 63 << 2 | 63 >> 4 is 255.
                const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
                const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                rgb.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
                rgb.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
                rgb.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
            } else {
                // Bytes B, G, R, then alpha or padding.
                rgb.push_back(p[2]);
                rgb.push_back(p[1]);
                rgb.push_back(p[0]);
            }
        }
    }
    return rgb;
}
