#include "solver/BlockLpSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solver/SimplexModules.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SolveStatistics.h"

namespace Tarvo {
namespace {

bool infiniteLower(double value) { return value < -kProblemInfinity; }
bool infiniteUpper(double value) { return value > kProblemInfinity; }

// Two values the same up to rounding: |a - b| < |b| 1e-13 + 1e-13.
bool sameValue(double a, double b) { return std::fabs(a - b) < std::fabs(b) * 1e-13 + 1e-13; }

double clampFactor(double factor, double cap) { return std::min(cap, std::max(1.0 / cap, factor)); }

}  // namespace

BlockLpSolver::BlockLpSolver(const ProblemData& problem, std::unique_ptr<ModelResult> startResult,
                             const ParameterTable& parameters)
    : statistics_(std::make_unique<SolveStatistics>()), parameters_(parameters) {
    parameters_.setSpxInt(SpxInt::CrashStart, 0);
    parameters_.setSpxInt(SpxInt::SetupFlags, 0);
    parameters_.setSpxInt(SpxInt::MajorErrorUpdateLimit, 1000);
    parameters_.setSpxInt(SpxInt::DualPricingInUse, -1);
    scaledProblem_ = problem.clone();
    problem_ = problem.clone();
    if (startResult) {
        result_ = std::move(startResult);
        result_->status = ModelStatus::Unknown;
        result_->simplexIterations = 0;
    } else {
        result_ = makeSlackBasisResult(*problem_, parameters_);
    }
    computeScaling();
}

BlockLpSolver::~BlockLpSolver() = default;

int32_t BlockLpSolver::warmStartWord() const { return parameters_.spxInt(SpxInt::SetupFlags).value; }

void BlockLpSolver::setWarmStartWord(int32_t word) { parameters_.setSpxInt(SpxInt::SetupFlags, word); }

void BlockLpSolver::computeScaling() {
    ProblemData& s = *scaledProblem_;
    const int32_t n = s.numColumns(), m = s.numRows();
    rowScale_.assign(size_t(m), 1.0);
    columnScale_.assign(size_t(n), 1.0);
    double* values = s.editMatrixValues();
    const int32_t* starts = s.columnStarts();
    const int32_t* rows = s.rowIndices();
    double *lower = s.lower(), *upper = s.upper(), *cost = s.objective();
    for (int32_t j = 0; j < n; ++j) {
        double largest = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) largest = std::max(largest, std::fabs(values[k]));
        if (largest < 1e-9) largest = 1.0;
        const double f = clampFactor(1.0 / largest, maxColumnScale);
        columnScale_[size_t(j)] = f;
        if (!infiniteLower(lower[j])) lower[j] /= f;
        if (!infiniteUpper(upper[j])) upper[j] /= f;
        cost[j] *= f;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) values[k] *= f;
    }
    std::vector<double> largest(static_cast<size_t>(m), 0.0);
    for (int32_t k = 0; k < s.numNonzeros(); ++k)
        largest[size_t(rows[k])] = std::max(largest[size_t(rows[k])], std::fabs(values[k]));
    for (int32_t i = 0; i < m; ++i) {
        const double b = largest[size_t(i)] < 1e-9 ? 1.0 : largest[size_t(i)];
        const double r = clampFactor(1.0 / b, maxRowScale);
        rowScale_[size_t(i)] = r;
        if (!infiniteLower(lower[n + i])) lower[n + i] *= r;
        if (!infiniteUpper(upper[n + i])) upper[n + i] *= r;
    }
    for (int32_t k = 0; k < s.numNonzeros(); ++k) values[k] *= rowScale_[size_t(rows[k])];
    if (result_) loadResult(ModelResult(*result_));
}

void BlockLpSolver::loadResult(const ModelResult& r) {
    result_ = std::make_unique<ModelResult>(r);
    takeLoadedResult();
}

void BlockLpSolver::takeLoadedResult() {
    ModelResult& r = *result_;
    setWarmStartWord(0);
    const int32_t n = scaledProblem_->numColumns(), m = scaledProblem_->numRows();
    for (int32_t j = 0; j < n; ++j) {
        r.primal[size_t(j)] /= columnScale_[size_t(j)];
        r.dual[size_t(j)] *= columnScale_[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) {
        r.primal[size_t(n + i)] *= rowScale_[size_t(i)];
        r.dual[size_t(n + i)] /= rowScale_[size_t(i)];
    }
    basisSizeValid_ = std::count(r.basis.begin(), r.basis.end(), uint8_t(BasisStatus::Basic)) == m;
    dualsValid_ = false;
    primalsValid_ = false;
    needsSolve_ = true;
}

void BlockLpSolver::markFailedSolve() {
    setWarmStartWord(0);
    parameters_.setSpxInt(SpxInt::RepairPass, 1);
    dualsValid_ = false;
    primalsValid_ = false;
    needsSolve_ = true;
}

void BlockLpSolver::solve(RunControl& control, SolverLogger& logger) {
    if (!basisSizeValid_) {
        getMessageChannel(-1).write(1, "Attempted to resolve from an incorrect basis size.");
        throw InvalidOperationException();
    }
    result_->simplexIterations = 0;
    if (!needsSolve_ && result_->status == ModelStatus::Optimal) return;
    result_->status = ModelStatus::Unknown;
    if (warmStartWord() == 1) setWarmStartWord(!dualsValid_ ? 1 : !primalsValid_ ? 3 : 7);
    parameters_.setSpxInt(SpxInt::MaxIterations, 2147483647);
    parameters_.setSpxInt(SpxInt::UseRowCostBias, 0);
    parameters_.setSpxInt(SpxInt::DegeneratePreferences, 1);
    parameters_.setSpxInt(SpxInt::PreferenceIterations, 500);
    parameters_.setSpxInt(SpxInt::ExtraCycles, 0);
    parameters_.setSpxInt(SpxInt::TinyPivotCheck, 1);

    ProblemData* slot = scaledProblem_.get();
    RunContext ctx{&slot, &result_, &matrixOperator_, &basisFactor_, statistics_.get(), &parameters_, &control, &logger};
    try {
        DualSimplex().backward(ctx);
        // The pushed bounds of free columns go back whichever way the primal run ends.
        pushingFree_.forward(ctx);
        try {
            PrimalSimplex().backward(ctx);
        } catch (...) {
            pushingFree_.backward(ctx);
            throw;
        }
        pushingFree_.backward(ctx);
    } catch (const SimplexNumericalException&) {
        result_ = makeSlackBasisResult(*scaledProblem_, parameters_);
        markFailedSolve();
        throw;
    } catch (...) {
        markFailedSolve();
        throw;
    }
    if (!result_) {
        markFailedSolve();
        throw SimplexConvergenceException();
    }
    setWarmStartWord(1);
    dualsValid_ = true;
    primalsValid_ = true;
    needsSolve_ = false;
}

void BlockLpSolver::addRow(int32_t count, const double* values, const int32_t* columns, double lower, double upper) {
    const int32_t n = problem_->numColumns();
    for (int32_t k = 0; k < count; ++k)
        if (columns[k] < 0 || columns[k] >= n || (k + 1 < count && columns[k] >= columns[k + 1]))
            throw ArgumentException();
    std::vector<std::pair<double, int32_t>> row(static_cast<size_t>(std::max(count, 0)));
    for (int32_t k = 0; k < count; ++k) row[size_t(k)] = {values[k], columns[k]};
    pendingRows_.push_back(std::move(row));
    pendingLower_.push_back(lower);
    pendingUpper_.push_back(upper);
}

std::unique_ptr<ProblemData> BlockLpSolver::appendRows(const ProblemData& target) const {
    const int32_t n = target.numColumns(), m = target.numRows();
    const int32_t added = int32_t(pendingRows_.size());
    const int32_t* starts = target.columnStarts();
    std::vector<int32_t> extra(static_cast<size_t>(n) + 1, 0);
    int64_t total = target.numNonzeros();
    for (const auto& row : pendingRows_) {
        for (const auto& entry : row) ++extra[size_t(entry.second)];
        total += int64_t(row.size());
    }
    auto made = std::make_unique<ProblemData>(n, m + added, int32_t(total), 0.0);
    std::copy_n(target.objective(), n, made->objective());
    std::copy_n(target.lower(), n + m, made->lower());
    std::copy_n(target.upper(), n + m, made->upper());
    std::copy(pendingLower_.begin(), pendingLower_.end(), made->lower() + n + m);
    std::copy(pendingUpper_.begin(), pendingUpper_.end(), made->upper() + n + m);
    int32_t* newStarts = made->editColumnStarts();
    int32_t* newRows = made->editRowIndices();
    double* newValues = made->editMatrixValues();
    // Each column's old entries first, then room for its entries of the queued rows.
    std::vector<int32_t> fill(static_cast<size_t>(n), 0);
    newStarts[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t own = starts[j + 1] - starts[j];
        std::copy_n(target.rowIndices() + starts[j], own, newRows + newStarts[j]);
        std::copy_n(target.values() + starts[j], own, newValues + newStarts[j]);
        fill[size_t(j)] = newStarts[j] + own;
        newStarts[j + 1] = newStarts[j] + own + extra[size_t(j)];
    }
    for (int32_t q = 0; q < added; ++q)
        for (const auto& [value, column] : pendingRows_[size_t(q)]) {
            const int32_t at = fill[size_t(column)]++;
            newRows[at] = m + q;
            newValues[at] = value;
        }
    return made;
}

void BlockLpSolver::applyPendingRows() {
    if (pendingRows_.empty()) return;
    std::unique_ptr<ProblemData> unscaled = appendRows(*problem_);
    for (auto& row : pendingRows_)
        for (auto& entry : row) entry.first *= columnScale_[size_t(entry.second)];
    const int32_t n = scaledProblem_->numColumns(), m = scaledProblem_->numRows();
    std::unique_ptr<ProblemData> scaled = appendRows(*scaledProblem_);
    const int32_t grown = scaled->numRows();
    pendingRows_.clear();
    pendingLower_.clear();
    pendingUpper_.clear();
    problem_ = std::move(unscaled);
    scaledProblem_ = std::move(scaled);

    std::unique_ptr<ModelResult> fresh = makeSlackBasisResult(*scaledProblem_, parameters_);
    const size_t kept = size_t(n) + size_t(m);
    std::copy_n(result_->primal.begin(), kept, fresh->primal.begin());
    std::copy_n(result_->dual.begin(), kept, fresh->dual.begin());
    std::copy_n(result_->basis.begin(), kept, fresh->basis.begin());
    if (result_->extraArray) {
        std::vector<double> extra(static_cast<size_t>(n) + static_cast<size_t>(grown), 1.0);
        std::copy_n(result_->extraArray->begin(), std::min(kept, result_->extraArray->size()), extra.begin());
        fresh->extraArray = std::move(extra);
    }
    result_ = std::move(fresh);
    matrixOperator_.reset();
    setWarmStartWord(0);
    rowScale_.resize(size_t(grown), 1.0);
    rescaleColumns();
    primalsValid_ = false;
    needsSolve_ = true;
}

void BlockLpSolver::rescaleColumns() {
    ProblemData& s = *scaledProblem_;
    const ProblemData& u = *problem_;
    const int32_t n = s.numColumns();
    const int32_t* starts = s.columnStarts();
    const int32_t* rows = s.rowIndices();
    const double* values = s.values();
    const double dualTolerance = parameters_.spxReal(SpxReal::DualTolerance).value;
    const double cap = maxColumnScale;
    double* editable = nullptr;
    for (int32_t j = 0; j < n; ++j) {
        double b = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) b = std::max(b, std::fabs(values[k]));
        const double x = std::fabs(result_->primal[size_t(j)]) / 1e4;
        const double d = std::fabs(result_->dual[size_t(j)]);
        double c = DBL_MAX;
        if (d > dualTolerance) c = 1e4 / d;
        if (b > 1e-9) c = std::min(c, 1e5 / b);
        double f = 1.0;
        if (c == DBL_MAX) f = x > 1.01 ? 3.0 * x : 1.0;
        else if ((c >= x && (x > 1.01 || c < 0.99)) || (c < x && (x < 0.99 || c > 1.01))) f = std::sqrt(c * x);
        f = std::min(5.0, std::max(0.2, f));
        const double old = columnScale_[size_t(j)];
        if (old * f > cap) f = cap / old;
        if (old * f < 1.0 / cap) f = (1.0 / cap) / old;
        if (std::fabs(f - 1.0) < 1e-6) continue;
        const double scale = old * f;
        columnScale_[size_t(j)] = scale;
        s.lower()[j] = infiniteLower(u.lower()[j]) ? u.lower()[j] : u.lower()[j] / scale;
        s.upper()[j] = infiniteUpper(u.upper()[j]) ? u.upper()[j] : u.upper()[j] / scale;
        s.objective()[j] = u.objective()[j] * scale;
        if (!editable) editable = s.editMatrixValues();
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            editable[k] = u.values()[k] * scale * rowScale_[size_t(rows[k])];
        result_->primal[size_t(j)] /= f;
        result_->dual[size_t(j)] *= f;
    }
    if (editable) {
        // The operator and the factor were built from the old entries.
        matrixOperator_.reset();
        setWarmStartWord(0);
    }
}

void BlockLpSolver::moveNonbasic(int32_t index, double value, bool lowerSide) {
    const ProblemData& s = *scaledProblem_;
    uint8_t& code = result_->basis[size_t(index)];
    if (lowerSide) {
        if (!infiniteLower(value)) code = BasisStatus::AtLower;
        else code = infiniteUpper(s.upper()[index]) ? BasisStatus::Free : BasisStatus::AtUpper;
    } else {
        if (!infiniteUpper(value)) code = BasisStatus::AtUpper;
        else code = infiniteLower(s.lower()[index]) ? BasisStatus::Free : BasisStatus::AtLower;
    }
    primalsValid_ = false;
    needsSolve_ = true;
}

void BlockLpSolver::setBound(int32_t index, double value, bool lowerSide) {
    // The upper side is the lower side of the negated entry: x >= l and -x >= -u.
    const double sign = lowerSide ? 1.0 : -1.0;
    const int32_t n = scaledProblem_->numColumns();
    if (index < n) {
        (lowerSide ? problem_->lower() : problem_->upper())[index] = value;
        if (!(lowerSide ? infiniteLower(value) : infiniteUpper(value))) value /= columnScale_[size_t(index)];
    }
    double& stored = (lowerSide ? scaledProblem_->lower() : scaledProblem_->upper())[index];
    if (sameValue(stored, value)) {
        stored = value;
        return;
    }
    const uint8_t code = result_->basis[size_t(index)];
    const uint8_t atThisSide = lowerSide ? BasisStatus::AtLower : BasisStatus::AtUpper;
    const double x = sign * result_->primal[size_t(index)], bound = sign * value;
    if (code == BasisStatus::Basic) {
        if (x < bound - std::fabs(x) * 1e-13 - 1e-13) needsSolve_ = true;
    } else if (code == atThisSide || code == BasisStatus::Fixed) {
        moveNonbasic(index, value, lowerSide);
    } else {
        const double other = -sign * (lowerSide ? scaledProblem_->upper() : scaledProblem_->lower())[index];
        if (bound > -other + std::fabs(other) * 1e-13 + 1e-13) moveNonbasic(index, value, lowerSide);
    }
    stored = value;
}

void BlockLpSolver::setLower(int32_t index, double value) { setBound(index, value, true); }

void BlockLpSolver::setUpper(int32_t index, double value) { setBound(index, value, false); }

void BlockLpSolver::setRowBounds(int32_t row, double lower, double upper) {
    const int32_t n = scaledProblem_->numColumns();
    const double r = rowScale_[size_t(row)];
    problem_->lower()[n + row] = lower;
    problem_->upper()[n + row] = upper;
    setLower(n + row, infiniteLower(lower) ? lower : lower * r);
    setUpper(n + row, infiniteUpper(upper) ? upper : upper * r);
}

void BlockLpSolver::setCost(int32_t column, double cost) {
    problem_->objective()[column] = cost;
    scaledProblem_->objective()[column] = cost * columnScale_[size_t(column)];
    needsSolve_ = true;
    dualsValid_ = false;
}

std::unique_ptr<ModelResult> BlockLpSolver::solution() const {
    auto copy = std::make_unique<ModelResult>(*result_);
    const int32_t n = scaledProblem_->numColumns(), m = scaledProblem_->numRows();
    for (int32_t j = 0; j < n; ++j) {
        copy->primal[size_t(j)] *= columnScale_[size_t(j)];
        copy->dual[size_t(j)] /= columnScale_[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) {
        copy->primal[size_t(n + i)] /= rowScale_[size_t(i)];
        copy->dual[size_t(n + i)] *= rowScale_[size_t(i)];
    }
    if (copy->dualRay && copy->dualRay->size() >= size_t(n) + size_t(m)) {
        std::vector<double>& ray = *copy->dualRay;
        for (int32_t i = 0; i < m; ++i) ray[size_t(i)] *= rowScale_[size_t(i)];
        for (int32_t j = 0; j < n; ++j) ray[size_t(m + j)] /= columnScale_[size_t(j)];
    }
    if (copy->primalRay && copy->primalRay->size() >= size_t(n) + size_t(m)) {
        std::vector<double>& ray = *copy->primalRay;
        for (int32_t j = 0; j < n; ++j) ray[size_t(j)] *= columnScale_[size_t(j)];
        for (int32_t i = 0; i < m; ++i) ray[size_t(n + i)] /= rowScale_[size_t(i)];
    }
    return copy;
}

}  // namespace Tarvo
