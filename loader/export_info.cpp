/*
 * Makes the export table that image binding reads, replacing any earlier one.
 */
#include "loader/export_info.h"

#include "memory/memory.h"

vexExportInfo g_ExportInfo;

void vexExportInfoBuild() {
    vexExportInfoClear();
    auto *fns = static_cast<vexAnyFunc *>(vexMallocOS(static_cast<int32_t>(sizeof(vexAnyFunc) * g_NumSymbols), 1));
    // Without memory the record stays cleared: count 0, so no import resolves.
    if (!fns) return;
    bool gl = vexGL_available();
    // Attribute bit 0x20 marks the GL exports.
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        fns[i] = (!gl && (g_SymbolAttribs[i] & 0x20)) ? reinterpret_cast<vexAnyFunc>(&vexGLUnavailable)
                                                       : g_SymbolFunctions[i];
    }
    g_ExportInfo = {g_NumSymbols, g_SymbolsHashes, fns, g_SymbolAttribs};
}

void vexExportInfoClear() {
    // Only this list is owned; hashes and attributes point at shared tables.
    vexFreeOS(g_ExportInfo.functions);
    g_ExportInfo = {};
}
