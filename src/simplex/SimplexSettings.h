#pragma once
// The parameters of one simplex engine run, read from the parameter snapshot once when the
// run starts (SimplexEngine::setup), with the decimal exponents of the snapshot decoded. The
// few values a run changes (working tolerance, the factor's pivot threshold, drop tolerance
// and update limit, the crash start) change through the engine, which writes each change to
// the snapshot at once: the flow and the runs after it read them there.
#include <cstdint>

#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

class ParameterTable;

struct SimplexSettings {
    static SimplexSettings read(const ParameterTable& table);

    FactorSettings factor;      // what factorizeBasis reads
    RefactorWeights refactor;   // what shouldRefactorize reads
    RowProductSettings rowProduct() const { return {factor.dropTolerance, denseRowProductRatio}; }

    // Limits and tolerances.
    int32_t maxIterations = 0;
    double maxTime = 0.0;
    double primalTolerance = 0.0;
    double dualTolerance = 0.0;
    double harrisTolerance = 0.0;     // first working tolerance; raised by the engine
    double harrisToleranceCap = 0.0;  // min(its maximum, 1e-6): the most it is raised to
    double certificateDualTolerance = 0.0;
    double smallPivot = 0.0;
    double infiniteStep = 0.0;
    double leastStep = 0.0;
    double denseRowProductRatio = 0.0;

    // Recovery and bookkeeping of the engines.
    int32_t updateErrorBound = 0;
    int32_t majorErrorUpdateLimit = 0;
    int32_t tinyPivotUpdateLimit = 0;
    bool hyperSparseSolves = false;
    int32_t historyCapacity = 0;
    int32_t historyInitialRestores = 0;
    bool storeRays = false;
    int32_t primalSnapMode = 0;
    int32_t dualSnapMode = 0;
    int32_t setupFlags = 0;
    int32_t pushedFree = 0;
    int32_t finalProgressLine = 0;
    double objectiveScale = 0.0;
    uint32_t randomSeed = 0;

    // Primal engine.
    bool dantzigPricing = false;
    int32_t primalPricing = 0;
    double penalty = 0.0;
    int32_t wideningWindowMode = 0;
    double wideningTrigger = 0.0;  // decoded powers of ten
    double wideningBase = 0.0;
    double wideningSpread = 0.0;

    // Dual engine.
    int32_t dualPricing = 0;
    int32_t crashStart = 0;  // changed by the stall check
    double boxWidth = 0.0;
    int32_t perturbationDelay = 0;
    bool useRowCostBias = false;
    bool dualColumnSubset = false;
    bool hyperSparseAtUpdateLimit = false;
    bool dualStallCheck = false;
    int32_t strictPivots = 0;
    bool degeneratePreferences = false;
    int32_t preferenceIterations = 0;
    bool tinyPivotCheck = false;
    double degeneratePivotShare = 0.0;
    double degenerateRatio = 0.0;  // decoded powers of ten from here
    double perturbationBase = 0.0;
    double perturbationSpread = 0.0;
    double nearWindow = 0.0;
    double farSpread = 0.0;
    double perturbationShare = 0.0;
    double roughUpdateLimit = 0.0;
    double roughRelaxation = 0.0;

    // Pricing.
    double minimumWeight = 0.0;
    double devexLowerWeight = 0.0;
    double freePricingFactor = 0.0;
    double freeDualThreshold = 0.0;
    int32_t partialNoCandidateLimit = 0;
    int32_t partialSmallestTarget = 0;
    int32_t partialLargestTarget = 0;
    bool partialAppendSlacks = false;
    double partialTargetShare = 0.0;
    double partialScanMultiplier = 0.0;
    bool dualPricingPrune = false;
    double selectionBudgetFactor = 0.0;  // decoded power of ten
    double dualResetShare = 0.0;

    // Work monitor.
    double monitorWeight = 0.0;     // decoded power of ten
    double monitorTolerance = 0.0;  // 1 + a decoded power of ten
    int32_t monitorPeriod = 1;

    // Row cost bias of the dual pricing (decoded).
    double biasBump = 0.0;
    double biasBucketDiscount = 0.0;
    double biasBucketExploration = 0.0;
    double biasLowBucketFactor = 0.0;
    double biasPenaltyDiscount = 0.0;
    double biasPenaltyExploration = 0.0;
    double biasPenaltyFactor = 0.0;
};

}  // namespace Tarvo
