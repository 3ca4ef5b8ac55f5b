// The dense kernels of the indefinite solver: the pivoting kernel against dense
// reconstructions, its codes and counters, the factor storage and the solve kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "supernodal/sid/SidFactor.h"

using namespace Tarvo::Kolm;
using namespace Tarvo::Kolm::sid;

namespace {

struct Front {
    int m, n;
    std::vector<double> f, original;  // column-major, full symmetric in the top n x n part
    std::vector<double> ldw, dinv;
    std::vector<int32_t> perm;
    int32_t e = 0, info = 0;
    FACTOR_STATS_STRUCT stats;

    Front(int rows, int cols) : m(rows), n(cols), f(size_t(rows) * cols, 0.0) {}
    double& at(int i, int j) { return f[size_t(i - 1) + size_t(j - 1) * m]; }
    void set(int i, int j, double v) {  // (i, j) and, inside the candidate block, (j, i)
        at(i, j) = v;
        if (i <= n && j <= n) at(j, i) = v;
    }
    void factor(const SID_OPTIONS_STRUCT& o, int leading = 0, StopProbe stop = nullptr, const void* context = nullptr) {
        original = f;
        ldw.assign(f.size(), 0.0);
        dinv.assign(2 * size_t(n), 7.0);
        perm.assign(size_t(n), 0);
        KOLM_SID_SOLVER_mp_FACTOR_PIVOT_BLOCK(m, n, n, leading, f.data(), int64_t(m) * n, ldw.data(), dinv.data(),
                                              perm.data(), e, stats, o, info, stop, context);
    }
    // Original entry at (row i, column j) of the front as the kernel ordered it.
    double orig(int i, int j) const {
        const int pi = i <= n ? perm[size_t(i - 1)] : i, pj = j <= n ? perm[size_t(j - 1)] : j;
        const int r = std::max(pi, pj), c = std::min(pi, pj);
        return c <= n ? original[size_t(r - 1) + size_t(c - 1) * m] : 0.0;
    }
};

Front randomFront(int m, int n, unsigned seed, double candidateScale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Front fr(m, n);
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= m; ++i) fr.set(i, j, (i <= n ? candidateScale : 1.0) * u(rng));
    return fr;
}

// L D L^T of the eliminated columns, and the Schur complement left in the delayed ones.
void expectReconstruction(Front& fr, double u) {
    const int m = fr.m, n = fr.n, e = fr.e;
    // D from the stored inverse pairs.
    std::vector<double> D(size_t(e) * e, 0.0);
    for (int i = 1; i <= e;) {
        const double a = fr.dinv[2 * size_t(i - 1)], c = fr.dinv[2 * size_t(i - 1) + 1];
        if (c != 0.0) {
            const double b = fr.dinv[2 * size_t(i)];
            const double det = a * b - c * c;
            D[size_t(i - 1) + size_t(i - 1) * e] = b / det;
            D[size_t(i) + size_t(i) * e] = a / det;
            D[size_t(i) + size_t(i - 1) * e] = D[size_t(i - 1) + size_t(i) * e] = -c / det;
            i += 2;
        } else {
            D[size_t(i - 1) + size_t(i - 1) * e] = a == 0.0 ? 0.0 : 1.0 / a;
            i += 1;
        }
    }
    auto L = [&](int i, int j) { return i < j ? 0.0 : fr.at(i, j); };
    auto ldl = [&](int i, int j) {
        double s = 0.0;
        for (int p = 1; p <= e; ++p)
            for (int q = 1; q <= e; ++q) s += L(i, p) * D[size_t(p - 1) + size_t(q - 1) * e] * L(j, q);
        return s;
    };
    double scale = 0.0;
    for (double v : fr.original) scale = std::max(scale, std::fabs(v));
    for (int j = 1; j <= e; ++j)
        for (int i = j; i <= m; ++i) {
            EXPECT_NEAR(ldl(i, j), fr.orig(i, j), 1e-12 * scale * 10) << i << "," << j;
            if (u > 0) {
                EXPECT_LE(std::fabs(L(i, j)), 1.0 / u * (1 + 1e-9)) << i << "," << j;
            }
        }
    for (int j = e + 1; j <= n; ++j)
        for (int i = j; i <= m; ++i)
            EXPECT_NEAR(fr.at(i, j), fr.orig(i, j) - ldl(i, j), 1e-12 * scale * 10) << "delayed " << i << "," << j;
}

TEST(SidPivotKernel, RandomFrontsReproduceTheirFactorisation) {
    SID_OPTIONS_STRUCT o;
    struct Case {
        int m, n;
        double candidateScale, threshold;
        unsigned seed;
    };
    for (Case c : {Case{30, 30, 1.0, 0.01, 1}, Case{50, 20, 1.0, 0.01, 2}, Case{50, 20, 1e-3, 0.5, 3},
                   Case{40, 40, 1.0, 0.5, 4}, Case{70, 40, 0.05, 0.1, 5}}) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " seed " << c.seed);
        Front fr = randomFront(c.m, c.n, c.seed, c.candidateScale);
        o.pivot_tol = c.threshold;
        o.inner_block_size = 8;  // several elimination blocks
        fr.factor(o);
        ASSERT_EQ(fr.info, 0);
        if (c.candidateScale < 1e-2) {
            EXPECT_LT(fr.e, fr.n);  // small candidates against large rows: delays
        } else if (c.m == c.n) {
            EXPECT_EQ(fr.e, fr.n);
        }
        expectReconstruction(fr, std::min(c.threshold, c.m == c.n ? 0.5 : 1.0));
    }
}

TEST(SidPivotKernel, AntiDiagonalPairIsOneTwoByTwoPivot) {
    SID_OPTIONS_STRUCT o;
    Front fr(2, 2);
    fr.set(2, 1, 1.0);
    fr.factor(o);
    ASSERT_EQ(fr.e, 2);
    EXPECT_EQ(fr.dinv[0], 0.0);
    EXPECT_TRUE(std::signbit(fr.dinv[0]));
    EXPECT_EQ(fr.dinv[1], 1.0);
    EXPECT_TRUE(std::signbit(fr.dinv[2]));
    EXPECT_EQ(fr.dinv[2], 0.0);
    EXPECT_EQ(fr.dinv[3], 0.0);
    EXPECT_EQ(fr.at(2, 1), 0.0);
    EXPECT_EQ(fr.stats.num_two_by_two, 1);
    EXPECT_EQ(fr.stats.num_negative, 1);
    EXPECT_EQ(fr.stats.det_sign, -1);
}

TEST(SidPivotKernel, DeterminantRunsOverCallsAndZeroColumnsArePivotsOfZero) {
    SID_OPTIONS_STRUCT o;
    FACTOR_STATS_STRUCT stats;
    for (auto [pivot, log] : {std::pair{2.0, std::log(2.0)}, std::pair{8.0, std::log(16.0)}}) {
        Front fr(1, 1);
        fr.set(1, 1, pivot);
        fr.stats = stats;
        fr.factor(o);
        stats = fr.stats;
        EXPECT_NEAR(stats.log_abs_det, log, 1e-15);
        EXPECT_EQ(stats.det_sign, 1);
    }
    Front z(4, 3);
    z.set(4, 2, 1e-22);
    z.factor(o);
    EXPECT_EQ(z.e, 3);
    EXPECT_EQ(z.stats.num_zero, 3);
    for (double d : z.dinv) EXPECT_EQ(d, 0.0);
    for (int j = 1; j <= 3; ++j)
        for (int i = j; i <= 4; ++i) EXPECT_EQ(z.at(i, j), i == j ? 1.0 : 0.0);
    EXPECT_EQ(z.stats.det_sign, 0);
    EXPECT_EQ(z.stats.log_abs_det, 0.0);
}

TEST(SidPivotKernel, StaticPivotingForcesWhatTheThresholdRefuses) {
    // Column 1 is a good pivot; columns 2 and 3 have tiny diagonals and large rows below.
    auto build = [] {
        Front fr(5, 3);
        fr.set(1, 1, 10.0);
        fr.set(2, 1, 1.0);
        fr.set(3, 1, 0.5);
        fr.set(2, 2, 1e-4);
        fr.set(3, 3, -1e-4);
        fr.set(4, 2, 3.0);
        fr.set(5, 3, 2.0);
        fr.set(5, 2, 1.0);
        return fr;
    };
    SID_OPTIONS_STRUCT o;
    o.pivot_tol = 0.5;
    Front delayed = build();
    delayed.factor(o);
    EXPECT_LT(delayed.e, 3);
    expectReconstruction(delayed, 0.5);

    o.static_pivot = 1e-3;
    Front forced = build();
    forced.factor(o);
    EXPECT_EQ(forced.e, 3);
    EXPECT_GT(forced.stats.num_forced, 0);
    EXPECT_GT(forced.stats.num_perturbed, 0);
    EXPECT_EQ(forced.stats.min_pivot_ratio, -1.0);

    Front zero(3, 1);  // a zero diagonal with a nonzero column: forced to +sigma
    zero.set(2, 1, 1.0);
    zero.set(3, 1, 1.0);
    zero.factor(o);
    ASSERT_EQ(zero.e, 1);
    EXPECT_EQ(zero.dinv[0], 1.0 / 1e-3);
    EXPECT_EQ(zero.stats.num_perturbed, 1);
}

TEST(SidPivotKernel, SquareFrontsCapTheThresholdAtOneHalf) {
    // Diagonals 0.6, every off-diagonal 1: the best ratio is 0.6.
    SID_OPTIONS_STRUCT o;
    o.pivot_tol = 0.9;
    for (int m : {3, 4}) {
        Front fr(m, 3);
        for (int j = 1; j <= 3; ++j)
            for (int i = j; i <= 3; ++i) fr.set(i, j, i == j ? 0.6 : 1.0);
        fr.factor(o);
        EXPECT_EQ(fr.e, m == 3 ? 3 : 0) << m;
    }
}

TEST(SidPivotKernel, LeadingColumnsAreExaminedLast) {
    SID_OPTIONS_STRUCT o;
    for (auto [kd, expected] : {std::pair{2, std::vector<int32_t>{5, 4, 3, 2, 1}},
                                std::pair{1, std::vector<int32_t>{5, 2, 3, 4, 1}},
                                std::pair{0, std::vector<int32_t>{1, 2, 3, 4, 5}},
                                std::pair{5, std::vector<int32_t>{1, 2, 3, 4, 5}}}) {
        // Tiny candidates against a large row below: nothing is eliminated.
        Front fr(6, 5);
        for (int j = 1; j <= 5; ++j) {
            fr.set(j, j, 1e-6 * j);
            fr.set(6, j, 1.0);
        }
        fr.factor(o, kd);
        EXPECT_EQ(fr.e, 0);
        EXPECT_EQ(fr.perm, expected) << kd;
    }
}

TEST(SidPivotKernel, InfiniteAndNanColumnsStopTheKernel) {
    SID_OPTIONS_STRUCT o;
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        Front fr(3, 2);
        fr.set(1, 1, 1.0);
        fr.set(2, 2, 1.0);
        fr.set(3, 2, bad);
        fr.factor(o);
        EXPECT_EQ(fr.info, -13);
    }
}

// A large front takes seconds: the kernel polls the caller's stop probe every 16 candidates
// and ends with kKolmStopped when it answers true; a probe that never does changes nothing.
TEST(SidPivotKernel, StopProbeIsPolledInsideTheFront) {
    SID_OPTIONS_STRUCT o;
    o.inner_block_size = 8;
    struct Probe {
        int calls = 0, trueFrom;
    };
    const StopProbe ask = [](const void* c) {
        auto* p = static_cast<Probe*>(const_cast<void*>(c));
        return ++p->calls >= p->trueFrom;
    };
    Front plain = randomFront(120, 100, 7);
    plain.factor(o);
    ASSERT_EQ(plain.info, 0);
    ASSERT_EQ(plain.e, 100);
    Probe never{0, 1 << 30};
    Front watched = randomFront(120, 100, 7);
    watched.factor(o, 0, ask, &never);
    EXPECT_EQ(watched.info, 0);
    EXPECT_EQ(watched.f, plain.f);
    EXPECT_EQ(watched.perm, plain.perm);
    EXPECT_GE(never.calls, 100 / 16);  // every pivot examines at least one candidate
    Probe soon{0, 2};
    Front stopped = randomFront(120, 100, 7);
    stopped.factor(o, 0, ask, &soon);
    EXPECT_EQ(stopped.info, kKolmStopped);
    EXPECT_EQ(soon.calls, 2);
    EXPECT_LT(stopped.e, 100);
}

TEST(SidPivotKernel, TiesFavourTheLaterOneByOnePivot) {
    // Equal 1x1 ratios and an equal 2x2 ratio: the 1x1 pivot examined last is taken.
    SID_OPTIONS_STRUCT o;
    Front fr(3, 2);
    fr.set(1, 1, 1.0);
    fr.set(2, 2, 1.0);
    fr.set(3, 1, 1.0);
    fr.set(3, 2, 1.0);
    fr.factor(o);
    ASSERT_EQ(fr.e, 2);
    EXPECT_EQ(fr.perm[0], 2);
    EXPECT_EQ(fr.stats.num_two_by_two, 0);
}

TEST(SidFactorStorage, StoreKeepsTheFrontOrOnlyLTransposed) {
    const int m = 4, n = 2;
    std::vector<double> front(size_t(m) * n);
    for (size_t i = 0; i < front.size(); ++i) front[i] = double(i + 1);
    BLK_COL_IN_FACTOR col;
    col.num_front_cols = n;
    ASSERT_EQ(KOLM_SID_SOLVER_mp_STORE_FACTOR(m, 0, col, front.data()), 0);
    for (size_t i = 0; i < front.size(); ++i) EXPECT_EQ(col.values[int64_t(i) + 1], front[i]);
    ASSERT_EQ(KOLM_SID_SOLVER_mp_STORE_FACTOR(m, n, col, front.data()), 0);
    // Row i of L^T (e = 2 values per front row): L(i, 1), L(i, 2).
    EXPECT_EQ(col.values[1], front[0]);
    EXPECT_EQ(col.values[3], front[1]);
    EXPECT_EQ(col.values[4], front[5]);
    EXPECT_EQ(col.values[7], front[3]);
    EXPECT_EQ(col.values[8], front[7]);
    EXPECT_EQ(col.values[2], front[1]);  // above the diagonal: not written
}

TEST(SidSolveKernels, UpdateRowsTakeEveryPathAlike) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 40;
    struct Case {
        int count, k;
    };
    for (Case c : {Case{16, 5}, Case{15, 5}, Case{16, 4}, Case{30, 0}}) {
        std::vector<int32_t> rows(size_t(c.count));
        for (int i = 0; i < c.count; ++i) rows[size_t(i)] = 2 + i;
        std::vector<double> V(size_t(std::max(c.k, 1)) * c.count), Y(static_cast<size_t>(n)), G(size_t(c.count)), x(static_cast<size_t>(n));
        for (double& v : V) v = u(rng);
        for (double& v : Y) v = u(rng);
        for (double& v : x) v = u(rng);
        std::vector<double> A(size_t(n), 0.0), expectA(size_t(n), 0.0), s(size_t(n), 0.0), expectS(size_t(n), 0.0);
        for (int i = 0; i < c.count; ++i)
            for (int j = 0; j < c.k; ++j) {
                expectA[size_t(rows[size_t(i)] - 1)] -= V[size_t(j) + size_t(i) * c.k] * Y[size_t(j + 2)];
                expectS[size_t(j + 2)] -= V[size_t(j) + size_t(i) * c.k] * x[size_t(rows[size_t(i)] - 1)];
            }
        KOLM_SID_SOLVER_mp_FORWARD_UPDATE_ROWS(c.count, c.k, 3, 1, rows.data(), V.data(), std::max(c.k, 1), 1,
                                               A.data(), n, Y.data(), n, G.data());
        KOLM_SID_SOLVER_mp_BACKWARD_UPDATE_ROWS(c.count, c.k, 3, 1, rows.data(), V.data(), std::max(c.k, 1), 1,
                                                x.data(), s.data(), n, G.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(A[size_t(i)], expectA[size_t(i)], 1e-14) << c.count << " " << c.k;
            EXPECT_NEAR(s[size_t(i)], expectS[size_t(i)], 1e-14) << c.count << " " << c.k;
        }
    }
}

TEST(SidSolveKernels, DInverseKernelsReadTwoByTwoPairs) {
    // Pairs: a 2x2 block opened by a NaN-free nonzero and one opened by NaN, then a 1x1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> pairs = {2.0, 0.5, 3.0, 0.0, 4.0, 0.0};
    std::vector<double> y = {1.0, 2.0, 3.0};
    KOLM_SID_SOLVER_mp_APPLY_D_INVERSE(0, 3, y.data(), pairs.data());
    EXPECT_EQ(y, (std::vector<double>{2.0 + 1.0, 0.5 + 6.0, 12.0}));
    std::vector<double> x = {9.0, 1.0, 2.0, 3.0}, acc = {0.0, 0.0, 0.0};
    const int32_t rows[] = {2, 3, 4};
    KOLM_SID_SOLVER_mp_ADD_D_INVERSE_PRODUCT(3, pairs.data(), x.data(), acc.data(), rows);
    EXPECT_EQ(acc, y);
    std::vector<double> withNan = {1.0, nan, 1.0, 0.0};
    std::vector<double> z = {1.0, 1.0};
    KOLM_SID_SOLVER_mp_APPLY_D_INVERSE(0, 2, z.data(), withNan.data());
    EXPECT_TRUE(std::isnan(z[0]) && std::isnan(z[1]));  // read as one 2x2 block
}

TEST(SidSolveKernels, SpareRoutinesOfTheModule) {
    // Unit upper triangle U = [1 2; 0 1]: U^T z = b and U z = b.
    const double U[] = {1.0, 0.0, 2.0, 1.0};
    std::vector<double> b = {0.0, 1.0, 4.0};
    KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER_TRANSPOSED(2, 2, 2, U, 1, b.data(), 3);
    EXPECT_EQ(b, (std::vector<double>{0.0, 1.0, 2.0}));
    KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER(2, 2, 2, U, 1, b.data(), 3);
    EXPECT_EQ(b, (std::vector<double>{0.0, -3.0, 2.0}));
    // Blocks of one supernode: column block 1 has blocks 1..3, column block 2 blocks 4..5.
    COL_BLK_STRUCT A, B;
    A.diag_block = 1;
    A.last_in_blk_col = 3;
    A.self = 2;
    B.self = 3;
    EXPECT_EQ(KOLM_SID_SOLVER_mp_INNER_UPDATE_TARGET(A, B), 5);
    // Transposing copy: c = 8, r = 6 writes rows 5..6 only of columns 5..8.
    std::vector<double> S(48), T(48, -1.0);
    for (size_t i = 0; i < S.size(); ++i) S[i] = double(i);
    KOLM_SID_SOLVER_mp_TRANSPOSE_LOWER_BLOCKS(6, 8, S.data(), T.data());
    EXPECT_EQ(T[0 + 0 * 6], S[0]);
    EXPECT_EQ(T[3 + 1 * 6], S[1 + 3 * 8]);
    EXPECT_EQ(T[3 + 5 * 6], -1.0);
    EXPECT_EQ(T[5 + 7 * 6], S[7 + 5 * 8]);
    std::vector<double> T3(18, -1.0);
    KOLM_SID_SOLVER_mp_TRANSPOSE_LOWER_BLOCKS(6, 3, S.data(), T3.data());
    EXPECT_EQ(T3[0 + 2 * 6], S[2]);
    // Extend-add: the first column's triangle only, then a whole column.
    std::vector<double> tgt(9, 0.0), W = {1, 2, 3, 4, 5, 6};
    const int32_t cm[] = {1, 3}, rm[] = {1, 2, 3};
    KOLM_SID_SOLVER_mp_EXTEND_ADD(tgt.data(), 3, cm, 2, rm, 3, 1, W.data());
    EXPECT_EQ(tgt, (std::vector<double>{1, 0, 0, 0, 0, 0, 4, 5, 6}));
}

TEST(SidSolveKernels, SerialTakeWithBrokenAccountingIsAFailure) {
    // A worker counted twice makes the serial take find no job while one is held.
    FACTORIZATION_JOB_STACK_STRUCT stack;
    int32_t info = 0, stat = 0;
    JobStackOptions o = normaliseJobStackOptions(0, 100, 1, 2);
    init_job_stack(stack, 4, kSidJobPolicy, o, info, stat);
    register_worker(stack);
    register_worker(stack);
    FACTORIZATION_JOB_STRUCT job{};
    get_job(stack, job, info, stat);
    EXPECT_EQ(job.kind, JOB_EXIT);
    EXPECT_EQ(settleSerialRun(stack, info), -99);
    free_job_stack(stack);
}

}  // namespace

namespace {

// A parent supernode (columns 2..5, rows 2..6, h = 2) whose second column block receives
// the two columns its first column block left and one column of a child (column 1, rows
// 1, 4, 5).
struct FrontFixture {
    KOLM_SID_INTERNAL_STRUCT st;
    KArray<int32_t> positions;
    KArray<double> front;
    FACTOR_STATS_STRUCT stats;

    FrontFixture() {
        st.n = 6;
        EXPECT_EQ(st.supernodes.allocate(-1, 2), 0);
        SUPERNODE_STRUCT& child = st.supernodes[1];
        child.first_col = child.last_col = 1;
        fill(child.rows, {1, 4, 5});
        child.first_block = child.last_block = 1;
        child.num_delayed = 1;
        child.next_in_child_list = -1;
        SUPERNODE_STRUCT& parent = st.supernodes[2];
        parent.first_col = 2;
        parent.last_col = 5;
        parent.block_size = 2;
        fill(parent.rows, {2, 3, 4, 5, 6});
        parent.first_block = 2;
        parent.last_block = 6;
        EXPECT_EQ(st.blocks.allocate(6), 0);
        // block: column block, rows, columns, diagonal block, last block of its column block
        const int v[6][5] = {{1, 3, 1, 1, 1}, {2, 2, 2, 2, 4}, {2, 2, 2, 2, 4},
                             {2, 1, 2, 2, 4}, {3, 2, 2, 5, 6}, {3, 1, 2, 5, 6}};
        for (int b = 1; b <= 6; ++b) {
            COL_BLK_STRUCT& B = st.blocks[b];
            B.blk_col = v[b - 1][0];
            B.num_rows = v[b - 1][1];
            B.num_cols = v[b - 1][2];
            B.diag_block = v[b - 1][3];
            B.last_in_blk_col = v[b - 1][4];
            B.self = b;
            B.supernode = b == 1 ? 1 : 2;
        }
        st.num_blk_cols = 3;
        EXPECT_EQ(st.blk_cols.allocate(3), 0);
        BLK_COL_IN_FACTOR& q = st.blk_cols[1];  // the child's: nothing eliminated
        q.num_front_cols = 1;
        fill(q.front_rows, {1, 4, 5});
        fillReal(q.values, {11, 41, 51});
        BLK_COL_IN_FACTOR& p = st.blk_cols[2];  // the previous block: both columns delayed
        p.index_in_supernode = 1;
        p.num_front_cols = 2;
        fill(p.front_rows, {3, 2, 4, 5, 6});  // reordered by its pivoting
        fillReal(p.values, {33, 23, 43, 53, 63, 0, 22, 42, 52, 62});
        BLK_COL_IN_FACTOR& k = st.blk_cols[3];
        k.index_in_supernode = 2;
        k.num_rows = 3;
        k.child_list = 1;
        fillReal(k.values, {44, 0, 54, 55, 64, 65});  // rows 4, 5, 6 of columns 4, 5
        EXPECT_EQ(positions.allocateFilled(1, 6, 0), 0);
    }
    static void fill(KArray<int32_t>& a, std::initializer_list<int32_t> v) {
        EXPECT_EQ(a.allocate(int64_t(v.size())), 0);
        int64_t i = 1;
        for (int32_t x : v) a[i++] = x;
    }
    static void fillReal(KArray<double>& a, std::initializer_list<double> v) {
        EXPECT_EQ(a.allocate(int64_t(v.size())), 0);
        int64_t i = 1;
        for (double x : v) a[i++] = x;
    }
};

TEST(SidFactorStorage, FrontGathersDelayedColumnsBeforeItsOwn) {
    FrontFixture f;
    int32_t m = 0, n = 0;
    ASSERT_EQ(KOLM_SID_SOLVER_mp_FORM_FRONT(f.st, f.positions.at(1), 5, m, n, f.stats, f.front), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(f.stats.num_delayed, 1);  // only the child's count
    const BLK_COL_IN_FACTOR& k = f.st.blk_cols[3];
    EXPECT_EQ(std::vector<int32_t>(k.front_rows.data(), k.front_rows.data() + 6),
              (std::vector<int32_t>{3, 2, 1, 4, 5, 6}));
    EXPECT_EQ(f.st.blocks[5].front_offset, 1);
    EXPECT_EQ(f.st.blocks[6].front_offset, 26);
    auto F = [&](int i, int j) { return f.front[int64_t(i) + int64_t(j - 1) * m]; };
    // The previous block's columns (rows 3, 2 then 4, 5, 6), the child's column (rows 1,
    // 4, 5), then the own columns below three zero rows.
    EXPECT_EQ(F(1, 1), 33);
    EXPECT_EQ(F(2, 1), 23);
    EXPECT_EQ(F(4, 1), 43);
    EXPECT_EQ(F(6, 1), 63);
    EXPECT_EQ(F(2, 2), 22);
    EXPECT_EQ(F(5, 2), 52);
    EXPECT_EQ(F(3, 3), 11);
    EXPECT_EQ(F(4, 3), 41);
    EXPECT_EQ(F(5, 3), 51);
    EXPECT_EQ(F(6, 3), 0.0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(F(i, 4), 0.0);
    EXPECT_EQ(F(4, 4), 44);
    EXPECT_EQ(F(5, 4), 54);
    EXPECT_EQ(F(6, 5), 65);
    for (int64_t r = 1; r <= 6; ++r) EXPECT_EQ(f.positions[r], 0);
    EXPECT_GE(k.d_inverse.size(), 10);
}

TEST(SidFactorStorage, FrontWithoutDelaysIsTheTransposeOfTheValues) {
    FrontFixture f;
    f.st.supernodes[1].num_delayed = 0;
    f.st.blk_cols[2].num_eliminated = 2;  // nothing left by the previous block
    int32_t m = 0, n = 0;
    ASSERT_EQ(KOLM_SID_SOLVER_mp_FORM_FRONT(f.st, f.positions.at(1), 5, m, n, f.stats, f.front), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(m, 3);
    const double* v = f.st.blk_cols[3].values.data();
    for (int j = 1; j <= 2; ++j)
        for (int i = j; i <= 3; ++i) EXPECT_EQ(f.front[int64_t(i) + int64_t(j - 1) * m], v[(i - 1) * 2 + j - 1]);
}

}  // namespace

namespace {

// Outer updates into a supernode of columns 3..4 with rows 3, 4, 5, 6, 8, 9 and h = 2:
// blocks 1 (diagonal, rows 3-4), 2 (rows 5-6), 3 (rows 8-9) of one column block, stored
// at offsets 1, 5, 9 (two values a row). The source has two eliminated pivots, D = 2 and a
// zero pivot, and rows `rows` after them.
struct OuterUpdateFixture {
    SUPERNODE_STRUCT N;
    KArray<COL_BLK_STRUCT> blocks;
    BLK_COL_IN_FACTOR S;
    UpdateBuffers buf;
    std::vector<double> target = std::vector<double>(12, 100.0);
    SID_OPTIONS_STRUCT o;

    explicit OuterUpdateFixture(std::initializer_list<int32_t> rows, int32_t frontCols) {
        N.first_col = 3;
        N.last_col = 4;
        N.block_size = 2;
        N.first_block = 1;
        N.last_block = 3;
        EXPECT_EQ(N.rows.allocate(6), 0);
        const int32_t r[] = {3, 4, 5, 6, 8, 9};
        for (int i = 1; i <= 6; ++i) N.rows[i] = r[i - 1];
        EXPECT_EQ(blocks.allocate(3), 0);
        for (int b = 1; b <= 3; ++b) {
            COL_BLK_STRUCT& B = blocks[b];
            B.blk_col = 1;
            B.num_rows = B.num_cols = 2;
            B.diag_block = 1;
            B.self = b;
            B.last_in_blk_col = 3;
            B.offset = 1 + 4 * (b - 1);
        }
        blocks[1].done = kTrue;  // holds data already: the update adds to it
        S.num_front_cols = frontCols;
        S.num_eliminated = 2;
        EXPECT_EQ(S.front_rows.allocate(int64_t(rows.size())), 0);
        int64_t i = 1;
        for (int32_t x : rows) S.front_rows[i++] = x;
        EXPECT_EQ(S.values.allocate(2 * int64_t(rows.size())), 0);
        for (int64_t q = 1; q <= S.values.size(); ++q) S.values[q] = 0.5 * double(q);  // L(row q, pivot)
        EXPECT_EQ(S.d_inverse.allocate(4), 0);
        const double dinv[] = {0.5, 0.0, 0.0, 0.0};  // D = 2, then a zero pivot
        for (int q = 1; q <= 4; ++q) S.d_inverse[q] = dinv[q - 1];
        EXPECT_EQ(buf.col_map.allocate(2), 0);
        EXPECT_EQ(buf.row_map.allocate(2), 0);
        EXPECT_EQ(buf.update_buffer.allocate(4), 0);
    }
    int32_t update(int64_t t) {
        int32_t status = 0, stat = 0;
        KOLM_SID_SOLVER_mp_APPLY_OUTER_UPDATE(t, N, S, target.data(), blocks, buf, o, status, stat);
        return status;
    }
    // Entry (row position i, column j) of block b.
    double at(int b, int i, int j) const { return target[size_t(4 * (b - 1) + 2 * (i - 1) + j - 1)]; }
    // L(front position p, pivot 1): only the first pivot has a nonzero D.
    double l1(int p) const { return S.values[2 * int64_t(p) - 1]; }
};

TEST(SidOuterUpdate, TrianglesUntouchedBlocksAndBothPaths) {
    // Rows 3 and 4 reach both columns; row 9 reaches block 3 only.
    for (int32_t frontCols : {3, 10}) {  // narrow (dot products) and wide (DGEMM) source
        SCOPED_TRACE(frontCols);
        OuterUpdateFixture f({1, 2, 3, 4, 9}, frontCols);
        ASSERT_EQ(f.update(1), 0);
        ASSERT_EQ(f.update(3), 0);
        // Diagonal block: its lower triangle only, added to the data it held.
        EXPECT_DOUBLE_EQ(f.at(1, 1, 1), 100.0 - 2.0 * f.l1(3) * f.l1(3));
        EXPECT_DOUBLE_EQ(f.at(1, 2, 1), 100.0 - 2.0 * f.l1(4) * f.l1(3));
        EXPECT_DOUBLE_EQ(f.at(1, 2, 2), 100.0 - 2.0 * f.l1(4) * f.l1(4));
        EXPECT_EQ(f.at(1, 1, 2), 100.0);
        // Block 3: initialised by its first update, row 9 (position 2) in both columns.
        EXPECT_TRUE(isTrue(f.blocks[3].done));
        EXPECT_EQ(f.at(3, 1, 1), 0.0);
        EXPECT_EQ(f.at(3, 1, 2), 0.0);
        EXPECT_DOUBLE_EQ(f.at(3, 2, 1), -2.0 * f.l1(5) * f.l1(3));
        EXPECT_DOUBLE_EQ(f.at(3, 2, 2), -2.0 * f.l1(5) * f.l1(4));
    }
}

TEST(SidOuterUpdate, SourcesMissingTheColumnsOrTheRows) {
    {
        OuterUpdateFixture f({1, 2}, 3);  // nothing at or beyond the first column
        ASSERT_EQ(f.update(3), 0);
        EXPECT_FALSE(isTrue(f.blocks[3].done));
        EXPECT_EQ(f.at(3, 1, 1), 100.0);
    }
    {
        OuterUpdateFixture f({1, 2, 3}, 10);  // the columns reached, no row from the target's first on
        ASSERT_EQ(f.update(3), 0);
        EXPECT_FALSE(isTrue(f.blocks[3].done));
        EXPECT_EQ(f.at(3, 2, 2), 100.0);
    }
    {
        OuterUpdateFixture f({1, 2, 5}, 3);  // rows in block 2 but no column of the target
        ASSERT_EQ(f.update(2), 0);
        EXPECT_TRUE(isTrue(f.blocks[2].done));
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) EXPECT_EQ(f.at(2, i, j), 0.0);
    }
}

}  // namespace
