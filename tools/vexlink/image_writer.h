// Writing of the .vex byte stream: header, extended header, embedded
// configuration text, relocation sections and file data; and the deliberately
// malformed variants that loader tests need.
#pragma once

#include "layout.h"
#include "relocs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlink {

constexpr uint32_t kImageMagic = 0x31585652; // "RVX1"
constexpr uint32_t kVersionMajor = 4;
constexpr uint32_t kVersionMinor = 35;
constexpr uint32_t kVersionRevision = 0;
constexpr uint8_t kArchitecture = 12; // ARMv7
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kExtendedHeaderSize = 8;

enum class BreakKind { Magic, OldVersion, SectionType, SectionSize, Truncate, Entry, RelocOffset };

struct BreakSpec {
    BreakKind kind = BreakKind::Magic;
    bool hasValue = false;
    uint32_t value = 0; // N, or the major of old-version
    uint32_t minor = 0; // old-version only
};

// "magic", "old-version=1.3", "section-type=7", ... false with a message.
bool parseBreak(const std::string &text, BreakSpec &out, std::string &error);
extern const char *const kBreakHelp; // the kinds, for --help

struct ImageOptions {
    bool needsFpu = true;
    std::vector<uint8_t> config; // embedded configuration text; empty for none
    std::vector<BreakSpec> breaks;
};

// The uncompressed image. Truncation is left to applyTruncation, which the
// caller runs on the final (possibly compressed) output.
std::vector<uint8_t> writeImage(const ImageLayout &layout, const RelocPlan &plan, const ImageOptions &options);
void applyTruncation(std::vector<uint8_t> &output, const std::vector<BreakSpec> &breaks);

} // namespace vexlink
