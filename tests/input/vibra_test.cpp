// The vibration module: its answers without a motor, without the module, and
// with the fake motor, which records what it was asked.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/error_slots.h"
#include "config/config.h"
#include "exports_decl.h"
#include "platform/services/fake/vibra_fake.h"
#include "support/runtime_fixture.h"

// Beside the record, where the test's comparisons find them.
inline bool operator==(const vexVibraFakeCall &a, const vexVibraFakeCall &b) {
    return a.stop == b.stop && a.level == b.level && a.durationMs == b.durationMs;
}
// Found by argument-dependent lookup when gtest prints a mismatch; the int cast keeps the level a
// number even where its type is character-sized.
inline std::ostream &operator<<(std::ostream &o, const vexVibraFakeCall &c) {
    return c.stop ? o << "stop" : o << "rumble " << int(c.level) << " for " << c.durationMs;
}

namespace {

class Vibra : public ModuleTest {
protected:
    // The motor is chosen before the module starts. A failed ASSERT here returns from this helper
    // only, so the calling test would still run on.
    void up(bool motor) {
        vexVibraFakeSetMotor(motor ? 1 : 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_VIBRA), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_VIBRA));
    }
};

// For kGet, a is the property and b is ignored; for kSet they are property and value; for
// kVibrate, level and duration in milliseconds.
struct Call {
    enum Kind { kGet, kSet, kVibrate } kind;
    int32_t a, b;
    int32_t result, error;
};

int32_t run(const Call &c) {
    switch (c.kind) {
    case Call::kGet: return vexVibraGetInt(c.a);
    case Call::kSet: return vexVibraSetInt(c.a, c.b);
    // The casts turn a duration of -1 into 0xFFFFFFFF, so the signed table can reach the top of
    // the unsigned range.
    default: return vexVibraVibrate(static_cast<uint8_t>(c.a), static_cast<uint32_t>(c.b));
    }
}

// The error is read straight after each call, before another can change it. EXPECT lets the
// remaining calls run, and the index tells which row failed.
void play(const std::vector<Call> &calls, const char *what) {
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(run(calls[i]), calls[i].result) << what << ", call " << i;
        EXPECT_EQ(vexVibraGetError(), calls[i].error) << what << ", call " << i;
    }
}

TEST_F(Vibra, WithoutAMotorNothingVibratesAndProperty2IsKept) {
    up(false);
    // Setting property 2 reports failure yet stores the value: 7 is refused with 1 and then read
    // back. Properties 0 and 3 give the argument error instead.
    play({{Call::kVibrate, 255, 500, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kGet, 0, 0, 0, 0},
          {Call::kGet, 1, 0, 0, 0},
          {Call::kGet, 2, 0, 0, 0},
          {Call::kSet, 2, 7, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kGet, 2, 0, 7, 0},
          {Call::kSet, 2, INT_MIN, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kGet, 2, 0, INT_MIN, 0},
          {Call::kSet, 1, 1, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kSet, 0, 1, 1, VEX_ERR_ARGUMENT},
          {Call::kSet, 3, 0, 1, VEX_ERR_ARGUMENT},
          {Call::kGet, 3, 0, -1, VEX_ERR_ARGUMENT},
          {Call::kGet, -1, 0, -1, VEX_ERR_ARGUMENT}},
         "no motor");
    vexVibraStop();
    EXPECT_EQ(vexVibraGetError(), 0);
    EXPECT_TRUE(vexVibraFakeCalls().empty()) << "nobody asked a motor that is not there";
    // The stored value lives with the module.
    vexDeviceTerminate(VEX_BIT_VIBRA);
    // Property 2 held INT_MIN before the module ended, so reading 0 shows a fresh start.
    up(false);
    EXPECT_EQ(vexVibraGetInt(2), 0);
}

TEST_F(Vibra, SwitchedOffEveryCallButTheQuerySaysNotAvailable) {
    vexConfigStandinSetInt("DisableVibra", 1);
    vexVibraFakeSetMotor(1);
    vexDeviceInit(VEX_BIT_VIBRA);
    ASSERT_FALSE(vexDeviceIsInitialised(VEX_BIT_VIBRA));
    // Property 0 still answers 0 without an error, while property 2 gives -1, as an unknown
    // property does, but with a different error code.
    play({{Call::kGet, 0, 0, 0, 0},
          {Call::kVibrate, 100, 100, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kSet, 2, 7, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kGet, 2, 0, -1, VEX_ERR_NOT_AVAILABLE}},
         "switched off");
    vexVibraStop();
    EXPECT_EQ(vexVibraGetError(), VEX_ERR_NOT_AVAILABLE);
    EXPECT_TRUE(vexVibraFakeCalls().empty());
}

TEST_F(Vibra, AMotorRumblesAtTheLevelForTheDurationAndStops) {
    up(true);
    play({{Call::kGet, 0, 0, 1, 0},
          {Call::kVibrate, 128, 300, 0, 0},
          {Call::kVibrate, 255, -1, 0, 0},  // the longest duration there is
          // Nothing to run: a stop, not a motor left running.
          {Call::kVibrate, 0, 300, 0, 0},
          {Call::kVibrate, 200, 0, 0, 0},
          // What is not the motor's stays as without one.
          {Call::kSet, 2, 9, 1, VEX_ERR_NOT_AVAILABLE},
          {Call::kGet, 2, 0, 9, 0}},
         "motor");
    vexVibraStop();
    EXPECT_EQ(vexVibraGetError(), 0);
    // Five records from seven played calls and one stop: two rumbles, a stop each for level 0 and
    // duration 0, and the explicit stop. Property calls leave none.
    const std::vector<vexVibraFakeCall> expect = {
        {0, 128, 300}, {0, 255, 0xFFFFFFFF}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(vexVibraFakeCalls(), expect);
    // The module's end leaves the motor still.
    vexDeviceTerminate(VEX_BIT_VIBRA);
    // The size is asserted first, so that back() is surely the sixth record and not the earlier
    // explicit stop, which looks the same.
    ASSERT_EQ(vexVibraFakeCalls().size(), expect.size() + 1);
    EXPECT_EQ(vexVibraFakeCalls().back(), (vexVibraFakeCall{1, 0, 0}));
}

}  // namespace
