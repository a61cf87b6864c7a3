#include "relocs.h"

#include <elf.h>

#include <cstdio>
#include <iterator>
#include <map>

namespace vexlink {

namespace {

// The included file has to expand to comma-separated string literals. isExportName searches them
// one after another, so their order does not matter.
static const char *const kExportNames[] = {
#include "export_names.inc"
};

// Names as the ARM ELF ABI spells them (glibc's <elf.h> keeps some older
// ones, such as THM_PC22 for THM_CALL).
const char *const kRelocNames[] = {
    "NONE", "PC24", "ABS32", "REL32", "LDR_PC_G0", "ABS16", "ABS12", "THM_ABS5", "ABS8", "SBREL32",
    "THM_CALL", "THM_PC8", "BREL_ADJ", "TLS_DESC", "THM_SWI8", "XPC25", "THM_XPC22", "TLS_DTPMOD32",
    "TLS_DTPOFF32", "TLS_TPOFF32", "COPY", "GLOB_DAT", "JUMP_SLOT", "RELATIVE", "GOTOFF32", "BASE_PREL",
    "GOT_BREL", "PLT32", "CALL", "JUMP24", "THM_JUMP24", "BASE_ABS", "ALU_PCREL_7_0", "ALU_PCREL_15_8",
    "ALU_PCREL_23_15", "LDR_SBREL_11_0_NC", "ALU_SBREL_19_12_NC", "ALU_SBREL_27_20_CK", "TARGET1",
    "SBREL31", "V4BX", "TARGET2", "PREL31", "MOVW_ABS_NC", "MOVT_ABS", "MOVW_PREL_NC", "MOVT_PREL",
    "THM_MOVW_ABS_NC", "THM_MOVT_ABS", "THM_MOVW_PREL_NC", "THM_MOVT_PREL", "THM_JUMP19", "THM_JUMP6",
    "THM_ALU_PREL_11_0", "THM_PC12", "ABS32_NOI", "REL32_NOI", "ALU_PC_G0_NC", "ALU_PC_G0",
    "ALU_PC_G1_NC", "ALU_PC_G1", "ALU_PC_G2", "LDR_PC_G1", "LDR_PC_G2", "LDRS_PC_G0", "LDRS_PC_G1",
    "LDRS_PC_G2", "LDC_PC_G0", "LDC_PC_G1", "LDC_PC_G2", "ALU_SB_G0_NC", "ALU_SB_G0", "ALU_SB_G1_NC",
    "ALU_SB_G1", "ALU_SB_G2", "LDR_SB_G0", "LDR_SB_G1", "LDR_SB_G2", "LDRS_SB_G0", "LDRS_SB_G1",
    "LDRS_SB_G2", "LDC_SB_G0", "LDC_SB_G1", "LDC_SB_G2", "MOVW_BREL_NC", "MOVT_BREL", "MOVW_BREL",
    "THM_MOVW_BREL_NC", "THM_MOVT_BREL", "THM_MOVW_BREL", "TLS_GOTDESC", "TLS_CALL", "TLS_DESCSEQ",
    "THM_TLS_CALL", "PLT32_ABS", "GOT_ABS", "GOT_PREL", "GOT_BREL12", "GOTOFF12", "GOTRELAX",
    "GNU_VTENTRY", "GNU_VTINHERIT", "THM_JUMP11", "THM_JUMP8", "TLS_GD32", "TLS_LDM32", "TLS_LDO32",
    "TLS_IE32", "TLS_LE32", "TLS_LDO12", "TLS_LE12", "TLS_IE12GP",
};

// The kind alone does not settle the outcome: classify combines it with the state of the symbol.
// AbsoluteHalf, Got, Tls and Other are refused whatever the symbol is, while the rest depend on
// whether it is undefined, weak or constant.
enum class Kind {
    Ignore,      // no patch in the image (markers)
    Absolute,    // a 32-bit word holding an address
    ArmBranch,   // B/BL in ARM state
    ThumbCall,   // BL/BLX pair in Thumb state
    ThumbJump,   // B.W in Thumb state
    PcRelative,  // any other PC-relative field: unchanged when the image moves as one
    AbsoluteHalf,// an address split over instructions (MOVW/MOVT and the Thumb-1 ALU forms)
    Got,
    Tls,
    Other,
};

// A type that is not listed falls to Other and so ends as an error, which means a new type must be
// added here before it is accepted. PC24 sits with PcRelative and not with ArmBranch, so an import
// reached through it is refused, whereas CALL and JUMP24 can be bound.
Kind kindOf(uint32_t type)
{
    switch (type) {
    case R_ARM_NONE:
    case R_ARM_V4BX:
    case R_ARM_GNU_VTENTRY:
    case R_ARM_GNU_VTINHERIT:
        return Kind::Ignore;
    case R_ARM_ABS32:
    case R_ARM_TARGET1:
    case R_ARM_ABS32_NOI:
        return Kind::Absolute;
    case R_ARM_CALL:
    case R_ARM_JUMP24:
        return Kind::ArmBranch;
    case R_ARM_THM_PC22: // THM_CALL
        return Kind::ThumbCall;
    case R_ARM_THM_JUMP24:
        return Kind::ThumbJump;
    case R_ARM_PC24:
    case R_ARM_REL32:
    case R_ARM_PC13: // LDR_PC_G0
    case R_ARM_THM_PC8:
    case R_ARM_ALU_PCREL_7_0:
    case R_ARM_ALU_PCREL_15_8:
    case R_ARM_ALU_PCREL_23_15:
    case R_ARM_PREL31:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_REL32_NOI:
    case R_ARM_THM_PC11: // THM_JUMP11
    case R_ARM_THM_PC9:  // THM_JUMP8
        return Kind::PcRelative;
    case R_ARM_MOVW_ABS_NC:
    case R_ARM_MOVT_ABS:
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
    // These are given as bare numbers; relocName has the matching text for the same values, so the
    // two lists need to stay in step.
    case 132: case 133: case 134: case 135: // THM_ALU_ABS_G0_NC .. G3
        return Kind::AbsoluteHalf;
    case R_ARM_GLOB_DAT:
    case R_ARM_JUMP_SLOT:
    case R_ARM_GOTOFF:  // GOTOFF32
    case R_ARM_GOTPC:   // BASE_PREL
    case R_ARM_GOT32:   // GOT_BREL
    case R_ARM_PLT32:
    case R_ARM_PLT32_ABS:
    case R_ARM_GOT_ABS:
    case R_ARM_GOT_PREL:
    case R_ARM_GOT_BREL12:
    case R_ARM_GOTOFF12:
    case R_ARM_GOTRELAX:
    case R_ARM_THM_GOT_BREL12:
        return Kind::Got;
    case R_ARM_TLS_DESC:
    case R_ARM_TLS_DTPMOD32:
    case R_ARM_TLS_DTPOFF32:
    case R_ARM_TLS_TPOFF32:
    case R_ARM_TLS_GOTDESC:
    case R_ARM_TLS_CALL:
    case R_ARM_TLS_DESCSEQ:
    case R_ARM_THM_TLS_CALL:
    case R_ARM_TLS_GD32:
    case R_ARM_TLS_LDM32:
    case R_ARM_TLS_LDO32:
    case R_ARM_TLS_IE32:
    case R_ARM_TLS_LE32:
    case R_ARM_TLS_LDO12:
    case R_ARM_TLS_LE12:
    case R_ARM_TLS_IE12GP:
    case R_ARM_THM_TLS_DESCSEQ16:
    case R_ARM_THM_TLS_DESCSEQ32:
        return Kind::Tls;
    case 136: case 137: case 138: // THM_BF16, THM_BF12, THM_BF18
        return Kind::PcRelative;
    default:
        return Kind::Other;
    }
}

struct Classifier {
    const ElfFile &elf;
    ImageLayout &layout;
    RelocPlan &plan;
    Diagnostics &diag;
    std::map<std::string, uint16_t> importIndex;
    std::map<std::string, size_t> unresolvedIndex;
    // Set once the import limit has been reported, so that the message appears a single time and
    // not for every further site.
    bool tooManyImports = false;
    unsigned crossing = 0;
    std::string firstCrossing;

    // Records the error and returns, so the caller must leave by itself. Because the walk goes on,
    // one run can report many bad sites.
    void refuse(const ElfRel &rel, const std::string &why)
    {
        diag.errors.push_back(elf.path + ": " + describeAddress(elf, rel.offset) + ": " + relocName(rel.type) +
                              " against " + symbolLabel(elf, rel.sym) + ": " + why);
    }

    // Records a use of a name that is not a runtime export; false when the
    // name is one, and the use is checked as an import.
    bool unresolved(const ElfRel &rel, bool bindable)
    {
        const std::string &name = elf.symbols[rel.sym].name;
        if (isExportName(name))
            return false;
        auto [it, added] = unresolvedIndex.emplace(name, plan.unresolved.size());
        if (added)
            plan.unresolved.push_back({name, {}, true});
        UnresolvedName &u = plan.unresolved[it->second];
        u.sites.push_back(rel.offset);
        u.bindable = u.bindable && bindable;
        return true;
    }

    // The image offset of a site of `width` bytes, if it lies in the file data.
    bool siteOffset(const ElfRel &rel, uint32_t width, uint32_t &offset)
    {
        // The order of the tests keeps each subtraction from dropping below zero: first the site
        // is at or past the base, then its offset is within the data, and only then is the
        // remaining length compared. With fileSize 0x100 and a site at base + 0xFE, 2 bytes
        // remain, so a width of 4 is refused.
        if (rel.offset < layout.base || rel.offset - layout.base > layout.fileSize ||
            layout.fileSize - (rel.offset - layout.base) < width) {
            refuse(rel, "the site lies outside the image's file data");
            return false;
        }
        offset = rel.offset - layout.base;
        return true;
    }

    // Gives the index of the symbol's name, adding the name on first use. The key is the name and
    // not the symbol number, so sites that name the same import share one entry. On false, index
    // is left unset and the caller must not record the site.
    bool importFor(const ElfRel &rel, uint16_t &index)
    {
        const std::string &name = elf.symbols[rel.sym].name;
        auto it = importIndex.find(name);
        if (it != importIndex.end()) {
            index = it->second;
            return true;
        }
        // Section type 0 counts its names in a signed 16-bit field.
        if (plan.imports.size() >= 0x7fff) {
            // With 32767 names stored, the indices 0 to 32766 are in use and the next new name is
            // turned away. Names already stored were found above and still bind.
            if (!tooManyImports)
                refuse(rel, "more than 32767 distinct imports");
            tooManyImports = true;
            return false;
        }
        index = static_cast<uint16_t>(plan.imports.size());
        importIndex.emplace(name, index);
        plan.imports.push_back(name);
        return true;
    }

    void armBranch(const ElfRel &rel)
    {
        uint32_t offset;
        if (!siteOffset(rel, 4, offset))
            return;
        uint32_t insn = readLe32(layout.fileData.data() + offset);
        if ((insn & 0x0E000000u) != 0x0A000000u) {
            refuse(rel, "the site does not hold an ARM B or BL instruction");
            return;
        }
        unresolved(rel, true);
        uint16_t index;
        if (importFor(rel, index))
            plan.armBranches.push_back({offset, index});
    }

    void thumbCall(const ElfRel &rel)
    {
        uint32_t offset;
        if (!siteOffset(rel, 4, offset))
            return;
        uint8_t *p = layout.fileData.data() + offset;
        uint16_t first = readLe16(p);
        uint16_t second = readLe16(p + 2);
        if ((first & 0xF800u) != 0xF000u || (second & 0xC000u) != 0xC000u) {
            refuse(rel, "the site does not hold a Thumb BL or BLX instruction pair");
            return;
        }
        unresolved(rel, true);
        uint16_t index;
        if (!importFor(rel, index))
            return;
        // ld assumes an undefined target is ARM code and writes BLX here. The
        // loader's direct Thumb-to-Thumb binding keeps the top five bits of
        // both halfwords, so a BLX would enter a Thumb function in ARM state:
        // Thumb import calls are written as plain BL. Those top bits include
        // J1 and J2, which the 22-bit BL offset the loader writes needs set.
        writeLe16(p, static_cast<uint16_t>(0xF000u | (first & 0x07FFu)));
        writeLe16(p + 2, static_cast<uint16_t>(0xF800u | (second & 0x07FFu)));
        plan.thumbBranches.push_back({offset, index});
    }

    void absolute(const ElfRel &rel, bool undefined, bool constant)
    {
        uint32_t offset;
        if (!siteOffset(rel, 4, offset))
            return;
        if (constant)
            return; // an absolute symbol's value does not move with the image
        if (!undefined) {
            plan.absWords.push_back(offset);
            return;
        }
        // The loader stores the bare function address into a data word, so an
        // offset added to an import (import + 4) would be lost.
        uint32_t addend = readLe32(layout.fileData.data() + offset);
        if (addend != 0) {
            if (unresolved(rel, false))
                return;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%+d", static_cast<int32_t>(addend));
            refuse(rel, std::string("an import's address with an offset (") + buf + ") cannot be bound");
            return;
        }
        unresolved(rel, true);
        uint16_t index;
        if (importFor(rel, index))
            plan.dataWords.push_back({offset, index});
    }

    // In a split image the loader places the code part and the data part
    // independently, so a PC-relative field that reaches from one into the
    // other breaks when the image loads.
    void checkCrossing(const ElfRel &rel, const ElfSymbol *sym)
    {
        // A codePartSize of 0 means the image is not split. The bounds test must precede the
        // section lookup, since reserved indices such as SHN_ABS are not positions in the section
        // table.
        if (layout.codePartSize == 0 || sym == nullptr || sym->shndx >= elf.sections.size() ||
            !isAlloc(elf.sections[sym->shndx]))
            return;
        // With a base of 0x81000000 and a code part of 0x2000, the split is 0x81002000. A site at
        // 0x81001FFC is in code and a target section starting at 0x81002000 is in data, so that
        // reference is counted.
        uint32_t split = layout.base + layout.codePartSize;
        bool siteInCode = rel.offset < split;
        // The target's side is taken from the start of its section, not from the symbol's value,
        // which relies on a section lying wholly in one part.
        bool targetInCode = elf.sections[sym->shndx].addr < split;
        if (siteInCode == targetInCode)
            return;
        // Only the first crossing is described; later ones just raise the count. The symbol number
        // is recovered by pointer subtraction, so sym must point into elf.symbols and not at a
        // copy.
        if (crossing++ == 0)
            firstCrossing = describeAddress(elf, rel.offset) + " " + relocName(rel.type) + " against " +
                            symbolLabel(elf, static_cast<uint32_t>(sym - elf.symbols.data()));
    }

    void classify(const ElfRel &rel)
    {
        Kind kind = kindOf(rel.type);
        if (kind == Kind::Ignore)
            return;
        const ElfSymbol *sym = rel.sym != 0 ? &elf.symbols[rel.sym] : nullptr;
        bool undefined = sym != nullptr && sym->shndx == SHN_UNDEF;
        bool weak = undefined && sym->bind == STB_WEAK;
        bool constant = sym == nullptr || sym->shndx == SHN_ABS;

        switch (kind) {
        case Kind::AbsoluteHalf:
            refuse(rel, "an address built from MOVW/MOVT halves cannot be relocated by the loader, which moves only "
                        "whole words: compile with -mword-relocations");
            return;
        case Kind::Got:
            refuse(rel, "a GOT relocation from position-independent code (-fPIC, -fpic, -fPIE): images are "
                        "linked at a fixed base and have no GOT: compile with -fno-pic");
            return;
        case Kind::Tls:
            refuse(rel, "a thread-local variable (__thread, thread_local), which an image cannot have");
            return;
        case Kind::Other:
            refuse(rel, "relocation type " + std::to_string(rel.type) + " (" + relocName(rel.type) +
                            ") cannot be expressed in an image");
            return;
        default:
            break;
        }
        // ld has already resolved a weak reference that nothing defined: the
        // word holds 0 and the call became a NOP. The image needs nothing.
        if (weak)
            return;

        switch (kind) {
        case Kind::Absolute:
            absolute(rel, undefined, constant);
            return;
        case Kind::ArmBranch:
            if (undefined)
                armBranch(rel);
            else
                checkCrossing(rel, sym);
            return;
        case Kind::ThumbCall:
            if (undefined)
                thumbCall(rel);
            else
                checkCrossing(rel, sym);
            return;
        case Kind::ThumbJump:
            if (undefined && unresolved(rel, false))
                return;
            if (undefined)
                refuse(rel, "a Thumb tail call (B.W) to an import, which no relocation section can bind: compile "
                            "Thumb code with -fno-optimize-sibling-calls");
            else
                checkCrossing(rel, sym);
            return;
        case Kind::PcRelative:
            if (undefined && unresolved(rel, false))
                return;
            if (undefined)
                refuse(rel, "a PC-relative reference to an import cannot be bound; only calls (BL) and words "
                            "holding its address can");
            else
                checkCrossing(rel, sym);
            return;
        default:
            return;
        }
    }
};

} // namespace

// The type number is the index into kRelocNames, so an entry inserted or removed there would
// rename all that follow. Type 28 gives R_ARM_CALL, 130 is found in the switch, and 200 falls
// through to R_ARM_200.
std::string relocName(uint32_t type)
{
    if (type < std::size(kRelocNames))
        return std::string("R_ARM_") + kRelocNames[type];
    switch (type) {
    case 128: return "R_ARM_ME_TOO";
    case 129: return "R_ARM_THM_TLS_DESCSEQ16";
    case 130: return "R_ARM_THM_TLS_DESCSEQ32";
    case 131: return "R_ARM_THM_GOT_BREL12";
    case 132: return "R_ARM_THM_ALU_ABS_G0_NC";
    case 133: return "R_ARM_THM_ALU_ABS_G1_NC";
    case 134: return "R_ARM_THM_ALU_ABS_G2_NC";
    case 135: return "R_ARM_THM_ALU_ABS_G3";
    case 136: return "R_ARM_THM_BF16";
    case 137: return "R_ARM_THM_BF12";
    case 138: return "R_ARM_THM_BF18";
    case 160: return "R_ARM_IRELATIVE";
    default: return "R_ARM_" + std::to_string(type);
    }
}

bool classifyRelocations(const ElfFile &elf, ImageLayout &layout, RelocPlan &plan, Diagnostics &diag)
{
    plan = RelocPlan{};
    size_t errorsBefore = diag.errors.size();
    if (elf.hasRelaForAlloc) {
        diag.errors.push_back(elf.path + ": has RELA relocations for allocated sections; ARM images use REL");
        return false;
    }
    if (elf.relSections.empty()) {
        diag.errors.push_back(elf.path + ": no relocations were kept, so the image could not be moved: link with "
                                         "-Wl,-q");
        return false;
    }
    Classifier c{elf, layout, plan, diag, {}, {}, false, 0, {}};
    for (const ElfRelSection &rs : elf.relSections) {
        if (elf.sections[static_cast<size_t>(rs.target)].type == SHT_NOBITS)
            continue;
        for (const ElfRel &rel : rs.rels)
            c.classify(rel);
    }
    if (c.crossing != 0)
        diag.warnings.push_back(elf.path + ": --split: " + std::to_string(c.crossing) +
                                " PC-relative reference(s) reach between the code part and the data part (first: " +
                                c.firstCrossing +
                                "); the loader places the parts apart, so they will not hold at run time "
                                "(unwind tables, for example)");
    return diag.errors.size() == errorsBefore;
}

// Compares whole names, case included.
bool isExportName(const std::string &name)
{
    for (const char *e : kExportNames)
        if (name == e)
            return true;
    return false;
}

} // namespace vexlink
