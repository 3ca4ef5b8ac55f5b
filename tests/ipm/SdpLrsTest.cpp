// The low-rank SDP solver ("Model/Solver" 5): its state and set-up (rank bounds, the seeded
// factor, the aggregate pattern), the factor operators against dense products and finite
// differences, the cubic roots and the exact line search, the rank adaptation and the outer
// loop on small SDPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SdpTestSupport.h"
#include "SdplibSupport.h"

using namespace Tarvo;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct LrsRun {
    SdpRun run;
    // `before` sets parameters ahead of the load.
    explicit LrsRun(const SdpProblem& p, int32_t level = 6, const std::function<void(SdpRun&)>& before = {})
        : run(p.build(), level) {
        if (before) before(run);
        EXPECT_EQ(run.load(5), 0);
    }
    TvxSdpLrs& solver() { return dynamic_cast<TvxSdpLrs&>(run.solver()); }
    void solve() {
        ASSERT_EQ(solver().computeStart(), 0);
        ASSERT_EQ(solver().iterate(), 0);
    }
};

// One dense block of the given order, C the all-ones diagonal, constraint i fixing entry
// (i, i) or, past the order, an off-diagonal entry (1, i - order + 1).
SdpProblem denseBlock(int32_t order, int32_t constraints) {
    SdpProblem p;
    p.blocks = {{true, order}};
    for (int32_t k = 1; k <= order; ++k) p.cost.push_back({0, k, k, 1.0});
    for (int32_t i = 1; i <= constraints; ++i) {
        if (i <= order) p.constraints.push_back({{0, i, i, 1.0}});
        else p.constraints.push_back({{0, 1, i - order + 1, 1.0}});
        p.rhs.push_back(i <= order ? 1.0 : 0.0);
    }
    return p;
}

// A diagonal block of order 2, dense blocks of order 3 and 4, with off-diagonal and
// overlapping entries; C is positive semidefinite, so the problem is bounded.
SdpProblem mixed() {
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 3}, {true, 4}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}, {1, 1, 1, 3.0}, {1, 1, 3, 0.5}, {1, 3, 3, 1.0},
              {2, 2, 2, 1.0}, {2, 2, 4, 0.5}, {2, 4, 4, 2.0}};
    p.constraints = {{{0, 1, 1, 1.0}, {1, 1, 2, 1.0}, {1, 2, 2, 2.0}},
                     {{0, 2, 2, 1.0}, {1, 1, 3, -0.5}, {1, 3, 3, 1.0}, {2, 1, 1, 1.0}},
                     {{1, 1, 1, 1.0}, {1, 2, 3, 0.25}, {2, 1, 4, 3.0}, {2, 3, 3, 1.0}}};
    p.rhs = {1.0, 2.0, 3.0};
    return p;
}

// Random entries in [-1, 1] for the used part of a factor-shaped matrix.
void randomFactor(TvxSdpLrs& s, SdpBlockStructure& F, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int32_t k = 1; k <= F.blockCount; ++k) {
        SdpDataBlock& b = F.blocks[k];
        const bool dense = b.kind == SdpBlockKind::Dense;
        const int64_t count = dense ? int64_t(b.order) * s.rankBound[size_t(k)] : b.order;
        for (int64_t p = 0; p < count; ++p) (dense ? b.data : b.data + 1)[p] = unit(random);
    }
}

// X := (F1 F2' + F2 F1') / 2 over the ranks in use (diagonal blocks F1 o F2), formed densely.
void crossProduct(TvxSdpLrs& s, const SdpBlockStructure& F1, const SdpBlockStructure& F2, SdpBlockStructure& X) {
    for (int32_t k = 1; k <= F1.blockCount; ++k) {
        const SdpDataBlock& a = F1.blocks[k];
        const SdpDataBlock& b = F2.blocks[k];
        const int32_t d = a.order, r = s.currentRank[size_t(k)];
        double* x = X.blocks[k].data;
        if (a.kind == SdpBlockKind::Diagonal) {
            for (int32_t i = 1; i <= d; ++i) x[i] = a.data[i] * b.data[i];
            continue;
        }
        for (int32_t i = 0; i < d; ++i)
            for (int32_t j = 0; j < d; ++j) {
                double sum = 0.0;
                for (int32_t l = 0; l < r; ++l)
                    sum += a.data[int64_t(l) * d + i] * b.data[int64_t(l) * d + j] +
                           b.data[int64_t(l) * d + i] * a.data[int64_t(l) * d + j];
                x[int64_t(j) * d + i] = 0.5 * sum;
            }
    }
}

// The merit at the solver's factor: <C, R R'> - y'r + sigma / 2 ||r||^2, r = A(R R') - b.
double merit(TvxSdpLrs& s) {
    std::vector<double> v(size_t(s.constraintCount) + 1);
    s.applyConstraints(s.factor, s.factor, 0, v.data());
    double value = v[0];
    for (int32_t i = 1; i <= s.constraintCount; ++i) {
        const double r = v[size_t(i)] - s.rhs[i];
        value += -s.multipliers[size_t(i)] * r + 0.5 * s.penalty * r * r;
    }
    return value;
}

void refreshConstraintValues(TvxSdpLrs& s) {
    s.applyConstraints(s.factor, s.factor, 0, s.constraintValues.data());
    for (int32_t i = 1; i <= s.constraintCount; ++i) s.constraintValues[size_t(i)] -= s.rhs[i];
}

// R R' of block k over the first `rank` columns.
std::vector<double> gram(const double* R, int32_t d, int32_t rank) {
    std::vector<double> g(size_t(d) * d, 0.0);
    for (int32_t i = 0; i < d; ++i)
        for (int32_t j = 0; j < d; ++j)
            for (int32_t l = 0; l < rank; ++l) g[size_t(j) * d + i] += R[int64_t(l) * d + i] * R[int64_t(l) * d + j];
    return g;
}

}  // namespace

// ---- State and set-up ---------------------------------------------------------------------

TEST(SdpLrs, RankBoundsAndTheSeededFactor) {
    // m = 12: floor(sqrt(24)) + 1 = 5 for the block of order 10, the order itself for order 3.
    SdpProblem p = denseBlock(10, 12);
    p.blocks.push_back({true, 3});
    p.cost.push_back({1, 1, 1, 1.0});
    LrsRun a(p);
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    EXPECT_EQ(s.rankBound[1], 5);
    EXPECT_EQ(s.rankBound[2], 3);
    EXPECT_EQ(s.currentRank[1], 5);
    // The first entry: u - v from two draws of x := 214013 x + 2531011 seeded 925.
    uint32_t x = 925;
    auto draw = [&] {
        x = 214013u * x + 2531011u;
        return double((x >> 16) & 0x7fffu) / 32767.0;
    };
    const double u = draw(), v = draw();
    EXPECT_EQ(s.factor.blocks[1].data[0], u - v);
    // Every solve starts from the same factor.
    const std::vector<double> first(s.factor.blocks[1].data, s.factor.blocks[1].data + 50);
    ASSERT_EQ(s.initialize(), 0);
    EXPECT_EQ(std::vector<double>(s.factor.blocks[1].data, s.factor.blocks[1].data + 50), first);
}

TEST(SdpLrs, ADiagonalPatternMakesALargeDenseBlockSparse) {
    // c = order positions out of order (order + 1) / 2: sparse when 2 / (order + 1) < 0.01.
    for (const auto& [order, sparse] : {std::pair<int32_t, int32_t>{200, 1}, {199, 0}}) {
        LrsRun a(denseBlock(order, 3));
        TvxSdpLrs& s = a.solver();
        ASSERT_EQ(s.initialize(), 0);
        EXPECT_EQ(s.patternSize[1], order);
        EXPECT_EQ(s.sparseBlock[1], sparse) << order;
    }
}

TEST(SdpLrs, OnlyACompleteTriangleOfOnesIsTheAllOnesMatrix) {
    // A BISECTION-class problem: e'Xe = 0 and diag(X) = 1, C = -E11 - E22. The record of -C has
    // two entries, both 1.0: it stays an ordinary record; only the complete triangle of ones
    // becomes e e'.
    SdpProblem p;
    const int32_t n = 4;
    p.blocks = {{true, n}};
    p.cost = {{0, 1, 1, -1.0}, {0, 2, 2, -1.0}};
    std::vector<SdpProblem::Entry> ones;
    for (int32_t r = 1; r <= n; ++r)
        for (int32_t c = r; c <= n; ++c) ones.push_back({0, r, c, 1.0});
    p.constraints.push_back(ones);
    p.rhs.push_back(0.0);
    for (int32_t k = 1; k <= n; ++k) {
        p.constraints.push_back({{0, k, k, 1.0}});
        p.rhs.push_back(1.0);
    }
    LrsRun a(p);
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.problemClass, kSdpClassBisection);
    ASSERT_EQ(s.initialize(), 0);
    const int32_t m = s.constraintCount;
    EXPECT_EQ(s.constraintLists[1]->lowRankFlag, 1);
    ASSERT_EQ(s.constraintLists[m + 1]->entryCount, 2);
    EXPECT_EQ(s.constraintLists[m + 1]->lowRankFlag, 0);
    // Values agree with the dense forms of the same matrices.
    std::vector<double> values(size_t(m) + 1), dense(size_t(m) + 1);
    s.applyConstraints(s.factor, s.factor, 0, values.data());
    SdpBlockStructure X;
    ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, X), 0);
    crossProduct(s, s.factor, s.factor, X);
    sdpConstraintApply(m, s.constraintLists, X, dense.data());
    for (int32_t i = 1; i <= m; ++i) EXPECT_NEAR(values[size_t(i)], dense[size_t(i)], 1e-12) << i;
    EXPECT_NEAR(values[0], sdpMatDot(s.objectiveMatrix, X), 1e-12);
    SdpBlockStructure::free(X);
}

// ---- Factor operators -------------------------------------------------------------------

TEST(SdpLrs, ConstraintValuesEqualDenseInnerProducts) {
    for (const bool sparse : {false, true}) {
        LrsRun a(sparse ? denseBlock(250, 255) : mixed());
        TvxSdpLrs& s = a.solver();
        ASSERT_EQ(s.initialize(), 0);
        ASSERT_EQ(s.sparseBlock[sparse ? 1 : 2], sparse ? 1 : 0);
        SdpBlockStructure F2, X;
        s.allocateFactorMatrix(F2);
        randomFactor(s, F2, 7);
        ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, X), 0);
        const int32_t m = s.constraintCount;
        for (const int32_t mode : {0, 1}) {
            const SdpBlockStructure& G = mode == 0 ? s.factor : F2;
            std::vector<double> values(size_t(m) + 1), dense(size_t(m) + 1);
            s.applyConstraints(s.factor, G, mode, values.data());
            crossProduct(s, s.factor, G, X);
            sdpConstraintApply(m, s.constraintLists, X, dense.data());
            const double cx = sdpMatDot(s.objectiveMatrix, X);
            EXPECT_NEAR(values[0], cx, 1e-10 * (1 + std::fabs(cx))) << mode;
            for (int32_t i = 1; i <= m; ++i)
                EXPECT_NEAR(values[size_t(i)], dense[size_t(i)], 1e-10 * (1 + std::fabs(dense[size_t(i)]))) << i;
        }
        SdpBlockStructure::free(F2);
        SdpBlockStructure::free(X);
    }
}

TEST(SdpLrs, ALowRankRecordAddsItsWeightedSquares) {
    // Constraint 1 of the mixed problem as -2 v v' in its dense block: -2 ||v' R||^2.
    LrsRun a(mixed());
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    SdpConstraintBlock* rec = s.constraintLists[1]->next;  // block 2, order 3
    ASSERT_EQ(rec->blockIndex, 2);
    rec->lowRankFlag = 1;
    rec->lowRankRank = 1;
    rec->lowRankValues = ipsAllocArray<double>(1);
    rec->lowRankVectors = ipsAllocArray<double>(3);
    rec->lowRankValues[0] = -2.0;
    const double v[] = {1.0, -0.5, 2.0};
    std::copy(v, v + 3, rec->lowRankVectors);
    std::vector<double> values(size_t(s.constraintCount) + 1);
    s.applyConstraints(s.factor, s.factor, 0, values.data());
    const SdpDataBlock& R = s.factor.blocks[2];
    double squares = 0.0;
    for (int32_t l = 0; l < s.currentRank[2]; ++l) {
        double t = 0.0;
        for (int32_t i = 0; i < 3; ++i) t += v[i] * R.data[l * 3 + i];
        squares += t * t;
    }
    // The record of block 1 (x_11) adds R_1^2.
    const double first = s.factor.blocks[1].data[1] * s.factor.blocks[1].data[1];
    EXPECT_NEAR(values[1], first - 2.0 * squares, 1e-12);
}

TEST(SdpLrs, TheGradientIsTheMeritsDerivative) {
    LrsRun a(mixed());
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    s.penalty = 0.7;
    for (int32_t i = 1; i <= s.constraintCount; ++i) s.multipliers[size_t(i)] = 0.3 * i - 0.5;
    refreshConstraintValues(s);
    s.computeGradient(s.constraintValues.data());
    const double h = 1e-6;
    for (int32_t k = 1; k <= s.factor.blockCount; ++k) {
        SdpDataBlock& b = s.factor.blocks[k];
        const bool dense = b.kind == SdpBlockKind::Dense;
        const int64_t count = dense ? int64_t(b.order) * s.currentRank[size_t(k)] : b.order;
        for (int64_t p = 0; p < count; ++p) {
            double& e = (dense ? b.data : b.data + 1)[p];
            const double keep = e;
            e = keep + h;
            const double up = merit(s);
            e = keep - h;
            const double down = merit(s);
            e = keep;
            const double derivative = (up - down) / (2.0 * h);
            // A diagonal block's gradient entries are half the derivative.
            const double g = (dense ? s.gradient.blocks[k].data : s.gradient.blocks[k].data + 1)[p];
            EXPECT_NEAR(dense ? g : 2.0 * g, derivative, 1e-6 * (1 + std::fabs(derivative))) << k << " " << p;
        }
    }
}

// ---- Inner minimisation -----------------------------------------------------------------

TEST(SdpLrs, CubicRoots) {
    struct Case {
        double a, b, c;
        double roots[3];
    };
    const Case cases[] = {
        {-3.0, 3.0, -1.0, {1.0, 1.0, 1.0}},     // (x - 1)^3
        {0.0, -3.0, 2.0, {-2.0, 1.0, 1.0}},     // (x - 1)^2 (x + 2): h > 0
        {0.0, -3.0, -2.0, {-1.0, -1.0, 2.0}},   // (x + 1)^2 (x - 2): h < 0
        {-6.0, 11.0, -6.0, {3.0, 2.0, 1.0}},    // three real roots, descending
        {0.0, 1.0, 1.0, {-0.6823278038280193, 1e10, 1e10}},  // one real root
    };
    for (const Case& k : cases) {
        double r[3] = {1e10, 1e10, 1e10};
        EXPECT_EQ(solveCubic(k.a, k.b, k.c, r[0], r[1], r[2]), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], k.roots[i], 1e-9) << k.a << " " << k.b << " " << k.c << " " << i;
    }
}

TEST(SdpLrs, TheExactLineSearchMinimisesTheQuarticOnTheStep) {
    LrsRun a(mixed());
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    s.penalty = 2.0;
    for (int32_t i = 1; i <= s.constraintCount; ++i) s.multipliers[size_t(i)] = 0.5 - 0.2 * i;
    refreshConstraintValues(s);
    const double start = merit(s);
    const std::vector<double> values = s.constraintValues;
    // D = 0: the step 1e-10 and nothing moved.
    s.zeroFactorMatrix(s.direction);
    EXPECT_EQ(s.exactLineSearch(1.0), 1e-10);
    EXPECT_EQ(s.constraintValues, values);
    // Along -R the merit is a quartic in t: the step found is its best point in [0, 1].
    s.factorCopy(s.factor, s.direction);
    s.scaleFactorMatrix(s.direction, -0.9);
    SdpBlockStructure R0;
    s.allocateFactorMatrix(R0);
    s.factorCopy(s.factor, R0);
    const double t = s.exactLineSearch(1.0);
    const double found = s.meritValue;
    auto meritAt = [&](double step) {
        s.factorCopy(R0, s.factor);
        s.factorAxpy(step, s.direction, s.factor);
        return merit(s);
    };
    EXPECT_NEAR(meritAt(t), found, 1e-10 * (1 + std::fabs(found)));
    EXPECT_LE(found, start + 1e-12);
    for (int step = 0; step <= 100; ++step) EXPECT_GE(meritAt(step / 100.0), found - 1e-10 * (1 + std::fabs(found)));
    // The constraint values moved with the step.
    std::vector<double> moved(values.size());
    (void)meritAt(t);
    s.applyConstraints(s.factor, s.factor, 0, moved.data());
    for (int32_t i = 1; i <= s.constraintCount; ++i)
        EXPECT_NEAR(s.constraintValues[size_t(i)], moved[size_t(i)] - s.rhs[i], 1e-10) << i;
    SdpBlockStructure::free(R0);
}

TEST(SdpLrs, AStepAlongWhichTheGradientDidNotChangeMakesNoLbfgsPair) {
    // A MAX-CUT-class model, whose stored pairs enter the next direction. With <s, y> = 0 the
    // pair's rho would be infinite and the direction NaN: it is not kept. A pair with curvature
    // is kept and counted.
    LrsRun a(denseBlock(4, 4));
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.problemClass, kSdpClassMaxCut);
    ASSERT_EQ(s.initialize(), 0);
    randomFactor(s, s.gradient, 3);
    randomFactor(s, s.direction, 4);
    s.factorCopy(s.gradient, s.gradientChange);
    s.lbfgsUpdate(s.gradient, 0.5, s.direction);
    EXPECT_EQ(s.lbfgsCount, 1);
    EXPECT_EQ(s.lbfgsPairs[0].rho, 0.0);
    s.factorCopy(s.gradient, s.gradientChange);
    s.factorAxpy(1.0, s.direction, s.gradient);  // y = D, s = D / 2
    s.lbfgsUpdate(s.gradient, 0.5, s.direction);
    EXPECT_EQ(s.lbfgsCount, 2);
    const double dd = s.factorDot(s.direction, s.direction);
    EXPECT_NEAR(s.lbfgsPairs[0].rho, 2.0 / dd, 1e-12 / dd);

    // Where this came from: S1 with its rows scaled by 1.5e-5 (min 2 x12 s.t. 1.5e-5 x11 =
    // 1.5e-5, 1.5e-5 x22 = 1.5e-5, optimum -2) under a gap tolerance of 1e-7 took a step
    // along a NaN direction, and the rank adaptation then wrote outside its arrays.
    constexpr double kScale = 1.5e-5;
    SdpProblem scaled;
    scaled.blocks = {{true, 2}};
    scaled.cost = {{0, 1, 2, 1.0}};
    scaled.constraints = {{{0, 1, 1, kScale}}, {{0, 2, 2, kScale}}};
    scaled.rhs = {kScale, kScale};
    LrsRun b(scaled, 6, [](SdpRun& run) {
        run.setReal("Ips/Action/StopConic/GapFeas", 1e-7);
        run.setInt("Ips/Solver/NumThreads", 1);
    });
    TvxSdpLrs& t = b.solver();
    b.solve();
    EXPECT_EQ(t.status, 0) << b.run.output();
    EXPECT_EQ(t.terminationCode, kTermOptimal);
    // The rows' feasibility tolerance (1e-7 against max(1, ||b||) = 1) lets x11 and x22 stray
    // by 1e-7 / kScale from 1, and the optimum 2 x12 <= 2 sqrt(x11 x22) by twice that; the gap
    // tolerance ties the two objectives together.
    const double rows = 2.0 * 1e-7 / kScale;
    EXPECT_NEAR(t.primalObjective, -2.0, rows);
    EXPECT_NEAR(t.dualObjective, -2.0, rows);
    EXPECT_LE(std::fabs(t.primalObjective - t.dualObjective), 1e-7 * 2.0 * (1.0 + 1e-9));
    EXPECT_TRUE(std::isfinite(t.primalObjective) && std::isfinite(t.dualObjective));
}

// ---- Rank adaptation ----------------------------------------------------------------------

TEST(SdpLrs, RankAdaptation) {
    // One dense block of order 10 and 18 constraints: rank bound floor(sqrt(36)) + 1 = 7.
    LrsRun a(denseBlock(10, 18));
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    ASSERT_EQ(s.rankBound[1], 7);
    const int32_t d = 10;
    double* R = s.factor.blocks[1].data;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Case {
        int32_t rank, numericalRank, expected;
    };
    // Numerical rank 3 of 6: one column beyond it stays. Full rank at the bound: rotated only.
    // Full rank below the bound: widened to the bound.
    for (const Case& k : {Case{6, 3, 4}, Case{7, 7, 7}, Case{3, 3, 7}}) {
        std::vector<double> B(size_t(d) * k.numericalRank), C(size_t(k.numericalRank) * k.rank);
        for (double& v : B) v = unit(random);
        for (double& v : C) v = unit(random);
        for (int32_t l = 0; l < k.rank; ++l)
            for (int32_t i = 0; i < d; ++i) {
                double sum = 0.0;
                for (int32_t q = 0; q < k.numericalRank; ++q) sum += B[size_t(q) * d + i] * C[size_t(l) * k.numericalRank + q];
                R[l * d + i] = sum;
            }
        s.currentRank[1] = k.rank;
        const std::vector<double> before = gram(R, d, k.rank);
        EXPECT_EQ(s.updateBlockRank(R, 1), 0);
        EXPECT_EQ(s.currentRank[1], k.expected) << k.rank;
        const int32_t kept = std::min(k.rank, s.currentRank[1]);
        const std::vector<double> after = gram(R, d, kept);
        for (size_t q = 0; q < before.size(); ++q) EXPECT_NEAR(after[q], before[q], 1e-12) << k.rank;
        if (s.currentRank[1] > k.rank) {
            double sum = 0.0;
            for (int64_t q = int64_t(k.rank) * d; q < int64_t(s.currentRank[1]) * d; ++q) sum += R[q] * R[q];
            EXPECT_NEAR(std::sqrt(sum), 1.0 / d, 1e-15);
        }
    }
}

TEST(SdpLrs, AFactorWithANaNKeepsItsRankAndColumns) {
    // The pivoted QR refuses the factor: nothing is rotated, trimmed or widened (the pass's
    // measures then report the breakdown).
    LrsRun a(denseBlock(10, 18));
    TvxSdpLrs& s = a.solver();
    ASSERT_EQ(s.initialize(), 0);
    const int32_t d = 10, rank = 6;
    double* R = s.factor.blocks[1].data;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int32_t q = 0; q < rank * d; ++q) R[q] = unit(random);
    R[17] = std::nan("");
    s.currentRank[1] = rank;
    const std::vector<double> before(R, R + int64_t(s.rankBound[1]) * d);
    EXPECT_EQ(s.updateBlockRank(R, 1), 0);
    EXPECT_EQ(s.currentRank[1], rank);
    for (size_t q = 0; q < before.size(); ++q) {
        if (q != 17) {
            EXPECT_EQ(R[q], before[q]) << q;
        }
    }
    EXPECT_TRUE(std::isnan(R[17]));
}

// ---- The outer loop ----------------------------------------------------------------------

TEST(SdpLrs, SolvesSmallProblemsWithKnownOptima) {
    // S1 (optimum -2) and, with a diagonal and a dense block, min x1 + 2 x2 + <[[2, 1], [1, 2]],
    // X> s.t. x1 + x2 = 1, trace(X) = 1 (optimum 1 + 1: the smallest eigenvalue of C's block).
    SdpProblem two;
    two.blocks = {{false, 2}, {true, 2}};
    two.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}, {1, 1, 1, 2.0}, {1, 1, 2, 1.0}, {1, 2, 2, 2.0}};
    two.constraints = {{{0, 1, 1, 1.0}, {0, 2, 2, 1.0}}, {{1, 1, 1, 1.0}, {1, 2, 2, 1.0}}};
    two.rhs = {1.0, 1.0};
    for (const auto& [problem, optimum] : {std::pair<SdpProblem, double>{sdptest::s1(), -2.0}, {two, 2.0}}) {
        LrsRun a(problem);
        a.solve();
        TvxSdpLrs& s = a.solver();
        EXPECT_TRUE(contains(a.run.output(), "BGN LRS for SDP.\n"));
        EXPECT_EQ(s.terminationCode, kTermOptimal) << a.run.output();
        EXPECT_EQ(s.status, 0);
        EXPECT_NEAR(s.primalObjective, optimum, 1e-5 * (1 + std::fabs(optimum)));
        EXPECT_NEAR(s.dualObjective, optimum, 1e-5 * (1 + std::fabs(optimum)));
        std::vector<double> ax(size_t(s.constraintCount) + 1);
        sdpConstraintApply(s.constraintCount, s.constraintLists, s.X, ax.data());
        for (int32_t i = 1; i <= s.constraintCount; ++i) EXPECT_NEAR(ax[size_t(i)], s.rhs[i], 1e-5);
    }
}

// ---- Interruptions and the pass limit ------------------------------------------------------

TEST(SdpLrs, AnInterruptionEndsTheInnerSolveBeforeItsNextStep) {
    for (const sdptest::Interruption& i : sdptest::interruptions()) {
        sdptest::CtrlCReset reset;
        RunControl peer;
        LrsRun a(mixed());
        TvxSdpLrs& s = a.solver();
        ASSERT_EQ(s.initialize(), 0);
        s.penalty = 1.0;
        refreshConstraintValues(s);
        // Unhindered, a solve takes its steps; armed, the next one takes none.
        EXPECT_EQ(s.minimizeAugmentedLagrangian(3, 0.0, 0.0), 3);
        EXPECT_EQ(s.interruption, kTermUnknown);
        sdptest::arm(i, s, a.run.run.control, peer);
        EXPECT_EQ(s.minimizeAugmentedLagrangian(1000, 0.0, 0.0), 0) << i.code;
        EXPECT_EQ(s.interruption, i.code);
    }
}

TEST(SdpLrs, AnInterruptionBetweenPassesEndsTheRunWithItsCode) {
    // Armed as pass 1 prints its objectives: the run ends before pass 2, with the
    // interruption's code and line, and not as optimal.
    for (const sdptest::Interruption& i : sdptest::interruptions()) {
        sdptest::CtrlCReset reset;
        RunControl peer;
        LrsRun a(mixed());
        TvxSdpLrs& s = a.solver();
        sdptest::TextTrigger trigger("pobj is ", 1, [&] { sdptest::arm(i, s, a.run.run.control, peer); });
        std::ostream stream(&trigger);
        sdptest::attach(a.run, stream);
        a.solve();
        EXPECT_TRUE(trigger.fired());
        EXPECT_EQ(s.terminationCode, i.code) << a.run.output();
        EXPECT_EQ(s.iterations, 1);
        EXPECT_NE(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
        if (*i.text) { EXPECT_TRUE(contains(a.run.output(), i.text)) << a.run.output(); }
    }
}

namespace {

// The MAX-CUT relaxation of the 5-cycle with weights of 1e6: min <-1e6 L / 4, X> s.t.
// diag(X) = 1, optimum -1e6 (25 + 5 sqrt 5) / 8. Costs this large get the loose inner solves,
// and from pass 40 on the gap stays near 4e-7 while the multipliers creep, so the merit moves
// at every pass; a gap tolerance of 1e-8 is then met by no pass.
constexpr int32_t kCycleOrder = 5;
constexpr double kCycleWeight = 1e6;
constexpr double kCycleGapTolerance = 1e-8;
const double kCycleOptimum = -kCycleWeight * (25.0 + 5.0 * std::sqrt(5.0)) / 8.0;

SdpProblem weightedCycle() {
    SdpProblem p;
    p.blocks = {{true, kCycleOrder}};
    for (int32_t i = 1; i <= kCycleOrder; ++i) {
        const int32_t j = i % kCycleOrder + 1;
        p.cost.push_back({0, i, i, -0.5 * kCycleWeight});
        p.cost.push_back({0, std::min(i, j), std::max(i, j), 0.25 * kCycleWeight});
        p.constraints.push_back({{0, i, i, 1.0}});
        p.rhs.push_back(1.0);
    }
    return p;
}

void cycleSettings(SdpRun& run) {
    run.setReal("Ips/Action/StopConic/GapFeas", kCycleGapTolerance);
    run.setInt("Ips/Solver/NumThreads", 1);
}

}  // namespace

TEST(SdpLrs, TheHundredthPassEndsTheRunAtTheIterationLimit) {
    // The run ends at pass 100, at the iteration limit and not as optimal: its best point lies
    // within 1e-4 of the optimum (what an end at looser tolerances would call optimal), but not
    // within the tolerance in force.
    LrsRun a(weightedCycle(), 6, cycleSettings);
    TvxSdpLrs& s = a.solver();
    a.solve();
    EXPECT_EQ(s.terminationCode, kTermIterationLimit) << a.run.output();
    EXPECT_EQ(s.iterations, 100);
    EXPECT_NE(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
    EXPECT_TRUE(contains(a.run.output(), "Maximum iterations reached. \n"));
    const double scale = std::fabs(kCycleOptimum);
    EXPECT_NEAR(s.primalObjective, kCycleOptimum, 1e-4 * scale);
    EXPECT_NEAR(s.dualObjective, kCycleOptimum, 1e-4 * scale);
    EXPECT_GT(std::fabs(s.primalObjective - s.dualObjective), kCycleGapTolerance * scale);
    for (int32_t i = 0; i < kCycleOrder; ++i) EXPECT_NEAR(s.X.blocks[1].data[i * kCycleOrder + i], 1.0, 1e-4) << i;
}

TEST(SdpLrs, AfterTheHundredthPassTheInteriorPointSolvesTheModelAfresh) {
    // The same model through the driver, which switches it to the low-rank solver by its
    // structure: after pass 100 the interior-point solver is made anew and solves the model
    // from its own start at the tolerance in force; the iterations of both runs are counted.
    SdpRun run(weightedCycle().build(), 6);
    cycleSettings(run);
    EXPECT_EQ(run.run.driver->solve(), 0);
    const std::string out = run.output();
    EXPECT_TRUE(contains(out, "Maximum iterations reached. \n")) << out;
    EXPECT_TRUE(contains(out, "The first-order run ended without meeting the tolerances; solving with the "
                              "interior-point method.\n"));
    TvxIpsBase* solver = run.run.driver->solver();
    ASSERT_NE(dynamic_cast<TvxSdpIps*>(solver), nullptr);
    EXPECT_EQ(run.run.driver->terminationCode(), kTermOptimal) << out;
    EXPECT_EQ(solver->resultClass, ENM_SOL_STATUS_OPTIMAL);
    EXPECT_GT(run.run.driver->iterationCount(), 100);
    auto& sdp = dynamic_cast<TvxSdpBase&>(*solver);
    EXPECT_NEAR(sdp.primalObjective, kCycleOptimum, 1e-7 * std::fabs(kCycleOptimum));
    EXPECT_LE(std::fabs(sdp.primalObjective - sdp.dualObjective), kCycleGapTolerance * std::fabs(kCycleOptimum));
}

TEST(SdpLrs, ASwitchedRunOutOfTimeEndsWithoutTheHandOver) {
    // mcp100 goes to the low-rank solver by its structure; with "MaxTime" spent at once the
    // run ends at the time limit, and the interior point is not started on the user's time.
    SdpRun run(sdptest::readSdpaProblem(sdptest::sdplibFile("mcp100.dat-s")), 6);
    run.run.params.setReal(kGeneralGroup, GenReal::MaxTime, 1e-9);
    EXPECT_EQ(run.run.driver->solve(), 0);
    EXPECT_NE(dynamic_cast<TvxSdpLrs*>(run.run.driver->solver()), nullptr);
    EXPECT_EQ(run.run.driver->terminationCode(), kTermTimeLimit) << run.output();
    EXPECT_NE(run.run.driver->solver()->resultClass, ENM_SOL_STATUS_OPTIMAL);
    EXPECT_FALSE(contains(run.output(), "solving with the interior-point method")) << run.output();
}
