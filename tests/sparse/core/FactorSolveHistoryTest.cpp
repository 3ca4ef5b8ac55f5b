#include <gtest/gtest.h>

#include "sparse/core/FactorSolveHistory.h"

namespace {

using namespace Tarvo::quarn;

RefineSolveReturn solveWithStatus(int32_t status, int32_t iterations = 3) {
    RefineSolveReturn r;
    r.status = status;
    r.iterations = iterations;
    r.quality = 0.8;
    return r;
}

TEST(QuarnHistory, LargeResidualSolvesStopTheSteps) {
    FactorSolveHistory h(100);
    for (int k = 1; k <= 8; ++k) {
        h.pushSolve(solveWithStatus(REFINE_RESIDUAL_LARGE));
        EXPECT_EQ(h.stepsStopped(), k == 8) << k;  // 8 > 8 / 3 + 5; 7 is not above 7
    }
    FactorSolveHistory g(100);
    for (int k = 0; k < 30; ++k) g.pushSolve(solveWithStatus(REFINE_REACH_RESIDUAL_BAR));
    EXPECT_EQ(g.stepLimit(), 15);
    // A time-out counts as a solve, not as a large residual.
    g.pushSolve(solveWithStatus(REFINE_TIME_OUT));
    EXPECT_EQ(g.solveCount(), 31);
    EXPECT_EQ(g.largeResidualSolves, 0);
    EXPECT_EQ(g.totalIterations, 93);

    // clear empties the rings and the large count, not the solve count.
    h.clear();
    EXPECT_EQ(h.largeResidualSolves, 0);
    EXPECT_EQ(h.solveCount(), 8);
    EXPECT_EQ(h.solveResultHistory.size(), 0);
    EXPECT_EQ(h.qualityHistory.size(), 0);
    EXPECT_EQ(h.totalIterations, 24);
}

TEST(QuarnHistory, RingsKeepTheLatest) {
    RingBuffer<int32_t> ring(100);
    for (int32_t v = 0; v < 150; ++v) ring.push(v);
    EXPECT_EQ(ring.size(), 100);
    EXPECT_EQ(ring.oldestIndex, 50);
    EXPECT_EQ(ring.at(0), 50);
    EXPECT_EQ(ring.at(99), 149);
    RingBuffer<double> none(0);
    none.push(1.0);
    EXPECT_EQ(none.size(), 0);

    FactorSolveHistory h(2);
    h.pushFactorization(1e-8, 2.0, 3, 4);
    h.pushFactorization(1e-7, 3.0, 2, 0);
    h.pushFactorization(1e-6, 4.0, 1, 1);
    EXPECT_EQ(h.totalAttempts, 6);
    ASSERT_EQ(h.betaHistory.size(), 2);
    EXPECT_EQ(h.betaHistory.at(0), 1e-7);
    EXPECT_EQ(h.betaScaleHistory.at(1), 4.0);
    EXPECT_EQ(h.attemptHistory.at(1), 1);
    EXPECT_EQ(h.modifiedColumnHistory.at(0), 0);
    // A fresh solve record in the rings has the record's starting values.
    EXPECT_EQ(h.solveResultHistory.items[0].status, -1);
    EXPECT_EQ(h.solveResultHistory.items[0].quality, 1.0);
}

}  // namespace
