// A hundred images in one run of the loader: an image that runs itself
// again, starting and joining a thread, making and destroying a lock and a
// semaphore, allocating and freeing each time. At each image's start the
// OS memory in use, the loader heap, the guarded blocks and the thread table
// must be as they were at the start of the image before: whatever an image
// and its threads took is given back between images.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/thread.h"
#include "support/loader_run.h"
#include "support/memory_count.h"

namespace {

namespace fs = std::filesystem;

using vextest::g_OSLive;

struct Sample {
    int64_t osBlocks;
    uint32_t loaderInUse;
    int32_t guardedBlocks;
    int32_t threadSlots;
    int32_t threadCount;
    bool operator==(const Sample &) const = default;
};
std::vector<Sample> g_Samples;

int32_t usedThreadSlots() {
    int32_t n = 0;
    for (auto *b = &vexThreadGlobals.threads; b; b = b->nextBlock)
        for (bool used : b->used) n += used ? 1 : 0;
    return n;
}

int32_t guardedBlocks() {
    int32_t n = 0;
    for (const vexGuardedBlock *g = vexMemoryGlobals.guarded; g; g = g->next) ++n;
    return n;
}

// Runs at every start of the registry, that is once for each image, with the
// previous image's modules already ended.
void sample() {
    g_Samples.push_back({g_OSLive.load(), vextest::loaderInUse(),
                         guardedBlocks(), usedThreadSlots(), vexThreadGlobals.threadCount});
}

std::string describe(const Sample &s) {
    return "os " + std::to_string(s.osBlocks) + ", loader heap " + std::to_string(s.loaderInUse) + ", guarded " +
           std::to_string(s.guardedBlocks) + ", thread slots " + std::to_string(s.threadSlots) + ", threads " +
           std::to_string(s.threadCount);
}

TEST(ImageCycles, AHundredImagesLeaveMemoryAndTheThreadTableAsTheyWere) {
    const fs::path dir = fs::temp_directory_path() / ("vex_cycles_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(VEX_APPS_DIR) / "loop/cycles.vex", dir / "cycles.vex");
    std::ofstream(dir / "vex.kvf") << "[vex]\n";

    const vexMemoryOSFunctions saved = g_MemoryOS;
    g_MemoryOS = vextest::kCountedOS;
    g_Samples.clear();
    std::string output;
    const int32_t code = vextest::runLoaderIn(dir, output, sample);
    g_MemoryOS = saved;
    fs::remove_all(dir);

    ASSERT_EQ(code, 9) << output;
    EXPECT_NE(output.find("cycles: 100 runs\n"), std::string::npos) << output;
    ASSERT_EQ(g_Samples.size(), 100u) << output;
    // The first image may leave what lasts for the rest of the run (the
    // loader heap's first chunks); from the second on nothing may grow.
    const Sample &first = g_Samples[1];
    for (size_t i = 2; i < g_Samples.size(); ++i)
        ASSERT_EQ(g_Samples[i], first) << "image " << i << ": " << describe(g_Samples[i]) << " against "
                                       << describe(first);
    EXPECT_EQ(first.threadSlots, 1);
    EXPECT_EQ(first.threadCount, 1);
}

}  // namespace
