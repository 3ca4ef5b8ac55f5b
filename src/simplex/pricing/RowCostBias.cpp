#include "simplex/pricing/RowCostBias.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "simplex/SimplexSettings.h"

namespace Tarvo {

DiscountedArmStats::DiscountedArmStats(int k, double l, double m, double e)
    : arms(k), lambda(l), mu(m), epsilon(e) {
    if (!(l >= 0.0 && l <= 1.0) || !(m >= 0.0 && m <= 1.0) || !(e >= 0.0) || k < 0)
        throw ArgumentOutOfRangeException();
    counts.assign(size_t(k), 0.0);
    meanA.assign(size_t(k), 0.0);
    meanB.assign(size_t(k), 0.0);
}

void DiscountedArmStats::record(double a, double b, const int* list, int count) {
    for (int k = 0; k < count; ++k) {
        const size_t j = size_t(list[k]);
        meanA[j] = (1.0 - lambda) * a + lambda * meanA[j];
        meanB[j] = (1.0 - lambda) * b + lambda * meanB[j];
        counts[j] += 1.0;
    }
    globalA = lambda * globalA + (1.0 - lambda) * a;
    globalB = lambda * globalB + (1.0 - lambda) * b;
    for (double& c : counts) c *= mu;
}

double DiscountedArmStats::upperA(int j) const {
    return epsilon * globalA / std::sqrt(counts[size_t(j)] + 1.0) + meanA[size_t(j)];
}

double DiscountedArmStats::upperB(int j) const {
    return epsilon * globalB / std::sqrt(counts[size_t(j)] + 1.0) + meanB[size_t(j)];
}

RowCostBias::RowCostBias(int n, int m, const SimplexSettings& settings)
    : columns(n),
      rows(m),
      variableMultipliers(size_t(n) + size_t(m), 1.0),
      bump(settings.biasBump),
      bucketBandit(10, settings.biasBucketDiscount, settings.biasBucketDiscount, settings.biasBucketExploration),
      lowBucketFactor(settings.biasLowBucketFactor),
      penaltyBandit(2, settings.biasPenaltyDiscount, settings.biasPenaltyDiscount, settings.biasPenaltyExploration),
      penaltyFactor(settings.biasPenaltyFactor) {
    std::fill(bucketMultipliers, bucketMultipliers + 10, 1.0);
}

double RowCostBias::multiplier(int variable, int a, int b) const {
    const int bucket = std::min((b + 10) / 20, 9);
    double f = bucketMultipliers[bucket] * variableMultipliers[size_t(variable)];
    if (penaltyEnabled && smoothedURowCount < a) f *= penaltyFactor;
    return f;
}

void RowCostBias::startPass(double objective, int factorElements) {
    step = violation = -1.0;
    leavingURowCount = leavingUColumnCount = -1;
    objectiveAtPassStart = objective;
    factorElementsAtPassStart = factorElements;
    for (double& v : variableMultipliers) v = std::sqrt(v);
}

void RowCostBias::update() {
    if (!selectionFlag) return;
    selectionFlag = 0;
    ++updateCount;
    const double a = step * violation;
    const double b = 0.1 * lastRowEtaLength + leavingURowCount;

    int credited[10];
    int count = 0;
    const int c = thresholdArm;
    if (c >= 0) {
        const int k = std::min(std::max((leavingUColumnCount + 10) / 20, 0), 9);
        if (k >= c) {
            for (int j = c; j <= k; ++j) credited[count++] = j;
        } else {
            for (int j = c; j <= 9; ++j) credited[count++] = j;
            for (int j = 0; j <= k; ++j) credited[count++] = j;
        }
    }
    bucketBandit.record(a, b, credited, count);

    int e = -1;
    for (int j = 0; j < 10; ++j) {
        const double uj = bucketBandit.upperA(j), vj = bucketBandit.upperB(j);
        if (e < 0) {
            e = j;
            continue;
        }
        if ((uj > 0.001 || vj < 8.0) && uj * bucketBandit.upperB(e) > vj * bucketBandit.upperA(e)) e = j;
    }
    for (int j = 0; j < 10; ++j) bucketMultipliers[j] = j < e ? lowBucketFactor : 1.0;
    thresholdArm = e;

    const int arm = smoothedURowCount >= leavingURowCount ? 1 : 0;
    penaltyBandit.record(a, b, &arm, 1);

    penaltyEnabled = 0;
    if (updateCount > 1000 && rows > 0) {
        const double omega = double(factorElementsAtPassStart) / rows;
        const double u0 = penaltyBandit.upperA(0), u1 = penaltyBandit.upperA(1);
        const double v0 = penaltyBandit.upperB(0), v1 = penaltyBandit.upperB(1);
        const double bucketCost = bucketBandit.upperB(0);
        if (u1 * (v0 + omega) > (v1 + omega) * u0 && bucketCost < 8.0 && rows > 0.125 * factorElementsAtPassStart &&
            step > 0.001)
            penaltyEnabled = 1;
    }
    smoothedURowCount = 0.005 * leavingURowCount + 0.995 * smoothedURowCount;
    smoothedViolation = 0.999 * smoothedViolation + 0.001 * violation;
    smoothedStep = 0.999 * smoothedStep + 0.001 * step;
}

}  // namespace Tarvo
