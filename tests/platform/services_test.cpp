/*
 * Checks which set of backends the process hands out: fakes when nothing is selected or headless
 * is asked for, the SDL, desktop and Linux ones with a display, or a set of the caller's own. The
 * selection is global, so the fixture clears it after each test.
 */
#include "platform/services/services.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaves the process as it found it: nothing selected.
class Services : public ::testing::Test {
protected:
    void TearDown() override { vexServicesSet(nullptr); }
};

TEST_F(Services, HeadlessIsAllFakesAndIsWhatAnUnselectedProcessGets) {
    const vexServices *before = vexServicesGet();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->events, vexEventsFake());
    EXPECT_EQ(before->dialog, vexDialogFake());
    EXPECT_EQ(before->facts, vexDeviceFactsFake());

    vexServicesSelect(1);
    const vexServices *s = vexServicesGet();
    EXPECT_EQ(s->events, vexEventsFake());
    EXPECT_EQ(s->dialog, vexDialogFake());
    EXPECT_EQ(s->facts, vexDeviceFactsFake());
}

TEST_F(Services, WithADisplayTheDesktopDialogAndLinuxFacts) {
    vexServicesSelect(0);
    const vexServices *s = vexServicesGet();
    EXPECT_EQ(s->events, vexEventsSdl());
    EXPECT_EQ(s->window, vexWindowSdl());
    EXPECT_EQ(s->dialog, vexDialogDesktop());
    EXPECT_EQ(s->facts, vexDeviceFactsLinux());
    EXPECT_EQ(std::string(s->dialog->name), "desktop");
    EXPECT_EQ(std::string(s->facts->name), "linux");
}

TEST_F(Services, ATestCanPutItsOwnSetInPlaceAndTakeItAway) {
    vexServicesSelect(0);
    const vexServices mine = {vexEventsFake(), vexDialogFake(), vexDeviceFactsLinux(), vexWindowFake(), nullptr, nullptr, nullptr};
    vexServicesSet(&mine);
    // The same address comes back, not a copy, so a set must outlive its use; this one is taken
    // away before it goes out of scope.
    EXPECT_EQ(vexServicesGet(), &mine);
    vexServicesSet(nullptr);
    // Clearing also drops the earlier choice of a display: the fakes return, not the desktop
    // dialog.
    EXPECT_EQ(vexServicesGet()->dialog, vexDialogFake());
    EXPECT_EQ(vexServicesGet()->facts, vexDeviceFactsFake());
}

}  // namespace
