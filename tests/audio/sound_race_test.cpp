// An application thread and an end-sample callback on the generating
// thread play and stop channels at the same time: every play holds its
// channel until the mixer has run it, no channel is handed out twice, and
// nothing stays busy once the ring is empty.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sound_fixture.h"

namespace {

enum : int32_t { kFree = 0, kApplication = 1, kCallback = 2 };

class SoundRace : public SoundTest {
protected:
    // Picks a free channel and plays on it. The lock stands for the
    // application's own ordering of the two calls; the ring and the masks
    // have none of it. The callback only tries: the application may hold
    // the lock while it waits for the ring, which this thread drains.
    void playOne(int32_t who) {
        std::unique_lock<std::mutex> hold(choose_, std::defer_lock);
        if (who == kCallback ? !hold.try_lock() : (hold.lock(), false)) return;
        const int32_t c = vexSoundGetFreeChannel();
        if (c < 0) return;
        if (owner_[c].load() != kFree) twice_.fetch_add(1);
        owner_[c] = who;
        if (vexSoundChannelPlay(c, sample, 64, 1, 0) == 0) {
            played_.fetch_add(1);
        } else {
            owner_[c] = kFree;
            dropped_.fetch_add(1);
        }
    }

    // The channels of the plays among the words the consumer is about to
    // read.
    uint32_t playsUpTo(int32_t w) const {
        uint32_t channels = 0;
        int32_t r = m->readIndex.load();
        while (r != w) {
            const int32_t header = m->commandRing[r];
            if ((header >> 16) == VEX_SOUND_CMD_PLAY) channels |= 1u << (header & 0xFF);
            const int32_t skip = (header >> 16) == VEX_SOUND_CMD_PLAY ? 3 * kVexSoundPointerWords + 1 : 0;
            r = (r + 1 + skip) % kVexSoundRingWords;
            while (r != w && m->commandRing[r] != kVexSoundMarker) r = (r + 1) % kVexSoundRingWords;
            if (r != w) r = (r + 1) % kVexSoundRingWords;
        }
        return channels;
    }

    // One buffer as the mixer makes it when every sample ends inside the
    // buffer that starts it: the commands, the masks rewritten, and the
    // end-sample callback of each ended channel.
    void buffer(bool callbacks) {
        const int32_t w = m->writeIndex.load(std::memory_order_acquire);
        const uint32_t started = playsUpTo(w);
        vexMixerProcessCommandsTo(m, w);
        for (int32_t c = 0; c < kVexSoundChannels; ++c)
            if (started & (1u << c)) owner_[c] = kFree;
        m->activeMask.store(m->pendingMask.load());
        if (!callbacks) return;
        for (int32_t c = 0; c < kVexSoundChannels; ++c) {
            if (!(started & (1u << c))) continue;
            playOne(kCallback);
            vexSoundChannelStop((c + 5) % kVexSoundChannels);
        }
    }

    std::mutex choose_;
    std::atomic<int32_t> owner_[kVexSoundChannels] = {};
    std::atomic<int32_t> twice_{0}, played_{0}, dropped_{0};
};

TEST_F(SoundRace, PlaysFromTwoThreadsLoseNoChannelAndShareNone) {
    holdOutput();
    // The test's thread is the output thread: the tick leaves the ring to it.
    vexSoundGlobals.outputStarted = 1;
    std::atomic<bool> stop{false};
    std::thread output([&] {
        vexSoundSetGeneratingThread(true);
        while (!stop.load()) buffer(true);
        vexSoundSetGeneratingThread(false);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int32_t i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
        playOne(kApplication);
        if (i % 3 == 0) {
            EXPECT_EQ(vexSoundChannelStop(i % kVexSoundChannels), 0);
        }
    }
    stop = true;
    output.join();
    // Run what is left, without callbacks: then nothing may be busy.
    buffer(false);
    buffer(false);
    EXPECT_TRUE(ringEmpty());
    EXPECT_EQ(twice_.load(), 0);
    EXPECT_EQ(m->pendingMask.load(), 0u);
    EXPECT_EQ(m->activeMask.load(), 0u);
    EXPECT_EQ(vexSoundGetFreeChannel(), 0);
    EXPECT_GT(played_.load(), 100);
    EXPECT_EQ(vexSoundGlobals.queueOverflow, 0);
}

}  // namespace
