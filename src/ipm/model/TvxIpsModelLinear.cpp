// Norms and matrix products of the linear model shared by its quadratic and conic kinds.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {

double TvxIpsModelLinear::costNorm(int32_t flag) {
    const int32_t slot = flag == 0 ? 0 : 1;
    if (!costNormSet_[slot]) {
        double value = 0.0;
        if (n > 0 && c) value = slot == 0 ? cblas_dnrm2(n, c, 1) : std::fabs(c[cblas_idamax(n, c, 1)]);
        costNorm_[slot] = value;
        costNormSet_[slot] = 1;
    }
    return costNorm_[slot];
}

double TvxIpsModelLinear::matrixNormInf() {
    if (!matrixNormInfSet_) {
        double largest = 0.0;
        if (matrix)
            for (int32_t p = 0; p < matrix->nnz; ++p) largest = std::max(largest, std::fabs(matrix->values[p]));
        matrixNormInf_ = largest;
        matrixNormInfSet_ = 1;
    }
    return matrixNormInf_;
}

void TvxIpsModelLinear::clearLinearNorms() {
    clearCachedNorms();
    costNormSet_[0] = costNormSet_[1] = 0;
    matrixNormInfSet_ = 0;
}

void TvxIpsModelLinear::multiplyA(double alpha, const double* x, double beta, double* y) const {
    if (rowStarts)
        csrMultiply(false, m, n, alpha, rowValues, rowIndices, rowStarts, x, beta, y);
    else
        cscMultiply(false, m, n, alpha, matrix->values, matrix->indices, matrix->starts, x, beta, y);
}

void TvxIpsModelLinear::multiplyAt(double alpha, const double* x, double beta, double* y) const {
    if (transStarts)
        csrMultiply(false, n, m, alpha, transValues, transIndices, transStarts, x, beta, y);
    else
        cscMultiply(true, m, n, alpha, matrix->values, matrix->indices, matrix->starts, x, beta, y);
}

}  // namespace Tarvo
