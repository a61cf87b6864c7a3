// The yardstick of the runtime's own wake-ups: a bare condition-variable
// ping-pong between the measuring thread and a partner. A partner may do its
// own work on each ping (serve); by default it only hands the turn back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct vexBenchPingPong {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;  // 0: the measuring thread's, 1: the partner's, 2: the partner stops
    std::thread partner;
};

// Starts the partner: on each ping it runs serve (if given) under the lock,
// after giving the turn back.
template <typename F>
void vexBenchPingPongStart(vexBenchPingPong &p, F serve) {
    p.partner = std::thread([&p, serve] {
        std::unique_lock<std::mutex> hold(p.m);
        for (;;) {
            p.cv.wait(hold, [&] { return p.turn != 0; });
            if (p.turn == 2) return;
            p.turn = 0;
            serve();
        }
    });
}
inline void vexBenchPingPongStart(vexBenchPingPong &p) {
    vexBenchPingPongStart(p, [&p] { p.cv.notify_all(); });
}

// count round trips, each waiting for the partner's answer.
inline void vexBenchPingPongRun(vexBenchPingPong &p, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        std::unique_lock<std::mutex> hold(p.m);
        p.turn = 1;
        p.cv.notify_all();
        p.cv.wait(hold, [&] { return p.turn == 0; });
    }
}

inline void vexBenchPingPongStop(vexBenchPingPong &p) {
    {
        std::lock_guard<std::mutex> hold(p.m);
        p.turn = 2;
    }
    p.cv.notify_all();
    p.partner.join();
}
