// The final check of an OPTIMAL linear result measures the result for its completion in the
// same pass: with the figures by basis status added, they must be those computeViolationStats
// gives, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"
#include "../../src/solver/SolutionCheck.h"  // tests/solver holds a SolutionCheck.h of its own

using namespace Tarvo;

namespace {

class SilentLogger : public SolverLogger {
public:
    void writeLine(const std::string&) override {}
};

// The optimum of fixtures::smallLp (x = 0, 5/3, 3; rows 6, 2).
ModelResult optimalSmallLp() {
    ModelResult r(2, 3);
    r.primal = {0.0, 5.0 / 3.0, 3.0, 6.0, 2.0};
    r.dual = {13.0 / 12.0, 0.0, 0.0, -1.0 / 12.0, -2.0 / 3.0};
    r.basis = {3, 1, 1, 2, 5};
    r.status = ModelStatus::Optimal;
    return r;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameQuality(const SolutionQuality& a, const SolutionQuality& b) {
    EXPECT_TRUE(sameBits(a.maxAbsPrimal, b.maxAbsPrimal));
    EXPECT_TRUE(sameBits(a.maxBoundViolation, b.maxBoundViolation));
    EXPECT_TRUE(sameBits(a.maxRowResidual, b.maxRowResidual));
    EXPECT_TRUE(sameBits(a.maxAbsRowDual, b.maxAbsRowDual));
    EXPECT_TRUE(sameBits(a.maxDualSignViolation, b.maxDualSignViolation));
    EXPECT_TRUE(sameBits(a.maxReducedCostResidual, b.maxReducedCostResidual));
    EXPECT_EQ(a.countBetweenBounds, b.countBetweenBounds);
}

TEST(LpSolutionCheck, MeasuresTheResultAsComputeViolationStatsDoes) {
    const std::vector<std::function<void(ModelResult&, ProblemData&)>> changes = {
        [](ModelResult&, ProblemData&) {},
        [](ModelResult& r, ProblemData&) { r.primal[2] = 3.5; },  // row 0 misses its activity
        [](ModelResult& r, ProblemData&) { r.dual[0] = -0.25; },  // wrong sign at the lower bound
        [](ModelResult& r, ProblemData&) { r.basis[1] = BasisStatus::Superbasic; },
        [](ModelResult& r, ProblemData& lp) {  // a row cost: y is the row dual less it
            lp.objective()[4] = 1.0;
            r.dual[4] += 0.75;
        },
        [](ModelResult& r, ProblemData&) { r.primal[1] = -1e300; },
    };
    for (size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(k);
        auto lp = fixtures::smallLp().linear();
        ModelResult r = optimalSmallLp();
        changes[k](r, *lp);
        SolutionQuality inCheck;
        const SolutionCheck alone = checkSolution(*lp, r);
        const SolutionCheck measuring = checkSolution(*lp, r, &inCheck);
        r.addStatusViolations(*lp, inCheck);
        expectSameQuality(inCheck, r.computeViolationStats(*lp));
        EXPECT_TRUE(sameBits(alone.primalInfeasibility, measuring.primalInfeasibility));
        EXPECT_TRUE(sameBits(alone.relativeGap, measuring.relativeGap));
    }
}

TEST(LpSolutionCheck, OnlyACheckedResultIsMeasured) {
    auto lp = fixtures::smallLp().linear();
    const ParameterTable params;
    SilentLogger logger;
    ModelResult r = optimalSmallLp();
    std::optional<SolutionQuality> measured;
    EXPECT_TRUE(optimalResultPassesCheck(*lp, r, params, logger, &measured));
    ASSERT_TRUE(measured.has_value());
    RunControl run;
    finishResult(*lp, r, run, &*measured);
    expectSameQuality(r.quality, r.computeViolationStats(*lp));
    // A basis byte outside 0-5 fails where the completion measures, as without the check.
    r.basis[0] = 7;
    EXPECT_TRUE(optimalResultPassesCheck(*lp, r, params, logger, &measured));
    EXPECT_THROW(finishResult(*lp, r, run, &*measured), InvalidOperationException);
    r.basis[0] = 3;

    r.status = ModelStatus::SubOptimal;
    measured.reset();
    EXPECT_TRUE(optimalResultPassesCheck(*lp, r, params, logger, &measured));
    EXPECT_FALSE(measured.has_value());

    // Without its arrays the result still meets the check as before, and is not measured.
    r.status = ModelStatus::Optimal;
    r.basis.clear();
    optimalResultPassesCheck(*lp, r, params, logger, &measured);
    EXPECT_FALSE(measured.has_value());
}

}  // namespace
