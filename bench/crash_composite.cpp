// The crash-and-solve composites of the simplex flow on the mid-size Netlib problems: each
// problem is solved by the simplex flow on the primal path (Method 0) with "SPX/CrashStart" at
// its default and at 0, and on the dual path (Method 1) with the dual composite's switch
// (simplex integer 26, no public name) at 1 and at its default 0.
//
//   bench_crash_composite [name-filter ...] [--csv out.csv]
//
// Prints per problem and setting the status, the error against the published optimum, the
// simplex iterations and the time; at the end, per setting, the count within 1e-6, the total
// iterations and the shifted geometric mean of the times (shift 1 s).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "NetlibOptima.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

struct Setting {
    const char* name;
    int method;
    int crashStart;      // "SPX/CrashStart"
    int crashStartDual;  // simplex integer 26
};

const Setting kSettings[] = {
    {"primal+crash", 0, -1, 0},
    {"primal", 0, 0, 0},
    {"dual+crash", 1, -1, 1},
    {"dual", 1, -1, 0},
};

class QuietLogger : public SolverLogger {
public:
    void writeLine(const std::string&) override {}
};

struct Outcome {
    int status = 0;
    double relError = NAN;
    int64_t iterations = 0;
    double seconds = 0.0;
    bool good() const { return status == ModelStatus::Optimal && relError <= 1e-6; }
};

Outcome solve(const ProblemData& original, double optimum, const Setting& setting) {
    std::unique_ptr<ProblemData> problem = original.clone();
    ResultSlot result;
    ParameterTable params;
    params.setGeneralInt(GenInt::Method, setting.method);
    params.setSpxInt(SpxInt::CrashStart, setting.crashStart);
    params.setSpxInt(SpxInt::CrashStartDual, setting.crashStartDual);
    RunControl control;
    QuietLogger logger;
    logger.setMuted(true);
    RunObjects objects(problem.get(), result, params, control, logger);
    Outcome out;
    const auto start = std::chrono::steady_clock::now();
    try {
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(objects.context());
    } catch (const SolverBaseException&) {
        out.status = -100;
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) return out;
    if (out.status == 0) out.status = result->status;
    out.iterations = result->simplexIterations;
    double value = 0.0;
    for (int32_t j = 0; j < problem->numColumns(); ++j) value += problem->objective()[j] * result->primal[size_t(j)];
    // The published optima are those of c x in the minimisation form.
    const double objective = problem->maximise ? -value : value;
    out.relError = std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> filters;
    FILE* csv = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--csv") == 0 && k + 1 < argc) csv = std::fopen(argv[++k], "w");
        else filters.emplace_back(argv[k]);
    }
    if (csv) std::fprintf(csv, "problem,setting,status,relerror,iterations,seconds\n");
    constexpr size_t kCount = sizeof(kSettings) / sizeof(kSettings[0]);
    std::vector<double> times[kCount];
    int within[kCount] = {};
    int64_t totalIterations[kCount] = {};

    std::printf("%-16s", "problem");
    for (const Setting& s : kSettings) std::printf(" | %-12s %2s %8s %7s %8s", s.name, "st", "relerr", "iters", "time(s)");
    std::printf("\n");
    forEachMidSizeNetlib(filters, [&](const KnownOptimum& known, const std::string&, ProblemData& problem) {
        const std::string name = known.file;
        std::printf("%-16s", name.c_str());
        for (size_t k = 0; k < kCount; ++k) {
            const Outcome o = solve(problem, known.optimum, kSettings[k]);
            std::printf(" | %-12s %2d %8.1e %7lld %8.3f", o.good() ? "" : "<--", o.status, o.relError,
                        static_cast<long long>(o.iterations), o.seconds);
            times[k].push_back(o.seconds);
            within[k] += o.good();
            totalIterations[k] += o.iterations;
            if (csv)
                std::fprintf(csv, "%s,%s,%d,%.3e,%lld,%.4f\n", name.c_str(), kSettings[k].name, o.status, o.relError,
                             static_cast<long long>(o.iterations), o.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    });
    std::printf("\n");
    for (size_t k = 0; k < kCount; ++k)
        std::printf("%-12s %zu problems, %d within 1e-6, %lld iterations, shifted geometric mean %.4f s\n",
                    kSettings[k].name, times[k].size(), within[k], static_cast<long long>(totalIterations[k]),
                    shiftedGeometricMean(times[k], 1.0));
    if (csv) std::fclose(csv);
    return 0;
}
