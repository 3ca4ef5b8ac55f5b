// The interior-point method through its driver with default parameters on the Netlib
// problems: the library's solver, actions and linear systems as a solve would build them.
// Per problem the status, termination, objective, relative error against the README's
// optimum, iterations, time, and the linear system (approach) and back end active at the
// end; then the count within 1e-6 and the shifted geometric mean of the times (shift 1 s).
// Usage: bench_ipm_driver_defaults [--max-rows N] [--only name[,name...]] [--threads N] [--log]
// [--corrections K] [--approach A] [--dense-size S] [--repeat R] [--file model.mps] [data folder] (--threads: the solver's thread count, 0 = the
// physical cores; --log: the solver's log on the console; --corrections: the Gondzio corrector
// count instead of the timing-based choice, -1 = that choice; --approach: the linear system,
// 1 = normal equations, -1 = the driver's choice; --dense-size: the dense-column size rule
// in place of the driver's -14, e.g. 10, columns of 10 entries or more held apart;
// --repeat: each problem R times). The last
// column counts the dense columns the normal equations hold apart (low-rank correction),
// also when the run moved on to another linear system.
// --file solves that model alone (its objective is compared with 0).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "IpsDriverRun.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;

using ipsdriver::Row;
using ipsdriver::Settings;
using ipsdriver::solve;

int main(int argc, char** argv) {
    int32_t maxRows = 1 << 30;
    std::string root = TARVEX_BENCH_DATA, only;
    Settings settings;
    int repeat = 1;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-rows") == 0 && i + 1 < argc) maxRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) settings.threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0) settings.log = true;
        else if (std::strcmp(argv[i], "--corrections") == 0 && i + 1 < argc) settings.corrections = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--approach") == 0 && i + 1 < argc) settings.approach = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) file = argv[++i];
        else if (std::strcmp(argv[i], "--dense-size") == 0 && i + 1 < argc) settings.denseSize = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    auto expected = benchdata::readExpectations(root + "/README.md", "netlib");
    if (!file.empty()) {
        // One model file of its own: no known optimum, the error column compares with 0.
        benchdata::Expected e;
        e.file = file;
        e.hasOptimum = true;
        e.optimum = 0.0;
        expected = {e};
        root = ".";
    }
    std::vector<Row> rows;
    std::printf("%-12s %6s %6s %6s %5s %18s %9s %5s %9s %4s %-10s %5s\n", "problem", "m", "n", "code", "term", "objective",
                "rel err", "iter", "time s", "appr", "back end", "dense");
    for (const auto& e : expected) {
        if (!e.hasOptimum) continue;
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!benchdata::pickedByOnly(only, rowName)) continue;
        const std::string& name = rowName.name;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(file.empty() ? root + "/netlib/" + e.file : file);
        if (!p || p->numRows() > maxRows) continue;
        for (int k = 0; k < repeat; ++k) {
            Row r = solve(name, *p, e.optimum, settings);
            std::printf("%-12s %6d %6d %6d %5d %18.10e %9.1e %5d %9.3f %4d %-10s %5d\n", r.problem.c_str(), r.m, r.n,
                        r.code, r.termination, r.objective, r.error, r.iterations, r.seconds, r.approach,
                        r.backEnd.c_str(), r.dense);
            std::fflush(stdout);
            rows.push_back(r);
        }
    }
    std::printf("\nproblem,m,n,code,termination,objective,relative_error,iterations,seconds,approach,back_end,dense_columns\n");
    int within = 0;
    std::vector<double> times;
    for (const Row& r : rows) {
        std::printf("%s,%d,%d,%d,%d,%.12e,%.3e,%d,%.6f,%d,%s,%d\n", r.problem.c_str(), r.m, r.n, r.code, r.termination,
                    r.objective, r.error, r.iterations, r.seconds, r.approach, r.backEnd.c_str(), r.dense);
        within += r.code == 0 && r.error <= 1e-6 ? 1 : 0;
        times.push_back(r.seconds);
    }
    std::printf("\nwithin 1e-6: %d of %zu\nshifted geometric mean of the times (shift 1 s): %.6f s\n", within,
                rows.size(), shiftedGeometricMean(times, 1.0));
    return 0;
}
