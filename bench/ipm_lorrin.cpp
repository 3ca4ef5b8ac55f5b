// The interior-point method with the library's actions and linear systems on every Netlib
// problem, the normal equations factorised by the Lorrin back end ("PreferredSparseSolver" 1)
// beside the Kolm one ("SparseSolver" 0 alone), and, for the problems under the row limit of
// the augmented runs, the indefinite augmented system ("Approach" 0) with the Kolm indefinite
// back end. Per problem the runs alternate (Kolm, Lorrin, augmented) for the given number of
// rounds; each row shows per run the status, the relative error against the README's optimum,
// the iterations and the best time, and the approach the run ended with. Then the count within
// 1e-6 and the shifted geometric mean of the times (shift 1 s) per run, over the problems each
// run took.
// Usage: bench_ipm_lorrin [--rounds R] [--augmented-rows N (500)] [--only a,b,...] [name=value ...]
//        [data folder]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "IpsNetlibRun.h"
#include "io/MpsProblemData.h"

using ipsbench::Row;
using Tarvo::ProblemData;
using Tarvo::readMpsProblemData;

namespace {

struct Run {
    const char* label;
    std::vector<std::string> settings;
};

// The better of two rows of the same run: the solution is the same, the time the smaller.
void keepBest(Row& best, const Row& row, bool first) {
    if (first || row.seconds < best.seconds) {
        const double seconds = row.seconds;
        best = row;
        best.seconds = seconds;
    }
}

bool solved(const Row& r) { return r.code == 0 && r.error <= 1e-6; }

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 1, augmentedRows = 500;
    std::vector<std::string> settings;
    std::string root = TARVEX_BENCH_DATA;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--augmented-rows") == 0 && i + 1 < argc) augmentedRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strchr(argv[i], '=')) settings.push_back(argv[i]);
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    std::vector<Run> runs = {{"Kolm", {}},
                             {"Lorrin", {"Ips/Model/LinSys/PreferredSparseSolver=1"}},
                             {"SID Kolm", {"Ips/Model/LinSys/Approach=0"}}};
    for (Run& r : runs) r.settings.insert(r.settings.end(), settings.begin(), settings.end());
    const auto expected = benchdata::readExpectations(root + "/README.md", "netlib");
    std::printf("%-12s %6s %6s", "problem", "m", "n");
    for (const Run& r : runs) std::printf(" | %-8s %6s %8s %5s %8s %2s", r.label, "code", "rel err", "iter", "time s", "ap");
    std::printf("\n");
    std::vector<std::vector<double>> times(runs.size());
    std::vector<int> within(runs.size(), 0), taken(runs.size(), 0);
    for (const auto& e : expected) {
        if (!e.hasOptimum) continue;
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!benchdata::pickedByOnly(only, rowName)) continue;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(root + "/netlib/" + e.file);
        if (!p) continue;
        const size_t count = p->numRows() < augmentedRows ? runs.size() : runs.size() - 1;
        std::vector<Row> best(count);
        for (int32_t round = 0; round < rounds; ++round)
            for (size_t k = 0; k < count; ++k)
                keepBest(best[k], ipsbench::solve(rowName.name, *p, e.optimum, 1, 0, runs[k].settings, true), round == 0);
        std::printf("%-12s %6d %6d", rowName.name.c_str(), p->numRows(), p->numColumns());
        for (size_t k = 0; k < runs.size(); ++k) {
            if (k >= count) {
                std::printf(" | %-8s %6s %8s %5s %8s %2s", "", "-", "-", "-", "-", "-");
                continue;
            }
            const Row& r = best[k];
            std::printf(" | %-8s %6d %8.1e %5d %8.3f %2d", solved(r) ? "ok" : "FAILED", r.code, r.error, r.iterations,
                        r.seconds, r.approach);
            times[k].push_back(r.seconds);
            within[k] += solved(r) ? 1 : 0;
            ++taken[k];
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\n");
    for (size_t k = 0; k < runs.size(); ++k)
        std::printf("%-8s within 1e-6: %d of %d; shifted geometric mean of the times (shift 1 s): %.6f s\n",
                    runs[k].label, within[k], taken[k], shiftedGeometricMean(times[k], 1.0));
    return 0;
}
