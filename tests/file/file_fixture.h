// A runtime with the file module started, error recording on, and the
// drives rom://, ram:// and rst:// on directories of a fresh temporary
// directory, which goes away after the test. Beside the drives the
// directory holds "outside/", which no drive path may ever reach.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "file/file.h"
#include "support/runtime_fixture.h"
#include "text/text.h"

namespace fs = std::filesystem;

class FileTest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        char pattern[] = "/tmp/vex_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        for (const char *d : {"rom", "ram", "rst", "outside"}) fs::create_directory(base_ / d);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_FILE), 0);
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexFileSetDrivePrefix("rom://", dir("rom").c_str()), 0);
        ASSERT_EQ(vexFileSetDrivePrefix("ram://", dir("ram").c_str()), 0);
        ASSERT_EQ(vexFileSetDrivePrefix("rst://", dir("rst").c_str()), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    std::string dir(const std::string &name) const { return (base_ / name).string(); }

    // Writes a native file below the temporary directory, making its parents.
    void put(const std::string &rel, const std::string &bytes) const {
        fs::path p = base_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // The bytes of a native file, or "<none>".
    std::string get(const std::string &rel) const {
        fs::path p = base_ / rel;
        if (!fs::is_regular_file(p)) return "<none>";
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every entry below the temporary directory, with file contents.
    std::set<std::string> tree() const {
        std::set<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(base_)) {
            std::string rel = fs::relative(e.path(), base_).string();
            out.insert(e.is_regular_file() ? rel + "=" + get(rel) : rel + "/");
        }
        return out;
    }

    // All bytes of a runtime path read through the API, or "<none>".
    static std::string readAll(const std::string &path) {
        int32_t h = vexFileOpen(path.c_str(), "rb");
        if (!h) return "<none>";
        std::string s;
        char buf[300];
        uint32_t n;
        while ((n = vexFileRead(buf, 1, sizeof buf, h)) > 0) s.append(buf, n);
        vexFileClose(h);
        return s;
    }
    static int32_t error() { return vexErrorGet(VEX_MODULE_FILE); }

    fs::path base_;
};
