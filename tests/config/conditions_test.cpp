// Condition lines: blocks, the device tests (OS, CLASS, ID, screen size) and
// comparisons with settings.
#include <cstdio>
#include <string>

#include "config_fixture.h"

namespace {

// Checks which condition lines let the assignments after them through. holds() puts one condition
// in front of an assignment to Probe, reads both as a source and looks whether Probe was stored.
// The system name, class and number are arguments of that reading, while the version and the
// device text belong to the started device, so useVersion() and useDeviceText() have to run before
// holds().
class Conditions : public ConfigTest {
protected:
    // Whether an assignment after the condition line is kept.
    static bool holds(const std::string &condition, const char *os = "QNX", const char *deviceClass = "QNX",
                      int32_t id = 1) {
        // Settings outlive a reading, so without this overwrite a "held" from an earlier call
        // would make a false condition look true.
        vexConfigSetString("VEX", "Probe", "", 1);
        EXPECT_EQ(read("[VEX]\n" + condition + "\nProbe = held", os, deviceClass, id), 0);
        return value("VEX", "Probe") == "held";
    }
    static void useVersion(const char *version) {
        // Starting from the default facts keeps the case before from showing through: only the
        // version differs.
        vexDeviceFacts f = defaultFacts();
        std::snprintf(f.osVersion, sizeof f.osVersion, "%s", version);
        restartDevice(f);
    }
    static void useDeviceText(const char *device) {
        vexDeviceFacts f = defaultFacts();
        std::snprintf(f.device, sizeof f.device, "%s", device);
        restartDevice(f);
    }
};

// Condition lines do not nest: each one replaces the state the last one left. They do not touch
// the group either, so C to F all belong to Other, and A alone is looked up in VEX.
TEST_F(Conditions, BlocksLastUntilTheNextConditionLine) {
    ASSERT_EQ(read("[VEX]\n{OS = Linux}\nA = 1\n[Other]\nB = 1\n{ \t }\nC = 1\n"
                   "{garbage\nD = 1\n{}\nE = 1\n{FOO = 1}\nF = 1"),
              0);
    EXPECT_EQ(value("VEX", "A"), "<missing>");
    EXPECT_EQ(value("Other", "B"), "<missing>");  // a group line does not end the block
    EXPECT_EQ(value("Other", "C"), "1");          // blanks between braces do
    EXPECT_EQ(value("Other", "D"), "<missing>");  // unreadable: false
    EXPECT_EQ(value("Other", "E"), "1");
    EXPECT_EQ(value("Other", "F"), "<missing>");  // unknown name: false
}

// Versions compare part by part as numbers: 2.10 is above 2.9 because 10 > 9, and 10.0 is above
// 9.5, where a text comparison would say the opposite. The name has to match as well, so Linux
// fails although 2.1.0 satisfies the version. The operator needs a blank before it, and a blank
// before the closing brace spoils a bare name.
TEST_F(Conditions, OperatingSystemAndVersion) {
    const struct {
        const char *version, *condition;
        bool holds;
    } cases[] = {
        {"2.1.0", "{OS = QNX >= 2.1}", true},   {"2.5", "{OS = QNX >= 2.1}", true},
        {"3.0", "{OS = QNX >= 2.1}", true},     {"2.0", "{OS = QNX >= 2.1}", false},
        {"10.0", "{OS = QNX >= 9.5}", true},    {"2.10", "{OS = QNX > 2.9}", true},
        {"2.9", "{OS = QNX > 2.9}", false},     {"2.1", "{OS = QNX == 2.1}", true},
        {"2.1", "{OS = QNX == 2.2}", false},    {"2.1", "{OS = QNX <= 2.1}", true},
        {"2.2", "{OS = QNX <= 2.1}", false},    {"2.0", "{OS = QNX < 2.1}", true},
        {"2.0", "{OS = QNX}", true},            {"9.9", "{os = qnx}", true},
        {"2.1.0", "{OS = QNX>=2.1}", false},    {"2.1.0", "{OS = Linux >= 2.1}", false},
        {"2.1.0", "{OS = QNX }", false},        {"1.0", "{OS = ANY}", true},
    };
    for (const auto &c : cases) {
        useVersion(c.version);
        EXPECT_EQ(holds(c.condition), c.holds) << c.version << " " << c.condition;
    }
}

TEST_F(Conditions, TheDeviceIdentityComesFromTheReader) {
    // Only the name is an argument here. The version is still that of the device the fixture
    // started, which has to be at least 2.1 for this line to hold.
    EXPECT_TRUE(holds("{OS = LINUX >= 2.1}", "Linux"));
    EXPECT_FALSE(holds("{OS = QNX}", "Linux"));
    EXPECT_TRUE(holds("{CLASS = tablet}", "QNX", "Tablet"));
    EXPECT_TRUE(holds("{CLASS = ANY}", "QNX", "Tablet"));
    // The system is QNX here too, but CLASS looks at the class argument alone.
    EXPECT_FALSE(holds("{CLASS = QNX}", "QNX", "Tablet"));
    EXPECT_TRUE(holds("{CLASS = QNX}", "QNX", "QNX"));
    EXPECT_FALSE(holds("{CLASS = QNX }", "QNX", "QNX"));  // the value keeps its blank
}

// After the system name comes either one range, both ends included, or a list of numbers and
// quoted texts. A number is compared with the id of the reading, a text with the device text of
// the facts, ignoring case: id 5 is not in the list 3, 7, yet "playbook" matches. Id -1 counts as
// 4294967295 and so lies inside the full range. Unlike OS, a bare QNX without a list is false.
TEST_F(Conditions, DeviceIdentifiers) {
    const std::string longWord(300, 'Q');
    const struct {
        int32_t id;
        const char *deviceText;
        std::string condition;
        bool holds;
    } cases[] = {
        {5, "Other", "{ID = QNX 5 - 9}", true},
        {4, "Other", "{ID = QNX 5 - 9}", false},
        {9, "Other", "{ID = QNX 5 - 9}", true},
        {10, "Other", "{ID = QNX 5 - 9}", false},
        {-1, "Other", "{ID = QNX 0 - 4294967295}", true},  // the range is unsigned
        {3, "Other", "{ID = QNX 3, 7, \"PlayBook\"}", true},
        {7, "Other", "{ID = QNX 3, 7, \"PlayBook\"}", true},
        {5, "Other", "{ID = QNX 3, 7, \"PlayBook\"}", false},
        {5, "playbook", "{ID = QNX 3, 7, \"PlayBook\"}", true},
        {1, "Other", "{ID = QNX 2 , 0x1}", true},
        {1, "Other", "{ID = QNX 2 1}", false},   // no comma: the list ends after 2
        {1, "Other", "{ID = QNX x, 1}", false},  // neither a number nor a text
        {1, "Other", "{ID = Linux 1}", false},
        {1, "Other", "{ID = QNX}", false},
        {1, "Other", "{ID = ANY}", true},
        {1, "Other", "{ID = " + longWord + " 1}", false},  // a first word longer than 127
    };
    for (const auto &c : cases) {
        useDeviceText(c.deviceText);
        EXPECT_EQ(holds(c.condition, "QNX", "QNX", c.id), c.holds) << c.id << " " << c.deviceText << " " << c.condition;
    }
}

// A class covers a span of sizes, and the cases sit on its edges: 176x220 is still QCIF and
// 177x220 already QVGA, 1280x1024 is XGA and 1281x1024 no longer. SCREENSIZE and DispAreaQ name
// the same test.
TEST_F(Conditions, ScreenClasses) {
    g_ConfigSeams.screenSize = testScreenSize;
    const struct {
        int w, h;
        const char *condition;
        bool holds;
    } cases[] = {
        {1024, 600, "{SCREENSIZE = SVGA}", true},  {1024, 600, "{SCREENSIZE = VGA}", false},
        {1024, 600, "{DispAreaQ = SVGA}", true},   {1024, 600, "{dispareaq = svga}", true},
        {1024, 600, "{SCREENSIZE = SVGA }", false}, {176, 220, "{SCREENSIZE = QCIF}", true},
        {177, 220, "{SCREENSIZE = QVGA}", true},   {320, 240, "{SCREENSIZE = QVGA}", true},
        {352, 416, "{SCREENSIZE = CIF}", true},    {640, 480, "{SCREENSIZE = VGA}", true},
        {1280, 1024, "{SCREENSIZE = XGA}", true},  {1281, 1024, "{SCREENSIZE = XGA}", false},
        {1600, 1200, "{SCREENSIZE = ANY}", true},
    };
    for (const auto &c : cases) {
        // The seam reports these two variables when a source is read, so they are set before
        // holds().
        g_TestScreenWidth = c.w;
        g_TestScreenHeight = c.h;
        EXPECT_EQ(holds(c.condition), c.holds) << c.w << "x" << c.h << " " << c.condition;
    }
}

TEST_F(Conditions, TheDefaultScreenIsSVGA) {
    EXPECT_TRUE(holds("{SCREENSIZE = SVGA}"));
    // The reading inside holds() stored this setting; 614400 is 1024 x 600.
    EXPECT_EQ(value("VEX", "DispArea"), "614400");
}

TEST_F(Conditions, ComparisonsWithSettings) {
    const std::string k127(127, 'k'), k128(128, 'k'), k900(900, 'k');
    // Both keys are stored directly because the reader drops a key of 128 characters. The k128
    // cases therefore fail on the key length in the condition, not on a missing setting. With k900
    // the condition line has 915 characters, still below the 1023 at which lines are cut.
    vexConfigSetString("VEX", k127.c_str(), "1", 1);
    vexConfigSetString("VEX", k128.c_str(), "1", 1);
    // These settings stay in the store while holds() reads one source per case. MemSize is
    // compared as the integer 1024, so >= 1000 and < 1025 hold and > 1024 does not. Texts compare
    // without regard to case, with or without quotes. A missing setting makes even != false.
    ASSERT_EQ(read("[VEX]\nMemSize = 0x400\nDispFixRot = PORTRAIT\nName = abc"), 0);
    const struct {
        std::string condition;
        bool holds;
    } cases[] = {
        {"{[VEX] MemSize >= 1000}", true},
        {"{[vex] memsize >= 0x400}", true},
        {"{[VEX] MemSize < 1025}", true},
        {"{[VEX] MemSize <= 1024}", true},
        {"{[VEX] MemSize > 1024}", false},
        {"{[VEX] MemSize = 1024}", false},  // a single = compares nothing
        {"{[VEX] MemSize >= abc}", false},
        {"{[VEX] Name > 0}", false},  // not an integer
        {"{[VEX] Missing >= 1000}", false},
        {"{[VEX] DispFixRot == \"Portrait\"}", true},
        {"{[VEX] DispFixRot == Portrait}", true},
        {"{[VEX] DispFixRot != \"Portrait\"}", false},
        {"{[VEX] DispFixRot != Landscape}", true},
        {"{[VEX] Missing != \"Portrait\"}", false},
        {"{[VEX] " + k127 + " == \"1\"}", true},
        {"{[VEX] " + k128 + " == \"1\"}", false},  // keys are at most 127 characters
        {"{[VEX] " + k128 + " == 1}", false},
        {"{[VEX] " + k900 + " == \"1\"}", false},
    };
    for (const auto &c : cases) EXPECT_EQ(holds(c.condition), c.holds) << c.condition.substr(0, 60);
    // A missing setting is no error of the application.
    EXPECT_EQ(vexConfigGetError(), 0);
}

}  // namespace
