#include "simplex/pricing/DualPricing.h"

#include <algorithm>
#include <cmath>

#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexSettings.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/pricing/RowCostBias.h"

namespace Tarvo {
// ---------------------------------------------------------------------------------------------
// Common part (exact steepest edge)

void DualSteepestEdgePricing::bind(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result,
                                   const SimplexSettings& settings, DualWorkStats* stats, std::mt19937& random) {
    problem_ = &problem;
    factor_ = &factor;
    result_ = &result;
    settings_ = &settings;
    stats_ = stats;
    random_ = &random;
    rows_ = problem.numRows();
    columns_ = problem.numColumns();
    const size_t total = size_t(rows_) + size_t(columns_);
    if (weights_.size() != total) weights_.assign(total, 1.0);
    if (list_.dimension != rows_) list_.reserveExact(rows_);
    else list_.clear();
    minimumWeight_ = settings.minimumWeight;
    prune_ = settings.dualPricingPrune;
}

void DualSteepestEdgePricing::initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result,
                                         const SimplexSettings& settings, UnpackedVector& workA, UnpackedVector& workB,
                                         DualWorkStats* stats, RowCostBias*, std::mt19937& random) {
    bind(problem, factor, result, settings, stats, random);
    resetWeights(workA, workB);
}

void DualSteepestEdgePricing::resetWeights(UnpackedVector& workA, UnpackedVector& workB) {
    const int32_t* head = result_->basisHeader.data();
    for (int i = 0; i < rows_; ++i) {
        workA.clear();
        workA.indices[0] = i;
        workA.values[i] = 1.0;
        workA.count = 1;
        factor_->btranUnpacked(workB, workA);
        double sum = 0.0;
        for (int k = 0; k < workA.count; ++k) {
            const double y = workA.values[workA.indices[k]];
            sum += y * y;
        }
        weights_[size_t(head[i])] = sum;
        workA.clear();
    }
}

double DualSteepestEdgePricing::clampWeight(double w) const { return std::min(1e50, std::max(minimumWeight_, w)); }

bool DualSteepestEdgePricing::rebuildInfeasibilities() {
    for (double& w : weights_) w = std::max(w, minimumWeight_);
    list_.clear();
    largestViolation_ = 0.0;
    const double tp = settings_->primalTolerance;
    const double h = std::max(std::max(result_->primalResidual, 0.0), tp - tp * tp);
    const double* x = result_->primal.data();
    const double* lower = problem_->lower();
    const double* upper = problem_->upper();
    const int32_t* head = result_->basisHeader.data();
    for (int i = 0; i < rows_; ++i) {
        const int v = head[i];
        double g;
        if (x[v] < lower[v] - h) g = x[v] - lower[v];
        else if (x[v] > upper[v] + h) g = x[v] - upper[v];
        else continue;
        largestViolation_ = std::max(largestViolation_, std::fabs(g));
        list_.append(i, g * g);
    }
    for (int k = list_.count - 1; k >= 1; --k) {
        const int j = int(double(k + 1) * double((*random_)()) / 4294967296.0);
        std::swap(list_.indices[k], list_.indices[j]);
    }
    return true;
}

void DualSteepestEdgePricing::reprice(int i, double t) {
    const int v = result_->basisHeader[size_t(i)];
    const double x = result_->primal[size_t(v)];
    const double l = problem_->lower()[v], u = problem_->upper()[v];
    if (x > u + t) list_.set(i, (x - u) * (x - u));
    else if (x < l - t) list_.set(i, (x - l) * (x - l));
    else list_.markRemoved(i);
}

int DualSteepestEdgePricing::selectionBudget() const {
    const int k = factor_->updateCount;
    int budget = 200;
    if (k > 0 && stats_) {
        const double v = stats_->passWork / k;
        budget = std::max(200, int(v / (stats_->infiniteBoundInUse ? 50.0 : 10.0)));
    }
    return std::max(80, int(settings_->selectionBudgetFactor * budget));
}

double DualSteepestEdgePricing::rowWeight(int row) const {
    const int v = result_->basisHeader[size_t(row)];
    double w = weights_[size_t(v)];
    if (result_->extraArray) w *= (*result_->extraArray)[size_t(v)];
    if (bias_ && !(stats_ && stats_->infiniteBoundInUse)) {
        int a = 1, b = 1;
        if (row < factor_->rowToSequence.size) {
            const int s = factor_->rowToSequence[row];
            if (s >= 0 && s < factor_->uRowLength.size) a = factor_->uRowLength[s] + 1;
            if (s >= 0 && s < factor_->uColumnLength.size) b = factor_->uColumnLength[s] + 1;
        }
        w *= bias_->multiplier(v, a, b);
    }
    return w;
}

int DualSteepestEdgePricing::selectLeaving(int p) {
    if (bias_) bias_->noteSelection();
    const double tp = settings_->primalTolerance;
    const double rp = std::max(result_->primalResidual, 0.0);
    const double o = std::max(1.5 * rp, tp - tp * tp);
    const double t = o * o;
    if (p >= 0) {
        const int v = result_->basisHeader[size_t(p)];
        const double x = result_->primal[size_t(v)];
        const double l = problem_->lower()[v], u = problem_->upper()[v];
        if (x > u + o) list_.set(p, (x - u) * (x - u));
        else if (x < l - o) list_.set(p, (x - l) * (x - l));
        else list_.markRemoved(p);
    }
    const int total = list_.count;
    if (total == 0) return -1;
    if (list_.scanCursor >= list_.count) list_.scanCursor = 0;
    list_.markStart();
    int budget = selectionBudget();
    if (rp > 0.001 && rp > largestViolation_ / 1e8) budget = total + 1;
    if (stats_) {
        stats_->selectionWork += std::min(budget, total);
        stats_->work[0] += std::min(budget, total);
    }
    const bool anyMarks = result_->numMarks > 0;
    double best = 0.0;
    int chosen = -1;
    for (int examined = 0; examined < total && budget > 0 && list_.count > 0; ++examined) {
        if (list_.scanCursor >= list_.count) list_.scanCursor = 0;
        const int row = list_.indices[list_.scanCursor];
        double a = list_.values[row];
        const int v = result_->basisHeader[size_t(row)];
        const bool eligible = a > t && !(anyMarks && result_->marks[size_t(v)]);
        if (eligible) {
            const double w = rowWeight(row);
            if (a > w * best) {
                if (row == p && a * 1e-10 > w * best) a *= 1e-10;
                chosen = row;
                best = a / w;
            }
            --budget;
            list_.advance();
        } else if (prune_) {
            list_.removeAtCursor();
        } else {
            list_.advance();
        }
    }
    if (list_.scanCursor >= list_.count) list_.scanCursor = 0;
    return chosen;
}

void DualSteepestEdgePricing::updateBasicValues(const UnpackedVector& v, double step, int r) {
    if (stats_) stats_->work[2] += v.count;
    const double tp = settings_->primalTolerance;
    double* x = result_->primal.data();
    const int32_t* head = result_->basisHeader.data();
    for (int k = 0; k < v.count; ++k) {
        const int i = v.indices[k];
        x[head[i]] -= step * v.values[i];
        reprice(i, tp);
    }
    list_.markRemoved(r);
}

void DualSteepestEdgePricing::updateBasicValuesAlongColumn(const PackedVector& column, double theta, int r) {
    if (stats_) stats_->work[3] += column.count;
    const double tp = settings_->primalTolerance;
    double* x = result_->primal.data();
    const int32_t* head = result_->basisHeader.data();
    for (int k = 0; k < column.count; ++k) {
        const int i = column.indices[k];
        x[head[i]] -= theta * column.values[k];
        reprice(i, tp);
    }
    list_.markRemoved(r);
}

void DualSteepestEdgePricing::prepareWithTau(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                             PackedVector& column, double pivot, int entering,
                                             const uint8_t* marks) {
    double beta = 0.0;
    tau.clear();
    for (int k = 0; k < rho.count; ++k) {
        const int i = rho.indices[k];
        if (marks && !marks[i]) continue;
        const double r = rho.values[k];
        beta += r * r;
        if (tau.values[i] == 0.0) tau.indices[tau.count++] = i;
        tau.values[i] = r != 0.0 ? r : 1e-100;
    }
    entering_ = entering;
    pivot_ = pivot;
    beta_ = beta / (pivot * pivot);
    factor_->ftranSolve(work, column, tau, false);
    if (stats_) stats_->work[1] += (tau.count + column.count) / (rows_ + 1.0) * stats_->factorSize();
}

void DualSteepestEdgePricing::finishWithTau(UnpackedVector& tau, const PackedVector& column) {
    const int32_t* head = result_->basisHeader.data();
    for (int k = 0; k < column.count; ++k) {
        const int i = column.indices[k];
        const double a = column.values[k];
        double& w = weights_[size_t(head[i])];
        w = clampWeight(w + a * (2.0 / pivot_ * tau.values[i] + a * beta_));
    }
    tau.clear();
    beta_ = clampWeight(beta_);
    if (entering_ >= 0) weights_[size_t(entering_)] = beta_ + c0_;
}

void DualSteepestEdgePricing::prepareSimple(const PackedVector& rho, UnpackedVector& work, PackedVector& column,
                                            double pivot, int entering) {
    double sum = 0.0;
    for (int k = 0; k < rho.count; ++k) sum += rho.values[k] * rho.values[k];
    beta_ = sum / (pivot * pivot);
    pivot_ = pivot;
    entering_ = entering;
    factor_->ftranForUpdate(work, column);
    if (stats_) stats_->work[1] += column.count / (rows_ + 1.0) * stats_->factorSize();
}

void DualSteepestEdgePricing::finishSimple(UnpackedVector& tau, const PackedVector& column) {
    const int32_t* head = result_->basisHeader.data();
    for (int k = 0; k < column.count; ++k) {
        const double a = column.values[k];
        double& w = weights_[size_t(head[column.indices[k]])];
        w = clampWeight(w + a * a * beta_);
    }
    beta_ = clampWeight(beta_);
    if (entering_ >= 0) weights_[size_t(entering_)] = std::max(1.0, beta_);
    tau.clear();
}

void DualSteepestEdgePricing::prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                                  UnpackedVector&, PackedVector& column, double pivot, int,
                                                  int entering) {
    prepareWithTau(rho, tau, work, column, pivot, entering, nullptr);
}

void DualSteepestEdgePricing::finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) {
    finishWithTau(tau, column);
}

// ---------------------------------------------------------------------------------------------
// Reference framework

void DualDevexPricing::initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result,
                                  const SimplexSettings& settings, UnpackedVector& workA, UnpackedVector& workB,
                                  DualWorkStats* stats, RowCostBias* bias, std::mt19937& random) {
    bind(problem, factor, result, settings, stats, random);
    bias_ = bias;
    marks_.assign(size_t(rows_), 0);
    resetWeights(workA, workB);
}

void DualDevexPricing::resetFramework() {
    c0_ = 1.0;
    marked_ = 0;
    std::fill(marks_.begin(), marks_.end(), uint8_t(0));
    std::fill(weights_.begin(), weights_.end(), 1.0);
}

void DualDevexPricing::resetWeights(UnpackedVector&, UnpackedVector&) { resetFramework(); }

void DualDevexPricing::prepareFramework(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                        UnpackedVector& unit, PackedVector& column, double pivot, int r, int q) {
    if (q >= 0 && !marks_[size_t(r)]) {
        unit.clear();
        unit.indices[0] = r;
        unit.values[r] = 1.0;
        unit.count = 1;
        factor_->ftranUnpacked(work, unit);
        const int32_t* head = result_->basisHeader.data();
        for (int k = 0; k < unit.count; ++k) {
            const int i = unit.indices[k];
            const double z = unit.values[i];
            weights_[size_t(head[i])] += z * z;
        }
        marks_[size_t(r)] = 1;
        ++marked_;
        c0_ = 1.0 - double(marked_) / rows_;
        unit.clear();
    }
    prepareWithTau(rho, tau, work, column, pivot, q, marks_.data());
}

void DualDevexPricing::prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                           UnpackedVector& unit, PackedVector& column, double pivot, int r, int q) {
    prepareFramework(rho, tau, work, unit, column, pivot, r, q);
}

// ---------------------------------------------------------------------------------------------
// Adaptive devex

void DualAdaptiveDevexPricing::initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result,
                                          const SimplexSettings& settings, UnpackedVector& workA, UnpackedVector& workB,
                                          DualWorkStats* stats, RowCostBias* bias, std::mt19937& random) {
    bind(problem, factor, result, settings, stats, random);
    bias_ = bias;
    marks_.assign(size_t(rows_), 0);
    simpleMode_ = 1;
    resetWeights(workA, workB);
    resetPeriod_ = std::max(100, int(rows_ * settings.dualResetShare));
}

void DualAdaptiveDevexPricing::resetWeights(UnpackedVector&, UnpackedVector&) {
    if (simpleMode_) {
        std::fill(weights_.begin(), weights_.end(), 1.0);
        updatesSinceReset_ = 0;
    } else {
        resetFramework();
    }
}

void DualAdaptiveDevexPricing::beforeRefactorization() {
    if (!simpleMode_) return;
    simpleMode_ = 0;
    resetFramework();
}

void DualAdaptiveDevexPricing::prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work,
                                                   UnpackedVector& unit, PackedVector& column, double pivot, int r,
                                                   int q) {
    if (simpleMode_ && resetCount_ > 5) beforeRefactorization();
    if (!simpleMode_) {
        prepareFramework(rho, tau, work, unit, column, pivot, r, q);
        return;
    }
    if (q >= 0 && ++updatesSinceReset_ > resetPeriod_) {
        std::fill(weights_.begin(), weights_.end(), 1.0);
        updatesSinceReset_ = 0;
        ++resetCount_;
    }
    prepareSimple(rho, work, column, pivot, q);
}

void DualAdaptiveDevexPricing::finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) {
    if (simpleMode_) finishSimple(tau, column);
    else finishWithTau(tau, column);
}

// ---------------------------------------------------------------------------------------------
// Reset devex

void DualResetDevexPricing::resetWeights(UnpackedVector&, UnpackedVector&) {
    std::fill(weights_.begin(), weights_.end(), 1.0);
    updatesSinceReset_ = 0;
}

void DualResetDevexPricing::prepareWeightUpdate(const PackedVector& rho, UnpackedVector&, UnpackedVector& work,
                                                UnpackedVector&, PackedVector& column, double pivot, int, int q) {
    if (q >= 0 && ++updatesSinceReset_ > 0.6 * rows_) {
        std::fill(weights_.begin(), weights_.end(), 1.0);
        updatesSinceReset_ = 0;
        ++resetCount_;
    }
    prepareSimple(rho, work, column, pivot, q);
}

void DualResetDevexPricing::finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) {
    finishSimple(tau, column);
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<DualPricing> createDualPricing(int kind) {
    switch (kind) {
    case 1: return std::make_shared<DualAdaptiveDevexPricing>();
    case 2: return std::make_shared<DualResetDevexPricing>();
    case 3: return std::make_shared<DualSteepestEdgePricing>();
    default: return std::make_shared<DualDevexPricing>();
    }
}

}  // namespace Tarvo
