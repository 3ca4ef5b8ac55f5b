// The quadratic model: Q kept in step with the linear model's transformations of the
// variables, and its lower triangle for the linear systems.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kTvxIpsModelQuadraticUnit = "src/Ips/Model/TvxIpsModelQuadratic";

int32_t storedEntries(const TvxMatCmp* q) { return q && q->cols > 0 ? q->starts[q->cols] : 0; }

}  // namespace

int createIpsModelQuadratic(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind) {
    TvxIpsModelQuadratic* model = nullptr;
    const int code = createObject(&model, holder, clockKind);
    *out = model;
    return code;
}

void TvxIpsModelQuadratic::syncViews() {
    if (qMatrix) {
        qValues = qMatrix->values;
        qRowIndices = qMatrix->indices;
        qColStarts = qMatrix->starts;
    } else {
        qValues = nullptr;
        qRowIndices = nullptr;
        qColStarts = nullptr;
    }
}

void TvxIpsModelQuadratic::multiplyQ(const double* x, double* out) const {
    if (hasNoQuadraticMatrix())
        vecMul(n, qDiagonal, x, out);
    else
        cscSymLowerMultiply(n, 1.0, qValues, qRowIndices, qColStarts, x, 0.0, out);
}

void TvxIpsModelQuadratic::releaseQuadratic() {
    ipsFreeArray(qDiagonal);
    destroyAndFreeObject(&qMatrix);
    syncViews();
    qNnzDense = qNnzSparse = 0;
}

int TvxIpsModelQuadratic::load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data) {
    int code = TvxIpsModelLinear::load(ctx, data);
    if (code != 0) return code;
    releaseQuadratic();
    const auto* quad = dynamic_cast<const TvxIpsModelDataQuadratic*>(data);
    qDiagonal = ipsAllocArray<double>(std::max(n, 1));
    if (!qDiagonal) return -2;
    std::fill_n(qDiagonal, std::max(n, 1), 0.0);
    if (!quad) return 0;
    if (!quad->qMatrix) {
        if (quad->qDiagonal) std::copy_n(quad->qDiagonal.get(), n, qDiagonal);
        return 0;
    }
    const TvxMatCmp& source = *quad->qMatrix;
    if (source.orientation != 1 || source.rows != n || source.cols != n) return -1;
    code = cloneMatCmp(&qMatrix, &source);
    if (code != 0) return code;
    code = qMatrix->insertZeroDiagonal();
    syncViews();
    if (code != 0) return code;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = qColStarts[j]; p < qColStarts[j + 1]; ++p)
            if (qRowIndices[p] == j) qDiagonal[j] = qValues[p];
    return 0;
}

int TvxIpsModelQuadratic::extendToColumns(int32_t oldColumns) {
    if (n == oldColumns) return 0;
    if (ipsGrowArray(qDiagonal, std::max(n, 1)) != 0) return -2;
    std::fill(qDiagonal + oldColumns, qDiagonal + n, 0.0);
    if (qMatrix) {
        const int code = qMatrix->resize(n, n, qMatrix->nnz);
        syncViews();
        if (code != 0) return code;
    }
    return 0;
}

int TvxIpsModelQuadratic::moveUpperBoundsToRows(TvxIpsContext* ctx) {
    const int32_t before = n;
    const int code = TvxIpsModelLinear::moveUpperBoundsToRows(ctx);
    return code != 0 ? code : extendToColumns(before);
}

int TvxIpsModelQuadratic::makeEqualityForm(TvxIpsContext* ctx) {
    const int32_t before = n;
    const int code = TvxIpsModelLinear::makeEqualityForm(ctx);
    return code != 0 ? code : extendToColumns(before);
}

int TvxIpsModelQuadratic::splitFreeVariables(TvxIpsContext* ctx, const int32_t* select) {
    std::vector<int32_t> keep(static_cast<size_t>(std::max(n, 0)), 1);
    if (select) std::copy_n(select, n, keep.begin());
    for (int32_t j = 0; j < n; ++j)
        if (keep[size_t(j)] && ctx->classifyBounds(colLower[j], colUpper[j]) == kBoundFree && qDiagonal[j] > 0.0)
            keep[size_t(j)] = 0;
    const int32_t before = n;
    int code = 0;
    try {
        code = TvxIpsModelLinear::splitFreeVariables(ctx, keep.data());
    } catch (const TvxFatalError& fatal) {
        return fatal.code();
    } catch (...) {
        return -1;
    }
    return code != 0 ? code : extendToColumns(before);
}

int TvxIpsModelQuadratic::applyPseudoBounds(TvxIpsContext* ctx, const int32_t*) {
    return TvxIpsModelLinear::applyPseudoBounds(ctx, nullptr);
}

int TvxIpsModelQuadratic::makeStandardForm(TvxIpsContext* ctx, const int32_t*) {
    const size_t negatedBefore = negatedColumns.size(), shiftsBefore = shifts.size();
    const int code = TvxIpsModelLinear::makeStandardForm(ctx, nullptr);
    if (code != 0) return code;
    // A negated column x' = -x turns Q into D Q D (D = diag(±1)): the off-diagonal entries of
    // its row and column change sign, the diagonal stays.
    if (qMatrix && negatedColumns.size() > negatedBefore) {
        std::vector<signed char> sign(static_cast<size_t>(n), 1);
        for (size_t t = negatedBefore; t < negatedColumns.size(); ++t) sign[size_t(negatedColumns[t])] = -1;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = qColStarts[j]; p < qColStarts[j + 1]; ++p)
                if (sign[size_t(j)] * sign[size_t(qRowIndices[p])] < 0) qValues[p] = -qValues[p];
    }
    if (shifts.size() == shiftsBefore) return 0;
    // x = x' + s: ½xᵀQx = ½x'ᵀQx' + (Qs)ᵀx' + ½sᵀQs.
    std::vector<double> g(static_cast<size_t>(n), 0.0);
    double t = 0.0;
    if (qMatrix) {
        std::vector<double> r(static_cast<size_t>(n), 0.0);
        bool any = false;
        for (size_t k = shiftsBefore; k < shifts.size(); ++k) {
            const auto [j, v] = shifts[k];
            if (qColStarts[j + 1] > qColStarts[j]) {
                r[size_t(j)] = v;
                any = true;
            }
        }
        if (any) {
            for (int32_t j = 0; j < n; ++j) {
                if (r[size_t(j)] == 0.0) continue;
                for (int32_t p = qColStarts[j]; p < qColStarts[j + 1]; ++p)
                    g[size_t(qRowIndices[p])] += qValues[p] * r[size_t(j)];
            }
            for (int32_t j = 0; j < n; ++j) t += r[size_t(j)] * g[size_t(j)];
            t *= 0.5;
        }
    } else {
        for (size_t k = shiftsBefore; k < shifts.size(); ++k) {
            const auto [j, v] = shifts[k];
            g[size_t(j)] = qDiagonal[j] * v;
            t += 0.5 * g[size_t(j)] * v;
        }
    }
    for (int32_t j = 0; j < n; ++j)
        if (g[size_t(j)] != 0.0) c[j] += g[size_t(j)];
    objConstant += objSense != 0 ? t : -t;
    clearLinearNorms();
    return 0;
}

void TvxIpsModelQuadratic::setFullDenseThreshold() {
    if (qMatrix) ipsFatal(kTvxIpsModelQuadraticUnit, __LINE__, -1);
    TvxIpsModelLinear::setFullDenseThreshold();
}

std::vector<int32_t> TvxIpsModelQuadratic::coupledSelection(const int32_t* select, bool neighbours) const {
    std::vector<int32_t> chosen(static_cast<size_t>(n), 0);
    if (select) std::copy_n(select, n, chosen.begin());
    const int32_t cols = std::min(n, qMatrix->cols);
    for (int32_t i = 0; i < cols; ++i) {
        const int32_t count = qColStarts[i + 1] - qColStarts[i];
        if (count >= 2 || (count == 1 && qRowIndices[qColStarts[i]] != i)) chosen[size_t(i)] = 1;
        if (!neighbours) continue;
        for (int32_t p = qColStarts[i]; p < qColStarts[i + 1]; ++p)
            if (qRowIndices[p] != i && qRowIndices[p] < n) chosen[size_t(qRowIndices[p])] = 1;
    }
    return chosen;
}

namespace {

// The reduced KKT system sees Q only on the dense list: columns coupled through Q must be
// there, or the Newton direction drops the coupling. That holds whatever share of dense
// columns "Ips/Model/Model/DenseColumnProp" allows.
bool couplingNeedsDenseList(TvxIpsContext* ctx) {
    double prop = 0.0;
    ctx->params->getNumber("Ips/Model/Model/DenseColumnProp", prop);
    int32_t approach = -1;
    ctx->params->getInteger("Ips/Model/LinSys/Approach", approach);
    return prop != 0.0 || approach == kLinSysSqdReducedKKT;
}

}  // namespace

int TvxIpsModelQuadratic::detectDenseColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                             double* freePropOut, int32_t useProp, const int32_t* select) {
    if (!qMatrix || !couplingNeedsDenseList(ctx))
        return TvxIpsModelLinear::detectDenseColumns(ctx, A, At, propOut, freePropOut, useProp, select);
    const std::vector<int32_t> chosen = coupledSelection(select, false);
    return TvxIpsModelLinear::detectDenseColumns(ctx, A, At, propOut, freePropOut, useProp, chosen.data());
}

int TvxIpsModelQuadratic::partitionColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                           double* freePropOut, int32_t useProp, const int32_t* select) {
    if (!qMatrix || !couplingNeedsDenseList(ctx))
        return TvxIpsModelLinear::partitionColumns(ctx, A, At, propOut, freePropOut, useProp, select);
    const std::vector<int32_t> chosen = coupledSelection(select, true);
    const int code = TvxIpsModelLinear::partitionColumns(ctx, A, At, propOut, freePropOut, useProp, chosen.data());
    if (code == 0 && inDenseList) countQuadTotals();
    return code;
}

void TvxIpsModelQuadratic::countQuadTotals() {
    qNnzDense = qNnzSparse = 0;
    if (!qMatrix) return;
    for (int32_t j = 0; j < std::min(n, qMatrix->cols); ++j) {
        const int32_t count = qColStarts[j + 1] - qColStarts[j];
        if (inDenseList && inDenseList[j] == 1)
            qNnzDense += count;
        else
            qNnzSparse += count;
    }
}

int TvxIpsModelQuadratic::setDenseColumnsFromFlags(TvxIpsContext* ctx, const int32_t* flags) {
    const int code = TvxIpsModelLinear::setDenseColumnsFromFlags(ctx, flags);
    if (code == 0 && qMatrix) countQuadTotals();
    return code;
}

int TvxIpsModelQuadratic::checkData(TvxIpsContext* ctx) {
    const int code = TvxIpsModelLinear::checkData(ctx);
    if (code != 0 || !ctx->messenger) return code;
    ctx->messenger->printf(16, 4, "%-20s: %s\n", " - Q", qMatrix ? "General" : "Diagonal");
    if (qMatrix) ctx->messenger->printf(16, 4, "%-20s: %d\n", "   + NNZ (all)", storedEntries(qMatrix));
    return 0;
}

int TvxIpsModelQuadratic::release(TvxIpsContext* ctx) {
    releaseQuadratic();
    return TvxIpsModelLinear::release(ctx);
}

int TvxIpsModelQuadratic::releaseData(TvxIpsContext* ctx) {
    releaseQuadratic();
    return TvxIpsModelLinear::releaseData(ctx);
}

int TvxIpsModelQuadratic::isNotFree(TvxIpsContext* ctx, int32_t j) const {
    if (TvxIpsModelLinear::isNotFree(ctx, j) == 1) return 1;
    return qDiagonal && qDiagonal[j] != 0.0 ? 1 : 0;
}

int TvxIpsModelQuadratic::isPastFreeBlock(int32_t j) const {
    if (j >= nfree) return 1;
    return qDiagonal && qDiagonal[j] != 0.0 ? 1 : 0;
}

int TvxIpsModelQuadratic::applyVariableOrder(TvxIpsContext* ctx) {
    int code = TvxIpsModelLinear::applyVariableOrder(ctx);
    if (code != 0 || !columnPermutation) return code;
    if (qMatrix && qMatrix->cols > 0) {
        const int32_t cols = qMatrix->cols, nnz = std::max(storedEntries(qMatrix), 1);
        int32_t* intWork = ipsAllocArray<int32_t>(cols);
        int32_t* permWork = ipsAllocArray<int32_t>(std::max(cols, nnz));
        double* valueWork = ipsAllocArray<double>(std::max(cols, nnz));
        if (!intWork || !permWork || !valueWork) {
            code = -2;
        } else {
            code = qMatrix->permuteMajor(columnPermutation, intWork);
            if (code == 0) code = qMatrix->permuteMinor(columnPermutation, permWork, intWork, valueWork);
        }
        ipsFreeArray(intWork);
        ipsFreeArray(permWork);
        ipsFreeArray(valueWork);
        syncViews();
        if (code != 0) return code;
    }
    if (qDiagonal) {
        PoolVector work(ctx, n);
        if (work.code() != 0) return work.code();
        std::copy_n(qDiagonal, n, work.data());
        permuteDoubleVector(work.data(), qDiagonal, columnPermutation, n, 0);
    }
    return 0;
}

void TvxIpsModelQuadratic::computeIterateLengths(TvxIpsContext* ctx) {
    TvxIpsModelLinear::computeIterateLengths(ctx);
    if (!qMatrix) return;
    int64_t upper = 0, lower = 0;
    for (int32_t j = 0; j < qMatrix->cols; ++j)
        for (int32_t p = qColStarts[j]; p < qColStarts[j + 1]; ++p) {
            upper += qRowIndices[p] <= j ? 1 : 0;
            lower += qRowIndices[p] >= j ? 1 : 0;
        }
    if (upper != lower) ipsFatal(kTvxIpsModelQuadraticUnit, __LINE__, -1);
    TvxMatCmp* triangle = nullptr;
    const int code = createMatCmp(&triangle, n, n, int32_t(lower), qMatrix->owner, 1);
    if (code != 0) ipsFatal(kTvxIpsModelQuadraticUnit, __LINE__, code);
    int32_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
        triangle->starts[j] = at;
        if (j < qMatrix->cols)
            for (int32_t p = qColStarts[j]; p < qColStarts[j + 1]; ++p)
                if (qRowIndices[p] >= j) {
                    triangle->indices[at] = qRowIndices[p];
                    triangle->values[at++] = qValues[p];
                }
    }
    if (n > 0) triangle->starts[n] = at;
    destroyAndFreeObject(&qMatrix);
    qMatrix = triangle;
    syncViews();
}

}  // namespace Tarvo
