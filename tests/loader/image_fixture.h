// A runtime ready to read images at fake 32-bit addresses: code at
// kCodeAddress, a split image's data at kDataAddress, export x's function at
// fakeFunction(x) unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/debug.h"
#include "device/device.h"
#include "exec/stack_switch.h"
#include "loader/exec.h"
#include "loader/export_info.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "support/image_builder.h"
#include "support/runtime_fixture.h"

namespace imagetest {

constexpr uint32_t kCodeAddress = 0x40000000u;
constexpr uint32_t kDataAddress = 0x50000000u;

inline uint32_t fakeBlock(const void *, bool code) {
  return code ? kCodeAddress : kDataAddress;
}
inline uint32_t (*g_FakeFunction)(uint32_t x);
inline uint32_t fakeFunction(uint32_t x) {
  if (g_FakeFunction)
    return g_FakeFunction(x);
  return 0x01000000u + x * 0x100u;
}

inline int32_t readMemory(void *buffer, uint32_t size, void *context) {
  auto *s = static_cast<MemorySource *>(context);
  if (s->reads++ == s->quitAtRead)
    vexDeviceGlobals.quitRequest = 1;
  size_t n = std::min<size_t>(size, s->bytes.size() - s->pos);
  if (n)
    std::memcpy(buffer, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<int32_t>(n);
}

inline std::vector<std::pair<void *, uint32_t>> g_Flushed;
inline void recordFlush(void *address, uint32_t length) {
  g_Flushed.emplace_back(address, length);
}

class ImageTest : public RuntimeTest {
protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_DEVICE | VEX_BIT_DEBUG |
                            VEX_BIT_FIBRE),
              0);
    vexExportInfoBuild();
    saved_ = g_ImageAddressing;
    g_ImageAddressing = {fakeBlock, fakeFunction};
    g_FakeFunction = nullptr;
    vexFibreGlobals.thunksDisabled = 1;
    g_Flushed.clear();
    g_ExecICacheFlushHook = recordFlush;
  }
  void TearDown() override {
    g_ExecICacheFlushHook = nullptr;
    g_ImageAddressing = saved_;
    g_FakeFunction = nullptr;
    vexDeviceGlobals.quitRequest = 0;
    vexDeviceGlobals.archOverride = -1;
    vexExportInfoClear();
    RuntimeTest::TearDown();
  }

  QyVEX *load(const Bytes &bytes, bool relocate = true) {
    source_ = MemorySource{bytes};
    vexDialogFakeReset();
    return QyVEXRead("test.vex", readMemory, &source_, relocate);
  }
  static std::vector<std::string> shown() {
    std::vector<std::string> texts;
    for (const auto &m : vexDialogFakeShown())
      texts.push_back(m.text);
    return texts;
  }
  static bool codeBlocksLeft() {
    for (vexGuardedBlock *b = vexMemoryGlobals.guarded; b; b = b->next) {
      if (std::string(b->name) == "Code")
        return true;
    }
    return false;
  }

  MemorySource source_;
  vexImageAddressing saved_{};
};

} // namespace imagetest
