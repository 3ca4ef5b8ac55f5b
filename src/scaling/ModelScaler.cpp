#include "scaling/ModelScaler.h"

#include <cfloat>
#include <cmath>

#include "model/ProblemData.h"
#include "scaling/ScalingKernels.h"

namespace Tarvo {
namespace {

// Columns first or rows first from the order mode and the two ratios.
bool chooseColumnsFirst(int32_t orderMode, double columnRatio, double rowRatio) {
    return orderMode == 0 ? rowRatio > columnRatio : orderMode == 2;
}

}  // namespace

ModelScaler::~ModelScaler() = default;

double ModelScaler::maxFactor(const std::vector<double>& factors, int32_t count,
                              bool exponents) const {
    return factorExtreme(factors, count, exponents, true, 0.0);
}

double ModelScaler::minFactor(const std::vector<double>& factors, int32_t count,
                              bool exponents) const {
    return factorExtreme(factors, count, exponents, false, DBL_MAX);
}

bool ModelScaler::scale(const ModelArrays& model) {
    resetFactors(model.numRows, model.numColumns);
    return true;
}

std::unique_ptr<ModelScaler> ModelScaler::clone() const {
    return std::make_unique<ModelScaler>(*this);
}

void ModelScaler::resetFactors(int32_t numRows, int32_t numColumns) {
    rowFactors.assign(size_t(numRows) + 3, 1.0);
    columnFactors.assign(size_t(numColumns) + 3, 1.0);
    rowMarks.assign(size_t(numRows) + 3, false);
    columnMarks.assign(size_t(numColumns) + 3, false);
    exponents_ = false;
}

double ModelScaler::equilibratePass(int32_t count, const int32_t* starts, const int32_t* indices,
                                    const double* values, const double* otherFactors,
                                    double* factors, const std::vector<bool>& marks) const {
    return equilibrateLines(count, starts, indices, values, otherFactors, factors, marks,
                            [this](double lo, double hi) { return combineFactor(lo, hi); });
}

void ModelScaler::applyFactors(const ModelArrays& model) {
    if (powerOfTwo) {
        convertToExponents(columnFactors.data(), model.numColumns, minExponent, maxExponent);
        convertToExponents(rowFactors.data(), model.numRows, minExponent, maxExponent);
        exponents_ = true;
    }
    transformModel(model, rowFactors.data(), columnFactors.data(), exponents_, false);
}

void ModelScaler::unscaleSolution(int32_t numRows, int32_t numColumns,
                                  const SolutionArrays& solution) {
    if (rowFactors.empty()) return;
    transformSolution(solution, numRows, numColumns, rowFactors.data(), columnFactors.data(),
                      exponents_, true);
}

void ModelScaler::unscaleModel(const ModelArrays& model, const SolutionArrays& solution) {
    if (rowFactors.empty()) return;
    transformModel(model, rowFactors.data(), columnFactors.data(), exponents_, true);
    unscaleSolution(model.numRows, model.numColumns, solution);
}

bool WeightedLogScaler::fitFactors(const ModelArrays& model, double& columnRatio,
                                   double& rowRatio) {
    const int32_t m = model.numRows, n = model.numColumns;
    resetFactors(m, n);
    columnRatio = maxLineRatio(n, model.columnStarts, model.values, &columnMarks);
    rowRatio = maxLineRatio(m, model.rowStarts, model.rowValues, &rowMarks);
    const bool columnsFirst = chooseColumnsFirst(orderMode, columnRatio, rowRatio);
    const ScalingWeights weights = computeScalingWeights(*this, model);
    const double norm = weightedLogNorm(*this, model, weights);
    if (norm < wellScaledThreshold(m, n, model.numNonzeros)) return false;
    solveExtendedLogScaling(*this, model, columnsFirst, weights);
    return true;
}

bool WeightedLogScaler::scale(const ModelArrays& model) {
    double columnRatio = 0.0, rowRatio = 0.0;
    if (!fitFactors(model, columnRatio, rowRatio)) return false;
    applyFactors(model);
    return true;
}

std::unique_ptr<ModelScaler> WeightedLogScaler::clone() const {
    return std::make_unique<WeightedLogScaler>(*this);
}

AutoModelScaler::AutoModelScaler(const AutoModelScaler& other) : WeightedLogScaler(other) {}

std::unique_ptr<ModelScaler> AutoModelScaler::clone() const {
    return std::make_unique<AutoModelScaler>(*this);
}

bool AutoModelScaler::scale(const ModelArrays& model) {
    const int32_t m = model.numRows, n = model.numColumns;
    double columnRatio = 0.0, rowRatio = 0.0;
    if (!fitFactors(model, columnRatio, rowRatio)) return false;
    if (powerOfTwo) {
        for (int32_t j = 0; j < n; ++j)
            columnFactors[size_t(j)] = std::ldexp(1.0, floorExponent(columnFactors[size_t(j)]));
        for (int32_t i = 0; i < m; ++i)
            rowFactors[size_t(i)] = std::ldexp(1.0, floorExponent(rowFactors[size_t(i)]));
    }
    double scaledColumnRatio = 0.0, scaledRowRatio = 0.0;
    if (acceptScaling(model, scaledColumnRatio, scaledRowRatio)) {
        columnRatio = scaledColumnRatio;
        rowRatio = scaledRowRatio;
    } else {
        std::fill_n(columnFactors.begin(), n, 1.0);
        std::fill_n(rowFactors.begin(), m, 1.0);
    }
    // The closing sweep runs whether or not the fit was kept.
    const bool columnsFirst = orderMode == 1 ? false : orderMode == 2 || rowRatio > columnRatio;
    for (int pass = 0; pass < (bothDirections ? 2 : 1); ++pass) {
        if (columnsFirst == (pass == 0))
            equilibratePass(n, model.columnStarts, model.rowIndices, model.values,
                            rowFactors.data(), columnFactors.data(), columnMarks);
        else
            equilibratePass(m, model.rowStarts, model.columnIndices, model.rowValues,
                            columnFactors.data(), rowFactors.data(), rowMarks);
    }
    applyFactors(model);
    return true;
}

bool AutoModelScaler::acceptScaling(const ModelArrays& model, double& columnRatio,
                                    double& rowRatio) const {
    const int32_t m = model.numRows, n = model.numColumns;
    const double* c = columnFactors.data();
    const double* r = rowFactors.data();
    const ModelScalingReference& ref = reference;

    // Extremes of the scaled entries, objective and finite bounds.
    double entryMax = 0.0, entryMin = DBL_MAX;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = model.columnStarts[j]; k < model.columnStarts[j + 1]; ++k) {
            const double v = std::fabs(r[model.rowIndices[k]] * model.values[k] * c[j]);
            entryMax = std::max(entryMax, v);
            entryMin = std::min(entryMin, v);
        }
    double objMax = 0.0, objMin = DBL_MAX;
    for (int32_t j = 0; j < n; ++j) {
        const double v = std::fabs(c[j] * model.objective[j]);
        if (v == 0.0) continue;
        objMax = std::max(objMax, v);
        objMin = std::min(objMin, v);
    }
    double boundMax = 0.0, boundMin = DBL_MAX;
    auto addBound = [&](double scaled) {
        const double v = std::fabs(scaled);
        if (v == 0.0) return;
        boundMax = std::max(boundMax, v);
        boundMin = std::min(boundMin, v);
    };
    for (int32_t j = 0; j < n; ++j) {
        if (model.columnUpper[j] <= kProblemInfinity) addBound(model.columnUpper[j] / c[j]);
        if (model.columnLower[j] >= -kProblemInfinity) addBound(model.columnLower[j] / c[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        if (model.rowUpper[i] <= kProblemInfinity) addBound(r[i] * model.rowUpper[i]);
        if (model.rowLower[i] >= -kProblemInfinity) addBound(r[i] * model.rowLower[i]);
    }
    if (entryMax > 1300.0) return false;
    if (entryMax > 1e6 * entryMin &&
        (objMax * ref.objMin * 0.001 > objMin * ref.objMax || objMax > 1e8 * objMin ||
         boundMax * ref.bndMin * 0.001 > boundMin * ref.bndMax || boundMax > 1e8 * boundMin))
        return false;

    // Scaled measures: entries against bounds (u) and objective (v), line spreads.
    auto counts = [](double b) { return b != 0.0 && std::fabs(b) != DBL_MAX; };
    double boundRatio = 0.0, objectiveRatio = 0.0;
    columnRatio = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double hi = 0.0, lo = DBL_MAX;
        for (int32_t k = model.columnStarts[j]; k < model.columnStarts[j + 1]; ++k) {
            const double v = std::fabs(r[model.rowIndices[k]] * model.values[k] * c[j]);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        for (double b : {model.columnUpper[j], model.columnLower[j]})
            if (counts(b)) boundRatio = std::max(boundRatio, hi / std::fabs(b / c[j]));
        const double cost = c[j] * model.objective[j];
        if (cost != 0.0) objectiveRatio = std::max(objectiveRatio, hi / std::fabs(cost));
        columnRatio = std::max(columnRatio, hi / lo);
    }
    rowRatio = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        double hi = 0.0, lo = DBL_MAX;
        for (int32_t k = model.rowStarts[i]; k < model.rowStarts[i + 1]; ++k) {
            const double v = std::fabs(r[i] * model.rowValues[k] * c[model.columnIndices[k]]);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        for (double b : {model.rowUpper[i], model.rowLower[i]})
            if (counts(b)) boundRatio = std::max(boundRatio, hi / std::fabs(r[i] * b));
        rowRatio = std::max(rowRatio, hi / lo);
    }
    if (objMax != 0.0) objectiveRatio /= std::min(1.0, objMax);
    if (boundMax != 0.0) boundRatio /= std::min(1.0, boundMax);

    if (boundRatio > 500.0 * ref.boundMeasure + 1.0 &&
        objectiveRatio > 100.0 * ref.objectiveMeasure + 1.0)
        return false;
    const double reference2 = (ref.boundMeasure + 1.0) * (ref.objectiveMeasure + 1.0);
    const double scaled = (boundRatio + 1.0) * (objectiveRatio + 1.0);
    if (reference2 < 100.0 && scaled > 2.0 * reference2) return false;
    if (reference2 > 100.0 && scaled > 3.5 * reference2) return false;
    return true;
}

}  // namespace Tarvo
