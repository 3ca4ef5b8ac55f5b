// Irreducible infeasible subsystems of the Netlib infeasible set through the C interface:
// read, Tvx_computeIIS with the defaults, Tvx_writeProb to "<name>.ilp"; then, independently of
// the IIS code, the written file is read into a fresh model and (a) solved: INFEASIBLE, and
// (b) solved once without each member: feasible. Sets of more than 60 members have a fixed-seed
// sample of 30 members dropped. A problem passes when the IIS is found within 60 s and (a) and
// (b) hold.
//
//   bench_iis_infeas [--only file[,file...]] [--out dir] [--csv out.csv] [--drop-limit N]
//                    [--solve-first] [name=value ...]
//
// --drop-limit raises the size up to which every member is dropped (default 60). Settings
// name=value apply to the model whose IIS is computed (the check of the written file keeps the
// defaults); --solve-first solves that model with Tvx_solveProb before Tvx_computeIIS, whose
// time then excludes the solve.
//
// Prints per problem the time, the rows and columns the IIS touches, its row sides and bounds
// (entries: both sides of a row count two), the reference sizes of the set's README, and the
// outcomes of (a) and (b), with "all" when every member was dropped. A problem whose IIS call
// finds the model feasible (-3005) is solved, and when the answer's point lies within the
// primal tolerance, as the checker written apart from the library measures it on the model
// (FeasibleWithinTolerance.h), the note gives the checker's figure and the problem is counted
// as explained: feasible within the tolerances, it has no IIS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchSettings.h"
#include "BenchStats.h"
#include "FeasibleWithinTolerance.h"
#include "IisCheck.h"
#include "tarvex.h"

namespace {

namespace fs = std::filesystem;

// IIS rows / columns found by another solver, as the set's README lists them (one valid IIS
// each, not the unique one).
const std::map<std::string, std::pair<int, int>> kReferenceSizes = {
    {"bgdbg1", {3, 29}},   {"bgetam", {7, 24}},  {"bgprtr", {5, 9}},    {"box1", {8, 11}},
    {"chemcom", {7, 37}},  {"cplex2", {224, 223}}, {"ex72a", {58, 68}},  {"forest6", {59, 95}},
    {"galenet", {2, 4}},   {"gran", {1, 1}},      {"greenbea", {1, 46}}, {"itest2", {3, 3}},
    {"itest6", {2, 3}},    {"klein1", {50, 54}},  {"klein2", {60, 54}},  {"pang", {11, 35}},
    {"qual", {79, 173}},   {"refinery", {54, 126}}, {"woodinfe", {1, 1}}};

constexpr double kTimeBudget = 60.0;
constexpr size_t kSampleSize = 30;  // members dropped from a larger set

struct Row {
    std::string name;
    int code = 0;
    int solveStatus = -100;  // the status of the solve before the IIS call (--solve-first)
    double seconds = 0.0;
    int rows = 0, columns = 0, constraints = 0, bounds = 0;
    IisFileCheck check;
    std::string feasible;  // the checker's figure of a -3005 whose point lies within the tolerance
    // Sets of up to dropLimit members must have had every member dropped.
    bool ok(int dropLimit) const {
        return code == 0 && seconds <= kTimeBudget && check.infeasible() && check.irreducible() &&
               (check.members > dropLimit || check.fullyTested());
    }
};

// Counts the marks: a row or column with a mark is touched; code 5 is two entries.
void countMarks(Tvx_Mdl* model, const char* attribute, int count, int& touched, int& entries) {
    touched = entries = 0;
    for (int k = 0; k < count; ++k) {
        int mark = 6;
        if (Tvx_getIntAttrIndex(model, attribute, k, &mark) != 0) continue;
        if (mark == 2 || mark == 3 || mark == 5) {
            ++touched;
            entries += mark == 5 ? 2 : 1;
        }
    }
}

Row runProblem(const fs::path& file, const fs::path& outDir, int dropLimit, const std::vector<std::string>& settings,
               bool solveFirst) {
    Row row;
    row.name = file.stem().string();
    Tvx_Mdl* model = nullptr;
    if ((row.code = Tvx_createMdl(&model)) != 0) return row;
    Tvx_setLogToConsole(model, 0);
    if ((row.code = Tvx_readProb(model, file.c_str())) != 0) {
        Tvx_freeMdl(&model);
        return row;
    }
    for (const std::string& setting : settings)
        if (!applyBenchSetting(model, setting)) std::fprintf(stderr, "setting %s refused\n", setting.c_str());
    if (solveFirst && Tvx_solveProb(model) == 0) row.solveStatus = Tvx_getStatus(model);
    const auto start = std::chrono::steady_clock::now();
    row.code = Tvx_computeIIS(model);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (row.code == 0) {
        countMarks(model, "RowIIS", Tvx_getNumRows(model), row.rows, row.constraints);
        countMarks(model, "ColIIS", Tvx_getNumCols(model), row.columns, row.bounds);
        const fs::path ilp = outDir / (row.name + ".ilp");
        if ((row.code = Tvx_writeProb(model, ilp.c_str())) == 0)
            row.check = checkIisFile(ilp.string(), size_t(dropLimit), kSampleSize);
    } else if (row.code == -3005 && Tvx_solveProb(model) == 0) {
        if (const std::optional<std::string> miss = benchdata::feasibleWithinTolerance(model)) row.feasible = *miss;
    }
    Tvx_freeMdl(&model);
    return row;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    return parts;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

int main(int argc, char** argv) {
    ensureBenchInstallationHome();
    std::set<std::string> only;
    fs::path outDir = fs::temp_directory_path() / "tarvex_iis_bench";
    std::string csvPath;
    int dropLimit = 60;  // sets up to this size have every member dropped
    std::vector<std::string> settings;
    bool solveFirst = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--only") && k + 1 < argc) {
            for (const std::string& name : splitList(argv[++k])) only.insert(fs::path(name).stem().string());
        } else if (!std::strcmp(argv[k], "--out") && k + 1 < argc) {
            outDir = argv[++k];
        } else if (!std::strcmp(argv[k], "--csv") && k + 1 < argc) {
            csvPath = argv[++k];
        } else if (!std::strcmp(argv[k], "--drop-limit") && k + 1 < argc) {
            dropLimit = std::max(0, std::atoi(argv[++k]));
        } else if (!std::strcmp(argv[k], "--solve-first")) {
            solveFirst = true;
        } else if (std::strchr(argv[k], '=')) {
            settings.push_back(argv[k]);
        } else {
            std::fprintf(stderr, "usage: %s [--only file[,file...]] [--out dir] [--csv out.csv] [--drop-limit N] "
                         "[--solve-first] [name=value ...]\n",
                         argv[0]);
            return 2;
        }
    }
    fs::create_directories(outDir);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(TARVEX_BENCH_DATA) / "netlib-infeas"))
        if (entry.path().extension() == ".mps" && (only.empty() || only.count(entry.path().stem().string())))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::printf("%-9s %5s %8s %11s %9s %11s %7s %-4s %-13s %s\n", "problem", "code", "time[s]", "rows/cols",
                "ref", "sides/bnds", "members", "(a)", "(b)", "note");
    std::vector<Row> rows;
    std::vector<double> times;
    int good = 0;
    std::vector<std::string> feasible;
    for (const fs::path& file : files) {
        Row row = runProblem(file, outDir, dropLimit, settings, solveFirst);
        const auto reference = kReferenceSizes.find(row.name);
        const std::string ref = reference == kReferenceSizes.end()
                                    ? "-"
                                    : std::to_string(reference->second.first) + "/" +
                                          std::to_string(reference->second.second);
        std::string note = !row.check.failures.empty() ? row.check.failures.front()
                           : row.seconds > kTimeBudget ? "over the time budget"
                           : !row.feasible.empty()     ? "feasible within the primal tolerance (" + row.feasible + ")"
                                                       : "";
        if (solveFirst) note = "solve status " + std::to_string(row.solveStatus) + (note.empty() ? "" : "; ") + note;
        std::printf("%-9s %5d %8.3f %11s %9s %11s %7d %-4s %-13s %s\n", row.name.c_str(), row.code, row.seconds,
                    (std::to_string(row.rows) + "/" + std::to_string(row.columns)).c_str(), ref.c_str(),
                    (std::to_string(row.constraints) + "/" + std::to_string(row.bounds)).c_str(), row.check.members,
                    yesNo(row.check.infeasible()),
                    (std::string(yesNo(row.check.irreducible())) + " " +
                     std::to_string(row.check.tested - int(row.check.failures.size())) + "/" +
                     std::to_string(row.check.tested) + (row.check.fullyTested() ? " all" : ""))
                        .c_str(),
                    note.c_str());
        std::fflush(stdout);
        times.push_back(row.seconds);
        good += row.ok(dropLimit);
        if (!row.feasible.empty()) feasible.push_back(row.name);
        rows.push_back(std::move(row));
    }
    std::printf("\n%d of %zu problems: IIS within %.0f s, (a) and (b) hold\n", good, rows.size(), kTimeBudget);
    if (!feasible.empty()) {
        std::printf("%zu more feasible within the primal tolerance, so without an IIS (-3005, explained):", feasible.size());
        for (const std::string& name : feasible) std::printf(" %s", name.c_str());
        std::printf("\n");
    }
    std::printf("shifted geometric mean of the IIS time (shift 1 s): %.3f s\n", shiftedGeometricMean(times, 1.0));

    std::ostringstream csv;
    csv << "problem,code,seconds,rows,columns,row_sides,bounds,ref_rows,ref_columns,"
           "file_infeasible,members,tested,feasible_when_dropped\n";
    for (const Row& row : rows) {
        const auto reference = kReferenceSizes.find(row.name);
        csv << row.name << ',' << row.code << ',' << row.seconds << ',' << row.rows << ',' << row.columns << ','
            << row.constraints << ',' << row.bounds << ','
            << (reference == kReferenceSizes.end() ? -1 : reference->second.first) << ','
            << (reference == kReferenceSizes.end() ? -1 : reference->second.second) << ','
            << row.check.infeasible() << ',' << row.check.members << ',' << row.check.tested << ','
            << row.check.tested - int(row.check.failures.size()) << '\n';
    }
    std::printf("\n%s", csv.str().c_str());
    if (!csvPath.empty()) std::ofstream(csvPath) << csv.str();
    return good + int(feasible.size()) == int(rows.size()) ? 0 : 1;
}
