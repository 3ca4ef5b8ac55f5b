#include "netflow/MinCostFlowProblem.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "netflow/BasisBuilder.h"
#include "netflow/ContractionScalingSolver.h"
#include "netflow/CostScalingSolver.h"
#include "netflow/GraphSearches.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// Largest node count of the 16-bit variants, and the capacity bound of 16-bit residuals.
constexpr int32_t kMaxN16Nodes = 65524;
constexpr double kN16CapacityBound = 65525.0;
// Largest value the 32-bit integral variants hold.
constexpr double kInt32Bound = 2147483647.0;
// Whole numbers up to this are exact in single precision.
constexpr double kFloatExactBound = 16777216.0;
// Cost grids: 10^-k for k up to this; the largest cost in grid steps times the node count
// must stay below the range, and a cost may lie this many steps off the grid.
constexpr int32_t kCostGridDigits = 9;
constexpr double kCostGridRange = 0x1p45;
constexpr double kCostGridSlack = 1e-6;
// Without a grid, the scaling loops run down to this share of the largest cost (over n).
constexpr double kRealCostResolution = 0x1p-32;

bool fitsInt32(double value) { return std::fabs(value) <= kInt32Bound; }

// Runs the cost-scaling instance of the given storage types on the problem.
template <class Node, class Residual, class Price>
int32_t runCostScaling(MinCostFlowProblem& problem, const MinCostFlowOptions& options) {
    CostScalingSolver<Node, Residual, Price> solver(problem);
    if (!solver.solve(options)) return MinCostFlowStatus::Infeasible;
    problem.flow.assign(solver.flow.begin(), solver.flow.end());
    problem.reducedCost.assign(solver.reducedCost.begin(), solver.reducedCost.end());
    problem.potential.assign(solver.prices.begin(), solver.prices.end());
    problem.iterationCount = solver.scanCount / std::max(solver.logDivisor, 1) + 1;
    return solver.optimalityProven ? MinCostFlowStatus::Optimal : MinCostFlowStatus::NotProven;
}

// Runs the contraction-scaling instance of the given storage types on the problem.
template <class Node, class Flow>
int32_t runContractionScaling(MinCostFlowProblem& problem, const MinCostFlowOptions& options) {
    ContractionScalingSolver<Node, Flow> solver(problem);
    if (!solver.solve(options)) return MinCostFlowStatus::Infeasible;
    problem.flow.assign(solver.flow.begin(), solver.flow.begin() + problem.arcCount);
    problem.reducedCost = solver.exportReducedCosts();
    problem.potential = solver.exportPotentials();
    problem.potential.resize(size_t(problem.nodeCount));  // without the artificial root
    problem.iterationCount = solver.iterationCount / 10 + 1;
    return MinCostFlowStatus::Optimal;
}

}  // namespace

void MinCostFlowRun::checkStop() const {
    if (control && control->isStopRequested()) throw ConOptimizationTeminationException();
    if (control && control->elapsedSeconds() >= maxTime) throw TimeLimitException();
    if (isCtrlCPressed()) throw CtrlCException();
}

void MinCostFlowRun::warn(const std::string& text) const {
    if (logger) logger->writeLine("[WARN ] " + text);
}

void ArrayStats::measure(const std::vector<double>& values) {
    nonzeroCount = 0;
    sum = 0.0;
    max = -DBL_MAX;
    min = DBL_MAX;
    for (double v : values) {
        if (v != 0.0) ++nonzeroCount;
        sum += v;
        if (v > max) max = v;
        if (v < min) min = v;
    }
}

bool isIntegral(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return v == std::trunc(v); });
}

double findCostGrid(const std::vector<double>& costs, int32_t nodes) {
    if (isIntegral(costs)) return 1.0;
    double largest = 0.0;
    for (double c : costs) largest = std::max(largest, std::fabs(c));
    double scale = 1.0;
    for (int32_t digits = 1; digits <= kCostGridDigits; ++digits) {
        scale *= 10.0;
        // Reduced costs must resolve a fraction of a grid step at prices of path lengths.
        if (!(largest * scale * double(nodes) <= kCostGridRange)) break;
        const bool onGrid = std::all_of(costs.begin(), costs.end(), [scale](double c) {
            const double steps = c * scale;
            return std::fabs(steps - std::nearbyint(steps)) <= kCostGridSlack;
        });
        if (onGrid) return 1.0 / scale;
    }
    return 0.0;
}

double MinCostFlowProblem::stoppingEpsilon(int32_t nodes) const {
    const double n = double(std::max(nodes, 1));
    if (costGrid == 1.0) return 1.0 / n;
    if (costGrid > 0.0) return 0.5 * costGrid / n;
    // No grid: far below any difference the tolerances of the solve can see; the explicit
    // optimality tests decide.
    const double largest = std::max(std::fabs(costStats.max), std::fabs(costStats.min));
    return std::max(largest, 1e-300) * kRealCostResolution / n;
}

MinCostFlowProblem::MinCostFlowProblem(std::span<const int32_t> tails, std::span<const int32_t> heads,
                                       std::span<const double> lowerBounds,
                                       std::span<const double> upperBounds,
                                       std::span<const double> costs,
                                       std::span<const double> supplyEntries)
    : MinCostFlowProblem(tails, heads, std::vector<double>(lowerBounds.begin(), lowerBounds.end()),
                         std::vector<double>(upperBounds.begin(), upperBounds.end()),
                         std::vector<double>(costs.begin(), costs.end()),
                         std::vector<double>(supplyEntries.begin(), supplyEntries.end())) {}

MinCostFlowProblem::MinCostFlowProblem(std::span<const int32_t> tails, std::span<const int32_t> heads,
                                       std::vector<double>&& lowerBounds, std::vector<double>&& upperBounds,
                                       std::vector<double>&& costs, std::vector<double>&& supplyEntries) {
    const size_t m = tails.size();
    if (heads.size() != m || lowerBounds.size() != m || upperBounds.size() != m || costs.size() != m)
        throw ArgumentOutOfRangeException();
    const int64_t nodes = int64_t(supplyEntries.size());
    if (nodes > int64_t(INT32_MAX) - 1) throw ArgumentOutOfRangeException();
    const auto outside = [nodes](int32_t v) { return v < 0 || v >= nodes; };
    if (std::any_of(tails.begin(), tails.end(), outside) || std::any_of(heads.begin(), heads.end(), outside))
        throw ArgumentOutOfRangeException();

    lower = std::move(lowerBounds);
    capacity = std::move(upperBounds);
    cost = std::move(costs);
    supplies = std::move(supplyEntries);
    network.build(tails, heads);
    network.scatterArcArrays(lower.data(), capacity.data(), cost.data());
    shiftLowerBounds();
}

void MinCostFlowProblem::shiftLowerBounds() {
    arcCount = network.arcCount;
    lowerBoundCost = 0.0;
    lowerBoundsShifted = std::any_of(lower.begin(), lower.end(), [](double l) { return l > 0.0; });
    if (!lowerBoundsShifted) {
        nodeCount = int32_t(supplies.size());
    } else {
        nodeCount = network.nodeCount;
        for (int32_t v = 0; v < nodeCount; ++v) supplies[size_t(v)] -= network.netInflow(v, lower.data());
        for (int32_t a = 0; a < arcCount; ++a) {
            capacity[size_t(a)] -= lower[size_t(a)];
            lowerBoundCost += cost[size_t(a)] * lower[size_t(a)];
        }
    }
    for (int32_t v = 0; v < nodeCount; ++v) {
        const double s = supplies[size_t(v)];
        if (s > 0.0) {
            ++demandNodeCount;
            flowBound += s;
            lastDemandNode = v;
        } else if (s < 0.0) {
            ++supplyNodeCount;
            lastSupplyNode = v;
        }
    }
}

void MinCostFlowProblem::analyze() {
    capacityStats.measure(capacity);
    capacitiesIntegral = isIntegral(capacity) && (!lowerBoundsShifted || isIntegral(lower));
    supplyStats.measure(supplies);
    costStats.measure(cost);
    costGrid = findCostGrid(cost, std::max(network.nodeCount, 1));
    if (std::fabs(supplyStats.sum) > 1e-6) status = MinCostFlowStatus::Infeasible;
    preprocess();
}

void MinCostFlowProblem::preprocess() {
    if (capacityStats.max >= DBL_MAX && costStats.min < 0.0) {
        std::vector<int32_t> tails, heads;
        std::vector<double> lengths;
        for (int32_t a = 0; a < arcCount; ++a) {
            if (capacity[size_t(a)] < DBL_MAX) continue;
            tails.push_back(network.tails[size_t(a)]);
            heads.push_back(network.heads[size_t(a)]);
            lengths.push_back(cost[size_t(a)]);
        }
        if (std::any_of(lengths.begin(), lengths.end(), [](double c) { return c < 0.0; })) {
            FlowNetworkN32 uncapped;
            uncapped.build(tails, heads);
            uncapped.scatterArcArrays(lengths.data());
            if (!findNegativeCycle(uncapped, lengths.data(), 1e-6).empty()) {
                status = MinCostFlowStatus::Unbounded;
                return;
            }
        }
    }
    if (capacityStats.max >= flowBound)
        uncappedArcCount = int32_t(std::count_if(capacity.begin(), capacity.end(),
                                                 [this](double c) { return c >= flowBound; }));
    if (costStats.min >= 0.0 && capacityStats.max > flowBound) {
        unclampedCapacity = capacity;
        for (double& c : capacity) c = std::min(c, flowBound);
    }
}

int32_t MinCostFlowProblem::solve(const MinCostFlowOptions& options) {
    startTicks = platform::tickCount();
    if (status != MinCostFlowStatus::NotSolved) return status;
    analyze();
    if (status != MinCostFlowStatus::NotSolved) return status;

    int32_t outcome;
    if (options.method < 0) outcome = solveAuto(options);
    // Contraction scaling negates costs inside; it takes only costs that are not negative.
    else if (options.method == 0 && costStats.min >= 0.0) outcome = solveContractionScaling(options);
    else outcome = solveCostScaling(options);
    status = outcome;
    if (status != MinCostFlowStatus::Optimal && status != MinCostFlowStatus::NotProven) return status;

    flow.resize(size_t(arcCount), 0.0);
    // Nodes without arcs (beyond the network's nodes) keep potential 0.
    potential.resize(supplies.size(), 0.0);
    finishSolution();
    if (lowerBoundsShifted)
        for (int32_t a = 0; a < arcCount; ++a) flow[size_t(a)] += lower[size_t(a)];
    objective = 0.0;
    for (int32_t a = 0; a < arcCount; ++a) objective += flow[size_t(a)] * cost[size_t(a)];
    network.gatherArcValues(flow.data());
    network.gatherArcValues(reducedCost.data());
    network.gatherArcBits(basicArcs.data());
    return status;
}

FlowAlgorithm MinCostFlowProblem::chooseAlgorithm() const {
    if (flowBound == 0.0) return FlowAlgorithm::ZeroSupplyTest;
    const int64_t k = (int64_t(demandNodeCount) + supplyNodeCount) / 2;
    if (flowBound <= capacityStats.max && uncappedArcCount == arcCount && k * k < arcCount / 2 &&
        costStats.min >= 0.0)
        return FlowAlgorithm::Transportation;
    // Contraction scaling negates costs inside; it takes only costs that are not negative.
    if (capacitiesIntegral && demandNodeCount + supplyNodeCount == 2 && costStats.min >= 0.0)
        return FlowAlgorithm::ContractionScaling;
    return FlowAlgorithm::CostScaling;
}

int32_t MinCostFlowProblem::solveAuto(const MinCostFlowOptions& options) {
    const FlowAlgorithm algorithm = chooseAlgorithm();
    if (algorithm == FlowAlgorithm::Transportation) return solveTransportation(options);
    if (algorithm == FlowAlgorithm::ZeroSupplyTest) {
        flow.assign(size_t(arcCount), 0.0);
        potential.assign(size_t(nodeCount), 0.0);
        reducedCost = cost;
        // The test may cancel a cycle in the arrays it is given: it works on copies, so a
        // failed test leaves the problem as it was for the cost-scaling solve below.
        std::vector<double> residual = capacity;
        std::vector<double> testFlow = flow;
        const double eps = double(nodeCount) * std::fabs(costStats.max) + 10.0;
        if (!network.findFeasiblePrices(reducedCost.data(), potential, residual.data(), testFlow.data(),
                                        eps, 100000)) {
            algorithmUsed = "zero-supply test";
            return MinCostFlowStatus::Optimal;
        }
        // Some capacitated cycle has negative cost (an uncapacitated one was found by the
        // analysis): cost scaling finds the best circulation.
    }
    if (algorithm == FlowAlgorithm::ContractionScaling) return solveContractionScaling(options);
    return solveCostScaling(options);
}

bool MinCostFlowProblem::integralStorageFits() const {
    if (!capacitiesIntegral) return false;
    if (!std::all_of(capacity.begin(), capacity.end(), fitsInt32)) return false;
    const double bound = flowBound + 1.0;
    if (bound != std::trunc(bound) || !fitsInt32(bound)) return false;
    return std::all_of(supplies.begin(), supplies.end(),
                       [](double s) { return s == std::trunc(s) && fitsInt32(s); });
}

CostScalingVariant MinCostFlowProblem::chooseCostScalingVariant(const MinCostFlowOptions& options) const {
    const int32_t n = nodeCount;
    const bool narrowNodes = n <= kMaxN16Nodes;
    if (!integralStorageFits()) return narrowNodes ? CostScalingVariant::N16R : CostScalingVariant::N32R;
    // The capacities as the analysis left them (clamped to the flow bound when no cost is
    // negative).
    const double largest = capacity.empty() ? 0.0 : *std::max_element(capacity.begin(), capacity.end());
    const bool narrowCapacities = largest < kN16CapacityBound;
    if (!narrowNodes) return narrowCapacities ? CostScalingVariant::N32S : CostScalingVariant::N32I;
    // Single-precision prices only for whole costs that a float holds exactly; finer costs
    // need the resolution of double prices to be proven optimal.
    const double largestCost = std::max(std::fabs(costStats.max), std::fabs(costStats.min));
    if (costGrid != 1.0 || !(largestCost <= kFloatExactBound)) return CostScalingVariant::N16I;
    if (narrowCapacities) return CostScalingVariant::N16S;
    const uint32_t arcsPerNode = n > 0 ? uint32_t(arcCount) / uint32_t(n) : 0u;
    return arcsPerNode < uint32_t(std::max(options.denseVariantArcsPerNode, 0)) ? CostScalingVariant::N16I
                                                                                : CostScalingVariant::N16D;
}

const char* variantName(CostScalingVariant variant) {
    static constexpr const char* kNames[] = {"N16S", "N32S", "N16D", "N16I", "N32I", "N16R", "N32R"};
    return kNames[int(variant)];
}

const char* variantName(ContractionScalingVariant variant) {
    static constexpr const char* kNames[] = {"N16I", "N32I", "N16R", "N32R"};
    return kNames[int(variant)];
}

int32_t MinCostFlowProblem::solveCostScaling(const MinCostFlowOptions& options) {
    const CostScalingVariant variant = chooseCostScalingVariant(options);
    algorithmUsed = std::string("cost scaling ") + variantName(variant);
    switch (variant) {
    case CostScalingVariant::N16S: return runCostScaling<NodeN16, uint16_t, float>(*this, options);
    case CostScalingVariant::N32S: return runCostScaling<NodeN32, uint16_t, double>(*this, options);
    case CostScalingVariant::N16D: return runCostScaling<NodeN16, int32_t, float>(*this, options);
    case CostScalingVariant::N16I: return runCostScaling<NodeN16, int32_t, double>(*this, options);
    case CostScalingVariant::N32I: return runCostScaling<NodeN32, int32_t, double>(*this, options);
    case CostScalingVariant::N16R: return runCostScaling<NodeN16, double, double>(*this, options);
    case CostScalingVariant::N32R: return runCostScaling<NodeN32, double, double>(*this, options);
    }
    return MinCostFlowStatus::Infeasible;
}

ContractionScalingVariant MinCostFlowProblem::chooseContractionScalingVariant() const {
    const bool narrowNodes = nodeCount <= kMaxContractionN16Nodes;
    if (integralStorageFits()) return narrowNodes ? ContractionScalingVariant::N16I : ContractionScalingVariant::N32I;
    return narrowNodes ? ContractionScalingVariant::N16R : ContractionScalingVariant::N32R;
}

int32_t MinCostFlowProblem::solveContractionScaling(const MinCostFlowOptions& options) {
    const ContractionScalingVariant variant = chooseContractionScalingVariant();
    algorithmUsed = std::string("contraction scaling ") + variantName(variant);
    switch (variant) {
    case ContractionScalingVariant::N16I: return runContractionScaling<NodeN16, int32_t>(*this, options);
    case ContractionScalingVariant::N32I: return runContractionScaling<NodeN32, int32_t>(*this, options);
    case ContractionScalingVariant::N16R: return runContractionScaling<NodeN16, double>(*this, options);
    case ContractionScalingVariant::N32R: return runContractionScaling<NodeN32, double>(*this, options);
    }
    return MinCostFlowStatus::Infeasible;
}

void MinCostFlowProblem::finishSolution() {
    // Room up to the arcs' own capacities: an arc at the flow bound it was clamped to is no
    // arc at its bound for the basis.
    const std::vector<double>& bounds = unclampedCapacity.empty() ? capacity : unclampedCapacity;
    std::vector<double> room(static_cast<size_t>(arcCount));
    for (int32_t a = 0; a < arcCount; ++a) room[size_t(a)] = bounds[size_t(a)] - flow[size_t(a)];
    BasisBuilder builder(*this, cost, room, flow, potential, run.primalTolerance, run.dualTolerance,
                         flowBound);
    builder.run();
    // The certified prices and the checked basis prove the flow optimal, whatever the
    // algorithm could show itself.
    status = builder.pricesRepaired && builder.basisVerified ? MinCostFlowStatus::Optimal
                                                              : MinCostFlowStatus::NotProven;
    basicArcs = builder.basicArcBits();
    basicNodes = builder.rootNodes();
    // Rows of nodes that no arc touches are basic too (their rows are empty).
    for (int32_t v = network.nodeCount; v < int32_t(supplies.size()); ++v) basicNodes.push_back(v);
    reducedCost.resize(size_t(arcCount));
    for (int32_t a = 0; a < arcCount; ++a)
        reducedCost[size_t(a)] = potential[size_t(network.tails[size_t(a)])] + cost[size_t(a)] -
                                 potential[size_t(network.heads[size_t(a)])];
}

void MinCostFlowProblem::logIteration(int32_t iteration, double objectiveValue, double dualInfeasibility,
                                      double primalInfeasibility, double seconds) const {
    if (run.iterationLog) run.iterationLog(iteration, objectiveValue, dualInfeasibility, primalInfeasibility, seconds);
}

}  // namespace Tarvo
