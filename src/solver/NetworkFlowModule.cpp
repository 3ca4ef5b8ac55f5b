#include "solver/NetworkFlowModule.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "netflow/GraphSearches.h"
#include "netflow/NetFlow.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {

namespace {

// Tolerance of the coefficient tests and of the balance of the right-hand sides.
constexpr double kUnitTolerance = 1e-6;

// Every column has two entries, one within 1e-6 of +1 and one of -1, and the four
// aggregates (length product, coefficient sum, weighted sum, product of first entries) hold.
bool columnsAreArcs(const ProblemData& problem) {
    const int32_t n = problem.numColumns();
    const int32_t* starts = problem.columnStarts();
    const double* values = problem.values();
    double lengthProduct = 1.0, sum = 0.0, weighted = 0.0, firstProduct = 1.0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t length = starts[j + 1] - starts[j];
        if (length != 2) return false;
        const double a = values[starts[j]], b = values[starts[j] + 1];
        const bool unitPair = (std::fabs(a - 1.0) < kUnitTolerance && std::fabs(b + 1.0) < kUnitTolerance) ||
                              (std::fabs(a + 1.0) < kUnitTolerance && std::fabs(b - 1.0) < kUnitTolerance);
        if (!unitPair) return false;
        lengthProduct *= double(length) / 2.0;
        sum += a + b;
        weighted += double(j + 1) * (a + b);
        firstProduct *= a;
    }
    return std::fabs(lengthProduct - 1.0) < kUnitTolerance && std::fabs(sum) < kUnitTolerance &&
           std::fabs(weighted) < kUnitTolerance && std::fabs(std::fabs(firstProduct) - 1.0) < kUnitTolerance;
}

// A column's flow must lie in [l, u] with a finite l >= 0 (the min-cost flow has no
// negative flows) and u >= l within the tolerance.
bool columnBoundsFit(double lower, double upper, double tol) {
    if (!(lower >= 0.0) || lower > kProblemInfinity) return false;
    return !std::isnan(upper) && !(upper < lower - tol);
}

// An equality row: both sides numbers, u below l + tol + 1e-10 |l| and not below l - tol.
bool rowIsEquality(double lower, double upper, double tol) {
    if (std::isnan(lower) || std::isnan(upper)) return false;
    return !(upper >= lower + tol + 1e-10 * std::fabs(lower)) && !(upper < lower - tol);
}

// The module's step of the simplex flow: solve, then complete the result.
class NetworkFlowStep : public IModule {
public:
    explicit NetworkFlowStep(std::unique_ptr<MinCostFlow> module) : module_(std::move(module)) {}
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override {
        module_->backward(ctx);
        finishMinCostFlowResult(ctx);
    }

private:
    std::unique_ptr<MinCostFlow> module_;
};

// The view of the run a solve reads, with the run's iteration log as a simplex logger.
MinCostFlowRun makeRunView(const RunContext& ctx) {
    const ParameterTable& params = *ctx.params;
    MinCostFlowRun run;
    run.control = ctx.control;
    run.maxTime = params.realValue(kGeneralGroup, GenReal::MaxTime);
    run.primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    run.dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    run.logger = ctx.logger;
    if (ctx.logger) {
        auto iterations = std::make_shared<SimplexLogger>(*ctx.logger);
        run.iterationLog = [iterations](int32_t iteration, double objective, double dual, double primal,
                                        double seconds) {
            iterations->logIteration(iteration, objective, dual, primal, seconds, "");
        };
    }
    return run;
}

// Row multipliers that show an infeasible network so (1 on the nodes of a cut's demand side,
// 0 elsewhere: they need more than the arcs into them can bring), in the form the simplex
// engines leave their rays in (the negated multipliers first, one entry per row, then room
// for the columns: the flow's end turns it into the result's certificate); none when the
// maximum flow meets the demands. Found on the model itself, so that the verdict check only
// measures it rather than solving auxiliary programs to find one.
std::optional<std::vector<double>> cutCertificate(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    std::vector<int32_t> tails(static_cast<size_t>(n)), heads(static_cast<size_t>(n));
    std::vector<double> room(static_cast<size_t>(n)), need(lower + n, lower + n + m);
    for (int32_t j = 0; j < n; ++j) {
        const bool firstIsHead = problem.values()[starts[j]] > 0.0;
        const int32_t h = firstIsHead ? rows[starts[j]] : rows[starts[j] + 1];
        const int32_t t = firstIsHead ? rows[starts[j] + 1] : rows[starts[j]];
        tails[size_t(j)] = t;
        heads[size_t(j)] = h;
        // The flow at the lower bound is carried already: the heads need that much less.
        room[size_t(j)] = std::isfinite(upper[j]) ? std::max(0.0, upper[j] - lower[j]) : HUGE_VAL;
        need[size_t(h)] -= lower[j];
        need[size_t(t)] += lower[j];
    }
    double scale = 1.0;
    for (double d : need) scale = std::max(scale, std::fabs(d));
    const std::vector<uint8_t> side = infeasibleCutDemandSide(tails, heads, room, need, kUnitTolerance * scale);
    if (side.empty()) return std::nullopt;
    std::vector<double> ray(size_t(m) + size_t(n), 0.0);
    for (int32_t i = 0; i < m; ++i) ray[size_t(i)] = side[size_t(i)] ? -1.0 : 0.0;
    return ray;
}

}  // namespace

MinCostFlow::MinCostFlow(std::unique_ptr<MinCostFlowProblem> problem) : problem_(std::move(problem)) {}

MinCostFlow::~MinCostFlow() = default;

std::unique_ptr<MinCostFlow> detectMinCostFlow(const ProblemData& problem, const ParameterTable& parameters) {
    const int32_t n = problem.numColumns();
    const int32_t m = problem.numRows();
    if (problem.modelType() != ModelType::Linear || n < 1 || m < 1) return nullptr;
    if (int64_t(problem.columnStarts()[n]) != 2 * int64_t(n) || !columnsAreArcs(problem)) return nullptr;
    const double tol = parameters.spxReal(SpxReal::PrimalTolerance).value;
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    for (int32_t i = 0; i < m; ++i)
        if (!rowIsEquality(lower[n + i], upper[n + i], tol)) return nullptr;
    for (int32_t j = 0; j < n; ++j)
        if (!columnBoundsFit(lower[j], upper[j], tol) || !std::isfinite(problem.objective()[j])) return nullptr;

    std::vector<int32_t> tails(static_cast<size_t>(n)), heads(static_cast<size_t>(n));
    std::vector<double> arcLower(static_cast<size_t>(n)), arcUpper(static_cast<size_t>(n)),
        arcCost(static_cast<size_t>(n));
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    for (int32_t j = 0; j < n; ++j) {
        const int32_t first = rows[starts[j]], second = rows[starts[j] + 1];
        const bool firstIsHead = problem.values()[starts[j]] > 0.0;
        tails[size_t(j)] = firstIsHead ? second : first;
        heads[size_t(j)] = firstIsHead ? first : second;
        // The model's own values: rounded to the tolerance grid the network would be another
        // problem, whose optimum can miss the model's by the rounding times the flow.
        arcLower[size_t(j)] = lower[j];
        arcUpper[size_t(j)] = std::max(upper[j], lower[j]);  // bounds crossed within the tolerance
        arcCost[size_t(j)] = problem.objective()[j];
    }
    std::vector<double> supplies(lower + n, lower + n + m);
    double total = 0.0;
    for (double s : supplies) total += s;
    if (!(std::fabs(total) <= kUnitTolerance)) return nullptr;
    return std::make_unique<MinCostFlow>(std::make_unique<MinCostFlowProblem>(
        tails, heads, std::move(arcLower), std::move(arcUpper), std::move(arcCost), std::move(supplies)));
}

void MinCostFlow::solve(RunContext& ctx) {
    ProblemData& lp = ctx.currentProblem();
    const ParameterTable& params = *ctx.params;
    MinCostFlowOptions options;
    const int32_t method = params.intValue(kGeneralGroup, GenInt::Method);
    options.method = method < 0 ? -1 : method == 0 ? 0 : 1;
    const double pt = params.spxReal(SpxReal::PrimalTolerance).value;
    const double dt = params.spxReal(SpxReal::DualTolerance).value;

    // The problem holds the run only for this solve.
    struct ForgetRun {
        MinCostFlowProblem& problem;
        ~ForgetRun() { problem.run = MinCostFlowRun(); }
    } forget{*problem_};
    problem_->run = makeRunView(ctx);
    const int32_t outcome = problem_->solve(options);
    if (!problem_->algorithmUsed.empty() && ctx.logger)
        ctx.logger->writeLine("Network flow algorithm: " + problem_->algorithmUsed + ".");

    std::unique_ptr<ModelResult> result = makeSlackBasisResult(lp, params);
    result->simplexIterations = problem_->iterationCount + 1;
    if (outcome == MinCostFlowStatus::Unbounded) result->status = ModelStatus::Unbounded;
    else if (outcome == MinCostFlowStatus::Infeasible) {
        result->status = ModelStatus::Infeasible;
        result->dualRay = cutCertificate(lp);
    }
    if (outcome == MinCostFlowStatus::Optimal || outcome == MinCostFlowStatus::NotProven) {
        const int32_t n = lp.numColumns(), m = lp.numRows();
        const MinCostFlowProblem& flow = *problem_;
        bool basicDualOff = false;
        for (int32_t j = 0; j < n; ++j) {
            const double x = flow.flow[size_t(j)];
            result->primal[size_t(j)] = x;
            uint8_t& code = result->basis[size_t(j)];
            if ((flow.basicArcs[size_t(j) / 32] >> (j % 32)) & 1u) code = BasisStatus::Basic;
            else if (x <= lp.lower()[j] + pt) code = BasisStatus::AtLower;
            else if (lp.upper()[j] <= x + pt) code = BasisStatus::AtUpper;
            double reduced = lp.objective()[j];
            for (int32_t k = lp.columnStarts()[j]; k < lp.columnStarts()[j + 1]; ++k)
                reduced -= lp.values()[k] * flow.potential[size_t(lp.rowIndices()[k])];
            result->dual[size_t(j)] = reduced;
            if (code == BasisStatus::Basic && std::fabs(reduced) > dt) basicDualOff = true;
        }
        for (int32_t i = 0; i < m; ++i) {
            result->primal[size_t(n + i)] = lp.lower()[n + i];
            result->dual[size_t(n + i)] = flow.potential[size_t(i)];
            result->basis[size_t(n + i)] = BasisStatus::Fixed;
        }
        for (int32_t v : flow.basicNodes) result->basis[size_t(n + v)] = BasisStatus::Basic;
        if (basicDualOff || outcome == MinCostFlowStatus::NotProven) result->status = ModelStatus::Terminated;
    }
    *ctx.result = std::move(result);
}

void finishMinCostFlowResult(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem || !ctx.result || !*ctx.result) throw ArgumentNullException();
    ModelResult& result = **ctx.result;
    const ProblemData& problem = **ctx.problem;
    if (result.status != ModelStatus::Unknown && result.status != ModelStatus::Terminated) return;
    // An optimal result is measured where the run finishes, as every result with a solution
    // is: measuring it here as well would pass over the matrix twice for the same figures.
    if (result.status == ModelStatus::Terminated) result.quality = result.computeViolationStats(problem);
    result.computePrimalObjective(problem);
    if (result.status == ModelStatus::Unknown) result.status = ModelStatus::Optimal;
}

ModulePtr makeNetworkFlowStep(RunContext& ctx) {
    std::unique_ptr<MinCostFlow> module = detectMinCostFlow(ctx.currentProblem(), *ctx.params);
    if (!module) return nullptr;
    return std::make_unique<NetworkFlowStep>(std::move(module));
}

}  // namespace Tarvo
