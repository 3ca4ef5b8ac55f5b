// Two-stage stochastic LPs (tests/TwoStageModels.h) solved through the C interface with
// "EnableStochasticLP" 1 (the decomposition) and 0 (the ordinary simplex path), the two
// solves of a member interleaved, each on a fresh model.
//
//   bench_two_stage [--scenarios 300,1000,3000] [--threads 1,0] [--repeat R] [--first-last]
//                   [--incomplete] [--linking-rows | --split | --general] [--decomposed-only] [--csv out.csv]
//                   [name=value ...]
//
// --linking-rows solves the transposed family instead (blocks tied by linking rows, with
// ranged rows and boxed columns), which the decomposition reaches through the model's dual;
// --split the family in split form (per-scenario first-stage copies tied by zero-slack
// equalities), reached through the merged problem. --general solves K blocks of different
// shapes (100 to 1000 rows, three columns per row, drawn from a fixed seed) tied by three
// linking columns, by the general decomposition ("EnableGeneralBenders" 1 against 0); that
// switch is not published, so these members run the library's simplex flow directly on the
// model (the same flow the C interface runs) instead of going through the C interface.
// --netlib instead solves every Netlib problem with a known optimum by the simplex flow with
// "EnableStochasticLP", "EnableGeneralBenders" and "EnableNetworkFlow" at 1 and counts those
// within 1e-6 of it (and those a decomposition solved), and times the four structure detectors
// on each problem against its solve.
// name=value sets a parameter of both solves (integer when the value has no '.', 'e').
// --decomposed-only skips the ordinary path (for profiling the decomposition).
// --threads lists the "NumThreads" settings (0: the default, one per physical core).
// Per member and setting the table gives both objectives and their relative difference
// (the run fails when it exceeds 1e-7), both times (the median of R runs), the decomposed
// solve's time split into its passes (set-up and assembly included) and its finishing
// crossover and primal simplex, the passes, cuts and simplex iterations of the decomposition, a hash of the decomposed
// solve's primal solution (equal hashes: equal answers bit for bit), and whether the answer came from the
// decomposition (a fallback to the ordinary path, or a failed solve, fails the run).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "TwoStageModels.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "solver/CopyMerge.h"
#include "solver/DualBlock.h"
#include "solver/FlowCounters.h"
#include "solver/GeneralBenders.h"
#include "solver/StochasticDecomposition.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"
#include "tarvex.h"

namespace {

struct Run {
    double seconds = 0.0;
    double objective = NAN;
    int status = -1;
    int iterations = 0;
    // Decomposition counters over the run.
    int64_t decomposed = 0, passes = 0, cuts = 0;
    // Where the decomposed solve's time went: passes (with set-up and assembly) and the
    // finishing crossover and primal simplex.
    double passSeconds = 0.0, finishSeconds = 0.0;
    // FNV-1a over the bytes of the primal solution: equal answers of two runs, bit for bit.
    uint64_t solutionHash = 0;
};

uint64_t hashValues(const std::vector<double>& values) {
    uint64_t h = 1469598103934665603ull;
    for (double v : values) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// The flow's decomposition counters at construction; takeInto stores what a solve added.
struct DecompositionCounters {
    DecompositionCounters()
        : solves(counters.decomposedSolves), passes(counters.decompositionPasses), cuts(counters.decompositionCuts),
          passMicros(counters.decompositionMicros), finishMicros(counters.decompositionFinishMicros) {}
    void takeInto(Run& run) const {
        run.decomposed = counters.decomposedSolves - solves;
        run.passes = counters.decompositionPasses - passes;
        run.cuts = counters.decompositionCuts - cuts;
        run.passSeconds = double(counters.decompositionMicros - passMicros) * 1e-6;
        run.finishSeconds = double(counters.decompositionFinishMicros - finishMicros) * 1e-6;
    }
    Tarvo::SimplexFlowCounters& counters = Tarvo::simplexFlowCounters();
    int64_t solves, passes, cuts, passMicros, finishMicros;
};

std::vector<int> parseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p;) {
        values.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return values;
}

struct Setting {
    std::string name, value;
};

// Applies a name=value setting: an integer parameter when the value reads as one, else real.
void applySetting(Tvx_Mdl* model, const Setting& setting) {
    char* end = nullptr;
    const long integer = std::strtol(setting.value.c_str(), &end, 10);
    if (end && *end == '\0' && Tvx_setIntParam(model, setting.name.c_str(), int(integer)) == 0) return;
    if (Tvx_setRealParam(model, setting.name.c_str(), std::atof(setting.value.c_str())) != 0)
        std::fprintf(stderr, "cannot set %s=%s\n", setting.name.c_str(), setting.value.c_str());
}

std::vector<Setting> settings;

Run solveOnce(const twostage::LpArrays& lp, int stochastic, int threads) {
    Run run;
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return run;
    Tvx_setLogToConsole(model, 0);
    Tvx_loadModel(model, lp.numColumns, lp.numRows, lp.starts.data(), lp.rows.data(), lp.values.data(),
                  lp.columnLower.data(), lp.columnUpper.data(), lp.objective.data(), nullptr, 0.0, 1,
                  lp.rowLower.data(), lp.rowUpper.data(), nullptr, nullptr);
    Tvx_setIntParam(model, "EnableStochasticLP", stochastic);
    Tvx_setIntParam(model, "NumThreads", threads);
    for (const Setting& setting : settings) applySetting(model, setting);
    const DecompositionCounters counted;
    const auto start = std::chrono::steady_clock::now();
    const int code = Tvx_solveProb(model);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counted.takeInto(run);
    if (code == 0) {
        run.status = Tvx_getStatus(model);
        Tvx_getRealAttr(model, "PrimalObjVal", &run.objective);
        Tvx_getIntAttr(model, "SPX/NumIters", &run.iterations);
        std::vector<double> x(size_t(lp.numColumns));
        if (Tvx_getRealAttrArray(model, "PrimalSoln", 0, lp.numColumns, x.data()) == 0) run.solutionHash = hashValues(x);
    }
    Tvx_freeMdl(&model);
    return run;
}

// The blocks of a general member: rows drawn in [100, 1000], three columns per row.
std::vector<std::pair<int32_t, int32_t>> generalShapes(int blocks) {
    std::mt19937 random(777);
    std::vector<std::pair<int32_t, int32_t>> shapes;
    for (int k = 0; k < blocks; ++k) {
        const int32_t rows = 100 + int32_t(random() % 901);
        shapes.emplace_back(rows, 3 * rows);
    }
    return shapes;
}

// One solve of a general member by the simplex flow, with "EnableGeneralBenders" as given.
Run solveByFlow(const twostage::LpArrays& lp, int general, int threads) {
    Run run;
    Tarvo::ProblemData problem(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                               lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(), int32_t(lp.values.size()),
                               lp.values.data(), lp.starts.data(), lp.rows.data(), 0.0);
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    params.setGeneralInt(Tarvo::GenInt::EnableGeneralBenders, general);
    params.setGeneralInt(Tarvo::GenInt::NumThreads, threads);
    for (const Setting& setting : settings) {
        char* end = nullptr;
        const long integer = std::strtol(setting.value.c_str(), &end, 10);
        if (end && *end == '\0') params.setIntByName(setting.name, int(integer));
        else params.setDoubleByName(setting.name, std::atof(setting.value.c_str()));
    }
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    logger.setMuted(true);
    const DecompositionCounters counted;
    const auto start = std::chrono::steady_clock::now();
    {
        Tarvo::RunObjects objects(&problem, result, params, control, logger);
        Tarvo::AutoSimplexFlow flow;
        static_cast<Tarvo::IModule&>(flow).backward(objects.context());
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counted.takeInto(run);
    if (result) {
        run.status = result->status;
        run.objective = 0.0;
        for (int32_t j = 0; j < problem.numColumns(); ++j) run.objective += problem.objective()[j] * result->primal[size_t(j)];
        run.iterations = result->simplexIterations;
        run.solutionHash = hashValues(std::vector<double>(result->primal.begin(), result->primal.begin() + problem.numColumns()));
    }
    return run;
}

// Seconds the four detectors of the flow take on a copy of the problem (the copy keeps the
// row-wise matrix they build, so the flow's own run is not helped); true when one finds a
// structure. The general detector runs on the model as read, not on the presolved model the
// flow gives it.
bool timeDetectors(const Tarvo::ProblemData& problem, double& seconds) {
    const std::unique_ptr<Tarvo::ProblemData> copy = problem.clone();
    const auto start = std::chrono::steady_clock::now();
    const bool found = Tarvo::detectBlockStructure(*copy, 300, 0.6, 0.001, 10) ||
                       Tarvo::detectDualBlockStructure(*copy, 300, 0.6, 0.001, 1e-10) ||
                       Tarvo::detectLinkedCopyStructure(*copy, 300, 0.6, 0.001, 1e-6) ||
                       Tarvo::detectBendersStructure(*copy, 5, 0.5, 0.001);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return found;
}

// Netlib through the flow with every decomposition switch on; the exit code counts misses.
// Also the detectors' time against the solve's.
int checkNetlib() {
    const std::string root = TARVEX_BENCH_DATA;
    int within = 0, attempted = 0, decomposed = 0, detected = 0;
    double detectTotal = 0.0, solveTotal = 0.0, detectWorst = 0.0, worstShare = 0.0;
    std::string worstFile, worstShareFile;
    for (const benchdata::Expected& e : benchdata::readExpectations(root + "/README.md", "netlib")) {
        if (!e.hasOptimum) continue;
        ++attempted;
        std::unique_ptr<Tarvo::ProblemData> problem = Tarvo::readMpsProblemData(root + "/netlib/" + e.file);
        double detectSeconds = 0.0;
        detected += timeDetectors(*problem, detectSeconds);
        const auto solveStart = std::chrono::steady_clock::now();
        Tarvo::ResultSlot result;
        Tarvo::ParameterTable params;
        params.setGeneralInt(Tarvo::GenInt::EnableStochasticLP, 1);
        params.setGeneralInt(Tarvo::GenInt::EnableGeneralBenders, 1);
        params.setGeneralInt(Tarvo::GenInt::EnableNetworkFlow, 1);
        Tarvo::RunControl control;
        Tarvo::SolverLogger logger;
        logger.setMuted(true);
        const int64_t before = Tarvo::simplexFlowCounters().decomposedSolves;
        {
            Tarvo::RunObjects objects(problem.get(), result, params, control, logger);
            Tarvo::AutoSimplexFlow flow;
            static_cast<Tarvo::IModule&>(flow).backward(objects.context());
        }
        decomposed += Tarvo::simplexFlowCounters().decomposedSolves > before;
        const double solveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - solveStart).count();
        detectTotal += detectSeconds;
        solveTotal += solveSeconds;
        if (detectSeconds > detectWorst) {
            detectWorst = detectSeconds;
            worstFile = e.file;
        }
        if (detectSeconds / solveSeconds > worstShare) {
            worstShare = detectSeconds / solveSeconds;
            worstShareFile = e.file;
        }
        // c x of the stored (minimisation) form; Netlib's models are minimisations.
        double plain = NAN;
        if (result && result->status == 1) {
            plain = 0.0;
            for (int32_t j = 0; j < problem->numColumns(); ++j) plain += problem->objective()[j] * result->primal[size_t(j)];
        }
        // Published optima may leave out the objective constant (e226), or hold it.
        const double scale = std::max(1.0, std::fabs(e.optimum));
        const double c0 = problem->objectiveConstant;
        const double error = std::min({std::fabs(plain - e.optimum), std::fabs(plain + c0 - e.optimum),
                                       std::fabs(plain - c0 - e.optimum)}) / scale;
        const double objective = plain;
        const bool good = error <= 1e-6;
        within += good;
        if (!good) std::printf("%-18s objective %.10g expected %.10g\n", e.file.c_str(), objective, e.optimum);
    }
    std::printf("%d of %d within tolerance (%d solved by a decomposition, %d with a structure found)\n", within,
                attempted, decomposed, detected);
    std::printf("detectors: %.4f s in all against %.3f s of flow solves; slowest %.4f s (%s); largest share of a "
                "solve %.1f%% (%s)\n",
                detectTotal, solveTotal, detectWorst, worstFile.c_str(), 100.0 * worstShare, worstShareFile.c_str());
    return within == attempted ? 0 : 1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ensureBenchInstallationHome();
    std::vector<int> scenarios{300, 1000, 3000}, threadSettings{1, 0};
    int repeat = 1;
    bool firstLast = false, incomplete = false, linkingRows = false, split = false, decomposedOnly = false,
         general = false;
    const char* csvPath = nullptr;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--scenarios" && a + 1 < argc) scenarios = parseList(argv[++a]);
        else if (arg == "--threads" && a + 1 < argc) threadSettings = parseList(argv[++a]);
        else if (arg == "--repeat" && a + 1 < argc) repeat = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--first-last") firstLast = true;
        else if (arg == "--incomplete") incomplete = true;
        else if (arg == "--linking-rows") linkingRows = true;
        else if (arg == "--split") split = true;
        else if (arg == "--general") general = true;
        else if (arg == "--netlib") return checkNetlib();
        else if (arg == "--decomposed-only") decomposedOnly = true;
        else if (arg == "--csv" && a + 1 < argc) csvPath = argv[++a];
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            settings.push_back({arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1)});
        else {
            std::fprintf(stderr, "usage: %s [--scenarios 300,1000,3000] [--threads 1,0] [--repeat R] [--first-last] "
                                 "[--incomplete] [--linking-rows | --split | --general] [--decomposed-only] [--csv out.csv] [name=value ...]\n", argv[0]);
            return 2;
        }
    }
    FILE* csv = csvPath ? std::fopen(csvPath, "w") : nullptr;
    if (csv) std::fprintf(csv, "scenarios,threads,objective_decomposed,objective_ordinary,rel_diff,seconds_decomposed,"
                               "seconds_ordinary,passes,cuts,iterations_decomposed,iterations_ordinary,decomposed,solution_hash_decomposed\n");
    std::printf("%6s %4s %18s %18s %9s %9s %9s %9s %9s %6s %6s %9s %9s %16s %s\n", "K", "thr", "obj decomposed",
                "obj ordinary", "rel diff", "t dec s", "t ord s", "t pass s", "t fin s", "passes", "cuts", "it dec",
                "it ord", "x hash dec", "source");
    int failures = 0;
    for (int k : scenarios) {
        twostage::Options options;
        options.scenarios = k;
        options.firstStageLast = firstLast;
        options.completeRecourse = !incomplete;
        const twostage::LpArrays lp = general       ? twostage::makeGeneralModel(generalShapes(k), 3, true)
                                      : linkingRows ? twostage::makeLinkingRowModel(options)
                                      : split       ? twostage::makeSplitModel(options)
                                                    : twostage::makeModel(options);
        const auto solve = [&](int on, int threads) { return general ? solveByFlow(lp, on, threads) : solveOnce(lp, on, threads); };
        for (int threads : threadSettings) {
            std::vector<double> decomposedTimes, ordinaryTimes, passTimes, finishTimes;
            Run decomposed, ordinary;
            for (int r = 0; r < repeat; ++r) {
                // Interleaved: the two paths alternate which goes first.
                if (decomposedOnly) {
                    decomposed = solve(1, threads);
                    ordinary = decomposed;
                } else if (r % 2 == 0) {
                    decomposed = solve(1, threads);
                    ordinary = solve(0, threads);
                } else {
                    ordinary = solve(0, threads);
                    decomposed = solve(1, threads);
                }
                decomposedTimes.push_back(decomposed.seconds);
                passTimes.push_back(decomposed.passSeconds);
                finishTimes.push_back(decomposed.finishSeconds);
                ordinaryTimes.push_back(ordinary.seconds);
            }
            const double diff = std::fabs(decomposed.objective - ordinary.objective) /
                                std::max(1.0, std::fabs(ordinary.objective));
            const bool fromDecomposition = decomposed.decomposed == 1 && decomposed.status == 1;
            const bool ok = fromDecomposition && ordinary.status == 1 && diff <= 1e-7;
            if (!ok) ++failures;
            const char* source = !fromDecomposition ? "FALLBACK" : ok ? "decomposition" : "MISMATCH";
            std::printf("%6d %4d %18.10g %18.10g %9.2e %9.3f %9.3f %9.3f %9.3f %6lld %6lld %9d %9d %016llx %s\n", k,
                        threads, decomposed.objective, ordinary.objective, diff, median(decomposedTimes),
                        median(ordinaryTimes), median(passTimes), median(finishTimes), (long long)decomposed.passes,
                        (long long)decomposed.cuts, decomposed.iterations, ordinary.iterations,
                        (unsigned long long)decomposed.solutionHash, source);
            std::fflush(stdout);
            if (csv)
                std::fprintf(csv, "%d,%d,%.17g,%.17g,%.3e,%.4f,%.4f,%lld,%lld,%d,%d,%d,%016llx\n", k, threads,
                             decomposed.objective, ordinary.objective, diff, median(decomposedTimes),
                             median(ordinaryTimes), (long long)decomposed.passes, (long long)decomposed.cuts,
                             decomposed.iterations, ordinary.iterations, fromDecomposition ? 1 : 0,
                             (unsigned long long)decomposed.solutionHash);
        }
    }
    if (csv) std::fclose(csv);
    std::printf("%s: %d member(s) failed\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
