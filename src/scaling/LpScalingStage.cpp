#include "scaling/LpScalingStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ModelScaler.h"
#include "scaling/ScalingKernels.h"

namespace Tarvo {
namespace {

// Bounds equal to 0 or to ±the largest double say nothing about the entries' size.
bool measuresBound(double b) {
    const double v = std::fabs(b);
    return v != 0.0 && v != DBL_MAX;
}

std::unique_ptr<MatrixScaler> makeMatrixScaler(int32_t postScaling) {
    switch (postScaling) {
    case 1: return std::make_unique<ScalerC>();
    case 2: return std::make_unique<ScalerA>();
    default: return std::make_unique<ScalerB>();
    }
}

}  // namespace

ScalingMeasures computeScalingMeasures(ProblemData& problem, const ProblemStatistics& stats) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* obj = problem.objective();
    const std::shared_ptr<CompressedSparseMatrix> rows = problem.rowwiseMatrix();
    ScalingMeasures measures;
    auto lineMax = [](const int32_t* starts, const double* values, int32_t line) {
        double hi = 0.0;
        for (int32_t k = starts[line]; k < starts[line + 1]; ++k) hi = std::max(hi, std::fabs(values[k]));
        return hi;
    };
    auto measure = [&](int32_t index, double largest) {
        for (double b : {lower[index], upper[index]})
            if (measuresBound(b)) measures.bound = std::max(measures.bound, largest / std::fabs(b));
        if (obj[index] != 0.0)
            measures.objective = std::max(measures.objective, largest / std::fabs(obj[index]));
    };
    for (int32_t j = 0; j < n; ++j) measure(j, lineMax(problem.columnStarts(), problem.values(), j));
    for (int32_t i = 0; i < m; ++i)
        measure(n + i, lineMax(rows->columnStarts.data(), rows->values.data(), i));
    if (stats.maxAbsBound != 0.0) measures.bound /= std::min(stats.maxAbsBound, 1.0);
    if (stats.maxAbsCost != 0.0) measures.objective /= std::min(stats.maxAbsCost, 1.0);
    return measures;
}

bool prefersModelScaler(const ProblemStatistics& stats, const ScalingMeasures& measures,
                        int32_t numColumns, int32_t numRows, int32_t numNonzeros) {
    return (measures.objective + 1.0) * (measures.bound + 1.0) >= 100.0 ||
           stats.minAbsMatrix * 50.0 <= stats.maxAbsMatrix ||
           stats.minAbsCost * 100.0 <= stats.maxAbsCost || numColumns <= 200000 ||
           numRows <= 200000 || int64_t(numNonzeros) <= 3 * int64_t(numRows);
}

LpScalingStage::LpScalingStage() = default;

LpScalingStage::~LpScalingStage() = default;

void LpScalingStage::dropEarlierRun(ScalingContext& context) {
    modelScaler_.reset();
    matrixScaler_.reset();
    if (scaledClone_ && context.problem && *context.problem == scaledClone_.get())
        *context.problem = savedModel_;
    scaledClone_.reset();
    savedModel_ = nullptr;
}

void LpScalingStage::forward(ScalingContext& context) {
    // Nothing of an earlier forward may act on this run's backward.
    dropEarlierRun(context);
    ProblemData* problem = context.problemData();
    if (!problem) throw ArgumentNullException();
    if (context.resultData()) return;
    if (!context.parameters) throw ArgumentNullException();
    const int32_t postScaling = context.parameters->intValue(kGeneralGroup, GenInt::PostScaling);
    if (postScaling == 0) return;

    const ProblemStatistics stats = problem->computeStatistics(*context.parameters);
    // Every non-zero entry within 1% of magnitude 1: nothing to gain.
    if (stats.maxAbsMatrix < 1.01 && stats.minAbsMatrix > 0.99) return;

    scaledClone_ = problem->clone();
    savedModel_ = problem;
    *context.problem = scaledClone_.get();
    const ScalingMeasures measures = computeScalingMeasures(*scaledClone_, stats);

    int32_t choice = postScaling;
    if (postScaling == -1) {
        if (prefersModelScaler(stats, measures, scaledClone_->numColumns(),
                               scaledClone_->numRows(), scaledClone_->numNonzeros())) {
            runModelScaler(stats, measures);
            return;
        }
        choice = 2;
    }
    if (choice < 1 || choice > 3) return;
    matrixScaler_ = makeMatrixScaler(choice);
    matrixScaler_->bothDirections = true;
    matrixScaler_->inPlace = true;
    matrixScaler_->powerOfTwo = true;
    matrixScaler_->scale(context);
}

void LpScalingStage::runModelScaler(const ProblemStatistics& stats,
                                    const ScalingMeasures& measures) {
    ModelScalingReference reference;
    reference.matMax = stats.maxAbsMatrix;
    reference.matMin = stats.minAbsMatrix;
    reference.objMax = stats.maxAbsCost;
    reference.objMin = stats.minAbsCost;
    reference.bndMax = stats.maxAbsBound;
    reference.bndMin = stats.minAbsBound;
    reference.boundMeasure = measures.bound;
    reference.objectiveMeasure = measures.objective;
    auto scaler = std::make_unique<AutoModelScaler>(reference);
    scaler->orderMode = 0;
    scaler->bothDirections = true;
    scaler->powerOfTwo = true;
    scaler->boundWindowLower = 1e-6;
    scaler->boundWindowUpper = 1e7;
    scaler->minExponent = -40;
    scaler->maxExponent = 50;
    const std::shared_ptr<CompressedSparseMatrix> rows = scaledClone_->rebuildRowwiseMatrix();
    if (scaler->scale(problemArrays(*scaledClone_, rows.get()))) modelScaler_ = std::move(scaler);
}

void LpScalingStage::backward(ScalingContext& context) {
    ModelResult* result = context.resultData();
    if (modelScaler_ && result) {
        for (const SolutionArrays& arrays : {resultArrays(*result), rayArrays(*result)})
            modelScaler_->unscaleSolution(result->numRows(), result->numColumns(), arrays);
        if (context.parameters &&
            context.parameters->intValue(kGeneralGroup, GenInt::SolutionTarget) == 0 &&
            result->status == ModelStatus::Optimal)
            result->status = ModelStatus::Unknown;
    } else if (matrixScaler_) {
        matrixScaler_->unscale(context);
    }
    if (savedModel_) {
        if (context.problem) *context.problem = savedModel_;
        scaledClone_.reset();
        savedModel_ = nullptr;
        // Both were built for the scaled model; the next stage builds them anew.
        if (context.matrixOperator) context.matrixOperator->reset();
        if (context.basisFactor) context.basisFactor->reset();
    }
}

}  // namespace Tarvo
