// A runtime with only the configuration module started, error recording on,
// and the configuration seams put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "support/runtime_fixture.h"

class ConfigTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        savedSeams_ = g_ConfigSeams;
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
        g_ConfigSeams = savedSeams_;
    }

    // Reads text as one source of a device with this identity.
    static vexResult read(const std::string &text, const char *os = "QNX", const char *deviceClass = "QNX",
                          int32_t id = 1) {
        return vexConfigReadText(text.data(), static_cast<uint32_t>(text.size()), os, deviceClass, id);
    }

    // The value of [group] key, or "<missing>"; records no error.
    static std::string value(const std::string &group, const std::string &key) {
        char buf[kVexConfigResultSize];
        vexInternalCallBegin();
        vexResult r = vexConfigGetString(group.c_str(), key.c_str(), buf);
        vexInternalCallEnd();
        return r == 0 ? std::string(buf) : std::string("<missing>");
    }

    // The priority the last recorded error of this module came with.
    static int32_t priority() { return vexDeviceGetTLS()->errorPriority[VEX_MODULE_CONFIG]; }

    // Starts the device again, so that it reads these facts.
    static void restartDevice(const vexDeviceFacts &facts) {
        vexDeviceTerminate(0xFFFFFFFFu);
        vexDeviceFactsFakeSet(facts);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CONFIG), 0);
    }

    static vexDeviceFacts defaultFacts() {
        vexDeviceFacts f{};
        vexDeviceFactsFakeReset();
        vexDeviceFactsFake()->read(&f);
        return f;
    }

private:
    vexConfigSeams savedSeams_{};
};

// Screen sizes for the seam.
inline int g_TestScreenWidth = 1024;
inline int g_TestScreenHeight = 600;
inline void testScreenSize(int &w, int &h) {
    w = g_TestScreenWidth;
    h = g_TestScreenHeight;
}
