#include "solver/Perturbation.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/TinyRange.h"

namespace Tarvo {
namespace {

constexpr double kDrawScale = 4294967295.0;  // a draw u gives u / (2^32 - 1) in [0, 1]

double unitDraw(std::mt19937& generator) { return double(generator()) / kDrawScale; }

bool finite(double bound) { return bound >= -kProblemInfinity && bound <= kProblemInfinity; }

double perturbationSize(const RunContext& ctx) { return ctx.params->spxReal(SpxReal::PerturbationSize).value; }

void resetStatus(const RunContext& ctx) {
    if (ModelResult* result = ctx.currentResult()) result->status = ModelStatus::Unknown;
}

// Multiplies column j's entries and cost by f and divides its finite bounds by f.
void scaleColumn(ProblemData& p, int32_t j, double f) {
    double* values = p.editMatrixValues();
    for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) values[k] *= f;
    p.objective()[j] *= f;
    if (finite(p.lower()[j])) p.lower()[j] /= f;
    if (finite(p.upper()[j])) p.upper()[j] /= f;
}

}  // namespace

void PerturbationBound::forward(RunContext& ctx) {
    ProblemData& p = ctx.currentProblem();
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    const double e = perturbationSize(ctx);
    if (e < 1e-13) return;
    const int32_t n = p.numColumns(), size = n + p.numRows();
    savedUpper.emplace(p.upper(), p.upper() + size);
    savedLower.emplace(p.lower(), p.lower() + size);
    const double tol = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    std::mt19937 generator(666);
    for (int32_t i = n; i < size; ++i) {
        double& upper = p.upper()[i];
        double& lower = p.lower()[i];
        const bool wide = !finite(upper) || !finite(lower) || upper - lower > 10.0 * tol;
        if (!wide) continue;
        const double u1 = unitDraw(generator), u2 = unitDraw(generator);
        if (finite(upper)) upper += e + e * u1;
        if (finite(lower)) lower -= e + e * u2;
    }
    resetStatus(ctx);
}

void PerturbationBound::backward(RunContext& ctx) {
    ProblemData& p = ctx.currentProblem();
    if (!savedUpper) return;
    std::copy(savedUpper->begin(), savedUpper->end(), p.upper());
    std::copy(savedLower->begin(), savedLower->end(), p.lower());
    resetStatus(ctx);
}

void PerturbationObj::forward(RunContext& ctx) {
    ProblemData& p = ctx.currentProblem();
    const double e = perturbationSize(ctx);
    if (e < 1e-13) return;
    const int32_t n = p.numColumns();
    double* cost = p.objective();
    savedCost.emplace(cost, cost + n + p.numRows());
    double g = 0.0;
    for (int32_t j = 0; j < n; ++j)
        if (!p.isFree(j)) g = std::max(g, std::fabs(cost[j]));
    if (g > 1.0) g = std::sqrt(g);
    g *= 0.01;
    std::mt19937 generator(666);
    for (int32_t j = 0; j < n; ++j) {
        const double d = unitDraw(generator) * ((std::fabs(cost[j]) + g) * e + e);
        if (p.hasFiniteLower(j)) cost[j] += d;
        else if (p.hasFiniteUpper(j)) cost[j] -= d;
    }
    resetStatus(ctx);
}

void PerturbationObj::backward(RunContext& ctx) {
    ProblemData& p = ctx.currentProblem();
    if (!savedCost) return;
    std::copy(savedCost->begin(), savedCost->end(), p.objective());
    ModelResult* result = ctx.currentResult();
    if (result && result->status == ModelStatus::Optimal) result->status = ModelStatus::Unknown;
}

std::vector<int32_t> shuffledOrder(int32_t size, std::mt19937& generator) {
    std::vector<int32_t> order(size_t(std::max(size, 0)));
    for (int32_t i = 0; i < size; ++i) order[i] = i;
    for (int32_t j = size - 1; j >= 1; --j) {
        const auto t = int32_t(std::floor(double(j) * double(generator()) * 0x1p-32));
        std::swap(order[j], order[t]);
    }
    return order;
}

std::unique_ptr<ProblemData> permuteColumns(const ProblemData& problem, uint32_t seed, std::vector<int32_t>* order) {
    std::mt19937 generator(seed);
    const std::vector<int32_t> perm = shuffledOrder(problem.numColumns(), generator);
    std::unique_ptr<ProblemData> copy = problem.clone();
    const int32_t n = problem.numColumns();
    double* values = copy->editMatrixValues();
    int32_t* rows = copy->editRowIndices();
    int32_t* starts = copy->editColumnStarts();
    int32_t at = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t old = perm[k];
        copy->objective()[k] = problem.objective()[old];
        copy->lower()[k] = problem.lower()[old];
        copy->upper()[k] = problem.upper()[old];
        starts[k] = at;
        for (int32_t e = problem.columnStarts()[old]; e < problem.columnStarts()[old + 1]; ++e, ++at) {
            values[at] = problem.values()[e];
            rows[at] = problem.rowIndices()[e];
        }
    }
    starts[n] = at;
    if (order) *order = perm;
    return copy;
}

// Entries keep their column; within a column they are sorted by their new row, as every
// consumer of problem data expects rows ascending.
std::unique_ptr<ProblemData> permuteRows(const ProblemData& problem, uint32_t seed, std::vector<int32_t>* position) {
    std::mt19937 generator(seed);
    const std::vector<int32_t> perm = shuffledOrder(problem.numRows(), generator);
    std::unique_ptr<ProblemData> copy = problem.clone();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    for (int32_t i = 0; i < m; ++i) {
        copy->lower()[n + perm[i]] = problem.lower()[n + i];
        copy->upper()[n + perm[i]] = problem.upper()[n + i];
    }
    double* values = copy->editMatrixValues();
    int32_t* rows = copy->editRowIndices();
    std::vector<std::pair<int32_t, double>> column;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = problem.columnStarts()[j], end = problem.columnStarts()[j + 1];
        column.clear();
        for (int32_t e = begin; e < end; ++e) column.emplace_back(perm[problem.rowIndices()[e]], problem.values()[e]);
        std::sort(column.begin(), column.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int32_t e = begin; e < end; ++e) {
            rows[e] = column[size_t(e - begin)].first;
            values[e] = column[size_t(e - begin)].second;
        }
    }
    if (position) *position = perm;
    return copy;
}

ModelRandomizer::~ModelRandomizer() = default;

std::unique_ptr<ProblemData> ModelRandomizer::scaleColumnsRandomly(const ProblemData& problem, uint32_t seed) {
    std::mt19937 generator(seed);
    const double big = std::pow(10.0, magnitudeExponent) + 1.0, small = 1.0 / big;
    std::unique_ptr<ProblemData> copy = problem.clone();
    columnScale_.assign(size_t(problem.numColumns()), 1.0);
    for (int32_t j = 0; j < problem.numColumns(); ++j) {
        if (!(selectProbability > unitDraw(generator))) continue;
        const double f = unitDraw(generator) * (big - small) + small;
        scaleColumn(*copy, j, f);
        columnScale_[j] = f;
    }
    return copy;
}

std::unique_ptr<ProblemData> ModelRandomizer::scaleColumnsUniformly(const ProblemData& problem, uint32_t seed) {
    std::mt19937 generator(seed);
    const double big = std::pow(10.0, magnitudeExponent) + 1.0, small = 1.0 / big;
    const double f = unitDraw(generator) * (big - small) + small;
    std::unique_ptr<ProblemData> copy = problem.clone();
    columnScale_.assign(size_t(problem.numColumns()), 1.0);
    for (int32_t j = 0; j < problem.numColumns(); ++j) {
        if (!(selectProbability > unitDraw(generator))) continue;
        scaleColumn(*copy, j, f);
        columnScale_[j] = f;
    }
    return copy;
}

std::unique_ptr<ProblemData> ModelRandomizer::perturbCosts(const ProblemData& problem, uint32_t seed) {
    std::mt19937 generator(seed);
    const double s = std::pow(10.0, magnitudeExponent - 1.0);
    std::unique_ptr<ProblemData> copy = problem.clone();
    double* cost = copy->objective();
    for (int32_t j = 0; j < problem.numColumns(); ++j) {
        if (!(selectProbability > unitDraw(generator))) continue;
        cost[j] += (cost[j] + 1.0) * s * (unitDraw(generator) - 0.5) * 2.0;
    }
    valuesChanged_ = true;
    return copy;
}

std::unique_ptr<ProblemData> ModelRandomizer::perturbRowSides(const ProblemData& problem, uint32_t seed) {
    std::mt19937 generator(seed);
    const double s = std::pow(10.0, magnitudeExponent - 1.0);
    std::unique_ptr<ProblemData> copy = problem.clone();
    const int32_t n = problem.numColumns();
    for (int32_t i = n; i < n + problem.numRows(); ++i) {
        if (!(selectProbability > unitDraw(generator))) continue;
        double& upper = copy->upper()[i];
        double& lower = copy->lower()[i];
        const bool hasUpper = finite(upper), hasLower = finite(lower);
        if (hasUpper && hasLower) {
            const double w = (upper - lower) * s;
            const double u1 = unitDraw(generator), u2 = unitDraw(generator);
            upper += (u1 - 0.5) * w * 2.0;
            lower += (u2 - 0.5) * w * 2.0;
        } else if (hasUpper) {
            upper += (unitDraw(generator) - 0.5) * (upper + 1.0) * s * 2.0;
        } else if (hasLower) {
            lower += (unitDraw(generator) - 0.5) * (lower + 1.0) * s * 2.0;
        }
    }
    valuesChanged_ = true;
    return copy;
}

std::unique_ptr<ProblemData> ModelRandomizer::fixOneSidedRows(const ProblemData& problem, uint32_t seed) {
    std::mt19937 generator(seed);
    std::unique_ptr<ProblemData> copy = problem.clone();
    const int32_t n = problem.numColumns();
    for (int32_t i = n; i < n + problem.numRows(); ++i) {
        double& upper = copy->upper()[i];
        double& lower = copy->lower()[i];
        if (finite(upper) == finite(lower)) continue;
        if (!(selectProbability > unitDraw(generator))) continue;
        if (finite(upper)) lower = upper;
        else upper = lower;
    }
    valuesChanged_ = true;
    return copy;
}

void ModelRandomizer::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    const ParameterTable& params = *ctx.params;
    const int32_t key = params.spxInt(SpxInt::RandomizerKey).value;
    if (key == 0 || original_) return;
    selectProbability = params.spxReal(SpxReal::RandomizerSelectShare).value;
    magnitudeExponent = params.spxReal(SpxReal::RandomizerMagnitude).value;
    ctx.result->reset();
    ctx.matrix->reset();
    ctx.factor->reset();
    const auto seed = uint32_t(key);
    columnOrder_.clear();
    rowPosition_.clear();
    columnScale_.clear();
    valuesChanged_ = false;
    std::unique_ptr<ProblemData> copy;
    if (key < 100) copy = permuteColumns(problem, seed, &columnOrder_);
    else if (key < 200) copy = scaleColumnsRandomly(problem, seed);
    else if (key < 300) copy = perturbCosts(problem, seed);
    else if (key < 400) copy = perturbRowSides(problem, seed);
    else if (key < 500) copy = fixOneSidedRows(problem, seed);
    else if (key < 600) copy = permuteRows(problem, seed, &rowPosition_);
    else if (key < 700) copy = permuteRows(*permuteColumns(problem, seed, &columnOrder_), seed, &rowPosition_);
    else if (key < 800) copy = scaleColumnsUniformly(problem, seed);
    if (!copy) return;
    transformed_ = std::move(copy);
    original_ = &problem;
    *ctx.problem = transformed_.get();
}

void ModelRandomizer::scaleTinyRangeColumns(RunContext& ctx) {
    if (original_) return;
    ProblemData& problem = ctx.currentProblem();
    const double tolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const int32_t n = problem.numColumns();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const int32_t* starts = problem.columnStarts();
    const double* values = problem.values();
    std::vector<double> scale;
    for (int32_t j = 0; j < n; ++j) {
        const double range = upper[j] - lower[j];
        // A range up to the tolerance is one the engines' bound tolerance would let the column
        // leave by as much again; one that moves no row (rangeMovesRows) is fixed instead.
        if (!finite(lower[j]) || !finite(upper[j]) || !(range <= tolerance)) continue;
        double largest = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) largest = std::max(largest, std::fabs(values[k]));
        if (!(largest >= 2.0) || !rangeMovesRows(range, largest, tolerance)) continue;
        if (scale.empty()) scale.assign(size_t(n), 1.0);
        scale[size_t(j)] = std::ldexp(1.0, -std::ilogb(largest));
    }
    ModelResult* result = ctx.currentResult();
    if (scale.empty() || (result && !result->hasShapeOf(problem))) return;
    std::unique_ptr<ProblemData> copy = problem.clone();
    for (int32_t j = 0; j < n; ++j)
        if (scale[size_t(j)] != 1.0) scaleColumn(*copy, j, scale[size_t(j)]);
    // A quadratic objective's entry q_jk of the scaled columns x_j = f_j x'_j becomes f_j q_jk f_k.
    if (auto* qp = dynamic_cast<QpProblemData*>(copy.get())) {
        const int32_t* qStarts = qp->quadColumnStarts();
        const int32_t* qRows = qp->quadRowIndices();
        double* qValues = qp->quadValues();
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = qStarts[j]; k < qStarts[j + 1]; ++k)
                qValues[k] *= scale[size_t(j)] * scale[size_t(qRows[k])];
    }
    if (result) {
        // The copy's column is the model's divided by its factor, its reduced cost multiplied.
        for (int32_t j = 0; j < n; ++j) {
            result->primal[size_t(j)] /= scale[size_t(j)];
            result->dual[size_t(j)] *= scale[size_t(j)];
        }
        result->primalRay.reset();
        result->dualRay.reset();
    }
    columnOrder_.clear();
    rowPosition_.clear();
    columnScale_ = std::move(scale);
    valuesChanged_ = false;
    transformed_ = std::move(copy);
    original_ = &problem;
    *ctx.problem = transformed_.get();
    if (ctx.matrix) ctx.matrix->reset();
    if (ctx.factor) ctx.factor->reset();
}

void TinyRangeScaling::forward(RunContext& ctx) { scaler_.scaleTinyRangeColumns(ctx); }

void TinyRangeScaling::backward(RunContext& ctx) { scaler_.backward(ctx); }

void ModelRandomizer::mapRays(const ModelResult& from, ModelResult& to) const {
    const int32_t n = original_->numColumns(), m = original_->numRows();
    const size_t entries = size_t(n) + size_t(m);
    to.primalRay.reset();
    to.dualRay.reset();
    // Rays of changed costs or sides prove nothing about the model.
    if (valuesChanged_) return;
    auto column = [&](int32_t k) { return columnOrder_.empty() ? k : columnOrder_[size_t(k)]; };
    auto factor = [&](int32_t j) { return columnScale_.empty() ? 1.0 : columnScale_[size_t(j)]; };
    auto row = [&](int32_t i) { return rowPosition_.empty() ? i : rowPosition_[size_t(i)]; };
    if (from.primalRay && from.primalRay->size() == entries) {
        // Columns like their values, then the rows.
        const std::vector<double>& d = *from.primalRay;
        std::vector<double> ray(entries, 0.0);
        for (int32_t k = 0; k < n; ++k) ray[size_t(column(k))] = d[size_t(k)] * factor(column(k));
        for (int32_t i = 0; i < m; ++i) ray[size_t(n + i)] = d[size_t(n + row(i))];
        to.primalRay = std::move(ray);
    }
    if (from.dualRay && from.dualRay->size() == entries) {
        // The rows first, then the columns like their reduced costs.
        const std::vector<double>& y = *from.dualRay;
        std::vector<double> ray(entries, 0.0);
        for (int32_t i = 0; i < m; ++i) ray[size_t(i)] = y[size_t(row(i))];
        for (int32_t k = 0; k < n; ++k) ray[size_t(m + column(k))] = y[size_t(m + k)] / factor(column(k));
        to.dualRay = std::move(ray);
    }
}

void ModelRandomizer::backward(RunContext& ctx) {
    if (!original_) return;
    const ProblemData& model = *original_;
    const int32_t n = model.numColumns(), m = model.numRows();
    // A result without the copy's shape (a run cut short) is left as it is.
    if (ModelResult* r = ctx.currentResult(); r && r->hasShapeOf(*transformed_)) {
        auto mapped = std::make_unique<ModelResult>(*r);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t j = columnOrder_.empty() ? k : columnOrder_[k];
            const double f = columnScale_.empty() ? 1.0 : columnScale_[j];
            mapped->primal[j] = r->primal[k] * f;
            mapped->dual[j] = r->dual[k] / f;
            mapped->basis[j] = r->basis[k];
        }
        for (int32_t i = 0; i < m; ++i) {
            const int32_t t = n + (rowPosition_.empty() ? i : rowPosition_[i]);
            mapped->primal[n + i] = r->primal[t];
            mapped->dual[n + i] = r->dual[t];
            mapped->basis[n + i] = r->basis[t];
        }
        // Basis positions name variables of a permuted copy; a scaled one has the model's.
        if (!columnOrder_.empty() || !rowPosition_.empty())
            std::fill(mapped->basisHeader.begin(), mapped->basisHeader.end(), -1);
        mapRays(*r, *mapped);
        if (valuesChanged_) mapped->status = ModelStatus::Unknown;
        *ctx.result = std::move(mapped);
    }
    *ctx.problem = original_;
    original_ = nullptr;
    if (ctx.matrix) ctx.matrix->reset();
    if (ctx.factor) ctx.factor->reset();
    transformed_.reset();
}

}  // namespace Tarvo
