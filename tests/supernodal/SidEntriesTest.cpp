// The indefinite entries: L*D*L^T with static pivoting on saddle-point matrices.
#include <gtest/gtest.h>

#include "supernodal/Kolm.h"
#include "supernodal/KolmTestSupport.h"

using namespace kolmtest;

namespace {

// [[H, A'], [A, 0]]: H = diag(2, 3, 4, 5), A 2 x 4; rows 5 and 6 have no diagonal entry
// stored as nonzero (an explicit 0.0).
Lower saddlePoint() {
    return fromEntries(6, {{{1, 1}, 2.0},
                           {{5, 1}, 1.0},
                           {{6, 1}, 1.0},
                           {{2, 2}, 3.0},
                           {{5, 2}, -1.0},
                           {{3, 3}, 4.0},
                           {{6, 3}, 2.0},
                           {{4, 4}, 5.0},
                           {{5, 4}, 1.0},
                           {{6, 4}, -1.0},
                           {{5, 5}, 0.0},
                           {{6, 6}, 0.0}});
}

struct Sid {
    void* handle = nullptr;
    KOLM_SID_OPTIONS opt;
    KOLM_SID_INFO info{};
    std::vector<int32_t> perm;
    Sid() {
        KOLM_SID_DEFAULT_OPTIONS(&opt);
        opt.one_based = 1;
    }
    ~Sid() { KOLM_SID_FREE(&handle, &opt); }
};

TEST(SidEntries, SaddlePointSolvesWithAndWithoutPerturbedPivots) {
    const Lower a = saddlePoint();
    const std::vector<double> x = {1, -2, 3, 0.5, 0.25, -1};
    const std::vector<double> b = multiply(a, x);
    struct Case {
        const char* name;
        std::vector<int32_t> perm;  // elimination position of each column (1-based)
        bool perturbs;
    };
    // Eliminating the H block first leaves a definite Schur complement; eliminating a zero
    // diagonal first meets a zero pivot, which static pivoting perturbs.
    const Case cases[] = {{"H first", {1, 2, 3, 4, 5, 6}, false}, {"constraints first", {3, 4, 5, 6, 1, 2}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sid s;
        s.perm = c.perm;
        KOLM_SID_ANALYZE(a.n, a.colptr.data(), a.rowind.data(), s.perm.data(), &s.handle, &s.opt, &s.info);
        ASSERT_EQ(s.info.flag, 0);
        KOLM_SID_FACTORIZE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), s.perm.data(), &s.handle, &s.opt,
                           &s.info);
        ASSERT_EQ(s.info.flag, 0);
        EXPECT_EQ(s.info.num_perturbed > 0, c.perturbs);
        EXPECT_EQ(s.info.rank, 6);
        // Refinement with the (perturbed) factor.
        std::vector<double> y(6, 0.0);
        for (int step = 0; step < 4; ++step) {
            std::vector<double> r = multiply(a, y);
            for (size_t i = 0; i < r.size(); ++i) r[i] = b[i] - r[i];
            KOLM_SID_SOLVE(0, 1, a.n, r.data(), s.perm.data(), &s.handle, &s.opt, &s.info);
            ASSERT_EQ(s.info.flag, 0);
            for (size_t i = 0; i < y.size(); ++i) y[i] += r[i];
            if (!c.perturbs) break;
        }
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-10) << i;
    }
}

TEST(SidEntries, StaticToleranceBelowTheSmallPivotIsRefused) {
    const Lower a = saddlePoint();
    Sid s;
    s.perm = identityPerm(a.n);
    KOLM_SID_ANALYZE(a.n, a.colptr.data(), a.rowind.data(), s.perm.data(), &s.handle, &s.opt, &s.info);
    ASSERT_EQ(s.info.flag, 0);
    s.opt.small_pivot = 1e-20;
    s.opt.static_pivot = 1e-30;
    KOLM_SID_FACTORIZE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), s.perm.data(), &s.handle, &s.opt,
                       &s.info);
    EXPECT_EQ(s.info.flag, -7);
    // A solve without a factor is refused, never a crash.
    Sid none;
    std::vector<double> r(6, 1.0);
    KOLM_SID_SOLVE(0, 1, 6, r.data(), s.perm.data(), &none.handle, &none.opt, &none.info);
    EXPECT_LT(none.info.flag, 0);
}

}  // namespace
