// The export table as one initialisation of the runtime serves it.
#pragma once

#include <cstdint>

#include "exports_decl.h"

struct vexExportInfo {
    uint32_t count;
    const uint32_t *hashes;
    vexAnyFunc *functions;  // built per initialisation
    const uint8_t *attributes;
};
extern vexExportInfo g_ExportInfo;

// Fills the function list; GL exports go to the substitute when GL is not
// available.
void vexExportInfoBuild();
void vexExportInfoClear();
bool vexGL_available();
