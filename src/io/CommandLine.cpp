#include "io/CommandLine.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "api/Api.h"
#include "api/Handles.h"
#include "core/platform/Platform.h"
#include "io/FileTarget.h"
#include "io/ReaderChecks.h"
#include "io/Sanitize.h"

namespace Tarvo {
namespace {

const char kRule[] = "===================================";

// Numbers of settings are read as the C library reads them, independent of the locale.
locale_t classicLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::string versionLine() {
    const int version = Tvx_getVersion();
    char text[96];
    std::snprintf(text, sizeof text, "%s: %d.%d.%d (Build date: %s)", "Tarvex Version", version / 10000,
                  version / 100 % 100, version % 100, formatBuildDate(__DATE__).c_str());
    return text;
}

void printUsage(bool missingFile) {
    std::string home = platform::getEnv("TARVEX_HOME");
    if (home.empty()) home = "PATH/TO/TARVEX/VERSION";
    std::string text = "\n";
    text += versionLine();
    text += "\n\n";
    if (missingFile) text += "Error: Missing input file.\n\n";
    text +=
        "General settings.\n"
        "  <file>                        : read MPS or LP file\n"
        "\n"
        "Parameter settings (for details, please visit: " +
        home + "/README.md, section \"Parameters\").\n"
        "  <param>=<value>               : change the value of a parameter.\n"
        "\n"
        "Other helpers.\n"
        "  --help (or -h)                : list all options\n"
        "  --version (or -v)             : print out release version\n"
        "  --disable_file_output (or -d) : disable solution (.bas file and .sol file) output\n"
        "  --relax  (or -r)              : relax all integrality requirements\n"
        "  --sanitize                    : sanitize model\n"
        "  --undo_sanitize               : undo sanitize model which has been sanitized\n"
        "\n"
        "Example.\n"
        "  tarvex " +
        home + "/examples/data/afiro.mps MaxTime=10800 SPX/MaxIterations=1000000000\n\n\n";
    std::fputs(text.c_str(), stderr);
}

struct Options {
    bool noFiles = false;
    bool relax = false;
    bool sanitize = false;
    bool undoSanitize = false;
};

void takeOption(const std::string& arg, Options& options) {
    if (arg == "--disable_file_output" || arg == "-d")
        options.noFiles = true;
    else if (arg == "--relax" || arg == "-r")
        options.relax = true;
    else if (arg == "--sanitize")
        options.sanitize = true;
    else if (arg == "--undo_sanitize")
        options.undoSanitize = true;
    else
        std::fprintf(stderr, "Warning: Skip unknown option : %s\n", arg.c_str());
}

// The steps of one run after the model exists; the caller frees the model.
int run(Tvx_Mdl* model, int argc, char** argv, const std::string& stem) {
    Options options;
    for (int k = 2; k < argc; ++k) {
        if (!argv[k]) continue;
        const std::string arg = argv[k];
        if (!arg.empty() && arg[0] == '-')
            takeOption(arg, options);
        else
            applySetting(model, arg);
    }
    const std::string modelFile = argv[1];
    if (options.undoSanitize) return undoSanitizedModelFile(model, modelFile);
    // A FIFO would keep the run waiting for a writer and a device such as /dev/zero would be
    // read for ever: only a regular file is a model file ("stdin" and "-" name the standard
    // input). A name that does not exist is left to the reader, which also tries it with
    // ".gz" and ".bz2" appended.
    struct stat info;
    if (modelFile != "stdin" && modelFile != "-" && ::stat(modelFile.c_str(), &info) == 0 &&
        !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "Error: Cannot read model file [%s]: %s.\n", modelFile.c_str(),
                     S_ISDIR(info.st_mode) ? "Is a directory" : notRegularFileReason(info.st_mode).c_str());
        printErrorBox(-1001);
        return -1001;
    }

    auto failed = [](TvxResult code) {
        if (code != 0) printErrorBox(code);
        return code;
    };
    if (TvxResult code = failed(Tvx_readProb(model, modelFile.c_str())); code != 0) return code;
    if (options.relax)
        if (TvxResult code = failed(Tvx_relaxIntegrality(model)); code != 0) return code;
    if (options.sanitize) return sanitizeModelFile(model, modelFile);

    const TvxResult solved = Tvx_solveProb(model);
    Tvx_displayResults(model);
    if (failed(solved) != 0) return solved;
    if (options.noFiles) return 0;
    return writeTogether([&] {
        if (TvxResult code = failed(Tvx_writeSoln(model, (stem + ".bas").c_str())); code != 0) return code;
        return failed(Tvx_writeSoln(model, (stem + ".sol").c_str()));
    });
}

}  // namespace

void printErrorBox(TvxResult code) {
    char reason[TVX_EXPLAIN_BUFSIZE];
    Tvx_explainResult(nullptr, code, reason);
    std::fprintf(stderr, "%s\nError   : code <%d>\nReason  : %s\n%s\n", kRule, int(code), reason, kRule);
}

int writeTogether(const std::function<int()>& write) {
    FileTargetGroup files;
    if (const int code = write(); code != 0) return code;
    if (files.commit()) return 0;
    std::fprintf(stderr, "%s\n", files.failure().c_str());
    printErrorBox(-1002);
    return -1002;
}

void printReasonBox(const std::string& reason) {
    std::fprintf(stderr, "%s\nReason  : %s\n%s\n", kRule, reason.c_str(), kRule);
}

std::string resultFileStem(const std::string& modelFile) {
    size_t separator = modelFile.rfind('/');
    if (separator == std::string::npos) separator = modelFile.rfind('\\');
    const size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
    const std::string file = modelFile.substr(fileStart);
    // The result files lie beside the model, whether its name has an extension or not.
    return modelFile.substr(0, fileStart) + file.substr(0, file.rfind('.'));
}

namespace {

// An optional sign, digits with an optional point (or a point and digits), an optional
// exponent: the numbers the interface documents, with blanks in front as strtod skips them.
bool isDecimalNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    return *p == '\0';
}

}  // namespace

void applySetting(Tvx_Mdl* model, const std::string& setting) {
    std::vector<std::string> fields;
    std::istringstream parts(setting);
    for (std::string field; std::getline(parts, field, '=');) fields.push_back(field);
    if (fields.size() != 2) {
        std::fprintf(stderr, "Warning: Skip invalid parameter : %s\n", setting.c_str());
        return;
    }
    const char* name = fields[0].c_str();
    const char* value = fields[1].c_str();
    // A numeric value must be a number as a whole: "abc" or "2x" read as 0 or 2 would set a
    // value nobody gave. Such a value, or one outside the parameter's bounds (or outside
    // int), is refused like a bad name and the parameter keeps its value. The parameter's type
    // is looked up first, so that only the setter of that type is tried (a setter of another
    // type would log its refusal).
    char* end = nullptr;
    ParameterSet& parameters = toModel(model)->parameters();
    if (parameters.findInt(name)) {
        errno = 0;
        const long parsed = strtol_l(value, &end, 10, classicLocale());
        if (end != value && *end == '\0' && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX &&
            Tvx_setIntParam(model, name, int(parsed)) == 0)
            return;
    } else if (parameters.findReal(name)) {
        // Decimal numbers only: strtod would also take hexadecimal ("0x10" as 16), "inf" and "nan".
        const double parsed = isDecimalNumber(value) ? strtod_l(value, &end, classicLocale()) : 0.0;
        if (end && end != value && *end == '\0' && Tvx_setRealParam(model, name, parsed) == 0) return;
    } else if (parameters.findString(name) && Tvx_setStrParam(model, name, value) == 0) {
        return;
    }
    std::fprintf(stderr, "Warning: Skip invalid/unrecognized parameter : %s\n", setting.c_str());
}

}  // namespace Tarvo

using namespace Tarvo;

extern "C" {

TVX_API int Tvx_startCmd(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) {
        printUsage(true);
        return -1;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        printUsage(false);
        return 0;
    }
    if (first == "--version" || first == "-v") {
        std::fprintf(stderr, "%s\n", versionLine().c_str());
        return 0;
    }
    const std::string stem = resultFileStem(first);

    char banner[512];
    Tvx_getBanner(banner, sizeof banner);
    std::printf("%s\n", banner);
    std::fflush(stdout);

    Tvx_Mdl* model = nullptr;
    int code = Tvx_createMdlWithEnv(&model, nullptr);
    if (code == 0) {
        try {
            code = run(model, argc, argv, stem);
        } catch (...) {
            code = -1;
        }
    } else {
        printErrorBox(code);
    }
    std::fflush(stdout);
    Tvx_freeMdl(&model);
    return code;
}

}  // extern "C"
