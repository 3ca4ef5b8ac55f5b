// The extended-precision Schur system and direction of the primal-dual SDP iteration (see the
// header): plain loops over binary128 numbers, for the small models the path is kept to.
#include "ipm/model/TvxSdpExtended.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Tarvo {
namespace {

using Real = SdpExtendedSchur::Real;

bool isDiagonal(const SdpBlockStructure& shape, int32_t k) { return shape.blocks[k].kind == SdpBlockKind::Diagonal; }
Real magnitude(Real x) { return x < 0 ? -x : x; }
bool finite(Real x) { return x == x && x - x == 0; }

}  // namespace

bool SdpExtendedSchur::fits(int32_t m, const SdpBlockStructure& shape) {
    double work = 0.0;
    for (int32_t k = 1; k <= shape.blockCount; ++k) {
        const double n = shape.blocks[k].order;
        work += isDiagonal(shape, k) ? n : n * n * n;
    }
    return m > 0 && m <= kSdpExtendedMaxOrder && double(m) * work <= kSdpExtendedWorkLimit;
}

bool SdpExtendedSchur::prepare(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& shape) {
    try {
        m_ = m;
        const int32_t blocks = shape.blockCount;
        order_.assign(size_t(blocks) + 1, 0);
        diagonal_.assign(size_t(blocks) + 1, 0);
        offset_.assign(size_t(blocks) + 2, 0);
        int64_t largest = 0;
        for (int32_t k = 1; k <= blocks; ++k) {
            const int64_t n = shape.blocks[k].order;
            order_[size_t(k)] = int32_t(n);
            diagonal_[size_t(k)] = isDiagonal(shape, k) ? 1 : 0;
            // Diagonal blocks are used from entry 1, as the block matrices are.
            const int64_t length = diagonal_[size_t(k)] ? n + 1 : n * n;
            offset_[size_t(k) + 1] = offset_[size_t(k)] + length;
            largest = std::max(largest, length);
        }
        const size_t total = size_t(offset_[size_t(blocks) + 1]);
        adjoint_.assign(total, Real(0));
        product_.assign(total, Real(0));
        work_.assign(total, Real(0));
        block_.assign(size_t(largest), Real(0));
        lu_.assign(size_t(m) * size_t(m), Real(0));
        pivots_.assign(size_t(m), 0);
        x_.assign(size_t(m) + 1, Real(0));
        r_.assign(size_t(m) + 1, Real(0));
        out_.assign(size_t(m) + 1, Real(0));
        compact_.assign(size_t(m), Real(0));
        chooseIndependent(lists);
    } catch (const std::bad_alloc&) {
        m_ = 0;
        return false;
    }
    return true;
}

void SdpExtendedSchur::adjoint(SdpConstraintBlock* const* lists, const Real* v) {
    std::fill(adjoint_.begin(), adjoint_.end(), Real(0));
    for (int32_t i = 1; i <= m_; ++i) {
        if (v[i] == Real(0)) continue;
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            const int32_t k = rec->blockIndex;
            const int64_t n = order_[size_t(k)];
            Real* a = adjoint_.data() + offset_[size_t(k)];
            for (int32_t p = 1; p <= rec->entryCount; ++p) {
                const int32_t r = rec->rows[p], c = rec->cols[p];
                const Real value = Real(rec->values[p]) * v[i];
                if (diagonal_[size_t(k)]) {
                    a[r] += value;
                    continue;
                }
                a[(c - 1) * n + (r - 1)] += value;
                if (r != c) a[(r - 1) * n + (c - 1)] += value;
            }
        }
    }
}

void SdpExtendedSchur::leftMultiply(int32_t k, const SdpBlockStructure& Zi, const Real* U, Real* T) const {
    const int64_t n = order_[size_t(k)];
    const double* z = Zi.blocks[k].data;
    std::fill(T, T + n * n, Real(0));
    for (int64_t j = 0; j < n; ++j)
        for (int64_t l = 0; l < n; ++l) {
            const Real u = U[j * n + l];
            if (u == Real(0)) continue;
            for (int64_t i = 0; i < n; ++i) T[j * n + i] += Real(z[l * n + i]) * u;
        }
}

void SdpExtendedSchur::rightMultiply(int32_t k, const Real* S, const SdpBlockStructure& X, Real* T) const {
    const int64_t n = order_[size_t(k)];
    const double* x = X.blocks[k].data;
    std::fill(T, T + n * n, Real(0));
    for (int64_t j = 0; j < n; ++j)
        for (int64_t l = 0; l < n; ++l) {
            const Real e = Real(x[j * n + l]);
            if (e == Real(0)) continue;
            for (int64_t i = 0; i < n; ++i) T[j * n + i] += S[l * n + i] * e;
        }
}

void SdpExtendedSchur::constraintApply(SdpConstraintBlock* const* lists, const std::vector<Real>& blocks,
                                       Real* out) const {
    for (int32_t i = 1; i <= m_; ++i) {
        Real sum = Real(0);
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            const int32_t k = rec->blockIndex;
            const int64_t n = order_[size_t(k)];
            const Real* t = blocks.data() + offset_[size_t(k)];
            for (int32_t p = 1; p <= rec->entryCount; ++p) {
                const int32_t r = rec->rows[p], c = rec->cols[p];
                const Real value = rec->values[p];
                if (diagonal_[size_t(k)])
                    sum += value * t[r];
                else if (r == c)
                    sum += value * t[(r - 1) * n + (r - 1)];
                else
                    sum += value * (t[(c - 1) * n + (r - 1)] + t[(r - 1) * n + (c - 1)]);
            }
        }
        out[i] = sum;
    }
}

void SdpExtendedSchur::applyOperator(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi,
                                     const SdpBlockStructure& X, const Real* v, Real* out) {
    adjoint(lists, v);
    for (int32_t k = 1; k < int32_t(order_.size()); ++k) {
        const int64_t n = order_[size_t(k)];
        const Real* a = adjoint_.data() + offset_[size_t(k)];
        Real* t = product_.data() + offset_[size_t(k)];
        if (diagonal_[size_t(k)]) {
            const double *z = Zi.blocks[k].data, *x = X.blocks[k].data;
            for (int64_t i = 1; i <= n; ++i) t[i] = Real(z[i]) * a[i] * Real(x[i]);
            continue;
        }
        rightMultiply(k, a, X, block_.data());
        leftMultiply(k, Zi, block_.data(), t);
    }
    constraintApply(lists, product_, out);
}

void SdpExtendedSchur::chooseIndependent(SdpConstraintBlock* const* lists) {
    const int64_t m = m_;
    // S := the Gram matrix, column j = A(A_j), scaled to a unit diagonal (a constraint
    // without entries keeps a zero row and is never chosen). The scale need not be exact: any
    // positive diagonal scaling keeps the dependences.
    std::vector<Real> S(size_t(m * m), Real(0));
    for (int64_t j = 1; j <= m; ++j) {
        std::fill(x_.begin(), x_.end(), Real(0));
        x_[size_t(j)] = Real(1);
        adjoint(lists, x_.data());
        constraintApply(lists, adjoint_, out_.data());
        for (int64_t i = 1; i <= m; ++i) S[size_t((j - 1) * m + (i - 1))] = out_[size_t(i)];
    }
    std::vector<Real> scale(size_t(m), Real(0));
    for (int64_t i = 0; i < m; ++i) {
        const double d = double(S[size_t(i * m + i)]);
        if (d > 0.0) scale[size_t(i)] = Real(1.0 / std::sqrt(d));
    }
    for (int64_t j = 0; j < m; ++j)
        for (int64_t i = 0; i < m; ++i) S[size_t(j * m + i)] *= scale[size_t(i)] * scale[size_t(j)];
    // Symmetric elimination with the largest remaining diagonal as pivot: that diagonal is
    // the squared sine of the angle between a constraint and the span of those chosen.
    std::vector<char> chosen(size_t(m), 0);
    kept_.clear();
    for (;;) {
        int64_t p = -1;
        for (int64_t i = 0; i < m; ++i)
            if (!chosen[size_t(i)] && (p < 0 || S[size_t(i * m + i)] > S[size_t(p * m + p)])) p = i;
        if (p < 0 || !(S[size_t(p * m + p)] > Real(kSdpExtendedDependenceTol))) break;
        chosen[size_t(p)] = 1;
        kept_.push_back(int32_t(p + 1));
        const Real pivot = S[size_t(p * m + p)];
        for (int64_t j = 0; j < m; ++j) {
            if (chosen[size_t(j)]) continue;
            const Real f = S[size_t(p * m + j)] / pivot;
            if (f == Real(0)) continue;
            for (int64_t i = 0; i < m; ++i)
                if (!chosen[size_t(i)]) S[size_t(j * m + i)] -= f * S[size_t(p * m + i)];
        }
    }
    std::sort(kept_.begin(), kept_.end());
}

bool SdpExtendedSchur::factor(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi,
                              const SdpBlockStructure& X) {
    const int64_t m = int64_t(kept_.size());
    if (m < 1) return false;
    // Column j is the operator applied to the j-th kept unit vector, read on the kept rows.
    for (int64_t j = 0; j < m; ++j) {
        std::fill(x_.begin(), x_.end(), Real(0));
        x_[size_t(kept_[size_t(j)])] = Real(1);
        applyOperator(lists, Zi, X, x_.data(), out_.data());
        for (int64_t i = 0; i < m; ++i) lu_[size_t(i * m + j)] = out_[size_t(kept_[size_t(i)])];
    }
    for (int64_t k = 0; k < m; ++k) {
        int64_t pivot = k;
        for (int64_t i = k + 1; i < m; ++i)
            if (magnitude(lu_[size_t(i * m + k)]) > magnitude(lu_[size_t(pivot * m + k)])) pivot = i;
        pivots_[size_t(k)] = int32_t(pivot);
        if (!(lu_[size_t(pivot * m + k)] != Real(0)) || !finite(lu_[size_t(pivot * m + k)])) return false;
        if (pivot != k)
            for (int64_t j = 0; j < m; ++j) std::swap(lu_[size_t(k * m + j)], lu_[size_t(pivot * m + j)]);
        const Real diagonal = lu_[size_t(k * m + k)];
        for (int64_t i = k + 1; i < m; ++i) {
            Real& f = lu_[size_t(i * m + k)];
            f /= diagonal;
            if (f == Real(0)) continue;
            for (int64_t j = k + 1; j < m; ++j) lu_[size_t(i * m + j)] -= f * lu_[size_t(k * m + j)];
        }
    }
    return true;
}

void SdpExtendedSchur::luSolve(Real* v) const {
    const int64_t m = int64_t(kept_.size());
    for (int64_t k = 0; k < m; ++k) std::swap(v[k], v[pivots_[size_t(k)]]);
    for (int64_t i = 1; i < m; ++i) {
        Real sum = v[i];
        for (int64_t j = 0; j < i; ++j) sum -= lu_[size_t(i * m + j)] * v[j];
        v[i] = sum;
    }
    for (int64_t i = m - 1; i >= 0; --i) {
        Real sum = v[i];
        for (int64_t j = i + 1; j < m; ++j) sum -= lu_[size_t(i * m + j)] * v[j];
        v[i] = sum / lu_[size_t(i * m + i)];
    }
}

void SdpExtendedSchur::solve(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi,
                             const SdpBlockStructure& X, const double* r, double* dy) {
    const size_t kept = kept_.size();
    for (size_t q = 0; q < kept; ++q) compact_[q] = Real(r[kept_[q]]);
    luSolve(compact_.data());
    std::fill(x_.begin(), x_.end(), Real(0));
    for (size_t q = 0; q < kept; ++q) x_[size_t(kept_[q])] = compact_[q];
    for (int32_t step = 0; step < 2; ++step) {
        applyOperator(lists, Zi, X, x_.data(), out_.data());
        for (size_t q = 0; q < kept; ++q) compact_[q] = Real(r[kept_[q]]) - out_[size_t(kept_[q])];
        luSolve(compact_.data());
        for (size_t q = 0; q < kept; ++q) x_[size_t(kept_[q])] += compact_[q];
    }
    for (int32_t i = 1; i <= m_; ++i) dy[i] = double(x_[size_t(i)]);
}

void SdpExtendedSchur::direction(SdpConstraintBlock* const* lists, const double* v, const SdpBlockStructure* B,
                                 const SdpBlockStructure& Zi, const SdpBlockStructure& X,
                                 const SdpBlockStructure* K, double k, bool adjointOnly, bool subtractX,
                                 SdpBlockStructure& dZ, SdpBlockStructure& dX) {
    // dZ from v, the solution as the iterate's y takes it: Z + a dZ then keeps the dual
    // residual of y + a v as the double iteration does.
    for (int32_t i = 1; i <= m_; ++i) r_[size_t(i)] = v[i];
    adjoint(lists, r_.data());
    for (int32_t b = 1; b < int32_t(order_.size()); ++b) {
        const int64_t first = diagonal_[size_t(b)] ? 1 : 0;
        const int64_t last = diagonal_[size_t(b)] ? order_[size_t(b)] : int64_t(order_[size_t(b)]) * order_[size_t(b)] - 1;
        const Real* a = adjoint_.data() + offset_[size_t(b)];
        const double* base = B ? B->blocks[b].data : nullptr;
        double* z = dZ.blocks[b].data;
        for (int64_t q = first; q <= last; ++q) z[q] = double((base ? Real(base[q]) : Real(0)) - a[q]);
    }
    // dX from the solution as solve() left it, unrounded: rounded to double first, its error
    // times O's largest eigenvalues came back as a primal residual.
    adjoint(lists, x_.data());
    for (int32_t b = 1; b < int32_t(order_.size()); ++b) {
        const int64_t n = order_[size_t(b)];
        const Real* a = adjoint_.data() + offset_[size_t(b)];
        Real* S = product_.data() + offset_[size_t(b)];
        Real* U = work_.data() + offset_[size_t(b)];
        const double* x = X.blocks[b].data;
        const double* base = B ? B->blocks[b].data : nullptr;
        const double* kk = K ? K->blocks[b].data : nullptr;
        double* d = dX.blocks[b].data;
        if (diagonal_[size_t(b)]) {
            const double* zi = Zi.blocks[b].data;
            for (int64_t i = 1; i <= n; ++i) {
                S[i] = (base ? Real(base[i]) : Real(0)) - a[i];
                const Real sx = adjointOnly ? -a[i] : S[i];
                const Real u = (kk ? Real(kk[i]) : Real(0)) + Real(k) - sx * Real(x[i]);
                d[i] = double(Real(zi[i]) * u - (subtractX ? Real(x[i]) : Real(0)));
            }
            continue;
        }
        const int64_t square = n * n;
        for (int64_t q = 0; q < square; ++q) S[q] = (base ? Real(base[q]) : Real(0)) - a[q];
        rightMultiply(b, adjointOnly ? a : S, X, U);
        // U := K + k I - S X (with -A'(v) for S: S X is then -(A'(v) X)).
        const Real sign = adjointOnly ? Real(-1) : Real(1);
        for (int64_t q = 0; q < square; ++q) U[q] = (kk ? Real(kk[q]) : Real(0)) - sign * U[q];
        for (int64_t i = 0; i < n; ++i) U[i * n + i] += Real(k);
        Real* T = block_.data();
        leftMultiply(b, Zi, U, T);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i) {
                const Real value = Real(0.5) * (T[j * n + i] + T[i * n + j]) - (subtractX ? Real(x[j * n + i]) : Real(0));
                d[j * n + i] = double(value);
            }
    }
}

}  // namespace Tarvo
