#include <gtest/gtest.h>

#include <cstring>

#include "supernodal/Kolm.h"
#include "supernodal/SpdFactorTestSupport.h"

using namespace Tarvo::Kolm;
using namespace kolmtest;

namespace {

SPD_OPTIONS_STRUCT spdOptions(int blockSize, int parallel = 1) {
    SPD_OPTIONS_STRUCT o;
    o.block_size = blockSize;
    o.parallel = parallel;
    return o;
}

struct Config {
    int threads;
    int parallel;
};
const Config kConfigs[] = {{1, 1}, {2, 1}, {4, 1}, {4, 0}};

// The library's fill-reducing order of `a` (one-based, as the factorisation takes it);
// false when the ordering reports a failure.
bool fillReducingOrder(const Lower& a, std::vector<int32_t>& order) {
    order.assign(size_t(a.n), 0);
    KOLM_ORDER_OPTIONS o;
    KOLM_ORDER_DEFAULT_OPTIONS(&o);
    o.one_based_in = o.one_based_out = 1;
    KOLM_ORDER_INFO oi;
    KOLM_ORDER(1, a.n, a.colptr.data(), a.rowind.data(), order.data(), &o, &oi);
    return oi.flag == 0;
}

}  // namespace

TEST(KolmFactorization, LaplaciansAndRandomMatricesAtSeveralThreadCounts) {
    const std::vector<Lower> matrices{laplacian(60, 60), laplacian(12, 12, 12),
                                      randomBBt(1500, 1200, 4, 3)};
    for (const Lower& a : matrices)
        for (int blockSize : {16, 256})
            for (const Config cfg : kConfigs) {
                SpdModule m;
                const SPD_OPTIONS_STRUCT opt = spdOptions(blockSize, cfg.parallel);
                ASSERT_TRUE(m.analyse(a, opt));
                const int flag = withThreads(cfg.threads, [&] { return m.factorise(a, opt); });
                ASSERT_EQ(flag, 0) << a.n << " " << blockSize << " " << cfg.threads;
                EXPECT_LT(factorError(a, m.state, m.perm), 1e-12)
                    << a.n << " " << blockSize << " " << cfg.threads << " " << cfg.parallel;
                EXPECT_EQ(m.info.num_dropped, 0);
                EXPECT_NE(m.info.log_det, 0.0);
            }
}

TEST(KolmFactorization, LargeLaplaciansInAFillReducingOrder) {
    for (const Lower& a : {laplacian(140, 140), laplacian(22, 22, 22)}) {
        std::vector<int32_t> order;
        ASSERT_TRUE(fillReducingOrder(a, order));
        for (const Config cfg : kConfigs) {
            SpdModule m;
            const SPD_OPTIONS_STRUCT opt = spdOptions(256, cfg.parallel);
            ASSERT_TRUE(m.analyse(a, opt, order));
            ASSERT_EQ(withThreads(cfg.threads, [&] { return m.factorise(a, opt); }), 0);
            EXPECT_LT(factorError(a, m.state, m.perm), 1e-12) << a.n << " " << cfg.threads;
        }
    }
}

TEST(KolmFactorization, LogDeterminantAndRepeatedFactorisations) {
    // A diagonal matrix: log det of L is half the sum of the logarithms.
    std::map<std::pair<int, int>, double> e;
    double want = 0.0;
    for (int i = 1; i <= 30; ++i) {
        e[{i, i}] = double(i);
        want += 0.5 * std::log(double(i));
    }
    const Lower diag = fromEntries(30, e);
    SpdModule d;
    ASSERT_TRUE(d.analyse(diag, spdOptions(256)));
    ASSERT_EQ(d.factorise(diag, spdOptions(256)), 0);
    EXPECT_NEAR(d.info.log_det, want, 1e-12);

    // A second factorisation with other values does not depend on the first.
    Lower a = laplacian(20, 20);
    SpdModule m;
    ASSERT_TRUE(m.analyse(a, spdOptions(16)));
    ASSERT_EQ(m.factorise(a, spdOptions(16)), 0);
    for (double& v : a.values) v *= 3.0;
    ASSERT_EQ(m.factorise(a, spdOptions(16)), 0);
    EXPECT_LT(factorError(a, m.state, m.perm), 1e-12);
    EXPECT_EQ(m.state.stats.flag, 0);
}

TEST(KolmFactorization, BreakdownDroppingAndPoolGrowthCodes) {
    // Indefinite: flag -3, kept in the state only as a factorisation code.
    Lower indefinite = laplacian(10, 10);
    indefinite.values[size_t(indefinite.colptr[40] - 1)] = -50.0;  // a diagonal entry
    for (const Config cfg : kConfigs) {
        SpdModule m;
        const SPD_OPTIONS_STRUCT opt = spdOptions(16, cfg.parallel);
        ASSERT_TRUE(m.analyse(indefinite, opt));
        EXPECT_EQ(withThreads(cfg.threads, [&] { return m.factorise(indefinite, opt); }), -3);
        EXPECT_EQ(m.info.num_dropped, 0);
    }

    // Drop tolerances turn the breakdown into dropped pivots: flag 2.
    SPD_OPTIONS_STRUCT drop = spdOptions(16);
    drop.pivot_drop_tol = 1e-8;
    drop.pivot_fail_tol = -1e300;
    SpdModule m;
    ASSERT_TRUE(m.analyse(indefinite, drop));
    EXPECT_EQ(withThreads(4, [&] { return m.factorise(indefinite, drop); }), 2);
    EXPECT_GT(m.info.num_dropped, 0);
    EXPECT_EQ(m.state.stats.num_dropped, m.info.num_dropped);

    // reg > 0 replaces instead of failing.
    SpdModule r;
    ASSERT_TRUE(r.analyse(indefinite, spdOptions(16)));
    EXPECT_EQ(withThreads(2, [&] { return r.factorise(indefinite, spdOptions(16), 1.0); }), 2);

    // A pool of one slot that the workers make grow: flag 1 and the peak reported.
    const Lower dense64 = dense(64);
    for (int parallel : {0, 1}) {
        SPD_OPTIONS_STRUCT small = spdOptions(8, parallel);
        small.job_pool_size = 1;
        small.bucket_capacity = 2;
        SpdModule g;
        ASSERT_TRUE(g.analyse(dense64, small));
        EXPECT_EQ(withThreads(4, [&] { return g.factorise(dense64, small); }), 1);
        EXPECT_GT(g.info.job_pool_used, 1);
        EXPECT_LT(factorError(dense64, g.state, g.perm), 1e-12);
    }
}

TEST(KolmFactorization, QuasiDefiniteMatrixByLdlt) {
    // [[H, A^T], [A, -D]] with H a Laplacian and A a sparse coupling.
    const int nh = 100, na = 40;
    std::map<std::pair<int, int>, double> e;
    const Lower h = laplacian(10, 10);
    for (int j = 1; j <= nh; ++j)
        for (int k = h.colptr[size_t(j) - 1]; k < h.colptr[size_t(j)]; ++k)
            e[{h.rowind[size_t(k) - 1], j}] = h.values[size_t(k) - 1];
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> col(1, nh);
    for (int i = 1; i <= na; ++i) {
        e[{nh + i, nh + i}] = -(0.5 + 0.01 * i);
        for (int t = 0; t < 4; ++t) e[{nh + i, col(rng)}] = 0.3 * ((i + t) % 3 - 1) + 0.1;
    }
    const Lower a = fromEntries(nh + na, e);
    for (const Config cfg : kConfigs) {
        SPD_OPTIONS_STRUCT opt = spdOptions(16, cfg.parallel);
        opt.factor_kind = 0;
        SpdModule m;
        ASSERT_TRUE(m.analyse(a, opt));
        ASSERT_EQ(withThreads(cfg.threads, [&] { return m.factorise(a, opt); }), 0);
        EXPECT_LT(factorError(a, m.state, m.perm, 0), 1e-12) << cfg.threads << cfg.parallel;
    }
    // Another factor kind is refused, and the state then refuses solves.
    SPD_OPTIONS_STRUCT other = spdOptions(16);
    other.factor_kind = 2;
    SpdModule m;
    ASSERT_TRUE(m.analyse(a, other));
    EXPECT_EQ(m.factorise(a, other), -8);
    EXPECT_EQ(m.state.stats.flag, -8);
}

TEST(KolmFactorization, StalledGraphIsAnInternalFailureNotSuccess) {
    const Lower a = laplacian(12, 12);
    for (const Config cfg : kConfigs) {
        SPD_OPTIONS_STRUCT opt = spdOptions(16, cfg.parallel);
        SpdModule m;
        ASSERT_TRUE(m.analyse(a, opt));
        m.state.blocks[m.state.n_blocks].n_deps += 1;  // an event that never comes
        bool ended = finishesWithin(60.0, [&] {
            EXPECT_EQ(withThreads(cfg.threads, [&] { return m.factorise(a, opt); }), -99);
        });
        ASSERT_TRUE(ended);
    }
}

TEST(KolmFactorization, AllocationFailuresAreReportedAndRefusedAfterwards) {
    const Lower a = laplacian(16, 16);
    for (const Config cfg : kConfigs) {
        const SPD_OPTIONS_STRUCT opt = spdOptions(16, cfg.parallel);
        int64_t k = 1;
        for (;; ++k) {
            SpdModule m;
            ASSERT_TRUE(m.analyse(a, opt));
            int flag = 0;
            const bool ended = finishesWithin(60.0, [&] {
                injectAllocationFailure(k);
                flag = withThreads(cfg.threads, [&] { return m.factorise(a, opt); });
                injectAllocationFailure(0);
            });
            ASSERT_TRUE(ended) << k;
            if (flag == 0) break;
            ASSERT_EQ(flag, -1) << k;
            EXPECT_NE(m.info.stat, 0);
            EXPECT_EQ(m.factorise(a, opt), -1);  // refused until a new analysis
        }
        EXPECT_GT(k, 5);
    }
}

TEST(KolmFactorization, StressRepeatedEightThreadRuns) {
    const Lower a = laplacian(24, 24);
    SPD_OPTIONS_STRUCT opt = spdOptions(8);
    opt.bucket_capacity = 4;
    SpdModule m;
    ASSERT_TRUE(m.analyse(a, opt));
    int failures = 0;
    // The bound only tells a hang from a slow run on a loaded machine.
    const bool ended = finishesWithin(400.0, [&] {
        withThreads(8, [&] {
            for (int run = 0; run < 100; ++run)
                if (m.factorise(a, opt) != 0 || factorError(a, m.state, m.perm) > 1e-12)
                    ++failures;
            return 0;
        });
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(failures, 0);
}

TEST(KolmFactorization, ThreadCountOfTheCallerIsKept) {
    const Lower a = laplacian(8, 8);
    for (int parallel : {0, 1}) {
        SpdModule m;
        ASSERT_TRUE(m.analyse(a, spdOptions(16, parallel)));
        withThreads(3, [&] {
            EXPECT_EQ(m.factorise(a, spdOptions(16, parallel)), 0);
            EXPECT_EQ(omp_get_max_threads(), 3);
            return 0;
        });
    }
}

namespace {

// Every bit of a factor: the values and pivots of each block column, then the log-determinant.
std::vector<uint64_t> factorBits(const KOLM_SPD_INTERNAL_STRUCT& st, double logDet) {
    std::vector<uint64_t> bits;
    auto add = [&](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        bits.push_back(u);
    };
    for (int32_t c = 1; c <= st.n_blk_cols; ++c) {
        const BLK_COL_IN_FACTOR& column = st.blk_cols[c];
        for (int64_t k = 1; k <= column.values.size(); ++k) add(column.values[k]);
        if (column.d.allocated())
            for (int64_t k = 1; k <= column.d.size(); ++k) add(column.d[k]);
    }
    add(logDet);
    return bits;
}

}  // namespace

TEST(KolmFactorization, FactorIsTheSameToTheBitOnEveryRunAndThreadCount) {
    // A 3D grid in a fill-reducing order: its separators gather updates from many
    // descendants into each block, which threads finish in an order of their own.
    const Lower grid = laplacian(16, 16, 16);
    std::vector<int32_t> order;
    ASSERT_TRUE(fillReducingOrder(grid, order));
    struct Case {
        int blockSize, factorKind, smallWidth;
    };
    // Small blocks (many updates per block) and the default; Cholesky and L*D*L^T; updates
    // by BLAS and by dot products.
    for (const Case c : {Case{24, 1, 8}, Case{256, 1, 8}, Case{24, 0, 8}, Case{24, 1, 1000}}) {
        SPD_OPTIONS_STRUCT opt = spdOptions(c.blockSize);
        opt.factor_kind = c.factorKind;
        opt.small_update_width = c.smallWidth;
        SpdModule m;
        ASSERT_TRUE(m.analyse(grid, opt, order));
        auto factorAt = [&](int threads, int parallel) {
            opt.parallel = parallel;
            EXPECT_EQ(withThreads(threads, [&] { return m.factorise(grid, opt); }), 0);
            return factorBits(m.state, m.info.log_det);
        };
        const std::vector<uint64_t> one = factorAt(1, 0);
        EXPECT_LT(factorError(grid, m.state, m.perm, c.factorKind), 1e-12);
        int differ = 0;
        for (int run = 0; run < 20; ++run) differ += factorAt(4, 1) != one;
        EXPECT_EQ(differ, 0) << c.blockSize << " " << c.factorKind << " " << c.smallWidth;
        for (int threads : {1, 2, 3, 8})
            EXPECT_TRUE(factorAt(threads, 1) == one) << c.blockSize << " " << threads;
    }
}
