// The Linux sensor backend: the first industrial-I/O device with the three
// raw acceleration channels. A read samples them through sysfs and applies
// the device's scale, offset and mount matrix, giving m/s^2 on the device's
// own axes.
#include "platform/services/linux/sensor_iio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/services/sensor.h"

namespace {

constexpr const char *kSystemRoot = "/sys/bus/iio/devices";
const char *const kAxes[3] = {"x", "y", "z"};

struct Calibration {
    double scale[3];
    double offset[3];
    double matrix[3][3];  // rows: the device's axes from the chip's
};

struct IioSensor {
    std::mutex lock;
    std::string root = kSystemRoot;
    bool started = false;
    std::string device;  // of the started sensor
    Calibration cal{};
};

IioSensor &state() {
    static IioSensor *s = new IioSensor;
    return *s;
}

// The file's text without the trailing newline; false when it cannot be read.
bool readText(const std::string &path, std::string &out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return true;
}

// A number filling the whole text but for blanks; false otherwise.
bool parseNumber(const char *p, const char **end, double &out) {
    char *stop = nullptr;
    const double v = std::strtod(p, &stop);
    if (stop == p || !std::isfinite(v)) return false;
    out = v;
    if (end) *end = stop;
    return true;
}

bool readNumber(const std::string &path, double &out) {
    std::string text;
    if (!readText(path, text)) return false;
    const char *end = nullptr;
    if (!parseNumber(text.c_str(), &end, out)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

bool hasChannels(const std::string &dir) {
    for (const char *axis : kAxes) {
        const std::string path = dir + "/in_accel_" + axis + "_raw";
        if (::access(path.c_str(), R_OK) != 0) return false;
    }
    return true;
}

// The first device under root, in name order, with the three channels; ""
// when there is none.
std::string findDevice(const std::string &root) {
    DIR *d = ::opendir(root.c_str());
    if (d == nullptr) return "";
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string dir = root + "/" + name;
        if (hasChannels(dir)) return dir;
    }
    return "";
}

// "a, b, c; d, e, f; g, h, i" into m; false (m untouched) for anything else.
bool parseMatrix(const std::string &text, double m[3][3]) {
    double v[3][3];
    const char *p = text.c_str();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const char *end = nullptr;
            if (!parseNumber(p, &end, v[row][col])) return false;
            p = end;
            while (*p == ' ' || *p == '\t') ++p;
            const char want = col < 2 ? ',' : row < 2 ? ';' : '\0';
            if (*p != want) return false;
            if (want != '\0') ++p;
        }
    }
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row][col] = v[row][col];
    return true;
}

// A channel's attribute: its own file first, then the one all three share.
double attribute(const std::string &dir, const char *axis, const char *name, double fallback) {
    double v = fallback;
    if (readNumber(dir + "/in_accel_" + axis + "_" + name, v)) return v;
    if (readNumber(dir + "/in_accel_" + name, v)) return v;
    return fallback;
}

Calibration calibrate(const std::string &dir) {
    Calibration c{};
    for (int i = 0; i < 3; ++i) {
        c.scale[i] = attribute(dir, kAxes[i], "scale", 1.0);
        c.offset[i] = attribute(dir, kAxes[i], "offset", 0.0);
        c.matrix[i][i] = 1.0;
    }
    std::string text;
    if (readText(dir + "/in_accel_mount_matrix", text) && parseMatrix(text, c.matrix)) return c;
    if (readText(dir + "/mount_matrix", text)) parseMatrix(text, c.matrix);
    return c;
}

int32_t iioSupported(void) {
    IioSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.started || !findDevice(s.root).empty() ? 1 : 0;
}

int32_t iioStart(void) {
    IioSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.started) return 0;
    std::string dir = findDevice(s.root);
    if (dir.empty()) return 1;
    s.cal = calibrate(dir);
    s.device = std::move(dir);
    s.started = true;
    return 0;
}

void iioStop(void) {
    IioSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.started = false;
    s.device.clear();
}

int32_t iioRead(float *x, float *y, float *z) {
    IioSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.started) return 0;
    double chip[3];
    for (int i = 0; i < 3; ++i) {
        double raw = 0;
        if (!readNumber(s.device + "/in_accel_" + kAxes[i] + "_raw", raw)) {
            // The device went away: the sensor is stopped.
            s.started = false;
            s.device.clear();
            return -1;
        }
        chip[i] = (raw + s.cal.offset[i]) * s.cal.scale[i];
    }
    double out[3];
    for (int row = 0; row < 3; ++row)
        out[row] = s.cal.matrix[row][0] * chip[0] + s.cal.matrix[row][1] * chip[1] + s.cal.matrix[row][2] * chip[2];
    *x = static_cast<float>(out[0]);
    *y = static_cast<float>(out[1]);
    *z = static_cast<float>(out[2]);
    return 1;
}

const vexSensorBackend kIioSensor = {"iio", iioSupported, iioStart, iioStop, iioRead};

}  // namespace

const vexSensorBackend *vexSensorIio(void) { return &kIioSensor; }

void vexSensorIioSetRoot(const char *path) {
    IioSensor &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.root = path != nullptr ? path : kSystemRoot;
}
