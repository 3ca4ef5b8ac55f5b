#pragma once
// Common base of the simplex-type engines: the bound run objects, the saved costs and bounds,
// the pivot of the current iteration, recovery counters and tolerances, and the operations
// every engine shares (setup with the first factorisation, termination checks, status
// bookkeeping, column loaders, progress lines, certificates and error checks).
//
// Variables are the n columns followed by the m slacks (slack of row i is n + i, its column
// is -e_i). Status bytes are those of the result plus 4: nonbasic strictly between bounds.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "core/Exceptions.h"
#include "model/ModelResult.h"
#include "simplex/KernelProfile.h"
#include "simplex/SimplexLogger.h"
#include "simplex/SimplexSettings.h"
#include "simplex/SolutionHistory.h"

namespace Tarvo {

class BasisSolverAdapter;
class PackedVector;
class ParameterTable;
class ProblemData;
class RunControl;
class SimplexBasisFactor;
class SimplexMatrix;
class SolveStatistics;
class SolverLogger;
class UnpackedVector;

// Which pool vectors the engines use for what.
namespace PoolVector {
enum : int {
    // unpacked
    Select = 0,      // handed to the primal pricing's selection
    Tau = 1,         // second right-hand side of the dual weight update
    Flips = 2,       // bound-flip accumulator of the dual engine
    Unit = 3,        // unit vector of the dual devex framework
    Spare = 4,       // column of the unboundedness certificate
    RowScratch = 5,  // zero scratch of the row products
    SolveWork = 6,   // work vector of every solve
    // packed
    Column = 0,      // entering column, transformed in place
    Row = 1,         // solved row of the basis inverse
    Product = 2,     // row product (pivot row)
    Extra = 3        // cost changes (primal) and subset products (dual)
};
}

class SimplexEngine {
public:
    SimplexEngine(int rowCount, int columnCount);
    SimplexEngine(const SimplexEngine&) = delete;
    SimplexEngine& operator=(const SimplexEngine&) = delete;
    virtual ~SimplexEngine();

    // Binds the run objects and prepares the first basis (factorisation with recovery,
    // optionally the primal and dual values and the measures).
    virtual void setup(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor,
                       SimplexMatrix& matrix, SolveStatistics& workspace, ParameterTable& parameters,
                       RunControl* runControl, const SolverLogger& logger, bool computeSolution);
    // Binds the parameter snapshot and reads the run's settings from it (part of setup).
    void bindParameters(ParameterTable& table);
    // Returns or throws one of the termination exceptions (stop, crossover done, iteration
    // limit, time limit, Ctrl-C, tested in that order).
    virtual void checkTermination();

    // The text is appended to the next progress line only.
    void setLogSuffix(std::shared_ptr<std::string> suffix) { logSuffix = std::move(suffix); }

    // Makes status bytes agree with the current bounds. A nonbasic variable whose saved range
    // is below the primal tolerance is fixed unless it moves its rows across that range
    // (movesRows).
    void normaliseStatuses();
    // The largest |a_ij| of variable j's column (1 for a slack).
    double largestCoefficient(int j) const;
    // Whether variable j moves its rows across its saved range by more than a negligible share
    // of `tolerance` (rangeMovesRows of its range and largest coefficient).
    bool movesRows(int j, double tolerance) const;
    void restoreProblemData(bool markBetween, bool recomputePrimals);
    void restoreCosts();
    void restoreBounds();
    void updateBasisStatus();
    void tightenFactorParameters();
    void loadColumn(PackedVector& out, int j) const;
    void addColumn(UnpackedVector& acc, int j) const;
    void addScaledColumn(UnpackedVector& acc, int j, double s) const;
    void logProgress(bool rateLimited);
    void proveRowInfeasible(int r);
    void proveUnbounded(int j);
    void snapNonbasic();
    void recomputeDuals();
    // Row duals and reduced costs from the basis; basic variables keep reduced costs of at
    // most `tolerance` in magnitude.
    void computeDuals(double tolerance);
    // Basic values from the nonbasic ones (sets the primal residual).
    void recomputePrimals();
    bool checkResidualGrowth();
    // true: continue; false: refactorise now; or throws.
    bool checkPivot(int code, bool& slight);
    bool raisePrimalTolerance();
    // Factorises the current statuses with the given number of repair attempts.
    int factorize(int repairAttempts);
    // Refactorises after a pass; while that fails, tightens the factorisation parameters and
    // goes back to the newest snapshot with the saved costs and bounds. Returns false when
    // the basis had to be recovered that way.
    bool refactorize();
    // The clean end of the engines' pass start: no large infeasibility, residuals below
    // 1e-5 of the tolerances, and no status-4 variable that "pushed free" keeps going.
    bool optimalAtPassStart() const;
    // Pushes the result into the history when it holds no initial snapshot yet, or after a
    // regular refactorisation with residuals below 0.01.
    void snapshotAtPassStart(bool freshStart);
    // The start of an iteration loop: working tolerance from the Harris tolerance raised by the
    // residual, every pool vector cleared, the residual blow-up test.
    void beginIterationLoop(double residual);
    // Counts a FactorizationMajorError; with few factor updates the variable is rejected and
    // the working tolerance raised, with fewer still the factorisation is tightened.
    void reactToMajorError(int variable);
    // One run of an engine's iteration loop inside a pass: true when the loop ended by itself;
    // false after a slight error (counted) or a major factor error (handled for the variable
    // the failed iteration moved, read when the error arrives). Other stops pass on.
    template <typename Loop>
    bool runIterationLoop(Loop&& loop, const int& troubleVariable) {
        try {
            loop();
            return true;
        } catch (SimplexSlightError&) {
            ++slightErrorCount;
        } catch (FactorizationMajorError&) {
            reactToMajorError(troubleVariable);
        }
        return false;
    }
    // Prepares the hyper-sparse solves when the settings ask for it.
    void prepareHyperSparse();
    // The final progress line before an exception leaves an engine.
    void logFinalProgress();
    // Checking build, every few iterations: the basic values agree with B⁻¹(−N x_N) and, with
    // reducedCosts, the reduced costs at a bound agree with c − Aᵀy (the engine's cost
    // shifts included); a disagreement far beyond the tolerances raises InternalCheckException.
    void checkIterationInvariants(bool reducedCosts);
    // The largest relative disagreements themselves.
    double basicValueDisagreement();
    double reducedCostDisagreement();
    bool hasStatus4Variable() const { return result->auxCode > 0; }
    bool noLargeInfeasibility() const {
        return result->sumWidePrimalInfeasibilities < 1e-100 && result->sumWideDualInfeasibilities < 1e-100;
    }
    bool hasPrimalInfeasibility() const {
        return result->numPrimalInfeasibilities > 0 && result->sumPrimalInfeasibilities > 0.0;
    }
    bool hasDualInfeasibility() const;
    double primalTolerance() const { return settings.primalTolerance; }
    // A pivot below 1e-5, and below 1e-5 of the largest entry of its row or column (`scale`),
    // whose primal step exceeds ten times the width of the artificial boxes: the basic values
    // would move further than their tolerances can follow. A pivot that small but alone at its
    // scale (a badly scaled row) passes.
    bool primalStepTooLarge(double pivotMagnitude, double primalStep, double scale) const {
        return std::fabs(primalStep) > 10.0 * settings.boxWidth && pivotMagnitude < 1e-5 * scale;
    }
    double dualTolerance() const { return settings.dualTolerance; }
    // The values a run changes: in the settings and, at once, in the parameter snapshot.
    void setHarrisTolerance(double value);
    void setPivotThreshold(double value);
    void setDropTolerance(double value);
    void setMaxUpdates(int value);
    void setCrashStart(int value);
    // Reads the factorisation parameters again after code outside these setters changed them
    // in the snapshot during the run (the crossover's pivot threshold tuner).
    void rereadFactorSettings();
    int totalVariables() const { return columnCount + rowCount; }

    // ---- State (public so that owners and tests can read and prepare it) ----
    std::unique_ptr<SolutionHistory> history;
    int32_t leavingRow = -1;        // -1 none, -2 the entering variable only flips bound
    int32_t leavingVariable = -1;
    int32_t enteringVariable = -1;
    double leavingSide = 0.0;
    double enteringDirection = 0.0;
    int32_t slightErrorCount = 0;
    int32_t majorErrorCount = 0;
    double pivot = 0.0;
    double step = 0.0;
    int32_t columnCount;
    int32_t rowCount;
    int32_t startIteration = 0;
    int64_t lastLogTicks = 0;
    int64_t setupTicks = 0;
    SimplexBasisFactor* basisFactor = nullptr;
    SimplexMatrix* matrix = nullptr;
    ProblemData* problem = nullptr;
    ModelResult* result = nullptr;
    ParameterTable* parameters = nullptr;  // the snapshot the settings were read from
    SimplexSettings settings;              // read at setup
    RunControl* runControl = nullptr;
    std::unique_ptr<SimplexLogger> logger;
    SolveStatistics* workspace = nullptr;
    KernelProfile* profile = nullptr;     // the run's kernel profile, when one is attached
    double* savedCost = nullptr;
    double* savedUpper = nullptr;
    double* savedLower = nullptr;
    std::shared_ptr<std::string> logSuffix;
    std::mt19937* random = nullptr;
    double logInterval = 0.5;
    double maxPrimalResidualSeen;
    double maxDualResidualSeen;
    uint8_t loggedOnce = 0;
    double workingTolerance = -1.0;
    double workingToleranceMax = 1e-8;

protected:
    // Puts the saved costs and bounds back into the problem data when it goes out of scope.
    // An engine's solve, which always ends by an exception, holds one from its setup on.
    struct SavedDataRestorer {
        SimplexEngine& engine;
        ~SavedDataRestorer() {
            engine.restoreCosts();
            engine.restoreBounds();
        }
    };

    // Nonbasic columns without matrix entries and with a non-zero cost: no row sees where they
    // sit, so moving one changes no other value. At the start of a solve (before setup) such a
    // column with two finite bounds takes the one nearest 0, for a far bound (say 1e20) would
    // widen the measures scaled by the largest value and hide the rows' infeasibilities from
    // the start test.
    static void parkEmptyColumns(const ProblemData& problem, ModelResult& result);
    // At the end of a primal feasible solve (saved costs and bounds back in place) such a
    // column takes the finite bound its cost favours, however small the cost: one within the
    // dual tolerance prices as optimal at either bound, yet times a bound of 1e20 it is no
    // small part of the objective. The measures are taken again when a column moved.
    void placeEmptyColumnsByCost();

    UnpackedVector& unpacked(int k) const;
    PackedVector& packed(int k) const;
    // A uniform draw in [0, 1] from the run's generator.
    double uniform() { return double((*random)()) / 4294967295.0; }
    double lowerOf(int j) const;
    double upperOf(int j) const;

private:
    BasisWork work1_;
    BasisWork work2_;
    int32_t checkedIterations_ = 0;
    std::unique_ptr<BasisSolverAdapter> solver_;  // the factor as the result's recomputations see it
};

}  // namespace Tarvo
