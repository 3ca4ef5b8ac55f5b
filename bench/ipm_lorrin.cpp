// The interior-point method on every Netlib problem with the normal equations factorised by
// the Lorrin back end ("Ips/Model/LinSys/PreferredSparseSolver" 1) beside the Kolm one (the
// default), and, for the problems under the row limit of the augmented runs, the indefinite
// augmented system ("Ips/Model/LinSys/Approach" 0) with the Kolm indefinite back end. The
// runs go through the interior-point driver with its automatic settings, the two values
// written into the framework's parameters through the interior group; with --bare they use
// the framework alone (the library's actions and linear systems, trivial settings, as the
// normal-equations benchmark runs them) and the settings as "name=value" framework
// parameters. Per problem the runs alternate (Kolm, Lorrin, augmented) for the given number
// of rounds; each row shows per run the status, the relative error against the README's
// optimum, the iterations and the best time, the approach the run ended with and (driver
// runs) its back end. Then the count within 1e-6 and the shifted geometric mean of the times
// (shift 1 s) per run, over the problems each run took.
// Usage: bench_ipm_lorrin [--rounds R] [--augmented-rows N (500)] [--only a,b,...] [--threads T]
//        [--log] [--bare [name=value ...]] [data folder]   (--log: the driver's log on the console)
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
#include "IpsDriverRun.h"
#include "IpsNetlibRun.h"
#include "io/MpsProblemData.h"

using ipsbench::Row;
using Tarvo::ProblemData;
using Tarvo::readMpsProblemData;

namespace {

struct Run {
    const char* label;
    std::vector<std::string> settings;  // framework parameters of a bare run
    ipsdriver::Settings driver;         // interior-group values of a driver run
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

// A driver run as a row of the bare runs' shape, its back end beside it.
Row driverRow(const std::string& name, const ProblemData& p, double optimum, const ipsdriver::Settings& s,
              std::string& backEnd) {
    const ipsdriver::Row d = ipsdriver::solve(name, p, optimum, s);
    Row r{name, d.m, d.n};
    r.iterations = d.iterations;
    r.termination = d.termination;
    r.dense = d.dense;
    r.approach = d.approach;
    r.code = d.code;
    r.objective = d.objective;
    r.error = d.error;
    r.seconds = d.seconds;
    backEnd = d.backEnd;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 1, augmentedRows = 500, threads = 0;
    bool bare = false, log = false;
    std::vector<std::string> settings;
    std::string root = TARVEX_BENCH_DATA;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--augmented-rows") == 0 && i + 1 < argc) augmentedRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--bare") == 0) bare = true;
        else if (std::strcmp(argv[i], "--log") == 0) log = true;
        else if (std::strchr(argv[i], '=')) settings.push_back(argv[i]);
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    std::vector<Run> runs = {{"Kolm", {}, {}},
                             {"Lorrin", {"Ips/Model/LinSys/PreferredSparseSolver=1"}, {}},
                             {"SID Kolm", {"Ips/Model/LinSys/Approach=0"}, {}}};
    runs[1].driver.preferredSparse = 1;
    runs[2].driver.approach = 0;
    for (Run& r : runs) {
        r.settings.insert(r.settings.end(), settings.begin(), settings.end());
        r.driver.threads = threads;
        r.driver.log = log;
    }
    if (!bare && !settings.empty()) {
        std::fprintf(stderr, "name=value settings need --bare\n");
        return 2;
    }
    std::printf("%s runs\n", bare ? "Bare framework" : "Interior-point driver");
    const auto expected = benchdata::readExpectations(root + "/README.md", "netlib");
    std::printf("%-12s %6s %6s", "problem", "m", "n");
    for (const Run& r : runs)
        std::printf(" | %-8s %6s %8s %5s %8s %2s %-11s", r.label, "code", "rel err", "iter", "time s", "ap",
                    bare ? "" : "back end");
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
        std::vector<std::string> backEnds(count, "");
        for (int32_t round = 0; round < rounds; ++round)
            for (size_t k = 0; k < count; ++k)
                keepBest(best[k],
                         bare ? ipsbench::solve(rowName.name, *p, e.optimum, 1, 0, runs[k].settings, true)
                              : driverRow(rowName.name, *p, e.optimum, runs[k].driver, backEnds[k]),
                         round == 0);
        std::printf("%-12s %6d %6d", rowName.name.c_str(), p->numRows(), p->numColumns());
        for (size_t k = 0; k < runs.size(); ++k) {
            if (k >= count) {
                std::printf(" | %-8s %6s %8s %5s %8s %2s %-11s", "", "-", "-", "-", "-", "-", "");
                continue;
            }
            const Row& r = best[k];
            std::printf(" | %-8s %6d %8.1e %5d %8.3f %2d %-11s", solved(r) ? "ok" : "FAILED", r.code, r.error,
                        r.iterations, r.seconds, r.approach, backEnds[k].c_str());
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
