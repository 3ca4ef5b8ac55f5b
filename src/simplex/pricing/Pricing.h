#pragma once
// Pricing interfaces of the simplex engines: which variable enters the basis (primal) and
// which basis row leaves (dual), with the work statistics both sides fill together.
#include <cstdint>
#include <random>

#include "simplex/WorkVectors.h"

namespace Tarvo {

class ModelResult;
struct SimplexSettings;
class ProblemData;
class RowCostBias;
class SimplexBasisFactor;
class SimplexMatrix;

// Marker value of a candidate that is listed but no longer attractive (smallest normal).
constexpr double kRemovedCandidate = 2.2250738585072014e-308;

// The part of the engines' work statistics that the work monitor reads: iterations and work
// of the current pass, the factor sizes kept up to date by the engine, and the flag the
// monitor raises when iterating on costs more than a refactorisation would.
class WorkMonitor {
public:
    WorkMonitor(const SimplexSettings& settings, int columns, int rows);

    // Adds the factor growth of one successful update.
    void addUpdate(double rowEtaLength, double spikeLength, double replacedLength);
    double factorSize() const { return lSize + etaSize + uSize; }

    int32_t passIterations = 0;
    int32_t iterations = 0;
    double smoothedIterationWork = 0.0;
    int32_t loopStarts = 0;
    double passWork = 0.0;
    double smoothedPassWork = 0.0;
    double lSize = 0.0;
    double etaSize = 0.0;
    double uSize = 1.0;
    double sizeAtPassStart = 0.0;
    double elementsAtPassStart = 0.0;
    double bestAverage;
    uint8_t monitorFlag = 0;
    double refactorWeight;  // weight of the refactorisation work in the ratio rule
    double tolerance;       // the ratio rule's allowed rise
    int32_t period;         // iterations between the ratio rule's samples
    int32_t columns;
    int32_t rows;

protected:
    // A new pass of the engine's iteration loop, from the factor's L and U entry counts.
    void startMeasurement(double lEntries, double uEntries);
    // Counts an iteration of work w and applies the absolute and the ratio rule.
    void monitor(double w);
};

// Work and step statistics of one primal engine solve.
class PrimalWorkStats : public WorkMonitor {
public:
    PrimalWorkStats(const SimplexSettings& settings, int columns, int rows);

    void startPeriod(double lEntries, double uEntries);
    void endIteration();

    double selectionWork = 0.0;
    double engineWork = 0.0;
    double pricingWork = 0.0;
    double averageSelection = 0.0;
    double averageEngine = 0.0;
    double averagePricing = 0.0;
    int32_t passes = 0;
    int32_t smallSteps[3] = {0, 0, 0};  // below 100, 10 and 1 times the primal tolerance
    uint8_t repairFlag = 0;
};

// The dual record: selection work plus four accumulators of iteration work (selections of
// the pricing, weight solves, basic-value updates along a dense vector and along the
// entering column; the engine adds its own work to them too).
class DualWorkStats : public WorkMonitor {
public:
    DualWorkStats(const SimplexSettings& settings, int columns, int rows);

    void startPeriod(double lEntries, double uEntries);
    void endIteration();

    double selectionWork = 0.0;
    double work[4] = {0.0, 0.0, 0.0, 0.0};
    double averages[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    int32_t roughUpdates = 0;  // factor updates that answered 1
    uint8_t infiniteBoundInUse = 0;
};

// The four work vectors a primal pricing borrows from the run's pool in an iteration: the
// solved row (packed), the row product (packed), the work vector of the solves (empty) and
// the scratch of the row product (zero).
struct PricingVectors {
    PackedVector* row;
    PackedVector* product;
    UnpackedVector* solveWork;
    UnpackedVector* scratch;
};

// Entering-variable strategy of the primal engine.
class PrimalPricing {
public:
    virtual ~PrimalPricing() = default;
    virtual void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                            ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                            std::mt19937& random) = 0;
    // 1 when the list holds every attractive variable, 0 when only part of them.
    virtual int rebuildCandidates() = 0;
    // The entering variable, -1 for none, -2 when a refresh of the reduced costs is wanted.
    virtual int selectEntering(int previousLeaving, UnpackedVector& work) = 0;
    // leavingRow is -1 after a bound flip; column is the transformed entering column.
    virtual void recordPivotColumn(double pivot, int leavingRow, int entering, int leavingVariable,
                                   const PackedVector& column) = 0;
    // After the factor update; may throw FactorizationMajorError after all updates are done.
    virtual void updateAfterPivot(int leavingRow, int entering, int leavingVariable,
                                  const PricingVectors& vectors) = 0;
    // change holds minus the cost change of basic variables by basis position.
    virtual void updateForCostChange(PackedVector& change, const PackedVector& column,
                                     const PricingVectors& vectors) = 0;
    virtual void resetWeights() = 0;
};

// Leaving-row strategy of the dual engine.
class DualPricing {
public:
    virtual ~DualPricing() = default;
    virtual void initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result,
                            const SimplexSettings& settings, UnpackedVector& workA, UnpackedVector& workB,
                            DualWorkStats* stats, RowCostBias* bias, std::mt19937& random) = 0;
    virtual void resetWeights(UnpackedVector& workA, UnpackedVector& workB) = 0;
    virtual bool rebuildInfeasibilities() = 0;
    virtual int selectLeaving(int previousRow) = 0;
    // rho is row r of the basis inverse (scaled by the leaving side); the entering column
    // arrives by row and leaves transformed (the spike for the update is stored).
    virtual void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                     UnpackedVector& unit, PackedVector& column, double pivot,
                                     int leavingRow, int entering) = 0;
    virtual void finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) = 0;
    // x of the basic variable of each listed row i decreases by step * v_i.
    virtual void updateBasicValues(const UnpackedVector& v, double step, int leavingRow) = 0;
    virtual void updateBasicValuesAlongColumn(const PackedVector& column, double theta,
                                              int leavingRow) = 0;
    virtual void beforeRefactorization() {}
};

// The candidate list of the dual pricing: squared violations by row with the scan cursor.
class DualCandidateList : public PricingWorkList {
public:
    void append(int i, double value) {
        indices[count++] = i;
        values[i] = value;
    }
    void set(int i, double value) {
        if (values[i] == 0.0) indices[count++] = i;
        values[i] = value;
    }
    void markRemoved(int i) {
        if (values[i] != 0.0) values[i] = kRemovedCandidate;
    }
    void advance() { ++scanCursor; }
    bool wrapped() {
        if (scanCursor != count) return false;
        scanCursor = 0;
        return true;
    }
    void markStart() { scanStart = scanCursor; }
    void removeAtCursor() {
        values[indices[scanCursor]] = 0.0;
        --count;
        indices[scanCursor] = indices[count];
    }
};

}  // namespace Tarvo
