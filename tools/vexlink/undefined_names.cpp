#include "undefined_names.h"

#include <cxxabi.h>

#include <cstdlib>

namespace vexlink {

namespace {

// What newlib calls but does not define, leaving it to the platform's
// start-up code; the SDK's crt provides some of them.
const char *const kSystemCalls[] = {
    "_chown", "_close", "_execve", "_exit", "_fcntl", "_fork", "_fstat", "_getentropy", "_getpid",
    "_gettimeofday", "_isatty", "_kill", "_link", "_lseek", "_mkdir", "_open", "_read", "_readlink",
    "_rename", "_sbrk", "_stat", "_symlink", "_times", "_unlink", "_wait", "_write", "getentropy",
    "sigprocmask",
};

// The functions whose relocations use a name, at most a few of them.
constexpr size_t kReferrersShown = 3;

std::string referrers(const ElfFile &elf, const UnresolvedName &u)
{
    std::vector<std::string> owners;
    for (uint32_t site : u.sites) {
        std::string owner = describeOwner(elf, site);
        bool known = false;
        for (const std::string &o : owners)
            known = known || o == owner;
        if (!known)
            owners.push_back(owner);
    }
    std::string text;
    for (size_t i = 0; i < owners.size() && i < kReferrersShown; ++i)
        text += (i == 0 ? "" : ", ") + owners[i];
    if (owners.size() > kReferrersShown)
        text += " and " + std::to_string(owners.size() - kReferrersShown) + " more";
    return text;
}

std::string baseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "textutil_longest(char const* const*, int)" for a C++ name, else "".
std::string demangled(const std::string &name)
{
    if (name.rfind("_Z", 0) != 0)
        return "";
    int status = 0;
    char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : "";
    std::free(text);
    return out;
}

std::string explain(const ElfFile &elf, const UnresolvedName &u, const std::vector<CLibrary> &libraries)
{
    std::string needed = "needed by " + referrers(elf, u);
    if (isSystemCallName(u.name))
        return u.name + " is a C library system call that the SDK does not provide (" + needed +
               "): the C library functions built on it do not work in an image";
    for (const CLibrary &lib : libraries) {
        if (lib.names.count(u.name) == 0)
            continue;
        // The C library closes the link line and is searched until nothing
        // it defines is wanted, so only an object after it can miss it.
        return u.name + " is in the C library (" + baseName(lib.path) + "), but the link left it out: " + needed +
               ", which came after the C library on the link line; link its library before the C library "
               "(add_vex_app does so for target_link_libraries)";
    }
    std::string text = "import " + u.name + " is not a runtime export (" + needed +
                       "): the loader will refuse to start the image";
    std::string cxx = demangled(u.name);
    if (!cxx.empty())
        text += "; it is the C++ function " + cxx +
                ": a C function needs extern \"C\" in its C++ declaration, and the C++ library is not part of "
                "images";
    return text;
}

} // namespace

bool isSystemCallName(const std::string &name)
{
    for (const char *s : kSystemCalls)
        if (name == s)
            return true;
    return false;
}

void explainUnresolved(const ElfFile &elf, const RelocPlan &plan, const std::vector<CLibrary> &libraries,
                       bool strict, Diagnostics &diag)
{
    for (const UnresolvedName &u : plan.unresolved) {
        std::string text = elf.path + ": " + explain(elf, u, libraries);
        if (strict)
            diag.errors.push_back(text + " (--strict-imports)");
        else if (!u.bindable)
            diag.errors.push_back(text);
        else
            diag.warnings.push_back(text);
    }
}

} // namespace vexlink
