#pragma once
// Options and thresholds that every pass of the simplex presolver receives, and the
// exceptions by which a pass ends the presolve when it proves the model infeasible.
#include <cstdint>
#include <exception>

namespace Tarvo {

// Embedded in the presolve module; the flows may change it after construction and the
// drivers adjust it per instance and from parameters.
struct PresolveSettings {
    int32_t columnLengthLimit = 3;
    double substFillFactorBounded = 2.0 / 3.0;
    double substFillFactorFree = 0.66;
    double substCostShiftLimit = 5000.0;
    double substRowRatioLimit = 500.0;
    double substColumnRatioLimit = 10.0;
    int32_t impliedFreeColumnLengthLimit = 10;
    double impliedFreeFillFactor = 2.0 / 3.0;
    double impliedFreeFillFactorFree = 2.0 / 3.0;
    double impliedFreeCostShiftLimit = 500.0;
    double impliedFreeRowRatioLimit = 500.0;
    double impliedFreeColumnRatioLimit = 10.0;
    double impliedFreeMaxPivot = 5.0;
    uint8_t enableColumnSubstitution = 1;
    uint8_t enableSingletonSubstitution = 1;
    uint8_t enableDualImpliedFree = 1;
    uint8_t enableForcingRows = 1;
    uint8_t enableDoubletonSubstitution = 1;
    uint8_t enableTripletonSubstitution = 1;
    uint8_t enableSingletons = 1;
    uint8_t enableDualBoundReduction = 1;
    uint8_t enableDuplicateColumns = 1;
    uint8_t oppositePairsAcrossOneSidedRows = 0;
    // Fixed columns are detected with 0.1 x the bound tolerance instead of 1e-11.
    uint8_t relativeFixingTolerance = 0;
    uint8_t enableDependentRows = 1;
    uint8_t enableOppositePairMerge = 0;
    int32_t roundLimit = 5;
    double dependentRowDensity = 0.1;
    uint8_t shortRounds = 1;
    uint8_t postsolveStatusCheck = 1;
};

// A pass proved the model infeasible or unbounded; only the presolve drivers catch these.
// They are control-flow signals without a result code.
class PresolveStatusException : public std::exception {};
class PresolvePrimalInfeasibleException : public PresolveStatusException {};
class PresolveDualInfeasibleException : public PresolveStatusException {};

}  // namespace Tarvo
