// The 27 thunk routines, called the way an image calls them: what reaches
// the runtime function, on which stack, with or without the lock, and what
// comes back to the caller.
#include <gtest/gtest.h>

#include "exec/global_lock.h"
#include "exec/thunk_fixture.h"

// Calls the thunk routines from several caller situations and compares what arrived and what came
// back with what the routine's table row promises. A test fills a ThunkCall, vexTestCallThunk
// enters the routine, and the target body records its view in t_seen and returns a fixed 64-bit
// value; the caller's registers come back in the same ThunkCall. Both variables here are
// thread-local, so calls on different threads don't disturb each other's records. Expectations are
// derived from the family, result and lock columns, so a row's columns must match its kind.
thread_local TargetSeen t_seen;
thread_local void (*t_inTarget)();

extern "C" uint64_t vexTestTargetBody(const uint32_t *regs, const uint32_t *stack, uint32_t entrySp) {
    TargetSeen &s = t_seen;
    std::memcpy(s.regs, regs, sizeof s.regs);
    std::memcpy(s.stack, stack, sizeof s.stack);
    s.sp = entrySp;
    s.lockHeld = vexGlobalLockHeldByCaller();
    // The thread may have no record, as in the NO_RECORD setting; the fields then read false and
    // 0.
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    s.inLoader = r && r->inLoader;
    s.gameStack = r ? addressOf(r->gameStack) : 0;
    ++s.calls;
    // Called last, so that the hook finds t_seen complete. A nested thunk call made from the hook
    // would overwrite it.
    if (t_inTarget) t_inTarget();
    return kTargetResult;
}

namespace {

// GENERAL routines also deliver the stack arguments, FAST ones are checked for the four register
// words only, and NOSS ones take the same four but stay on the caller's stack.
enum Family { GENERAL, FAST, NOSS };
enum Result { VOID, INT32, INT64 };
enum Lock { NONE, LOCK, FASTLOCK };

struct Row {
    const char *name;
    vexThunkKind kind;
    Family family;
    Result result;
    Lock lock;
};

const Row kRows[] = {
    {"Void", VEX_THUNK_VOID, GENERAL, VOID, NONE},
    {"Void_Lock", VEX_THUNK_VOID_LOCK, GENERAL, VOID, LOCK},
    {"Void_FastLock", VEX_THUNK_VOID_FASTLOCK, GENERAL, VOID, FASTLOCK},
    {"Int32Ret", VEX_THUNK_INT32, GENERAL, INT32, NONE},
    {"Int32Ret_Lock", VEX_THUNK_INT32_LOCK, GENERAL, INT32, LOCK},
    {"Int32Ret_FastLock", VEX_THUNK_INT32_FASTLOCK, GENERAL, INT32, FASTLOCK},
    {"Int64Ret", VEX_THUNK_INT64, GENERAL, INT64, NONE},
    {"Int64Ret_Lock", VEX_THUNK_INT64_LOCK, GENERAL, INT64, LOCK},
    {"Int64Ret_FastLock", VEX_THUNK_INT64_FASTLOCK, GENERAL, INT64, FASTLOCK},
    {"4Args_Fast_Void", VEX_THUNK_FAST_VOID, FAST, VOID, NONE},
    {"4Args_Fast_Void_Lock", VEX_THUNK_FAST_VOID_LOCK, FAST, VOID, LOCK},
    {"4Args_Fast_Void_FastLock", VEX_THUNK_FAST_VOID_FASTLOCK, FAST, VOID, FASTLOCK},
    {"4Args_Fast_Int32Ret", VEX_THUNK_FAST_INT32, FAST, INT32, NONE},
    {"4Args_Fast_Int32Ret_Lock", VEX_THUNK_FAST_INT32_LOCK, FAST, INT32, LOCK},
    {"4Args_Fast_Int32Ret_FastLock", VEX_THUNK_FAST_INT32_FASTLOCK, FAST, INT32, FASTLOCK},
    {"4Args_Fast_Int64Ret", VEX_THUNK_FAST_INT64, FAST, INT64, NONE},
    {"4Args_Fast_Int64Ret_Lock", VEX_THUNK_FAST_INT64_LOCK, FAST, INT64, LOCK},
    {"4Args_Fast_Int64Ret_FastLock", VEX_THUNK_FAST_INT64_FASTLOCK, FAST, INT64, FASTLOCK},
    {"4Args_Fast_Void_NoSS", VEX_THUNK_FAST_VOID_NOSS, NOSS, VOID, NONE},
    {"4Args_Fast_Void_NoSS_Lock", VEX_THUNK_FAST_VOID_NOSS_LOCK, NOSS, VOID, LOCK},
    {"4Args_Fast_Void_NoSS_FastLock", VEX_THUNK_FAST_VOID_NOSS_FASTLOCK, NOSS, VOID, FASTLOCK},
    {"4Args_Fast_Int32Ret_NoSS", VEX_THUNK_FAST_INT32_NOSS, NOSS, INT32, NONE},
    {"4Args_Fast_Int32Ret_NoSS_Lock", VEX_THUNK_FAST_INT32_NOSS_LOCK, NOSS, INT32, LOCK},
    {"4Args_Fast_Int32Ret_NoSS_FastLock", VEX_THUNK_FAST_INT32_NOSS_FASTLOCK, NOSS, INT32, FASTLOCK},
    {"4Args_Fast_Int64Ret_NoSS", VEX_THUNK_FAST_INT64_NOSS, NOSS, INT64, NONE},
    {"4Args_Fast_Int64Ret_NoSS_Lock", VEX_THUNK_FAST_INT64_NOSS_LOCK, NOSS, INT64, LOCK},
    {"4Args_Fast_Int64Ret_NoSS_FastLock", VEX_THUNK_FAST_INT64_NOSS_FASTLOCK, NOSS, INT64, FASTLOCK},
};
// Three families, three results and three lock modes make 27 rows; a kind added without a row
// stops the build.
static_assert(sizeof kRows / sizeof kRows[0] == VEX_THUNK_KINDS);

// Where the caller stands when it calls.
enum Setting {
    ON_GAME_STACK,         // its own game stack, switching on: the normal case
    MISALIGNED,            // the same with an sp that is only 4-aligned
    SWITCHING_OFF,         // "SysStackSwitch" 0
    OFF_GAME_STACK,        // a live game stack, but the caller is elsewhere
    NO_RECORD,             // a thread without a stack-switch record
};

class ThunkTable : public ThunksOn {
protected:
    void SetUp() override {
        ThunksOn::SetUp();
        ASSERT_EQ(vexStackSwitchInitTLS(), 0);
        setBounds();
    }
    // The NO_RECORD setting has already ended the record, so this call must also cope with a
    // thread that has none.
    void TearDown() override {
        vexStackSwitchTermTLS();
        ThunksOn::TearDown();
    }
    // Stacks grow down, so the loader stack pointer starts at the block's top, which counts as an
    // empty stack.
    void setBounds() {
        vexStackSwitchTLS *r = vexStackSwitchGetTLS();
        r->gameStackBottom = reinterpret_cast<void *>(game_.bottom());
        r->gameStackTop = reinterpret_cast<void *>(game_.top());
        r->loaderStack = reinterpret_cast<void *>(loader_.top());
    }
    StackBlock game_{64 * 1024};
    StackBlock loader_{64 * 1024};
};

// NO_RECORD has to stay last: it ends the thread's record, and nothing in the loop makes a new
// one.
TEST_F(ThunkTable, EveryRoutineKeepsTheContractOfItsRow) {
    for (Setting setting : {ON_GAME_STACK, MISALIGNED, SWITCHING_OFF, OFF_GAME_STACK, NO_RECORD}) {
        // Assigned afresh for each setting, so that switching is on again after SWITCHING_OFF.
        vexFibreGlobals.stackSwitchEnabled = setting != SWITCHING_OFF;
        if (setting == NO_RECORD) vexStackSwitchTermTLS();
        for (const Row &row : kRows) {
            // With switching off no fast routine that switches is ever chosen.
            if (setting == SWITCHING_OFF && row.family == FAST) continue;
            SCOPED_TRACE(std::string(row.name) + " setting " + std::to_string(setting));
            ThunkCall c{};
            c.thunk = thunkAddress(row.kind);
            c.target = targetAddress();
            // The kind as seed gives each row its own values, so words left from another row can't
            // pass. Kind 2, for example, sends 0x2100 to 0x210B.
            fillPatterns(c, static_cast<uint32_t>(row.kind));
            // The top is 8-aligned, so 256 below it is too, while 252 below leaves a remainder of
            // 4. Zero keeps the caller on the thread's ordinary stack, outside both blocks.
            c.gameSp = setting == OFF_GAME_STACK ? 0 : game_.top() - (setting == MISALIGNED ? 252 : 256);
            // Clearing the record makes the count of 1 below prove that the target ran exactly
            // once for this row.
            t_seen = TargetSeen{};
            vexTestCallThunk(&c);

            ASSERT_EQ(t_seen.calls, 1u);
            bool switched = row.family != NOSS && (setting == ON_GAME_STACK || setting == MISALIGNED);
            if (switched) {
                EXPECT_TRUE(loader_.holds(t_seen.sp)) << std::hex << t_seen.sp;
            } else if (setting == OFF_GAME_STACK) {
                EXPECT_FALSE(loader_.holds(t_seen.sp) || game_.holds(t_seen.sp));
            } else {
                EXPECT_TRUE(game_.holds(t_seen.sp)) << std::hex << t_seen.sp;
            }
            // Holds for the MISALIGNED caller too: the routine must realign, even when it doesn't
            // switch stacks.
            EXPECT_EQ(t_seen.sp % 8, 0u);
            EXPECT_EQ(t_seen.lockHeld, row.lock != NONE);
            // Only a general entry that switched is "in the loader", with the
            // caller's frame as the game stack a callback would use.
            bool general = row.family == GENERAL;
            EXPECT_EQ(t_seen.inLoader, general && switched);
            if (general && switched) {
                EXPECT_TRUE(game_.holds(t_seen.gameStack));
            }
            EXPECT_EQ(0, std::memcmp(t_seen.regs, c.args, sizeof t_seen.regs));
            if (general) {
                // The eight words are arguments 5 to 12. When the routine switches, they must be
                // found on the loader stack although the caller left them on its own.
                EXPECT_EQ(0, std::memcmp(t_seen.stack, c.args + 4, sizeof t_seen.stack));
            }

            // For the fixed result, lo is 0x44332211 and hi is 0x88776655; neither is 0 or 1, so
            // they can't be mistaken for a cleared register or the marker.
            uint32_t lo = static_cast<uint32_t>(kTargetResult), hi = static_cast<uint32_t>(kTargetResult >> 32);
            uint32_t want[5];  // r0-r3, ip; 1 marks a value the row leaves as it is
            if (row.family != NOSS) {
                // Routines of the switching families clear each of these registers that carries no
                // result, whether or not this call switched.
                uint32_t r0 = row.result == VOID ? 0 : lo, r1 = row.result == INT64 ? hi : 0;
                uint32_t w[5] = {r0, r1, 0, 0, 0};
                std::memcpy(want, w, sizeof want);
            } else if (row.result == VOID) {
                uint32_t w[5] = {0, 0, 0, 0, 0};
                std::memcpy(want, w, sizeof want);
            } else if (row.result == INT32) {
                // Without a switch, r1 isn't checked after a 32-bit result; likewise r2 and r3
                // after a 64-bit one below.
                uint32_t w[5] = {lo, 1, 0, 0, 0};
                std::memcpy(want, w, sizeof want);
            } else {
                uint32_t w[5] = {lo, hi, 1, 1, 0};
                std::memcpy(want, w, sizeof want);
            }
            for (int i = 0; i < 5; ++i) {
                if (want[i] != 1) {
                    EXPECT_EQ(c.rOut[i], want[i]) << "register " << i;
                }
            }
            EXPECT_TRUE(calleeSavedKept(c));
            EXPECT_FALSE(vexGlobalLockHeldByCaller());
            // Checks the lock word itself, besides the caller's ownership: a locking routine must
            // have released it by the time it returns.
            EXPECT_EQ(g_GlobalLock, 0u);
            // Both fields must be cleared again after the call, so the next row starts from the
            // same state.
            if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) {
                EXPECT_EQ(r->inLoader, 0);
                EXPECT_EQ(r->gameStack, nullptr);
            }
        }
    }
}

// With thunks off nothing switches, whatever routine is reached.
TEST_F(ThunkTable, WithThunksOffNoRoutineSwitches) {
    // Switching stays enabled and the record has valid bounds, so this flag alone must keep the
    // calls on the game stack. The three kinds cover each result type and each lock mode once.
    vexFibreGlobals.thunksDisabled = 1;
    for (vexThunkKind k : {VEX_THUNK_INT32, VEX_THUNK_INT64_LOCK, VEX_THUNK_VOID_FASTLOCK}) {
        ThunkCall c{};
        c.thunk = thunkAddress(k);
        c.target = targetAddress();
        fillPatterns(c, 3);
        c.gameSp = game_.top() - 256;
        vexTestCallThunk(&c);
        EXPECT_TRUE(game_.holds(t_seen.sp)) << k;
    }
}

}  // namespace
