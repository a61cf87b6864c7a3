/*
 * Decodes a 32-bit little-endian ARM executable into an ElfFile and answers questions about its
 * addresses and symbols. readElfFile loads the bytes and passes them to parseElf, which checks the
 * header, then decodes sections, their names, symbols and relocations; each stage relies on the
 * one before. The lookups below work on the finished ElfFile: sectionAt finds the section,
 * holderOf the symbols around an address, and the describe functions turn both into message text.
 */
#include "elf_reader.h"

#include <elf.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vexlink {

uint16_t readLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readLe32(const uint8_t *p)
{
    // The bytes are widened to unsigned before shifting, since a promoted int shifted by 24 could
    // reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void writeLe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void writeLe32(uint8_t *p, uint32_t v)
{
    // The low byte goes first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

bool inFile(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size)
{
    // Subtracting after the first test cannot wrap, while offset + size could. In a 100-byte file,
    // offset 90 with size 10 passes and size 11 fails.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// A NUL-terminated name inside a string table section; empty when out of range.
std::string stringAt(const std::vector<uint8_t> &bytes, const ElfSection *table, uint32_t index)
{
    // The file range is checked again here because parseElf exempts SHT_NOBITS sections from its
    // own check, and a header may name one as string table.
    if (table == nullptr || index >= table->size || !inFile(bytes, table->offset, table->size))
        return {};
    const char *start = reinterpret_cast<const char *>(bytes.data() + table->offset + index);
    // A name without a NUL stops at the end of its table instead of running into the bytes after
    // it.
    size_t limit = table->size - index;
    size_t len = 0;
    while (len < limit && start[len] != '\0')
        ++len;
    return std::string(start, len);
}

const char *machineName(uint16_t machine)
{
    switch (machine) {
    case EM_386: return " (x86)";
    case EM_X86_64: return " (x86-64)";
    case EM_AARCH64: return " (AArch64)";
    case EM_RISCV: return " (RISC-V)";
    case EM_MIPS: return " (MIPS)";
    case EM_PPC: return " (PowerPC)";
    default: return "";
    }
}

} // namespace

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Bit 0 of an ARM function symbol marks Thumb code and is not part of the address: 0x8101 becomes
// 0x8100. Data symbols may lie at odd addresses, so their value is kept.
uint32_t symbolAddress(const ElfSymbol &s) { return s.type == STT_FUNC ? (s.value & ~1u) : s.value; }

bool isAlloc(const ElfSection &s) { return (s.flags & SHF_ALLOC) != 0 && s.type != SHT_NULL; }

// SHT_NOBITS sections such as .bss take memory but have no contents in the file to copy.
bool hasFileBytes(const ElfSection &s) { return isAlloc(s) && s.type != SHT_NOBITS; }

bool readElfFile(const std::string &path, ElfFile &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return parseElf(std::move(bytes), path, out, error);
}

bool parseElf(std::vector<uint8_t> bytes, const std::string &path, ElfFile &out, std::string &error)
{
    // Starting from an empty ElfFile keeps results of an earlier parse out of this one. After a
    // failure out may be partly filled, with bytes still empty.
    out = ElfFile{};
    out.path = path;
    const std::string what = path + ": ";
    const uint8_t *b = bytes.data();

    // The size test comes first so that the identification bytes are read only when they exist.
    if (bytes.size() < EI_NIDENT || b[EI_MAG0] != ELFMAG0 || b[EI_MAG1] != ELFMAG1 || b[EI_MAG2] != ELFMAG2 ||
        b[EI_MAG3] != ELFMAG3) {
        error = what + "not an ELF file";
        return false;
    }
    if (b[EI_CLASS] != ELFCLASS32) {
        error = what + "not a 32-bit ELF file (an image needs a 32-bit little-endian ARM executable)";
        return false;
    }
    if (b[EI_DATA] != ELFDATA2LSB) {
        error = what + "not little-endian (an image needs a 32-bit little-endian ARM executable)";
        return false;
    }
    // The 32-bit header is 52 bytes.
    if (bytes.size() < 52) {
        error = what + "truncated ELF header";
        return false;
    }
    uint16_t type = readLe16(b + 16);
    uint16_t machine = readLe16(b + 18);
    if (machine != EM_ARM) {
        error = what + "ELF machine " + std::to_string(machine) + machineName(machine) +
                ", not ARM (build the application with arm-none-eabi-gcc)";
        return false;
    }
    if (type != ET_EXEC) {
        error = what + "not a linked executable (ELF type " + std::to_string(type) +
                "); pass the linked application, not an object file";
        return false;
    }
    out.entry = readLe32(b + 24);
    uint32_t shoff = readLe32(b + 32);
    uint16_t shentsize = readLe16(b + 46);
    uint32_t shnum = readLe16(b + 48);
    uint32_t shstrndx = readLe16(b + 50);
    if (shoff == 0 || shnum == 0) {
        error = what + "has no section headers";
        return false;
    }
    // The loops below step by 40 bytes, so another entry size is refused. Ten sections, for
    // example, need 400 bytes from shoff on.
    if (shentsize != 40 || !inFile(bytes, shoff, uint64_t{shnum} * 40)) {
        error = what + "section header table lies outside the file";
        return false;
    }
    // Large section counts live in section 0; a converted image never gets there.
    if (shnum >= SHN_LORESERVE || shstrndx >= shnum) {
        error = what + "unsupported section header layout";
        return false;
    }

    out.sections.resize(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint8_t *h = b + shoff + i * 40;
        ElfSection &s = out.sections[i];
        s.type = readLe32(h + 4);
        s.flags = readLe32(h + 8);
        s.addr = readLe32(h + 12);
        s.offset = readLe32(h + 16);
        s.size = readLe32(h + 20);
        s.link = readLe32(h + 24);
        s.info = readLe32(h + 28);
        // The offset and size of a SHT_NOBITS section describe no file bytes, so a large .bss must
        // not fail here. For the other types this check lets the symbol and relocation loops read
        // entries without testing each one.
        if (s.type != SHT_NOBITS && s.type != SHT_NULL && !inFile(bytes, s.offset, s.size)) {
            error = what + "section " + std::to_string(i) + " lies outside the file";
            return false;
        }
    }
    // Names need a second pass: the string table's own header may come after the sections it
    // names.
    const ElfSection *shstr = &out.sections[shstrndx];
    for (uint32_t i = 0; i < shnum; ++i) {
        uint32_t nameIndex = readLe32(b + shoff + i * 40);
        out.sections[i].name = stringAt(bytes, shstr, nameIndex);
    }

    // Symbols.
    for (uint32_t i = 0; i < shnum; ++i) {
        const ElfSection &s = out.sections[i];
        if (s.type != SHT_SYMTAB)
            continue;
        if (s.link >= shnum) {
            error = what + "symbol table has no string table";
            return false;
        }
        const ElfSection *strtab = &out.sections[s.link];
        // Entries are 16 bytes, and a partial one at the end is dropped: a size of 40 gives 2
        // symbols.
        uint32_t count = s.size / 16;
        out.symbols.resize(count);
        // Index of the latest STT_FILE symbol, or -1 before the first. The linker groups local
        // symbols after their file symbol, so table order decides which source they belong to.
        int file = -1;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t *e = b + s.offset + k * 16;
            ElfSymbol &sym = out.symbols[k];
            sym.name = stringAt(bytes, strtab, readLe32(e));
            sym.value = readLe32(e + 4);
            sym.size = readLe32(e + 8);
            // One byte holds both values: 0x12 is binding 1 (global) and type 2 (function).
            sym.bind = static_cast<uint8_t>(e[12] >> 4);
            sym.type = static_cast<uint8_t>(e[12] & 0xf);
            sym.shndx = readLe16(e + 14);
            if (sym.type == STT_FILE) {
                out.files.push_back(sym.name);
                file = static_cast<int>(out.files.size()) - 1;
            }
            // Non-local symbols come after all the locals, so the last file seen says nothing
            // about them and they keep -1.
            if (sym.bind == STB_LOCAL)
                sym.file = file;
        }
        // Only the first symbol table is used; relocation symbol numbers are checked against it
        // below.
        break;
    }

    // Relocations kept by -q.
    for (uint32_t i = 0; i < shnum; ++i) {
        const ElfSection &s = out.sections[i];
        if (s.type != SHT_REL && s.type != SHT_RELA)
            continue;
        if (s.info == 0 || s.info >= shnum)
            continue;
        if (!isAlloc(out.sections[s.info]))
            continue; // debug information: not part of the image
        // RELA entries are not decoded; the flag just records that a section of the image has
        // some.
        if (s.type == SHT_RELA) {
            out.hasRelaForAlloc = true;
            continue;
        }
        ElfRelSection rs;
        rs.section = static_cast<int>(i);
        rs.target = static_cast<int>(s.info);
        uint32_t count = s.size / 8;
        rs.rels.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t *e = b + s.offset + k * 8;
            // The low 8 bits are the type and the upper 24 the symbol: 0x1702 is type 2 for symbol
            // 0x17.
            uint32_t info = readLe32(e + 4);
            rs.rels[k].offset = readLe32(e);
            rs.rels[k].type = ELF32_R_TYPE(info);
            rs.rels[k].sym = ELF32_R_SYM(info);
            // Symbol 0 means "no symbol" and is valid even when the file has no symbol table. Any
            // other number must index out.symbols, which is why symbols are read first.
            if (rs.rels[k].sym >= out.symbols.size() && rs.rels[k].sym != 0) {
                error = what + "relocation in " + s.name + " names symbol " + std::to_string(rs.rels[k].sym) +
                        ", which is not in the symbol table";
                return false;
            }
        }
        out.relSections.push_back(std::move(rs));
    }

    // Moved last, because b points into this buffer throughout the parse.
    out.bytes = std::move(bytes);
    return true;
}

// The first non-local match wins at once; failing that, the first local one. The result is null
// when nothing matches, and otherwise points into elf.symbols, so it lasts only while that vector
// is unchanged.
const ElfSymbol *findSymbol(const ElfFile &elf, std::string_view name)
{
    const ElfSymbol *local = nullptr;
    for (const ElfSymbol &s : elf.symbols) {
        if (s.name != name || s.shndx == SHN_UNDEF || s.type == STT_FILE || s.type == STT_SECTION)
            continue;
        if (s.bind != STB_LOCAL)
            return &s;
        if (local == nullptr)
            local = &s;
    }
    return local;
}

int sectionAt(const ElfFile &elf, uint32_t addr)
{
    for (size_t i = 0; i < elf.sections.size(); ++i) {
        const ElfSection &s = elf.sections[i];
        // The end is exclusive: a section at 0x8000 of size 0x10 holds 0x800f but not 0x8010.
        // Comparing the difference avoids overflow near the top of the address space.
        if (isAlloc(s) && s.size != 0 && addr >= s.addr && addr - s.addr < s.size)
            return static_cast<int>(i);
    }
    return -1;
}

std::string symbolLabel(const ElfFile &elf, uint32_t symIndex)
{
    if (symIndex == 0 || symIndex >= elf.symbols.size())
        return "(no symbol)";
    const ElfSymbol &s = elf.symbols[symIndex];
    // Reserved indexes such as SHN_ABS name no section, so such a symbol falls through to its own
    // name.
    if (s.type == STT_SECTION && s.shndx < elf.sections.size())
        return elf.sections[s.shndx].name;
    if (s.name.empty())
        return "(unnamed symbol)";
    // The compiler's own labels (.LANCHOR0, .LC1) mean nothing to the user;
    // the variable or function defined at the same place does.
    if (s.name.rfind(".L", 0) == 0) {
        const ElfSymbol *named = nullptr;
        for (const ElfSymbol &o : elf.symbols) {
            bool variableOrFunction = o.type == STT_OBJECT || o.type == STT_FUNC || o.type == STT_TLS;
            // symbolAddress drops the Thumb bit, so a function with value 0x8101 matches a label
            // at 0x8100.
            if (o.shndx != s.shndx || !variableOrFunction || symbolAddress(o) != s.value)
                continue;
            // A non-local name replaces a local one, and the first non-local found is kept.
            if (named == nullptr || (named->bind == STB_LOCAL && o.bind != STB_LOCAL))
                named = &o;
        }
        if (named != nullptr)
            return s.name + " (" + named->name + ")";
    }
    return s.name;
}

namespace {

// The function or object that holds addr, and the last local symbol at or
// before it in the same section (mapping symbols included), which belongs to
// the input section the address came from.
struct Holder {
    const ElfSymbol *symbol = nullptr;
    const ElfSymbol *nearestLocal = nullptr;
};

// One pass finds both symbols. Either may stay null, for instance in a stripped file, and callers
// test each before use.
Holder holderOf(const ElfFile &elf, int sec, uint32_t addr)
{
    Holder h;
    for (const ElfSymbol &sym : elf.symbols) {
        if (sym.shndx != sec || sym.type == STT_SECTION || sym.type == STT_FILE)
            continue;
        uint32_t start = symbolAddress(sym);
        // A symbol of size 0 holds no address. A non-local match is final, while a local one gives
        // way to any later match.
        if ((sym.type == STT_FUNC || sym.type == STT_OBJECT) && addr >= start && addr - start < sym.size &&
            (h.symbol == nullptr || h.symbol->bind == STB_LOCAL))
            h.symbol = &sym;
        // Requiring file >= 0 lets callers index elf.files directly. With locals at 0x8000 from
        // one file and 0x8020 from the next, 0x8024 belongs to the second; at equal addresses the
        // later table entry wins.
        if (sym.bind == STB_LOCAL && sym.file >= 0 && start <= addr &&
            (h.nearestLocal == nullptr || start >= symbolAddress(*h.nearestLocal)))
            h.nearestLocal = &sym;
    }
    return h;
}

} // namespace

std::string describeAddress(const ElfFile &elf, uint32_t addr)
{
    int sec = sectionAt(elf, addr);
    if (sec < 0)
        return "address " + hex(addr);
    const ElfSection &s = elf.sections[static_cast<size_t>(sec)];
    // For .text at 0x8000, address 0x801c reads ".text+0x1c".
    std::string text = s.name + "+" + hex(addr - s.addr);
    Holder h = holderOf(elf, sec, addr);
    if (h.symbol != nullptr)
        text += " in " + h.symbol->name;
    if (h.nearestLocal != nullptr)
        text += " (" + elf.files[static_cast<size_t>(h.nearestLocal->file)] + ")";
    return text;
}

std::string describeOwner(const ElfFile &elf, uint32_t addr)
{
    int sec = sectionAt(elf, addr);
    if (sec < 0)
        return describeAddress(elf, addr);
    Holder h = holderOf(elf, sec, addr);
    // Without a holder the section and offset still locate the address, so the longer text is used
    // instead.
    if (h.symbol == nullptr)
        return describeAddress(elf, addr);
    std::string text = h.symbol->name;
    if (h.nearestLocal != nullptr)
        text += " (" + elf.files[static_cast<size_t>(h.nearestLocal->file)] + ")";
    return text;
}

} // namespace vexlink
