// The export table as images see it: its order, names, hashes, attribute
// groups and serving functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exports_decl.h"

namespace {

// Written out independently of the generator: bytes are signed 8-bit values.
uint32_t djb2Signed(const char *s) {
    uint32_t h = 5381;
    for (; *s; ++s) h = h * 33u + static_cast<uint32_t>(static_cast<int8_t>(*s));
    return h;
}

int indexOf(const char *name) {
    for (uint32_t i = 0; i < g_NumSymbols; ++i)
        if (std::strcmp(g_SymbolNames[i], name) == 0) return static_cast<int>(i);
    return -1;
}

TEST(ExportTable, HasAllEntriesSortedByByteValueWithUniqueNames) {
    ASSERT_EQ(g_NumSymbols, 512u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        EXPECT_TRUE(names.insert(g_SymbolNames[i]).second) << g_SymbolNames[i];
        if (i > 0) {
            // strcmp compares as unsigned char on every target.
            EXPECT_LT(std::strcmp(g_SymbolNames[i - 1], g_SymbolNames[i]), 0) << g_SymbolNames[i];
        }
    }
    // The byte order puts all EGL names first, then GL, then the runtime's own.
    EXPECT_STREQ(g_SymbolNames[0], "eglBindAPI");
    EXPECT_STREQ(g_SymbolNames[g_NumSymbols - 1], "vexVideoUnRegister");
    int firstGl = indexOf("glActiveTexture"), firstVex = indexOf("vexAccelerometerGetError");
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        const char *n = g_SymbolNames[i];
        const char *want = static_cast<int>(i) < firstGl ? "egl" : static_cast<int>(i) < firstVex ? "gl" : "vex";
        EXPECT_EQ(std::strncmp(n, want, std::strlen(want)), 0) << n;
    }
}

TEST(ExportTable, HashesAreSignedByteDjb2AndUnique) {
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        EXPECT_EQ(g_SymbolsHashes[i], djb2Signed(g_SymbolNames[i])) << g_SymbolNames[i];
        EXPECT_TRUE(seen.insert(g_SymbolsHashes[i]).second) << g_SymbolNames[i];
    }
    // Fixed points computed by hand, so both the generator and this test's
    // hash are checked against something outside the code.
    EXPECT_EQ(djb2Signed(""), 5381u);
    EXPECT_EQ(djb2Signed("a"), 5381u * 33u + 97u);
    EXPECT_EQ(djb2Signed("\xC3"), 5381u * 33u - 61u);
}

// The rows of the export list: name and attribute byte, in list order.
struct ListedExport {
    std::string name;
    int attribute;
};
std::vector<ListedExport> readExportList() {
    std::vector<ListedExport> rows;
    std::ifstream in(VEX_EXPORTS_LIST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, attribute;
        if (!(fields >> name >> attribute)) continue;
        char *end = nullptr;
        long value = std::strtol(attribute.c_str(), &end, 16);
        rows.push_back({name, *end == 0 && attribute.rfind("0x", 0) == 0 ? static_cast<int>(value) : -1});
    }
    return rows;
}

TEST(ExportTable, EachExportCarriesTheAttributeOfItsListRow) {
    const std::vector<ListedExport> rows = readExportList();
    ASSERT_EQ(rows.size(), g_NumSymbols) << "reading " << VEX_EXPORTS_LIST;
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_EQ(rows[i].name, g_SymbolNames[i]);  // the same order
        ASSERT_GE(rows[i].attribute, 0) << "attribute is not a hexadecimal byte";
        EXPECT_EQ(g_SymbolAttribs[i], rows[i].attribute);
    }
}

TEST(ExportTable, AttributeGroupsHaveTheirCounts) {
    // One row per attribute byte: the number of exports that carry it.
    const std::map<uint8_t, int> expected = {
        {0x00, 16}, {0x01, 7},  {0x02, 1},  {0x04, 163}, {0x08, 4},  {0x10, 6},
        {0x11, 6},  {0x12, 2},  {0x14, 34}, {0x18, 2},   {0x24, 1},  {0x40, 2},  {0x54, 1},
        {0x58, 2},  {0x60, 21}, {0x64, 2},  {0x70, 197}, {0x71, 7},  {0x74, 38},
    };
    std::map<uint8_t, int> counted;
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        uint8_t a = g_SymbolAttribs[i];
        ++counted[a];
        EXPECT_EQ(a & 0x80, 0) << g_SymbolNames[i];
        bool gl = std::strncmp(g_SymbolNames[i], "gl", 2) == 0 || std::strncmp(g_SymbolNames[i], "egl", 3) == 0;
        EXPECT_EQ((a & 0x20) != 0, gl) << g_SymbolNames[i];
    }
    EXPECT_EQ(counted, expected);
    // Spot checks of single members against their groups.
    EXPECT_EQ(g_SymbolAttribs[indexOf("eglSwapBuffers")], 0x24);
    EXPECT_EQ(g_SymbolAttribs[indexOf("vexTimerGetMs")], 0x58);
    EXPECT_EQ(g_SymbolAttribs[indexOf("vexKeyboardGetChar")], 0x02);
    EXPECT_EQ(g_SymbolAttribs[indexOf("glReadPixels")], 0x60);
}

TEST(ExportTable, ExportsThatMayShowTheErrorDialogOrCallTheApplicationAreNotFast) {
    // The fast thunk records no game stack and runs no call hooks: a dialog
    // that yields or an application callback beneath it would run on a
    // stack the runtime cannot find. Heap failures show messages, and the
    // file properties write back buffers, perhaps to a user file system.
    const struct {
        const char *name;
        int attribute;
    } rows[] = {{"vexMallocBase", 0x04}, {"vexReallocBase", 0x04}, {"vexFreeBase", 0x00}, {"vexFileGetInt", 0x04}};
    for (const auto &row : rows) EXPECT_EQ(g_SymbolAttribs[indexOf(row.name)], row.attribute) << row.name;
}

TEST(ExportTable, ServingFunctionsFollowTheNamingRules) {
    // EGL exports are served by the runtime's vexEgl<Name> functions.
    const struct {
        const char *name;
        vexAnyFunc serving;
    } egl[] = {
        {"eglBindAPI", reinterpret_cast<vexAnyFunc>(&vexEglBindAPI)},
        {"eglSwapBuffers", reinterpret_cast<vexAnyFunc>(&vexEglSwapBuffers)},
        {"eglGetProcAddress", reinterpret_cast<vexAnyFunc>(&vexEglGetProcAddress)},
        {"eglWaitNative", reinterpret_cast<vexAnyFunc>(&vexEglWaitNative)},
    };
    for (const auto &row : egl) EXPECT_EQ(g_SymbolFunctions[indexOf(row.name)], row.serving) << row.name;

    // The palette-matrix extension is not offered: those three and the
    // substitute itself are all served by vexGLUnavailable.
    const vexAnyFunc unavailable = reinterpret_cast<vexAnyFunc>(&vexGLUnavailable);
    const char *substituted[] = {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES",
                                 "vexGLUnavailable"};
    for (const char *n : substituted) EXPECT_EQ(g_SymbolFunctions[indexOf(n)], unavailable) << n;

    // Everything else has a function of its own.
    std::map<vexAnyFunc, std::string> owner;
    for (uint32_t i = 0; i < g_NumSymbols; ++i) {
        ASSERT_NE(g_SymbolFunctions[i], nullptr) << g_SymbolNames[i];
        if (g_SymbolFunctions[i] == unavailable) continue;
        auto [it, fresh] = owner.emplace(g_SymbolFunctions[i], g_SymbolNames[i]);
        EXPECT_TRUE(fresh) << g_SymbolNames[i] << " shares its function with " << it->second;
    }
    EXPECT_EQ(owner.size(), g_NumSymbols - 4);
    EXPECT_EQ(g_SymbolFunctions[indexOf("vexFileOpen")], reinterpret_cast<vexAnyFunc>(&vexFileOpen));
    EXPECT_EQ(g_SymbolFunctions[indexOf("glClear")], reinterpret_cast<vexAnyFunc>(&vexgl::glClear));
}

}  // namespace
