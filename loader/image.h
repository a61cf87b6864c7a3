// Application images: the file format, the reader that places an image in
// memory, and the binding of its imports to the export table.
//
// A file holds a 64-byte header, on newer images an extended header giving
// the size of the code part, the embedded configuration, relocation
// sections, the code and initialised data, and trailers. The reader writes
// one veneer per export after the image's code, relocates absolute words and
// points the image's calls and function words at the exports.
#pragma once

#include <cstdint>

#include "vex/types.h"

constexpr uint32_t kVexImageMagic = 0x31585652u;  // "RVX1"
constexpr uint32_t kVexImageMaxSize = 256u << 20;  // the most any size field may say
constexpr uint32_t kVexImageChunk = 32768;         // bytes read between yields
// The guarded block that holds a split image's data part.
constexpr const char kVexImageDataBlockName[] = "Data";

enum vexImageHeaderWord : uint32_t {
    VEX_HDR_MAGIC = 0,
    VEX_HDR_VERSION = 1,
    VEX_HDR_TARGET = 2,
    VEX_HDR_RELOC_SIZE = 4,
    VEX_HDR_FILE_SIZE = 6,
    VEX_HDR_MEM_SIZE = 7,
    VEX_HDR_TRAILER1_SIZE = 9,
    VEX_HDR_ENTRY = 10,
    VEX_HDR_CONFIG_OFFSET = 11,
    VEX_HDR_CONFIG_LENGTH = 12,
    VEX_HDR_LINK_BASE = 13,
    VEX_HDR_TRAILER2_FLAG = 14,
    VEX_HDR_TRAILER2_SIZE = 15,
};

enum vexRelocSectionType : uint32_t {
    VEX_RELOC_IMPORT_NAMES = 0,
    VEX_RELOC_ABSOLUTE = 1,
    VEX_RELOC_ARM_BRANCH = 2,
    VEX_RELOC_THUMB_BRANCH = 3,
    VEX_RELOC_DATA_WORD = 4,
};

// Delivers up to size bytes into buffer; the count delivered.
typedef int32_t (*vexImageReadFunc)(void *buffer, uint32_t size, void *context);

struct QyVEX {
    char path[128];  // first: the running image's record doubles as its path
    vexImageReadFunc readCallback;
    uint32_t bytesRead;
    uint32_t header[16];
    uint32_t extHeaderLength;  // capped at 8
    uint32_t codePartSize;     // 0: not split
    void *readContext;
    uint8_t *relocBuffer;
    uint8_t *codeBlock;
    uint32_t codeBlockSize;
    uint8_t *dataBlock;  // the data part of a split image, a guarded block
    uint32_t dataBlockSize;
    void *importLookup;
    uint8_t *veneerArea;
    uint32_t veneerSize;  // bytes per veneer
    // What the image sees: the blocks' addresses and the base it was linked at.
    uint32_t codeAddress;
    uint32_t dataAddress;
    uint32_t linkBase;
    int32_t deviceArch;  // as the veneers were sized for
    bool thunks;
    bool abandoned;  // a quit request stopped the reading
};

// How the image's addresses are found. On a 32-bit process they are the
// blocks' and functions' own addresses; tests of a 64-bit build put fake
// 32-bit ones here so that relocation and binding can be checked anywhere.
struct vexImageAddressing {
    uint32_t (*blockAddress)(const void *block, bool code);  // 0: none known
    uint32_t (*functionAddress)(uint32_t exportIndex);
};
extern vexImageAddressing g_ImageAddressing;

QyVEX *QyVEXRead(const char *path, vexImageReadFunc readCallback, void *context, bool relocate);
// 0 when all size bytes came; 1 when the read fell short or was abandoned.
int32_t QyVEXReadData(void *buffer, uint32_t size, QyVEX *image);
// Where the image starts running (bit 0 set for Thumb code).
void *QyVEXGetEntryPoint(const QyVEX *image);
// Sets the veneer size and returns the bytes of the veneer area, the
// dynamic callback space included when thunks are on.
uint32_t QyVEXGetRequiredVeneerSize(QyVEX *image);
void QyVEXDelete(QyVEX *image);

// Where an image offset lies in memory, or null when the width bytes from
// it do not lie inside one block.
uint8_t *vexImageLocate(const QyVEX *image, uint32_t offset, uint32_t width);
// The address the image sees for a located byte.
uint32_t vexImageAddressOf(const QyVEX *image, const uint8_t *at);

// Binding (image_binding.cpp).
void vexImageBuildLookup(QyVEX *image);  // sets importLookup (null when out of memory)
void vexImageFreeLookup(QyVEX *image);
void vexImageWriteVeneers(QyVEX *image);
// One section of ARM branches, Thumb branches or data words; 0, or 1 after
// showing why. section points at the section's type word.
int32_t QyVEXDoExternalRelocs(QyVEX *image, const uint8_t *section, const uint32_t *importHashes,
                              const char *const *importNames, uint32_t importCount, bool thumb, bool data);
// The list of missing imports in the load's message: each name followed by
// a line end, while the list holds at most kVexMissingListFull characters
// and the name still fits in kVexMissingListSize bytes with the final NUL.
// list has room for kVexMissingListSize bytes; the characters written.
constexpr uint32_t kVexMissingListSize = 1024;
constexpr uint32_t kVexMissingListFull = 896;
uint32_t vexImageListMissing(const char *const *names, uint32_t count, char *list);
// Says that the file holds something that cannot be (a size, offset or
// index out of its bounds).
void vexImageShowIncorrect();
// The name hash shared by exports and imports.
uint32_t vexImageHash(const char *name);
