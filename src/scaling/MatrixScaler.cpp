#include "scaling/MatrixScaler.h"

#include <cmath>
#include <map>
#include <utility>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/PolledFill.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "scaling/ScalingKernels.h"

namespace Tarvo {
namespace {

ProblemData& requireProblem(const ScalingContext& context) {
    ProblemData* problem = context.problemData();
    if (!problem) throw ArgumentNullException();
    return *problem;
}

// A result can only be carried between spaces when it is shaped like the model.
bool matchesShape(const ModelResult& result, const ProblemData& problem) {
    return result.numColumns() == problem.numColumns() && result.numRows() == problem.numRows();
}

}  // namespace

MatrixScaler::MatrixScaler(const MatrixScaler& other)
    : bothDirections(other.bothDirections), orderMode(other.orderMode), inPlace(other.inPlace),
      powerOfTwo(other.powerOfTwo), columnFactors_(other.columnFactors_),
      rowFactors_(other.rowFactors_), columnMarks_(other.columnMarks_),
      rowMarks_(other.rowMarks_), exponents_(other.exponents_) {}

MatrixScaler::~MatrixScaler() = default;

void MatrixScaler::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    prepare(context, true);
}

bool MatrixScaler::beginScale(ScalingContext& context) {
    requireProblem(context);
    const ModelResult* result = context.resultData();
    if (result && result->status != ModelStatus::Unknown) {
        dropFactors();
        return false;
    }
    return true;
}

void MatrixScaler::dropFactors() {
    columnFactors_.clear();
    rowFactors_.clear();
    exponents_ = false;
    applied_ = false;
}

void MatrixScaler::prepare(ScalingContext& context, bool makeTranspose) {
    ProblemData* problem = &requireProblem(context);
    if (scaledClone_) {
        // A clone that was never scaled can stand in again as it is.
        const bool reusable = !inPlace && !applied_ && problem == scaledClone_.get();
        if (!reusable) restoreSwappedModel(context);
        problem = &requireProblem(context);
    }
    if (!inPlace && !scaledClone_) {
        unscaledModel_ = problem;
        scaledClone_ = problem->clone();
        *context.problem = scaledClone_.get();
        problem = scaledClone_.get();
    }
    resetUnitFactors(*problem);
    if (!heldOperator_ && context.matrixOperator) heldOperator_ = std::move(*context.matrixOperator);
    if (makeTranspose)
        transposed_ = CompressedSparseMatrix::transposeArrays(
            problem->numRows(), problem->numColumns(), problem->numNonzeros(), problem->values(), problem->rowIndices(),
            problem->columnStarts());
}

void MatrixScaler::resetUnitFactors(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    assignCounted(columnFactors_, size_t(n) + 3, 1.0);
    rowFactors_.assign(size_t(m) + 3, 1.0);
    assignCounted(columnMarks_, size_t(n) + 3, false);
    rowMarks_.assign(size_t(m) + 3, false);
    exponents_ = false;
    applied_ = false;
    standsUnchanged_ = false;
}

void MatrixScaler::standUnchanged(ScalingContext& context) {
    if (scaledClone_ || inPlace) throw InvalidOperationException();
    resetUnitFactors(requireProblem(context));
    transposed_.reset();
    if (!heldOperator_ && context.matrixOperator) heldOperator_ = std::move(*context.matrixOperator);
    standsUnchanged_ = true;
}

bool MatrixScaler::restoreSwappedModel(ScalingContext& context) {
    if (!scaledClone_) return false;
    if (context.problem && *context.problem == scaledClone_.get()) *context.problem = unscaledModel_;
    scaledClone_.reset();
    unscaledModel_ = nullptr;
    return true;
}

double MatrixScaler::scalePass(ScalingContext& context, bool columns) {
    auto combine = [this](double lo, double hi) { return combineFactor(lo, hi); };
    if (columns) {
        const ProblemData& p = requireProblem(context);
        return equilibrateLines(p.numColumns(), p.columnStarts(), p.rowIndices(), p.values(),
                                rowFactors_.data(), columnFactors_.data(), columnMarks_, combine);
    }
    if (!transposed_) return 0.0;
    const CompressedSparseMatrix& t = *transposed_;
    return equilibrateLines(t.numColumns, t.columnStarts.data(), t.rowIndices.data(),
                            t.values.data(), columnFactors_.data(), rowFactors_.data(),
                            rowMarks_, combine);
}

bool MatrixScaler::columnsFirst(ScalingContext& context) {
    const double rowRatio = maxRowRatio(context, true);
    const double columnRatio = maxColumnRatio(context, true);
    switch (orderMode) {
    case 0: return rowRatio > columnRatio;
    case 1: return false;
    case 2: return true;
    default: throw ErrorException();
    }
}

void MatrixScaler::apply(ScalingContext& context) {
    beforeApply(context);
    ProblemData& problem = requireProblem(context);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (powerOfTwo) {
        convertToExponents(columnFactors_.data(), n, INT32_MIN, INT32_MAX);
        convertToExponents(rowFactors_.data(), m, INT32_MIN, INT32_MAX);
        exponents_ = true;
    }
    transformModel(problemArrays(problem, nullptr), rowFactors_.data(), columnFactors_.data(), exponents_,
                   false);
    if (ModelResult* result = context.resultData(); result && matchesShape(*result, problem)) {
        for (const SolutionArrays& arrays : {resultArrays(*result), rayArrays(*result)})
            transformSolution(arrays, m, n, rowFactors_.data(), columnFactors_.data(), exponents_, false);
        result->status = ModelStatus::Unknown;
    }
    applied_ = true;
    transposed_.reset();
}

void MatrixScaler::abandon(ScalingContext& context) {
    if (heldOperator_ && context.matrixOperator) *context.matrixOperator = std::move(heldOperator_);
    restoreSwappedModel(context);
    transposed_.reset();
    dropFactors();
}

void MatrixScaler::unscale(ScalingContext& context) {
    requireProblem(context);
    if (rowFactors_.empty()) {
        // An abandoned scaling: the clone standing in is unscaled, so only the model goes back.
        restoreSwappedModel(context);
        return;
    }
    if (!scaledClone_ && !inPlace && !standsUnchanged_) return;
    standsUnchanged_ = false;
    if (context.matrixOperator) *context.matrixOperator = std::move(heldOperator_);
    const bool swapped = restoreSwappedModel(context);
    ProblemData& problem = requireProblem(context);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (applied_ && !swapped)
        transformModel(problemArrays(problem, nullptr), rowFactors_.data(), columnFactors_.data(),
                       exponents_, true);
    ModelResult* result = context.resultData();
    if (result && !matchesShape(*result, problem)) result = nullptr;
    if (applied_ && result)
        for (const SolutionArrays& arrays : {resultArrays(*result), rayArrays(*result)})
            transformSolution(arrays, m, n, rowFactors_.data(), columnFactors_.data(), exponents_, true);
    applied_ = false;
    finishUnscale(context, problem, result);
    if (result && minRowFactor() < 1e-8) recomputeRowActivities(problem, *result);
    if (result && minColumnFactor() < 1e-8) recomputeReducedCosts(problem, *result);
}

void MatrixScaler::finishUnscale(ScalingContext& context, ProblemData& problem,
                                 ModelResult* result) {
    if (!result || !context.parameters) return;
    if (context.parameters->intValue(kGeneralGroup, GenInt::SolutionTarget) != 0) return;
    if (result->status != ModelStatus::Optimal && result->status != ModelStatus::SubOptimal)
        return;
    if (problem.modelType() != ModelType::Linear || result->auxCode == -9999) {
        recomputeRowActivities(problem, *result);
        recomputeReducedCosts(problem, *result);
    } else {
        result->status = ModelStatus::Unknown;
    }
}

void MatrixScaler::recomputeRowActivities(const ProblemData& problem, ModelResult& result) {
    result.computeRowActivities(problem);
}

void MatrixScaler::recomputeReducedCosts(const ProblemData& problem, ModelResult& result) {
    result.computeReducedCosts(problem);
}

double MatrixScaler::minColumnFactor() const {
    const int32_t n = int32_t(columnFactors_.size()) - 3;
    return factorExtreme(columnFactors_, n, exponents_, false, 1e100);
}
double MatrixScaler::maxColumnFactor() const {
    const int32_t n = int32_t(columnFactors_.size()) - 3;
    return factorExtreme(columnFactors_, n, exponents_, true, 0.0);
}
double MatrixScaler::minRowFactor() const {
    const int32_t m = int32_t(rowFactors_.size()) - 3;
    return factorExtreme(rowFactors_, m, exponents_, false, 1e100);
}
double MatrixScaler::maxRowFactor() const {
    const int32_t m = int32_t(rowFactors_.size()) - 3;
    return factorExtreme(rowFactors_, m, exponents_, true, 0.0);
}

double MatrixScaler::maxColumnRatio(ScalingContext& context, bool skipMarked) const {
    const ProblemData& p = requireProblem(context);
    const bool useMarks = skipMarked && columnMarks_.size() >= size_t(p.numColumns());
    return maxLineRatio(p.numColumns(), p.columnStarts(), p.values(),
                        useMarks ? &columnMarks_ : nullptr);
}

double MatrixScaler::maxRowRatio(ScalingContext& context, bool skipMarked) const {
    if (!transposed_) return 0.0;
    const CompressedSparseMatrix& t = *transposed_;
    const bool useMarks = skipMarked && rowMarks_.size() >= size_t(t.numColumns);
    return maxLineRatio(t.numColumns, t.columnStarts.data(), t.values.data(),
                        useMarks ? &rowMarks_ : nullptr);
}

void MatrixScaler::averageConeFactors(ScalingContext& context) {
    ProblemData& problem = requireProblem(context);
    const int32_t type = problem.modelType();
    if (type != ModelType::Conic && type != ModelType::Semidefinite) return;
    auto* conic = dynamic_cast<ConicProblemData*>(&problem);
    if (!conic) return;
    int32_t outside = 0, quadratic = 0, rotated = 0, matrices = 0;
    conic->countCones(outside, quadratic, rotated, matrices);

    // One cone per (kind, index): the sum of the members' log factors and their count.
    std::map<std::pair<int32_t, int32_t>, std::pair<double, int32_t>> cones;
    const int32_t n = std::min<int32_t>(problem.numColumns(), int32_t(conic->columnCones.size()));
    if (columnFactors_.size() < size_t(n)) return;
    // The members of a cone stand together: the entry of the last cone seen is looked up
    // once per run of its members rather than once per member.
    std::pair<double, int32_t>* last = nullptr;
    std::pair<int32_t, int32_t> lastKey{-1, 0};
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const ColumnCone& cone = conic->columnCones[size_t(j)];
        if (cone.kind == ConeKind::None) continue;
        if (cone.kind < ConeKind::Quadratic || cone.kind > ConeKind::SymMatEntry)
            throw ErrorException();
        if (!last || lastKey != std::pair<int32_t, int32_t>{cone.kind, cone.coneIndex}) {
            lastKey = {cone.kind, cone.coneIndex};
            last = &cones[lastKey];
        }
        last->first += std::log(columnFactors_[size_t(j)]);
        ++last->second;
    }
    for (auto& [key, value] : cones) value.first = std::exp(value.first / value.second);
    last = nullptr;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const ColumnCone& cone = conic->columnCones[size_t(j)];
        if (cone.kind == ConeKind::None) continue;
        if (!last || lastKey != std::pair<int32_t, int32_t>{cone.kind, cone.coneIndex}) {
            lastKey = {cone.kind, cone.coneIndex};
            last = &cones[lastKey];
        }
        columnFactors_[size_t(j)] = last->first;
    }
}

}  // namespace Tarvo
