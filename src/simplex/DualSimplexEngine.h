#pragma once
// Bounded dual simplex: the dual pricing chooses a primal-infeasible basic variable to leave,
// a bound-flipping ratio test over the pivot row chooses the entering variable, passing
// breakpoints while the dual objective still improves. Variables with infinite bounds get
// temporary artificial boxes; degeneracy is met by tiny cost perturbations, cost shifting of
// the entering variable and random perturbation of degenerate breakpoints.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "simplex/MarkedIndexSet.h"
#include "simplex/SimplexEngine.h"
#include "simplex/pricing/Pricing.h"

namespace Tarvo {

struct BreakpointRecord;
struct DualColumnSubset;
class RowCostBias;

// The ends of a dual run that are not failures, as solveToEnd returns them.
enum class DualRunEnd : int {
    NoLeavingRow,     // CannotFindLeavingVarException: optimal, or unbounded by certificate
    NoEnteringColumn, // CannotFindEnteringVarException: the chosen row proves infeasibility
    AlgorithmSwitch,  // AlgorithmSwitchException: primal passes go on
    Returned          // no end met: only a scripted engine set returns so
};

// Throws the exception that stands for a dual run's end; returns for Returned.
void throwDualRunEnd(DualRunEnd end);

class DualSimplexEngine : public SimplexEngine {
public:
    // Called with a copy of the problem data (saved costs and bounds) when the stall check
    // decides to try a crash start; it may end the solve with AlgorithmSwitchException.
    using CrashSwitch = std::function<void(std::unique_ptr<ProblemData>, DualSimplexEngine&)>;

    DualSimplexEngine(int rowCount, int columnCount);
    ~DualSimplexEngine() override;

    // Solves from the result's basis. Never returns: CannotFindLeavingVarException means no
    // leaving row (optimal, or status 3 by certificate); CannotFindEnteringVarException no
    // entering variable for the chosen row (status 2 with strict pivots or when the row
    // certificate succeeded); AlgorithmSwitchException asks the caller to continue with primal
    // passes; termination and numerical exceptions pass on. Costs and bounds are restored.
    [[noreturn]] void solve(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor,
                            SimplexMatrix& matrix, SolveStatistics& workspace, ParameterTable& parameters,
                            RunControl* runControl, const SolverLogger& logger, double perturbationFactor);
    // The same run, its three ends returned instead of thrown (throwing costs more than a
    // short warm run's iterations); termination and numerical exceptions pass on.
    DualRunEnd solveToEnd(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor,
                          SimplexMatrix& matrix, SolveStatistics& workspace, ParameterTable& parameters,
                          RunControl* runControl, const SolverLogger& logger, double perturbationFactor);

    void setCrashSwitch(CrashSwitch fn) { crashSwitch_ = std::move(fn); }

    // Box of the problem bounds of variable j from its saved bounds and status.
    void resetBounds(int j);
    // The first breakpoint (in ascending Harris ratio) at which the slopes reach target.
    int passBreakpoints(double target);

    int32_t scanPosition = -1;
    uint8_t freeNonbasicSeen = 0;
    double lastObjective = -1e100;
    int32_t lastCheckIteration = -10000;
    int32_t stallCount = 0;
    std::deque<int32_t> infeasibilityHistory;
    std::shared_ptr<DualPricing> pricing;
    MarkedIndexSet flipSet;
    BreakpointRecord* breakpoints = nullptr;
    int32_t breakpointCount = -1;
    double delta = 0.0;
    uint8_t* boxed = nullptr;
    uint8_t useCurrentBounds = 1;
    std::unique_ptr<DualWorkStats> workStats;
    std::unique_ptr<RowCostBias> rowCostBias;
    std::unique_ptr<DualColumnSubset> columnSubset;
    double subsetLimit = 0.0;
    double accumulatedChange = 0.0;
    double largestStep = 0.0;
    double largestRowEntry = 0.0;
    double boxSize = 1e8;
    double perturbationFactor = 1.0;
    int32_t perturbationCountdown = 0;
    uint8_t infiniteBoundInUse = 0;

private:
    // Sets up the run's pricing and records after the start check, then runs the passes.
    void runPassLoop(double factorGiven);
    // The passes: returns when a pass starts optimal or its iterations find no leaving row
    // (and need no refactorisation to go on); the other ends are thrown.
    void passLoop();
    void iterationLoop();
    bool chooseLeavingRow();
    bool ratioTest();
    bool timedChooseLeavingRow();
    bool timedRatioTest();
    void collectBreakpoints(const PackedVector& v, int offset);
    void perturbBreakpoints(int f);
    double updateDuals(const PackedVector& v, int offset, UnpackedVector& flips);
    void flipBounds();
    void perturbCosts();
    void checkStall();
    void raiseVariableMultipliers(const PackedVector& column);
    bool rowProduct(const PackedVector& rho, PackedVector& row);
    double boundRangeInUse(int j) const;

    CrashSwitch crashSwitch_;
    bool stallCheckEnabled_ = false;
    bool recomputeCosts_ = true;
    bool subsetActive_ = false;
};

}  // namespace Tarvo
