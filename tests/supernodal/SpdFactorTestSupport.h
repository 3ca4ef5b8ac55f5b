#pragma once
// Analysis and factorisation through the positive-definite module, and checks of the
// factor held in a state.
#include <gtest/gtest.h>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/spd/SpdFactor.h"

namespace kolmtest {

using namespace Tarvo::Kolm;

struct SpdModule {
    KOLM_SPD_INTERNAL_STRUCT state;
    std::vector<int32_t> perm;
    KOLM_SPD_INFO info = defaultSpdInfo();

    // Analyses a's pattern with the order perm (identity when empty); true on flag 0.
    bool analyse(const Lower& a, const SPD_OPTIONS_STRUCT& options,
                 std::vector<int32_t> order = {}) {
        perm = order.empty() ? identityPerm(a.n) : order;
        KOLM_SPD_SOLVER_mp_ANALYZE_SPD_MATRIX(a.n, a.colptr.data(), a.rowind.data(), perm.data(),
                                              state, options, info);
        return info.flag == 0;
    }
    int32_t factorise(const Lower& a, const SPD_OPTIONS_STRUCT& options, double reg = 0.0) {
        KOLM_SPD_SOLVER_mp_FACTORIZE_SPD(a.n, a.colptr.data(), a.rowind.data(), a.values.data(),
                                         perm.data(), state, options, info, reg);
        return info.flag;
    }
};

// y = L D L^T x (D = I for the Cholesky kind) in the permuted numbering, from the blocks.
inline std::vector<double> factorProduct(const KOLM_SPD_INTERNAL_STRUCT& st, int factorKind,
                                         const std::vector<double>& x) {
    const size_t n = size_t(st.n);
    std::vector<double> z(n, 0.0), y(n, 0.0);
    // Visits every stored entry L(row, col) with row >= col.
    auto forEach = [&](auto fn) {
        for (int64_t b = 1; b <= st.n_blocks; ++b) {
            const COL_BLK_STRUCT& blk = st.blocks[b];
            const SUPERNODE_STRUCT& S = st.supernodes[blk.supernode];
            const int32_t c = st.blocks[blk.diag_block].blk_col - st.blocks[S.first_block].blk_col;
            const int32_t f = S.first_col + c * S.blk_size;
            const int32_t firstPos = c * S.blk_size + int32_t(b - blk.diag_block) * S.blk_size + 1;
            const double* v = st.blk_cols[blk.blk_col].values.at(blk.offset);
            for (int32_t i = 0; i < blk.n_rows; ++i)
                for (int32_t l = 0; l < blk.n_cols; ++l) {
                    const int32_t row = S.rows[firstPos + i], col = f + l;
                    if (row >= col) fn(row, col, v[int64_t(i) * blk.n_cols + l], blk.blk_col, l);
                }
        }
    };
    forEach([&](int row, int col, double v, int, int) {
        z[size_t(col) - 1] += v * x[size_t(row) - 1];
    });
    if (factorKind == 0)
        for (int64_t b = 1; b <= st.n_blocks; ++b) {
            const COL_BLK_STRUCT& blk = st.blocks[b];
            if (blk.self != blk.diag_block) continue;
            const SUPERNODE_STRUCT& S = st.supernodes[blk.supernode];
            const int32_t c = blk.blk_col - st.blocks[S.first_block].blk_col;
            for (int32_t l = 0; l < blk.n_cols; ++l)
                z[size_t(S.first_col + c * S.blk_size + l) - 1] *= st.blk_cols[blk.blk_col].d[l + 1];
        }
    forEach([&](int row, int col, double v, int, int) {
        y[size_t(row) - 1] += v * z[size_t(col) - 1];
    });
    return y;
}

// max over a few random x of ||(P A P^T - L D L^T) x|| / (||A||_F ||x||).
inline double factorError(const Lower& a, const KOLM_SPD_INTERNAL_STRUCT& st,
                          const std::vector<int32_t>& perm, int factorKind = 1) {
    double normA = 0.0;
    for (int j = 1; j <= a.n; ++j)
        for (int k = a.colptr[size_t(j) - 1]; k < a.colptr[size_t(j)]; ++k) {
            const double v = a.values[size_t(k) - 1];
            normA += (a.rowind[size_t(k) - 1] == j ? 1.0 : 2.0) * v * v;
        }
    normA = std::sqrt(normA);
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double worst = 0.0;
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> x(size_t(a.n)), xp(size_t(a.n));
        for (double& v : x) v = u(rng);
        for (int i = 0; i < a.n; ++i) xp[size_t(perm[size_t(i)]) - 1] = x[size_t(i)];
        const std::vector<double> ax = multiply(a, x);
        const std::vector<double> lx = factorProduct(st, factorKind, xp);
        double diff = 0.0;
        for (int i = 0; i < a.n; ++i) {
            const double e = ax[size_t(i)] - lx[size_t(perm[size_t(i)]) - 1];
            diff += e * e;
        }
        worst = std::max(worst, std::sqrt(diff) / (normA * norm2(x)));
    }
    return worst;
}

}  // namespace kolmtest
