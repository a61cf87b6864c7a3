// Path helpers: pure text operations on the runtime's own path form, an
// optional drive part ("rom://", "ram://", a mounted "data://", ...) followed
// by a relative path with "/" or "\" separators. Nothing here looks at a file
// system, allocates or records an error; the resolution layer decides which
// error a refusal becomes.
//
// Every function takes null as the empty text and does nothing with a null
// or non-positive output size. Output sizes count the terminating NUL, so an
// output is always terminated when its size is positive. Sizes are signed so
// that a caller's "size - 1" on a zero size is refused, not read as 4 GiB.
#pragma once

#include <cstdint>

// Longest path, in characters without the NUL, that the file layer accepts:
// native "raw://" paths get the room of a native name, all others less.
constexpr uint32_t kVexPathMaxLen = 127;
constexpr uint32_t kVexRawPathMaxLen = 255;

// Buffer size that holds any path the file layer accepts.
constexpr int32_t kVexPathBufSize = static_cast<int32_t>(kVexRawPathMaxLen) + 1;

// Normalises path in place (it only ever gets shorter): "\" becomes "/",
// "." components and repeated "/" go, "x/.." pairs cancel, trailing blanks
// and "/" go. The drive part is left as written. A path that comes out empty
// without a drive becomes "/" when it started with one, otherwise ".".
// Leading ".." components that have nothing to cancel stay, so that
// vexFilePathEscapesDrive can see them. flag is accepted for callers that
// pass one and changes nothing.
void QyPathNorm(char *path, int32_t flag);

// True when path contains "://". The drive part is everything up to and
// including the first one.
bool QyPathHasDrive(const char *path);

// Removes the drive part in place; a path without one is unchanged.
void QyPathStripDrive(char *path);

// Appends src to dst (a buffer of size bytes) with exactly one separator
// between them when both are non-empty. When dst already fills the buffer
// (no room past its NUL), dst is cut at size - 1 and nothing is appended;
// otherwise the result is cut to fit. src must not overlap dst.
void QyPathJoin(char *dst, const char *src, int32_t size);

// The path up to its last separator run: "a/b" and "a//b" give "a", "/a"
// gives "", "rom://x" gives "rom:", a name without separator gives "".
// out may be path itself.
void QyPathGetDirname(const char *path, char *out, int32_t size);

// The text after the last separator, at most 255 characters; unless
// keepExtension is set it ends before its first ".", so "a/b.tar.gz" gives
// "b" (or "b.tar.gz"). out may be path itself.
void QyPathGetFilename(const char *path, char *out, int32_t size, int32_t keepExtension);

// The text after the last "." of the whole path, separators included:
// "dir.old/file" gives "old/file". Empty when there is no ".", when the path
// ends with one, or when the path is shorter than two characters. out may be
// path itself.
void QyPathGetExtension(const char *path, char *out, int32_t size);

// Replaces every "\" with "/" in place.
void vexFileFixSeperators(char *text);

// True when path names the "raw://" drive (compared without regard to case,
// as drive names are): its text is a native path.
bool vexFilePathIsRaw(const char *path);

// True when path is not null and within the length its drive allows:
// kVexRawPathMaxLen for "raw://" paths, kVexPathMaxLen for all others.
bool vexFilePathFitsLimit(const char *path);

// True when path, once normalised, would leave its drive: it keeps a ".."
// component anywhere after the drive part (a leading "/..", a lone "..",
// "../x", "x/../.." and so on). This holds for any drive name, mounted ones
// included, and for paths without a drive. "raw://" paths are native by
// definition and never escape. A null path, or one too long to be checked
// whole (more than kVexRawPathMaxLen characters), counts as escaping.
bool vexFilePathEscapesDrive(const char *path);
