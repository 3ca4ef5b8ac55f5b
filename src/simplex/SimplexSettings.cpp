#include "simplex/SimplexSettings.h"

#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"

namespace Tarvo {

SimplexSettings SimplexSettings::read(const ParameterTable& table) {
    auto integer = [&](int key) { return table.spxInt(key).value; };
    auto real = [&](int key) { return table.spxReal(key).value; };
    auto power = [&](int key) { return std::pow(10.0, real(key)); };

    SimplexSettings s;
    s.factor = FactorSettings(table);
    s.refactor = RefactorWeights(table);

    s.maxIterations = integer(SpxInt::MaxIterations);
    s.maxTime = table.realValue(kGeneralGroup, GenReal::MaxTime);
    s.primalTolerance = real(SpxReal::PrimalTolerance);
    s.dualTolerance = real(SpxReal::DualTolerance);
    s.harrisTolerance = real(SpxReal::HarrisTolerance);
    s.harrisToleranceCap = std::min(table.spxReal(SpxReal::HarrisTolerance).maximum, 1e-6);
    s.certificateDualTolerance = real(SpxReal::CertificateDualTolerance);
    s.smallPivot = real(SpxReal::SmallPivot);
    s.infiniteStep = real(SpxReal::InfiniteStep);
    s.leastStep = real(SpxReal::LeastStep);
    s.denseRowProductRatio = real(SpxReal::DenseRowProductRatio);

    s.updateErrorBound = integer(SpxInt::UpdateErrorBound);
    s.majorErrorUpdateLimit = integer(SpxInt::MajorErrorUpdateLimit);
    s.tinyPivotUpdateLimit = integer(SpxInt::TinyPivotUpdateLimit);
    s.hyperSparseSolves = integer(SpxInt::HyperSparseSolves) != 0;
    s.historyCapacity = integer(SpxInt::HistoryCapacity);
    s.historyInitialRestores = integer(SpxInt::HistoryInitialRestores);
    s.storeRays = integer(SpxInt::StoreRays) != 0;
    s.primalSnapMode = integer(SpxInt::PrimalSnapMode);
    s.dualSnapMode = integer(SpxInt::DualSnapMode);
    s.setupFlags = integer(SpxInt::SetupFlags);
    s.pushedFree = integer(SpxInt::PushedFree);
    s.finalProgressLine = integer(SpxInt::FinalProgressLine);
    s.objectiveScale = real(SpxReal::ObjectiveScale);
    s.randomSeed = uint32_t(int64_t(real(SpxReal::RandomSeed)));

    s.dantzigPricing = integer(SpxInt::DantzigPricing) != 0;
    s.primalPricing = integer(SpxInt::PrimalPricingInUse);
    s.penalty = real(SpxReal::Penalty);
    s.wideningWindowMode = integer(SpxInt::WideningWindowMode);
    s.wideningTrigger = power(SpxReal::WideningTriggerExponent);
    s.wideningBase = power(SpxReal::WideningBaseExponent);
    s.wideningSpread = power(SpxReal::WideningSpreadExponent);

    s.dualPricing = integer(SpxInt::DualPricingInUse);
    s.crashStart = integer(SpxInt::CrashStart);
    s.boxWidth = real(SpxReal::BoxWidth);
    s.perturbationDelay = integer(SpxInt::PerturbationDelay);
    s.useRowCostBias = integer(SpxInt::UseRowCostBias) == 1;
    s.dualColumnSubset = integer(SpxInt::DualColumnSubset) == 1;
    s.hyperSparseAtUpdateLimit = integer(SpxInt::HyperSparseAtUpdateLimit) != 0;
    s.dualStallCheck = integer(SpxInt::DualStallCheck) >= 1;
    s.strictPivots = integer(SpxInt::StrictPivots);
    s.degeneratePreferences = integer(SpxInt::DegeneratePreferences) > 0;
    s.preferenceIterations = integer(SpxInt::PreferenceIterations);
    s.tinyPivotCheck = integer(SpxInt::TinyPivotCheck) > 0;
    s.degeneratePivotShare = real(SpxReal::DegeneratePivotShare);
    s.degenerateRatio = power(SpxReal::DegenerateRatioExponent);
    s.perturbationBase = power(SpxReal::PerturbationBaseExponent);
    s.perturbationSpread = power(SpxReal::PerturbationSpreadExponent);
    s.nearWindow = power(SpxReal::NearWindowExponent);
    s.farSpread = power(SpxReal::FarSpreadExponent);
    s.perturbationShare = real(SpxReal::PerturbationShare);
    s.roughUpdateLimit = real(SpxReal::RoughUpdateLimit);
    s.roughRelaxation = power(SpxReal::RoughRelaxationExponent);

    s.minimumWeight = real(SpxReal::MinimumWeight);
    s.devexLowerWeight = real(SpxReal::DevexLowerWeight);
    s.freePricingFactor = real(SpxReal::FreePricingFactor);
    s.freeDualThreshold = real(SpxReal::FreeDualThreshold);
    s.partialNoCandidateLimit = integer(SpxInt::PartialNoCandidateLimit);
    s.partialSmallestTarget = integer(SpxInt::PartialSmallestTarget);
    s.partialLargestTarget = integer(SpxInt::PartialLargestTarget);
    s.partialAppendSlacks = integer(SpxInt::PartialAppendSlacks) == 1;
    s.partialTargetShare = real(SpxReal::PartialTargetShare);
    s.partialScanMultiplier = real(SpxReal::PartialScanMultiplier);
    s.dualPricingPrune = integer(SpxInt::DualPricingPrune) == 1;
    s.selectionBudgetFactor = power(SpxReal::SelectionBudgetExponent);
    s.dualResetShare = real(SpxReal::DualResetShare);

    s.monitorWeight = power(SpxReal::MonitorWeightExponent);
    s.monitorTolerance = 1.0 + power(SpxReal::MonitorToleranceExponent);
    s.monitorPeriod = std::max(1, int(real(SpxReal::MonitorPeriod)));

    s.biasBump = power(SpxReal::BiasBumpExponent);
    s.biasBucketDiscount = 1.0 - power(SpxReal::BiasBucketDiscountExponent);
    s.biasBucketExploration = real(SpxReal::BiasBucketExploration);
    s.biasLowBucketFactor = power(SpxReal::BiasLowBucketExponent);
    s.biasPenaltyDiscount = 1.0 - power(SpxReal::BiasPenaltyDiscountExponent);
    s.biasPenaltyExploration = real(SpxReal::BiasPenaltyExploration);
    s.biasPenaltyFactor = power(SpxReal::BiasPenaltyExponent);
    return s;
}

}  // namespace Tarvo
