#include "solver/MilpBridge.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/Plugins.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr int32_t kOutcomeNormal = -10000;
constexpr int32_t kMaxPluginThreads = 256;
constexpr double kNoDualValue = 1e99;

// Outcome code of a run that ended with a status but without a proof.
int32_t outcomeOfReason(int32_t reason) {
    switch (reason) {
    case MilpReason::None: return kOutcomeNormal;
    case MilpReason::TimeLimit: return -10001;
    case MilpReason::NodeLimit: return -10003;
    case MilpReason::StallingNodeLimit: return -10004;
    case MilpReason::Interrupted: return -10002;
    default: throw ErrorException();  // the plug-in broke its contract
    }
}

// Whichever way a plug-in run fails, the result it leaves behind carries no outcome code and
// no decided status: the solve driver keeps a result with an outcome code, and a later solve
// would take a decided status as final.
class PluginRunGuard {
public:
    explicit PluginRunGuard(ResultSlot& slot) : slot_(slot) {}
    ~PluginRunGuard() {
        if (done_ || !slot_) return;
        slot_->auxCode = -1;
        slot_->status = ModelStatus::Unknown;
    }
    PluginRunGuard(const PluginRunGuard&) = delete;
    PluginRunGuard& operator=(const PluginRunGuard&) = delete;
    void done() { done_ = true; }

private:
    ResultSlot& slot_;
    bool done_ = false;
};

// The plug-in and the "Solver" phase around its run: an empty line, the phase start, and at
// the end the phase line with the plug-in's own times taking the run control's.
std::shared_ptr<MilpPluginSolver> startPluginRun(RunContext& ctx) {
    std::shared_ptr<MilpPluginSolver> plugin = loadMilpPlugin();
    if (!plugin) throw SolverNotAvailableException();
    ctx.logger->writeLine("");
    ctx.control->logPhaseStart(*ctx.logger, "Solver");
    return plugin;
}

void endPluginRun(RunContext& ctx, MilpPluginSolver& plugin) {
    ctx.control->logPhaseEnd(*ctx.logger, "Solver");
    ctx.control->setPhaseTimes(plugin.presolveTime(), plugin.solveTime());
}

ModelResult& requireResult(RunContext& ctx) {
    if (!ctx.result || !*ctx.result) throw ArgumentNullException();
    return **ctx.result;
}

}  // namespace

std::shared_ptr<MilpPluginSolver> loadMilpPlugin() {
    const std::string home = platform::getEnv("TARVEX_HOME");
    const std::string path = platform::getEnv("LIBMILP_PATH");
    if (home.empty() && path.empty()) {
        std::cerr << "[ERROR] Both 'TARVEX_HOME' and 'LIBMILP_PATH' are not defined." << std::endl;
        throw EnvNotFoundException();
    }
    const std::string homeDirectory = home.empty() ? std::string() : home + kPluginSubdirectory;
    std::shared_ptr<MilpPluginSolver> plugin = loadMilpLibrary(
        kMilpPluginMajor, kMilpPluginMinor, kMilpPluginPatch, home.empty() ? path : homeDirectory);
    if (!plugin && !home.empty() && !path.empty())
        plugin = loadMilpLibrary(kMilpPluginMajor, kMilpPluginMinor, kMilpPluginPatch, path);
    if (!plugin) {
        std::cerr << "[ERROR] Failed to load tarvexmilp DLL from " << std::endl;
        if (!home.empty()) std::cerr << homeDirectory << std::endl;
        if (!path.empty()) std::cerr << path << std::endl;
        throw DllLoadException();
    }
    return plugin;
}

void buildMilpParameterLists(ParameterTable& table, double elapsedSeconds, MilpIntParams& ints,
                             MilpRealParams& reals, MilpStringParams& strings) {
    for (const IntParamDef& def : table.listPublicInts()) {
        int32_t value = def.value;
        if (def.name == "NumThreads") {
            if (value < 1) value = platform::countPhysicalCores();
            value = std::min(value, kMaxPluginThreads);
        } else if (def.name == "Presolve") {
            value = value != 0 ? 1 : 0;
        }
        ints.emplace_back(def.name, value);
    }
    for (const RealParamDef& def : table.listPublicDoubles()) {
        double value = def.value;
        if (def.name == "MaxTime") value = value <= 0.0 ? DBL_MAX : std::max(0.0, value - elapsedSeconds);
        reals.emplace_back(def.name, value);
    }
    for (const StringParamDef& def : table.listPublicStrings()) strings.emplace_back(def.name, def.value);
}

void solveWithMilpPlugin(RunContext& ctx, MilpPluginSolver& plugin) {
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* startValues = nullptr;
    ModelResult* existing = ctx.currentResult();
    if (existing && existing->numColumns() == n && existing->numRows() == m)
        startValues = existing->primal.data();
    else
        *ctx.result = makeSlackBasisResult(problem, *ctx.params);
    ModelResult& result = **ctx.result;
    result.auxCode = kOutcomeNormal;

    // The plug-in reads one byte per column, 1 for an integer column and 0 otherwise.
    std::vector<char> integrality(size_t(n), 0);
    std::vector<const SosSet*> sosSets;
    std::vector<const IndicatorRecord*> indicators;
    if (const auto* milp = dynamic_cast<const MilpProblemData*>(&problem)) {
        for (size_t j = 0; j < integrality.size() && j < milp->integrality.size(); ++j)
            integrality[j] = milp->integrality[j] != 0 ? 1 : 0;
        for (const auto& set : milp->sosSets) sosSets.push_back(set.get());
        for (const IndicatorRecord& record : milp->indicators) indicators.push_back(&record);
    }

    MilpIntParams ints;
    MilpRealParams reals;
    MilpStringParams strings;
    buildMilpParameterLists(*ctx.params, ctx.control->elapsedSeconds(), ints, reals, strings);

    const MessageChannel& channel = ctx.logger->channel();
    const std::string logFile = channel.fileName();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    plugin.loadProblem(n, m, problem.objective(), upper, lower, upper + n, lower + n, problem.numNonzeros(),
                       problem.values(), problem.columnStarts(), problem.rowIndices(), integrality.data(),
                       int32_t(sosSets.size()), sosSets.data(), int32_t(indicators.size()), indicators.data(),
                       nullptr, problem.objectiveConstant, 1.0, &ints, &reals, &strings,
                       channel.console() ? 1 : 0, logFile.empty() ? nullptr : logFile.c_str(),
                       channel.callbackOn() ? channel.callback() : nullptr, channel.callbackUserData(),
                       kMilpHostIdentification, startValues);

    RunControl& control = *ctx.control;
    if (control.callback())
        plugin.setCallback(control.callbackModel(), control.callbackModelSlot(), control.callbackData(),
                           control.callback());
}

void runMilpBranchAndCut(RunContext& ctx) {
    std::shared_ptr<MilpPluginSolver> plugin = startPluginRun(ctx);
    PluginRunGuard guard(*ctx.result);
    solveWithMilpPlugin(ctx, *plugin);
    plugin->optimize();
    endPluginRun(ctx, *plugin);

    // The whole answer is read and checked before any of it is written.
    const bool hasStatus = plugin->hasStatus();
    const bool proven = plugin->isProven();
    const bool hasSolution = plugin->hasSolution();
    int32_t status = ModelStatus::Unknown;
    int32_t outcome = kOutcomeNormal;
    if (hasStatus && proven) {
        status = hasSolution ? ModelStatus::Optimal : ModelStatus::Infeasible;
    } else if (hasStatus) {
        status = hasSolution ? ModelStatus::SubOptimal : ModelStatus::Unknown;
        outcome = outcomeOfReason(plugin->terminationReason());
    }
    const double* values = hasSolution ? plugin->solution() : nullptr;
    if (hasSolution && !values) throw ErrorException();

    ModelResult& result = requireResult(ctx);
    const int32_t n = ctx.currentProblem().numColumns();
    if (values) {
        std::copy(values, values + n, result.primal.begin());
        result.primalObjective = plugin->objectiveValue();
        result.dualObjective = plugin->bestBound();
    }
    result.status = status;
    result.auxCode = outcome;
    guard.done();
}

void runMilpIis(RunContext& ctx) {
    std::shared_ptr<MilpPluginSolver> plugin = startPluginRun(ctx);
    PluginRunGuard guard(*ctx.result);
    solveWithMilpPlugin(ctx, *plugin);
    ModelResult& result = requireResult(ctx);
    std::fill(result.basis.begin(), result.basis.end(), BasisStatus::NoBasis);
    std::vector<int32_t> lists[12];
    plugin->computeIis(&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5], &lists[6], &lists[7],
                       &lists[8], &lists[9], &lists[10], &lists[11]);
    endPluginRun(ctx, *plugin);

    // Lists 9 and 10 name rows, 11 and 12 columns; an index outside the model is a broken
    // answer, found before anything is marked.
    const int32_t n = ctx.currentProblem().numColumns(), m = ctx.currentProblem().numRows();
    auto within = [](const std::vector<int32_t>& list, int32_t count) {
        return std::all_of(list.begin(), list.end(), [count](int32_t k) { return k >= 0 && k < count; });
    };
    if (!within(lists[8], m) || !within(lists[9], m) || !within(lists[10], n) || !within(lists[11], n))
        throw ErrorException();
    auto mark = [&](const std::vector<int32_t>& lowers, const std::vector<int32_t>& uppers, size_t offset) {
        for (int32_t k : lowers) result.basis[offset + size_t(k)] = BasisStatus::AtLower;
        for (int32_t k : uppers) {
            uint8_t& code = result.basis[offset + size_t(k)];
            code = code == BasisStatus::AtLower ? BasisStatus::Fixed : BasisStatus::AtUpper;
        }
    };
    mark(lists[8], lists[9], size_t(n));
    mark(lists[10], lists[11], 0);
    guard.done();
}

void copyMilpSolution(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem) throw ArgumentNullException();
    const ProblemData& problem = **ctx.problem;
    ModelResult& result = requireResult(ctx);
    if (result.status != ModelStatus::Unknown && result.status != ModelStatus::Optimal &&
        result.status != ModelStatus::SubOptimal)
        return;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    result.computeRowActivities(problem);
    std::fill(result.dual.begin(), result.dual.begin() + n, kNoDualValue);

    const double* lower = problem.lower();
    const double* upper = problem.upper();
    for (int32_t j = 0; j < n + m; ++j) {
        const double l = lower[j], u = upper[j], x = result.primal[size_t(j)];
        uint8_t code;
        if (l > u - 1e-10 || std::fabs(l - u) < 1e-13 * std::fabs(u) + 1e-13) code = BasisStatus::Fixed;
        else if (l >= -kProblemInfinity && x < l + 1e-6) code = BasisStatus::AtLower;
        else if (u > kProblemInfinity) code = BasisStatus::Superbasic;
        else if (x > u - 1e-6) code = BasisStatus::AtUpper;
        else code = BasisStatus::Superbasic;
        result.basis[size_t(j)] = code;
    }

    const SolutionQuality quality = result.computeViolationStats(problem);
    const double primalTolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value + 1e-13;
    const double dualTolerance = ctx.params->spxReal(SpxReal::DualTolerance).value + 1e-13;
    if (quality.maxBoundViolation < primalTolerance && quality.maxRowResidual < primalTolerance &&
        quality.maxDualSignViolation < dualTolerance && quality.maxReducedCostResidual < dualTolerance)
        result.status = ModelStatus::Optimal;
}

}  // namespace Tarvo
