// Every model file of the given folders solved with the library's defaults (or the settings
// given) through the C interface, and every OPTIMAL answer checked on the model by the answer
// checker written outside the library (tests/checker): bounds, rows, quadratic objective,
// cones, semidefinite blocks held in columns, dual signs, complementarity and the objective.
//
//   bench_answer_check [--threads N] [--method M] [--timeout S] [--tol T] [--only a,b] [--skip a,b] FOLDER...
//
// Per file: the status, the checker's largest measure and, for a failure, what failed where.
// Per folder: files, OPTIMAL answers, those that pass at the tolerance (default 1e-6), and the
// names of the failing ones. A file that cannot be read counts as such. --only and --skip
// take name prefixes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "BenchHome.h"
#include "StoreExtras.h"
#include "tarvex.h"

namespace {

struct Options {
    int threads = 1, method = -1;
    double timeout = 300.0, tolerance = 1e-6;
    std::vector<std::string> only, skip, folders;
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A model file by its extension (compressed forms too).
bool isModelFile(const std::string& name) {
    for (const char* ext : {".mps", ".mps.gz", ".mps.bz2", ".qps", ".SIF", ".lp", ".dat-s"})
        if (endsWith(name, ext)) return true;
    return false;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return items;
}

bool selected(const Options& o, const std::string& name) {
    for (const std::string& p : o.skip)
        if (name.rfind(p, 0) == 0) return false;
    if (o.only.empty()) return true;
    for (const std::string& p : o.only)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

// Solves one file; prints its line; true when read. `optimal` and `passes` tell the outcome.
bool solveAndCheck(const Options& o, const std::string& path, bool& optimal, bool& passes) {
    const std::string name = std::filesystem::path(path).filename().string();
    optimal = passes = false;
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return false;
    Tvx_setLogToConsole(model, 0);
    if (const int code = Tvx_readProb(model, path.c_str()); code != 0) {
        std::printf("%-28s read failed (code %d)\n", name.c_str(), code);
        Tvx_freeMdl(&model);
        return false;
    }
    Tvx_setIntParam(model, "NumThreads", o.threads);
    Tvx_setIntParam(model, "Method", o.method);
    Tvx_setRealParam(model, "MaxTime", o.timeout);
    const int code = Tvx_solveProb(model);
    char status[TVX_EXPLAIN_BUFSIZE] = {0};
    Tvx_explainStatus(model, Tvx_getStatus(model), status);
    optimal = code == 0 && Tvx_getStatus(model) == 1;
    std::string figure = "-";
    if (optimal) {
        answercheck::ModelExtras extras = answercheck::storeExtras(model);
        if (!endsWith(path, ".dat-s")) extras.quadraticPattern = answercheck::quadraticPatternOfFile(model, path);
        const answercheck::Report report = answercheck::checkAnswer(model, extras);
        passes = report.passes(o.tolerance);
        char worst[32];
        std::snprintf(worst, sizeof worst, "%.1e", report.worst());
        figure = passes ? std::string(worst) : std::string(worst) + "  FAILS: " + report.describe();
    }
    std::printf("%-28s %-14s code %-6d %s\n", name.c_str(), status, code, figure.c_str());
    std::fflush(stdout);
    Tvx_freeMdl(&model);
    return true;
}

void checkFolder(const Options& o, const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && isModelFile(name) && selected(o, name)) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    int unread = 0, optimal = 0, passing = 0;
    std::string failing;
    for (const std::string& f : files) {
        bool isOptimal = false, passes = false;
        if (!solveAndCheck(o, f, isOptimal, passes)) ++unread;
        optimal += isOptimal;
        passing += passes;
        if (isOptimal && !passes) {
            failing += ' ';
            failing += std::filesystem::path(f).filename().string();
        }
    }
    std::printf("%s: %zu files, %d unread, %d OPTIMAL, %d passing the check at %.0e;%s%s\n\n", folder.c_str(),
                files.size(), unread, optimal, passing, o.tolerance, failing.empty() ? " none failing" : " failing:",
                failing.c_str());
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--threads" && hasValue) o.threads = std::atoi(argv[++i]);
        else if (a == "--method" && hasValue) o.method = std::atoi(argv[++i]);
        else if (a == "--timeout" && hasValue) o.timeout = std::atof(argv[++i]);
        else if (a == "--tol" && hasValue) o.tolerance = std::atof(argv[++i]);
        else if (a == "--only" && hasValue) o.only = splitList(argv[++i]);
        else if (a == "--skip" && hasValue) o.skip = splitList(argv[++i]);
        else if (!a.empty() && a[0] != '-') o.folders.push_back(a);
        else return false;
    }
    return !o.folders.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--threads N] [--method M] [--timeout S] [--tol T] [--only a,b] [--skip a,b] FOLDER...\n", argv[0]);
        return 2;
    }
    ensureBenchInstallationHome();
    for (const std::string& folder : o.folders) {
        if (!std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "%s: no such folder\n", folder.c_str());
            return 2;
        }
        checkFolder(o, folder);
    }
    return 0;
}
