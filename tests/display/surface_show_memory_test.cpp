// Showing takes no memory: a thousand shows, each after the application has
// taken the pointer and drawn, ask nothing of the OS, leave the loader heap
// as it was and keep the module's buffers, whether the module copies its own
// buffer into the window (upright or turned) or the application draws
// straight into the window's buffer.
#include "display/copyup_fixture.h"
#include "display/surface_fixture.h"
#include "memory/dl_malloc.h"

namespace {

using surface_test::g_Allocations;
using surface_test::SurfaceTest;

class SurfaceShowMemory : public SurfaceTest {};

struct HeapState {
    DL_MallocInfo info;
    bool operator==(const HeapState &o) const {
        return info.arena == o.info.arena && info.freeChunks == o.info.freeChunks &&
               info.fastChunks == o.info.fastChunks && info.freeBytes == o.info.freeBytes &&
               info.inUse == o.info.inUse && info.topSize == o.info.topSize;
    }
};

HeapState loaderHeap() { return {DL_Malloc_mallinfo(vexMemoryGlobals.loaderHeap.load())}; }

TEST_F(SurfaceShowMemory, AThousandShowsTakeNoMemory) {
    constexpr int32_t kShows = 1000;
    const struct {
        vexSurfacePixelType type;
        int32_t direction;
        bool ownBuffer;  // the module's, not the window's
    } cases[] = {
        {VEX_PIXEL_RGB565, 0, true},
        {VEX_PIXEL_RGB565, 1, true},
        {0x845, 2, true},  // ARGB8888 with blue high
        {VEX_PIXEL_ARGB8888, 0, false},
    };
    start(160, 96);
    ASSERT_EQ(windowBuffer().format, VEX_WINDOW_RGBA8888);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type << std::dec << " direction " << c.direction);
        ASSERT_EQ(vexSurfaceSetup(c.type, 0, nullptr, c.direction), 0);
        ASSERT_EQ(g().ownsBuffer != 0, c.ownBuffer);
        ASSERT_EQ(g().device.pixelType, VEX_PIXEL_ARGB8888);
        const int32_t allocations = g_Allocations;
        const HeapState heap = loaderHeap();
        const int32_t blocks = surfaceBlocks();
        const int32_t posts = vexWindowFakePosts();
        const vexSurfaceInfo app = g().app;

        uint32_t last = 0;
        for (int32_t i = 0; i < kShows; ++i) {
            ASSERT_EQ(vexSurfacePtr(), app.data);
            last = vexSurfaceConvertRGB(uint8_t(i * 7), uint8_t(i * 3), uint8_t(i));
            writeAt(app, i % app.width, 0, last);
            ASSERT_EQ(vexSurfaceShow(), 0);
        }

        EXPECT_EQ(g_Allocations - allocations, 0) << "OS allocations in " << kShows << " shows";
        EXPECT_TRUE(loaderHeap() == heap) << "the loader heap changed";
        EXPECT_EQ(surfaceBlocks(), blocks);
        EXPECT_EQ(g().app.data, app.data);
        // Each show reached the window, the last with the last pixel drawn.
        EXPECT_EQ(vexWindowFakePosts() - posts, kShows);
        const vexWindowFakeFrame frame = vexWindowFakeFrames().back();
        const vexSurfaceInfo shown = {frame.width, frame.height, frame.stride, VEX_PIXEL_ARGB8888,
                                      const_cast<uint8_t *>(frame.pixels.data())};
        const int32_t turn = c.direction;
        const SourcePoint want = {(kShows - 1) % app.width, 0};
        bool found = false;
        for (int32_t y = 0; y < shown.height && !found; ++y)
            for (int32_t x = 0; x < shown.width && !found; ++x) {
                const SourcePoint p = sourceFor(x, y, shown.width, shown.height, app.width, app.height, turn);
                if (p.x == want.x && p.y == want.y) {
                    EXPECT_EQ(readAt(shown, x, y) & 0xFFFFFF, convertPixel(c.type, VEX_PIXEL_ARGB8888, last) & 0xFFFFFF);
                    found = true;
                }
            }
        EXPECT_TRUE(found);
    }
}

}  // namespace
