// vexgen: turns the export list into the runtime's export table, the stubs of
// exports not built yet, and the SDK's import declarations.
//
//   vexgen names   LIST OUT.inc
//   vexgen runtime LIST KHRONOS_INCLUDE_DIR OUTDIR
//       (exports_decl.h, exports_table.cpp, exports_stubs.cpp, and for GL and
//       EGL gl_entries.h, gl_entries.cpp and gl_wrappers.cpp)
//   vexgen sdk     LIST OUT.h
//
// The list holds one export per line, in table order:
//   name attr served state origin fail signature
// served is "=" when the export is served by the function of its own name;
// state is "stub" or "built"; origin is "given", "chosen" or "khronos";
// fail is what a stub returns ("-" for void); signature is RET(PARAMS), or "-"
// for GL and EGL exports, whose signatures are read from the Khronos headers.
// Origin "khronos" exports that are built are served by generated wrappers
// that call the entry point bound from the system's libraries; "khronos-hand"
// ones have the Khronos signature and a body written by hand.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Export {
    std::string name;
    unsigned attr = 0;
    std::string served;
    bool stub = true;
    std::string origin;
    std::string fail;
    std::string ret;     // return type
    std::string params;  // parameter list without parentheses, "void" when none
    int line = 0;
    bool khronos() const { return origin == "khronos" || origin == "khronos-hand"; }
    bool handWritten() const { return origin == "khronos-hand"; }
};

struct Proto {
    std::string ret;
    std::string params;
};

int g_errors = 0;

void fail(const std::string &where, const std::string &what) {
    std::fprintf(stderr, "vexgen: %s: %s\n", where.c_str(), what.c_str());
    ++g_errors;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string collapse(const std::string &s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Export names are hashed over their bytes taken as signed 8-bit values.
uint32_t nameHash(const std::string &s) {
    uint32_t h = 5381;
    for (char c : s) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    return h;
}

bool splitSignature(const std::string &sig, std::string &ret, std::string &params) {
    size_t open = sig.find('(');
    size_t close = sig.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    ret = trim(sig.substr(0, open));
    params = trim(sig.substr(open + 1, close - open - 1));
    if (params.empty()) params = "void";
    return !ret.empty() && trim(sig.substr(close + 1)).empty();
}

std::vector<Export> readList(const std::string &path) {
    std::vector<Export> out;
    std::ifstream in(path);
    if (!in) {
        fail(path, "cannot open");
        return out;
    }
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::istringstream ss(t);
        Export e;
        std::string attr, state;
        e.line = no;
        if (!(ss >> e.name >> attr >> e.served >> state >> e.origin >> e.fail)) {
            fail(path + ":" + std::to_string(no), "expected: name attr served state origin fail signature");
            continue;
        }
        std::string sig;
        std::getline(ss, sig);
        sig = collapse(trim(sig));
        char *end = nullptr;
        e.attr = static_cast<unsigned>(std::strtoul(attr.c_str(), &end, 0));
        if (*end != '\0' || e.attr > 0x7F) fail(path + ":" + std::to_string(no), "bad attribute byte " + attr);
        if (e.served == "=") e.served = e.name;
        if (state == "stub") e.stub = true;
        else if (state == "built") e.stub = false;
        else fail(path + ":" + std::to_string(no), "state must be stub or built");
        if (e.origin != "given" && e.origin != "chosen" && !e.khronos())
            fail(path + ":" + std::to_string(no), "origin must be given, chosen, khronos or khronos-hand");
        if (e.khronos()) {
            if (sig != "-") fail(path + ":" + std::to_string(no), "a khronos export takes its signature from the headers");
        } else if (!splitSignature(sig, e.ret, e.params)) {
            fail(path + ":" + std::to_string(no), "signature must be RET(PARAMS)");
        }
        out.push_back(e);
    }
    return out;
}

void checkList(const std::vector<Export> &list, const std::string &path) {
    std::set<std::string> names;
    std::set<uint32_t> hashes;
    for (size_t i = 0; i < list.size(); ++i) {
        const Export &e = list[i];
        std::string where = path + ":" + std::to_string(e.line);
        if (!names.insert(e.name).second) fail(where, "duplicate name " + e.name);
        if (!hashes.insert(nameHash(e.name)).second) fail(where, "hash of " + e.name + " collides");
        if (i > 0 && !(list[i - 1].name < e.name)) fail(where, e.name + " is out of byte order");
        bool gl = e.name.rfind("gl", 0) == 0 || e.name.rfind("egl", 0) == 0;
        if (gl != e.khronos()) fail(where, "GL and EGL exports, and only they, are khronos");
    }
}

// Prototypes of the Khronos headers: one per line, as the headers write them.
std::map<std::string, Proto> readKhronos(const std::string &dir) {
    static const char *files[] = {"EGL/egl.h", "GLES/gl.h", "GLES/glext.h", "GLES2/gl2.h"};
    std::map<std::string, Proto> out;
    std::regex re(R"(^\s*(?:GL_API|GL_APICALL|EGLAPI)\s+(.+?)\s*(?:GL_APIENTRY|EGLAPIENTRY)\s+(\w+)\s*\((.*)\)\s*;)");
    for (const char *f : files) {
        std::string path = dir + "/" + f;
        std::ifstream in(path);
        if (!in) {
            fail(path, "cannot open");
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, re)) continue;
            if (out.count(m[2])) continue;
            Proto p{collapse(m[1]), collapse(m[3])};
            if (p.params.empty()) p.params = "void";
            out[m[2]] = p;
        }
    }
    return out;
}

void resolveKhronos(std::vector<Export> &list, const std::map<std::string, Proto> &protos) {
    for (Export &e : list) {
        if (!e.khronos()) continue;
        auto it = protos.find(e.name);
        if (it == protos.end()) {
            fail(e.name, "not declared in the Khronos headers");
            continue;
        }
        e.ret = it->second.ret;
        e.params = it->second.params;
    }
}

bool isVoid(const std::string &t) { return t == "void"; }

// "const char *path, int32_t n" -> its parameters, each trimmed; commas
// inside parentheses (function-pointer parameters) do not split.
std::vector<std::string> splitParams(const std::string &params) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : params) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(trim(cur));
    return out;
}

// "const char *path, int32_t n" -> each parameter marked maybe-unused, for stubs.
std::string unusedParams(const std::string &params) {
    if (params == "void") return "void";
    std::string out;
    for (const std::string &p : splitParams(params)) {
        if (!out.empty()) out += ", ";
        out += "[[maybe_unused]] " + p;
    }
    return out;
}

// "const char *path, int32_t n" -> "path, n": the names that pass each
// parameter on. A parameter is named by its last identifier.
std::string argumentNames(const std::string &params) {
    if (params == "void") return "";
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string out;
    for (const std::string &p : splitParams(params)) {
        size_t end = p.size();
        while (end > 0 && !word(p[end - 1])) --end;
        size_t begin = end;
        while (begin > 0 && word(p[begin - 1])) --begin;
        if (!out.empty()) out += ", ";
        out += p.substr(begin, end - begin);
    }
    return out;
}

// The C++ name of a serving function: GL exports are served by wrappers of the
// same name, kept in a namespace so they never collide with the system library.
std::string servingRef(const Export &e) {
    if (e.served.rfind("gl", 0) == 0) return "vexgl::" + e.served;
    return e.served;
}

bool writeFile(const std::string &path, const std::string &text) {
    // Leave an unchanged file alone so the build does not recompile for nothing.
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        fail(path, "cannot write");
        return false;
    }
    return true;
}

const char *kHeader = "// Generated by vexgen from loader/exports.list. Do not edit.\n";

void genNames(const std::vector<Export> &list, const std::string &out) {
    std::string t = kHeader;
    for (const Export &e : list) t += "\"" + e.name + "\",\n";
    writeFile(out, t);
}

// GL and EGL exports with an entry point of their own in the system's
// libraries: every khronos export not served by another export.
bool hasEntryPoint(const Export &e, const std::map<std::string, const Export *> &byName) {
    if (!e.khronos()) return false;
    auto own = byName.find(e.served);
    return own == byName.end() || own->second == &e;
}

// The bound entry points: one pointer per GL and EGL function, typed by the
// Khronos prototype in the system's own calling convention, all starting at
// vexGLUnavailable; the wrappers of the built exports, which take the image's
// convention and call their pointer (the compiler converts between the two).
void genGL(const std::vector<Export> &list, const std::map<std::string, const Export *> &byName,
           const std::string &outdir) {
    std::vector<const Export *> entries;
    for (const Export &e : list)
        if (hasEntryPoint(e, byName)) entries.push_back(&e);

    std::string h = kHeader;
    h += "#pragma once\n#include \"loader/export_abi.h\"\n\n";
    h += "// One entry point of the system's GL and EGL libraries per function.\n";
    h += "struct vexGLEntryPoints {\n";
    for (const Export *e : entries) {
        const char *call = e->name.rfind("egl", 0) == 0 ? "EGLAPIENTRY" : "GL_APIENTRY";
        h += "    " + e->ret + " (" + call + " *" + e->name + ")(" + e->params + ");\n";
    }
    h += "};\n\n";
    h += "constexpr uint32_t kVexGLEntryCount = " + std::to_string(entries.size()) + ";\n";
    // Hidden: the wrappers reach the record relative to their own address,
    // not through the table of global addresses.
    h += "extern vexGLEntryPoints g_vexGLEntries __attribute__((visibility(\"hidden\")));\n";
    h += "extern const char *const g_vexGLEntryNames[kVexGLEntryCount];\n\n";
    h += "// Sets every entry point to find(name), or to vexGLUnavailable where it\n"
         "// gives null; with find null, every one to vexGLUnavailable.\n";
    h += "void vexGLEntriesBind(vexAnyFunc (*find)(const char *name));\n";
    writeFile(outdir + "/gl_entries.h", h);

    std::string c = kHeader;
    c += "#include \"gl_entries.h\"\n#include \"exports_decl.h\"\n\n";
    c += "namespace {\n// The substitute passes through the generic function type, which any\n"
         "// function pointer may take.\ntemplate <typename F>\nF unavailable() {\n"
         "    return reinterpret_cast<F>(reinterpret_cast<vexAnyFunc>(&vexGLUnavailable));\n}\n}  // namespace\n\n";
    c += "vexGLEntryPoints g_vexGLEntries = {\n";
    for (const Export *e : entries) c += "    unavailable<decltype(vexGLEntryPoints::" + e->name + ")>(),\n";
    c += "};\n\nconst char *const g_vexGLEntryNames[kVexGLEntryCount] = {\n";
    for (const Export *e : entries) c += "    \"" + e->name + "\",\n";
    c += "};\n\n";
    c += "void vexGLEntriesBind(vexAnyFunc (*find)(const char *name)) {\n";
    c += "    vexAnyFunc f;\n";
    for (const Export *e : entries) {
        std::string type = "decltype(g_vexGLEntries." + e->name + ")";
        c += "    f = find ? find(\"" + e->name + "\") : nullptr;\n";
        c += "    g_vexGLEntries." + e->name + " = f ? reinterpret_cast<" + type + ">(f) : unavailable<" + type +
             ">();\n";
    }
    c += "}\n";
    writeFile(outdir + "/gl_entries.cpp", c);

    std::string w = kHeader;
    w += "// The GL and EGL exports that only pass the call on: no check, no lock.\n";
    w += "#include \"exports_decl.h\"\n#include \"gl_entries.h\"\n\n";
    for (const Export *e : entries) {
        if (e->stub || e->handWritten()) continue;
        std::string call = "g_vexGLEntries." + e->name + "(" + argumentNames(e->params) + ")";
        std::string body = isVoid(e->ret) ? "{ " + call + "; }" : "{ return " + call + "; }";
        std::string fn = "VEX_API " + e->ret + " " + e->served + "(" + e->params + ") " + body + "\n";
        if (e->served.rfind("gl", 0) == 0) w += "namespace vexgl {\n" + fn + "}\n";
        else w += "extern \"C\" " + fn;
    }
    writeFile(outdir + "/gl_wrappers.cpp", w);
}

void genRuntime(std::vector<Export> &list, const std::string &outdir) {
    // A serving function that is an export of its own (vexGLUnavailable)
    // keeps its own signature; the others take the signature of what they serve.
    std::map<std::string, const Export *> byName;
    for (const Export &e : list) byName[e.name] = &e;

    std::string decl = kHeader;
    decl += "#pragma once\n#include \"loader/export_abi.h\"\n\n";
    std::string cdecl, gldecl;
    std::set<std::string> declared;
    for (const Export &e : list) {
        auto own = byName.find(e.served);
        const Export &s = own != byName.end() ? *own->second : e;
        if (!declared.insert(e.served).second) continue;
        std::string line = "VEX_API " + s.ret + " " + e.served + "(" + s.params + ");\n";
        if (e.served.rfind("gl", 0) == 0) gldecl += line;
        else cdecl += line;
    }
    decl += "extern \"C\" {\n" + cdecl + "}\n\nnamespace vexgl {\n" + gldecl + "}\n\n";
    decl += "// The constant half of the export table, in table order.\n";
    decl += "constexpr uint32_t kVexNumSymbols = " + std::to_string(list.size()) + ";\n";
    decl += "extern const uint32_t g_SymbolsHashes[kVexNumSymbols];\n";
    decl += "extern const uint8_t g_SymbolAttribs[kVexNumSymbols];\n";
    decl += "extern const char *const g_SymbolNames[kVexNumSymbols];\n";
    decl += "extern const vexAnyFunc g_SymbolFunctions[kVexNumSymbols];\n";
    decl += "extern const uint32_t g_NumSymbols;\n";
    writeFile(outdir + "/exports_decl.h", decl);

    std::string table = kHeader;
    table += "#include \"exports_decl.h\"\n\n";
    char buf[64];
    table += "const uint32_t g_NumSymbols = kVexNumSymbols;\n\nconst uint32_t g_SymbolsHashes[kVexNumSymbols] = {\n";
    for (const Export &e : list) {
        std::snprintf(buf, sizeof buf, "    0x%08Xu, // ", nameHash(e.name));
        table += buf + e.name + "\n";
    }
    table += "};\n\nconst uint8_t g_SymbolAttribs[kVexNumSymbols] = {\n";
    for (const Export &e : list) {
        std::snprintf(buf, sizeof buf, "    0x%02X, // ", e.attr);
        table += buf + e.name + "\n";
    }
    table += "};\n\nconst char *const g_SymbolNames[kVexNumSymbols] = {\n";
    for (const Export &e : list) table += "    \"" + e.name + "\",\n";
    table += "};\n\nconst vexAnyFunc g_SymbolFunctions[kVexNumSymbols] = {\n";
    for (const Export &e : list) table += "    reinterpret_cast<vexAnyFunc>(&" + servingRef(e) + "),\n";
    table += "};\n\n";
    // The attribute byte tells the call thunks how big the result is and
    // whether the arguments fit in four registers; a signature that disagrees
    // would corrupt every call, so the compiler checks each one.
    for (const Export &e : list) {
        auto own = byName.find(e.served);
        bool sameSig = own == byName.end() || own->second == &e;
        if (!sameSig) continue;
        std::snprintf(buf, sizeof buf, "0x%02X", e.attr);
        table += "static_assert(vex_abi::fits_attribute(&" + servingRef(e) + ", " + buf + "), \"" + e.name +
                 ": signature disagrees with its attribute byte\");\n";
    }
    writeFile(outdir + "/exports_table.cpp", table);

    std::string stubs = kHeader;
    stubs += "// Exports whose module is not built yet: each returns its failure value.\n";
    stubs += "#include \"exports_decl.h\"\n\n";
    std::set<std::string> stubbed;
    for (const Export &e : list) {
        if (!e.stub || !stubbed.insert(e.served).second) continue;
        auto own = byName.find(e.served);
        const Export &s = own != byName.end() ? *own->second : e;
        if (!s.stub) continue;  // served by a built export of its own
        std::string body;
        if (isVoid(s.ret)) {
            if (s.fail != "-") fail(s.name, "a void export has no failure value (use -)");
            body = "{}";
        } else {
            if (s.fail == "-") fail(s.name, "needs a failure value");
            body = "{ return " + s.fail + "; }";
        }
        std::string fn = s.ret + " " + e.served + "(" + unusedParams(s.params) + ") " + body + "\n";
        if (e.served.rfind("gl", 0) == 0) stubs += "namespace vexgl {\n" + fn + "}\n";
        else stubs += "extern \"C\" " + fn;
    }
    writeFile(outdir + "/exports_stubs.cpp", stubs);
    genGL(list, byName, outdir);
}

void genSdk(const std::vector<Export> &list, const std::string &out) {
    std::string t = kHeader;
    t += "// Runtime functions an application may call. GL and EGL functions are\n"
         "// declared by the Khronos headers that vex/gl.h includes.\n";
    t += "#ifndef VEX_EXPORTS_H\n#define VEX_EXPORTS_H\n\n#include \"vex/types.h\"\n\n";
    t += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (const Export &e : list) {
        if (e.khronos()) continue;
        t += "VEX_IMPORT " + e.ret + " " + e.name + "(" + e.params + ");\n";
    }
    t += "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    writeFile(out, t);
}

int usage() {
    std::fprintf(stderr,
                 "usage: vexgen names LIST OUT.inc\n"
                 "       vexgen runtime LIST KHRONOS_INCLUDE_DIR OUTDIR\n"
                 "       vexgen sdk LIST OUT.h\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return usage();
    std::string cmd = argv[1];
    std::vector<Export> list = readList(argv[2]);
    checkList(list, argv[2]);
    if (cmd == "names" && argc == 4) {
        if (!g_errors) genNames(list, argv[3]);
    } else if (cmd == "runtime" && argc == 5) {
        resolveKhronos(list, readKhronos(argv[3]));
        if (!g_errors) genRuntime(list, argv[4]);
    } else if (cmd == "sdk" && argc == 4) {
        if (!g_errors) genSdk(list, argv[3]);
    } else {
        return usage();
    }
    return g_errors ? 1 : 0;
}
