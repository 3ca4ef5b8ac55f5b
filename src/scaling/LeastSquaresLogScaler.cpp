#include <cmath>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"
#include "scaling/LogFit.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ScalingKernels.h"

namespace Tarvo {
namespace {

// The fit over the stored non-zero entries, weight 1 each; held columns keep γ = 0 but
// their entries still shape the rows.
LogFitSystem matrixLogFit(int32_t m, int32_t n, const int32_t* columnStarts,
                          const int32_t* rowIndices, const double* values,
                          const int32_t* rowStarts, const int32_t* columnIndices,
                          const double* rowValues, const std::vector<uint8_t>& heldColumns) {
    LogFitSystem system;
    system.rows.reserve(size_t(m), size_t(rowStarts[m]));
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t k = rowStarts[i]; k < rowStarts[i + 1]; ++k) {
            const double a = std::fabs(rowValues[k]);
            if (a > 0.0) system.rows.add(columnIndices[k], 1.0, std::log(a));
        }
        system.rows.endLine();
    }
    system.columns.reserve(size_t(n), size_t(columnStarts[n]));
    for (int32_t j = 0; j < n; ++j) {
        const bool held = !heldColumns.empty() && heldColumns[size_t(j)];
        if (!held) {
            for (int32_t k = columnStarts[j]; k < columnStarts[j + 1]; ++k) {
                const double a = std::fabs(values[k]);
                if (a > 0.0) system.columns.add(rowIndices[k], 1.0, std::log(a));
            }
        }
        system.columns.endLine(held);
    }
    return system;
}

void fitFactors(MatrixScaler& scaler, ScalingContext& context, const int32_t* columnStarts,
                const int32_t* rowIndices, const double* values, const int32_t* rowStarts,
                const int32_t* columnIndices, const double* rowValues,
                const std::vector<uint8_t>& heldColumns) {
    const ProblemData& problem = *context.problemData();
    const int32_t m = problem.numRows(), n = problem.numColumns();
    const LogFitSystem system = matrixLogFit(m, n, columnStarts, rowIndices, values, rowStarts,
                                             columnIndices, rowValues, heldColumns);
    std::vector<double> rho, gamma;
    solveLogFit(system, false, rho, gamma);
    logFitFactors(rho, system.rows.held, m, scaler.rowFactors().data());
    logFitFactors(gamma, system.columns.held, n, scaler.columnFactors().data());
}

}  // namespace

void curtisReidFactors(MatrixScaler& scaler, ScalingContext& context,
                       const int32_t* columnStarts, const int32_t* rowIndices,
                       const double* values, const int32_t* rowStarts,
                       const int32_t* columnIndices, const double* rowValues) {
    fitFactors(scaler, context, columnStarts, rowIndices, values, rowStarts, columnIndices,
               rowValues, {});
}

void curtisReidFactorsQp(MatrixScaler& scaler, ScalingContext& context,
                         const int32_t* columnStarts, const int32_t* rowIndices,
                         const double* values, const int32_t* rowStarts,
                         const int32_t* columnIndices, const double* rowValues) {
    const auto* qp = dynamic_cast<const QpProblemData*>(context.problemData());
    if (!qp) {
        curtisReidFactors(scaler, context, columnStarts, rowIndices, values, rowStarts,
                          columnIndices, rowValues);
        return;
    }
    const int32_t n = qp->numColumns();
    std::vector<uint8_t> quadratic(size_t(n), 0);
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        quadratic[size_t(j)] = qp->quadColumnStarts()[j + 1] > qp->quadColumnStarts()[j];
        count += quadratic[size_t(j)];
    }
    if (count == n) return;  // every column held: all factors stay 1
    if (count == 0) quadratic.clear();
    fitFactors(scaler, context, columnStarts, rowIndices, values, rowStarts, columnIndices,
               rowValues, quadratic);
}

namespace {

// True when the coefficients' squared logs sum below the well-scaled threshold: no factors
// are fitted.
bool isWellScaled(const ProblemData& problem) {
    double sum = 0.0;
    for (int32_t k = 0; k < problem.numNonzeros(); ++k) {
        const double a = std::fabs(problem.values()[k]);
        if (a > 0.0) sum += std::log(a) * std::log(a);
    }
    return wellScaledThreshold(problem.numRows(), problem.numColumns(), problem.numNonzeros()) > sum;
}

}  // namespace

void ScalerC::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    // A well-scaled model met before any clone stands for itself: the identical copy a
    // scaling would stand in with is not made (a model of every SDP entry is large).
    const bool testedBeforeClone = !inPlace && !hasClone() && context.problemData();
    if (testedBeforeClone && isWellScaled(*context.problemData())) {
        standUnchanged(context);
        return;
    }
    prepare(context, true);
    const ProblemData& problem = *context.problemData();
    // The clone prepare made holds the coefficients just tested: they are not tested again.
    if (!testedBeforeClone && isWellScaled(problem)) return;

    const CompressedSparseMatrix& rows = *transposedCopy();
    if (problem.modelType() == ModelType::Quadratic)
        curtisReidFactorsQp(*this, context, problem.columnStarts(), problem.rowIndices(),
                            problem.values(), rows.columnStarts.data(), rows.rowIndices.data(),
                            rows.values.data());
    else
        curtisReidFactors(*this, context, problem.columnStarts(), problem.rowIndices(),
                          problem.values(), rows.columnStarts.data(), rows.rowIndices.data(),
                          rows.values.data());

    const int32_t type = problem.modelType();
    const bool conic = type == ModelType::Conic || type == ModelType::Semidefinite;
    if (context.parameters &&
        context.parameters->intValue(kGeneralGroup, GenInt::PostScaling) == -1 && !conic &&
        (std::log(maxRowFactor() / minColumnFactor()) > 25.0 ||
         std::log(maxColumnFactor() / minRowFactor()) > 25.0)) {
        // Too wide a spread to trust: abandoned, and unscale will find nothing to reverse.
        dropFactors();
        return;
    }
    averageConeFactors(context);
    apply(context);
}

std::unique_ptr<MatrixScaler> ScalerC::clone() const { return std::make_unique<ScalerC>(*this); }

}  // namespace Tarvo
