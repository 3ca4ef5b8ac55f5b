#pragma once
// Builders and dense checks for the factorisation and solve tests: the settings of the
// library's interior-point client, a quasi-definite augmented matrix, dense copies of a
// lower-stored matrix and of a supernodal factor, and the reconstruction L D L' of P A P'.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "SparseTestUtil.h"

namespace quarn_test {

// The common and analysis settings of the interior-point client: METIS alone, the deep
// analysis, width caps 1024 / 8096, every factor supernodal.
inline void lorrinCommon(MatrixCommon& common) {
    common.supernodalSwitch = 1e-5;
    common.supernodalMode = 2;
}

inline AnalyzeParameter lorrinParameter() {
    AnalyzeParameter param;
    param.ordering = ORDERING_METIS;
    param.deepAnalyze = true;
    param.maxQuasiSuperCols = 1024;
    param.maxSuperCols = 8096;
    return param;
}

// A matrix and its analysis under the interior-point client's settings.
struct Analysed {
    MatrixCommon common;
    MatrixPtr A{nullptr, MatrixDeleter{&common}};
    FactorPtr L{nullptr, FactorDeleter{&common}};
};

// The analysis of the matrix made by `make` (L null when the analysis fails).
template <class Make>
void analyse(Analysed& a, Make make) {
    lorrinCommon(a.common);
    a.A = own(make(a.common), a.common);
    a.L = own(analyzeMatrix(a.A.get(), lorrinParameter(), a.common), a.common);
}

// K = [[H, B'], [B, -delta I]] (lower triangle, stype -7) with H the w x w grid Laplacian
// plus 1 on its diagonal and B (m rows) random sparse with about three entries per row.
inline CSCMatrix* quasiDefinite(MatrixCommon& common, int32_t w, int32_t m, double delta, uint32_t seed = 5) {
    const int32_t nh = w * w;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> column(0, nh - 1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Entry> entries = gridEntries(w, w, 5.0);
    std::vector<std::vector<std::pair<int32_t, double>>> byColumn(static_cast<size_t>(nh));
    for (int32_t i = 0; i < m; ++i) {
        std::vector<int32_t> cols;
        for (int k = 0; k < 3; ++k) cols.push_back(column(rng));
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int32_t j : cols) byColumn[size_t(j)].push_back({nh + i, value(rng)});
    }
    for (int32_t j = 0; j < nh; ++j)
        for (auto [row, v] : byColumn[size_t(j)]) entries.push_back({row, j, v});
    for (int32_t i = 0; i < m; ++i) entries.push_back({nh + i, nh + i, -delta});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    return buildMatrix(common, uint64_t(nh + m), uint64_t(nh + m), entries, -7);
}

// Row-major dense n x n.
using Dense = std::vector<double>;

// The whole symmetric matrix of a lower- or upper-stored real A.
inline Dense denseSymmetric(const CSCMatrix* A) {
    const uint64_t n = A->nrow;
    Dense D(n * n, 0.0);
    for (uint64_t j = 0; j < A->ncol; ++j)
        for (int32_t p = A->colPtr[j]; p < A->columnEnd(j); ++p) {
            const uint64_t i = uint64_t(A->rowIndex[p]);
            D[i * n + j] = D[j * n + i] = A->realValues()[p];
        }
    return D;
}

// P A P' of a dense matrix: entry (i, j) = A(perm[i], perm[j]).
inline Dense permutedDense(const Dense& A, const int32_t* perm, uint64_t n) {
    Dense B(n * n);
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j) B[i * n + j] = A[uint64_t(perm[i]) * n + uint64_t(perm[j])];
    return B;
}

// The lower-triangular L of a real supernodal factor as a dense matrix.
inline Dense denseFactor(const Factor& L) {
    const uint64_t n = L.n;
    Dense D(n * n, 0.0);
    const double* x = static_cast<const double*>(L.values);
    for (uint64_t s = 0; s < L.nsuper; ++s) {
        const int32_t k1 = L.superCol[s], k2 = L.superCol[s + 1];
        const int32_t psi = L.superRowPtr[s], nsrow = L.superRowPtr[s + 1] - psi;
        for (int32_t k = k1; k < k2; ++k)
            for (int32_t i = k - k1; i < nsrow; ++i) {
                const uint64_t row = uint64_t(L.superRowIndex[psi + i]);
                D[row * n + uint64_t(k)] = x[L.superValPtr[s] + (k - k1) * nsrow + i];
            }
    }
    return D;
}

// L diag(sign) L' (sign = pivotSign for an LDL' factor, 1 for LL').
inline Dense reconstruct(const Factor& L) {
    const uint64_t n = L.n;
    const Dense F = denseFactor(L);
    Dense R(n * n, 0.0);
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j <= i; ++j) {
            double sum = 0;
            for (uint64_t k = 0; k <= j; ++k) {
                const double sign = L.isLL ? 1.0 : L.pivotSign[k];
                sum += F[i * n + k] * sign * F[j * n + k];
            }
            R[i * n + j] = R[j * n + i] = sum;
        }
    return R;
}

// max |A - B| / max |A|.
inline double relativeDifference(const Dense& A, const Dense& B) {
    double diff = 0, scale = 0;
    for (size_t k = 0; k < A.size(); ++k) {
        diff = std::max(diff, std::fabs(A[k] - B[k]));
        scale = std::max(scale, std::fabs(A[k]));
    }
    return diff / scale;
}

// ||A x - b||_inf / ||b||_inf for a real lower- or upper-stored A and one column.
inline double residual(const CSCMatrix* A, const double* x, const double* b) {
    const uint64_t n = A->nrow;
    std::vector<double> r(n, 0.0);
    for (uint64_t j = 0; j < A->ncol; ++j)
        for (int32_t p = A->colPtr[j]; p < A->columnEnd(j); ++p) {
            const uint64_t i = uint64_t(A->rowIndex[p]);
            const double v = A->realValues()[p];
            r[i] += v * x[j];
            if (i != j) r[j] += v * x[i];
        }
    double num = 0, den = 0;
    for (uint64_t i = 0; i < n; ++i) {
        num = std::max(num, std::fabs(r[i] - b[i]));
        den = std::max(den, std::fabs(b[i]));
    }
    return num / den;
}

}  // namespace quarn_test
