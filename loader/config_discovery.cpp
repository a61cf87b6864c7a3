// Finding the configuration of the image about to start, the check of free
// memory against what it needs, and the warnings about images that do not
// suit this loader or device.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "data/compression.h"
#include "device/debug.h"
#include "device/device.h"
#include "exports_decl.h"
#include "loader/discovery.h"
#include "loader/exec.h"
#include "loader/image.h"
#include "loader/launch.h"
#include "memory/memory.h"
#include "memory/words.h"
#include "text/text.h"

// Rows: the architecture an image was built for; columns: the device's.
// ARMv6K, ARMv6T2 and ARMv6Z images run only on themselves and ARMv7; the
// non-ARM families only on themselves.
const bool vexArchCompatibility[14][14] = {
    //  4T 4  5T 5TE 5TEJ 6 6K 6T2 6Z X86 PPC AMD64 7 MIPS
    {1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM4T
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM4
    {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM5T
    {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM5TE
    {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM5TEJ
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0},  // ARM6
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},  // ARM6K
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},  // ARM6T2
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},  // ARM6Z
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // X86
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // PPC
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},  // AMD64
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  // ARM7
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // MIPS
};

namespace {

constexpr int32_t kArchCount = 14;
constexpr uint32_t kProbeSize = 512;  // no image file is smaller; also the skipping piece
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kMaxEntryName = 127;
constexpr uint32_t kTextStep = 4096;  // the embedded text's buffer grows from this
constexpr int32_t kLoaderMajor = 4, kLoaderMinor = 35, kLoaderRevision = 0;

const char kNoVexKvf[] = "could not find vex.kvf, either embedded or as an external file";
const char kDefaultLoadText[] =
    "Insufficient memory to start application. Not enough memory to begin loading vex file.";
const char kDefaultRunFormat[] =
    "Insufficient memory to start application. Memory for heaps = %dk, Application size = %dk, OS reports free "
    "ram = %dk";

// The reader's characters come straight from the open file.
int32_t fileChar(void *context) { return vexFileGetChar(static_cast<int32_t>(reinterpret_cast<intptr_t>(context))); }
vexBool fileAtEnd(void *context) { return vexFileEOF(static_cast<int32_t>(reinterpret_cast<intptr_t>(context))); }

// Up to count decoded bytes into dest; fewer at the end of the data, and
// none more once the data turns out corrupt.
uint32_t readDecoded(int32_t stream, uint8_t *dest, uint32_t count) {
    uint32_t held = 0;
    while (held < count) {
        uint32_t n = count - held;
        if (vexCompressionDecompRead(stream, dest + held, &n) != 0 || n == 0) break;
        held += n;
    }
    return held;
}

// Passes over count decoded bytes; false when the data ends first.
bool skipDecoded(int32_t stream, uint32_t count) {
    uint8_t scratch[kProbeSize];
    while (count > 0) {
        const uint32_t want = std::min<uint32_t>(count, sizeof scratch);
        if (readDecoded(stream, scratch, want) != want) return false;
        count -= want;
    }
    return true;
}

// Text held in memory (a pending image's prepend or append text).
void readText(const char *text, const char *sourceName) {
    int32_t file = vexFileOpenFromMemory(const_cast<char *>(text), static_cast<int32_t>(QyStrLen(text)));
    if (file) vexExecReadConfigFile(file, sourceName);
}

bool anyKvfExists() {
    return vexFileCheckExists("app.kvf") || vexFileCheckExists("game.kvf") || vexFileCheckExists("vex.kvf");
}

// A replacement for the run-time message is only used as a format when it
// asks for exactly the three integers it is given: flags and a width are
// fine, "%%" is a percent sign; anything else (a text, a pointer, a length
// modifier, a "*" width) would read arguments that are not there.
bool isThreeIntegerFormat(const char *format) {
    int32_t conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        uint32_t width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + static_cast<uint32_t>(*p - '0');
            // No field wider than the whole message can be.
            if (width > 255) return false;
            ++p;
        }
        if (!*p || !std::strchr("diuxX", *p)) return false;
        ++conversions;
    }
    return conversions == 3;
}

}  // namespace

void vexExecReadConfigFile(int32_t file, const char *sourceName) {
    (void)sourceName;  // the reader does not need to know which source it reads
    // The device's strings share one buffer: each is copied before the next.
    char osName[32], deviceClass[32];
    QyStrCopy(osName, vexDeviceGetString(0), sizeof osName);
    QyStrCopy(deviceClass, vexDeviceGetString(1), sizeof deviceClass);
    int32_t deviceId = vexDeviceGetInt(2);
    vexConfigSource source{fileChar, fileAtEnd, reinterpret_cast<void *>(static_cast<intptr_t>(file))};
    vexConfigReadSource(&source, osName, deviceClass, deviceId);
    vexFileClose(file);
}

int32_t vexExecReadConfigFromVEX(const char *path) {
    // Only a regular file: opening a FIFO or a device would wait for ever.
    if (!path || !vexFileCheckExists(path)) return 1;
    int32_t file = vexFileOpen(path, "rb");
    if (!file) return 1;

    int32_t result = 1;
    int32_t stream = 0;
    uint8_t *text = nullptr;
    do {
        // An image is never smaller than the start that is looked at.
        if (vexFileGetSize(file) < static_cast<int32_t>(kProbeSize)) break;
        // The file may be compressed; the header and the configuration are
        // found in the decoded image, read from its start.
        stream = vexExecOpenImageStream(file);
        if (!stream) break;
        uint8_t header[kHeaderSize];
        if (readDecoded(stream, header, kHeaderSize) != kHeaderSize) break;
        if (vexMemWord(header + 4 * VEX_HDR_MAGIC) != kVexImageMagic) break;
        const uint32_t offset = vexMemWord(header + 4 * VEX_HDR_CONFIG_OFFSET);
        const uint32_t length = vexMemWord(header + 4 * VEX_HDR_CONFIG_LENGTH);
        if (length == 0) break;
        // Offset and length come from the file: together they must stay
        // within the largest image before anything is sized by them.
        const uint64_t end = uint64_t{offset} + length;
        if (end > kVexImageMaxSize) break;

        // Even then they are only the file's word: the text's buffer grows
        // with the bytes that really arrive, so a header that promises more
        // than the file holds costs no more memory than the file gives.
        uint32_t held = 0, capacity = 0;
        if (offset < kHeaderSize) {
            held = std::min(length, kHeaderSize - offset);
            capacity = held;
            text = static_cast<uint8_t *>(vexMallocOS(static_cast<int32_t>(capacity), 0));
            if (!text) break;
            std::memcpy(text, header + offset, held);
        } else if (!skipDecoded(stream, offset - kHeaderSize)) {
            break;
        }
        bool complete = true;
        while (held < length) {
            if (held == capacity) {
                const uint32_t grown = std::min<uint64_t>(length, std::max<uint64_t>(kTextStep, uint64_t{capacity} * 2));
                auto *bigger = static_cast<uint8_t *>(vexReallocOS(text, static_cast<int32_t>(grown), 0));
                if (!bigger) {
                    complete = false;
                    break;
                }
                text = bigger;
                capacity = grown;
            }
            const uint32_t want = capacity - held;
            const uint32_t got = readDecoded(stream, text + held, want);
            held += got;
            if (got < want) {
                complete = false;
                break;
            }
        }
        // A file that ends before the text does carries none: half a text
        // would be read as if it were all of it.
        if (!complete) break;
        int32_t memory = vexFileOpenFromMemory(text, static_cast<int32_t>(length));
        if (!memory) break;
        vexExecReadConfigFile(memory, "embedded kvf file");
        result = 0;
    } while (false);

    if (stream) vexCompressionDecompFinal(stream);
    vexFreeOS(text);
    vexFileClose(file);
    return result;
}

int32_t vexExecReadConfigFromVEXFiles() {
    std::vector<std::string> names;
    if (!vexExecListDataDirectory(kMaxEntryName, names)) return 1;

    bool found = false;
    for (const std::string &n : names) {
        // The suffix may be in any case; the file is opened by its own name,
        // since names are case-sensitive here.
        std::string lower = n;
        for (char &c : lower) c = QyToLower(c);
        if (lower.find(".vex") == std::string::npos) continue;
        if (vexExecReadConfigFromVEX(n.c_str()) != 0) continue;
        if (found) {
            QyDebugErrorShow("Multiple config settings found - embedded in multiple vex files\nRemove config "
                             "settings from one or more vex files");
            return 2;
        }
        found = true;
    }
    if (!found) return 1;
    if (anyKvfExists()) {
        QyDebugErrorShow("Multiple config settings found - embedded in vex file and in KVF file(s)\nDelete KVF "
                         "files or remove config settings from vex file");
        return 2;
    }
    return 0;
}

int32_t vexExecReadConfigFiles() {
    // Once memory ran out the store cannot be trusted to hold what was read.
    if (vexMemoryGlobals.outOfMemory) return 2;

    const char *append = nullptr;
    const char *prepend = nullptr;
    const CVEXExecStack &stack = vexExecGlobals.execStack;
    // The first image's start comes before its entry is pushed; what the
    // command line gives it is read last, so that it is what main sees
    // whatever the image's own configuration says.
    const std::string launch = stack.Count() > 0 ? std::string() : vexLaunchTakeFirstText();
    if (stack.Count() > 0) {
        append = stack.entries[0].appendConfig;
        prepend = stack.entries[0].prependConfig;
    } else if (!launch.empty()) {
        append = launch.c_str();
    }
    if (prepend) readText(prepend, "prepend");

    int32_t embedded = vexExecReadConfigFromVEXFiles();
    if (embedded == 2) return 2;
    int32_t result = 0;
    if (embedded == 1) {
        int32_t file = vexFileOpen("vex.kvf", "r");
        if (file) {
            vexExecReadConfigFile(file, "vex.kvf");
        } else {
            QyDebugErrorShow("%s", kNoVexKvf);
            result = 1;
        }
        file = vexFileOpen("app.kvf", "r");
        if (file) {
            if (vexFileCheckExists("game.kvf")) QyDebugErrorShow("app.kvf and game.kvf both found on device.");
            vexExecReadConfigFile(file, "app.kvf");
        } else if ((file = vexFileOpen("game.kvf", "r")) != 0) {
            vexExecReadConfigFile(file, "game.kvf");
        } else {
            result = 1;
        }
    }
    if (append) readText(append, "append");
    return result;
}

int32_t vexExecCheckMemory() {
    const int32_t freeKb = vexDeviceGetInt(30);
    if (freeKb == -1) return 0;  // the device does not say
    const int32_t needKb = vexConfigGet("MemRequiredToRunApp", 65536) / 1024;
    if (vexConfigGetBool("MemTooSmallSkipCheck", 0)) return 0;
    if (freeKb >= needKb) return 0;
    vexExecInsufficientMemory();
    return 1;
}

void vexExecInsufficientMemory() {
    char text[kVexConfigResultSize];
    if (vexExecGlobals.imageSize == 0) {
        if (vexConfigGetStringVEX("MemTooSmallToLoadApp", text) != 0) QyStrCopy(text, kDefaultLoadText, sizeof text);
        QyDebugErrorShow("%s", text);
        return;
    }
    char format[kVexConfigResultSize];
    if (vexConfigGetStringVEX("MemTooSmallToRunApp", format) != 0 || !isThreeIntegerFormat(format))
        QyStrCopy(format, kDefaultRunFormat, sizeof format);
    const int32_t heapsKb = vexMemoryGlobals.heapTotal / 1024;
    const int32_t imageKb = static_cast<int32_t>(vexExecGlobals.imageSize / 1024);
    const int32_t freeKb = vexDeviceGetInt(30);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    QySnprintf(text, sizeof text, format, heapsKb, imageKb, freeKb);
#pragma GCC diagnostic pop
    QyDebugErrorShow("%s", text);
}

void vexExecShowOutOfMemory() {
    if (vexMemoryGlobals.outOfMemory.exchange(0)) vexExecInsufficientMemory();
}

void vexExecCheckCompat(int32_t revision) {
    const vexDeviceGlobalsRecord &d = vexDeviceGlobals;
    const int32_t major = d.imageMajor, minor = d.imageMinor;
    const bool versionChecked = !vexFileCheckExists("ignore_version_mismatch") &&
                                !vexConfigGetBool("SysAppVersionPermitNewer", 0) && major != 1;
    if (versionChecked && (major != kLoaderMajor || minor > kLoaderMinor)) {
        const char *why =
            major != kLoaderMajor ? "Major versions are different" : "Game minor version number is greater";
        QyDebugErrorShow("Game VEX version %d.%d.%d is incompatible with loader VEX version %d.%d.%d\n(%s)\nThere "
                         "may be unexpected behaviour\n",
                         major, minor, revision, kLoaderMajor, kLoaderMinor, kLoaderRevision, why);
    }

    const int32_t imageArch = d.imageArch;
    if (imageArch < 0 || imageArch >= kArchCount) {
        QyDebugErrorShow("Unknown processor architecture %d in game binary", imageArch);
        return;
    }
    int32_t deviceArch = vexDeviceGetInt(8);
    if (deviceArch == -1) deviceArch = 0;
    // An overridden architecture may name none of the table's columns: no
    // image is known to run there.
    const bool runs = deviceArch >= 0 && deviceArch < kArchCount && vexArchCompatibility[imageArch][deviceArch];
    if (!runs) {
        QyDebugErrorShow("Architecture %s used by this application is not compatible with this device's "
                         "architecture(%s). This application is likely to crash.",
                         vexDeviceArchitectureToString(imageArch), vexDeviceArchitectureToString(deviceArch));
    }
    if (d.imageNeedsFpu && vexDeviceGetInt(16) == 0) {
        QyDebugErrorShow("This application was build to run on devices with floating point units.  This "
                         "application is likely to crash");
    }
}
