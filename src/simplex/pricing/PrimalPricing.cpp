#include "simplex/pricing/PrimalPricing.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SimplexSettings.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/pricing/PrimalPartialPricing.h"

namespace Tarvo {
namespace {

void reserveFor(UnpackedVector& v, int n) {
    if (v.dimension != n) v.reserve(n);
    else v.clear();
}

// Solve work: S * k / (m + 1), plus k for the solve of a pivot row.
double solveWork(double factorSize, int entries, int rows, bool pivotRow) {
    return factorSize * entries / (rows + 1.0) + (pivotRow ? entries : 0);
}

double rowProductWork(int rowEntries, int productEntries, int rows, int columns, int64_t nonzeros) {
    return (rowEntries / (rows + 1.0) + productEntries / (columns + 1.0)) * double(nonzeros) + productEntries;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Common part of the candidate-list strategies

void PrimalListPricing::bind(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                             ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                             std::mt19937& random) {
    problem_ = &problem;
    matrix_ = &matrix;
    factor_ = &factor;
    result_ = &result;
    settings_ = &settings;
    stats_ = stats;
    random_ = &random;
    rows_ = problem.numRows();
    columns_ = problem.numColumns();
    nonzeros_ = problem.numNonzeros();
    freeFactor_ = settings.freePricingFactor;
    additiveFree_ = settings.pushedFree;
    reserveFor(candidates_, rows_ + columns_);
}

double PrimalListPricing::dualTolerance() const { return settings_->dualTolerance; }

double PrimalListPricing::selectionThreshold() const {
    const double t = dualTolerance();
    return std::max(1.5 * std::max(result_->dualResidual, 0.0), t - t * t);
}

double PrimalListPricing::updateThreshold() const {
    const double t = dualTolerance();
    return std::max(std::min(std::max(result_->dualResidual, 0.0), 0.01), t - t * t);
}

bool PrimalListPricing::rejected(int j) const { return result_->numMarks > 0 && result_->marks[size_t(j)]; }

void PrimalListPricing::addPricingWork(double w) {
    if (stats_) stats_->pricingWork += w;
}

void PrimalListPricing::addSelectionWork(double w) {
    if (!stats_) return;
    stats_->selectionWork += w;
    stats_->pricingWork += w;
}

void PrimalListPricing::list(int j, double value) {
    if (candidates_.values[j] == 0.0) candidates_.indices[candidates_.count++] = j;
    candidates_.values[j] = value;
}

void PrimalListPricing::markRemoved(int j) {
    if (candidates_.values[j] != 0.0) candidates_.values[j] = kRemovedCandidate;
}

int PrimalListPricing::examineCount(int listLength) const {
    const double m = rows_ > 0 ? double(rows_) : 1.0;
    const double rho = double(factor_->elementCount) / m;
    const int n = columns_;
    if (rho < 1.0) return std::max(listLength / 20, 2000);
    if (rho < 5.0) return std::max(std::max(listLength / 10, 2000), n / 40);
    if (rho < 10.0) return std::max(std::max(listLength / 8, 2000), n / 20);
    const double y = rho / 80.0 * listLength;
    if (y > listLength) return listLength + 1;
    return std::max(std::max(int(y), 2000), n / 10);
}

int PrimalListPricing::openSelection(int p, double threshold, double& saved) {
    if (p >= 0) maintainCandidate(p, threshold);
    const int length = candidates_.count;
    if (length == 0) return 0;
    saved = 0.0;
    if (p >= 0) {
        saved = candidates_.values[p];
        candidates_.values[p] = 0.0;
    }
    return length;
}

void PrimalListPricing::closeSelection(int p, double saved) {
    if (p >= 0) candidates_.values[p] = saved;
}

int PrimalListPricing::randomStart(int length) const {
    return int(double(length) * (double((*random_)()) / 4294967296.0));
}

void PrimalListPricing::computePivotRow(const PackedVector& row, UnpackedVector& scratch, PackedVector& out) const {
    matrix_->pivotRowPacked(result_, settings_->rowProduct(), -1.0, row, scratch, out);
}

void PrimalListPricing::applyCostChange(PackedVector& change, const PricingVectors& vectors, bool updateFixed) {
    PackedVector& product = *vectors.product;
    const double size = stats_ ? stats_->factorSize() : 0.0;
    factor_->btranPacked(*vectors.solveWork, change);
    addPricingWork(solveWork(size, change.count, rows_, false));
    product.clear();
    computePivotRow(change, *vectors.scratch, product);
    addPricingWork(rowProductWork(change.count, product.count, rows_, columns_, nonzeros_));
    const double tau = updateThreshold();
    const uint8_t* status = result_->basis.data();
    double* d = result_->dual.data();
    // Basic variables keep their reduced cost: their own cost moved with the basic costs.
    auto apply = [&](int j, double value) {
        const uint8_t s = status[j];
        if (s == BasisStatus::Basic || (s == BasisStatus::Fixed && !updateFixed)) return;
        d[j] -= value;
        if (s != BasisStatus::Fixed) maintainCandidate(j, tau);
    };
    for (int k = 0; k < change.count; ++k) apply(columns_ + change.indices[k], change.values[k]);
    for (int k = 0; k < product.count; ++k) apply(product.indices[k], product.values[k]);
    product.clear();
}

// ---------------------------------------------------------------------------------------------
// Devex

void PrimalDevexPricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                    ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                                    std::mt19937& random) {
    bind(problem, matrix, factor, result, settings, stats, random);
    lowerWeightBound_ = settings.devexLowerWeight;
    minimumWeight_ = settings.minimumWeight;
    const int total = rows_ + columns_;
    weights_.assign(size_t(total), 1.0);
    reference_.assign(size_t(total), 0);
    dots_.assign(size_t(columns_) + 1, 0.0);
    if (scanPosition_ > total) scanPosition_ = 0;
    resetWeights();
}

double PrimalDevexPricing::score(int j) const {
    const double d = result_->dual[size_t(j)];
    switch (result_->basis[size_t(j)]) {
    case BasisStatus::Basic:
    case BasisStatus::Fixed: return 0.0;
    case BasisStatus::AtUpper: return d;
    case BasisStatus::AtLower: return -d;
    case BasisStatus::Superbasic: return additiveFree_ == 1 ? std::fabs(d) + freeFactor_ : std::fabs(d) * freeFactor_;
    case BasisStatus::Free: return std::fabs(d) * freeFactor_;
    default: return d;
    }
}

void PrimalDevexPricing::maintain(int j, double threshold) {
    const double e = score(j);
    if (e > threshold && mayList(j)) list(j, e * e);
    else markRemoved(j);
}

void PrimalDevexPricing::resetFramework() {
    const int total = rows_ + columns_;
    std::fill(weights_.begin(), weights_.end(), 1.0);
    for (int j = 0; j < total; ++j) reference_[size_t(j)] = result_->basis[size_t(j)] != BasisStatus::Basic;
}

void PrimalDevexPricing::resetWeights() { resetFramework(); }

int PrimalDevexPricing::fullRebuild() {
    candidates_.clear();
    largestReducedCost_ = -1.0;
    const double t = dualTolerance();
    const int total = rows_ + columns_;
    for (int j = 0; j < total; ++j) {
        if (excluded(j)) continue;
        largestReducedCost_ = std::max(largestReducedCost_, std::fabs(result_->dual[size_t(j)]));
        const double e = score(j);
        if (e > t) {
            candidates_.indices[candidates_.count++] = j;
            candidates_.values[j] = e * e;
        }
    }
    rebuildCounter_ = (rebuildCounter_ + 1) % 50;
    scanPosition_ = int32_t(int64_t(rebuildCounter_) * candidates_.count / 50);
    return 1;
}

int PrimalDevexPricing::rebuildCandidates() { return fullRebuild(); }

int PrimalDevexPricing::selectEntering(int p, UnpackedVector&) {
    const double b = selectionThreshold();
    double saved;
    const int length = openSelection(p, b, saved);
    if (length == 0) return -1;
    int k = examineCount(length);
    addSelectionWork(std::min(k, length));
    const double b2 = b * b;
    double best = 1e-30;
    int chosen = -1;
    const int start = scanPosition_ < length ? scanPosition_ : 0;
    int position = start;
    bool stoppedOnCount = false;
    do {
        const int j = candidates_.indices[position];
        const double v = candidates_.values[j];
        if (v > b2 && !rejected(j) && !excluded(j)) {
            const double w = weights_[size_t(j)];
            if (v > w * best) {
                chosen = j;
                best = v / w;
            }
            if (--k <= 0) {
                stoppedOnCount = true;
                break;
            }
        }
        if (++position == length) position = 0;
    } while (position != start);
    scanPosition_ = stoppedOnCount ? position : start;
    closeSelection(p, saved);
    return chosen;
}

void PrimalDevexPricing::checkWeightAccuracy(int q) {
    const double a = std::max(lowerWeightBound_, gamma_);
    const double b = weights_[size_t(q)];
    const double t = std::max(a, b) + 0.1;
    const double error = std::fabs(a - b);
    if (error <= 0.1 * t) {
        weights_[size_t(q)] = a;
    } else if (error > resetThreshold_ * t) {
        resetFramework();
        gamma_ = 1.0;
    }
}

void PrimalDevexPricing::referenceNormFrom(double pivot, int r, int q, int leaving, const PackedVector& column,
                                           bool buildUpdateVector, bool exact) {
    addPricingWork(column.count);
    const int32_t* head = result_->basisHeader.data();
    double gamma = 0.0;
    UnpackedVector& u = update_;
    for (int k = 0; k < column.count; ++k) {
        const int i = column.indices[k];
        if (!exact && !reference_[size_t(head[i])]) continue;
        const double a = column.values[k];
        gamma += a * a;
        if (buildUpdateVector && r >= 0) {
            if (u.values[i] == 0.0) u.indices[u.count++] = i;
            u.values[i] = a != 0.0 ? -2.0 * a : 1e-100;
        }
    }
    if (buildUpdateVector && r >= 0 && gamma > 0.0) {
        if (u.values[r] == 0.0) u.indices[u.count++] = r;
        u.values[r] = -2.0 * gamma;
    }
    if (exact || reference_[size_t(q)]) gamma += 1.0;
    gamma_ = gamma;
    if (!exact) checkWeightAccuracy(q);
    if (r >= 0) {
        double w = gamma_ / (pivot * pivot);
        if (!exact) w = std::max(w, lowerWeightBound_);
        weights_[size_t(leaving)] = w;
    }
}

void PrimalDevexPricing::recordPivotColumn(double pivot, int r, int q, int leaving, const PackedVector& column) {
    referenceNormFrom(pivot, r, q, leaving, column, false, false);
}

void PrimalDevexPricing::checkLargestReducedCost(double largest) {
    if (largestReducedCost_ > 1e5 * largest && largest < 1e5) {
        largestReducedCost_ = largest;
        throw FactorizationMajorError();
    }
    largestReducedCost_ = std::max(largestReducedCost_, largest);
}

void PrimalDevexPricing::updateFromRow(int r, int q, int leaving, const PricingVectors& vectors, bool withUpdate) {
    PackedVector& y = *vectors.row;
    PackedVector& product = *vectors.product;
    UnpackedVector& v = update_;
    const double size = stats_ ? stats_->factorSize() : 0.0;
    y.clear();
    y.indices[0] = r;
    y.values[0] = -1.0;
    y.count = 1;
    factor_->btranPacked(*vectors.solveWork, y);
    addPricingWork(solveWork(size, y.count, rows_, true));
    const double dq = result_->dual[size_t(q)];
    const double tau = updateThreshold();
    double largest = -1.0;
    const double savedWeight = weights_[size_t(leaving)];
    const double gamma = gamma_;
    if (withUpdate) {
        factor_->btranUnpacked(*vectors.solveWork, v);
        addPricingWork(size * v.count / (rows_ + 1.0));
    }
    const uint8_t* status = result_->basis.data();
    double* d = result_->dual.data();
    auto apply = [&](int j, double alpha, double dot) {
        if (status[j] == BasisStatus::Basic || status[j] == BasisStatus::Fixed) return;
        d[j] -= alpha * dq;
        weights_[size_t(j)] = std::max(weights_[size_t(j)] + alpha * alpha * gamma + alpha * dot, minimumWeight_);
        largest = std::max(largest, std::fabs(d[j]));
        maintain(j, tau);
    };
    for (int k = 0; k < y.count; ++k) {
        const int i = y.indices[k];
        apply(columns_ + i, y.values[k], withUpdate ? -v.values[i] : 0.0);
    }
    product.clear();
    computePivotRow(y, *vectors.scratch, product);
    addPricingWork(rowProductWork(y.count, product.count, rows_, columns_, nonzeros_));
    if (withUpdate && product.count > 0) {
        matrix_->columnDots(product.count, product.indices, v.values, dots_.data());
        addPricingWork(rowProductWork(v.count, product.count, rows_, columns_, nonzeros_) - product.count);
    }
    for (int k = 0; k < product.count; ++k)
        apply(product.indices[k], product.values[k], withUpdate ? dots_[size_t(k)] : 0.0);
    weights_[size_t(leaving)] = savedWeight;
    markRemoved(q);
    y.clear();
    product.clear();
    if (withUpdate) v.clear();
    checkLargestReducedCost(largest);
}

void PrimalDevexPricing::updateAfterPivot(int r, int q, int leaving, const PricingVectors& vectors) {
    updateFromRow(r, q, leaving, vectors, false);
}

void PrimalDevexPricing::updateForCostChange(PackedVector& change, const PackedVector&, const PricingVectors& vectors) {
    applyCostChange(change, vectors, false);
}

// ---------------------------------------------------------------------------------------------
// Steepest edge

void PrimalSteepestEdgePricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                           ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                                           std::mt19937& random) {
    const int total = problem.numRows() + problem.numColumns();
    reserveFor(update_, total);
    PrimalDevexPricing::initialize(problem, matrix, factor, result, settings, stats, random);
    lowerWeightBound_ = settings.minimumWeight;
}

void PrimalSteepestEdgePricing::recordPivotColumn(double pivot, int r, int q, int leaving,
                                                  const PackedVector& column) {
    referenceNormFrom(pivot, r, q, leaving, column, true, false);
}

void PrimalSteepestEdgePricing::updateAfterPivot(int r, int q, int leaving, const PricingVectors& vectors) {
    updateFromRow(r, q, leaving, vectors, true);
}

void PrimalExactSteepestEdgePricing::recordPivotColumn(double pivot, int r, int q, int leaving,
                                                       const PackedVector& column) {
    referenceNormFrom(pivot, r, q, leaving, column, true, true);
}

void PrimalExactSteepestEdgePricing::resetWeights() {
    const int32_t* starts = problem_->columnStarts();
    const double* values = problem_->values();
    for (int j = 0; j < columns_; ++j) {
        double sum = 1.0;
        for (int k = starts[j]; k < starts[j + 1]; ++k) sum += values[k] * values[k];
        weights_[size_t(j)] = sum;
    }
    for (int j = columns_; j < columns_ + rows_; ++j) weights_[size_t(j)] = 1.0;
}

// ---------------------------------------------------------------------------------------------
// Non-boxed variant

void PrimalNonBoxedPricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                       ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                                       std::mt19937& random) {
    const int total = problem.numRows() + problem.numColumns();
    boxed_.assign(size_t(total), false);
    PrimalSteepestEdgePricing::initialize(problem, matrix, factor, result, settings, stats, random);
    for (int j = 0; j < total; ++j)
        boxed_[size_t(j)] = problem.lower()[j] >= -kProblemInfinity && problem.upper()[j] <= kProblemInfinity;
}

int PrimalNonBoxedPricing::rebuildCandidates() {
    freeFactor_ = std::max(freeFactor_, 10.0 * std::max(result_->dualResidual, 0.0));
    return fullRebuild();
}

// ---------------------------------------------------------------------------------------------
// Dantzig

void PrimalDantzigPricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                      ModelResult& result, const SimplexSettings& settings, PrimalWorkStats* stats,
                                      std::mt19937& random) {
    bind(problem, matrix, factor, result, settings, stats, random);
    scaledFreeThreshold_ = settings.freeDualThreshold;
}

double PrimalDantzigPricing::score(int j, double threshold) const {
    const double d = result_->dual[size_t(j)];
    switch (result_->basis[size_t(j)]) {
    case BasisStatus::Basic:
    case BasisStatus::Fixed: return 0.0;
    case BasisStatus::AtUpper: return d;
    case BasisStatus::AtLower: return -d;
    case BasisStatus::Superbasic:
        if (additiveFree_ == 1) return std::fabs(d) + freeFactor_;
        [[fallthrough]];
    case BasisStatus::Free:
        return std::fabs(d) > threshold * scaledFreeThreshold_ ? std::fabs(d) * freeFactor_ : 0.0;
    default: return d;
    }
}

void PrimalDantzigPricing::maintainCandidate(int j, double threshold) {
    const double e = score(j, threshold);
    if (e > threshold) list(j, e * e);
    else markRemoved(j);
}

int PrimalDantzigPricing::rebuildCandidates() {
    candidates_.clear();
    const double t = dualTolerance();
    for (int j = 0; j < rows_ + columns_; ++j) {
        const double e = score(j, t);
        if (e > t) {
            candidates_.indices[candidates_.count++] = j;
            candidates_.values[j] = e * e;
        }
    }
    return 1;
}

int PrimalDantzigPricing::selectEntering(int p, UnpackedVector&) {
    const double b = selectionThreshold();
    double saved;
    const int length = openSelection(p, b, saved);
    if (length == 0) return -1;
    int k = examineCount(length);
    addSelectionWork(std::min(k, length));
    const double b2 = b * b;
    const int start = randomStart(length);
    int position = start;
    double best = 1e-30;
    int chosen = -1;
    do {
        const int j = candidates_.indices[position];
        const double v = candidates_.values[j];
        if (v > b2 && !rejected(j)) {
            if (v > best) {
                chosen = j;
                best = v;
            }
            if (--k <= 0) break;
        }
        if (++position == length) position = 0;
    } while (position != start);
    closeSelection(p, saved);
    return chosen;
}

void PrimalDantzigPricing::updateAfterPivot(int r, int q, int, const PricingVectors& vectors) {
    PackedVector& y = *vectors.row;
    PackedVector& product = *vectors.product;
    const double size = stats_ ? stats_->factorSize() : 0.0;
    y.clear();
    y.indices[0] = r;
    y.values[0] = -1.0;
    y.count = 1;
    factor_->btranPacked(*vectors.solveWork, y);
    addPricingWork(solveWork(size, y.count, rows_, true));
    product.clear();
    computePivotRow(y, *vectors.scratch, product);
    addPricingWork(rowProductWork(y.count, product.count, rows_, columns_, nonzeros_));
    const double tau = updateThreshold();
    const double dq = result_->dual[size_t(q)];
    const uint8_t* status = result_->basis.data();
    double* d = result_->dual.data();
    auto apply = [&](int j, double alpha) {
        d[j] -= alpha * dq;
        if (status[j] != BasisStatus::Basic && status[j] != BasisStatus::Fixed) maintainCandidate(j, tau);
    };
    for (int k = 0; k < y.count; ++k) apply(columns_ + y.indices[k], y.values[k]);
    for (int k = 0; k < product.count; ++k) apply(product.indices[k], product.values[k]);
    markRemoved(q);
    y.clear();
    product.clear();
}

void PrimalDantzigPricing::updateForCostChange(PackedVector& change, const PackedVector&,
                                               const PricingVectors& vectors) {
    applyCostChange(change, vectors, true);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<PrimalPricing> createPrimalPricing(int kind) {
    switch (kind) {
    case 1: return std::make_unique<PrimalDevexPricing>();
    case 2:
    case 4: return std::make_unique<PrimalPartialPricing>();
    case 3: return std::make_unique<PrimalExactSteepestEdgePricing>();
    default: return std::make_unique<PrimalSteepestEdgePricing>();
    }
}

}  // namespace Tarvo
