// Messages about the names an image uses that neither it defines nor the
// runtime exports. ld leaves them undefined (images link with
// --unresolved-symbols=ignore-all) for different reasons, and each has its
// own remedy: a system call the SDK's start-up code lacks, a C library
// function that the link order left out, or a name that nothing defines.
#pragma once

#include "elf_reader.h"
#include "layout.h"
#include "relocs.h"

#include <set>
#include <string>
#include <vector>

namespace vexlink {

// A static library the image was linked against, and the names it defines.
struct CLibrary {
    std::string path;
    std::set<std::string> names;
};

// The system calls newlib leaves to the platform (_times, _fork, ...).
bool isSystemCallName(const std::string &name);

// One message per unresolved name of plan: an error when strict or when a
// use of the name could not be bound even as an import, else a warning.
void explainUnresolved(const ElfFile &elf, const RelocPlan &plan, const std::vector<CLibrary> &libraries,
                       bool strict, Diagnostics &diag);

} // namespace vexlink
