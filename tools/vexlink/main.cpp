// vexlink: converts an ARM ELF linked at a fixed base with its relocations
// kept (-Wl,-q) into a .vex application image.
//
// Exit status: 0 converted, 1 the input was refused (or a file could not be
// read or written), 2 usage error.

#include "archive_index.h"
#include "compress.h"
#include "elf_reader.h"
#include "image_writer.h"
#include "layout.h"
#include "relocs.h"
#include "undefined_names.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace vexlink;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// A refusal prints every error up to this many; the rest are counted. An ELF
// built against a MOVW/MOVT library has hundreds and the first ones say it all.
constexpr size_t kErrorsShown = 20;

const char kUsage[] = "usage: vexlink [options] INPUT.elf -o OUTPUT.vex\n";

void printHelp()
{
    std::printf("%s", kUsage);
    std::printf(
        "\n"
        "Converts an ARM ELF executable linked at a fixed base with -Wl,-q into a\n"
        ".vex application image.\n"
        "\n"
        "Options:\n"
        "  -o FILE              the image to write\n"
        "  --split              store code and data as separate parts (the code part\n"
        "                       runs from the link base to the end of the last\n"
        "                       executable section, rounded up to 4 bytes)\n"
        "  --config FILE        embed FILE (configuration text) in the image\n"
        "  --compress KIND      compress the whole image: zlib, gzip, lzma or none\n"
        "  --no-fpu             mark the image as not needing a floating-point unit\n"
        "  --strict-imports     refuse imports that are not runtime exports\n"
        "                       (default: warn)\n"
        "  --c-library FILE     the image was linked against the static library FILE:\n"
        "                       an undefined name that FILE defines is explained as\n"
        "                       left out by the link order; may be repeated\n"
        "  --break KIND         write a deliberately malformed image, for loader\n"
        "                       tests; may be repeated. KIND is one of:\n"
        "%s"
        "  -h, --help           show this text\n"
        "\n"
        "Exit status: 0 written, 1 input refused, 2 usage error.\n",
        kBreakHelp);
}

struct Args {
    std::string input;
    std::string output;
    std::string configPath;
    bool split = false;
    bool noFpu = false;
    bool strictImports = false;
    bool help = false;
    Compression compression = Compression::None;
    std::vector<BreakSpec> breaks;
    std::vector<std::string> cLibraries;
};

bool parseArgs(int argc, char **argv, Args &args, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        auto takeValue = [&](std::string &dest) {
            if (hasInlineValue) {
                dest = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            dest = argv[++i];
            return true;
        };
        auto noValue = [&]() {
            if (hasInlineValue)
                error = arg + " takes no value";
            return !hasInlineValue;
        };

        if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(args.output))
                return false;
        } else if (arg == "--split") {
            if (!noValue())
                return false;
            args.split = true;
        } else if (arg == "--no-fpu") {
            if (!noValue())
                return false;
            args.noFpu = true;
        } else if (arg == "--strict-imports") {
            if (!noValue())
                return false;
            args.strictImports = true;
        } else if (arg == "--c-library") {
            std::string path;
            if (!takeValue(path))
                return false;
            args.cLibraries.push_back(path);
        } else if (arg == "--config") {
            if (!takeValue(args.configPath))
                return false;
        } else if (arg == "--compress") {
            std::string kind;
            if (!takeValue(kind))
                return false;
            if (!parseCompression(kind, args.compression)) {
                error = "unknown --compress kind: " + kind + " (zlib, gzip, lzma or none)";
                return false;
            }
        } else if (arg == "--break") {
            std::string kind;
            if (!takeValue(kind))
                return false;
            BreakSpec spec;
            if (!parseBreak(kind, spec, error))
                return false;
            args.breaks.push_back(spec);
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option: " + arg;
            return false;
        } else if (args.input.empty()) {
            args.input = arg;
        } else {
            error = "more than one input: " + args.input + " and " + arg;
            return false;
        }
    }
    if (args.help)
        return true;
    if (args.input.empty()) {
        error = "no input ELF";
        return false;
    }
    if (args.output.empty()) {
        error = "no output image (-o)";
        return false;
    }
    return true;
}

// An empty file is a success with an empty vector, which writeImage treats the same as no
// configuration.
bool readBytes(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written beside the target and renamed over it, so a failed run never leaves
// a partial image under the output name.
bool writeOutput(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error)
{
    // Staying in the target's directory keeps the rename within one file system, and the process
    // id keeps parallel runs from sharing a temporary file.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test because buffered bytes may reach the disk only now, and a full
        // disk would otherwise go unnoticed.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    // On POSIX this replaces an existing image in one step, so readers see either the old file or
    // the complete new one.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The common exit for every failure past argument parsing. It hands back the exit status so that
// callers can return it directly.
int refuse(const Args &args, const std::vector<std::string> &errors)
{
    for (size_t i = 0; i < errors.size() && i < kErrorsShown; ++i)
        std::fprintf(stderr, "vexlink: error: %s\n", errors[i].c_str());
    // With 22 errors, 20 are printed in full and this line reports 2 more.
    if (errors.size() > kErrorsShown)
        std::fprintf(stderr, "vexlink: error: ... and %zu more\n", errors.size() - kErrorsShown);
    // Like a linker, leave no image from an earlier run that a build could
    // mistake for the result of this one.
    if (!args.output.empty())
        std::remove(args.output.c_str());
    return kExitRefused;
}

int run(const Args &args)
{
    ElfFile elf;
    std::string error;
    if (!readElfFile(args.input, elf, error))
        return refuse(args, {error});

    ImageOptions options;
    options.needsFpu = !args.noFpu;
    options.breaks = args.breaks;
    if (!args.configPath.empty() && !readBytes(args.configPath, options.config))
        return refuse(args, {"cannot read configuration file " + args.configPath});

    std::vector<CLibrary> libraries;
    for (const std::string &path : args.cLibraries) {
        CLibrary lib{path, {}};
        if (!readArchiveIndex(path, lib.names, error))
            return refuse(args, {error});
        libraries.push_back(std::move(lib));
    }

    Diagnostics diag;
    ImageLayout layout;
    RelocPlan plan;
    if (buildLayout(elf, args.split, layout, diag)) {
        classifyRelocations(elf, layout, plan, diag);
        explainUnresolved(elf, plan, libraries, args.strictImports, diag);
    }
    for (const std::string &w : diag.warnings)
        std::fprintf(stderr, "vexlink: warning: %s\n", w.c_str());
    if (!diag.errors.empty())
        return refuse(args, diag.errors);

    std::vector<uint8_t> image = writeImage(layout, plan, options);
    std::vector<uint8_t> output;
    if (!compressImage(args.compression, image, output, error))
        return refuse(args, {error});
    applyTruncation(output, args.breaks);
    if (!writeOutput(args.output, output, error))
        return refuse(args, {error});
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    Args args;
    std::string error;
    if (!parseArgs(argc, argv, args, error)) {
        // Usage errors do not go through refuse, so an image from an earlier run stays in place.
        std::fprintf(stderr, "vexlink: %s\n%sTry 'vexlink --help'.\n", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (args.help) {
        printHelp();
        return kExitOk;
    }
    return run(args);
}
