#pragma once
// The table of a presolver benchmark: every problem of a set with a known optimum through
// one presolver, the reduced model solved by the simplex flow (its own presolve off), the
// restored solution checked against the model. Prints per problem the rows, columns and
// nonzeros left (and removed), the action count, the times, the KKT errors and the error
// against the known optimum; then the count within tolerance and the shifted geometric mean.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../tests/presolve/PresolveRoundTrip.h"
#include "BenchExpectations.h"
#include "BenchStats.h"
#include "io/MpsProblemData.h"

namespace presolvebench {

struct Options {
    std::string set = "netlib", only, csvPath;
};

// Reads [set] [--only file[,file...]] [--csv out.csv]; `extra(args, i)` sees every other
// argument first and returns true when it took it (advancing i over its values).
template <class Extra>
Options parseOptions(int argc, char** argv, Extra extra) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (extra(argv, argc, i)) continue;
        if (arg == "--only" && i + 1 < argc) o.only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--csv" && i + 1 < argc) o.csvPath = argv[++i];
        else o.set = arg;
    }
    return o;
}

// `run(problem)` gives one problem's presolvetest::RoundTrip.
template <class Run>
int runTable(const Options& options, Run run) {
    const std::string& set = options.set;
    const std::string& only = options.only;
    const std::string& csvPath = options.csvPath;
    const std::string root = TARVEX_BENCH_DATA;
    const auto rows = benchdata::readExpectations(root + "/README.md", set);
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv)
        std::fprintf(csv, "file,rows,rowsleft,cols,colsleft,nnz,nnzleft,steps,status,objective,relerror,primalerr,"
                          "dualerr,presolve_s,solve_s,postsolve_s\n");
    std::printf("%-16s %13s %13s %15s %5s %6s %17s %9s %9s %9s %8s %8s %8s\n", "file", "rows(-rm)", "cols(-rm)",
                "nnz(-rm)", "steps", "status", "objective", "relerr", "primal", "dual", "pre(s)", "solve(s)",
                "post(s)");
    int within = 0, attempted = 0, declined = 0;
    int64_t steps = 0;
    std::map<std::string, int> tallies;
    std::vector<double> times;
    for (const benchdata::Expected& e : rows) {
        if (!only.empty() && only.find("," + e.file + ",") == std::string::npos) continue;
        if (!e.hasOptimum) continue;
        ++attempted;
        std::unique_ptr<Tarvo::ProblemData> problem;
        presolvetest::RoundTrip t;
        std::string failure;
        try {
            problem = Tarvo::readMpsProblemData(root + "/" + set + "/" + e.file);
            t = run(*problem);
        } catch (const std::exception& ex) {
            failure = ex.what();
        }
        const int m = problem ? problem->numRows() : 0, n = problem ? problem->numColumns() : 0;
        const int z = problem ? problem->numNonzeros() : 0;
        double objective = NAN, relError = NAN;
        bool good = false;
        if (failure.empty() && t.restored) {
            objective = t.errors.objective;
            relError = kkt::relativeError(objective, e.optimum);
            const double plain = kkt::relativeError(t.errors.costTimesX, e.optimum);
            if (problem->objectiveConstant != 0.0 && plain < relError) relError = plain;
            good = t.reducedStatus == Tarvo::ModelStatus::Optimal && relError <= 1e-6 && t.errors.within(1e-6);
        }
        if (failure.empty() && t.modelChanged) {
            failure = "model data changed";
            good = false;
        }
        const double total = t.presolveSeconds + t.solveSeconds + t.postsolveSeconds;
        within += good;
        declined += failure.empty() && t.declined;
        steps += t.steps;
        if (!t.tally.empty()) ++tallies[t.tally];
        times.push_back(total);
        char rowsText[32], colsText[32], nnzText[32];
        std::snprintf(rowsText, sizeof rowsText, "%d(-%d)", t.rowsLeft, m - t.rowsLeft);
        std::snprintf(colsText, sizeof colsText, "%d(-%d)", t.columnsLeft, n - t.columnsLeft);
        std::snprintf(nnzText, sizeof nnzText, "%d(-%d)", t.nonzerosLeft, z - t.nonzerosLeft);
        std::printf("%-16s %13s %13s %15s %5d %6d %17.9e %9.2e %9.2e %9.2e %8.3f %8.3f %8.3f%s%s%s\n",
                    e.file.c_str(), rowsText, colsText, nnzText, t.steps, failure.empty() ? t.reducedStatus : -1,
                    objective, relError, t.errors.primal(), t.errors.dual(), t.presolveSeconds, t.solveSeconds,
                    t.postsolveSeconds, t.note.empty() ? "" : ("  " + t.note).c_str(), good ? "" : "  <--",
                    failure.empty() ? "" : ("  " + failure).c_str());
        std::fflush(stdout);
        if (csv)
            std::fprintf(csv, "%s,%d,%d,%d,%d,%d,%d,%d,%d,%.12e,%.3e,%.3e,%.3e,%.4f,%.4f,%.4f\n", e.file.c_str(), m,
                         t.rowsLeft, n, t.columnsLeft, z, t.nonzerosLeft, t.steps, t.reducedStatus, objective, relError,
                         t.errors.primal(), t.errors.dual(), t.presolveSeconds, t.solveSeconds, t.postsolveSeconds);
    }
    const double sgm = shiftedGeometricMean(times, 1.0);
    std::printf("\n%d of %d within tolerance; shifted geometric mean of times (shift 1 s): %.4f s\n", within, attempted,
                sgm);
    if (declined) std::printf("%d declined by the stage's own gate (counted within when solved)\n", declined);
    std::printf("steps in total: %lld\n", static_cast<long long>(steps));
    for (const auto& [key, count] : tallies) std::printf("  %-24s %d\n", key.c_str(), count);
    if (csv) {
        std::fprintf(csv, "# within,%d,of,%d,sgm,%.4f\n", within, attempted, sgm);
        std::fclose(csv);
    }
    return 0;
}

}  // namespace presolvebench
