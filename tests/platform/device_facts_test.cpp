/*
 * Checks how a device record gets its facts: memory figures parsed from meminfo text, a locale
 * chosen from environment variables and a hardware address picked from an interface list. These
 * three helpers are fed hand-made input with exact expected results. The Linux backend is then
 * read on the real machine, where only the environment is controlled and the memory figures are
 * checked for sense rather than value. The fake backend fills the same vexDeviceFacts record and
 * must show the same identity. An injected record stays in the fake between reads, so its fixture
 * resets it around each test.
 */
#include "platform/services/fake/device_facts_fake.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Meminfo counts in kB while the parser answers in bytes, so the expected figures are multiplied
// by this.
constexpr int64_t KiB = 1024;


// The parser gets exactly the bytes of the text with no terminator after
// them, so AddressSanitizer sees any read past the end.
void parse(const std::string &text, int64_t *total, int64_t *free) {
    // The vector holds just the characters, without the zero that std::string keeps after them.
    std::vector<char> bytes(text.begin(), text.end());
    vexMeminfoParse(bytes.data(), static_cast<uint32_t>(bytes.size()), total, free);
}

// A figure that cannot be had is -1, and total and free are judged separately. Free memory is
// MemAvailable if it is a valid figure above 0, otherwise MemFree + Buffers + Cached: 100 + 10 +
// 200 gives 310 kB. Missing Buffers or Cached count as nothing, but without MemFree there is no
// estimate.
TEST(Meminfo, TakesTotalAndAvailableOrFallsBackToTheOlderEstimate) {
    struct Row {
        const char *name;
        std::string text;
        int64_t total, free;
    };
    // The first line with a key decides, even when its value is bad: "MemAvailable: bad" followed
    // by 3 kB leads to the estimate. The limit is set by the conversion to bytes: 9007199254740991
    // * 1024 is 2^63 - 1024 and fits in int64_t, while one kB more would be 2^63. The estimate's
    // sum meets the same limit.
    const Row rows[] = {
        {"current kernel",
         "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     600 kB\n"
         "Buffers:           10 kB\nCached:           200 kB\nSwapCached:       999 kB\n"
         "HugePages_Total:       0\n",
         1000 * KiB, 600 * KiB},
        {"no MemAvailable", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 200 kB\n", 1000 * KiB,
         310 * KiB},
        {"MemAvailable 0", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 0 kB\nBuffers: 10 kB\nCached: 200 kB\n",
         1000 * KiB, 310 * KiB},
        {"MemAvailable garbage", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: lots kB\nCached: 200 kB\n",
         1000 * KiB, 300 * KiB},
        {"only MemFree", "MemTotal: 1000 kB\nMemFree: 100 kB\n", 1000 * KiB, 100 * KiB},
        {"no free figure at all", "MemTotal: 1000 kB\nBuffers: 10 kB\nCached: 200 kB\n", 1000 * KiB, -1},
        {"no MemTotal", "MemFree: 100 kB\nMemAvailable: 600 kB\n", -1, 600 * KiB},
        {"empty", "", -1, -1},
        {"not meminfo", "\x01\xff garbage:::\n\n:\nMemTotal\n", -1, -1},
        {"digits then junk", "MemTotal: 12x kB\nMemAvailable: 5 kB\n", -1, 5 * KiB},
        {"no unit", "MemTotal: 1000\nMemAvailable: 5 kB extra\n", -1, -1},
        {"negative and wrong unit", "MemTotal: -5 kB\nMemAvailable: 5 MB\n", -1, -1},
        {"key prefixes", "MemTotalX: 5 kB\nXMemTotal: 6 kB\nMemTotal: 7 kB\nSwapCached: 9 kB\nMemFree: 1 kB\n",
         7 * KiB, 1 * KiB},
        {"first of duplicates", "MemTotal: 7 kB\nMemTotal: 8 kB\nMemAvailable: bad\nMemAvailable: 3 kB\nMemFree: 1 kB\n",
         7 * KiB, 1 * KiB},
        {"no final line feed, tabs", "MemAvailable:\t4 kB\nMemTotal:\t8 kB", 8 * KiB, 4 * KiB},
        {"largest that fits", "MemTotal: 9007199254740991 kB\n", 9007199254740991 * KiB, -1},
        {"one past that", "MemTotal: 9007199254740992 kB\n", -1, -1},
        {"far too many digits", "MemTotal: 99999999999999999999999 kB\n", -1, -1},
        {"fallback sum too big", "MemFree: 9007199254740991 kB\nCached: 1 kB\n", -1, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Starts from 0, which no row expects, so the parser has to write both results even when
        // it finds nothing.
        int64_t total = 0, free = 0;
        parse(r.text, &total, &free);
        EXPECT_EQ(total, r.total);
        EXPECT_EQ(free, r.free);
    }
}

TEST(Meminfo, ReadsOnlyTheLengthGiven) {
    const std::string text = "MemTotal: 1000 kB\nMemAvailable: 600 kB\n";
    // The first line takes 18 characters, so searching from 20 skips its own "0 kB" and finds the
    // last digit of 600 at index 34. The parser gets 34 bytes, although the rest of the text
    // follows in memory.
    int64_t total = 0, free = 0;
    // Cut inside the second number: "MemAvailable: 60" has no unit.
    vexMeminfoParse(text.data(), static_cast<uint32_t>(text.find("0 kB\n", 20)), &total, &free);
    EXPECT_EQ(total, 1000 * KiB);
    EXPECT_EQ(free, -1);
    // No text at all must still overwrite the results of the call before with -1.
    vexMeminfoParse(nullptr, 0, &total, &free);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(free, -1);
}

// LC_ALL comes before LC_MESSAGES, and that before LANG; an empty variable counts as unset. The
// value is cut at the first '.' or '@'. If C, POSIX or nothing is left, the answer is en_US,
// without a look at the next variable.
TEST(Locale, FirstSetVariableWithoutCodesetOrModifier) {
    struct Row {
        const char *lcAll, *lcMessages, *lang;
        const char *want;
    };
    const Row rows[] = {
        {"fr_CA.UTF-8", "de_DE", "it_IT", "fr_CA"},
        {"", "de_DE.ISO-8859-1", "it_IT", "de_DE"},
        {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", "ca_ES"},
        {nullptr, nullptr, "ja", "ja"},
        {"C", "de_DE", "it_IT", "en_US"},  // LC_ALL=C means C, not "fall through"
        {"C.UTF-8", nullptr, nullptr, "en_US"},
        {nullptr, "POSIX", nullptr, "en_US"},
        {nullptr, nullptr, ".UTF-8", "en_US"},
        {"", "", "", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
        {nullptr, nullptr, "Cy_GB", "Cy_GB"},
        {nullptr, nullptr, "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.want);
        char out[16];
        // Filled with a visible character, so a missing terminator shows up in the comparison.
        std::memset(out, '#', sizeof out);
        vexLocaleFromEnv(r.lcAll, r.lcMessages, r.lang, out, sizeof out);
        EXPECT_STREQ(out, r.want);
    }
    // The size includes the terminator, so four bytes hold three characters. In the same way the
    // 26 letters above are cut to 15 for a buffer of 16.
    char small[4];
    vexLocaleFromEnv(nullptr, nullptr, "de_DE", small, sizeof small);
    EXPECT_STREQ(small, "de_");
}

// A hand-built interface list in the shape getifaddrs gives.
class InterfaceList {
public:
    // The address may have at most eight bytes, the room in sll_addr. Its length goes into
    // sll_halen, the field that tells a hardware address from a shorter or longer one.
    void addLink(const char *name, std::vector<uint8_t> address) {
        Node &n = add(name);
        auto *ll = reinterpret_cast<sockaddr_ll *>(&n.addr);
        ll->sll_family = AF_PACKET;
        ll->sll_halen = static_cast<unsigned char>(address.size());
        std::memcpy(ll->sll_addr, address.data(), address.size());
        n.ifa.ifa_addr = reinterpret_cast<sockaddr *>(&n.addr);
    }
    void addInet(const char *name) {
        Node &n = add(name);
        reinterpret_cast<sockaddr_in *>(&n.addr)->sin_family = AF_INET;
        n.ifa.ifa_addr = reinterpret_cast<sockaddr *>(&n.addr);
    }
    // Leaves ifa_addr null, which getifaddrs also gives for an interface without an address.
    void addNoAddress(const char *name) { add(name); }
    // The nodes are linked here and not when added, so call this after the last add. The last
    // node's ifa_next stays null from the memset and ends the list. Writing i + 1 < size() keeps
    // an empty list from wrapping below zero.
    const ifaddrs *head() {
        for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].ifa.ifa_next = &nodes_[i + 1].ifa;
        return nodes_.empty() ? nullptr : &nodes_[0].ifa;
    }

private:
    struct Node {
        ifaddrs ifa;
        sockaddr_storage addr;
    };
    Node &add(const char *name) {
        nodes_.emplace_back();
        Node &n = nodes_.back();
        // Zeroing gives the null next and address pointers that the other methods rely on.
        std::memset(&n, 0, sizeof n);
        // Only the pointer is kept, so the name must outlive the list; the tests pass literals.
        n.ifa.ifa_name = const_cast<char *>(name);
        return n;
    }
    std::deque<Node> nodes_;  // nodes point into themselves, so they must not move
};

// The entries before the second eth0 each fail for a different reason: all zero, no address, not a
// link address, wrong length. wlan0 would qualify too, so it shows that the first match wins.
TEST(HwAddress, FirstNonZeroSixByteLinkAddress) {
    InterfaceList list;
    list.addLink("lo", {0, 0, 0, 0, 0, 0});
    list.addNoAddress("ppp0");
    list.addInet("eth0");
    list.addLink("gre0", {10, 0, 0, 1});  // four bytes: an IP address, not hardware
    // The first byte is zero on purpose: the address counts as set if one of its six bytes is not
    // zero.
    list.addLink("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    list.addLink("wlan0", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});
    uint8_t out[6] = {};
    ASSERT_EQ(vexHwAddressPick(list.head(), out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
}

TEST(HwAddress, NoneWhenOnlyZeroOrNoLinkAddresses) {
    InterfaceList list;
    list.addLink("lo", {0, 0, 0, 0, 0, 0});
    list.addInet("eth0");
    list.addLink("ib0", std::vector<uint8_t>(8, 0x11));
    // Preset to 9 to show that a failed pick leaves the caller's buffer alone.
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(vexHwAddressPick(list.head(), out), 0);
    EXPECT_EQ(vexHwAddressPick(nullptr, out), 0);
    EXPECT_EQ(out[0], 9);
}

// Shared by both backends. These are fixed values, so the Linux backend reports them too, whatever
// machine runs the test.
void expectIdentity(const vexDeviceFacts &f) {
    EXPECT_STREQ(f.osName, "QNX");
    EXPECT_STREQ(f.deviceClass, "QNX");
    EXPECT_STREQ(f.device, "PlayBook");
    EXPECT_EQ(f.identifier, 1u);
    EXPECT_STREQ(f.osVersion, "2.1.0");
    EXPECT_EQ(f.arch, 12);
    EXPECT_EQ(f.fpu, 3);
}

TEST(LinuxFacts, ReadsTheMachineAndTheEnvironment) {
    ScopedEnv env;
    // With LC_ALL out of the way, LC_MESSAGES decides the locale. The time zone is expected as the
    // bare name, without the offset from TZ.
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", "pt_BR.UTF-8");
    env.set("TZ", "XYZ-3");
    vexDeviceFacts f;
    // A field that read() leaves unset keeps this pattern and fails its check.
    std::memset(&f, 0x5a, sizeof f);
    ASSERT_EQ(vexDeviceFactsLinux()->read(&f), 0);
    expectIdentity(f);
    EXPECT_STREQ(f.locale, "pt_BR");
    EXPECT_STREQ(f.timeZone, "XYZ");
    // The real figures, whatever they are, make sense together.
    EXPECT_GT(f.memTotalBytes, 0);
    EXPECT_GT(f.memFreeBytes, 0);
    EXPECT_LE(f.memFreeBytes, f.memTotalBytes);
    // The figure comes from a count of kB, so it must be a multiple of 1024.
    EXPECT_EQ(f.memTotalBytes % 1024, 0);
    // A machine may have no suitable interface, so the address is checked only when one is
    // reported. The flag must then be exactly 1, and the address not all zero.
    if (f.hasHwAddress) {
        EXPECT_EQ(f.hasHwAddress, 1);
        uint8_t any = 0;
        for (uint8_t b : f.hwAddress) any |= b;
        EXPECT_NE(any, 0);
    }
}

// In the TZ rule, J1/0 is midnight at the start of 1 January and J365/25 is hour 25 of 31
// December, one hour into the next year. No moment is left for standard time.
TEST(LinuxFacts, TimeZoneIsTheDaylightNameWhileDaylightSavingIsInEffect) {
    ScopedEnv env;
    // Daylight saving from the first second of the year past its last, so it
    // is in effect whatever today's date.
    env.set("TZ", "STD3DST,J1/0,J365/25");
    vexDeviceFacts f;
    ASSERT_EQ(vexDeviceFactsLinux()->read(&f), 0);
    EXPECT_STREQ(f.timeZone, "DST");
    // The same process reads again after TZ has changed, so the name must not be kept from the
    // first read.
    env.set("TZ", "UTC0");
    ASSERT_EQ(vexDeviceFactsLinux()->read(&f), 0);
    EXPECT_STREQ(f.timeZone, "UTC");
}

class FakeFacts : public ::testing::Test {
protected:
    void SetUp() override { vexDeviceFactsFakeReset(); }
    void TearDown() override { vexDeviceFactsFakeReset(); }
};

TEST_F(FakeFacts, DefaultsToASmallDeviceWithTheTabletsIdentity) {
    vexDeviceFacts f;
    // As in the Linux test, the pattern exposes fields the fake does not fill in.
    std::memset(&f, 0x5a, sizeof f);
    ASSERT_EQ(vexDeviceFactsFake()->read(&f), 0);
    expectIdentity(f);
    EXPECT_EQ(f.memTotalBytes, 256 * KiB * KiB);
    EXPECT_EQ(f.memFreeBytes, 128 * KiB * KiB);
    EXPECT_STREQ(f.locale, "en_US");
    EXPECT_STREQ(f.timeZone, "UTC");
    EXPECT_EQ(f.hasHwAddress, 1);
    EXPECT_EQ(std::vector<uint8_t>(f.hwAddress, f.hwAddress + 6), (std::vector<uint8_t>{2, 0, 0, 0, 0, 1}));
}

TEST_F(FakeFacts, ReturnsTheInjectedRecordUntilReset) {
    vexDeviceFacts injected;
    vexDeviceFactsIdentity(&injected);
    std::strcpy(injected.osVersion, "2.0.1");
    std::strcpy(injected.locale, "de_DE");
    // An unknown total and a free figure of 8 GiB, too large for 32 bits, must come back as they
    // were set, although they make no sense together. The int64_t matters: 8 << 30 would overflow
    // an int.
    injected.memTotalBytes = -1;
    injected.memFreeBytes = int64_t{8} << 30;
    vexDeviceFactsFakeSet(injected);

    vexDeviceFacts f;
    ASSERT_EQ(vexDeviceFactsFake()->read(&f), 0);
    // Compares raw bytes, padding included, so a copy made field by field could fail here.
    EXPECT_EQ(std::memcmp(&f, &injected, sizeof f), 0);

    vexDeviceFactsFakeReset();
    ASSERT_EQ(vexDeviceFactsFake()->read(&f), 0);
    EXPECT_STREQ(f.osVersion, "2.1.0");
    EXPECT_EQ(f.memTotalBytes, 256 * KiB * KiB);
}

}  // namespace
