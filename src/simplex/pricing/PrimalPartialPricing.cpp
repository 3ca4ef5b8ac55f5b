#include "simplex/pricing/PrimalPartialPricing.h"

#include <algorithm>
#include <cmath>

#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SimplexSettings.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

void PrimalPartialPricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                      ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                                      std::mt19937& random) {
    PrimalSteepestEdgePricing::initialize(problem, matrix, factor, result, settings, stats, random);
    const int total = rows_ + columns_;
    foundValues_.assign(size_t(total), 0.0);
    foundIndices_.assign(size_t(total), 0);
    structural_.assign(size_t(columns_) + 1, 0);
    dotValues_.assign(size_t(columns_) + 1, 0.0);
    dotColumns_.assign(size_t(columns_) + 1, 0);
    if (refillPosition_ >= total) refillPosition_ = 0;
    noCandidateLimit_ = settings.partialNoCandidateLimit;
    scanMultiplier_ = settings.partialScanMultiplier;
    smallestTarget_ = settings.partialSmallestTarget;
    largestTarget_ = settings.partialLargestTarget;
    int target = int(rows_ * settings.partialTargetShare);
    if (target > largestTarget_) target = largestTarget_;
    if (target < smallestTarget_) target = smallestTarget_;
    target_ = target;
    appendSlacks_ = settings.partialAppendSlacks;
}

void PrimalPartialPricing::switchToFull() {
    fullMode_ = 1;
    resetFramework();
}

bool PrimalPartialPricing::shouldPriceFully() {
    const int n = columns_, m = rows_;
    if (m > 0.85 * n) return true;
    if (!stats_) return false;
    const int k = stats_->iterations;
    const int s = stats_->smallSteps[2];
    const int q = int(std::floor(10.0 * s / (k + 1.0)));
    scanMultiplier_ = 2 * q + 3;
    if (2 * q + 3 > 19) scanMultiplier_ = (n + m) / 100;
    if (target_ >= 4000 || growthStep_ >= 7) return true;
    if (k > std::max(int(0.1 * m), 5000) && stats_->averagePricing / (stats_->averageEngine + 1.0) < 0.6) return true;
    bool stalled = false;
    if (stats_->passes > passCounter_) {
        ++passCounter_;
        noCandidateCount_ = 0;
        const double o = result_->primalObjective;
        if (lastObjective_ == DBL_MAX) {
            lastObjective_ = o;
        } else {
            if (std::fabs(lastObjective_) * 1e-5 > std::fabs(o - lastObjective_)) {
                ++stallCount_;
                target_ += int(0.1 * target_);
                scanMultiplier_ = (n + m) / 100;
                stalled = stallCount_ >= 2;
            } else {
                stallCount_ = 0;
            }
            lastObjective_ = o;
        }
        if (growthStep_ < 7 && stats_->passes > growthThresholds_[growthStep_] && k < stats_->passes * 1000) {
            target_ += 850;
            ++growthStep_;
        }
        if (stalled) return true;
    }
    return stats_->repairFlag != 0;
}

void PrimalPartialPricing::selectLargest(int f, int d) {
    double* values = foundValues_.data();
    int32_t* index = foundIndices_.data();
    auto swap = [&](int a, int b) {
        std::swap(values[a], values[b]);
        std::swap(index[a], index[b]);
    };
    int low = 0, high = f - 1;
    while (high - low + 1 > 3) {
        // Median of three: the second element, the last one and a random one.
        const int width = high - low + 1;
        const int r = low + int(double((*random_)()) / 4294967296.0 * width);
        int a = low + 1, b = high, c = r;
        if (values[a] < values[b]) std::swap(a, b);
        if (values[b] < values[c]) std::swap(b, c);
        if (values[a] < values[b]) std::swap(a, b);
        swap(low, b);
        const double pivot = values[low];
        // Larger values first.
        int store = low + 1;
        for (int i = low + 1; i <= high; ++i)
            if (values[i] > pivot) swap(i, store++);
        swap(low, store - 1);
        const int position = store - 1;
        if (position == d - 1 || position == d) return;
        if (position < d) low = position + 1;
        else high = position - 1;
    }
    // Insertion sort of a short range, larger first.
    for (int i = low + 1; i <= high; ++i)
        for (int j = i; j > low && values[j] > values[j - 1]; --j) swap(j, j - 1);
}

int PrimalPartialPricing::rebuildCandidates() {
    freeFactor_ = std::max(freeFactor_, 10.0 * std::max(result_->dualResidual, 0.0));
    if (fullMode_) return fullRebuild();
    if (shouldPriceFully()) {
        switchToFull();
        return fullRebuild();
    }
    const double t = dualTolerance();
    largestReducedCost_ = -1.0;
    structuralCount_ = 0;
    int kept = 0;
    for (int k = 0; k < candidates_.count; ++k) {
        const int j = candidates_.indices[k];
        largestReducedCost_ = std::max(largestReducedCost_, std::fabs(result_->dual[size_t(j)]));
        const double e = score(j);
        if (e > t) {
            candidates_.indices[kept++] = j;
            candidates_.values[j] = e * e;
            if (j < columns_) structural_[size_t(structuralCount_++)] = j;
        } else {
            candidates_.values[j] = 0.0;
        }
    }
    candidates_.count = kept;
    int missing = target_ - kept;
    if (kept == target_) {
        target_ += 1000;
        scanMultiplier_ = 100.0;
        missing = 1000;
    } else if (missing <= 0) {
        return 0;
    }
    const int total = rows_ + columns_;
    int budget = int(missing * scanMultiplier_);
    int found = 0;
    const int start = refillPosition_ < total ? refillPosition_ : 0;
    int j = start;
    do {
        largestReducedCost_ = std::max(largestReducedCost_, std::fabs(result_->dual[size_t(j)]));
        const double e = score(j);
        if (e > t && candidates_.values[j] < kRemovedCandidate) {
            foundValues_[size_t(found)] = e * e;
            foundIndices_[size_t(found)] = j;
            ++found;
            --budget;
        }
        if (++j == total) j = 0;
    } while (j != start && budget > 0);
    refillPosition_ = j;
    if (found <= missing) {
        switchToFull();
        return fullRebuild();
    }
    selectLargest(found, missing);
    for (int k = 0; k < missing; ++k) {
        const int v = foundIndices_[size_t(k)];
        candidates_.indices[candidates_.count++] = v;
        candidates_.values[v] = foundValues_[size_t(k)];
        if (v < columns_) structural_[size_t(structuralCount_++)] = v;
    }
    return 0;
}

int PrimalPartialPricing::selectEntering(int p, UnpackedVector& work) {
    if (fullMode_) return PrimalDevexPricing::selectEntering(p, work);
    const double b = selectionThreshold();
    double saved;
    const int length = openSelection(p, b, saved);
    if (length == 0) return -1;
    const int start = randomStart(length);
    addSelectionWork(length);
    const double b2 = b * b;
    double best = 1e-30;
    int chosen = -1;
    int k = length;
    int position = start;
    do {
        const int j = candidates_.indices[position];
        const double v = candidates_.values[j];
        if (v > b2 && !rejected(j)) {
            const double w = weights_[size_t(j)];
            if (v > w * best) {
                chosen = j;
                best = v / w;
            }
            --k;
        }
        if (++position == length) position = 0;
    } while (position != start && k > 0);
    closeSelection(p, saved);
    if (chosen >= 0) return chosen;
    if (++noCandidateCount_ == noCandidateLimit_) {
        noCandidateCount_ = 0;
        return -1;
    }
    return -2;
}

void PrimalPartialPricing::repriceListed(int j, double tau, bool mayAppend) {
    const double e = score(j);
    if (e > tau) {
        if (candidates_.values[j] != 0.0 || mayAppend) list(j, e * e);
    } else {
        markRemoved(j);
    }
}

void PrimalPartialPricing::recordPivotColumn(double pivot, int r, int q, int leaving, const PackedVector& column) {
    referenceNormFrom(pivot, r, q, leaving, column, false, false);
}

void PrimalPartialPricing::updateAfterPivot(int r, int q, int leaving, const PricingVectors& vectors) {
    if (fullMode_) {
        updateFromRow(r, q, leaving, vectors, false);
        return;
    }
    PackedVector& y = *vectors.row;
    y.clear();
    y.indices[0] = r;
    y.values[0] = -1.0;
    y.count = 1;
    factor_->btranPacked(*vectors.solveWork, y);
    const double size = stats_ ? stats_->factorSize() : 0.0;
    addSelectionWork(size * y.count / (rows_ + 1.0) + y.count);
    UnpackedVector& u = update_;
    u.clear();
    for (int k = 0; k < y.count; ++k) {
        u.indices[u.count++] = y.indices[k];
        u.values[y.indices[k]] = y.values[k] != 0.0 ? y.values[k] : 1e-100;
    }
    const double tau = updateThreshold();
    double largest = -1.0;
    const double savedWeight = weights_[size_t(leaving)];
    const double dq = result_->dual[size_t(q)];
    const double gamma = gamma_;
    const uint8_t* status = result_->basis.data();
    double* d = result_->dual.data();
    for (int k = 0; k < y.count; ++k) {
        const int j = columns_ + y.indices[k];
        if (status[j] == BasisStatus::Basic || status[j] == BasisStatus::Fixed) continue;
        const double a = y.values[k];
        d[j] -= a * dq;
        weights_[size_t(j)] = std::max(weights_[size_t(j)] + a * a * gamma, minimumWeight_);
        largest = std::max(largest, std::fabs(d[j]));
        repriceListed(j, tau, appendSlacks_ != 0);
    }
    int32_t count = 0;
    matrix_->sparseColumnDots(structuralCount_, structural_.data(), u.values, dotValues_.data(), count,
                              dotColumns_.data());
    addSelectionWork((y.count / (rows_ + 1.0) + structuralCount_ / (columns_ + 1.0)) * double(nonzeros_));
    for (int k = 0; k < count; ++k) {
        const int j = dotColumns_[size_t(k)];
        if (status[j] == BasisStatus::Basic || status[j] == BasisStatus::Fixed) continue;
        const double g = dotValues_[size_t(k)];
        d[j] += g * dq;
        weights_[size_t(j)] = std::max(weights_[size_t(j)] + g * g * gamma, minimumWeight_);
        largest = std::max(largest, std::fabs(d[j]));
        repriceListed(j, tau, false);
    }
    weights_[size_t(leaving)] = savedWeight;
    markRemoved(q);
    y.clear();
    u.clear();
    checkLargestReducedCost(largest);
}

void PrimalPartialPricing::updateForCostChange(PackedVector& change, const PackedVector& column,
                                               const PricingVectors& vectors) {
    if (fullMode_) {
        PrimalDevexPricing::updateForCostChange(change, column, vectors);
        return;
    }
    PackedVector& product = *vectors.product;
    factor_->btranPacked(*vectors.solveWork, change);
    const double size = stats_ ? stats_->factorSize() : 0.0;
    addPricingWork(size * change.count / (rows_ + 1.0));
    const double tau = updateThreshold();
    const uint8_t* status = result_->basis.data();
    double* d = result_->dual.data();
    for (int k = 0; k < change.count; ++k) {
        const int j = columns_ + change.indices[k];
        if (status[j] == BasisStatus::Basic || status[j] == BasisStatus::Fixed) continue;
        d[j] -= change.values[k];
        repriceListed(j, tau, appendSlacks_ != 0);
    }
    product.clear();
    computePivotRow(change, *vectors.scratch, product);
    addPricingWork((change.count / (rows_ + 1.0) + product.count / (columns_ + 1.0)) * double(nonzeros_));
    for (int k = 0; k < product.count; ++k) {
        const int j = product.indices[k];
        if (status[j] == BasisStatus::Basic || status[j] == BasisStatus::Fixed) continue;
        d[j] -= product.values[k];
        repriceListed(j, tau, false);
    }
    product.clear();
}

}  // namespace Tarvo
