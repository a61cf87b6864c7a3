/*
 * Serialises a finished layout and relocation plan into the image byte stream, and can damage that
 * stream on request. Option text is parsed into BreakSpecs, which the writer looks up by kind at
 * the point where each one alters a field or adds a section. The relocation area is built in a
 * buffer of its own, because the header that precedes it must record its size. Each section is
 * written with a placeholder size that is patched once its contents and padding are known.
 */
#include "image_writer.h"

#include <charconv>
#include <cstring>

namespace vexlink {

// The 268 quoted here is the 12 + 256 in writeImage; change both together.
const char *const kBreakHelp =
    "                         magic             wrong magic word\n"
    "                         old-version=MAJOR.MINOR\n"
    "                                           old-form version word (major in\n"
    "                                           bits 12 and up, minor in bits 0-7),\n"
    "                                           no extended header\n"
    "                         section-type=N    append a relocation section of\n"
    "                                           type N\n"
    "                         section-size[=N]  append a relocation section whose\n"
    "                                           size field (N, default 268) runs\n"
    "                                           past the relocation area\n"
    "                         truncate=N        cut the output to N bytes\n"
    "                         entry[=N]         entry offset N (default: past the\n"
    "                                           memory size)\n"
    "                         reloc-offset[=N]  add absolute-word offset N\n"
    "                                           (default: past the memory size)\n";

namespace {

// Accepts decimal, or hex after 0x, and must consume the whole text. "12k", "-1", "0x" alone and
// anything above 32 bits fail. A leading zero does not mean octal: "010" is ten.
bool parseNumber(std::string_view text, uint32_t &out)
{
    if (text.empty())
        return false;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // from_chars does not accept the 0x prefix itself, even with base 16.
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    // Kept as an index, not a pointer, since the resize may move the buffer.
    size_t at = out.size();
    out.resize(at + 4);
    writeLe32(out.data() + at, v);
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    size_t at = out.size();
    out.resize(at + 2);
    writeLe16(out.data() + at, v);
}

// Sections are padded to whole words: the loader reads each section's type
// and size as 32-bit words from its buffer, which stay aligned that way.
void finishSection(std::vector<uint8_t> &out, size_t start)
{
    // Padding is counted from the section's own start. As each section ends up a multiple of 4
    // long, the next one starts on a word boundary of the relocation buffer.
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
    // Fills the placeholder in the section's second word. The size covers the type and size words
    // and the padding: a names section holding just "puts" is 8 + 2 + 5 = 15 bytes, recorded as
    // 16.
    writeLe32(out.data() + start + 4, static_cast<uint32_t>(out.size() - start));
}

// Type 0. The count is 16 bits wide, unlike the 32-bit count of the other sections, and the names
// follow it NUL-terminated with no alignment between them.
void importNamesSection(std::vector<uint8_t> &out, const std::vector<std::string> &names)
{
    size_t start = out.size();
    put32(out, 0);
    put32(out, 0);
    put16(out, static_cast<uint16_t>(names.size()));
    for (const std::string &n : names) {
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
    }
    finishSection(out, start);
}

// With no offsets this still yields a well-formed 12-byte section of type, size and a zero count,
// which the section breaks in writeImage build on.
void wordSection(std::vector<uint8_t> &out, uint32_t type, const std::vector<uint32_t> &offsets)
{
    size_t start = out.size();
    put32(out, type);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets)
        put32(out, o);
    finishSection(out, start);
}

// Each site takes 6 bytes, so an odd number of them needs padding: one site makes 12 + 6 = 18
// bytes, padded to 20.
void siteSection(std::vector<uint8_t> &out, uint32_t type, const std::vector<ImportSite> &sites)
{
    size_t start = out.size();
    put32(out, type);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(sites.size()));
    for (const ImportSite &s : sites) {
        // The high half goes first, so this is not the same as put32: offset 0x00012345 is stored
        // as the halfwords 0x0001, 0x2345.
        put16(out, static_cast<uint16_t>(s.offset >> 16));
        put16(out, static_cast<uint16_t>(s.offset & 0xffff));
        put16(out, s.import);
    }
    finishSection(out, start);
}

// Returns null when the kind was not asked for. The pointer refers into the caller's vector and
// lasts only as long as that vector is unchanged.
const BreakSpec *findBreak(const std::vector<BreakSpec> &breaks, BreakKind kind)
{
    const BreakSpec *found = nullptr;
    for (const BreakSpec &b : breaks)
        if (b.kind == kind)
            found = &b; // the last one given wins
    return found;
}

// Rounds up to a word and adds one more, giving an aligned offset outside the block: 0x1001
// becomes 0x1004, then 0x1008. buildLayout caps the block at 256 MiB, so the sum cannot wrap.
uint32_t pastMemory(const ImageLayout &layout) { return ((layout.memSize + 3) & ~3u) + 4; }

} // namespace

bool parseBreak(const std::string &text, BreakSpec &out, std::string &error)
{
    out = BreakSpec{};
    std::string_view name = text;
    std::string_view value;
    bool hasValue = false;
    if (size_t eq = text.find('='); eq != std::string::npos) {
        name = std::string_view(text).substr(0, eq);
        value = std::string_view(text).substr(eq + 1);
        hasValue = true;
    }
    struct Row {
        const char *name;
        BreakKind kind;
        int value; // 0 none, 1 optional, 2 required
    };
    // The last column decides whether a value is refused, optional or demanded, before any parsing
    // of the value itself.
    static const Row rows[] = {
        {"magic", BreakKind::Magic, 0},         {"old-version", BreakKind::OldVersion, 2},
        {"section-type", BreakKind::SectionType, 2}, {"section-size", BreakKind::SectionSize, 1},
        {"truncate", BreakKind::Truncate, 2},   {"entry", BreakKind::Entry, 1},
        {"reloc-offset", BreakKind::RelocOffset, 1},
    };
    for (const Row &r : rows) {
        if (name != r.name)
            continue;
        if (hasValue && r.value == 0) {
            error = "--break " + std::string(name) + " takes no value";
            return false;
        }
        if (!hasValue && r.value == 2) {
            error = "--break " + std::string(name) + " needs a value";
            return false;
        }
        out.kind = r.kind;
        out.hasValue = hasValue;
        // Leaves hasValue false, which tells writeImage to work out the default from the layout.
        if (!hasValue)
            return true;
        // "1.3" gives value 1 and minor 3. The limit of 15 on the major keeps it within bits 12 to
        // 15, as 15 << 12 is 0xF000.
        if (r.kind == BreakKind::OldVersion) {
            size_t dot = value.find('.');
            // The old form keeps bits 16-23 zero: that is how the loader tells it apart.
            if (dot == std::string_view::npos || !parseNumber(value.substr(0, dot), out.value) ||
                !parseNumber(value.substr(dot + 1), out.minor) || out.value > 15 || out.minor > 255) {
                error = "--break old-version needs MAJOR.MINOR with MAJOR at most 15 and MINOR at most 255";
                return false;
            }
            return true;
        }
        if (!parseNumber(value, out.value)) {
            error = "--break " + std::string(name) + ": not a number: " + std::string(value);
            return false;
        }
        return true;
    }
    error = "unknown --break kind: " + text;
    return false;
}

std::vector<uint8_t> writeImage(const ImageLayout &layout, const RelocPlan &plan, const ImageOptions &options)
{
    const std::vector<BreakSpec> &breaks = options.breaks;
    const BreakSpec *oldVersion = findBreak(breaks, BreakKind::OldVersion);

    // Relocation sections: names first, then absolute words, ARM branches,
    // Thumb branches, data words. The loader binds types 2 to 4 against the
    // names of the type-0 section before them.
    std::vector<uint8_t> relocs;
    // Import sites need a type-0 section ahead of them, so one is written even if its name list is
    // empty.
    bool anyImportSite = !plan.armBranches.empty() || !plan.thumbBranches.empty() || !plan.dataWords.empty();
    if (!plan.imports.empty() || anyImportSite)
        importNamesSection(relocs, plan.imports);
    // Copied because the plan is const and the break may append an offset.
    std::vector<uint32_t> absWords = plan.absWords;
    if (const BreakSpec *b = findBreak(breaks, BreakKind::RelocOffset))
        absWords.push_back(b->hasValue ? b->value : pastMemory(layout));
    if (!absWords.empty())
        wordSection(relocs, 1, absWords);
    if (!plan.armBranches.empty())
        siteSection(relocs, 2, plan.armBranches);
    if (!plan.thumbBranches.empty())
        siteSection(relocs, 3, plan.thumbBranches);
    if (!plan.dataWords.empty())
        siteSection(relocs, 4, plan.dataWords);
    // These two kinds bypass findBreak: every occurrence adds its own section, in command-line
    // order, after the regular ones.
    for (const BreakSpec &b : breaks) {
        if (b.kind == BreakKind::SectionType) {
            wordSection(relocs, b.value, {});
        } else if (b.kind == BreakKind::SectionSize) {
            size_t start = relocs.size();
            wordSection(relocs, 1, {});
            // Overwrites the correct size of 12 that finishSection has just stored. The default
            // claims 256 bytes more than the section has.
            writeLe32(relocs.data() + start + 4, b.hasValue ? b.value : 12 + 256);
        }
    }

    uint32_t headerBytes = kHeaderSize + (oldVersion ? 0 : kExtendedHeaderSize);
    // The text directly follows the headers, so it starts at 72, or at 64 when old-version drops
    // the extended header. Zero stands for no text.
    uint32_t configOffset = options.config.empty() ? 0 : headerBytes;
    uint32_t entry = layout.entryOffset;
    if (const BreakSpec *b = findBreak(breaks, BreakKind::Entry))
        entry = b->hasValue ? b->value : pastMemory(layout);

    // 4.35.0 packs to 0x00042300, while old-version=1.3 packs to 0x1003.
    uint32_t version = oldVersion ? (oldVersion->value << 12) | oldVersion->minor
                                  : (kVersionMajor << 16) | (kVersionMinor << 8) | kVersionRevision;
    // Architecture 12 with the FPU bit gives 0x010C0000.
    uint32_t target = (uint32_t{kArchitecture} << 16) | (uint32_t{options.needsFpu ? 1u : 0u} << 24);

    std::vector<uint8_t> out;
    out.reserve(headerBytes + options.config.size() + relocs.size() + layout.fileData.size());
    // The sixteen words from here must add up to kHeaderSize, since configOffset is computed from
    // that constant and not from the bytes written.
    put32(out, findBreak(breaks, BreakKind::Magic) ? 0x30585652u /* "RVX0" */ : kImageMagic);
    put32(out, version);
    put32(out, target);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(relocs.size()));
    put32(out, 0);
    put32(out, layout.fileSize);
    put32(out, layout.memSize);
    put32(out, 0);
    put32(out, 0); // no first trailer
    put32(out, entry);
    put32(out, configOffset);
    put32(out, static_cast<uint32_t>(options.config.size()));
    put32(out, layout.base);
    put32(out, 0); // no second trailer
    put32(out, 0);
    // With old-version the code-part size has no place to go, so a split is not recorded in the
    // image.
    if (!oldVersion) {
        put32(out, kExtendedHeaderSize);
        put32(out, layout.codePartSize);
    }
    out.insert(out.end(), options.config.begin(), options.config.end());
    out.insert(out.end(), relocs.begin(), relocs.end());
    out.insert(out.end(), layout.fileData.begin(), layout.fileData.end());
    return out;
}

// A length at or beyond the current size leaves the output alone, so this never pads. Zero empties
// it.
void applyTruncation(std::vector<uint8_t> &output, const std::vector<BreakSpec> &breaks)
{
    if (const BreakSpec *b = findBreak(breaks, BreakKind::Truncate); b && b->value < output.size())
        output.resize(b->value);
}

} // namespace vexlink
