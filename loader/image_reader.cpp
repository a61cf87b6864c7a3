// Reading an image: header checks, placing code and data, relocation of
// absolute words, clearing zero-initialised data and protecting the code.
#include <cstring>
#include <vector>

#include "device/debug.h"
#include "device/device.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "loader/discovery.h"
#include "loader/exec.h"
#include "loader/export_info.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "memory/words.h"
#include "text/text.h"

namespace {

// The 0 of a 64-bit build is what relocate() tests before it patches a word, so such a load ends
// with a message rather than with cut-off addresses.
uint32_t ownBlockAddress(const void *block, bool) {
    if (sizeof(void *) != sizeof(uint32_t)) return 0;  // nothing a 32-bit image can reach
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

uint32_t ownFunctionAddress(uint32_t index) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ExportInfo.functions[index]));
}



constexpr uint32_t kPage = 4096;
uintptr_t pageDown(uintptr_t v) { return v & ~uintptr_t{kPage - 1}; }
// Works in 64 bits so that an address near the top of a 32-bit space does not wrap to 0. 4096
// stays 4096, and 4097 becomes 8192.
uint64_t pageUp(uint64_t v) { return (v + kPage - 1) & ~uint64_t{kPage - 1}; }

// Both 0 and all ones mean that there is no trailer. The size check, the skipping and the progress
// total all ask here, so they agree on what the stream holds.
bool trailerPresent(uint32_t size) { return size != 0 && size != 0xFFFFFFFFu; }

// Sizes are at most 256 MiB here, so rounding up cannot wrap.
uint32_t veneerStart(uint32_t codeEnd) { return (codeEnd + 7u) & ~7u; }

// Reads and drops n bytes of the stream.
int32_t skip(QyVEX *image, uint64_t n) {
    if (n == 0) return 0;
    // The scratch block is never larger than one chunk: 70000 bytes are dropped as 32768, 32768
    // and 4464. Going through QyVEXReadData() keeps bytesRead, the progress and the quit check
    // running.
    uint32_t chunk = n < kVexImageChunk ? static_cast<uint32_t>(n) : kVexImageChunk;
    auto *scratch = static_cast<uint8_t *>(vexMallocOS(static_cast<int32_t>(chunk), 0));
    if (!scratch) return 1;
    int32_t r = 0;
    while (n > 0 && r == 0) {
        uint32_t part = n < chunk ? static_cast<uint32_t>(n) : chunk;
        r = QyVEXReadData(scratch, part, image);
        n -= part;
    }
    vexFreeOS(scratch);
    return r;
}

// The sizes the header gives must hold together before anything is taken
// from them: code part within the file data, file data within memory, all
// of it, and each trailer and the relocations, within the largest image.
bool headerSizesHold(const QyVEX *image) {
    const uint32_t *h = image->header;
    uint32_t fileSize = h[VEX_HDR_FILE_SIZE], memSize = h[VEX_HDR_MEM_SIZE];
    // Once codePartSize <= fileSize <= memSize <= 256 MiB holds, later code can subtract these
    // sizes from one another and cast them to int32_t without further checks.
    if (image->codePartSize > fileSize || fileSize > memSize || memSize > kVexImageMaxSize) return false;
    if (h[VEX_HDR_RELOC_SIZE] > kVexImageMaxSize) return false;
    if (trailerPresent(h[VEX_HDR_TRAILER1_SIZE]) && h[VEX_HDR_TRAILER1_SIZE] > kVexImageMaxSize) return false;
    if (h[VEX_HDR_TRAILER2_FLAG] && h[VEX_HDR_TRAILER2_SIZE] > kVexImageMaxSize) return false;
    // Added in 64 bits, since two large header words could wrap to a small sum and pass.
    uint64_t configEnd = uint64_t{h[VEX_HDR_CONFIG_OFFSET]} + h[VEX_HDR_CONFIG_LENGTH];
    if (h[VEX_HDR_CONFIG_LENGTH] > 0 && configEnd > kVexImageMaxSize) return false;
    if (h[VEX_HDR_CONFIG_OFFSET] > kVexImageMaxSize) return false;
    // Bit 0 of the entry marks Thumb code, not an odd address. The entry
    // must be a byte the file gives, and in a split image one of the code.
    uint32_t entry = h[VEX_HDR_ENTRY] & ~1u;
    // An entry word of 0x101 is tested as 0x100. An image with no file data fails the last test
    // whatever its entry.
    if (image->codePartSize && entry >= image->codePartSize) return false;
    return entry < fileSize;
}

// Version word, new form (major in bits 16-23) or old (major from bit 12).
// 0 to go on, 1 when the image is refused, 2 when the stream fell short.
int32_t readVersion(QyVEX *image) {
    vexDeviceGlobalsRecord &d = vexDeviceGlobals;
    uint32_t v = image->header[VEX_HDR_VERSION];
    image->linkBase = image->header[VEX_HDR_LINK_BASE];
    // Bits 16-23 tell the forms apart: 0x00040A00 is new, major 4 and minor 10, while 0x1005 is
    // old, major 1 and minor 5.
    if ((v >> 16) & 0xFF) {
        uint32_t target = image->header[VEX_HDR_TARGET];
        d.imageMajor = static_cast<uint8_t>(v >> 16);
        d.imageMinor = static_cast<uint8_t>(v >> 8);
        d.imageArch = static_cast<int32_t>((target >> 16) & 0xFF);
        d.imageNeedsFpu = ((target >> 24) & 0xFF) != 0;
        vexExecCheckCompat(static_cast<int32_t>(v & 0xFF));
        // When this check says no, nothing more is read here and codePartSize keeps the 0 it got
        // in QyVEXRead(), so the image is placed as one block.
        if (!vexDeviceVersionCheck(4, 10)) return 0;
        uint8_t ext[8] = {};
        if (QyVEXReadData(ext, 4, image)) return 2;
        uint32_t length = vexMemWord(ext);
        // The length counts its own four bytes: 4 or less reads nothing more, 6 reads two more,
        // and 12 reads only the next four. What is left stays in the stream, and readBody() skips
        // from there to the configuration.
        uint32_t more = length > 8 ? 4 : length > 4 ? length - 4 : 0;
        if (more && QyVEXReadData(ext + 4, more, image)) return 2;
        image->extHeaderLength = length > 8 ? 8 : length;
        image->codePartSize = vexMemWord(ext + 4);  // bytes not read stay 0
        return 0;
    }
    uint32_t major = v >> 12, minor = v & 0xFF;
    if (major != 1 || minor > 5) {
        QyDebugErrorShow("Application built for VEX version %d.%d, which is not compatible with current version %d.%d",
                         static_cast<int32_t>(major), static_cast<int32_t>(minor), 1, 5);
        d.imageMajor = static_cast<uint8_t>(major);
        d.imageMinor = static_cast<uint8_t>(minor);
        return 1;
    }
    d.imageMajor = static_cast<uint8_t>(major);
    d.imageMinor = static_cast<uint8_t>(minor);
    if (minor != 5) image->linkBase = 0x8000;  // early images were all linked there
    return 0;
}

// On failure the blocks already obtained stay recorded in the image, and QyVEXDelete() releases
// them.
int32_t allocateBlocks(QyVEX *image) {
    uint32_t memSize = image->header[VEX_HDR_MEM_SIZE];
    uint32_t veneers = QyVEXGetRequiredVeneerSize(image);
    uint32_t split = image->codePartSize;
    // The veneers hold instructions and address words: they start on the
    // next multiple of 8 after the code, whatever size the code ends at.
    uint32_t veneerOffset = veneerStart(split ? split : memSize);
    if (split) {
        // Guarded like the code: an image that writes past the memory size
        // its header gives faults on the guard page instead of running into
        // the runtime's own records.
        image->dataBlockSize = memSize - split;
        image->dataBlock = static_cast<uint8_t *>(
            vexMallocOSGuarded(static_cast<int32_t>(image->dataBlockSize), kVexImageDataBlockName, 0));
        if (!image->dataBlock) return 1;
    }
    image->codeBlockSize = veneerOffset + veneers;
    image->codeBlock = static_cast<uint8_t *>(vexMallocOSCode(static_cast<int32_t>(image->codeBlockSize)));
    if (!image->codeBlock) return 1;
    uint32_t relocSize = image->header[VEX_HDR_RELOC_SIZE];
    if (relocSize) {
        image->relocBuffer = static_cast<uint8_t *>(vexMallocOS(static_cast<int32_t>(relocSize), 0));
        if (!image->relocBuffer) return 1;
    }
    image->veneerArea = image->codeBlock + veneerOffset;
    // Relocation and binding compute with these two addresses, not with the block pointers, so
    // they must be set before relocate() runs.
    image->codeAddress = g_ImageAddressing.blockAddress(image->codeBlock, true);
    image->dataAddress = split ? g_ImageAddressing.blockAddress(image->dataBlock, false) : 0;
    // The space begins right after the last export's veneer, in the extra bytes
    // QyVEXGetRequiredVeneerSize() added for thunks.
    if (image->thunks) vexStackSwitchSetDynamicSpace(image->veneerArea + g_ExportInfo.count * image->veneerSize);
    return 0;
}

// The stream is read strictly forwards: configuration, relocations, code, data, trailers. A step
// left out or moved would make the following ones take the wrong bytes.
int32_t readBody(QyVEX *image) {
    const uint32_t *h = image->header;
    // The comparison comes first because the subtraction would wrap if reading had already passed
    // the offset.
    if (image->bytesRead < h[VEX_HDR_CONFIG_OFFSET] && skip(image, h[VEX_HDR_CONFIG_OFFSET] - image->bytesRead))
        return 1;
    if (skip(image, h[VEX_HDR_CONFIG_LENGTH])) return 1;
    // The relocations come before the code they apply to, so they wait in relocBuffer until the
    // code is in place.
    if (h[VEX_HDR_RELOC_SIZE] && QyVEXReadData(image->relocBuffer, h[VEX_HDR_RELOC_SIZE], image)) return 1;
    uint32_t fileSize = h[VEX_HDR_FILE_SIZE], split = image->codePartSize;
    if (split) {
        if (QyVEXReadData(image->codeBlock, split, image)) return 1;
        // Only the initialised part of the data comes from the file; clearAndProtect() zeroes the
        // rest of the block.
        if (QyVEXReadData(image->dataBlock, fileSize - split, image)) return 1;
    } else if (QyVEXReadData(image->codeBlock, fileSize, image)) {
        return 1;
    }
    // A stream that ends inside a trailer fails the load, even though code and data are complete
    // by then.
    if (trailerPresent(h[VEX_HDR_TRAILER1_SIZE]) && skip(image, h[VEX_HDR_TRAILER1_SIZE])) return 1;
    if (h[VEX_HDR_TRAILER2_FLAG] && skip(image, h[VEX_HDR_TRAILER2_SIZE])) return 1;
    return 0;
}

// Names of a type-0 section and their hashes.
struct ImportTable {
    // The entries of both vectors run in step, so an import index selects a name and its hash. The
    // names point into relocBuffer and are valid only while it exists. present tells a names
    // section with no entries from none at all.
    std::vector<uint32_t> hashes;
    std::vector<const char *> names;
    bool present = false;
};

// 0, or 1 after showing why.
int32_t readImportNames(const uint8_t *section, uint32_t size, ImportTable &table) {
    // Eight bytes of type and size and a two-byte count come before the first name.
    if (size < 10) {
        vexImageShowIncorrect();
        return 1;
    }
    int16_t count;
    std::memcpy(&count, section + 8, 2);
    if (count < 0) {
        vexImageShowIncorrect();
        return 1;
    }
    // A further names section replaces the table, and the sections after it then index the new
    // one.
    table.hashes.assign(static_cast<size_t>(count), 0);
    table.names.assign(static_cast<size_t>(count), nullptr);
    table.present = true;
    const char *p = reinterpret_cast<const char *>(section + 10);
    const char *end = reinterpret_cast<const char *>(section + size);
    for (int16_t i = 0; i < count; ++i) {
        // The search is bounded by the section, so a name without its NUL is caught. With a count
        // of 2 and the bytes a, b, NUL, c, NUL, the names start at offsets 10 and 13 and the
        // section is 15 bytes long; a count of 3 would find p at the end and stop.
        const void *nul = p < end ? std::memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
        if (!nul) {
            QyDebugErrorShow("Symbol table error");
            return 1;
        }
        table.names[i] = p;
        table.hashes[i] = vexImageHash(p);
        p = static_cast<const char *>(nul) + 1;
    }
    return 0;
}

int32_t relocateAbsolute(QyVEX *image, const uint8_t *section, uint32_t size) {
    uint32_t count = size >= 12 ? vexMemWord(section + 8) : 0;
    // Dividing the space left, instead of multiplying the count, avoids overflow: a section of 20
    // bytes holds at most two offsets.
    if (size < 12 || count > (size - 12) / 4) {
        vexImageShowIncorrect();
        return 1;
    }
    uint32_t base = image->linkBase, split = image->codePartSize;
    const uint8_t *offsets = section + 12;
    if (!split) {
        // A plain image is one block: each word moves by the same amount.
        // Large images carry hundreds of thousands of these.
        uint32_t delta = image->codeAddress - base;
        uint8_t *block = image->codeBlock;
        uint32_t memSize = image->header[VEX_HDR_MEM_SIZE];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = vexMemWord(offsets + 4 * i);
            // The first test keeps the subtraction from wrapping; the second refuses a word that
            // starts inside the image but runs past its end.
            if (offset >= memSize || memSize - offset < 4) {
                vexImageShowIncorrect();
                return 1;
            }
            uint8_t *word = block + offset;
            // The sum is taken modulo 2^32, so it also comes out right when the block lies below
            // the link base. With base 0x8000 and the block at 0x10000, 0x9000 becomes 0x11000.
            vexMemSetWord(word, vexMemWord(word) + delta);
        }
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // vexImageLocate() also refuses a word that would lie partly in the code and partly in the
        // data.
        uint8_t *word = vexImageLocate(image, vexMemWord(offsets + 4 * i), 4);
        if (!word) {
            vexImageShowIncorrect();
            return 1;
        }
        // The word's value, not its place, decides which block it moves with, since code may hold
        // addresses of data and data addresses of code.
        uint32_t v = vexMemWord(word);
        // Addresses past the code part of a split image point into its data.
        if (v >= base + split) {
            // With base 0x8000, split 0x2000 and the data at 0x50000, the word 0xA010 becomes
            // 0x50010. A value of exactly base + split is the first byte of the data.
            vexMemSetWord(word, v + (image->dataAddress - (base + split)));
        } else {
            vexMemSetWord(word, v + (image->codeAddress - base));
        }
    }
    return 0;
}

int32_t relocate(QyVEX *image) {
    if (image->codeAddress == 0 || (image->codePartSize && image->dataAddress == 0)) {
        QyDebugErrorShow("This loader cannot place images: it needs a 32-bit address space");
        return 1;
    }
    // The lookup and the veneers must exist before the sections are walked, because binding
    // searches the one and aims calls at the other. If a section fails, the lookup stays in the
    // image for QyVEXDelete() to free.
    vexImageBuildLookup(image);
    if (!image->importLookup) return 1;
    vexImageWriteVeneers(image);
    ImportTable imports;
    uint32_t total = image->header[VEX_HDR_RELOC_SIZE], at = 0;
    while (at < total) {
        const uint8_t *section = image->relocBuffer + at;
        uint32_t left = total - at;
        uint32_t size = left >= 8 ? vexMemWord(section + 4) : 0;
        // A section's size includes its own eight bytes of type and size. Anything smaller is
        // refused, as a size of 0 would keep the loop at the same place for ever.
        if (left < 8 || size < 8 || size > left) {
            vexImageShowIncorrect();
            return 1;
        }
        uint32_t type = vexMemWord(section);
        int32_t r = 0;
        switch (type) {
        case VEX_RELOC_IMPORT_NAMES:
            r = readImportNames(section, size, imports);
            break;
        case VEX_RELOC_ABSOLUTE:
            r = relocateAbsolute(image, section, size);
            break;
        case VEX_RELOC_ARM_BRANCH:
        case VEX_RELOC_THUMB_BRANCH:
        case VEX_RELOC_DATA_WORD:
            // Sections are handled in file order, so the names must come before the first section
            // that refers to them.
            if (!imports.present) {
                vexImageShowIncorrect();
                return 1;
            }
            r = QyVEXDoExternalRelocs(image, section, imports.hashes.data(), imports.names.data(),
                                      static_cast<uint32_t>(imports.names.size()), type == VEX_RELOC_THUMB_BRANCH,
                                      type == VEX_RELOC_DATA_WORD);
            break;
        default:
            // A section of another type ends the load rather than being passed over, as the words
            // it covers would stay unrelocated.
            QyDebugErrorShow("Unknown section type %d", static_cast<int32_t>(type));
            r = 1;
        }
        if (r) return 1;
        at += size;
    }
    vexImageFreeLookup(image);
    return 0;
}

void clearAndProtect(QyVEX *image) {
    const uint32_t *h = image->header;
    uint32_t fileSize = h[VEX_HDR_FILE_SIZE], memSize = h[VEX_HDR_MEM_SIZE], split = image->codePartSize;
    if (split) {
        // With split 0x2000, file size 0x2800 and memory size 0x3000, this clears 0x800 bytes from
        // offset 0x800 of the data block.
        std::memset(image->dataBlock + (fileSize - split), 0, memSize - fileSize);
    } else {
        // The clearing ends at the memory size, so it does not touch the veneers that relocate()
        // has already written behind it.
        std::memset(image->codeBlock + fileSize, 0, memSize - fileSize);
    }
    // In an unsplit image, code and writable data share one block, so its protection is left as it
    // was allocated.
    if (split) {
        uint64_t length = pageUp(image->codeBlockSize);
        // The whole block is set first and the callback space afterwards; in the reverse order
        // this call would undo the setting of those pages.
        vexMemoryProtect(image->codeBlock, static_cast<int32_t>(length), 5);
        if (image->thunks) {
            // The dynamic callback space is written while the image runs; its
            // pages stay writable, but never past the block's own pages.
            auto *space = image->veneerArea + g_ExportInfo.count * image->veneerSize;
            // Protection applies to whole pages, so a space at 0x41230 is covered from 0x41000.
            uintptr_t from = pageDown(reinterpret_cast<uintptr_t>(space));
            uint64_t to = pageUp(reinterpret_cast<uintptr_t>(space) + uint64_t{kVexDynamicEntries} * image->veneerSize);
            uint64_t blockEnd = reinterpret_cast<uintptr_t>(image->codeBlock) + length;
            if (to > blockEnd) to = blockEnd;
            vexMemoryProtect(reinterpret_cast<void *>(from), static_cast<int32_t>(to - from), 7);
        }
    }
}

}  // namespace

vexImageAddressing g_ImageAddressing = {ownBlockAddress, ownFunctionAddress};

void vexImageShowIncorrect() { QyDebugErrorShow("Invalid VEX file - incorrect data"); }

uint8_t *vexImageLocate(const QyVEX *image, uint32_t offset, uint32_t width) {
    // Widened first, so that an offset of 0xFFFFFFFE with width 4 ends beyond the image instead of
    // wrapping to 2.
    uint64_t end = uint64_t{offset} + width;
    uint32_t split = image->codePartSize;
    if (split) {
        // With split 0x2000, four bytes at 0x1FFE would end at 0x2002, and since the two blocks
        // are not adjacent the answer is null.
        if (offset < split) return end <= split ? image->codeBlock + offset : nullptr;
        return end - split <= image->dataBlockSize ? image->dataBlock + (offset - split) : nullptr;
    }
    // The limit is the memory size, not the size of the block, so relocation entries cannot reach
    // the veneers behind the image.
    return end <= image->header[VEX_HDR_MEM_SIZE] ? image->codeBlock + offset : nullptr;
}

uint32_t vexImageAddressOf(const QyVEX *image, const uint8_t *at) {
    // Compared with the full block size because binding also asks for the address of the veneer
    // area.
    if (at >= image->codeBlock && at < image->codeBlock + image->codeBlockSize)
        return image->codeAddress + static_cast<uint32_t>(at - image->codeBlock);
    // Whatever is not in the code block is taken to be in the data block, so callers must pass
    // only pointers into one of the two.
    return image->dataAddress + static_cast<uint32_t>(at - image->dataBlock);
}

uint32_t QyVEXGetRequiredVeneerSize(QyVEX *image) {
    bool arm4 = image->deviceArch == 0 || image->deviceArch == 1;
    // These sizes must match what vexImageWriteVeneers() stores: its last word goes to offset 16,
    // 12, 12 or 4, which gives 20, 16, 16 or 8 bytes. deviceArch and thunks have to be set before
    // this call.
    image->veneerSize = arm4 ? (image->thunks ? 20 : 16) : (image->thunks ? 16 : 8);
    return g_ExportInfo.count * image->veneerSize + (image->thunks ? kVexDynamicSpaceSize : 0);
}

int32_t QyVEXReadData(void *buffer, uint32_t size, QyVEX *image) {
    auto *out = static_cast<uint8_t *>(buffer);
    const uint32_t *h = image->header;
    while (size > 0) {
        uint32_t part = size < kVexImageChunk ? size : kVexImageChunk;
        int32_t got = image->readCallback(out, part, image->readContext);
        // The callback has to deliver the whole part at once; a shorter count is not followed by
        // another try and is not added to bytesRead.
        if (got < 0 || static_cast<uint32_t>(got) < part) return 1;
        out += part;
        size -= part;
        image->bytesRead += part;
        if (vexExecGlobals.progressCallback) {
            uint64_t total = 64 + uint64_t{h[VEX_HDR_RELOC_SIZE]} + h[VEX_HDR_FILE_SIZE] +
                             (trailerPresent(h[VEX_HDR_TRAILER1_SIZE]) ? h[VEX_HDR_TRAILER1_SIZE] : 0);
            // The header is read before its sizes are known; reading runs to 70.
            uint64_t percent = total ? (uint64_t{image->bytesRead} * 100 / total) * 70 / 100 : 0;
            // Half of the total gives 50 * 70 / 100 = 35. The cap is needed because the
            // configuration, the extended header and the second trailer are read but not counted
            // in the total.
            vexExecGlobals.progressCallback(static_cast<int32_t>(percent > 70 ? 70 : percent));
        }
        vexDeviceYield(0);
        // Asked after every chunk, the last one included, so a read can return 1 although all its
        // bytes came. The abandoned mark keeps QyVEXRead() from reporting that as a read error.
        if (vexDeviceCheckQuitRequest()) {
            image->abandoned = true;
            vexExecGlobals.loadAbandoned = 1;
            return 1;
        }
        if (vexDeviceCheckPauseRequest()) vexSurfaceShow();
    }
    return 0;
}

void *QyVEXGetEntryPoint(const QyVEX *image) {
    if (!image || !image->codeBlock) return nullptr;
    // The offset counts from the code block in split images too, since headerSizesHold() keeps the
    // entry within the code part.
    return image->codeBlock + image->header[VEX_HDR_ENTRY];
}

// Also takes an image whose loading stopped half way: QyVEXRead() zeroed the record, so blocks
// that were not reached are null.
void QyVEXDelete(QyVEX *image) {
    if (!image) return;
    vexImageFreeLookup(image);
    vexFreeOS(image->relocBuffer);
    vexFreeOSGuarded(image->dataBlock);
    if (image->codeBlock) {
        // The dynamic callback space, if it is this image's, goes with it.
        auto *space = static_cast<uint8_t *>(vexFibreGlobals.dynamicSpace);
        // The space may have been set to another block since, and then it must be left alone.
        if (space >= image->codeBlock && space < image->codeBlock + image->codeBlockSize)
            vexFibreGlobals.dynamicSpace = nullptr;
        vexFreeOSCode(image->codeBlock);
    }
    vexFreeLoader(image);
}

QyVEX *QyVEXRead(const char *path, vexImageReadFunc readCallback, void *context, bool relocate) {
    auto *image = static_cast<QyVEX *>(vexMallocLoader(sizeof(QyVEX)));
    if (!image) return nullptr;
    // The later steps rely on these zeros: bytesRead starts at 0, codePartSize means not split,
    // and the block pointers are null.
    std::memset(image, 0, sizeof *image);
    QyStrCopy(image->path, path ? path : "", sizeof image->path);
    image->readCallback = readCallback;
    image->readContext = context;
    // Both are fixed here once, so that sizing and writing the veneers work from the same values.
    image->deviceArch = vexDeviceGetInt(8);
    image->thunks = vexStackSwitchThunksEnabled();

    // True until the header has arrived, so that a failure of the very first read is reported as
    // one. The loop runs once; each break leads to the shared clean-up below it.
    bool readFailed = true;
    do {
        // Straight into the record: the progress of this first read already
        // sees the sizes the header gives.
        if (QyVEXReadData(image->header, sizeof image->header, image)) break;
        readFailed = false;
        if (image->header[VEX_HDR_MAGIC] != kVexImageMagic) {
            vexImageShowIncorrect();
            break;
        }
        if (int32_t v = readVersion(image)) {
            // Only 2 means a short stream. For 1, readVersion() has already shown its own message.
            readFailed = v == 2;
            break;
        }
        if (!headerSizesHold(image)) {
            vexImageShowIncorrect();
            break;
        }
        vexExecGlobals.imageSize = image->header[VEX_HDR_MEM_SIZE];
        if (allocateBlocks(image)) break;
        if (readBody(image)) {
            readFailed = true;
            break;
        }
        // The parameter hides the function of the same name, hence the scope operator. Without
        // relocation the veneers are not written and no import is bound.
        if (relocate && ::relocate(image)) break;
        clearAndProtect(image);
        vexFreeOS(image->relocBuffer);
        // Set to null so that the later QyVEXDelete() does not free the buffer a second time.
        image->relocBuffer = nullptr;
        // Code, relocated words and veneers were written as data, so the instruction cache may
        // still hold old contents for these addresses. It comes last, when nothing more is written
        // to the block here.
        vexExecICacheFlush(image->codeBlock, static_cast<uint32_t>(pageUp(image->codeBlockSize)));
        return image;
    } while (false);

    if (readFailed && !image->abandoned) QyDebugErrorShow("Invalid VEX file - read failed");
    QyVEXDelete(image);
    return nullptr;
}
