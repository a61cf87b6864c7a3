// The fake device-facts backend: whatever record the test injected, or a
// plausible small device.
#include "platform/services/fake/device_facts_fake.h"

#include <mutex>

namespace {

struct FakeFacts {
    std::mutex lock;
    vexDeviceFacts facts;
    bool set = false;
};

FakeFacts &state() {
    static FakeFacts *s = new FakeFacts;
    return *s;
}

void fillDefaults(vexDeviceFacts *f) {
    vexDeviceFactsIdentity(f);
    f->memTotalBytes = int64_t{256} << 20;
    f->memFreeBytes = int64_t{128} << 20;
    // Locally administered, so it can never be some real machine's address.
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    for (int i = 0; i < 6; ++i) f->hwAddress[i] = mac[i];
    f->hasHwAddress = 1;
}

int32_t fakeRead(vexDeviceFacts *out) {
    FakeFacts &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.set) {
        *out = s.facts;
    } else {
        fillDefaults(out);
    }
    return 0;
}

const vexDeviceFactsBackend kFakeFacts = {"fake", fakeRead};

}  // namespace

const vexDeviceFactsBackend *vexDeviceFactsFake(void) {
    return &kFakeFacts;
}

void vexDeviceFactsFakeSet(const vexDeviceFacts &facts) {
    FakeFacts &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.facts = facts;
    s.set = true;
}

void vexDeviceFactsFakeReset(void) {
    FakeFacts &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.set = false;
}
