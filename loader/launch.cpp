// Encoding of what an image is started with into configuration text.
// Everything from outside goes into values only, and in a form the
// configuration reader takes as it is: no blanks to trim, no "#" or "//" to
// cut, no quotes, brackets or backslashes to interpret.
#include "loader/launch.h"

#include <cstring>

#include "config/config.h"
#include "device/device.h"
#include "exports_decl.h"
#include "text/text.h"

namespace {

// Encoded characters in one setting, leaving room for the length before
// them within the reader's 127.
constexpr size_t kPieceChars = 96;

std::string g_FirstText;

bool plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-_.,:@+~", c);
}

// The encoded form of each byte, so pieces are cut between them.
std::vector<std::string> encodedBytes(const std::string &bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c != '\0' && plain(c)) out.emplace_back(1, static_cast<char>(c));
        else out.push_back({'%', kHex[c >> 4], kHex[c & 15]});
    }
    return out;
}

}  // namespace

std::string vexLaunchValueText(const char *key, const std::string &bytes) {
    std::string text = std::string(key) + " = " + std::to_string(bytes.size()) + ":";
    size_t inPiece = 0;
    int piece = 1;
    for (const std::string &e : encodedBytes(bytes)) {
        if (inPiece + e.size() > kPieceChars) {
            text += "\n" + std::string(key) + "." + std::to_string(++piece) + " = ";
            inPiece = 0;
        }
        text += e;
        inPiece += e.size();
    }
    return text + "\n";
}

std::string vexLaunchListText(const char *group, const char *stem, const std::vector<std::string> &items) {
    std::string text = std::string("[") + group + "]\nCount = " + std::to_string(items.size()) + "\n";
    for (size_t i = 0; i < items.size(); ++i) text += vexLaunchValueText((stem + std::to_string(i + 1)).c_str(), items[i]);
    return text;
}

void vexLaunchSetFirstText(std::string text) { g_FirstText = std::move(text); }

std::string vexLaunchTakeFirstText() {
    std::string text;
    text.swap(g_FirstText);
    return text;
}

void vexLaunchNoteImageName(const char *path) {
    if (!path) return;
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const std::string text = "[VexArgs]\n" + vexLaunchValueText("Arg0", name);
    char osName[32], deviceClass[32];
    QyStrCopy(osName, vexDeviceGetString(0), sizeof osName);
    QyStrCopy(deviceClass, vexDeviceGetString(1), sizeof deviceClass);
    vexConfigReadText(text.data(), static_cast<uint32_t>(text.size()), osName, deviceClass, vexDeviceGetInt(2));
}
