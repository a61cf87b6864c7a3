// Device facts of a Linux machine: memory from /proc/meminfo, locale and time
// zone from the environment, the hardware address from the interface list,
// and the floating-point unit from the auxiliary vector.
#include "platform/services/device_facts.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int64_t kMaxKb = INT64_MAX / 1024;

void copyBounded(char *dst, const char *src, size_t srcLen, size_t size) {
    if (dst == nullptr || size == 0) return;
    size_t n = srcLen < size - 1 ? srcLen : size - 1;
    if (n > 0) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The value of one "Key:   1234 kB" line in kilobytes, or -1 when the rest of
// the line is anything else.
int64_t lineKb(const char *p, const char *end) {
    while (p < end && isBlank(*p)) ++p;
    if (p == end || *p < '0' || *p > '9') return -1;
    int64_t kb = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        int digit = *p - '0';
        if (kb > (kMaxKb - digit) / 10) return -1;
        kb = kb * 10 + digit;
        ++p;
    }
    while (p < end && isBlank(*p)) ++p;
    if (end - p < 2 || p[0] != 'k' || p[1] != 'B') return -1;
    p += 2;
    while (p < end && isBlank(*p)) ++p;
    return p == end ? kb : -1;
}

int64_t toBytes(int64_t kb) {
    return kb >= 0 && kb <= kMaxKb ? kb * 1024 : -1;
}

void readMemory(vexDeviceFacts *out) {
    int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The file is about 1.5 KiB, and the fields wanted come first.
    char buf[8192];
    size_t len = 0;
    while (len < sizeof buf) {
        ssize_t n = ::read(fd, buf + len, sizeof buf - len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        len += static_cast<size_t>(n);
    }
    ::close(fd);
    vexMeminfoParse(buf, static_cast<uint32_t>(len), &out->memTotalBytes, &out->memFreeBytes);
}

void readTimeZone(vexDeviceFacts *out) {
    // localtime_r need not look at TZ again by itself; tzset makes a changed
    // TZ count.
    tzset();
    time_t now = time(nullptr);
    struct tm parts;
    std::memset(&parts, 0, sizeof parts);
    const char *name = nullptr;
    if (localtime_r(&now, &parts) != nullptr) {
        name = parts.tm_zone;
        if (name == nullptr || name[0] == '\0') name = tzname[parts.tm_isdst > 0 ? 1 : 0];
    } else {
        name = tzname[0];
    }
    if (name != nullptr && name[0] != '\0') {
        copyBounded(out->timeZone, name, std::strlen(name), sizeof out->timeZone);
    }
}

void readFpu(vexDeviceFacts *out) {
#if defined(__arm__)
    // A hard-float build cannot start without VFP, but an ARMv8 core in
    // 32-bit state reports it through the same bits, so ask rather than
    // assume.
    unsigned long hwcap = getauxval(AT_HWCAP);
    out->arch = 12;
    out->fpu = (hwcap & (HWCAP_ARM_VFP | HWCAP_ARM_VFPv3)) != 0 ? 3 : 0;
#else
    // Host builds report the device's figures, already in the record.
    (void)out;
#endif
}

void readHwAddress(vexDeviceFacts *out) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return;
    out->hasHwAddress = vexHwAddressPick(list, out->hwAddress);
    freeifaddrs(list);
}

int32_t linuxRead(vexDeviceFacts *out) {
    vexDeviceFactsIdentity(out);
    readMemory(out);
    vexLocaleFromEnv(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"), out->locale,
                     sizeof out->locale);
    readTimeZone(out);
    readHwAddress(out);
    readFpu(out);
    return 0;
}

const vexDeviceFactsBackend kLinuxFacts = {"linux", linuxRead};

}  // namespace

const vexDeviceFactsBackend *vexDeviceFactsLinux(void) {
    return &kLinuxFacts;
}

void vexMeminfoParse(const char *text, uint32_t length, int64_t *totalBytes, int64_t *freeBytes) {
    struct Field {
        const char *key;
        int64_t kb;
        bool seen;
    };
    Field fields[] = {
        {"MemTotal", -1, false}, {"MemAvailable", -1, false}, {"MemFree", -1, false},
        {"Buffers", -1, false},  {"Cached", -1, false},
    };
    const char *p = text;
    const char *end = text != nullptr ? text + length : nullptr;
    while (p != nullptr && p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (eol == nullptr) eol = end;
        const char *colon = static_cast<const char *>(std::memchr(p, ':', static_cast<size_t>(eol - p)));
        if (colon != nullptr) {
            size_t keyLen = static_cast<size_t>(colon - p);
            for (Field &f : fields) {
                // The first line of a key counts, even when its value is bad:
                // a later duplicate is not the kernel's figure either.
                if (!f.seen && std::strlen(f.key) == keyLen && std::memcmp(f.key, p, keyLen) == 0) {
                    f.seen = true;
                    f.kb = lineKb(colon + 1, eol);
                }
            }
        }
        p = eol + 1;
    }
    const int64_t total = fields[0].kb, available = fields[1].kb, memFree = fields[2].kb;
    const int64_t buffers = fields[3].kb, cached = fields[4].kb;
    int64_t freeKb = -1;
    // Kernels before 3.14 have no MemAvailable, and some containers report it
    // as 0; free memory of 0 would make applications give up, so those get the
    // older estimate instead.
    if (available > 0) {
        freeKb = available;
    } else if (memFree >= 0) {
        freeKb = memFree;
        if (buffers > 0) freeKb = freeKb <= kMaxKb - buffers ? freeKb + buffers : -1;
        if (cached > 0 && freeKb >= 0) freeKb = freeKb <= kMaxKb - cached ? freeKb + cached : -1;
    }
    if (totalBytes != nullptr) *totalBytes = toBytes(total);
    if (freeBytes != nullptr) *freeBytes = toBytes(freeKb);
}

void vexLocaleFromEnv(const char *lcAll, const char *lcMessages, const char *lang, char *out,
                      uint32_t size) {
    const char *value = nullptr;
    const char *const order[] = {lcAll, lcMessages, lang};
    for (const char *candidate : order) {
        if (candidate != nullptr && candidate[0] != '\0') {
            value = candidate;
            break;
        }
    }
    size_t len = value != nullptr ? std::strcspn(value, ".@") : 0;
    if (len == 0 || (len == 1 && value[0] == 'C') || (len == 5 && std::memcmp(value, "POSIX", 5) == 0)) {
        value = "en_US";
        len = 5;
    }
    copyBounded(out, value, len, size);
}

int32_t vexHwAddressPick(const struct ifaddrs *list, uint8_t out[6]) {
    for (const struct ifaddrs *it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
        const auto *link = reinterpret_cast<const struct sockaddr_ll *>(it->ifa_addr);
        // Only Ethernet-style six-byte addresses: a tunnel's link address is
        // four bytes of IP address, and an InfiniBand one twenty.
        if (link->sll_halen != 6) continue;
        bool zero = true;
        for (int i = 0; i < 6; ++i) zero = zero && link->sll_addr[i] == 0;
        if (zero) continue;
        std::memcpy(out, link->sll_addr, 6);
        return 1;
    }
    return 0;
}
