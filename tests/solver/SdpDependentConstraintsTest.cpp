// A semidefinite file whose constraints are linearly dependent: 17 constraints on a dense 4x4
// block (10 free entries) and a 5x5 arrow block [t x'; x tI] (5), so two are combinations of
// the others, while the model is strictly feasible. Near the optimum the primal-dual run takes
// its Schur system to extended precision; solved there on all 17 constraints, the two null
// pivots sent y along the kernel of A' to about 6e10, the double residuals lost the dual
// feasibility to 1e-6 and the run ended SUB-OPTIMAL "Solver converged slowly" after ten
// iterations. CSDP solves it in 9 iterations, SDPA in 12 (pdOPT, 9.2928946110032).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "AnswerCheck.h"
#include "StoreExtras.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

class SdpDependentConstraints : public apitest::ApiTest {};

TEST_F(SdpDependentConstraints, EndOptimalAtThePeersOptimum) {
    const std::string path =
        (std::filesystem::path(TARVEX_TEST_DATA) / "sdp-arrow-dependent-constraints.dat-s").string();
    constexpr double kOptimum = 9.2928946110032;
    for (const int presolve : {-1, 0}) {
        log.clear();
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0) << log;
        ASSERT_EQ(Tvx_solveProb(model), 0) << log;
        char status[256] = {};
        Tvx_explainStatus(model, Tvx_getStatus(model), status);
        EXPECT_STREQ(status, "OPTIMAL") << "Presolve " << presolve << "\n" << log;
        double primal = 0.0, dual = 0.0;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &primal), 0);
        ASSERT_EQ(Tvx_getRealAttr(model, "DualObjVal", &dual), 0);
        EXPECT_NEAR(primal, kOptimum, 1e-6 * kOptimum) << "Presolve " << presolve;
        EXPECT_NEAR(dual, kOptimum, 1e-6 * kOptimum) << "Presolve " << presolve;
        int iterations = -1;
        ASSERT_EQ(Tvx_getIntAttr(model, "IPM/NumIters", &iterations), 0);
        EXPECT_LE(iterations, 20) << log;
        const answercheck::Report report = answercheck::checkAnswer(model, answercheck::storeExtras(model));
        EXPECT_TRUE(report.passes(1e-6)) << report.describe() << "\n" << log;
    }
}

}  // namespace
