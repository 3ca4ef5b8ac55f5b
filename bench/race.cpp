// Races the simplex flow against the interior LP flow on every Netlib problem, with the race
// driver built directly, and times each flow alone with the parameters it gets in the race.
//
//   bench_race [--threads N] [--only file[,file...]] [--csv out.csv] [--latency]
//
// N is the race's thread budget (default: every hardware thread): the simplex flow runs on
// one thread, the interior flow on N - 1. Per problem the table gives the race's time, its
// winner and objective error, and the times of the two flows alone; "ovh" is the race time
// less the faster flow alone. At the end: the count within 1e-6 of the known optimum.
// --latency also runs each flow alone with a stop request at 25%, 50% and 75% of its time
// alone and gives the longest wait from the request to its return: a long wait names a
// flow with a stage that does not poll the stop flags.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchExpectations.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/ConcurrentOptimizer.h"
#include "solver/Flows.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

using namespace Tarvo;

namespace {

struct Outcome {
    double seconds = 0.0;
    int status = -1;
    double relError = NAN;
    std::string winner;  // the race's winner, or the exception that ended the run
};

// Runs `body` on a copy of `problem` with the run objects a solve builds, and measures it.
// With `stopAfter` >= 0 a watcher requests a stop on the run's control after that many
// seconds; `stopWait` then receives the seconds from the request to the return.
Outcome timeRun(const ProblemData& problem, ParameterTable& params, double optimum,
                const std::function<void(RunContext&)>& body, double stopAfter = -1.0,
                double* stopWait = nullptr) {
    Outcome out;
    std::unique_ptr<ProblemData> copy = problem.clone();
    ResultSlot result;
    RunControl control;
    SolverLogger logger;
    logger.setMuted(true);
    const OpenMpThreadScope threads(params.intValue(kGeneralGroup, GenInt::NumThreads));
    const auto start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::chrono::steady_clock::time_point requested{};
    std::thread watcher;
    bool returned = false;
    if (stopAfter >= 0.0)
        watcher = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (finished.wait_for(lock, std::chrono::duration<double>(stopAfter), [&] { return done; })) return;
            requested = std::chrono::steady_clock::now();
            control.requestStop(1);
        });
    try {
        RunObjects run(copy.get(), result, params, control, logger);
        control.restartClock();
        body(run.context());
        out.winner = control.optimizerName();
        returned = true;
    } catch (const SolverBaseException& e) {
        out.winner = "error " + std::to_string(e.code());
    } catch (const std::exception& e) {
        out.winner = std::string("error: ") + e.what();
    }
    const auto end = std::chrono::steady_clock::now();
    out.seconds = std::chrono::duration<double>(end - start).count();
    if (watcher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_all();
        watcher.join();
        // No request (the run ended first) counts as no wait.
        const bool asked = requested.time_since_epoch().count() != 0 && requested < end;
        if (stopWait) *stopWait = asked ? std::chrono::duration<double>(end - requested).count() : 0.0;
    }
    // A run that ended with an exception leaves no result to read.
    if (returned && result) {
        out.status = result->status;
        result->computePrimalObjective(*copy);
        const double scale = std::max(1.0, std::fabs(optimum));
        // Published optima leave out the constant of an objective-row right-hand side.
        out.relError = std::min(std::fabs(result->primalObjective - optimum),
                                std::fabs(result->primalObjective + copy->objectiveConstant - optimum)) /
                       scale;
    }
    return out;
}

std::unique_ptr<ParameterTable> tableWith(int method, int threads) {
    auto table = std::make_unique<ParameterTable>();
    table->setGeneralInt(GenInt::Method, method);
    table->setGeneralInt(GenInt::NumThreads, threads);
    return table;
}

const char* shortName(const std::string& winner) {
    if (winner == "Simplex method") return "simplex";
    if (winner == "Interior point method") return "interior";
    return winner.c_str();
}

}  // namespace

int main(int argc, char** argv) {
    int threads = int(std::max(2u, std::thread::hardware_concurrency()));
    std::string only, csvPath;
    bool latency = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) threads = std::max(2, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (arg == "--latency") latency = true;
        else {
            std::fprintf(stderr, "usage: %s [--threads N] [--only f1,f2] [--csv out.csv] [--latency]\n", argv[0]);
            return 2;
        }
    }
    const std::string root = TARVEX_BENCH_DATA;
    const auto rows = benchdata::readExpectations(root + "/README.md", "netlib");
    if (rows.empty()) {
        std::fprintf(stderr, "no Netlib problems listed in %s/README.md\n", root.c_str());
        return 2;
    }
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "file,race,winner,relerror,simplex,interior,overhead,simplexwait,interiorwait\n");
    std::printf("race of the simplex flow (1 thread) and the interior LP flow (%d threads)\n", threads - 1);
    std::printf("%-18s %9s %-9s %9s %9s %9s %8s", "file", "race(s)", "winner", "relerr", "spx(s)", "ipm(s)", "ovh(s)");
    if (latency) std::printf(" %9s %9s", "spxwait", "ipmwait");
    std::printf("\n");
    int within = 0, attempted = 0;
    for (const benchdata::Expected& e : rows) {
        if (!e.hasOptimum) continue;
        if (!only.empty() && only.find("," + e.file + ",") == std::string::npos) continue;
        std::unique_ptr<ProblemData> problem;
        try {
            problem = readMpsProblemData(root + "/netlib/" + e.file);
        } catch (const std::exception&) {
        }
        if (!problem) {
            std::fprintf(stderr, "%s: cannot be read\n", e.file.c_str());
            continue;
        }
        ++attempted;
        auto raceParams = tableWith(-1, threads);
        const Outcome race = timeRun(*problem, *raceParams, e.optimum, [](RunContext& ctx) {
            ConcurrentOptimizationDriver driver;
            runConcurrentOptimizers(driver, ctx);
        });
        const auto runSimplex = [](RunContext& ctx) {
            AutoSimplexFlow flow;
            static_cast<IModule&>(flow).backward(ctx);
        };
        const auto runInterior = [](RunContext& ctx) {
            InteriorFlowIps2 flow;
            static_cast<IModule&>(flow).backward(ctx);
        };
        const Outcome simplex = timeRun(*problem, *tableWith(-1, 1), e.optimum, runSimplex);
        const Outcome interior = timeRun(*problem, *tableWith(2, threads - 1), e.optimum, runInterior);
        // The longest wait for a stop requested at a quarter, a half and three quarters of the
        // flow's time alone.
        auto longestWait = [&](const std::function<void(RunContext&)>& body, int method, int flowThreads,
                               double alone) {
            double longest = 0.0;
            for (double share : {0.25, 0.5, 0.75}) {
                double wait = 0.0;
                timeRun(*problem, *tableWith(method, flowThreads), e.optimum, body, share * alone, &wait);
                longest = std::max(longest, wait);
            }
            return longest;
        };
        const double simplexWait = latency ? longestWait(runSimplex, -1, 1, simplex.seconds) : NAN;
        const double interiorWait = latency ? longestWait(runInterior, 2, threads - 1, interior.seconds) : NAN;
        const bool good = race.status == ModelStatus::Optimal && race.relError <= 1e-6;
        within += good;
        const double overhead = race.seconds - std::min(simplex.seconds, interior.seconds);
        std::printf("%-18s %9.3f %-9s %9.2e %9.3f %9.3f %8.3f", e.file.c_str(), race.seconds,
                    shortName(race.winner), race.relError, simplex.seconds, interior.seconds, overhead);
        if (latency) std::printf(" %9.3f %9.3f", simplexWait, interiorWait);
        std::printf("%s\n", good ? "" : "  <--");
        std::fflush(stdout);
        if (csv)
            std::fprintf(csv, "%s,%.4f,%s,%.3e,%.4f,%.4f,%.4f,%.4f,%.4f\n", e.file.c_str(), race.seconds,
                         shortName(race.winner), race.relError, simplex.seconds, interior.seconds, overhead,
                         simplexWait, interiorWait);
    }
    std::printf("\n%d of %d within 1e-6 of the known optimum\n", within, attempted);
    if (csv) {
        std::fprintf(csv, "# within,%d,of,%d\n", within, attempted);
        std::fclose(csv);
    }
    return 0;
}
