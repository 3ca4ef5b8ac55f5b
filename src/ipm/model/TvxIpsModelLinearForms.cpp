// The linear model's equality form: slack columns for the inequality rows, variable bounds
// moved into rows, and free columns split into a difference of two nonnegative ones.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {
namespace {

constexpr int32_t kModelCategory = 16;
constexpr int32_t kMatrixPrintLevel = 7;

[[noreturn]] void formFault(int line) { ipsFatal(kTvxIpsModelLinearUnit, line, -1); }

// Class of column j's bounds; class 7 is fatal for the operations that move or split.
BoundClass strictClass(const TvxIpsContext* ctx, const double* lower, const double* upper, int32_t j, int line) {
    const BoundClass k = ctx->classifyBounds(lower[j], upper[j]);
    if (k == kBoundOther) formFault(line);
    return k;
}

void printMatrix(TvxIpsContext* ctx, const TvxMatCmp* a, const char* name) {
    if (ctx->messenger && a) a->print(name, *ctx->messenger, kModelCategory, kMatrixPrintLevel);
}

}  // namespace

int TvxIpsModelLinear::appendSlackColumns(TvxIpsContext* ctx, int32_t k, const int32_t* rows, const double* signs,
                                          const double* uppers) {
    if (k <= 0) return 0;
    const int32_t nOld = n, nNew = n + k;
    if (ipsGrowArray(colLower, nNew) != 0 || ipsGrowArray(colUpper, nNew) != 0 || ipsGrowArray(c, nNew) != 0) return -2;
    if (denseFreeMarks && ipsGrowArray(denseFreeMarks, nNew) != 0) return -2;
    if (primalPoint && ipsGrowArray(primalPoint, nNew) != 0) return -2;
    for (int32_t t = 0; t < k; ++t) {
        colLower[nOld + t] = 0.0;
        colUpper[nOld + t] = uppers ? uppers[t] : ctx->infinity;
        c[nOld + t] = 0.0;
        if (denseFreeMarks) denseFreeMarks[nOld + t] = 0;
        if (primalPoint) primalPoint[nOld + t] = 0.0;
    }
    if (!matrix) {
        const int code = createMatCmp(&matrix, m, 0, 0, ctx->matrixOwner, 1);
        if (code != 0) return code;
    }
    const int32_t used = nOld > 0 ? matrix->starts[nOld] : 0;
    const int code = matrix->resize(m, nNew, used + k);
    if (code != 0) return code;
    for (int32_t t = 0; t < k; ++t) {
        matrix->indices[used + t] = rows[t];
        matrix->values[used + t] = signs[t];
        matrix->starts[nOld + t + 1] = used + t + 1;
    }
    n = nNew;
    clearLinearNorms();
    return 0;
}

int TvxIpsModelLinear::appendBoundRows(TvxIpsContext*, int32_t v, const int32_t* cols) {
    const int32_t mOld = m, mNew = m + v;
    if (ipsGrowArray(rowLower, mNew) != 0 || ipsGrowArray(rowUpper, mNew) != 0) return -2;
    std::vector<int32_t> rowOf(static_cast<size_t>(n), -1);
    for (int32_t t = 0; t < v; ++t) {
        rowOf[size_t(cols[t])] = mOld + t;
        boundRowColumns.push_back(cols[t]);
    }
    const int32_t used = n > 0 ? matrix->starts[n] : 0;
    const int code = matrix->resize(mNew, n, used + v);
    if (code != 0) return code;
    // Entries move right by the number of moved columns before theirs; walking from the last
    // column keeps every source ahead of its destination. The new entry ends its column, so
    // the row indices stay ascending.
    int32_t shift = v;
    for (int32_t j = n - 1; j >= 0; --j) {
        const int32_t s = matrix->starts[j], e = matrix->starts[j + 1];
        const int32_t extra = rowOf[size_t(j)] >= 0 ? 1 : 0;
        const int32_t off = shift - extra;
        if (extra) {
            matrix->indices[e + off] = rowOf[size_t(j)];
            matrix->values[e + off] = 1.0;
        }
        if (off > 0)
            for (int32_t p = e - 1; p >= s; --p) {
                matrix->indices[p + off] = matrix->indices[p];
                matrix->values[p + off] = matrix->values[p];
            }
        matrix->starts[j + 1] = e + off + extra;
        shift = off;
    }
    m = mNew;
    clearLinearNorms();
    return 0;
}

int TvxIpsModelLinear::makeEqualityForm(TvxIpsContext* ctx) {
    if (m == 0) return 0;
    if (ipsGrowArray(b, m) != 0) return -2;
    const double inf = ctx->infinity, tol = ctx->zeroTolerance;
    int32_t k = 0;
    for (int32_t r = 0; r < m; ++r) {
        if (std::fabs(rowLower[r] - rowUpper[r]) <= tol) continue;
        if (rowLower[r] <= -inf && rowUpper[r] >= inf) return -1;
        ++k;
    }
    if (k == 0) {
        std::copy_n(rowLower, m, b);
        return 0;
    }
    if (primalPoint) formFault(__LINE__);
    if (ipsGrowArray(plusSlackRows, numPlusSlackRows + int64_t(m)) != 0 ||
        ipsGrowArray(minusSlackRows, numMinusSlackRows + int64_t(m)) != 0)
        return -2;
    std::vector<int32_t> rows;
    std::vector<double> signs, uppers;
    rows.reserve(size_t(k));
    signs.reserve(size_t(k));
    uppers.reserve(size_t(k));
    for (int32_t r = 0; r < m; ++r) {
        const double lo = rowLower[r], up = rowUpper[r];
        if (std::fabs(lo - up) <= tol) {
            b[r] = lo;
            continue;
        }
        const bool hasLower = lo > -inf, hasUpper = up < inf;
        bool minus = hasLower;
        if (hasLower && hasUpper) minus = std::fabs(lo) >= std::fabs(up);
        b[r] = minus ? lo : up;
        if (minus)
            minusSlackRows[numMinusSlackRows++] = r;
        else
            plusSlackRows[numPlusSlackRows++] = r;
        rows.push_back(r);
        signs.push_back(minus ? -1.0 : 1.0);
        uppers.push_back(hasLower && hasUpper ? up - lo : inf);
    }
    if (numPlusSlackRows == 0) ipsFreeArray(plusSlackRows);
    else if (ipsGrowArray(plusSlackRows, numPlusSlackRows) != 0) return -2;
    if (numMinusSlackRows == 0) ipsFreeArray(minusSlackRows);
    else if (ipsGrowArray(minusSlackRows, numMinusSlackRows) != 0) return -2;
    const int code = appendSlackColumns(ctx, k, rows.data(), signs.data(), uppers.data());
    if (code != 0) return code;
    printMatrix(ctx, matrix, "A (equality)");
    numSlacksAdded += k;
    return 0;
}

int TvxIpsModelLinear::moveBoundsToRows(TvxIpsContext* ctx, const int32_t* flags) {
    if (!flags) return 0;
    if (rowPoint) formFault(__LINE__);
    std::vector<int32_t> cols;
    for (int32_t j = 0; j < n; ++j)
        if (flags[j] == 0 && strictClass(ctx, colLower, colUpper, j, __LINE__) != kBoundFree) cols.push_back(j);
    const int32_t v = int32_t(cols.size());
    if (v == 0) return 0;
    const int32_t mOld = m;
    const int code = appendBoundRows(ctx, v, cols.data());
    if (code != 0) return code;
    for (int32_t t = 0; t < v; ++t) {
        const int32_t j = cols[size_t(t)];
        rowLower[mOld + t] = colLower[j];
        rowUpper[mOld + t] = colUpper[j];
        colLower[j] = -ctx->infinity;
        colUpper[j] = ctx->infinity;
    }
    numBoundsMoved += v;
    return 0;
}

int TvxIpsModelLinear::moveUpperBoundsToRows(TvxIpsContext* ctx) {
    if (rowPoint) formFault(__LINE__);
    std::vector<int32_t> cols;
    for (int32_t j = 0; j < n; ++j) {
        const BoundClass k = strictClass(ctx, colLower, colUpper, j, __LINE__);
        if (k == kBoundZeroToFinite || k == kBoundBoxed) cols.push_back(j);
    }
    const int32_t v = int32_t(cols.size());
    if (v == 0) return 0;
    const int32_t mOld = m;
    int code = appendBoundRows(ctx, v, cols.data());
    if (code != 0) return code;
    if (ipsGrowArray(b, m) != 0 || ipsGrowArray(plusSlackRows, numPlusSlackRows + int64_t(v)) != 0) return -2;
    std::vector<int32_t> rows(static_cast<size_t>(v));
    std::vector<double> signs(static_cast<size_t>(v), 1.0);
    for (int32_t t = 0; t < v; ++t) {
        const int32_t j = cols[size_t(t)];
        rowLower[mOld + t] = -ctx->infinity;
        rowUpper[mOld + t] = colUpper[j];
        b[mOld + t] = colUpper[j];
        colUpper[j] = ctx->infinity;
        rows[size_t(t)] = mOld + t;
        plusSlackRows[numPlusSlackRows++] = mOld + t;
    }
    code = appendSlackColumns(ctx, v, rows.data(), signs.data(), nullptr);
    if (code != 0) return code;
    printMatrix(ctx, matrix, "A (equality)");
    numSlacksAdded += v;
    numBoundsMoved += v;
    return 0;
}

int TvxIpsModelLinear::splitFreeVariables(TvxIpsContext* ctx, const int32_t* select) {
    const int32_t mode = holder ? holder->freeMode : 5;
    if (mode != 0 && mode != 4) {
        ipsFreeArray(denseFreeMarks);
        return 0;
    }
    const bool normalEquations = holder && holder->approach == kLinSysSpd;
    auto candidate = [&](int32_t j) {
        if (select && select[j] == 0) return false;
        if (denseFreeMarks && denseFreeMarks[j] && !normalEquations) return false;
        return strictClass(ctx, colLower, colUpper, j, __LINE__) == kBoundFree;
    };
    std::vector<int32_t> cols;
    for (int32_t j = 0; j < n; ++j)
        if (candidate(j)) cols.push_back(j);
    const int32_t k = int32_t(cols.size());
    if (k > 0) {
        const int32_t nOld = n, nNew = n + k;
        if (ipsGrowArray(colLower, nNew) != 0 || ipsGrowArray(colUpper, nNew) != 0 || ipsGrowArray(c, nNew) != 0 ||
            ipsGrowArray(splitFreeFirst, k) != 0 || ipsGrowArray(splitFreeSecond, k) != 0)
            return -2;
        if (denseFreeMarks && ipsGrowArray(denseFreeMarks, nNew) != 0) return -2;
        if (primalPoint && ipsGrowArray(primalPoint, nNew) != 0) return -2;
        for (int32_t t = 0; t < k; ++t) {
            const int32_t j = cols[size_t(t)], neg = nOld + t;
            splitFreeFirst[t] = j;
            splitFreeSecond[t] = neg;
            colLower[j] = colLower[neg] = 0.0;
            colUpper[j] = colUpper[neg] = ctx->infinity;
            c[neg] = -c[j];
            if (denseFreeMarks) denseFreeMarks[neg] = 0;
            if (primalPoint) {
                primalPoint[neg] = 0.0;
                if (primalPoint[j] < 0) {
                    primalPoint[neg] = -primalPoint[j];
                    primalPoint[j] = 0.0;
                }
            }
        }
        splitFreeCount = k;
        const int32_t used = matrix && nOld > 0 ? matrix->starts[nOld] : 0;
        if (m != 0 && used > 0) {
            int32_t extra = 0;
            for (int32_t j : cols) extra += matrix->starts[j + 1] - matrix->starts[j];
            const int code = matrix->resize(m, nNew, used + extra);
            if (code != 0) return code;
            int32_t at = used;
            for (int32_t t = 0; t < k; ++t) {
                const int32_t j = cols[size_t(t)];
                for (int32_t p = matrix->starts[j]; p < matrix->starts[j + 1]; ++p, ++at) {
                    matrix->indices[at] = matrix->indices[p];
                    matrix->values[at] = -matrix->values[p];
                }
                matrix->starts[nOld + t + 1] = at;
            }
            printMatrix(ctx, matrix, "A (split)");
        } else if (matrix) {
            const int code = matrix->resize(m, nNew, matrix->nnz);
            if (code != 0) return code;
        }
        n = nNew;
        clearLinearNorms();
    }
    ipsFreeArray(denseFreeMarks);
    return 0;
}

}  // namespace Tarvo
