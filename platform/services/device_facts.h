// The device-facts service: what the runtime reports about the machine it runs
// on. The identity fields keep the tablet's values by default so that
// configuration written for the tablet still applies; memory, locale, time
// zone and hardware address are the machine's own.
#pragma once

#include <cstdint>

struct ifaddrs;

struct vexDeviceFacts {
    char osName[32];
    char deviceClass[32];
    char device[32];
    uint32_t identifier;
    char osVersion[64];                   // "2.1.0"
    int64_t memTotalBytes, memFreeBytes;  // -1 when unknown
    char locale[16];                      // "en_US" form
    char timeZone[64];                    // the current zone name (the daylight name when in effect)
    uint8_t hwAddress[6];
    int32_t hasHwAddress;
    int32_t arch;  // 12: ARMv7, also for ARMv8 in 32-bit state
    int32_t fpu;   // 3: VFP present; 0: none
};

struct vexDeviceFactsBackend {
    const char *name;
    int32_t (*read)(vexDeviceFacts *out);  // 0 ok; *out is filled either way
};

const vexDeviceFactsBackend *vexDeviceFactsFake(void);
const vexDeviceFactsBackend *vexDeviceFactsLinux(void);

// Clears *out and fills the identity every backend reports: OS name and device
// class "QNX", device "PlayBook", identifier 1, OS version "2.1.0",
// architecture 12 and FPU 3. Memory reads as unknown (-1), locale "en_US",
// time zone "UTC", no hardware address.
void vexDeviceFactsIdentity(vexDeviceFacts *out);

// ---------------------------------------------------------------------------
// The Linux backend's parts, pure functions so that odd inputs can be tried.

// Reads MemTotal and the free figure from the text of /proc/meminfo (length
// bytes, no terminator needed), in bytes. Free is MemAvailable, or
// MemFree + Buffers + Cached where MemAvailable is missing or 0. A field whose
// value is not "<digits> kB" counts as missing; a figure that is missing or
// does not fit reads as -1.
void vexMeminfoParse(const char *text, uint32_t length, int64_t *totalBytes, int64_t *freeBytes);

// The locale from the values of LC_ALL, LC_MESSAGES and LANG (null or empty:
// unset; the first set one wins), without its ".codeset" and "@modifier"
// parts, cut to size-1 characters. "C", "POSIX" or nothing give "en_US".
void vexLocaleFromEnv(const char *lcAll, const char *lcMessages, const char *lang, char *out,
                      uint32_t size);

// The first link-level (AF_PACKET) entry of list with a six-byte address that
// is not all zero. Returns 1 and copies it to out, or 0 when there is none.
int32_t vexHwAddressPick(const struct ifaddrs *list, uint8_t out[6]);
