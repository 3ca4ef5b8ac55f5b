// The constraint operator A(X), its adjoint, the products that exploit the aggregate
// sparsity pattern and the constraint matrices as rows of one sparse matrix.
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpIpsMathBlocks.h"

namespace Tarvo {

using namespace sdpmath;

namespace {

// A dense block whose pattern fills more than 1 % of it is multiplied by DGEMM.
constexpr double kPatternDensePath = 0.01;

inline int64_t at(int64_t n, int32_t row, int32_t col) { return int64_t(col - 1) * n + (row - 1); }

bool takesDensePath(const SdpBlockPattern& node) {
    const double n = node.blockOrder;
    return double(node.entryCount) / (n * n) > kPatternDensePath;
}

// Step 1 of the pattern products: Y := b Y, or Y := 0 for b = 0.
void scaleOrClear(double b, SdpBlockStructure& Y) {
    if (b == 0.0) {
        sdpMatZero(Y);
        return;
    }
    for (int32_t k = 1; k <= Y.blockCount; ++k) {
        SdpDataBlock& blk = Y.blocks[k];
        const int32_t n = blk.order;
        double* y = blk.data;
        if (isDenseBlock(blk, __LINE__)) {
            forEachColumn(n, [&](int32_t c) {
                for (int64_t p = int64_t(c) * n, e = p + n; p < e; ++p) y[p] *= b;
            });
        } else {
            for (int32_t i = 1; i <= n; ++i) y[i] *= b;
        }
    }
}

// The diagonal blocks of the three products: Y := a P X + Y (Y already scaled) or a P X.
void diagonalProduct(double a, double b, const SdpDataBlock& P, const SdpDataBlock& X, SdpDataBlock& Y) {
    for (int32_t i = 1; i <= P.order; ++i) Y.data[i] = b != 0.0 ? a * P.data[i] * X.data[i] + Y.data[i] : a * P.data[i] * X.data[i];
}

// The entry-driven product of a sparse dense block: every thread walks the pattern and takes
// the positions whose owner index (row for the left product, column for the right one) it
// owns, so each row (column) of Y has one writer and the sums run in pattern order.
template <class Add>
void ownedPositions(const SdpBlockPattern& node, bool byRow, Add&& add) {
    const int32_t e = node.entryCount;
#pragma omp parallel if (node.blockOrder > 64)
    {
        const int32_t team = omp_get_num_threads(), me = omp_get_thread_num();
        for (int32_t p = 1; p <= e; ++p) {
            const int32_t r = node.rows[p], c = node.cols[p];
            if ((byRow ? r : c) % team == me) add(r, c);
        }
    }
}

}  // namespace

void sdpConstraintApply(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& X, double* out) {
#pragma omp parallel for schedule(dynamic, 64) if (m > 64)
    for (int32_t i = 1; i <= m; ++i) {
        double sum = 0.0;
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            const SdpDataBlock& b = X.blocks[rec->blockIndex];
            const double* x = b.data;
            const int32_t e = rec->entryCount;
            if (b.kind == SdpBlockKind::Diagonal) {
                for (int32_t p = 1; p <= e; ++p) sum += rec->values[p] * x[rec->rows[p]];
                continue;
            }
            const int64_t n = b.order;
            for (int32_t p = 1; p <= e; ++p) {
                const int32_t r = rec->rows[p], c = rec->cols[p];
                const double v = rec->values[p];
                sum += r == c ? v * x[at(n, r, r)] : v * (x[at(n, r, c)] + x[at(n, c, r)]);
            }
        }
        out[i] = sum;
    }
}

void sdpConstraintAdjoint(int32_t m, const double* y, SdpConstraintBlock* const* lists, SdpBlockStructure& S) {
    sdpMatZero(S);
    for (int32_t i = 1; i <= m; ++i) {
        const double yi = y[i];
        if (yi == 0.0) continue;
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            SdpDataBlock& b = S.blocks[rec->blockIndex];
            double* s = b.data;
            const int32_t e = rec->entryCount;
            if (b.kind == SdpBlockKind::Diagonal) {
                for (int32_t p = 1; p <= e; ++p) s[rec->rows[p]] += rec->values[p] * yi;
                continue;
            }
            const int64_t n = b.order;
            for (int32_t p = 1; p <= e; ++p) {
                const int32_t r = rec->rows[p], c = rec->cols[p];
                const double v = rec->values[p] * yi;
                s[at(n, r, c)] += v;
                if (r != c) s[at(n, c, r)] += v;
            }
        }
    }
}

namespace {

// Y := a A B + b Y on the blocks of the pattern, where the pattern's matrix P is A (left) or B
// (right) and X the other factor.
void patternMultiply(bool left, double a, double b, const SdpBlockStructure& A, const SdpBlockStructure& B,
                     SdpBlockStructure& Y, const SdpBlockPattern* pattern) {
    scaleOrClear(b, Y);
    if (a == 0.0) return;
    const double beta = b != 0.0 ? 1.0 : 0.0;
    const SdpBlockStructure& P = left ? A : B;
    const SdpBlockStructure& X = left ? B : A;
    for (const SdpBlockPattern* node = pattern; node; node = node->next) {
        const int32_t k = node->blockIndex;
        const int64_t n = node->blockOrder;
        if (!isDenseBlock(Y.blocks[k], __LINE__)) {
            diagonalProduct(a, b, A.blocks[k], B.blocks[k], Y.blocks[k]);
        } else if (takesDensePath(*node)) {
            sdpDenseGemm(int32_t(n), a, beta, A.blocks[k].data, B.blocks[k].data, Y.blocks[k].data);
        } else if (left) {
            const double* p = P.blocks[k].data;
            const double* x = X.blocks[k].data;
            double* y = Y.blocks[k].data;
            // Y(:, t) += a P X(:, t) column by column: the pattern's values are gathered once,
            // every column of Y has one writer and both columns stay in cache.
            const int32_t e = node->entryCount;
            std::vector<double> values(size_t(e) + 1);
            for (int32_t q = 1; q <= e; ++q) values[size_t(q)] = a * p[at(n, node->rows[q], node->cols[q])];
            const int32_t* rows = node->rows;
            const int32_t* cols = node->cols;
#pragma omp parallel for schedule(dynamic, 64) if (n > 64)
            for (int64_t t = 0; t < n; ++t) {
                const double* xt = x + t * n - 1;
                double* yt = y + t * n - 1;
                for (int32_t q = 1; q <= e; ++q) yt[rows[q]] += values[size_t(q)] * xt[cols[q]];
            }
        } else {
            const double* p = P.blocks[k].data;
            const double* x = X.blocks[k].data;
            double* y = Y.blocks[k].data;
            // Y(t, c) += a X(t, r) P(r, c) for every t: column c of Y has one writer.
            ownedPositions(*node, false, [&](int32_t r, int32_t c) {
                const double v = a * p[at(n, r, c)];
                const double* xr = x + (r - 1) * n;
                double* yc = y + (c - 1) * n;
                for (int64_t t = 0; t < n; ++t) yc[t] += xr[t] * v;
            });
        }
    }
}

}  // namespace

void sdpPatternMultiplyLeft(double a, double b, const SdpBlockStructure& P, const SdpBlockStructure& X,
                            SdpBlockStructure& Y, const SdpBlockPattern* pattern) {
    patternMultiply(true, a, b, P, X, Y, pattern);
}

void sdpPatternMultiplyRight(double a, double b, const SdpBlockStructure& X, const SdpBlockStructure& P,
                             SdpBlockStructure& Y, const SdpBlockPattern* pattern) {
    patternMultiply(false, a, b, X, P, Y, pattern);
}

void sdpPatternProductOnPattern(double a, double b, const SdpBlockStructure& P, const SdpBlockStructure& X,
                                SdpBlockStructure& Y, const SdpBlockPattern* pattern) {
    scaleOrClear(b, Y);
    const double beta = b != 0.0 ? 1.0 : 0.0;
    for (const SdpBlockPattern* node = pattern; node; node = node->next) {
        const int32_t k = node->blockIndex;
        const int64_t n = node->blockOrder;
        if (!isDenseBlock(Y.blocks[k], __LINE__)) {
            diagonalProduct(a, b, P.blocks[k], X.blocks[k], Y.blocks[k]);
        } else if (takesDensePath(*node)) {
            sdpDenseGemm(int32_t(n), a, beta, P.blocks[k].data, X.blocks[k].data, Y.blocks[k].data);
        } else {
            const double* p = P.blocks[k].data;
            const double* x = X.blocks[k].data;
            double* y = Y.blocks[k].data;
            const int32_t e = node->entryCount;
#pragma omp parallel for schedule(dynamic, 64) if (e > 64)
            for (int32_t q = 1; q <= e; ++q) {
                const int32_t r = node->rows[q], c = node->cols[q];
                const double* pr = p + (r - 1) * n;
                const double* xc = x + (c - 1) * n;
                double s = 0.0;
                for (int64_t t = 0; t < n; ++t) s += pr[t] * xc[t];
                double& target = y[at(n, r, c)];
                target = b != 0.0 ? target + a * s : a * s;
            }
        }
    }
}

int sdpVectorizeConstraints(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& layout,
                            TvxMatCmp& M) {
    std::vector<int64_t> offset(size_t(layout.blockCount) + 2, 0);
    for (int32_t k = 1; k <= layout.blockCount; ++k) {
        const SdpDataBlock& b = layout.blocks[k];
        offset[size_t(k) + 1] = offset[size_t(k)] + (isDenseBlock(b, __LINE__) ? squareOf(b.order) : b.order);
    }
    const int64_t columns = offset[size_t(layout.blockCount) + 1];
    int64_t count = 0;
    for (int32_t i = 1; i <= m; ++i)
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            if (!isDenseBlock(layout.blocks[rec->blockIndex], __LINE__)) {
                count += rec->entryCount;
                continue;
            }
            const int64_t n = rec->blockOrder;
            for (int32_t p = 1; p <= rec->entryCount; ++p)
                count += int64_t(rec->cols[p] - rec->rows[p]) * (n - 1) != 0 ? 2 : 1;
        }
    if (columns > INT32_MAX || count > INT32_MAX) return -2;
    if (m <= 0) {
        M.clear();
        M.orientation = 1;
        return M.resize(0, int32_t(columns), 0);
    }
    // Rows are filled first; the old contents are not kept.
    if (M.orientation == 1) {
        M.clear();
        M.orientation = 0;
    }
    if (const int code = M.resize(m, int32_t(columns), int32_t(count))) return code;
    int32_t fill = 0;
    int32_t longest = 1;
    for (int32_t i = 1; i <= m; ++i) {
        M.starts[i - 1] = fill;
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            const int64_t base = offset[size_t(rec->blockIndex)];
            const bool dense = layout.blocks[rec->blockIndex].kind == SdpBlockKind::Dense;
            const int64_t n = rec->blockOrder;
            for (int32_t p = 1; p <= rec->entryCount; ++p) {
                const int32_t r = rec->rows[p], c = rec->cols[p];
                const double v = rec->values[p];
                if (!dense) {
                    M.indices[fill] = int32_t(base + r - 1);
                    M.values[fill++] = v;
                    continue;
                }
                const int64_t first = base + n * (c - 1) + r - 1, second = base + n * (r - 1) + c - 1;
                M.indices[fill] = int32_t(first);
                M.values[fill++] = v;
                if (second != first) {
                    M.indices[fill] = int32_t(second);
                    M.values[fill++] = v;
                }
            }
        }
        longest = std::max(longest, fill - M.starts[i - 1]);
    }
    if (m > 0) M.starts[m] = fill;
    std::vector<int32_t> perm(static_cast<size_t>(longest)), intWork(static_cast<size_t>(longest));
    std::vector<double> valueWork(static_cast<size_t>(longest));
    if (const int code = M.sortIndices(1, perm.data(), intWork.data(), valueWork.data())) return code;
    // The row-wise transpose holds the same arrays as the column-wise form of M.
    if (const int code = M.transposeInPlace()) return code;
    std::swap(M.rows, M.cols);
    M.orientation = 1;
    return 0;
}

}  // namespace Tarvo
