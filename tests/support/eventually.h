// Waiting in tests for what another thread does: a condition polled every
// millisecond for up to five seconds, and the time since a moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace vextest {

using Clock = std::chrono::steady_clock;

inline int64_t msSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

template <typename F>
bool eventually(F f) {
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

}  // namespace vextest
