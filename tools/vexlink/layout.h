// The image block: every SHF_ALLOC section, from the link base up to the end
// of memory, with the file data being the part up to __file_end.
#pragma once

#include "elf_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlink {

struct Diagnostics {
    std::vector<std::string> errors;   // each one refuses the input
    std::vector<std::string> warnings; // reported, conversion goes on
};

struct ImageLayout {
    uint32_t base = 0;          // link base
    uint32_t fileSize = 0;      // bytes stored in the file
    uint32_t memSize = 0;       // bytes in memory, zero-initialised data included
    uint32_t entryOffset = 0;   // bit 0 set for a Thumb entry
    uint32_t codePartSize = 0;  // 0 unless split
    std::vector<uint8_t> fileData;
};

// Computes the block and copies the section contents. Refuses sections the
// format cannot carry (.got*, .plt*, thread-local data) and linker stubs that
// hold absolute addresses. With split set, also fixes the code-part size.
// Returns whether the block could be computed: refusals that leave it intact
// go to diag but still return true, so that the relocations can be checked
// and reported as well.
bool buildLayout(const ElfFile &elf, bool split, ImageLayout &layout, Diagnostics &diag);

} // namespace vexlink
