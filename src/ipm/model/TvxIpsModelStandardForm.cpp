// The linear model's standard form: pseudo bounds, bound snapping, shifted and negated
// columns, and the variable order free / lower-bounded only / boxed. The column bounds keep
// their loaded sense and order; the records (shifts, negations, order) map a solution back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {
namespace {

bool selected(const int32_t* select, int32_t j) { return !select || select[j] != 0; }

}  // namespace

int TvxIpsModelLinear::applyPseudoBounds(TvxIpsContext* ctx, const int32_t* select) {
    int32_t type = 0;
    ctx->params->getInteger("Ips/Model/Model/PseudoBoundType", type);
    pseudoBoundType = type;
    if (type == 0) return 0;
    const double inf = ctx->infinity;
    int32_t nonFree = 0, bothFinite = 0, finiteCount = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double lo = colLower[j], up = colUpper[j];
        if (up >= inf && lo <= -inf) continue;
        ++nonFree;
        const bool finiteLo = std::fabs(lo) < inf, finiteUp = std::fabs(up) < inf;
        finiteCount += (finiteLo ? 1 : 0) + (finiteUp ? 1 : 0);
        bothFinite += finiteLo && finiteUp ? 1 : 0;
    }
    if (bothFinite == nonFree || finiteCount == 0) return 0;
    if (type != 1) return -1;
    double beta = 1.0;
    for (int32_t r = 0; r < m; ++r) beta = std::max(beta, std::fabs(b[r]));
    const double pseudo = double(n) * beta;
    if (!select) return 0;
    for (int32_t j = n - 1; j >= 0; --j) {
        if (!select[j] || (denseFreeMarks && denseFreeMarks[j])) continue;
        if (colUpper[j] >= inf && colLower[j] <= -inf) continue;
        if (std::fabs(colUpper[j]) >= inf) colUpper[j] = pseudo;
        if (std::fabs(colLower[j]) >= inf) colLower[j] = -pseudo;
    }
    return 0;
}

int TvxIpsModelLinear::snapBounds(TvxIpsContext* ctx, const int32_t* select) {
    const double inf = ctx->infinity, tol = ctx->zeroTolerance;
    for (int32_t j = n - 1; j >= 0; --j) {
        if (!selected(select, j)) continue;
        double& lo = colLower[j];
        double& up = colUpper[j];
        if (std::fabs(lo) <= tol && lo != 0.0)
            lo = 0.0;
        else if (std::fabs(lo + inf) <= tol && lo != -inf)
            lo = -inf;
        if (std::fabs(up) <= tol && up != 0.0)
            up = 0.0;
        else if (std::fabs(up - inf) <= tol && up != inf)
            up = inf;
        if (std::fabs(lo - up) <= tol) lo = up;
    }
    return 0;
}

void TvxIpsModelLinear::negateColumn(int32_t j) {
    negatedColumns.push_back(j);
    ++nlo;
    if (matrix)
        for (int32_t p = matrix->starts[j]; p < matrix->starts[j + 1]; ++p) matrix->values[p] = -matrix->values[p];
    if (c) c[j] = -c[j];
    if (primalPoint) primalPoint[j] = -primalPoint[j];
}

void TvxIpsModelLinear::shiftColumn(int32_t j, double v) {
    shifts.emplace_back(j, v);
    if (matrix && b)
        for (int32_t p = matrix->starts[j]; p < matrix->starts[j + 1]; ++p) b[matrix->indices[p]] -= v * matrix->values[p];
    const double cj = c ? c[j] : 0.0;
    objConstant += objSense != 0 ? v * cj : -v * cj;
    if (primalPoint) primalPoint[j] -= v;
}

int TvxIpsModelLinear::transformLowerOnly(TvxIpsContext*, int32_t) {
    ++nlo;
    return 0;
}

int TvxIpsModelLinear::transformBoxedAtZero(TvxIpsContext*, int32_t j) {
    u[nub++] = colUpper[j];
    return 0;
}

int TvxIpsModelLinear::transformFree(TvxIpsContext*, int32_t) {
    ++nfree;
    return 0;
}

int TvxIpsModelLinear::transformUpperAtZero(TvxIpsContext*, int32_t j) {
    negateColumn(j);
    return 0;
}

int TvxIpsModelLinear::transformLowerBounded(TvxIpsContext*, int32_t j) {
    shiftColumn(j, colLower[j]);
    ++nlo;
    return 0;
}

int TvxIpsModelLinear::transformBoxed(TvxIpsContext*, int32_t j) {
    shiftColumn(j, colLower[j]);
    u[nub++] = colUpper[j] - colLower[j];
    return 0;
}

int TvxIpsModelLinear::transformUpperBounded(TvxIpsContext*, int32_t j) {
    negateColumn(j);
    shiftColumn(j, -colUpper[j]);
    return 0;
}

int TvxIpsModelLinear::transformVariables(TvxIpsContext* ctx, const int32_t* select) {
    using Handler = int (TvxIpsModelLinear::*)(TvxIpsContext*, int32_t);
    static const Handler kHandlers[7] = {
        &TvxIpsModelLinear::transformLowerOnly,    &TvxIpsModelLinear::transformBoxedAtZero,
        &TvxIpsModelLinear::transformFree,         &TvxIpsModelLinear::transformUpperAtZero,
        &TvxIpsModelLinear::transformLowerBounded, &TvxIpsModelLinear::transformBoxed,
        &TvxIpsModelLinear::transformUpperBounded,
    };
    for (int32_t j = 0; j < n; ++j) {
        if (!selected(select, j)) continue;
        const BoundClass k = ctx->classifyBounds(colLower[j], colUpper[j]);
        if (k == kBoundOther) continue;
        const int code = (this->*kHandlers[k])(ctx, j);
        if (code != 0) return code;
    }
    return 0;
}

int TvxIpsModelLinear::makeStandardForm(TvxIpsContext* ctx, const int32_t* select) {
    if (ipsGrowArray(u, std::max<int64_t>(n, 1)) != 0) return -2;
    negatedColumns.reserve(size_t(std::max(n, 0)));
    shifts.reserve(size_t(std::max(n, 0)));
    int code = snapBounds(ctx, select);
    if (code == 0) code = transformVariables(ctx, select);
    if (code != 0) return code;
    if (negatedColumns.empty() && shifts.empty()) {
        negatedColumns.shrink_to_fit();
        shifts.shrink_to_fit();
    }
    clearLinearNorms();
    return 0;
}

int32_t TvxIpsModelLinear::orderGroup(TvxIpsContext* ctx, int32_t j) const {
    switch (ctx->classifyBounds(colLower[j], colUpper[j])) {
        case kBoundOther: return -1;
        case kBoundFree: return 0;
        case kBoundZeroToFinite:
        case kBoundBoxed: return 2;
        default: return 1;
    }
}

int TvxIpsModelLinear::computeVariableOrder(TvxIpsContext* ctx) {
    const int nonZero = (nfree != 0 ? 1 : 0) + (nlo != 0 ? 1 : 0) + (nub != 0 ? 1 : 0);
    if (nonZero < 2) {
        ipsFreeArray(columnPermutation);
        ipsFreeArray(columnOrder);
        return 0;
    }
    int32_t next[3] = {0, nfree, nfree + nlo};
    const int32_t& nextFree = next[0];
    const int32_t& nextLower = next[1];
    const int32_t& nextBoxed = next[2];
    bool identity = true;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t group = orderGroup(ctx, j);
        // A column of no class would leave a hole in the order: refuse it.
        if (group < 0) return -1;
        const int32_t p = next[group]++;
        if (p >= n) return -1;
        columnOrder[p] = j;
        identity = identity && p == j;
    }
    if (nextFree != nfree || nextLower != nfree + nlo || nextBoxed != n) return -1;
    if (identity) {
        ipsFreeArray(columnPermutation);
        ipsFreeArray(columnOrder);
        return 0;
    }
    for (int32_t p = 0; p < n; ++p) columnPermutation[columnOrder[p]] = p;
    return 0;
}

int TvxIpsModelLinear::applyVariableOrder(TvxIpsContext* ctx) {
    if (!columnPermutation) return 0;
    if (matrix && matrix->cols > 0) {
        std::vector<int32_t> work(static_cast<size_t>(n));
        const int code = matrix->permuteMajor(columnPermutation, work.data());
        if (code != 0) return code;
        if (ctx->messenger) matrix->print("A Matrix after permutation", *ctx->messenger, 1, 7);
    }
    for (double* v : {c, primalPoint})
        if (v) permuteInPlace(v, columnOrder, n);
    return 0;
}

int TvxIpsModelLinear::mapLoadedPoint(const double* x, const double* rowActivity, int32_t loadedColumns,
                                      double* out) const {
    if (!boundRowColumns.empty() || loadedColumns > n) return -1;
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    std::copy_n(x, loadedColumns, v.begin());
    for (int32_t t = 0; t < splitFreeCount; ++t) {
        const double value = v[size_t(splitFreeFirst[t])];
        v[size_t(splitFreeFirst[t])] = std::max(value, 0.0);
        v[size_t(splitFreeSecond[t])] = std::max(-value, 0.0);
    }
    // The slack of the t-th inequality row is column loadedColumns + t: a x - s = lower on the
    // -1 rows, a x + s = upper on the +1 rows.
    int32_t t = 0;
    for (int32_t pi = 0, mi = 0; pi < numPlusSlackRows || mi < numMinusSlackRows; ++t) {
        const bool minus = pi >= numPlusSlackRows || (mi < numMinusSlackRows && minusSlackRows[mi] < plusSlackRows[pi]);
        const int32_t r = minus ? minusSlackRows[mi++] : plusSlackRows[pi++];
        v[size_t(loadedColumns + t)] = minus ? rowActivity[r] - rowLower[r] : rowUpper[r] - rowActivity[r];
    }
    for (int32_t j : negatedColumns) v[size_t(j)] = -v[size_t(j)];
    for (const auto& [j, shift] : shifts) v[size_t(j)] -= shift;
    for (int32_t j = 0; j < n; ++j) out[columnPermutation ? columnPermutation[j] : j] = v[size_t(j)];
    return 0;
}

int TvxIpsModelLinear::orderVariables(TvxIpsContext* ctx) {
    if (ipsGrowArray(columnPermutation, std::max<int64_t>(n, 1)) != 0 ||
        ipsGrowArray(columnOrder, std::max<int64_t>(n, 1)) != 0)
        return -2;
    const int code = computeVariableOrder(ctx);
    return code != 0 ? code : applyVariableOrder(ctx);
}

}  // namespace Tarvo
