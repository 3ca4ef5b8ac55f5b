#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "supernodal/spd/SpdKernels.h"

using namespace Tarvo::Kolm;

namespace {

// Column-major dense matrix.
struct Dense {
    int rows, cols;
    std::vector<double> a;
    Dense(int r, int c) : rows(r), cols(c), a(size_t(r) * size_t(c), 0.0) {}
    double& operator()(int i, int j) { return a[size_t(i) + size_t(j) * size_t(rows)]; }
    double operator()(int i, int j) const { return a[size_t(i) + size_t(j) * size_t(rows)]; }
};

// The upper-triangle storage of a symmetric w x r block: A(i, j) = M(i, j) for i <= j
// (i < w), columns w..r-1 the coupling rows below.
std::vector<double> block(const Dense& m, int w, int r) {
    std::vector<double> A(size_t(w) * size_t(r), 0.0);
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < w && i <= j; ++i) A[size_t(i) + size_t(j) * size_t(w)] = m(i, j);
    return A;
}

}  // namespace

TEST(KolmDiagBlock, PivotDroppingTakesDropsOrFails) {
    SPD_OPTIONS_STRUCT opt;
    opt.pivot_drop_tol = 1e-8;
    opt.pivot_fail_tol = -10.0;
    struct Case {
        int w;
        int at;        // column (0-based) whose diagonal is set
        double pivot;  // its value (no coupling inside the triangle)
        int info;      // expected
        bool dropped;
    };
    for (const Case c : {Case{3, 1, 1e-12, 0, true}, Case{3, 1, -11.0, 2, false},
                         Case{3, 1, 1e-6, 0, false}, Case{9, 5, -11.0, 6, false},
                         Case{9, 5, 1e-12, 0, true}, Case{1, 0, 1e-12, 0, true}}) {
        const int w = c.w, r = w + 2;
        Dense m(r, r);
        for (int i = 0; i < r; ++i) m(i, i) = 4.0 + i;
        m(c.at, c.at) = c.pivot;
        for (int j = w; j < r; ++j)
            for (int i = 0; i < w; ++i) m(i, j) = 0.25 * (i + 1) - 0.1 * j;
        std::vector<double> A = block(m, w, r);
        std::vector<logical32> dropped(size_t(w), 7);
        int32_t info = -5, nDropped = 0;
        double logdet = 0.0;
        factor_diag_block(w, r, A.data(), nullptr, dropped.data(), opt, info, logdet, nDropped,
                          0.0);
        EXPECT_EQ(info, c.info) << w << " " << c.pivot;
        if (info != 0) continue;
        EXPECT_EQ(isTrue(dropped[size_t(c.at)]), c.dropped);
        EXPECT_EQ(nDropped, c.dropped ? 1 : 0);
        const double diag = A[size_t(c.at) * size_t(w + 1)];
        EXPECT_DOUBLE_EQ(diag, c.dropped ? 1.0 : std::sqrt(c.pivot));
        for (int j = c.at + 1; j < r && c.dropped; ++j)
            EXPECT_EQ(A[size_t(c.at) + size_t(j) * w], 0.0);
    }
}

TEST(KolmDiagBlock, RegularisedAndQuasiDefinitePivots) {
    // reg > 0: a 0.0 pivot becomes 1e64 and its row is scaled by 1e-64.
    SPD_OPTIONS_STRUCT opt;
    Dense m(3, 3);
    m(0, 0) = 0.0;
    m(0, 1) = 2.0;
    m(0, 2) = 3.0;
    m(1, 1) = 5.0;
    m(2, 2) = 7.0;
    std::vector<double> A = block(m, 2, 3);
    std::vector<logical32> dropped(2, 0);
    int32_t info = -1, nDropped = 0;
    double logdet = 0.0;
    factor_diag_block(2, 3, A.data(), nullptr, dropped.data(), opt, info, logdet, nDropped, 1.0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(A[0], 1e64);
    EXPECT_DOUBLE_EQ(A[2], 2e-64);
    EXPECT_DOUBLE_EQ(A[4], 3e-64);
    EXPECT_TRUE(isTrue(dropped[0]));
    EXPECT_EQ(nDropped, 1);

    // factor_kind 0, one column holding -3.0 with tolerances (-1e-8, 1e-8).
    opt.factor_kind = 0;
    opt.pivot_drop_tol = 1e-8;
    opt.pivot_fail_tol = -1e-8;
    double a1[2] = {-3.0, 6.0}, d = 0.0;
    logical32 flag = 7;
    logdet = 0.5;
    nDropped = 0;
    factor_diag_block(1, 2, a1, &d, &flag, opt, info, logdet, nDropped, 0.0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(d, -3.0);
    EXPECT_EQ(a1[0], 1.0);
    EXPECT_DOUBLE_EQ(a1[1], -2.0);  // 6 / -3: the row below scaled by D^-1
    EXPECT_DOUBLE_EQ(logdet, 0.5 + std::log(std::sqrt(3.0)));

    // Default tolerances and a zero pivot: info 1; so does the plain Cholesky path.
    opt.pivot_drop_tol = opt.pivot_fail_tol = 0.0;
    double zero = 0.0;
    factor_diag_block(1, 1, &zero, &d, &flag, opt, info, logdet, nDropped, 0.0);
    EXPECT_EQ(info, 1);
    opt.factor_kind = 1;
    Dense indefinite(2, 2);
    indefinite(0, 0) = 1.0;
    indefinite(0, 1) = 2.0;
    indefinite(1, 1) = 1.0;
    std::vector<double> B = block(indefinite, 2, 2);
    factor_diag_block(2, 2, B.data(), nullptr, dropped.data(), opt, info, logdet, nDropped, 0.0);
    EXPECT_EQ(info, 2);
}

namespace {

// A random quasi-definite matrix [[H, B^T], [B, -D]] of order n1 + n2.
Dense quasiDefinite(int n1, int n2, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = n1 + n2;
    Dense a(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i)
            if ((i < n1) == (j < n1) ? u(rng) > 0.6 : u(rng) > 0.2) a(i, j) = a(j, i) = u(rng);
    for (int i = 0; i < n; ++i) {
        double s = 1.0;
        for (int j = 0; j < n; ++j)
            if (j != i && (i < n1) == (j < n1)) s += std::fabs(a(i, j));
        a(i, i) = i < n1 ? s : -s;
    }
    return a;
}

// max |L D L^T - A| / max |A| over the lower triangle, from the lower-form result.
double ldltError(const Dense& original, const Dense& factored, const std::vector<double>& d) {
    const int n = original.rows;
    double err = 0.0, scale = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            double s = 0.0;
            for (int k = 0; k <= j; ++k) {
                const double lik = i == k ? 1.0 : factored(i, k);
                const double ljk = j == k ? 1.0 : factored(j, k);
                s += lik * d[size_t(k)] * ljk;
            }
            err = std::max(err, std::fabs(s - original(i, j)));
            scale = std::max(scale, std::fabs(original(i, j)));
        }
    return err / scale;
}

struct LdltRun {
    Dense a;
    std::vector<double> d;
    std::vector<int32_t> iflag;
    int32_t info = -7, nrepl = 0;
};

LdltRun ldlt(const Dense& m, double pivhi, double pivlo, int lworkFactor = 0) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);  // as inside the solver's workers
    LdltRun r{m, std::vector<double>(size_t(m.rows)), std::vector<int32_t>(size_t(m.rows), 9)};
    int32_t lwork = 0;
    KOLM_DSYTRF_WORKSIZE('L', m.rows, lwork);
    if (lworkFactor > 0) lwork = lworkFactor * m.rows;
    std::vector<double> work(size_t(std::max(lwork, 1)));
    KOLM_DSYTRF('L', m.rows, r.a.a.data(), m.rows, work.data(), lwork, r.d.data(), r.info, pivhi,
                pivlo, r.iflag.data(), r.nrepl);
    omp_set_num_threads(saved);
    return r;
}

}  // namespace

TEST(KolmDenseLdlt, QuasiDefiniteMatrixIsReproduced) {
    for (int lworkFactor : {0, 4}) {
        const Dense a = quasiDefinite(90, 60, 11);
        LdltRun r = ldlt(a, 0.0, 0.0, lworkFactor);
        EXPECT_EQ(r.info, 0);
        EXPECT_EQ(r.nrepl, 0);
        EXPECT_LT(ldltError(a, r.a, r.d), 1e-12) << lworkFactor;
        for (int i = 0; i < 150; ++i) EXPECT_EQ(r.a(i, i), 1.0);
        int negative = 0;
        for (double p : r.d) negative += p < 0.0;
        EXPECT_EQ(negative, 60);
    }
}

TEST(KolmDenseLdlt, ZeroPivotsAreReplacedOrReported) {
    // A zero pivot with a coupling below: replaced (window [0, 0]); the variable
    // decouples, so the rest equals the factor with that coupling removed.
    for (int n : {3, 150}) {
        Dense a = quasiDefinite(n, 0, 5);
        const int k = n == 3 ? 0 : 10;
        for (int i = 0; i < k; ++i) a(i, k) = a(k, i) = 0.0;
        a(k, k) = 0.0;
        a(n - 1, k) = a(k, n - 1) = 0.7;
        LdltRun r = ldlt(a, 0.0, 0.0);
        EXPECT_EQ(r.info, 0);
        EXPECT_EQ(r.nrepl, 1);
        EXPECT_EQ(r.iflag[size_t(k)], -1);
        EXPECT_EQ(r.d[size_t(k)], 1.0);
        Dense decoupled = a;
        for (int i = 0; i < n; ++i)
            if (i != k) decoupled(i, k) = decoupled(k, i) = 0.0;
        decoupled(k, k) = 1.0;
        EXPECT_LT(ldltError(decoupled, r.a, r.d), 1e-12) << n;
    }
    // An all-zero column: INFO is its index and the factorisation goes on.
    Dense z = quasiDefinite(6, 0, 3);
    for (int i = 0; i < 6; ++i) z(i, 2) = z(2, i) = 0.0;
    LdltRun r = ldlt(z, 0.0, 0.0);
    EXPECT_EQ(r.info, 3);
    // A zero pivot outside a window that excludes zero is replaced, not divided by; so is
    // a zero last pivot.
    Dense q = quasiDefinite(4, 0, 8);
    q(0, 0) = 0.0;
    LdltRun w = ldlt(q, -1.0, -2.0);
    EXPECT_EQ(w.iflag[0], -1);
    for (double p : w.d) EXPECT_TRUE(std::isfinite(p));
    // N = 1: the pivot is returned as it is.
    Dense one(1, 1);
    one(0, 0) = -4.0;
    LdltRun s = ldlt(one, 0.0, 0.0);
    EXPECT_EQ(s.d[0], -4.0);
    EXPECT_EQ(s.iflag[0], 0);
    EXPECT_EQ(s.info, 0);
}

namespace {

// Source supernode S: w columns 1..w, rows 1..w then 11, 13, 14, 20, 25, 30. Target
// supernode A: columns 10..14, rows 10..14, 20, 22, 25, 30, block size 8 (two bands:
// the diagonal block of 8 rows and a block of row 30).
struct ExternalFixture {
    int w;
    SUPERNODE_STRUCT S, A;
    KArray<COL_BLK_STRUCT> blocks;
    std::vector<double> src, d;
    ExternalFixture(int width, unsigned seed) : w(width) {
        const std::vector<int> srows{11, 13, 14, 20, 25, 30};
        S.first_col = 1;
        S.last_col = w;
        S.blk_size = 16;
        EXPECT_EQ(S.rows.allocate(w + 6), 0);
        for (int i = 1; i <= w; ++i) S.rows[i] = i;
        for (int i = 0; i < 6; ++i) S.rows[w + 1 + i] = srows[size_t(i)];
        S.first_block = S.last_block = 1;
        const std::vector<int> arows{10, 11, 12, 13, 14, 20, 22, 25, 30};
        A.first_col = 10;
        A.last_col = 14;
        A.blk_size = 8;
        EXPECT_EQ(A.rows.allocate(9), 0);
        for (int i = 0; i < 9; ++i) A.rows[i + 1] = arows[size_t(i)];
        A.first_block = 2;
        A.last_block = 3;
        EXPECT_EQ(blocks.allocate(3), 0);
        blocks[1].blk_col = 1;
        blocks[1].self = blocks[1].diag_block = 1;
        for (int b = 2; b <= 3; ++b) {
            blocks[b].blk_col = 2;
            blocks[b].self = b;
            blocks[b].diag_block = 2;
            blocks[b].n_cols = 5;
            blocks[b].n_rows = b == 2 ? 8 : 1;
        }
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        src.resize(size_t(w) * size_t(w + 6));
        for (double& v : src) v = u(rng);
        d.resize(size_t(w));
        for (double& v : d) v = u(rng);
    }
    // The update of target block b (2: diagonal, 3: band 2): its product, added into T.
    std::vector<double> run(int b, int smallWidth, int kind) {
        SPD_OPTIONS_STRUCT opt;
        opt.small_update_width = smallWidth;
        opt.factor_kind = kind;
        opt.parallel = 0;
        COL_BLK_STRUCT& t = blocks[b];
        std::vector<double> T(size_t(t.n_rows) * 5, 0.0);
        THREADED_BUFFER buffer;
        int32_t status = 0, stat = 0;
        // R1 starts at the row 11 (position w + 1); R2 at row 11 (diagonal target) or 30.
        const double* S1 = src.data() + size_t(w) * size_t(w);
        const double* S2 = b == 2 ? S1 : src.data() + size_t(w) * size_t(w + 5);
        UpdateShape shape;
        EXPECT_TRUE(external_update_product(t.n_rows, 5, t, A, w, blocks[1], S, S1, S2, blocks,
                                            buffer, opt, status, stat, d.data(), shape));
        add_update(T.data(), shape, buffer.prod.data());
        EXPECT_EQ(status, 0);
        return T;
    }
};

}  // namespace

TEST(KolmUpdateKernels, ExternalUpdateDotAndBlasPathsAgree) {
    for (int w : {7, 8})
        for (int kind : {1, 0})
            for (int b : {2, 3}) {
                ExternalFixture f(w, unsigned(w * 10 + kind));
                const std::vector<double> dot = f.run(b, 100, kind), blas = f.run(b, 1, kind);
                // Reference: target column l, row i of the band get -sum_p S(p,l') S(p,i') d_p.
                std::vector<double> ref(dot.size(), 0.0);
                const std::vector<int> trow = b == 2 ? std::vector<int>{10, 11, 12, 13, 14, 20, 22, 25}
                                                     : std::vector<int>{30};
                auto srcPos = [&](int row) {
                    for (int k = 1; k <= w + 6; ++k)
                        if (f.S.rows[k] == row) return k;
                    return 0;
                };
                for (size_t i = 0; i < trow.size(); ++i)
                    for (int l = 0; l < 5; ++l) {
                        const int pi = srcPos(trow[i]), pl = srcPos(10 + l);
                        if (!pi || !pl || pi <= w || pl <= w) continue;
                        if (b == 2 && trow[i] < 10 + l) continue;  // triangle of the diagonal
                        double s = 0.0;
                        for (int p = 0; p < w; ++p)
                            s += f.src[size_t((pl - 1) * w + p)] * f.src[size_t((pi - 1) * w + p)] *
                                 (kind == 0 ? f.d[size_t(p)] : 1.0);
                        ref[i * 5 + size_t(l)] = -s;
                    }
                for (size_t k = 0; k < ref.size(); ++k) {
                    EXPECT_NEAR(dot[k], ref[k], 1e-13) << w << " " << kind << " " << b;
                    EXPECT_NEAR(blas[k], ref[k], 1e-13) << w << " " << kind << " " << b;
                }
            }
}

TEST(KolmUpdateKernels, RightHandSideUpdateByGemvOrDotProducts) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 5;
    for (int m : {16, 15})
        for (int nrhs : {1, 3}) {
            std::vector<double> U(size_t(n) * m), x(size_t(40) * nrhs), z(size_t(40) * nrhs, 0.0),
                work(size_t(m) * nrhs);
            for (double& v : U) v = u(rng);
            for (double& v : x) v = u(rng);
            std::vector<int32_t> rows(size_t(m) + 3);
            for (int i = 0; i < m + 3; ++i) rows[size_t(i)] = 2 * i + 1;
            rhs_update_block(m, n, 4, 3, rows.data(), U.data(), n, nrhs, z.data(), 40, x.data(),
                             40, work.data());
            for (int j = 0; j < nrhs; ++j)
                for (int i = 0; i < m; ++i) {
                    double s = 0.0;
                    for (int k = 0; k < n; ++k)
                        s += U[size_t(i * n + k)] * x[size_t(j * 40 + 3 + k)];
                    EXPECT_NEAR(z[size_t(j * 40 + rows[size_t(i + 2)] - 1)], -s, 1e-13);
                }
            // The backward update is its transpose: acc(f..) -= U x(rows), acc with a
            // leading dimension of its own.
            std::vector<double> acc(size_t(41) * nrhs, 0.0), buf(size_t(m) * nrhs);
            backward_block_update(m, n, 4, 3, rows.data(), U.data(), n, nrhs, x.data(), 40,
                                  acc.data(), 41, buf.data());
            for (int j = 0; j < nrhs; ++j)
                for (int l = 0; l < n; ++l) {
                    double s = 0.0;
                    for (int i = 0; i < m; ++i)
                        s += U[size_t(i * n + l)] * x[size_t(j * 40 + rows[size_t(i + 2)] - 1)];
                    EXPECT_NEAR(acc[size_t(j * 41 + 3 + l)], -s, 1e-13);
                }
        }
}
