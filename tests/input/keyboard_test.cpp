// The keyboard module on the whole runtime: the test's thread is the
// application thread, and stands in for the OS thread when it changes keys.
#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "platform/services/services.h"
#include "support/app_thread_scope.h"
#include "support/runtime_fixture.h"

namespace {

// What a keyboard callback was given: type 0 {key, pressed}, type 1 {char}.
struct Seen {
    int32_t type;
    // A character event leaves b at 0, as onChar and chr() both do, so the defaulted comparison
    // works for both types.
    int32_t a, b;
    bool operator==(const Seen &) const = default;
};
// Each thread has its own list, so only callbacks run on the test's thread show up in delivered().
// GoogleTest runs one test after another on that thread, so the list outlives a test and SetUp has
// to empty it.
thread_local std::vector<Seen> t_seen;

// The key event's data is read as two int32_t values, the key code and then the pressed flag.
int32_t VEX_PCS onKey(void *data, void *) {
    const int32_t *d = static_cast<const int32_t *>(data);
    t_seen.push_back({0, d[0], d[1]});
    return 0;
}

// A character arrives as a single uint16_t, not as the pair of int32_t values that onKey reads.
int32_t VEX_PCS onChar(void *data, void *) {
    t_seen.push_back({1, *static_cast<const uint16_t *>(data), 0});
    return 0;
}

Seen key(int32_t code, int32_t pressed) { return {0, code, pressed}; }
Seen chr(int32_t ch) { return {1, ch, 0}; }

// The string is written second, so it is what stands under the key when the module reads its
// configuration. Call this before start().
void setConfig(const char *key, const char *value) {
    vexConfigStandinSetInt(key, 0);
    vexConfigSetString("vex", key, value, 1);
}

// Fixture for the tests that need the runtime. A test sets its configuration, calls start(),
// changes keys and then compares states and delivered events. The application thread record is
// made after the runtime is up and dropped before the runtime goes down.
class Keyboard : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        app_ = std::make_unique<vextest::AppThreadScope>();
        // Events left over from an earlier test on this thread would otherwise be taken for this
        // one's.
        t_seen.clear();
    }
    void TearDown() override {
        app_.reset();
        // One test installs a service table that lives in its own body; this takes the pointer to
        // it out before the runtime is torn down.
        vexServicesSet(nullptr);
        RuntimeTest::TearDown();
    }
    // The keyboard up with the configuration given so far, both callbacks
    // registered on the test's thread.
    void start() {
        // A failing ASSERT leaves start() only, and the calling test carries on after it.
        ASSERT_EQ(vexDeviceInit(VEX_BIT_KEYBOARD), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_KEYBOARD));
        // Callback 0 receives key events and callback 1 characters, matching the type numbers
        // stored in Seen.
        ASSERT_EQ(vexKeyboardRegister(0, onKey, nullptr), 0);
        ASSERT_EQ(vexKeyboardRegister(1, onChar, nullptr), 0);
    }
    // The events queued so far, delivered as a yield would.
    std::vector<Seen> delivered() {
        // Callbacks are dispatched with the global lock held.
        vexGlobalLock();
        vexCallbacksDispatch();
        vexGlobalUnlock();
        // Taking the list also empties it, so each call returns just the events since the one
        // before. Some tests call delivered() only to throw away what has gathered.
        return std::exchange(t_seen, {});
    }
    std::unique_ptr<vextest::AppThreadScope> app_;
};

// A state is made of three bits: 1 for down at the update, 2 for went down since the previous
// update, 4 for went up since then.
TEST_F(Keyboard, TheFrameShowsWhatHappenedBetweenUpdates) {
    // d: press key 30, u: release it, |: update and read the next state.
    struct Case {
        const char *steps;
        std::vector<int32_t> frames;
        std::vector<Seen> events;
    };
    // Traced: in "du||" the key went down and up within one frame, 2 + 4 = 6, and the second frame
    // has nothing new, 0. In "d||u||" the frames are 2 + 1 = 3, then 1 while held, then 4 for the
    // release, then 0. "dud|" ends held after both changes, 4 + 2 + 1 = 7.
    const Case cases[] = {
        {"du||", {6, 0}, {key(30, 1), key(30, 0)}},
        {"d||u||", {3, 1, 4, 0}, {key(30, 1), key(30, 0)}},
        // Auto-repeat presses a key that is down: no change, no event.
        {"ddd|d|uu|", {3, 1, 4}, {key(30, 1), key(30, 0)}},
        {"u|", {0}, {}},
        {"dud|", {7}, {key(30, 1), key(30, 0), key(30, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        start();
        std::vector<int32_t> frames;
        for (const char *s = c.steps; *s; ++s) {
            if (*s == '|') {
                // The read must follow the update, since changes made by vexKeyboardSetKeyState
                // only show in the state after it.
                ASSERT_EQ(vexKeyboardUpdate(), 0);
                frames.push_back(vexKeyboardGetState(30));
            } else {
                vexKeyboardSetKeyState(30, *s == 'd' ? 1 : 0);
            }
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(delivered(), c.events);
        // Ending the module here gives the next case a fresh start; "dud|" for one leaves key 30
        // held.
        vexDeviceTerminate(VEX_BIT_KEYBOARD);
    }
}

TEST_F(Keyboard, AnyKeyIsTheLowestKeyThatWentDownThisFrame) {
    start();
    // The higher key goes down first, so an answer by order of pressing would be 40 and not 20.
    vexKeyboardSetKeyState(40, 1);
    vexKeyboardSetKeyState(20, 1);
    // Key 20 is up again by the update and still counts, because what matters is that it went down
    // during the frame.
    vexKeyboardSetKeyState(20, 0);
    vexKeyboardSetKeyState(205, 1);  // not a key AnyKey looks at
    EXPECT_EQ(vexKeyboardAnyKey(), 0);  // nothing until the update
    vexKeyboardUpdate();
    EXPECT_EQ(vexKeyboardAnyKey(), 20);
    vexKeyboardUpdate();
    EXPECT_EQ(vexKeyboardAnyKey(), 0);  // 40 is still down, but went down before
    EXPECT_EQ(vexKeyboardGetState(40), 1);
}

TEST_F(Keyboard, AbstractKeysFollowTheirPhysicalKeys) {
    struct Press {
        int32_t key, pressed;
    };
    // The presses are made in order before a single update, so the state gathers all of them while
    // events lists each change separately.
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> config;
        std::vector<Press> presses;
        int32_t abstract;
        int32_t state;  // of the abstract key after an update
        std::vector<Seen> events;
    };
    // In "continuations" key 10 goes down and up, 2 + 4 = 6, and key 67 goes down and stays, 2 + 1
    // = 3; or-ed together they give 7 for key 204. The physical key's event comes before the
    // abstract ones it raises.
    const Case cases[] = {
        {"default GameA is digit 1", {}, {{14, 1}}, 200, 3, {key(14, 1), key(200, 1)}},
        {"default Ok", {}, {{78, 1}, {78, 0}}, 208, 6, {key(78, 1), key(208, 1), key(78, 0), key(208, 0)}},
        {"configured key replaces the default", {{"KeyAbsGameA", "Space"}}, {{14, 1}, {8, 1}}, 200, 3,
         {key(14, 1), key(8, 1), key(200, 1)}},
        // Further keys: their states or-ed, each raising the abstract event.
        {"continuations",
         {{"KeyAbsUp", "Up"}, {"KeyAbsUp2", "w"}, {"KeyAbsUp3", "NumPad8"}},
         {{10, 1}, {10, 0}, {67, 1}},
         204,
         7,
         {key(10, 1), key(204, 1), key(10, 0), key(204, 0), key(67, 1), key(204, 1)}},
        // A gap ends the reading: KeyAbsDown4 is never looked at.
        {"first missing number ends", {{"KeyAbsDown2", "s"}, {"KeyAbsDown4", "x"}}, {{46, 1}}, 205, 0,
         {key(46, 1)}},
        // An unknown name maps to nothing, and its pair still stands first.
        {"unknown name", {{"KeyAbsGameB", "Nope"}}, {{15, 1}}, 201, 0, {key(15, 1)}},
        // One physical key under two abstract keys raises both, in map order.
        {"shared key", {{"KeyAbsOk", "Enter"}, {"KeyAbsGameD", "Enter"}}, {{4, 1}}, 208, 3,
         {key(4, 1), key(203, 1), key(208, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the case's own settings go in, or a mapping from the case before would
        // still apply.
        vexConfigStandinClear();
        for (const auto &[k, v] : c.config) setConfig(k, v);
        start();
        for (const Press &p : c.presses) vexKeyboardSetKeyState(p.key, p.pressed);
        vexKeyboardUpdate();
        EXPECT_EQ(vexKeyboardGetState(c.abstract), c.state);
        // The events come from the key changes themselves and not from the update, so a press and
        // release within one frame are both listed.
        EXPECT_EQ(delivered(), c.events);
        vexDeviceTerminate(VEX_BIT_KEYBOARD);
    }
}

TEST_F(Keyboard, TheMapHoldsSixteenPairsAndDropsTheRest) {
    // Six more keys for GameA fill the map before the last abstract key.
    for (const char *k : {"KeyAbsGameA2", "KeyAbsGameA3", "KeyAbsGameA4", "KeyAbsGameA5", "KeyAbsGameA6",
                          "KeyAbsGameA7"})
        setConfig(k, "Star");
    // The codes 200 to 210 are eleven abstract keys. With one pair each and six more for GameA
    // that makes 17, one above the limit; GameA takes seven and 201 to 209 take nine, so the pair
    // of 210 is the one dropped.
    start();
    // GameA itself is not configured, so its default, 14, stays the first pair and the numbered
    // keys come after it.
    EXPECT_EQ(vexKeyboardGetAbstractGameKeyMapping(200), 14);
    EXPECT_EQ(vexKeyboardGetAbstractGameKeyMapping(209), 72);
    EXPECT_EQ(vexKeyboardGetAbstractGameKeyMapping(210), 0);
    EXPECT_EQ(vexKeyboardGetAbstractGameKeyMapping(199), 0);
    char name[8] = "xxxxxxx";
    // An abstract key without a pair has no name: the call returns 1 and leaves the buffer as it
    // was.
    EXPECT_EQ(vexKeyboardGetDisplayName(name, 210, 1), 1);
    EXPECT_STREQ(name, "xxxxxxx");
}

TEST_F(Keyboard, AbstractKeysAreNamedByTheirFirstPhysicalKey) {
    setConfig("KeyAbsGameA", "Space");
    setConfig("KeyAbsGameB", "Nope");
    // This second key is valid, but naming looks at the first pair only, so GameB still ends up
    // without a name.
    setConfig("KeyAbsGameB2", "Esc");
    start();
    char name[16];
    std::memset(name, 'x', sizeof name);
    // GameA is named after key 8, the configured Space, and so gets that key's display name.
    EXPECT_EQ(vexKeyboardGetDisplayName(name, 200, 1), 0);
    EXPECT_STREQ(name, "Spc");
    EXPECT_EQ(vexKeyboardGetDisplayName(name, 204, 1), 0);
    EXPECT_STREQ(name, "Up");
    // The first pair has no key: nothing is written.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(vexKeyboardGetDisplayName(name, 201, 1), 1);
    EXPECT_EQ(name[0], 'x');
}

TEST_F(Keyboard, TheCharacterQueueKeepsTheNewestSixteen) {
    // Without this setting character input starts switched off and the characters added below
    // would be lost.
    setConfig("KeyCharDisable", "0");
    start();
    // 0xFFFF is what vexKeyboardGetChar returns for an empty queue; stored as a character it would
    // end the reading loop below too early. It raises no event either, as the count of 17 shows.
    vexKeyboardAddChar(0xFFFF);  // never a character
    // 'a' to 'q' are 17 characters for 16 places, so the last one pushes out 'a' and the queue
    // holds 'b' to 'q'.
    for (uint16_t ch = 'a'; ch <= 'q'; ++ch) vexKeyboardAddChar(ch);
    std::string got;
    for (uint16_t ch; (ch = vexKeyboardGetChar()) != 0xFFFF;) got += static_cast<char>(ch);
    EXPECT_EQ(got, "bcdefghijklmnopq");
    EXPECT_EQ(vexKeyboardGetChar(), 0xFFFF);
    // Every character raised its event, the dropped one too.
    const std::vector<Seen> events = delivered();
    ASSERT_EQ(events.size(), 17u);
    EXPECT_EQ(events.front(), chr('a'));
    EXPECT_EQ(events.back(), chr('q'));
    // The queue goes on around its end.
    vexKeyboardAddChar(0x263A);
    vexKeyboardAddChar('z');
    // 0x263A does not fit in one byte, so this also shows that the queue keeps all 16 bits.
    EXPECT_EQ(vexKeyboardGetChar(), 0x263A);
    EXPECT_EQ(vexKeyboardGetChar(), 'z');
}

TEST_F(Keyboard, CharactersWaitForCharacterInputUnlessTheConfigurationAllowsThem) {
    struct Case {
        const char *charDisable;  // null: not configured
        int32_t initially;        // property 4 at start
    };
    // Only an explicit "0" lets characters in from the start; an absent key counts as "1".
    const Case cases[] = {{nullptr, 0}, {"1", 0}, {"0", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charDisable ? c.charDisable : "default");
        vexConfigStandinClear();
        if (c.charDisable) setConfig("KeyCharDisable", c.charDisable);
        start();
        EXPECT_EQ(vexKeyboardGetInt(4), c.initially);
        vexKeyboardAddChar('k');
        // A character that comes while input is off is dropped, not held back: the read after
        // switching on gives 'm' first, not 'k'.
        EXPECT_EQ(vexKeyboardGetChar(), c.initially ? 'k' : 0xFFFF);
        EXPECT_EQ(vexKeyboardSetInt(4, 1), 0);
        vexKeyboardAddChar('m');
        EXPECT_EQ(vexKeyboardGetChar(), 'm');
        EXPECT_EQ(vexKeyboardSetInt(4, 0), 0);
        vexKeyboardAddChar('n');
        EXPECT_EQ(vexKeyboardGetChar(), 0xFFFF);
        // The result is not needed; the call empties the queued events before the next case.
        delivered();
        vexDeviceTerminate(VEX_BIT_KEYBOARD);
    }
}

// The events backend's text switch, as the platform layer is told it.
std::vector<int32_t> g_TextInput;
// The function is given nothing but the switch's value, so the record has to be a global.
void recordTextInput(int32_t on) { g_TextInput.push_back(on); }

TEST_F(Keyboard, CharacterInputTakesOnlyZeroOrOneAndTellsTheEventsService) {
    // Both tables are copied and just textInput is replaced, so the other services work as before.
    // The copies are locals of this test and stay installed until TearDown.
    vexEventsBackend events = *vexServicesGet()->events;
    events.textInput = recordTextInput;
    vexServices services = *vexServicesGet();
    services.events = &events;
    vexServicesSet(&services);
    g_TextInput.clear();
    start();
    struct Case {
        int32_t property, value;
        vexResult result;
        int32_t error;
    };
    // The cases run in order on one running module. The second {4, 1} succeeds but changes
    // nothing, 2 and -1 are refused with error 1, and property 3, though readable, cannot be set.
    // That leaves two real changes, to 1 and back to 0.
    const Case cases[] = {
        {4, 1, 0, 0}, {4, 1, 0, 0}, {4, 2, 1, 1}, {4, -1, 1, 1}, {3, 0, 1, 1}, {-1, 1, 1, 1}, {4, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.property << ", " << c.value);
        EXPECT_EQ(vexKeyboardSetInt(c.property, c.value), c.result);
        EXPECT_EQ(vexKeyboardGetError(), c.error);
    }
    // Only the changes reach the service; a refused value leaves it as it was.
    EXPECT_EQ(g_TextInput, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(vexKeyboardGetInt(4), 0);
}

TEST_F(Keyboard, PropertiesComeFromTheConfigurationOrThePlatform) {
    setConfig("KeyHasKeypad", "1");
    setConfig("KeyHasDirnKeys", "0");
    start();
    struct Case {
        int32_t property, value, error;
    };
    // Properties 0 to 4 exist. A property that is off gives 0 without error, while an unknown
    // number gives -1 with error 1.
    const Case cases[] = {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, -1, 1}, {-1, -1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(vexKeyboardGetInt(c.property), c.value);
        EXPECT_EQ(vexKeyboardGetError(), c.error);
    }
    // The mask marks which capabilities the configuration sets, and the values hold their
    // settings. 5 is bits 0 and 2 for the two keys set above; of these only bit 0 is on, for the
    // "1" given to the keypad.
    EXPECT_EQ(vexKeyboardGlobals.capabilityMask, 5);
    EXPECT_EQ(vexKeyboardGlobals.capabilityValues, 1);
}

TEST_F(Keyboard, ACapitalsSymbolIsNoKey) {
    start();
    // The return value tells whether the symbol belongs to a key. 'A' gives 0 and raises no event,
    // so the list below holds the press of 'a' alone.
    EXPECT_EQ(vexKeyboardSetKeyStateNative('A', 1), 0);
    EXPECT_EQ(vexKeyboardSetKeyStateNative('a', 1), 1);
    vexKeyboardUpdate();
    EXPECT_EQ(vexKeyboardGetState(23), 3);
    EXPECT_EQ(vexKeyboardAnyKey(), 23);
    EXPECT_EQ(delivered(), (std::vector<Seen>{key(23, 1)}));
}

TEST_F(Keyboard, ClearingAfterAResumeReleasesEveryKeyHeld) {
    start();
    // 12 was down in the last frame; 30 went down since, and is as stuck if
    // nobody releases it.
    vexKeyboardSetKeyState(12, 1);
    // Key 12 is taken into a frame here, while 30 and 31 change only afterwards, so the clearing
    // meets both kinds.
    vexKeyboardUpdate();
    vexKeyboardSetKeyState(30, 1);
    vexKeyboardSetKeyState(31, 1);
    vexKeyboardSetKeyState(31, 0);
    // Character input must be on, or 'c' would never enter the queue that the clearing has to
    // empty.
    vexKeyboardSetInt(4, 1);
    vexKeyboardAddChar('c');
    // Drops the press events so that the next call shows only what the clearing raises.
    delivered();
    // The module fills this hook while it is up and takes it back when it ends, as the last check
    // of this test shows.
    ASSERT_NE(g_vexSuspendHooks.keyboardClear, nullptr);
    g_vexSuspendHooks.keyboardClear();
    // Key 12 is the default key behind abstract key 205, so its release raises both. Key 31 was
    // already up and gets no second release.
    EXPECT_EQ(delivered(), (std::vector<Seen>{key(12, 0), key(205, 0), key(30, 0)}));
    // The state is 0 at once, without waiting for an update.
    EXPECT_EQ(vexKeyboardGetState(12), 0);
    EXPECT_EQ(vexKeyboardGetChar(), 0xFFFF);
    vexKeyboardUpdate();
    // The releases are seen as events only: no key shows the went-up bit 4 in the next frame, and
    // the press and release of 31 that no update had taken are forgotten as well.
    for (int32_t k : {12, 30, 31}) EXPECT_EQ(vexKeyboardGetState(k), 0) << k;
    // Pressed again, a key goes down as new.
    vexKeyboardSetKeyState(30, 1);
    EXPECT_EQ(delivered(), (std::vector<Seen>{key(30, 1)}));

    // Without release nothing is raised.
    vexKeyboardClear(0);
    vexKeyboardUpdate();
    EXPECT_EQ(vexKeyboardGetState(30), 0);
    EXPECT_TRUE(delivered().empty());
    vexKeyboardClearState();
    EXPECT_TRUE(delivered().empty());

    vexDeviceTerminate(VEX_BIT_KEYBOARD);
    EXPECT_EQ(g_vexSuspendHooks.keyboardClear, nullptr);
}

TEST_F(Keyboard, SoftKeysArePlacedOnlyWhenNobodyPlacedThem) {
    struct Case {
        const char *ask;       // KeyAbsASK; null: the default RSK
        int32_t before[2];     // the device record's values at start
        int32_t after[2];
    };
    // -1 in both values means nobody has placed the soft keys. Then RSK gives {0, 1} and LSK the
    // reverse, {1, 0}. If even one value is set, as in {-1, 0}, both are left alone.
    const Case cases[] = {
        {nullptr, {-1, -1}, {0, 1}},
        {"LSK", {-1, -1}, {1, 0}},
        {"RSK", {-1, -1}, {0, 1}},
        {"LSK", {0, 0}, {0, 0}},
        {"LSK", {-1, 0}, {-1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.ask ? c.ask : "default") << " " << c.before[0] << c.before[1]);
        vexConfigStandinClear();
        if (c.ask) setConfig("KeyAbsASK", c.ask);
        // Written anew for each case and before start(), because starting the module may change
        // both values.
        vexDeviceGlobals.keyValueA = c.before[0];
        vexDeviceGlobals.keyValueB = c.before[1];
        start();
        EXPECT_EQ(vexDeviceGlobals.keyValueA, c.after[0]);
        EXPECT_EQ(vexDeviceGlobals.keyValueB, c.after[1]);
        vexDeviceTerminate(VEX_BIT_KEYBOARD);
    }
}

TEST_F(Keyboard, ReadsReportWhatIsWrong) {
    // Not started.
    vexKeyboardSetKeyState(30, 1);
    // Until the module is up, the calls report error 5 and give their empty result: 0, or 0xFFFF
    // for a character.
    EXPECT_EQ(vexKeyboardUpdate(), 1);
    EXPECT_EQ(vexKeyboardGetError(), 5);
    EXPECT_EQ(vexKeyboardGetState(30), 0);
    EXPECT_EQ(vexKeyboardGetError(), 5);
    EXPECT_EQ(vexKeyboardAnyKey(), 0);
    EXPECT_EQ(vexKeyboardGetError(), 5);
    EXPECT_EQ(vexKeyboardGetInt(4), 0);
    EXPECT_EQ(vexKeyboardGetError(), 5);
    vexKeyboardClear(1);
    EXPECT_EQ(vexKeyboardGetError(), 5);
    EXPECT_EQ(vexKeyboardGetChar(), 0xFFFF);

    start();
    // The press made before the start was not kept for later.
    EXPECT_TRUE(delivered().empty());
    // 211 is the first code past the last abstract key, 210.
    for (int32_t bad : {-1, 211, 1000}) {
        EXPECT_EQ(vexKeyboardGetState(bad), 0) << bad;
        EXPECT_EQ(vexKeyboardGetError(), 1) << bad;
    }
    // Keys outside 1-210 change nothing.
    for (int32_t bad : {0, -3, 211}) vexKeyboardSetKeyState(bad, 1);
    EXPECT_TRUE(delivered().empty());
    vexKeyboardUpdate();
    // Code 0 can be read and is simply up, with no error, whereas -1 is refused. Reading therefore
    // accepts 0 to 210, one code more than setting does.
    EXPECT_EQ(vexKeyboardGetState(0), 0);
    EXPECT_EQ(vexKeyboardGetError(), 0);
    // A null buffer.
    EXPECT_EQ(vexKeyboardGetDisplayName(nullptr, 1, 1), 1);
    EXPECT_EQ(vexKeyboardGetError(), 1);
}

TEST_F(Keyboard, TerminationRemovesTheCallbacks) {
    start();
    // 13 is the number the keyboard's callbacks are registered under; the second argument picks
    // keys or characters, as in start().
    EXPECT_TRUE(vexCallbacksIsRegistered(13, 0, nullptr, app_->self));
    vexDeviceTerminate(VEX_BIT_KEYBOARD);
    EXPECT_FALSE(vexCallbacksIsRegistered(13, 0, nullptr, app_->self));
    EXPECT_FALSE(vexCallbacksIsRegistered(13, 1, nullptr, app_->self));
    // A key change after the end must be harmless and raise nothing.
    vexKeyboardSetKeyState(30, 1);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(Keyboard, KeysFromAnotherThreadReachTheApplication) {
    start();
    vexKeyboardSetInt(4, 1);
    constexpr int32_t kRounds = 100;
    std::atomic<bool> done{false};
    // As the OS thread does: no thread record, no global lock.
    std::thread os([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            vexKeyboardSetKeyStateNative('q', 1);
            vexKeyboardSetKeyStateNative('q', 0);
            vexKeyboardAddChar('q');
        }
        done = true;
    });
    int32_t wentDown = 0, chars = 0;
    for (bool last = false; !last;) {
        // The flag is read before the update, so once it is seen set, one more whole frame runs
        // and picks up what the other thread did last.
        last = done.load();
        vexGlobalLock();
        vexKeyboardUpdate();
        // Only bit 2 is tested, because the release often falls in the same frame and sets bit 4
        // too.
        if (vexKeyboardGetState(39) & 2) ++wentDown;
        while (vexKeyboardGetChar() == 'q') ++chars;
        vexGlobalUnlock();
    }
    // A std::thread that is still joinable when destroyed ends the program, so the join comes
    // before any ASSERT can leave the test.
    os.join();
    // States and characters have no exact count: several presses within a frame merge into one
    // bit, and the queue keeps only 16 characters. The events do: three for each of the 100
    // rounds, 300 in all.
    EXPECT_GE(wentDown, 1);
    EXPECT_GE(chars, 1);
    const std::vector<Seen> events = delivered();
    ASSERT_EQ(events.size(), 3u * kRounds);
    for (int32_t i = 0; i < kRounds; ++i) {
        // One thread makes all the changes, so the events must come back in exactly its order. 'q'
        // is key 23 + 16 = 39.
        EXPECT_EQ(events[3 * i], key(39, 1));
        EXPECT_EQ(events[3 * i + 1], key(39, 0));
        EXPECT_EQ(events[3 * i + 2], chr('q'));
    }
}

TEST(KeyboardNames, ConfigurationNamesGiveTheirCodes) {
    // Digits run from 13, so "9" is 13 + 9 = 22, and letters from 23, so "z" is 23 + 25 = 48. F1
    // to F10 are 49 to 58, but F11 and F12 are 97 and 98. A number may have one leading zero up to
    // two digits, so "F01" is accepted and "F010" is not.
    const std::pair<const char *, int32_t> cases[] = {
        {"Esc", 1},         {"Backspace", 3},  {"Space", 8},       {"Down", 12},     {"0", 13},
        {"9", 22},          {"a", 23},         {"A", 23},          {"z", 48},        {"Z", 48},
        {"F1", 49},         {"F01", 49},       {"F9", 57},         {"F09", 57},      {"F10", 58},
        {"F11", 97},        {"F12", 98},       {"NumPad0", 59},    {"NumPad09", 68}, {"NumPadPlus", 69},
        {"NumPadEnter", 71}, {"RSK", 72},      {"LSK", 73},        {"Button1", 89},  {"Button08", 96},
        {"HomePage", 88},   {"Alt", 99},       {"Minus", 113},     {"Home", 119},    {"At", 125},
        {"Search", 128},
        // Nothing else: case counts beyond single letters, numbers stay in range.
        {"esc", 0},         {"SPACE", 0},      {"F0", 0},          {"F00", 0},       {"F13", 0},
        {"F010", 0},        {"NumPad10", 0},   {"NumPad", 0},      {"Button0", 0},   {"Button9", 0},
        {"Button09", 0},    {"?", 0},          {"", 0},            {"Tab ", 0},      {nullptr, 0},
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(vexKeyboardCodeFromKeyMappingName(name), code) << (name ? name : "null");
}

TEST(KeyboardNames, EveryKeyHasItsDisplayName) {
    // A code without a name still succeeds and gives "###", even far out of range. This differs
    // from an unmapped abstract key, which returns 1 and writes nothing.
    const std::pair<int32_t, const char *> cases[] = {
        {-5, "###"},   {0, "###"},     {1, "Esc"},     {3, "Bspc"},     {4, "CR"},        {7, "###"},
        {8, "Spc"},    {13, "0"},      {22, "9"},      {23, "A"},       {48, "Z"},        {49, "F1"},
        {57, "F9"},    {58, "F10"},    {59, "NP0"},    {68, "NP9"},     {70, "NPMin"},    {71, "NUMPCR"},
        {76, "#"},     {81, "VolDwn"}, {89, "BT1"},    {96, "BT8"},     {97, "F11"},      {98, "F12"},
        {100, "R Ctrl"}, {102, "R Shift"}, {103, "Backtick"}, {107, "Back Slash"}, {108, "###"},
        {110, "L Brkt"}, {117, "###"}, {118, "Insert"}, {124, "###"},  {125, "@"},       {128, "Search"},
        {129, "###"},  {199, "###"},   {211, "###"},   {100000, "###"},
    };
    for (const auto &[code, name] : cases) {
        char buffer[16];
        // With the buffer full of 'x', a match shows that the call wrote the terminating zero
        // itself.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(vexKeyboardGetDisplayName(buffer, code, 1), 0) << code;
        EXPECT_STREQ(buffer, name) << code;
    }
    // Without the flag only the name's characters are written.
    char buffer[8] = "xxxxxxx";
    // Three characters are written and no terminator, so the rest of the array's initial text,
    // with its own zero, still follows.
    EXPECT_EQ(vexKeyboardGetDisplayName(buffer, 2, 0), 0);
    EXPECT_STREQ(buffer, "Tabxxxx");
}

TEST(KeyboardSymbols, EveryLinuxSymbolGivesItsKey) {
    // Several symbols may give one key: '+' and 0xF0AB are both 69. 0xF0BE to 0xF0C7 run along 49
    // to 58, then 0xF0C8 jumps to 97. Symbols are compared whole: 0x10061 is no key although its
    // low 16 bits are 'a', and neither is 0xFF1B, which shares its low byte with 0xF01B.
    const std::pair<int32_t, int32_t> cases[] = {
        {0xF01B, 1},   {0xF009, 2},   {0xF008, 3},   {0xF00D, 4},   {0xF0E1, 5},   {0xF0E3, 6},   {' ', 8},
        {0xF051, 9},   {0xF052, 10},  {0xF053, 11},  {0xF054, 12},  {'0', 13},     {'5', 18},     {'9', 22},
        {'a', 23},     {'m', 35},     {'z', 48},     {0xF0BE, 49},  {0xF0C2, 53},  {0xF0C7, 58},  {0xF0B0, 59},
        {0xF0B9, 68},  {'+', 69},     {0xF0AB, 69},  {0xF0AD, 70},  {0xF08D, 71},  {'#', 76},     {'*', 77},
        {0xF0C8, 97},  {0xF0C9, 98},  {0xF0E9, 99},  {0xF0E4, 100}, {0xF0EA, 101}, {0xF0E2, 102}, {'`', 103},
        {',', 104},    {'.', 105},    {'/', 106},    {'\\', 107},   {'[', 110},    {']', 111},    {'=', 112},
        {'-', 113},    {0xF063, 118}, {0xF050, 119}, {'@', 125},
        // Everything else is no key.
        {0, 0},        {'A', 0},      {'Z', 0},      {'!', 0},      {'{', 0},      {0xF0CA, 0},   {0xF0BD, 0},
        {0xF0AC, 0},   {0xF055, 0},   {0xFF1B, 0},   {0xF0E5, 0},   {-1, 0},       {0x10061, 0},
    };
    for (const auto &[symbol, code] : cases)
        EXPECT_EQ(vexKeyboardNativeKeyTovexKey(symbol), code) << std::hex << symbol;
}

TEST(KeyboardSymbols, ScriptNamesGiveTheFirstSymbolOfTheirKey) {
    // The name is turned into a key and the key into a symbol, so "A" gives 'a' and "NumPadPlus"
    // gives '+' rather than 0xF0AB. "RSK" is a known name with code 72, yet no symbol leads to it,
    // so it gives 0 like an unknown name.
    const std::pair<const char *, int32_t> cases[] = {
        {"Esc", 0xF01B},   {"Space", ' '},      {"A", 'a'},       {"a", 'a'},        {"7", '7'},
        {"F5", 0xF0C2},    {"F11", 0xF0C8},     {"NumPad7", 0xF0B7}, {"NumPadPlus", '+'}, {"Enter", 0xF00D},
        {"Alt", 0xF0E9},   {"Home", 0xF050},    {"Minus", '-'},
        // Unknown, or a key no symbol gives.
        {"Escape", 0},     {"Ok", 0},           {"RSK", 0},       {nullptr, 0},
    };
    for (const auto &[name, symbol] : cases)
        EXPECT_EQ(vexKeyboardSymbolForName_platform(name), symbol) << (name ? name : "null");
}

}  // namespace
