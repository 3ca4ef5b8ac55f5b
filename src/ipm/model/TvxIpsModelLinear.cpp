// The linear model: load, release, norms, transpose, iterate lengths and the data check.
// Its quadratic and conic kinds reuse all of it.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

int createIpsModelLinear(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind) {
    TvxIpsModelLinear* model = nullptr;
    const int code = createObject(&model, kIpsModelLinear, holder, clockKind);
    *out = model;
    return code;
}

int TvxIpsModelLinear::load(TvxIpsContext*, const TvxIpsModelDataLinear* data) {
    if (!data) return -1;
    const int32_t rows = data->rows, cols = data->columns;
    // Sizes come from the caller: they must describe the arrays handed in.
    if (rows < 0 || cols < 0) return -1;
    if (cols > 0 && (!data->matrix || data->matrix->orientation != 1 || data->matrix->rows != rows ||
                     data->matrix->cols != cols || !data->objective || !data->columnLower || !data->columnUpper))
        return -1;
    if (rows > 0 && (!data->rowLower || !data->rowUpper)) return -1;

    objSense = data->minimise;
    objConstant = data->minimise != 0 ? data->constant : -data->constant;
    objScale = data->multiplier1;
    dualScale = data->multiplier2;
    primalScale = data->multiplier3;
    m = rows;
    n = cols;
    if (m > 0) {
        if (ipsCopyArray(rowLower, data->rowLower.get(), m) != 0 || ipsCopyArray(rowUpper, data->rowUpper.get(), m) != 0)
            return -2;
    }
    if (data->columnExtra && ipsCopyArray(primalPoint, data->columnExtra.get(), n) != 0) return -2;
    if (data->rowExtra && ipsCopyArray(rowPoint, data->rowExtra.get(), m) != 0) return -2;
    // Handed-over arrays are taken (they come from the same aligned allocator), others copied.
    auto takeOrCopy = [&](double*& to, AlignedArray<double>& from) {
        if (!data->handOver) return ipsCopyArray(to, from.get(), n);
        ipsFreeArray(to);
        to = from.release();
        return 0;
    };
    if (takeOrCopy(colLower, data->columnLower) != 0 || takeOrCopy(colUpper, data->columnUpper) != 0) return -2;
    nlo = nub = nfree = 0;
    clearLinearNorms();
    if (n > 0) {
        if (takeOrCopy(c, data->objective) != 0) return -2;
        destroyAndFreeObject(&matrix);
        if (!data->handOver) return cloneMatCmp(&matrix, data->matrix.get());
        matrix = data->matrix.release();
    }
    return 0;
}

void TvxIpsModelLinear::releasePartition() {
    ipsFreeArray(denseColPos);
    ipsFreeArray(denseCols);
    ipsFreeArray(sparseCols);
    ipsFreeArray(inDenseList);
    numDenseCols = denseEntries = numSparseCols = sparseEntries = 0;
}

void TvxIpsModelLinear::releaseProblemData() {
    ipsFreeArray(c);
    costNormSet_[0] = costNormSet_[1] = 0;
    destroyAndFreeObject(&matrix);
    destroyAndFreeObject(&matrixTranspose);
    matrixNormInfSet_ = 0;
    ipsFreeArray(denseFreeMarks);
    releasePartition();
    ipsFreeArray(primalPoint);
    ipsFreeArray(rowPoint);
    objConstant = kIpsUnset;
    objScale = dualScale = primalScale = 1.0;
    ipsFreeArray(rowLower);
    ipsFreeArray(rowUpper);
    ipsFreeArray(b);
    ipsFreeArray(colLower);
    ipsFreeArray(colUpper);
    ipsFreeArray(u);
    clearCachedNorms();
}

void TvxIpsModelLinear::releaseTransforms() {
    boundRowColumns.clear();
    ipsFreeArray(plusSlackRows);
    ipsFreeArray(minusSlackRows);
    numPlusSlackRows = numMinusSlackRows = 0;
    ipsFreeArray(splitFreeFirst);
    ipsFreeArray(splitFreeSecond);
    splitFreeCount = 0;
    negatedColumns.clear();
    shifts.clear();
    ipsFreeArray(columnPermutation);
    ipsFreeArray(columnOrder);
    numBoundsMoved = numSlacksAdded = 0;
    flippedRows.clear();
    rowScales.clear();
}

int TvxIpsModelLinear::release(TvxIpsContext*) {
    releaseProblemData();
    releaseTransforms();
    return 0;
}

int TvxIpsModelLinear::releaseData(TvxIpsContext*) {
    releaseProblemData();
    return 0;
}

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
        if (matrix && matrix->cols > 0)
            for (int32_t p = 0; p < matrix->starts[matrix->cols]; ++p)
                largest = std::max(largest, std::fabs(matrix->values[p]));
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

int TvxIpsModelLinear::checkData(TvxIpsContext* ctx) {
    if (std::fabs(costNormInf() - ctx->infinity) <= ctx->zeroTolerance) return 0;
    if (matrixNormInf() > 1e20) return -9000;
    return checkDataTail();
}

int TvxIpsModelLinear::buildTransposeMatrix(TvxIpsContext*) {
    destroyAndFreeObject(&matrixTranspose);
    matrixNormInfSet_ = 0;
    if (!matrix) return 0;
    return matrix->transpose(&matrixTranspose, 1);
}

void TvxIpsModelLinear::computeIterateLengths(TvxIpsContext* ctx) {
    const int32_t extra = ctx->solver && ctx->solver->flags > 0 && (ctx->solver->flags & kIpsSelfDual) ? 1 : 0;
    fullLength = nub + n + extra;
    systemLength = m + n + extra;
}

int TvxIpsModelLinear::buildTranspose(TvxIpsContext* ctx) {
    const int code = buildTransposeMatrix(ctx);
    if (code != 0) return code;
    computeIterateLengths(ctx);
    return 0;
}

double TvxIpsModelLinear::matrixDensity() {
    if (!matrix || n <= 0 || m <= 0) return 0.0;
    return double(matrix->starts[matrix->cols]) / (double(n) * double(m));
}

double TvxIpsModelLinear::fillRatio() { return fillTotal <= 0 ? -1.0 : double(fillTotal) / (double(m) * double(m)); }

double TvxIpsModelLinear::fillRatioWithoutDense() {
    return fillWithoutDense <= 0 ? -1.0 : double(fillWithoutDense) / (double(m) * double(m));
}

int TvxIpsModelLinear::isNotFree(TvxIpsContext* ctx, int32_t j) const {
    return ctx->classifyBounds(colLower[j], colUpper[j]) == kBoundFree ? 0 : 1;
}

void TvxIpsModelLinear::multiplyA(double alpha, const double* x, double beta, double* y) const {
    const TvxMatCmp* t = matrixTranspose;
    if (t)
        cscMultiply(true, t->rows, t->cols, alpha, t->values, t->indices, t->starts, x, beta, y);
    else
        cscMultiply(false, m, n, alpha, matrix->values, matrix->indices, matrix->starts, x, beta, y);
}

void TvxIpsModelLinear::multiplyAt(double alpha, const double* x, double beta, double* y) const {
    cscMultiply(true, m, n, alpha, matrix->values, matrix->indices, matrix->starts, x, beta, y);
}

}  // namespace Tarvo
