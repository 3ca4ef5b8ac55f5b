// The interior-point solver through the normal equations on every Netlib problem: the
// library's linear model, the statistics, stopping and trivial-start actions, a refinement
// action that does nothing, and the normal-equations system (approach 1) with "SparseSolver"
// -1 (dense back ends) or 0 (Kolm, with "--sparse") and "IrIterLimit" 0. Per problem the
// status, objective, relative error against the README's optimum, iterations and time; then
// the count within 1e-6 and the shifted geometric mean of the times (shift 1 s), and the number
// of dense columns held apart from the normal matrix (low-rank correction). Every file of
// the set is read, the bzip2 ones too (named with their suffix: "afiro.bz2").
// With "--library" the library's own actions and linear systems take the place of the simple
// ones (the run starts on the normal equations and may move on; the CSV's last column is the
// approach it ended with, 1 for the normal equations).
// Usage: bench_ipm_normal_equations [--sparse] [--library] [--max-rows N] [--only a,b,...] [--log L] [name=value ...]
//        [data folder]
// (--log L: the solver's messages up to level L on standard output; name=value: a parameter of
// the run, an integer when the value reads as one, else a number, e.g.
// Ips/Model/Model/DenseColumnProp=0).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "IpsNetlibRun.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using ipsbench::Row;

int main(int argc, char** argv) {
    int32_t sparse = 0;
    bool library = false;
    int32_t maxRows = 1 << 30;
    int32_t logLevel = 0;
    std::vector<std::string> settings;
    std::string root = TARVEX_BENCH_DATA;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sparse") == 0) sparse = 1;
        else if (std::strcmp(argv[i], "--library") == 0) library = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--max-rows") == 0 && i + 1 < argc) maxRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) logLevel = std::atoi(argv[++i]);
        else if (std::strchr(argv[i], '=')) settings.push_back(argv[i]);
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    const auto expected = benchdata::readExpectations(root + "/README.md", "netlib");
    std::vector<Row> rows;
    std::printf("%-12s %6s %6s %6s %5s %18s %9s %5s %9s %5s\n", "problem", "m", "n", "code", "term", "objective",
                "rel err", "iter", "time s", "dense");
    for (const auto& e : expected) {
        if (!e.hasOptimum) continue;
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!benchdata::pickedByOnly(only, rowName)) continue;
        const std::string& name = rowName.name;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(root + "/netlib/" + e.file);
        if (!p || p->numRows() > maxRows) continue;
        Row r = ipsbench::solve(name, *p, e.optimum, sparse, logLevel, settings, library);
        std::printf("%-12s %6d %6d %6d %5d %18.10e %9.1e %5d %9.3f %5d\n", r.problem.c_str(), r.m, r.n, r.code,
                    r.termination, r.objective, r.error, r.iterations, r.seconds, r.dense);
        std::fflush(stdout);
        rows.push_back(r);
    }
    std::printf("\nproblem,m,n,code,termination,objective,relative_error,iterations,seconds,dense_columns,approach\n");
    int within = 0;
    std::vector<double> times;
    for (const Row& r : rows) {
        std::printf("%s,%d,%d,%d,%d,%.12e,%.3e,%d,%.6f,%d,%d\n", r.problem.c_str(), r.m, r.n, r.code, r.termination,
                    r.objective, r.error, r.iterations, r.seconds, r.dense, r.approach);
        within += r.code == 0 && r.error <= 1e-6 ? 1 : 0;
        times.push_back(r.seconds);
    }
    std::printf("\nwithin 1e-6: %d of %zu\nshifted geometric mean of the times (shift 1 s): %.6f s\n", within,
                rows.size(), shiftedGeometricMean(times, 1.0));
    return 0;
}
