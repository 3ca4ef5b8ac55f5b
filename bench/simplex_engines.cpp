// Iterations per second of the primal and dual simplex engines on mid-size Netlib problems,
// with each pricing strategy side by side. Every run starts from the slack basis of the
// unscaled problem; the first engine runs until it stops, then the other engine cleans up
// (the pass logic of the solver modules, with the penalty and box widening retries), and the
// iterations of both are counted. Prints a table and a CSV, the count of runs within 1e-6 of
// the known optimum, the shifted geometric mean of the times (shift 1 s) per variant, and
// for the dual engine with steepest-edge pricing the ratio of its iterations to the best
// dual pricing on each problem.
// With --profile, each run's kernel table (time and calls of pricing, pivot row, ratio test,
// FTRAN, BTRAN, value updates, factor update, refactorisation and the rest) follows its row;
// --variant NAME keeps one variant (repeatable).
// Usage: bench_simplex_engines [--profile] [--variant NAME ...] [problem name substrings ...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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
#include "simplex/DualSimplexEngine.h"
#include "simplex/PrimalSimplexEngine.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

struct Variant {
    const char* name;
    bool dualFirst;
    int primalPricing;  // simplex integer 39
    int dantzig;        // simplex integer 3
    int dualPricing;    // simplex integer 44
};

const Variant kVariants[] = {
    {"primal-steepest", false, -1, 0, -1}, {"primal-devex", false, 1, 0, -1},
    {"primal-partial", false, 2, 0, -1},   {"primal-exact-se", false, 3, 0, -1},
    {"primal-dantzig", false, -1, 1, -1},  {"dual-devex", true, -1, 0, -1},
    {"dual-adaptive", true, -1, 0, 1},     {"dual-reset", true, -1, 0, 2},
    {"dual-steepest", true, -1, 0, 3},
};

enum class Ending { Entering, Leaving, Switch, Limit, Failure };

struct Outcome {
    int status = 0;
    double objective = 0.0;
    int mainIterations = 0;   // iterations of the engine under test
    int otherIterations = 0;  // iterations of the clean-up engine
    double seconds = 0.0;
    double mainSeconds = 0.0;
};

class Runner {
public:
    Runner(ProblemData& problem, const Variant& v, bool profile) : problem_(problem), variant_(v) {
        logger_.setMuted(true);
        if (profile) pool_.profile = std::make_unique<KernelProfile>();
        params_.setSpxInt(SpxInt::PrimalPricingInUse, v.primalPricing);
        params_.setSpxInt(SpxInt::DantzigPricing, v.dantzig);
        params_.setSpxInt(SpxInt::DualPricingInUse, v.dualPricing);
        params_.setSpxInt(SpxInt::MaxIterations, 200000);
        params_.setFirstGeneralReal(600.0);
        matrix_ = createSimplexMatrix(problem_);
        result_ = makeSlackBasisResult(problem_, params_);
    }

    Outcome run() {
        const auto start = std::chrono::steady_clock::now();
        double perturbation = 1.0;
        for (int pass = 0; pass < 10 && result_->status == 0; ++pass) {
            if (variant_.dualFirst) {
                if (dualRun(perturbation, true)) break;
                if (primalRun(perturbation, false)) break;
            } else {
                if (primalRun(perturbation, true)) break;
                if (dualRun(perturbation, false)) break;
            }
            perturbation *= 0.2;
        }
        out_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out_.status = result_->status;
        double value = 0.0;
        for (int j = 0; j < problem_.numColumns(); ++j) value += problem_.objective()[j] * result_->primal[size_t(j)];
        // The published Netlib optima are those of c x in the minimisation form.
        out_.objective = problem_.maximise ? -value : value;
        return out_;
    }
    const KernelProfile* profile() const { return pool_.profile.get(); }

private:
    template <typename Engine>
    Ending solve(Engine& engine, double perturbation, bool main) {
        const int before = result_->simplexIterations;
        const auto start = std::chrono::steady_clock::now();
        Ending ending = Ending::Failure;
        try {
            engine.solve(problem_, *result_, factor_, *matrix_, pool_, params_, &control_, logger_, perturbation);
        } catch (CannotFindEnteringVarException&) {
            ending = Ending::Entering;
        } catch (CannotFindLeavingVarException&) {
            ending = Ending::Leaving;
        } catch (AlgorithmSwitchException&) {
            ending = Ending::Switch;
        } catch (IterationLimitException&) {
            ending = Ending::Limit;
        } catch (TimeLimitException&) {
            ending = Ending::Limit;
        } catch (const std::exception&) {
            ending = Ending::Failure;
        }
        const int done = result_->simplexIterations - before;
        if (main) {
            out_.mainIterations += done;
            out_.mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } else {
            out_.otherIterations += done;
        }
        if (ending == Ending::Limit || ending == Ending::Failure) result_->status = -1;
        return ending;
    }

    bool cleanMeasures() const {
        const ModelResult& r = *result_;
        const bool primal = r.sumWidePrimalInfeasibilities < 1e-13 || r.numPrimalInfeasibilities == 0;
        const bool dual = r.sumWideDualInfeasibilities < 1e-13 ||
                          r.numDualInfeasibilities + r.numFreeDualInfeasibilities + r.numSuperbasicDualInfeasibilities == 0;
        return primal && dual;
    }

    // Primal engine runs, raising the phase-one penalty while infeasibilities remain.
    bool primalRun(double perturbation, bool main) {
        const double penalty = params_.spxReal(SpxReal::Penalty).value;
        for (int retry = 0; retry < 10; ++retry) {
            PrimalSimplexEngine engine(problem_.numRows(), problem_.numColumns());
            const Ending e = solve(engine, perturbation, main);
            if (result_->status != 0) break;
            if (e != Ending::Entering) break;
            if (cleanMeasures()) {
                result_->status = ModelStatus::Optimal;
                break;
            }
            const double raised = params_.spxReal(SpxReal::Penalty).value * 5.0;
            if (raised > params_.spxReal(SpxReal::Penalty).maximum) break;
            params_.setSpxReal(SpxReal::Penalty, raised);
        }
        params_.setSpxReal(SpxReal::Penalty, penalty);
        return result_->status != 0;
    }

    // Dual engine runs, widening the artificial boxes while they are in the way.
    bool dualRun(double perturbation, bool main) {
        const double box = params_.spxReal(SpxReal::BoxWidth).value;
        for (int retry = 0; retry < 10; ++retry) {
            DualSimplexEngine engine(problem_.numRows(), problem_.numColumns());
            const Ending e = solve(engine, perturbation, main);
            if (result_->status != 0) break;
            if (e == Ending::Leaving && cleanMeasures() && result_->auxCode <= 0) {
                result_->status = ModelStatus::Optimal;
                break;
            }
            const bool widen = (e == Ending::Leaving && result_->numPrimalInfeasibilities > 0) ||
                               (e == Ending::Entering && result_->auxCode > 0);
            if (!widen) break;
            const double wider = params_.spxReal(SpxReal::BoxWidth).value * 5.0;
            if (wider > params_.spxReal(SpxReal::BoxWidth).maximum) break;
            params_.setSpxReal(SpxReal::BoxWidth, wider);
        }
        params_.setSpxReal(SpxReal::BoxWidth, box);
        return result_->status != 0;
    }

    ProblemData& problem_;
    Variant variant_;
    ParameterTable params_;
    RunControl control_;
    SolverLogger logger_;
    SolveStatistics pool_;
    SimplexBasisFactor factor_;
    std::unique_ptr<SimplexMatrix> matrix_;
    std::unique_ptr<ModelResult> result_;
    Outcome out_;
};

struct Row {
    std::string problem;
    std::string variant;
    bool dualFirst;
    Outcome outcome;
    double error;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::path(TARVEX_BENCH_DATA) / "netlib";
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "no problem files under %s\n", folder.c_str());
        return 1;
    }
    std::vector<std::string> filters, variants;
    bool profile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile") profile = true;
        else if (arg == "--variant" && i + 1 < argc) variants.push_back(argv[++i]);
        else filters.push_back(arg);
    }
    std::vector<Row> rows;
    std::printf("%-16s %-16s %6s %14s %9s %8s %8s %9s %10s\n", "problem", "variant", "status", "objective",
                "rel.err", "iters", "cleanup", "time(s)", "iters/s");
    forEachMidSizeNetlib(filters, [&](const KnownOptimum& known, const std::string&, ProblemData& problem) {
        const std::string name = known.file;
        for (const Variant& v : kVariants) {
            if (!variants.empty() && std::find(variants.begin(), variants.end(), v.name) == variants.end()) continue;
            Runner runner(problem, v, profile);
            const Outcome o = runner.run();
            const double error = std::fabs(o.objective - known.optimum) / std::max(1.0, std::fabs(known.optimum));
            rows.push_back({name, v.name, v.dualFirst, o, error});
            const double rate = o.mainSeconds > 0.0 ? o.mainIterations / o.mainSeconds : 0.0;
            std::printf("%-16s %-16s %6d %14.6e %9.2e %8d %8d %9.3f %10.0f\n", name.c_str(), v.name, o.status,
                        o.objective, error, o.mainIterations, o.otherIterations, o.seconds, rate);
            if (runner.profile())
                for (const std::string& line : runner.profile()->lines()) std::printf("    %s\n", line.c_str());
            std::fflush(stdout);
        }
    });

    std::printf("\nproblem,variant,status,objective,rel_error,iterations,cleanup_iterations,seconds,iterations_per_second\n");
    for (const Row& r : rows) {
        const double rate = r.outcome.mainSeconds > 0.0 ? r.outcome.mainIterations / r.outcome.mainSeconds : 0.0;
        std::printf("%s,%s,%d,%.10e,%.3e,%d,%d,%.6f,%.1f\n", r.problem.c_str(), r.variant.c_str(), r.outcome.status,
                    r.outcome.objective, r.error, r.outcome.mainIterations, r.outcome.otherIterations, r.outcome.seconds,
                    rate);
    }

    std::printf("\n%-16s %8s %10s %14s\n", "variant", "solved", "runs", "sgm time(s)");
    for (const Variant& v : kVariants) {
        int solved = 0, runs = 0;
        std::vector<double> times;
        for (const Row& r : rows) {
            if (r.variant != v.name) continue;
            ++runs;
            if (r.outcome.status == ModelStatus::Optimal && r.error < 1e-6) ++solved;
            times.push_back(r.outcome.seconds);
        }
        std::printf("%-16s %8d %10d %14.4f\n", v.name, solved, runs, shiftedGeometricMean(times, 1.0));
    }

    // Dual steepest edge against the best dual pricing, problem by problem.
    std::printf("\n%-16s %10s %10s %8s\n", "problem", "dual-se", "best dual", "ratio");
    std::map<std::string, std::pair<int, int>> byProblem;  // steepest-edge, best
    double worst = 0.0;
    for (const Row& r : rows) {
        if (!r.dualFirst || r.outcome.status != ModelStatus::Optimal) continue;
        auto& entry = byProblem.try_emplace(r.problem, -1, -1).first->second;
        const int total = r.outcome.mainIterations + r.outcome.otherIterations;
        if (r.variant == std::string("dual-steepest")) entry.first = total;
        if (entry.second < 0 || total < entry.second) entry.second = total;
    }
    for (const auto& [problem, counts] : byProblem) {
        if (counts.first < 0 || counts.second <= 0) continue;
        const double ratio = double(counts.first) / counts.second;
        worst = std::max(worst, ratio);
        std::printf("%-16s %10d %10d %8.2f\n", problem.c_str(), counts.first, counts.second, ratio);
    }
    std::printf("largest ratio of dual steepest-edge iterations to the best dual pricing: %.2f\n", worst);
    return 0;
}
