// An SDP without a strictly feasible primal point solved through the interface with the
// defaults on one thread: hinf15's primal steps are blocked once its iterates near the
// boundary, and from then on only mu falls while the objective gap stays in the residual
// term. The run ends a few iterations after its best point, within twice CSDP's 24
// iterations and without a second run by the self-dual iterations (the thirty-iteration
// slow-convergence test alone took 56 primal-dual iterations and 58 self-dual ones), as
// SUB-OPTIMAL: its objectives hold the README's two digits (25) but are not within the gap
// tolerance of each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ApiFixture.h"
#include "tarvex.h"

namespace {

class SdpIllPosedSolve : public apitest::ApiTest {};

double numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST_F(SdpIllPosedSolve, AGapHeldByTheResidualsEndsTheRunSoonAndNotOptimal) {
    const std::string path = tarvexBenchFile("sdplib", "hinf15.dat-s");
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0) << log;
    char status[256] = {};
    Tvx_explainStatus(model, Tvx_getStatus(model), status);
    EXPECT_STREQ(status, "SUB-OPTIMAL") << log;
    int iterations = -1;
    ASSERT_EQ(Tvx_getIntAttr(model, "IPM/NumIters", &iterations), 0);
    EXPECT_LE(iterations, 48) << log;
    EXPECT_EQ(log.find("solving with the self-dual formulation."), std::string::npos) << log;
    const double primal = numberAfter(log, " - Primal objective   :");
    const double dual = numberAfter(log, " - Dual objective     :");
    EXPECT_NEAR(primal, 25.0, 0.05 * 25.0) << log;
    EXPECT_NEAR(dual, 25.0, 0.05 * 25.0) << log;
    EXPECT_GT(std::abs(primal - dual) / std::max(1.0, 0.5 * (std::abs(primal) + std::abs(dual))), 1e-7) << log;
}

}  // namespace
