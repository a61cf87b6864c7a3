#include "layout.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace vexlink {

namespace {

bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isGotOrPlt(const ElfSection &s) { return startsWith(s.name, ".got") || startsWith(s.name, ".plt"); }

// Sections that take part in the image block. GOT, PLT and thread-local
// sections are refused on their own and would only add noise about bounds.
bool inBlock(const ElfSection &s)
{
    return isAlloc(s) && s.size != 0 && (s.flags & SHF_TLS) == 0 && !isGotOrPlt(s);
}

void refuseSections(const ElfFile &elf, Diagnostics &diag)
{
    for (const ElfSection &s : elf.sections) {
        if (isGotOrPlt(s)) {
            diag.errors.push_back(elf.path + ": section " + s.name +
                                  " is a GOT or PLT, which position-independent code (-fPIC, -fpic, -fPIE) "
                                  "needs; an image is linked at a fixed base and has neither: compile with -fno-pic");
        } else if (isAlloc(s) && (s.flags & SHF_TLS) != 0) {
            diag.errors.push_back(elf.path + ": section " + s.name +
                                  " holds thread-local variables (__thread, thread_local), which an image "
                                  "cannot have");
        }
    }
}

// A stub ld makes for an interworking or long branch. Unless the link used
// --pic-veneer, it jumps through a literal holding the target's absolute
// address, and -q keeps no relocation for that literal, so it would still
// point at the link-time address after the loader moves the image.
void refuseAbsoluteStubs(const ElfFile &elf, const ImageLayout &layout, Diagnostics &diag)
{
    for (const ElfSymbol &sym : elf.symbols) {
        if (sym.shndx == SHN_UNDEF || sym.shndx >= SHN_LORESERVE)
            continue;
        if (!endsWith(sym.name, "_veneer") && !endsWith(sym.name, "_from_arm") && !endsWith(sym.name, "_from_thumb"))
            continue;
        uint32_t addr = symbolAddress(sym);
        if (addr < layout.base || addr - layout.base > layout.fileSize || layout.fileSize - (addr - layout.base) < 8)
            continue;
        const uint8_t *p = layout.fileData.data() + (addr - layout.base);
        uint32_t first = readLe32(p);
        uint32_t second = readLe32(p + 4);
        bool absolute = first == 0xE51FF004u                            // ldr pc, [pc, #-4]
                        || first == 0xF000F85Fu                         // ldr.w pc, [pc, #-0]
                        || (first == 0xE59FC000u && second == 0xE12FFF1Cu); // ldr ip, [pc]; bx ip
        if (absolute)
            diag.errors.push_back(elf.path + ": linker stub " + sym.name + " at " + hex(addr) +
                                  " jumps through an absolute address that cannot be relocated: link with "
                                  "-Wl,--pic-veneer");
    }
}

void computeSplit(const ElfFile &elf, ImageLayout &layout, Diagnostics &diag)
{
    uint64_t codeEnd = 0;
    for (const ElfSection &s : elf.sections)
        if (inBlock(s) && (s.flags & SHF_EXECINSTR) != 0)
            codeEnd = std::max<uint64_t>(codeEnd, uint64_t{s.addr} + s.size);
    if (codeEnd == 0) {
        diag.errors.push_back(elf.path + ": --split: there are no executable sections");
        return;
    }
    // The loader moves the two parts independently and relocates a word by
    // whether it points below base + code-part size, so no data section may
    // start inside the code part, rounding included.
    uint64_t split = (codeEnd - layout.base + 3) & ~uint64_t{3};
    if (split > layout.fileSize) {
        diag.errors.push_back(elf.path + ": --split: the code ends past the file data");
        return;
    }
    bool ok = true;
    for (const ElfSection &s : elf.sections) {
        if (!inBlock(s) || (s.flags & SHF_EXECINSTR) != 0)
            continue;
        if (s.addr < layout.base + split) {
            diag.errors.push_back(elf.path + ": --split needs all code first and all data after it, but " + s.name +
                                  " at " + hex(s.addr) + " lies inside the code part (" + hex(layout.base) + " to " +
                                  hex(static_cast<uint32_t>(layout.base + split)) +
                                  "); place it after the code and align the end of the code to 4 bytes");
            ok = false;
        }
    }
    if (ok)
        layout.codePartSize = static_cast<uint32_t>(split);
}

} // namespace

bool buildLayout(const ElfFile &elf, bool split, ImageLayout &layout, Diagnostics &diag)
{
    layout = ImageLayout{};
    refuseSections(elf, diag);
    size_t errorsBefore = diag.errors.size();

    uint64_t lowest = UINT64_MAX, fileHigh = 0, memHigh = 0;
    for (const ElfSection &s : elf.sections) {
        if (!inBlock(s))
            continue;
        uint64_t end = uint64_t{s.addr} + s.size;
        lowest = std::min<uint64_t>(lowest, s.addr);
        memHigh = std::max(memHigh, end);
        if (hasFileBytes(s))
            fileHigh = std::max(fileHigh, end);
    }
    if (lowest == UINT64_MAX) {
        diag.errors.push_back(elf.path + ": no allocated sections: nothing to put in an image");
        return false;
    }
    if (memHigh > UINT32_MAX) {
        diag.errors.push_back(elf.path + ": sections run past the end of the 32-bit address space");
        return false;
    }

    // The linker script's symbols say where the block starts and where the
    // file data and the memory end; without them the sections decide.
    const ElfSymbol *start = findSymbol(elf, "__image_start");
    const ElfSymbol *fileEnd = findSymbol(elf, "__file_end");
    const ElfSymbol *imageEnd = findSymbol(elf, "__image_end");
    uint64_t base = start ? start->value : lowest;
    uint64_t fileLimit = fileEnd ? fileEnd->value : std::max(fileHigh, base);
    uint64_t memLimit = imageEnd ? imageEnd->value : memHigh;

    for (const ElfSection &s : elf.sections) {
        if (!inBlock(s))
            continue;
        uint64_t end = uint64_t{s.addr} + s.size;
        if (s.addr < base)
            diag.errors.push_back(elf.path + ": section " + s.name + " at " + hex(s.addr) +
                                  " lies below the link base " + hex(static_cast<uint32_t>(base)));
        else if (hasFileBytes(s) && end > fileLimit)
            diag.errors.push_back(elf.path + ": section " + s.name + " ends at " + hex(static_cast<uint32_t>(end)) +
                                  ", past __file_end " + hex(static_cast<uint32_t>(fileLimit)) +
                                  ": its contents would be lost");
        else if (end > memLimit)
            diag.errors.push_back(elf.path + ": section " + s.name + " ends past __image_end " +
                                  hex(static_cast<uint32_t>(memLimit)));
    }
    if (fileLimit < base || memLimit < fileLimit) {
        diag.errors.push_back(elf.path + ": inconsistent image bounds: __image_start " +
                              hex(static_cast<uint32_t>(base)) + ", __file_end " +
                              hex(static_cast<uint32_t>(fileLimit)) + ", __image_end " +
                              hex(static_cast<uint32_t>(memLimit)));
    }
    // No device has room for more; a larger block means a section was placed
    // far from the rest, and copying it out would only exhaust memory here.
    constexpr uint64_t kLargestImage = 256u << 20;
    if (memLimit >= base && memLimit - base > kLargestImage)
        diag.errors.push_back(elf.path + ": the image would span " + std::to_string(memLimit - base) +
                              " bytes from " + hex(static_cast<uint32_t>(base)) +
                              "; is a section placed away from the others?");
    if (diag.errors.size() != errorsBefore)
        return false;

    layout.base = static_cast<uint32_t>(base);
    layout.fileSize = static_cast<uint32_t>(fileLimit - base);
    layout.memSize = static_cast<uint32_t>(memLimit - base);
    layout.fileData.assign(layout.fileSize, 0);
    for (const ElfSection &s : elf.sections)
        if (inBlock(s) && hasFileBytes(s))
            std::memcpy(layout.fileData.data() + (s.addr - layout.base), elf.bytes.data() + s.offset, s.size);

    uint32_t entryAddr = elf.entry & ~1u;
    if (entryAddr < layout.base || entryAddr - layout.base >= layout.fileSize) {
        diag.errors.push_back(elf.path + ": entry point " + hex(elf.entry) + " lies outside the image's code");
        return false;
    }
    layout.entryOffset = elf.entry - layout.base;

    refuseAbsoluteStubs(elf, layout, diag);
    if (split)
        computeSplit(elf, layout, diag);
    return true;
}

} // namespace vexlink
