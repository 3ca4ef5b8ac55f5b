#pragma once
// The normalised min-cost-flow problem every algorithm of the engine solves, its tuning
// options, and the view of the run that a solve reads (stop requests, time limit,
// tolerances, the iteration log).
//
// Conventions: supplies[v] is the net inflow (inflow minus outflow) the flow must bring to
// node v, positive at receiving nodes; reduced costs are cost + potential(tail) -
// potential(head), and the potentials are the duals of the node rows. Per-arc vectors are
// in network order while a solve runs and in input (caller) order in its results.
#include <cfloat>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "netflow/FlowNetwork.h"

namespace Tarvo {

class RunControl;
class SolverLogger;

// Tuning values of the algorithms, read once per solve. Each solver copies the record.
struct MinCostFlowOptions {
    int32_t maxPasses = 100;              // cost scaling: at most this many epsilon rounds
    double fixFactorStartCap = 10.0;      // arc-fixing factor starts at min(this, sqrt(n))
    int32_t firstFixingPass = 3;          // rounds from this one refine on sub-networks
    double fixFactorCap = 10.0;           // bound of the factor after a stall reduction
    int32_t firstReductionPass = 12;      // network shrinking: rounds r >= this with
    int32_t reductionPeriod = 3;          //   r mod reductionPeriod = 1
    int32_t fixFactorStallPasses = 5;     // unchanged-factor rounds that count as a stall
    double fixFactorDivisor = 2.0;        // the stall reduction divides the factor by this
    double pruneArcsPerNode = 30.0;       // sub-networks with fewer kept arcs per node are pruned
    double fixFactorGrowth = 1.5;         // factor growth after a violating fixed arc
    double priceUpdateDivisor = 3.0;      // later refines: bulk relabel every n / this scans
    double reductionFraction = 0.001;     // network shrinking: share of n of violations summed
    double childScanRatio = 0.03;         // contraction scaling: boundary-log scan choice
    int32_t quietPasses = 5;              // contraction scaling: quiet early passes
    int32_t firstOptimalityTestPass = 15; // optimality test in every round from this one
    int32_t firstHalvingCheckPass = 11;   // epsilon tightening from this round on
    int32_t denseVariantArcsPerNode = 200;// integral data with this many arcs per node: N16D
    int32_t denseArcsPerNode = 100;       // dense loop arrangement of bulk relabel, tightening
    int32_t degeneratePivotLimit = 100;   // contraction scaling: degenerate pivots allowed
    int32_t normalisationInterval = 200000; // contraction scaling: iterations between price shifts
    int32_t method = -1;                  // -1 automatic, 0 contraction scaling, 1 cost scaling
    bool capTerminalArcs = false;         // cost scaling: cap arcs of pure sources and sinks
    int32_t earlyPasses = 5;              // contraction scaling: passes with the early factor
    double quietSeconds = 5.0;            // contraction scaling: see quietPasses
    int32_t contractionStartPass = 2;     // contraction scaling: first pass that may contract
    double contractionFraction = 0.186;   // contraction scaling: share of far arcs to contract
};

// What a solve sees of the run that started it. Every member may be left at its default:
// no run control never stops, no logger writes nothing.
struct MinCostFlowRun {
    const RunControl* control = nullptr;  // stop requests and the run's start tick
    double maxTime = DBL_MAX;             // seconds of the run ("MaxTime")
    double primalTolerance = 1e-6;        // "SPX/PrimalTolerance"
    double dualTolerance = 1e-6;          // "SPX/DualTolerance"
    SolverLogger* logger = nullptr;       // warnings
    // One progress line: iteration, objective, dual and primal infeasibility, seconds.
    std::function<void(int32_t, double, double, double, double)> iterationLog;

    // Raises ConOptimizationTeminationException on a stop request of the run or a peer,
    // TimeLimitException once the run's seconds reach maxTime, CtrlCException after Ctrl-C.
    void checkStop() const;
    // Writes "[WARN ] " and the text through the logger.
    void warn(const std::string& text) const;
};

// Count, sum and extremes of one per-arc or per-node array.
struct ArrayStats {
    std::string label;
    int32_t nonzeroCount = 0;  // entries other than 0 (NaN counts)
    double sum = 0.0;
    double max = -DBL_MAX;
    double min = DBL_MAX;

    explicit ArrayStats(std::string name = {}) : label(std::move(name)) {}
    // Recomputes the block over the values (NaN changes neither extreme).
    void measure(const std::vector<double>& values);
};

// True when every entry equals its truncation toward zero (NaN gives false).
bool isIntegral(const std::vector<double>& values);

// The grid the costs lie on: 1 for whole costs, else the largest 10^-k (k from 1 to 9) of
// which every cost is a whole multiple to within 1e-6 of a step, where the largest cost is
// at most 2^45 steps over the node count; 0 when there is none. Every cycle then costs a
// whole multiple of the grid, so a flow whose cycles cost more than minus one step is optimal.
double findCostGrid(const std::vector<double>& costs, int32_t nodes);

// Outcome codes of a solve.
namespace MinCostFlowStatus {
enum : int32_t {
    Optimal = 0,
    Infeasible = 1,
    Unbounded = 2,
    NotSolved = 3,
    // A feasible flow whose optimality the basis recovery could not prove.
    NotProven = 4
};
}

// The seven storage variants of the cost-scaling solver: node index width (N16 uint16_t,
// N32 int32_t) and residual type (S uint16_t, D and I int32_t, R double); prices are float
// in N16S and N16D and double in the others.
enum class CostScalingVariant { N16S, N32S, N16D, N16I, N32I, N16R, N32R };

// The four storage variants of the contraction-scaling solver: node index width and flow
// type (I int32_t, R double).
enum class ContractionScalingVariant { N16I, N32I, N16R, N32R };

// The algorithms the automatic choice picks between.
enum class FlowAlgorithm { ZeroSupplyTest, Transportation, ContractionScaling, CostScaling };

// Tags of the storage variants ("N16S" ...).
const char* variantName(CostScalingVariant variant);
const char* variantName(ContractionScalingVariant variant);

class MinCostFlowProblem {
public:
    // Arcs in input order (tails, heads, lower bounds, upper bounds, costs; equal lengths)
    // and one supply entry per node. Node numbers must lie in [0, supplies.size()); a
    // violation raises ArgumentOutOfRangeException. Positive lower bounds are shifted into
    // the supplies. status = NotSolved.
    MinCostFlowProblem(std::span<const int32_t> tails, std::span<const int32_t> heads,
                       std::span<const double> lowerBounds, std::span<const double> upperBounds,
                       std::span<const double> costs, std::span<const double> supplyEntries);
    // The same, taking over the caller's arrays instead of copying them.
    MinCostFlowProblem(std::span<const int32_t> tails, std::span<const int32_t> heads,
                       std::vector<double>&& lowerBounds, std::vector<double>&& upperBounds,
                       std::vector<double>&& costs, std::vector<double>&& supplyEntries);

    // Statistics, integrality flag, the clamp of capacities to the flow bound when no cost is
    // negative, and the two quick outcomes: unbalanced supplies (Infeasible) and a negative
    // cycle of uncapacitated arcs (Unbounded).
    void analyze();

    // Analyses, runs the algorithm `options.method` selects and finishes the solution
    // (basis, reduced costs, lower bounds added back, results in input order). Returns the
    // status, also left in `status`; a problem is solved once. Stops leave by exception.
    int32_t solve(const MinCostFlowOptions& options);

    // The epsilon the scaling loops stop below on a network of `nodes` nodes: 1/n for whole
    // costs and half a grid step over n for costs on a finer grid (an epsilon-optimal flow
    // is then optimal); without a grid 2^-32 of the largest cost over n, where only an
    // explicit optimality test proves the flow.
    double stoppingEpsilon(int32_t nodes) const;

    // The algorithm the automatic choice takes for the analysed problem.
    FlowAlgorithm chooseAlgorithm() const;
    // The cost-scaling variant for the analysed problem.
    CostScalingVariant chooseCostScalingVariant(const MinCostFlowOptions& options) const;
    // The contraction-scaling variant: integral when every capacity, supply and the flow
    // bound + 1 fit int32; 16-bit nodes up to 65514 nodes (the root makes one more).
    ContractionScalingVariant chooseContractionScalingVariant() const;

    // Algorithm entries: 0 on success (flow, potential, reducedCost written in network
    // order), otherwise a status code.
    int32_t solveAuto(const MinCostFlowOptions& options);
    int32_t solveCostScaling(const MinCostFlowOptions& options);
    // Contraction scaling, for costs that are not negative.
    int32_t solveContractionScaling(const MinCostFlowOptions& options);
    // For networks whose arcs all take the whole flow bound and whose costs are not
    // negative: cost scaling on the sender-receiver problem of shortest-path lengths, each
    // pair's flow spread along its path, prices from a repairing price search (falling back
    // to cost scaling on the whole problem when cycle cancelling does not settle). Infeasible
    // when a sender or receiver has no pair.
    int32_t solveTransportation(const MinCostFlowOptions& options);

    // Spanning-forest basis from the flow (still relative to the lower bounds), and the
    // reduced costs of the final potentials. The basis recovery certifies the flow: status
    // Optimal when it proves the flow and basis optimal, NotProven otherwise.
    void finishSolution();

    // One progress line through the run's iteration log.
    void logIteration(int32_t iteration, double objective, double dualInfeasibility,
                      double primalInfeasibility, double seconds) const;

    FlowNetworkN32 network;
    std::vector<double> lower;        // per arc, network order
    std::vector<double> capacity;     // upper - lower when shifted, else upper
    std::vector<double> unclampedCapacity;  // capacity before analyze clamped it (else empty)
    std::vector<double> cost;
    std::vector<double> supplies;     // per node entry given; shifted in place
    std::vector<double> flow;         // results
    std::vector<double> reducedCost;
    std::vector<double> potential;    // one per entry of supplies after a solve
    int32_t supplyNodeCount = 0;      // negative supply entries
    int32_t demandNodeCount = 0;      // positive supply entries
    int32_t lastSupplyNode = 0;
    int32_t lastDemandNode = 0;
    double flowBound = 0.0;           // sum of the positive supply entries
    bool capacitiesIntegral = false;
    double costGrid = 1.0;            // findCostGrid of the costs, set by analyze
    double lowerBoundCost = 0.0;
    bool lowerBoundsShifted = false;
    double zeroTolerance = 1e-8;
    int32_t nodeCount = 0;            // network's when shifted, else supplies.size()
    int32_t arcCount = 0;
    int32_t uncappedArcCount = 0;     // arcs whose capacity reaches flowBound
    int32_t iterationCount = 0;
    ArrayStats capacityStats{"Link cap"};
    ArrayStats costStats{"Weight"};
    ArrayStats supplyStats{"Demand"};
    int32_t status = MinCostFlowStatus::NotSolved;
    int64_t startTicks = 0;
    double objective = 0.0;           // sum of flow * cost after a solve
    std::string algorithmUsed;        // what produced the flow, e.g. "cost scaling N16S"
    MinCostFlowRun run;               // the run of the current solve
    std::vector<uint32_t> basicArcs;  // bit a of word a / 32: arc a is basic
    std::vector<int32_t> basicNodes;  // rows basic in the solution, ascending

private:
    void shiftLowerBounds();
    void preprocess();
    // True when the integral storage variants can hold every capacity, supply and flow.
    bool integralStorageFits() const;
};

// A sender-receiver pair of the transportation solve: the shortest path's length (its arc
// lengths in single precision) and its arcs, network positions from the receiver back.
struct TerminalPair {
    int32_t sender;
    int32_t receiver;
    double length;
    std::vector<int32_t> path;
};

// The searches of the transportation solve: max(1, OpenMP maximum / 2).
int32_t transportationSearchCount(int32_t maxThreads);
// Every pair of a sender and a receiver it reaches, in sender, then receiver order. The
// calling thread's OpenMP count is lowered to the search count while it runs; the run's
// stops are polled before every search.
std::vector<TerminalPair> findTerminalPairs(const MinCostFlowProblem& problem);

}  // namespace Tarvo
