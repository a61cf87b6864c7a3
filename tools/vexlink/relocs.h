// Classification of the relocations ld kept (-q) into the image's relocation
// sections: absolute words, ARM branches, Thumb branches and data words bound
// to imports by name.
#pragma once

#include "elf_reader.h"
#include "layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlink {

struct ImportSite {
    uint32_t offset = 0; // image offset of the instruction or word
    uint16_t import = 0; // index into RelocPlan::imports
};

// A name the image uses that neither the image defines nor the runtime
// exports, with the addresses of the relocations that use it.
struct UnresolvedName {
    std::string name;
    std::vector<uint32_t> sites;
    bool bindable = true; // false: a use has no form an import could take
};

struct RelocPlan {
    std::vector<std::string> imports;        // section type 0, in first-use order
    std::vector<uint32_t> absWords;          // type 1
    std::vector<ImportSite> armBranches;     // type 2
    std::vector<ImportSite> thumbBranches;   // type 3
    std::vector<ImportSite> dataWords;       // type 4
    std::vector<UnresolvedName> unresolved;  // in first-use order
};

// Fills plan from the REL sections of the alloc sections. Thumb import calls
// are rewritten in layout.fileData to the plain BL form. Every construct the
// format cannot express becomes an error in diag, except for uses of names
// that are not runtime exports: those are gathered in plan.unresolved, where
// what matters is why the name is undefined (undefined_names.h).
bool classifyRelocations(const ElfFile &elf, ImageLayout &layout, RelocPlan &plan, Diagnostics &diag);

bool isExportName(const std::string &name);
std::string relocName(uint32_t type); // "R_ARM_CALL"; "R_ARM_<n>" when unnamed

} // namespace vexlink
