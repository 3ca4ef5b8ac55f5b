// The automatic tuning of the main simplex solve: its gates, the tolerances it tightens and
// puts back, the box width and the rule program on an instance window.
#include <gtest/gtest.h>

#include "SimplexTestSupport.h"
#include "solver/SimplexAutoTune.h"

using namespace Tarvo;
using simplextest::SimplexRun;

namespace {

// m rows, n columns, nz entries spread round-robin over the rows; the first `eq` rows are
// equalities, the others <= 1; columns in [0, upper]; zero costs unless `cost` is given.
std::unique_ptr<ProblemData> spread(int32_t m, int32_t n, int64_t nz, int32_t eq, double upper, double cost = 0.0,
                                    bool unitValues = false) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    int32_t row = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int64_t count = nz / n + (j < nz % n ? 1 : 0);
        for (int64_t k = 0; k < count; ++k) {
            p.rows.push_back(row);
            p.values.push_back(unitValues ? 1.0 : 1.0 + 0.5 * double(k % 3));
            row = (row + 1) % m;
        }
        p.starts.push_back(int32_t(p.rows.size()));
        p.objective.push_back(cost);
        p.columnLower.push_back(0.0);
        p.columnUpper.push_back(upper);
    }
    for (int32_t i = 0; i < m; ++i) {
        p.rowLower.push_back(i < eq ? 1.0 : -1e200);
        p.rowUpper.push_back(1.0);
    }
    return p.linear();
}

double real(SimplexRun& r, int key) { return r.params.spxReal(key).value; }

}  // namespace

TEST(SimplexAutoTune, TolerancesAreTightenedForTheSolveAndPutBack) {
    SimplexRun r(spread(4, 6, 12, 2, 10.0));
    r.params.setSpxReal(SpxReal::DualTolerance, 1e-5);
    SimplexAutoTune tune;
    tune.forward(r.ctx());
    EXPECT_EQ(real(r, SpxReal::PrimalTolerance), 1e-7);
    EXPECT_EQ(real(r, SpxReal::DualTolerance), 1e-7);
    tune.backward(r.ctx());
    EXPECT_EQ(real(r, SpxReal::PrimalTolerance), 1e-6);
    EXPECT_EQ(real(r, SpxReal::DualTolerance), 1e-5);

    SimplexRun tight(spread(4, 6, 12, 2, 10.0));
    tight.params.setSpxReal(SpxReal::PrimalTolerance, 1e-8);
    SimplexAutoTune again;
    again.forward(tight.ctx());
    EXPECT_EQ(real(tight, SpxReal::PrimalTolerance), 1e-8);
    again.backward(tight.ctx());
    EXPECT_EQ(real(tight, SpxReal::PrimalTolerance), 1e-8);
}

TEST(SimplexAutoTune, GatesLeaveEverythingAlone) {
    // A result already held, "Presolve" 1, the step switched off.
    const std::function<void(SimplexRun&)> gates[] = {
        [](SimplexRun& r) { r.makeResult(ModelStatus::Unknown); },
        [](SimplexRun& r) { r.params.setGeneralInt(GenInt::Presolve, 1); },
        [](SimplexRun& r) { r.params.setSpxInt(SpxInt::AutoTune, 0); }};
    for (const auto& gate : gates) {
        SimplexRun r(spread(4, 6, 12, 2, 1e9));
        gate(r);
        SimplexAutoTune tune;
        tune.forward(r.ctx());
        EXPECT_EQ(real(r, SpxReal::PrimalTolerance), 1e-6);
        EXPECT_EQ(real(r, SpxReal::BoxWidth), 1e8);
        EXPECT_EQ(tune.tolerances.savedPrimalTolerance, -1.0);
        r.params.setSpxReal(SpxReal::PrimalTolerance, 1e-4);
        tune.backward(r.ctx());
        EXPECT_EQ(real(r, SpxReal::PrimalTolerance), 1e-4);
    }
    SimplexRun none(spread(4, 6, 12, 2, 10.0));
    *none.ctx().problem = nullptr;
    EXPECT_THROW(SimplexAutoTune().forward(none.ctx()), ArgumentNullException);
}

TEST(SimplexAutoTune, BoxWidthFollowsTheLargestBound) {
    // Largest finite bound (the row sides are 1) against the box width before and after.
    struct Case {
        double upper, before, after;
    } cases[] = {{1e200, 1e8, 1e8}, {9.0e6, 1e8, 1e8}, {1e9, 1e8, 1e11}, {1e20, 1e8, 1e15}, {10.0, 1e20, 1e15},
                 {10.0, 10.0, 1e4}};
    for (const Case& c : cases) {
        SimplexRun r(spread(4, 6, 12, 2, c.upper));
        r.params.setSpxReal(SpxReal::BoxWidth, c.before);
        SimplexAutoTune().forward(r.ctx());
        EXPECT_EQ(real(r, SpxReal::BoxWidth), c.after) << c.upper << " " << c.before;
    }
}

TEST(SimplexAutoTune, InstanceWindowSetsItsCrashTuningAndTheRuleSwitchStopsIt) {
    // m 64500, n 14500, 450 equalities, 395000 entries, primal simplex: rule P4 alone.
    for (const int rules : {1, 0}) {
        SimplexRun r(spread(64500, 14500, 395000, 450, 10.0));
        r.params.setGeneralInt(GenInt::Method, 0);
        r.params.setSpxInt(SpxInt::AutoTuneRules, rules);
        const ParameterTable defaults = r.params;
        SimplexAutoTune().forward(r.ctx());
        if (rules) {
            EXPECT_EQ(real(r, SpxReal::CrashWeightOnOptimum), -1.798970004336);
            EXPECT_EQ(r.params.spxInt(SpxInt::CrashPasses).value, 71);
            EXPECT_EQ(r.params.spxInt(SpxInt::CrashStrategy).value, 5);
            EXPECT_EQ(real(r, SpxReal::CrashPenaltyFactor), 0.5);
            EXPECT_EQ(real(r, SpxReal::CrashMultiplierStep), 1.0);
        } else {
            EXPECT_EQ(r.params.spxInt(SpxInt::CrashPasses).value, 90);
            EXPECT_EQ(real(r, SpxReal::CrashWeightOnOptimum), 0.507);
            EXPECT_EQ(real(r, SpxReal::CrashPenaltyFactor), 0.2);
            // The tolerances are still tightened without the rules.
            EXPECT_EQ(real(r, SpxReal::PrimalTolerance), 1e-7);
        }
        // Nothing outside the rule's writes, the tolerances and the box changes.
        const int untouched[] = {SpxReal::DegenerateRatioExponent, SpxReal::PerturbationBaseExponent,
                                 SpxReal::RandomSeed, SpxReal::HarrisTolerance, SpxReal::CrashJudgeBoxedLimit};
        for (const int key : untouched) EXPECT_EQ(real(r, key), defaults.spxReal(key).value) << key;
    }
}

TEST(SimplexAutoTune, DualPresetFollowsTheMatrixAndCosts) {
    // Unit matrix values with zero costs: both perturbation exponents 1. Otherwise a wide
    // model (m < n / 10) gets -4 for the spread exponent.
    SimplexRun unit(spread(4, 60, 60, 0, 10.0, 0.0, true));
    unit.params.setGeneralInt(GenInt::Method, 1);
    SimplexAutoTune().forward(unit.ctx());
    EXPECT_EQ(real(unit, SpxReal::PerturbationBaseExponent), 1.0);
    EXPECT_EQ(real(unit, SpxReal::PerturbationSpreadExponent), 1.0);

    SimplexRun wide(spread(4, 60, 120, 0, 10.0, 1.0));
    wide.params.setGeneralInt(GenInt::Method, 1);
    const double base = real(wide, SpxReal::PerturbationBaseExponent);
    SimplexAutoTune().forward(wide.ctx());
    EXPECT_EQ(real(wide, SpxReal::PerturbationBaseExponent), base);
    EXPECT_EQ(real(wide, SpxReal::PerturbationSpreadExponent), -4.0);
}
