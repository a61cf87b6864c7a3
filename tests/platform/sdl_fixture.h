// The SDL backends on SDL's dummy video driver, opened with chosen desktop
// options from the test's thread (which is then the OS thread), and closed
// again after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "platform/services/events.h"
#include "platform/services/services.h"
#include "support/scoped_env.h"

class SdlDummyTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("SDL_VIDEODRIVER", "dummy");
        env_.set("SDL_RENDER_DRIVER", nullptr);
    }
    void TearDown() override { closeAll(); }

    // Opens the events backend with these desktop options.
    void open(int32_t scale, int32_t screenWidth, int32_t screenHeight, int32_t fullscreen = 0,
              const char *shots = "") {
        vexDesktopOptions o;
        vexDesktopOptionsDefault(&o);
        o.scale = scale;
        o.screenWidth = screenWidth;
        o.screenHeight = screenHeight;
        o.fullscreen = fullscreen;
        std::snprintf(o.startDirectory, sizeof o.startDirectory, "%s", shots);
        vexServicesSetDesktopOptions(&o);
        ASSERT_EQ(vexEventsSdl()->open(), 0);
        opened_ = true;
    }
    void closeAll() {
        if (opened_) vexEventsSdl()->close();
        opened_ = false;
        vexServicesSetDesktopOptions(nullptr);
    }

    ScopedEnv env_;
    bool opened_ = false;
};
