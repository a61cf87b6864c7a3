// The clock that paces the sound sinks without a device of their own (the
// null sink, the WAV file): a write returns when the bytes taken since the
// first write would have played at the sink's rate, so the output runs at a
// device's pace without spinning and without drifting.
#pragma once

#include <cstdint>

struct vexPcmPace {
    int64_t bytesPerSecond;
    int64_t startNs;  // monotonic time of the first write since the reset; -1 before it
    int64_t bytes;    // taken since startNs
};

// Starts over at bytesPerSecond: the next write is the first.
void vexPcmPaceReset(vexPcmPace *pace, int64_t bytesPerSecond);
// Counts bytes more and gives the monotonic time at which they are played
// out. A writer that fell far behind (stopped, stalled) starts over from
// now, as a device does after running dry, rather than rushing to catch up.
int64_t vexPcmPaceTake(vexPcmPace *pace, int64_t bytes);
// Sleeps until the monotonic time dueNs (at once when it has passed).
void vexPcmSleepUntil(int64_t dueNs);
