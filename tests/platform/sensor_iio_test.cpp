// The Linux sensor backend on a small tree shaped like sysfs: which device
// it takes, and how scale, offset and mount matrix turn raw counts into
// m/s^2.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/services/linux/sensor_iio.h"
#include "platform/services/sensor.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The three counts differ in size and sign, so a swapped axis or a lost minus shows in the result.
// They end in a newline, as sysfs files do.
const Files kRaw = {{"in_accel_x_raw", "10\n"}, {"in_accel_y_raw", "-20\n"}, {"in_accel_z_raw", "100\n"}};

class SensorIio : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sensor_iio_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        vexSensorIioSetRoot(root_.c_str());
    }
    void TearDown() override {
        // The backend and its root are shared by the process. The sensor is stopped and the root
        // put back before the tree is deleted, so the next test starts from neither.
        sensor()->stop();
        vexSensorIioSetRoot(nullptr);
        fs::remove_all(root_);
    }
    const vexSensorBackend *sensor() { return vexSensorIio(); }
    void device(const std::string &name, const Files &files) {
        fs::create_directories(root_ / name);
        for (const auto &[file, text] : files) write(name + "/" + file, text);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the sensor reads it. An existing file is replaced, which is how a test changes a count under
    // a running sensor; the directory must already exist.
    void write(const std::string &path, const std::string &text) { std::ofstream(root_ / path) << text; }
    fs::path root_;
};

struct Reading {
    float x, y, z;
};

void expectNear(const Reading &got, const Reading &want, const std::string &what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

TEST_F(SensorIio, WithoutADeviceThereIsNoSensor) {
    // Another kind of device, and one with only two of the three channels.
    device("iio:device0", {{"in_temp_raw", "20"}});
    device("iio:device1", {{"in_accel_x_raw", "1"}, {"in_accel_y_raw", "1"}});
    EXPECT_EQ(sensor()->supported(), 0);
    // start() answers 1 for failure and 0 for success, whereas read() answers 1 when it delivers a
    // reading.
    EXPECT_EQ(sensor()->start(), 1);
    float x = 0, y = 0, z = 0;
    EXPECT_EQ(sensor()->read(&x, &y, &z), 0);
    vexSensorIioSetRoot((root_ / "missing").c_str());
    EXPECT_EQ(sensor()->supported(), 0);
}

TEST_F(SensorIio, ScaleOffsetAndMountMatrixApplyToTheRawCounts) {
    // The result is (raw + offset) * scale, then the matrix row by row. With scale 0.5 and offset
    // 2, x is (10 + 2) * 0.5 = 6 and y is (-20 + 2) * 0.5 = -9. The first matrix has 0, 1, 0 as
    // its top row, so x becomes the old y, -20.
    const struct {
        const char *what;
        Files extra;
        Reading want;
    } cases[] = {
        {"raw counts alone", {}, {10, -20, 100}},
        {"shared scale and offset", {{"in_accel_scale", "0.5\n"}, {"in_accel_offset", "2"}}, {6, -9, 51}},
        {"an axis's own scale wins",
         {{"in_accel_scale", "0.5"}, {"in_accel_x_scale", "2"}, {"in_accel_z_offset", "-100"}},
         {20, -10, 0}},
        {"mount matrix", {{"in_accel_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, -1\n"}}, {-20, -10, -100}},
        {"device-wide matrix", {{"mount_matrix", "1, 0, 0; 0, 1, 0; 0, 0, 0.5"}}, {10, -20, 50}},
        {"the channel's matrix first",
         {{"in_accel_mount_matrix", "-1, 0, 0; 0, 1, 0; 0, 0, 1"}, {"mount_matrix", "0, 0, 0; 0, 0, 0; 0, 0, 0"}},
         {-10, -20, 100}},
        {"a malformed matrix is no matrix", {{"in_accel_mount_matrix", "0, 1; 1, 0"}}, {10, -20, 100}},
        {"a malformed scale is no scale", {{"in_accel_scale", "fast"}}, {10, -20, 100}},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The sensor still runs on the previous case's device; it is stopped before that directory
        // is removed, so that start() looks again.
        sensor()->stop();
        const std::string name = "iio:device" + std::to_string(n++);
        Files files = kRaw;
        // insert() keeps keys that are already there, so a case can add files to the raw counts
        // but not replace them.
        files.insert(c.extra.begin(), c.extra.end());
        fs::remove_all(root_);
        fs::create_directories(root_);
        device(name, files);
        ASSERT_EQ(sensor()->supported(), 1) << c.what;
        ASSERT_EQ(sensor()->start(), 0) << c.what;
        Reading r{};
        ASSERT_EQ(sensor()->read(&r.x, &r.y, &r.z), 1) << c.what;
        expectNear(r, c.want, c.what);
    }
}

TEST_F(SensorIio, TakesTheFirstAccelerometerAndFollowsItsCounts) {
    device("iio:device0", {{"in_illuminance_raw", "5"}});
    // Device 2 is made before device 1, so taking the first one created would fail the test.
    device("iio:device2", {{"in_accel_x_raw", "7"}, {"in_accel_y_raw", "7"}, {"in_accel_z_raw", "7"}});
    device("iio:device1", kRaw);
    ASSERT_EQ(sensor()->start(), 0);
    Reading r{};
    ASSERT_EQ(sensor()->read(&r.x, &r.y, &r.z), 1);
    expectNear(r, {10, -20, 100}, "first in name order");
    write("iio:device1/in_accel_z_raw", "-981\n");
    ASSERT_EQ(sensor()->read(&r.x, &r.y, &r.z), 1);
    expectNear(r, {10, -20, -981}, "a later read");
    // The device going away stops the sensor.
    fs::remove(root_ / "iio:device1/in_accel_y_raw");
    // The loss is reported once as -1; after that the sensor counts as stopped and read() answers
    // 0.
    EXPECT_EQ(sensor()->read(&r.x, &r.y, &r.z), -1);
    EXPECT_EQ(sensor()->read(&r.x, &r.y, &r.z), 0) << "stopped";
    sensor()->stop();
    // Starting searches afresh: device 1 now lacks its y channel and is passed over, so device 2
    // is taken.
    EXPECT_EQ(sensor()->start(), 0) << "device2 is still there";
    ASSERT_EQ(sensor()->read(&r.x, &r.y, &r.z), 1);
    expectNear(r, {7, 7, 7}, "after the first went away");
}

}  // namespace
