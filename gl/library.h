// The runtime's loader of shared libraries: the system's dynamic linker
// behind four plain calls. The extension table will hand these to
// applications too; for now the GL module is their user.
#pragma once

// A handle, or null when the library cannot be opened (the reason is in
// vexLibraryGetErrorString).
void *vexLibraryOpen(const char *path);
// The address of name in the library, or null.
void *vexLibraryGetSymbol(void *handle, const char *name);
// 0, or 1 when the handle is null or the library cannot be closed.
int vexLibraryClose(void *handle);
// The reason the latest call of the calling thread failed, or null when
// none did since the last time it was asked.
const char *vexLibraryGetErrorString();
