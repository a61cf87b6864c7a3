// A clean runtime for each test: fake services, no configuration, no pending
// images, the loader's seams at their defaults.
#pragma once

#include <gtest/gtest.h>

#include "base/error_slots.h"
#include "config/config.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "loader/exec.h"
#include "loader/globals.h"
#include "platform/services/fake/device_facts_fake.h"
#include "platform/services/fake/dialog_fake.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/fake/sensor_fake.h"
#include "platform/services/fake/vibra_fake.h"
#include "platform/services/services.h"

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexServicesSelect(1);
        vexEventsFakeReset();
        vexDialogFakeReset();
        vexDeviceFactsFakeReset();
        vexSensorFakeReset();
        vexVibraFakeReset();
        vexConfigStandinClear();
        savedSeams_ = g_ExecSeams;
        vexLoaderBootstrap();
        g_ShuttingDown = false;
    }
    void TearDown() override {
        vexDeviceTerminate(0xFFFFFFFFu);
        vexDeviceTermTLS();
        vexLoaderTerminate();
        g_ExecSeams = savedSeams_;
    }

private:
    vexExecSeams savedSeams_{};
};

// A runtime with the modules every other module leans on (callbacks,
// configuration, the debug log) up on a thread with its records, and
// errors recorded, for tests of one module's exports.
class ModuleTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
    }
};
