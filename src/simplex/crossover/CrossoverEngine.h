#pragma once
// Crossover from a primal-dual pair that is not basic (an interior-point solution) to a
// basic solution. Nonbasic variables strictly between their bounds (superbasic, status 4)
// are pushed one at a time to a bound or into the basis (primal pushes); basic variables
// with a significant reduced cost are pushed out of the basis (dual pushes). Between cycles
// of pushes the basis is refactorised and values recomputed from it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "simplex/SimplexEngine.h"
#include "simplex/crossover/PushRatioTests.h"

namespace Tarvo {

class CompressedSparseMatrix;

// Adaptive choice of the LU pivot threshold (simplex real 21): when it starts at 0, windows
// of updates are timed at 0.01, 0.1 and 0.3 and the fastest level is kept.
struct PivotToleranceTuner {
    void reset(ParameterTable& params);
    void update(ParameterTable& params, int updates);

    int32_t levels = 3;
    double levelValue[3] = {0.01, 0.1, 0.3};
    int32_t windowIterations = 2000;
    int32_t warmupIterations = 5000;
    bool done = false;
    double timePerIteration[3] = {0.0, 0.0, 0.0};
    int32_t windowCount = -1;
    int32_t totalIterations = 0;
    int64_t windowStart = 0;
    int64_t lastTime = 0;
};

// The settings of a run that stay fixed while it lasts, read from the snapshot at its start.
struct CrossoverSettings {
    void read(const ParameterTable& parameters);

    int32_t updateErrorBound = 50;      // updates beyond which a small pivot refactorises
    int32_t phaseOrder = -1;            // 1: dual pushes first
    bool simplePushDirection = false;   // the direction of a primal push by relaxed ratio only
    bool centralSetsOff = false;
    double smallPivot = 1e-9;           // smallest usable pivot magnitude
    double infiniteStep = 1e80;
};

// Which crash polishing a crossover start runs, from the pushes it would otherwise need.
struct PolishingChoice {
    bool dual = false;
    bool primal = false;
};
PolishingChoice choosePolishing(int primalPushes, int dualPushes, int rows, int columns,
                                const ParameterTable& parameters);

class CrossoverEngine : public SimplexEngine {
public:
    // Variant 0 starts from the incoming basis, variant 1 builds one by column selection.
    CrossoverEngine(int rowCount, int columnCount, int variant = 1);
    ~CrossoverEngine() override;

    // Never returns: CannotFindEnteringVarException or CannotFindLeavingVarException end a
    // finished run (the problem's costs and bounds restored, values and statuses basic);
    // other exceptions end it with the costs and bounds restored and the state reached.
    [[noreturn]] void run(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor,
                          SimplexMatrix& matrix, SolveStatistics& workspace, ParameterTable& parameters,
                          RunControl* runControl, const SolverLogger& logger);

    // Status byte of a nonbasic variable from its value, reduced cost and bounds.
    static uint8_t classifyStatus(double x, double d, double l, double u);
    // A nonbasic variable further inside its bounds than the tolerance and its reduced cost.
    static bool wantsPrimalPush(double x, double d, double l, double u, double tolerance) {
        const double delta = std::min(u - x, x - l);
        return delta > tolerance && delta > std::fabs(d);
    }
    // A basic variable whose reduced cost exceeds the tolerance and its room towards the
    // bound the reduced cost points at.
    static bool wantsDualPush(double x, double d, double l, double u, double tolerance) {
        const double delta = d > 0.0 ? x - l : u - x;
        return std::fabs(d) > tolerance && std::fabs(d) > delta;
    }

    // Optional crash polishing of the incoming duals and primals.
    void polishStart(ProblemData& problem, ModelResult& result, const ParameterTable& parameters,
                     const SolverLogger& logger);
    // Which variables start basic (variant 0: the incoming ones; variant 1: by selection).
    virtual void chooseStartBasis(ProblemData& problem, ModelResult& result, const ParameterTable& parameters,
                                  const SolverLogger& logger);
    // The slack basis with the columns at the bounds their values name (classifyStatus).
    void slackStart(const ProblemData& problem, ModelResult& result) const;
    // After the first factorisation: the basic values recomputed from the nonbasic ones (left
    // in the result) stay within their bounds up to the size of the point's values.
    bool startBasisCarriesPoint(const std::vector<double>& point);

    // The LU start's selection of independent columns (the selector of the LU start).
    virtual int selectStartColumns(const CompressedSparseMatrix& a, uint8_t* rowCovered, uint8_t* candidate,
                                   const uint8_t* allows, const ParameterTable& parameters,
                                   const SolverLogger& logger);

    // Primal ratio test of the entering variable in direction +1 or -1 along the transformed
    // column w (basis positions); false when the variable can move without limit.
    bool primalRatioTest(int direction, const PackedVector& w, PushRecord& record);

    void rebuildPushLists();
    void primalPushPhase();
    void dualPushPhase();
    bool nextDualPushCandidate(int& position, int& variable);
    // Free nonbasic variables away from 0 get a temporary bound of 0 and become superbasic.
    bool boundFreeVariables();

    // ---- State (public so that owners and tests can read and prepare it) ----
    int32_t variant;
    CrossoverSettings settings;
    std::vector<RatioCandidate> ratioCandidates;
    std::vector<RatioCandidate> tinyRatioCandidates;
    int32_t ratioCandidateCount = 0;
    int32_t tinyRatioCandidateCount = 0;
    std::vector<std::pair<int32_t, double>> primalPushList;
    int32_t primalScanPos = 0;
    int32_t dualScanPos = 0;
    std::vector<uint8_t> dualPushSet;
    PivotToleranceTuner toleranceTuner;
    int32_t primalPushesLeft = 0;
    int32_t dualPushesLeft = 0;
    bool dualSecondPass = false;
    std::vector<uint8_t> centralRows;
    std::vector<uint8_t> centralColumns;
    std::unique_ptr<DualPushRatioTest> dualRatioTest;
    // Superbasic variables that no ratio test can move (both bounds beyond half the infinite
    // step and nothing blocking): given up for the rest of the run.
    std::vector<uint8_t> unpushable;
    // Consecutive cycles that ended without a push and without a pivot.
    int32_t idleCycles = 0;

private:
    [[noreturn]] void mainLoop();
    // After a phase ended without a candidate: true when the run ends (the solution is then
    // finished on the restored problem), else the cycle goes on without refactorisation.
    bool endsRun(int iterationsBefore);
    // The refactorisation at the end of a cycle, with repair and history fallback.
    void refactorizeCycle();
    // Entries of variable j's column (1 for a slack).
    int columnLength(int j) const;
    bool isFree(int j) const;
};

}  // namespace Tarvo
