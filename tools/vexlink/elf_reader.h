// Reading of the linked ARM ELF that vexlink converts: a 32-bit little-endian
// executable linked at a fixed base with its relocations kept (-Wl,-q).
// Only what the conversion needs is decoded: section headers, the symbol table
// and the REL sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlink {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t bind = 0;   // STB_*
    uint8_t type = 0;   // STT_*
    uint16_t shndx = 0; // SHN_UNDEF, SHN_ABS or a section index
    int file = -1;      // index into ElfFile::files for local symbols, else -1
};

struct ElfRel {
    uint32_t offset = 0; // an address: the ELF is an executable
    uint32_t type = 0;   // R_ARM_*
    uint32_t sym = 0;    // index into ElfFile::symbols
};

// One SHT_REL section and the section its entries patch.
struct ElfRelSection {
    int section = 0;
    int target = 0;
    std::vector<ElfRel> rels;
};

struct ElfFile {
    std::string path;
    std::vector<uint8_t> bytes;
    uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    std::vector<std::string> files; // names of the STT_FILE symbols, in order
    std::vector<ElfRelSection> relSections;
    bool hasRelaForAlloc = false;
};

// Both return false with a message (without the "vexlink: error:" prefix).
bool readElfFile(const std::string &path, ElfFile &out, std::string &error);
bool parseElf(std::vector<uint8_t> bytes, const std::string &path, ElfFile &out, std::string &error);

bool isAlloc(const ElfSection &s);
bool hasFileBytes(const ElfSection &s); // an alloc section whose bytes are in the file

const ElfSymbol *findSymbol(const ElfFile &elf, std::string_view name); // defined, non-local first
int sectionAt(const ElfFile &elf, uint32_t addr);                     // alloc section holding addr, or -1
// The name a message uses for a symbol: section symbols are named after their section.
std::string symbolLabel(const ElfFile &elf, uint32_t symIndex);
// ".text+0x1c in get_ptr (movw.c)": where an address lies, as far as the
// symbol table tells. The object's source name comes from the local symbols
// (mapping symbols included) that the linker keeps grouped under each STT_FILE.
std::string describeAddress(const ElfFile &elf, uint32_t addr);
// "get_ptr (movw.c)": the function or object holding an address and its
// object's source name; describeAddress's text when no symbol holds it.
std::string describeOwner(const ElfFile &elf, uint32_t addr);

uint32_t symbolAddress(const ElfSymbol &s); // without the Thumb bit of a function
std::string hex(uint32_t v);                // "0x1c"

uint16_t readLe16(const uint8_t *p);
uint32_t readLe32(const uint8_t *p);
void writeLe16(uint8_t *p, uint16_t v);
void writeLe32(uint8_t *p, uint32_t v);

} // namespace vexlink
