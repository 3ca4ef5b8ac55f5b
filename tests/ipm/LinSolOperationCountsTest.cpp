// The operation counts of a factorisation and of a solve that the back ends report for the
// choice of the corrector limit: none before an analysis, then figures of the pattern alone.
#include <gtest/gtest.h>

#include <memory>

#include "FrameworkTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/action/TvxIpsLinSolDense.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/TvxMatCmp.h"

using namespace Tarvo;

namespace {

TEST(LinSolOperationCounts, KolmCountsTheAnalysedFactor) {
    ipmtest::FrameworkRun run;
    run.setInt("Ips/Solver/NumThreads", 1);
    AlignedPtr<TvxMatCmp> a{ipmtest::gridLaplacianLower(10)};
    TvxIpsLinSol* created = nullptr;
    ASSERT_EQ(createKolmSpdLinSol(&created), 0);
    AlignedPtr<TvxIpsLinSolKolmSpd> s{static_cast<TvxIpsLinSolKolmSpd*>(created)};
    ASSERT_EQ(s->init(&run.ctx), 0);
    double factor = -1.0, solve = -1.0;
    EXPECT_EQ(s->operationCounts(&factor, &solve), 0);  // nothing analysed yet
    EXPECT_EQ(factor, -1.0);
    int32_t status = 0;
    ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
    ASSERT_EQ(s->operationCounts(&factor, &solve), 1);
    EXPECT_EQ(factor, double(s->info.factorFlops));
    EXPECT_EQ(solve, 4.0 * double(s->info.factorNonzeros));
    // The factor holds at least the matrix's lower triangle (100 + 180 entries); each column's
    // square is at least its entry count.
    EXPECT_GE(s->info.factorNonzeros, 280);
    EXPECT_GE(factor, solve / 4.0);
    // A factorisation leaves the counts of the pattern as they were.
    ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
    double again = 0.0, againSolve = 0.0;
    ASSERT_EQ(s->operationCounts(&again, &againSolve), 1);
    EXPECT_EQ(again, factor);
    EXPECT_EQ(againSolve, solve);
    s->release(&run.ctx);
}

TEST(LinSolOperationCounts, DenseCountsTheFullTriangle) {
    ipmtest::FrameworkRun run;
    AlignedPtr<TvxMatCmp> a{ipmtest::gridLaplacianLower(3)};  // order 9
    TvxIpsLinSol* created = nullptr;
    ASSERT_EQ(createDenseSpdLinSol(&created), 0);
    AlignedPtr<TvxIpsLinSol> s{created};
    double factor = -1.0, solve = -1.0;
    EXPECT_EQ(s->operationCounts(&factor, &solve), 0);
    int32_t status = 0;
    ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
    ASSERT_EQ(s->operationCounts(&factor, &solve), 1);
    EXPECT_EQ(factor, 285.0);  // 1 + 4 + ... + 81
    EXPECT_EQ(solve, 180.0);   // four times the 45 entries of the triangle
    s->reset(&run.ctx);
}

}  // namespace
