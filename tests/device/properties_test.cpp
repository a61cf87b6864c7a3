// Device properties, the language table and exit codes.
#include <gtest/gtest.h>

#include "base/error_slots.h"
#include "exports_decl.h"
#include "platform/services/fake/device_facts_fake.h"
#include "support/app_thread_scope.h"
#include "support/device_events.h"
#include "support/runtime_fixture.h"

namespace {

// Checks what the numbered device properties report as integers and strings, how locales become
// language numbers, and how exit codes and quit requests are handled. Tests call start themselves
// instead of relying on set-up, because device facts have to be in place before the device is
// initialised. It also turns error reporting on, which the tear-down turns off again.
class DeviceProperties : public RuntimeTest {
protected:
    void start(const vexDeviceFacts *facts = nullptr) {
        if (facts) vexDeviceFactsFakeSet(*facts);
        ASSERT_EQ(vexDeviceInit(0), 0);
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
    }
};

TEST_F(DeviceProperties, FixedValuesAndIdentity) {
    start();
    // One byte per version part: 4.35.0 is 0x04, 0x23 and 0x00.
    EXPECT_EQ(vexDeviceGetInt(9), 0x42300);
    EXPECT_STREQ(vexDeviceGetString(9), "4.35.0");
    EXPECT_EQ(vexDeviceGetInt(19), 0x60200);
    EXPECT_STREQ(vexDeviceGetString(19), "6.2.0 [334404]");
    EXPECT_EQ(vexDeviceGetInt(0), 24);
    EXPECT_EQ(vexDeviceGetInt(8), 12);
    EXPECT_STREQ(vexDeviceGetString(8), "ARM7");
    EXPECT_EQ(vexDeviceGetInt(16), 3);
    EXPECT_EQ(vexDeviceGetInt(5), VEX_STATE_RUNNING);
    EXPECT_STREQ(vexDeviceGetString(0), "QNX");
    EXPECT_STREQ(vexDeviceGetString(2), "PlayBook");
    EXPECT_STREQ(vexDeviceGetString(13), "2.1.0");
    // Packed differently from property 9: the minor number sits in the lowest bits, so 2.1 gives
    // 0x20001, not 0x20100.
    EXPECT_EQ(vexDeviceGetInt(13), 2 * 65536 + 1);
    EXPECT_STREQ(vexDeviceGetString(25), "020000000001");
    EXPECT_EQ(vexDeviceGetInt(4), 1);  // en_US
}

// Each call fails with its own value: -1 for an integer, an empty string for text, and 1 from the
// setter, which returns 0 on success.
TEST_F(DeviceProperties, UnknownPropertiesGiveDeviceError1) {
    start();
    EXPECT_EQ(vexDeviceGetInt(99), -1);
    EXPECT_EQ(vexDeviceGetError(), 1);
    EXPECT_STREQ(vexDeviceGetString(99), "");
    EXPECT_EQ(vexDeviceGetError(), 1);
    EXPECT_EQ(vexDeviceSetInt(3, 1), 1);
    EXPECT_EQ(vexDeviceGetError(), 1);
}

struct MemoryCase {
    int64_t bytes;
    int32_t kb;
    int32_t asBytes;
};

TEST_F(DeviceProperties, MemoryFiguresSaturateInBytes) {
    // Byte figures are whole kilobytes, so 1023 bytes gives 0 in both units. The unknown value -1
    // passes through undivided.
    const MemoryCase cases[] = {
        {256ll << 20, 256 * 1024, 256 << 20},
        {8ll << 30, 8 * 1024 * 1024, INT32_MAX},  // 8 GiB no longer fits in bytes
        {-1, -1, -1},
        {1023, 0, 0},
    };
    for (const MemoryCase &c : cases) {
        vexDeviceFacts f{};
        vexDeviceFactsFakeReset();
        const vexDeviceFactsBackend *b = vexDeviceFactsFake();
        // Starts from the fake's default facts, so that just the two memory fields differ between
        // cases.
        b->read(&f);
        f.memFreeBytes = c.bytes;
        f.memTotalBytes = c.bytes;
        // Ends the device from the previous case, so that start initialises it afresh with the new
        // facts.
        vexDeviceTerminate(0xFFFFFFFFu);
        start(&f);
        EXPECT_EQ(vexDeviceGetInt(30), c.kb) << c.bytes;
        EXPECT_EQ(vexDeviceGetInt(6), c.asBytes) << c.bytes;
        EXPECT_EQ(vexDeviceGetInt(7), c.asBytes) << c.bytes;
        vexErrorDisable();
    }
    // The loop left errors disabled; this pairs with the disable in the tear-down.
    vexErrorEnable();
}

// Needs no started device. Letter case is ignored, an unknown or empty locale gives 0, and Chinese
// without a region or script gives 24.
TEST_F(DeviceProperties, LocalesMapToLanguages) {
    const struct {
        const char *locale;
        int32_t lang;
    } cases[] = {
        {"zh_TW", 25}, {"zh_CN", 24}, {"zh", 24}, {"zh_Hant_HK", 25}, {"zh_cht", 25}, {"EN_us", 1},
        {"fr_CA", 2},  {"zu_ZA", 78}, {"xx_YY", 0}, {"", 0},         {"de", 3},
    };
    for (const auto &c : cases) EXPECT_EQ(vexDeviceLocaleToLang(c.locale), c.lang) << c.locale;
    // A locale longer than its buffer is cut, not overrun.
    std::string longLocale(100, 'x');
    EXPECT_EQ(vexDeviceLocaleToLang(longLocale.c_str()), 0);
}

TEST_F(DeviceProperties, ExitCodeKeepsItsLowByteAndOverridesApply) {
    start();
    EXPECT_EQ(vexDeviceSetInt(15, 300), 0);
    // 300 is 256 + 44, so 44 remains.
    EXPECT_EQ(vexDeviceGlobals.exitCode, 44);
    vexConfigStandinSetInt("SysOverrideArch", 1);
    // The override is picked up when the config is read again, and it changes both the number and
    // the name, which were 12 and "ARM7".
    vexDeviceReadConfig();
    EXPECT_EQ(vexDeviceGetInt(8), 1);
    EXPECT_STREQ(vexDeviceGetString(8), "ARM4");
}

TEST_F(DeviceProperties, QuitRequestQueuesTheExitEvent) {
    start();
    vextest::AppThreadScope app;
    // Event 27 is watched too, so the final comparison also shows that quitting queues nothing but
    // event 2.
    ASSERT_EQ(vextest::watchDeviceEvents({2, 27}), 0);
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 0);
    vexDeviceRequestQuit();
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 1);
    EXPECT_EQ(vexDeviceGetInt(5), VEX_STATE_QUITTING);
    EXPECT_EQ(vextest::deliveredDeviceEvents(), std::vector<int32_t>{2});
}

}  // namespace
