// A clean runtime with the memory module's seams pointed at settings the test
// writes, errors recorded as while an application runs, and every message
// shown kept by the fake dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "memory/memory.h"
#include "support/runtime_fixture.h"
#include "text/text.h"

namespace memory_test {

struct Setting {
    std::string group, key, value;
};
inline std::vector<Setting> g_Settings;

inline const Setting *findSetting(const char *group, const char *key) {
    if (!group) return nullptr;
    for (const Setting &s : g_Settings)
        if (QyStrCaseCmp(s.group.c_str(), group) == 0 && QyStrCaseCmp(s.key.c_str(), key) == 0) return &s;
    return nullptr;
}

// The first of the two groups that has the key, as the store answers.
inline vexResult fakeInt2(const char *group1, const char *group2, const char *key, int32_t *result) {
    for (const char *g : {group1, group2}) {
        if (const Setting *s = findSetting(g, key)) {
            *result = static_cast<int32_t>(std::strtol(s->value.c_str(), nullptr, 0));
            return 0;
        }
    }
    return 1;
}

inline vexResult fakeString2(const char *group1, const char *group2, const char *key, char *result) {
    for (const char *g : {group1, group2}) {
        if (const Setting *s = findSetting(g, key)) {
            QyStrCopy(result, s->value.c_str(), 256);
            return 0;
        }
    }
    return 1;
}

inline vexBool fakeBool(const char *key, vexBool defaultValue) {
    int32_t v;
    return fakeInt2("VEX", nullptr, key, &v) == 0 ? static_cast<vexBool>(v & 0xFF) : defaultValue;
}

// The module's error code and its priority.
struct MemError {
    int32_t code, priority;
    bool operator==(const MemError &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const MemError &e) {
    return os << "{" << e.code << ", " << e.priority << "}";
}

class MemoryTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_Settings.clear();
        savedConfig_ = g_MemoryConfig;
        savedCalls_ = g_MemoryCalls;
        savedOS_ = g_MemoryOS;
        g_MemoryConfig = {fakeInt2, fakeString2, fakeBool};
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
        ASSERT_EQ(vexMemoryBootstrap(), 0);
        vexMemoryGlobals.outOfMemory = 0;
    }
    void TearDown() override {
        g_MemoryOS = savedOS_;
        vexDeviceTerminate(VEX_BIT_MEMORY);
        vexErrorDisable();
        g_MemoryCalls = savedCalls_;
        g_MemoryConfig = savedConfig_;
        vexMemoryFinalise();
        RuntimeTest::TearDown();
    }

    static void set(const char *key, const std::string &value, const char *group = "VEX") {
        g_Settings.push_back({group, key, value});
    }
    // Starts the module as the device does (so vexMalloc may run): 0 or 1.
    static int32_t start() {
        int32_t r = vexDeviceInit(VEX_BIT_MEMORY);
        return r == 0 && vexDeviceIsInitialised(VEX_BIT_MEMORY) ? 0 : 1;
    }
    static const vexHeapRecord &heap(uint32_t n) { return vexMemoryGlobals.heaps[n]; }

    // The module's error code, cleared by the read, and its priority.
    static MemError takeError() {
        int32_t priority = vexDeviceGetTLS()->errorPriority[VEX_MODULE_MEMORY];
        int32_t code = vexMemoryGetError();
        return {code, code ? priority : 0};
    }
    // The texts shown since the last call.
    std::vector<std::string> takeMessages() {
        std::vector<std::string> all;
        for (const auto &m : vexDialogFakeShown()) all.push_back(m.text);
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

private:
    vexMemoryConfigSeams savedConfig_{};
    vexMemoryCallSeams savedCalls_{};
    vexMemoryOSFunctions savedOS_{};
    size_t seen_ = 0;
};

}  // namespace memory_test
