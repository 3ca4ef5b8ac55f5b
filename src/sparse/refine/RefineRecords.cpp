// The refinement's parameter decisions, the residual measure and the status names.
#include <cmath>

#include "sparse/core/MatrixOps.h"
#include "sparse/refine/Refine.h"
#include "sparse/refine/RefineDetail.h"

namespace Tarvo::quarn {

namespace {
constexpr uint64_t kParallelNormRows = 10000;
}

void RefineSolveParameter::resetProgress() const {
    progressFlag = 0;
    bestResidual = DBL_MAX;
    stallCount = 0;
}

bool RefineSolveParameter::isStillImproving(double rho) const {
    if (rho < bestResidual * improveRatio) {
        bestResidual = rho;
        stallCount = 0;
    } else {
        stallCount += 1;
    }
    return rho <= bestResidual * maxGrowth && stallCount < stallLimit;
}

bool RefineSolveParameter::hasResidualExploded(double rho) const {
    return std::isnan(rho) || (rhsNorm > 0 && rho > 0.01 * rhsNorm) || rho > 2.0 * bestResidual;
}

bool RefineSolveParameter::isResidualLarge(double rho) const {
    if (residualBar < 1e-8) return rho > std::sqrt(residualBar);
    return rho > 1000.0 * residualBar;
}

int32_t RefineSolveParameter::iterationLimit(int32_t method, const CSCMatrix* A) const {
    if (method == 1 || method == 3) return cgIterations;
    const double perRows = A ? double(A->nrow) * iterationsPerRow : 0.0;
    const int32_t t = perRows >= 2147483647.0 ? INT32_MAX : int32_t(perRows);
    return std::min(maxIterations, std::max(baseIterations, t));
}

double RefineSolveParameter::residualMeasureFromNorms(double bNorm, double xNorm, double rNorm) const {
    // NaN compares unequal to 0, so a NaN weight counts as non-zero.
    const bool weighted = xNormWeight != 0.0, withRhs = rhsNorm != 0.0;
    double D = bNorm;
    if (weighted && withRhs) D = xNormWeight * xNorm + rhsNorm;
    else if (weighted) D = xNormWeight * xNorm;
    else if (withRhs) D = rhsNorm;
    return rNorm / D;
}

double RefineSolveParameter::residualMeasure(double bNorm, const DenseMatrix* x, const DenseMatrix* r,
                                             MatrixCommon& common) const {
    if (xNormWeight == 0.0) return residualMeasureFromNorms(bNorm, 0.0, detail::twoNorm(r, common));
    double xNorm = 0, rNorm = 0;
    if (x->nrow > kParallelNormRows) {
#pragma omp parallel sections num_threads(2)
        {
#pragma omp section
            {
                MatrixCommon scratch;  // the sections must not share a status word
                xNorm = detail::twoNorm(x, scratch);
            }
#pragma omp section
            rNorm = detail::twoNorm(r, common);
        }
    } else {
        xNorm = detail::twoNorm(x, common);
        rNorm = detail::twoNorm(r, common);
    }
    return residualMeasureFromNorms(bNorm, xNorm, rNorm);
}

std::string RefineSolveReturn::statusName() const {
    switch (status) {
        case REFINE_BEYOND_LIMIT_ITER_NUM: return "BEYOND_LIMIT_ITER_NUM";
        case REFINE_REACH_RESIDUAL_BAR: return "REACH_RESIDUAL_BAR";
        case REFINE_RESIDUAL_LARGE: return "RESIDUAL_LARGE";
        case REFINE_RESIDUAL_EXPLODE: return "RESIDUAL_EXPLODE";
        case REFINE_TIME_OUT: return "TIME_OUT";
        default: return "UNKNOWN_RETURN";
    }
}

namespace detail {

double twoNorm(const DenseMatrix* X, MatrixCommon& common) {
    if (!X || !X->values) return 0.0;
    if (X->ncol <= 1) return std::max(0.0, normDense(X, 2, true, common));
    // Over all entries: the column norms combined.
    const uint64_t stride = X->leadingDim * (X->xtype == 2 ? 2 : 1);
    double sum = 0;
    for (uint64_t j = 0; j < X->ncol; ++j) {
        DenseMatrix column = *X;
        column.ncol = 1;
        column.nzmax = X->leadingDim;
        column.values = X->realValues() + j * stride;
        if (X->imagValues) column.imagValues = X->imagValues + j * X->leadingDim;
        const double c = normDense(&column, 2, true, common);
        sum += c * c;
    }
    return std::sqrt(sum);
}

}  // namespace detail

}  // namespace Tarvo::quarn
