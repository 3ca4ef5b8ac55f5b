#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "LuTestSupport.h"
#include "simplex/lu/DenseBlock.h"

using namespace Tarvo;
using namespace lutest;


TEST(BasisFactor, AllSlackBasisPivotsInTheSlackPass) {
    Factored f(50, 0, 0.0, 3);
    ASSERT_EQ(f.factorize(defaultParams()), 0);
    EXPECT_EQ(f.factor.slackPivotCount, 50);
    EXPECT_EQ(f.factor.pivotCount, 50);
    for (int s = 0; s < 50; ++s) EXPECT_EQ(f.factor.pivotReciprocal[s], -1.0);
    EXPECT_EQ(f.factor.lEtaCount, 0);
    EXPECT_EQ(f.factor.lLength, 0);
    EXPECT_EQ(f.factor.uLength, 0);
    for (int r = 0; r < 50; ++r) EXPECT_EQ(f.state.head[r], 50 + r);
}

TEST(BasisFactor, InconsistentBasesAndMarkedCodes) {
    Factored f(30, 0, 0.5, 5);
    // m - 1 basic variables.
    for (size_t j = 0; j < f.state.status.size(); ++j)
        if (f.state.status[j] == 1) {
            f.state.status[j] = 3;
            break;
        }
    EXPECT_EQ(f.factorize(defaultParams()), -999);

    BasisFactor marked;
    std::vector<int32_t> starts = {0, 1, 2}, rows = {0, 1};
    std::vector<double> vals = {1.0, 2.0};
    SparseColumns a{2, 2, starts.data(), nullptr, rows.data(), vals.data()};
    std::vector<int32_t> rowMarks = {0, -1}, colMarks = {0, 0};
    EXPECT_EQ(marked.factorizeMarked(a, rowMarks.data(), colMarks.data(), 0.0), -2);
    SparseColumns empty{0, 0, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(marked.factorizeMarked(empty, rowMarks.data(), colMarks.data(), 0.0), 0);
    // A square marked set: the marks become the pivot rows.
    std::vector<int32_t> rowMarks2 = {-1, 0}, colMarks2 = {0, -1};
    EXPECT_EQ(marked.factorizeMarked(a, rowMarks2.data(), colMarks2.data(), 0.0), 0);
    EXPECT_EQ(rowMarks2[1], 1);
    EXPECT_EQ(colMarks2[0], 0);
}

TEST(BasisFactor, SingularBasisIsRepairedBySlacks) {
    // Columns 0 and 1 identical (rows 0 and 1), column 2 in row 2; rows 0..2.
    const int m = 3, n = 3;
    std::vector<int32_t> starts = {0, 2, 4, 5}, rows = {0, 1, 0, 1, 2};
    std::vector<double> vals = {1.0, 2.0, 1.0, 2.0, 4.0};
    struct Case {
        double lower, upper, value, dual;
        uint8_t expected;
    };
    const Case cases[] = {
        {0.0, 10.0, 2.0, 1.0, 3},       // nearer the lower bound, box wider than |d|
        {0.0, 10.0, 8.0, 1.0, 2},       // nearer the upper bound
        {-1e101, 1e101, 0.0, 0.0, 0},   // free
        {1.0, 1.0 + 1e-11, 1.0, 0.0, 5},
        {0.0, 0.5, 0.4, 1.0, 3},        // box narrower than |d|, d >= 0
    };
    for (const Case& c : cases) {
        std::vector<double> lower(n + m, 0.0), upper(n + m, 10.0), x(n + m, 0.0), d(n + m, 0.0);
        for (int j : {0, 1}) {
            lower[j] = c.lower;
            upper[j] = c.upper;
            x[j] = c.value;
            d[j] = c.dual;
        }
        BasisProblemView pv{n, m, 5, starts.data(), rows.data(), vals.data(), lower.data(), upper.data()};
        std::vector<uint8_t> status = {1, 1, 1, 3, 3, 3};
        std::vector<int32_t> head(m, -1);
        BasisSolutionView sv{status.data(), x.data(), d.data(), head.data()};
        SimplexBasisFactor f;
        UnpackedVector work;
        work.reserve(100);
        EXPECT_EQ(factorizeBasis(f, work, pv, sv, defaultParams(), nullptr, 0), -1);
        ASSERT_EQ(factorizeBasis(f, work, pv, sv, defaultParams(), nullptr, 1), 0);
        // One of the twin columns leaves with the status its bounds give; the slack of
        // the unpivoted row enters; the head lists the new basis.
        const int dropped = status[0] == 1 ? 1 : 0;
        EXPECT_EQ(status[1 - dropped], 1);
        EXPECT_EQ(status[dropped], c.expected);
        EXPECT_EQ((status[3] == 1) + (status[4] == 1) + (status[5] == 1), 1);
        std::vector<int> basics(head.begin(), head.end());
        std::sort(basics.begin(), basics.end());
        EXPECT_EQ(basics[0], 1 - dropped);
        EXPECT_EQ(basics[1], 2);
        EXPECT_GE(basics[2], 3);
        EXPECT_EQ(status[basics[2]], 1);
    }
}

TEST(BasisFactor, RandomBasesAreReproducedByTheirFactors) {
    struct Size {
        int m, dense;
        double share;
    };
    const Size sizes[] = {{20, 0, 0.6}, {300, 0, 0.7}, {300, 96, 0.7}, {2000, 0, 0.8}, {2000, 160, 0.8}, {2000, 320, 0.8}};
    uint32_t seed = 11;
    for (const Size& size : sizes) {
        Factored f(size.m, size.dense, size.share, seed++);
        ASSERT_EQ(f.factorize(defaultParams()), 0) << size.m;
        if (size.dense > 0) { EXPECT_GT(f.factor.denseSize, 0) << "dense path not taken for m=" << size.m; }
        // The largest block goes to LAPACK, the others to the serial kernels.
        if (size.dense > denseblock::kSerialOrderLimit) { EXPECT_GT(f.factor.denseSize, denseblock::kSerialOrderLimit); }
        EXPECT_LT(reconstructionError(f.factor, f.problem, f.state.head), 1e-10) << size.m;
    }
}

// Columns of one or two off-pivot entries: most pivots have a column of count 2 and go
// through the one-other-row step, with fill and growth of the column and row storage; with
// that step switched off the same bases go through the general step.
TEST(BasisFactor, SparseBasesWithCountTwoColumnsAreReproduced) {
    uint32_t seed = 41;
    for (int perColumn : {1, 2}) {
        for (int m : {30, 500, 3000}) {
            RandomProblem problem(m, 0, seed, perColumn);
            BasisState state(problem, 0.9, seed + 1);
            ++seed;
            for (uint8_t countTwo : {1, 0}) {
                SimplexBasisFactor factor;
                factor.countTwoPivots = countTwo;
                UnpackedVector work;
                work.reserve(m + 10000);
                BasisSolutionView view = state.view();
                ASSERT_EQ(factorizeBasis(factor, work, problem.view(), view, defaultParams(), nullptr, 0), 0) << m;
                EXPECT_LT(reconstructionError(factor, problem, state.head), 1e-10)
                    << m << " " << perColumn << " " << int(countTwo);
            }
        }
    }
}

TEST(BasisFactor, DenseSwitchSizeAndHyperSparseLimits) {
    ParameterTable params;
    EXPECT_EQ(chooseDenseSwitchSize(params, 100, 1000, 0), 71);
    params.spxReal(SpxReal::LuPivotThreshold).value = 0.31;
    EXPECT_EQ(chooseDenseSwitchSize(params, 100, 1000, 0), 710);
    params.spxReal(SpxReal::LuPivotThreshold).value = 0.3;
    EXPECT_EQ(chooseDenseSwitchSize(params, 100, 1000, 1), 710);
    EXPECT_EQ(chooseDenseSwitchSize(params, 99, 1000, 0), 0);
    EXPECT_EQ(chooseDenseSwitchSize(params, 100, 999, 0), 0);
    params.intDef(kGeneralGroup, GenInt::EnableDenseLU).value = 0;
    EXPECT_EQ(chooseDenseSwitchSize(params, 100, 1000, 0), 0);

    const int rows[] = {300, 3000, 12000};
    const int limit1[] = {0, 500, 500};
    const int limit2[] = {0, 750, 1500};
    for (int k = 0; k < 3; ++k) {
        Factored f(rows[k], 0, 0.3, 40 + k);
        ASSERT_EQ(f.factorize(defaultParams()), 0);
        f.factor.prepareHyperSparse(1);
        EXPECT_EQ(f.factor.hyperSparseLimit, limit1[k]);
        EXPECT_EQ(f.factor.hyperSparseLimit2, limit2[k]);
        f.factor.resetHyperSparse();
        EXPECT_EQ(f.factor.hyperSparseLimit, 0);
    }
}

TEST(BasisFactor, ThresholdsAndToleranceSetters) {
    BasisFactor f;
    f.setPivotThreshold(1.0);
    EXPECT_EQ(f.pivotThreshold, 1.0);
    f.setPivotThreshold(0.0);
    f.setPivotThreshold(1.5);
    EXPECT_EQ(f.pivotThreshold, 1.0);
    f.setDropTolerance(1.0);
    EXPECT_EQ(f.dropTolerance, 1e-25);
    Factored g(20, 0, 0.5, 9);
    ParameterTable params;
    params.spxReal(SpxReal::LuDropTolerance).value = 0.0;
    ASSERT_EQ(g.factorize(params), 0);
    EXPECT_EQ(g.factor.dropTolerance, 1e-25);
}

TEST(BasisFactor, StopFlagEndsALongFactorisation) {
    // A basis with much fill needs many column moves; the stop flag is polled every 200th.
    const int m = 400;
    RandomProblem p(m, 0, 77, 6);
    BasisState state(p, 1.0, 78);
    SimplexBasisFactor f;
    UnpackedVector work;
    work.reserve(m + 100);
    ParameterTable params;
    params.intDef(kGeneralGroup, GenInt::EnableDenseLU).value = 0;
    RunControl control;
    control.requestStop(1);
    BasisSolutionView view = state.view();
    EXPECT_THROW(factorizeBasis(f, work, p.view(), view, params, &control, 0), ConOptimizationTeminationException);
    RunControl calm;
    EXPECT_EQ(factorizeBasis(f, work, p.view(), view, params, &calm, 0), 0);
    EXPECT_LT(reconstructionError(f, p, state.head), 1e-9);
}

TEST(BasisFactor, SlackPassTakesOnlyExactSlackEntries) {
    // Column 0: single entry in row 0 (exactly -1 or not); row 0 also holds column 1.
    for (double entry : {-1.0, -1.0000001}) {
        std::vector<int32_t> starts = {0, 1, 3}, rows = {0, 0, 1};
        std::vector<double> vals = {entry, 2.0, 3.0};
        BasisFactor f;
        SparseColumns a{2, 2, starts.data(), nullptr, rows.data(), vals.data()};
        std::vector<int32_t> rowMarks = {-1, -1}, colMarks = {0, 0};
        ASSERT_EQ(f.factorizeMarked(a, rowMarks.data(), colMarks.data(), 0.0), 0);
        EXPECT_EQ(f.slackPivotCount, entry == -1.0 ? 1 : 0);
    }
}
