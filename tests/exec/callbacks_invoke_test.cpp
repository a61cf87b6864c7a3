// Application functions called as callbacks: the arguments and the 64-bit
// result, and the thread's yield state kept across the call.
#include <gtest/gtest.h>

#include <thread>

#include "base/thread_record.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "support/runtime_fixture.h"

namespace {

// What the callback saw of its thread's record, and what it left there.
struct Seen {
    uint8_t insideYield;
    void *currentCall;
    uint32_t args[5];
};
Seen g_Seen;
int g_Marker;

int64_t VEX_PCS callback(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
    g_Seen = {};
    if (vexDeviceTLSRecord *t = vexDeviceGetTLS()) {
        g_Seen.insideYield = t->insideYield;
        g_Seen.currentCall = t->currentCall;
        // Whatever the callback does to them (a yield of its own, another
        // runtime call) is undone when it returns.
        t->insideYield = 1;
        t->currentCall = &g_Marker;
    }
    const uint32_t args[] = {a1, a2, a3, a4, a5};
    for (int i = 0; i < 5; ++i) g_Seen.args[i] = args[i];
    return static_cast<int64_t>(0x8123456789ABCDEFull);
}

void *VEX_PCS offset(void *base, uint32_t n) { return static_cast<char *>(base) + n; }

class CallbacksInvoke : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
    }
};

TEST_F(CallbacksInvoke, KeepsTheYieldStateAndGivesTheWholeResult) {
    int call = 0;
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    for (uint8_t inside : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(inside);
        t->insideYield = inside;
        t->currentCall = &call;
        int64_t r = vexCallbacksInvoke(reinterpret_cast<void *>(&callback), 1, 2, 0xFFFFFFFFu, 4, 0x80000000u);
        EXPECT_EQ(r, static_cast<int64_t>(0x8123456789ABCDEFull));
        // Inside the callback the thread is outside any yield.
        EXPECT_EQ(g_Seen.insideYield, 0);
        EXPECT_EQ(g_Seen.currentCall, &call);
        const uint32_t want[] = {1, 2, 0xFFFFFFFFu, 4, 0x80000000u};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(g_Seen.args[i], want[i]) << i;
        EXPECT_EQ(t->insideYield, inside);
        EXPECT_EQ(t->currentCall, &call);
    }
}

TEST_F(CallbacksInvoke, ATypedCallPassesPointersAndKeepsTheRecord) {
    char buffer[64];
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    t->insideYield = 1;
    t->currentCall = buffer;
    EXPECT_EQ(vexCallbacksCall(offset, static_cast<void *>(buffer), 40u), buffer + 40);
    EXPECT_EQ(t->insideYield, 1);
    EXPECT_EQ(t->currentCall, buffer);
}

TEST_F(CallbacksInvoke, AThreadWithoutADeviceRecordCallsStraightThrough) {
    int64_t r = 0;
    bool hadRecord = true;
    std::thread([&] {
        hadRecord = vexDeviceGetTLS() != nullptr;
        r = vexCallbacksInvoke(reinterpret_cast<void *>(&callback), 5, 6, 7, 8, 9);
    }).join();
    EXPECT_FALSE(hadRecord);
    EXPECT_EQ(r, static_cast<int64_t>(0x8123456789ABCDEFull));
    EXPECT_EQ(g_Seen.args[0], 5u);
    EXPECT_EQ(g_Seen.args[4], 9u);
}

}  // namespace
