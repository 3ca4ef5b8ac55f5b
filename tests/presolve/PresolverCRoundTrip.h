#pragma once
// A model through the passes of presolver C in the order of its driver, the reduced model
// solved by the simplex flow, the replay onto the model and the independent check. Shared by
// the tests and the benchmark.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "PresolveRoundTrip.h"
#include "SimplexPresolverFixtures.h"
#include "presolve/PresolverC.h"

namespace presolvectest {

using Tarvo::PresolveActionPtr;
using Tarvo::Tarvo018::LpPresolver;
using Tarvo::Tarvo018::PresolveOptionsC;

// The driver's passes on a fresh state.
inline PresolveActionPtr runPassesC(LpPresolver& s, const PresolveOptionsC& options, int32_t outerRounds = 5) {
    Tarvo::Tarvo018::PresolveScheduleC schedule;
    schedule.outerRounds = outerRounds;
    return Tarvo::Tarvo018::runPresolvePassesC(s, options, schedule);
}

// Presolver C with the driver's passes of the schedule (presolve status 4 when a pass proves
// the model infeasible or unbounded).
inline presolvetest::RoundTrip roundTripC(const Tarvo::ProblemData& problem, const PresolveOptionsC& options = {},
                                          const Tarvo::Tarvo018::PresolveScheduleC& schedule = {}) {
    Tarvo::ParameterTable params;
    std::unique_ptr<LpPresolver> state;
    PresolveActionPtr head;
    return presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            state = std::make_unique<LpPresolver>(problem, params, 2.5);
            head = Tarvo::Tarvo018::runPresolvePassesC(*state, options, schedule);
            if (state->status != 0) out.presolveStatus = Tarvo::ModelStatus::InfeasibleOrUnbounded;
            for (const Tarvo::PresolveAction* a = head.get(); a; a = a->previous.get()) ++out.steps;
            return out.presolveStatus == 0 && head ? Tarvo::Tarvo018::buildReducedProblem018(*state, problem)
                                                   : problem.clone();
        },
        [&](const Tarvo::ProblemData& reduced, Tarvo::ModelResult& result) -> std::unique_ptr<Tarvo::ModelResult> {
            if (!head) return nullptr;
            Tarvo::Tarvo018::LpPostsolver record(reduced, problem, std::move(state), result, params, 2.5);
            Tarvo::Tarvo018::replayActions018(head, record);
            return record.originalResult(problem, result, params);
        });
}

// The round trip through presolver C with the passes above gives an optimal basic solution of
// the original model (KKT within 1e-9, m basic entries) at the objective the simplex flow
// reaches on the model itself.
inline void expectRoundTripMatchesDirectSolve(const Tarvo::ProblemData& problem) {
    auto copy = problem.clone();
    auto direct = presolvetest::solveBySimplexFlow(*copy);
    ASSERT_EQ(direct->status, Tarvo::ModelStatus::Optimal);
    direct->computePrimalObjective(problem);
    const presolvetest::RoundTrip trip = roundTripC(problem);
    ASSERT_EQ(trip.presolveStatus, 0);
    ASSERT_TRUE(trip.restored);
    const presolvebtest::Kkt k = presolvebtest::kktOf(problem, *trip.restored);
    EXPECT_LE(k.largest(), 1e-9) << k.describe();
    EXPECT_EQ(k.basicCount(), problem.numRows());
    EXPECT_NEAR(k.errors.objective, direct->primalObjective, 1e-9);
}

}  // namespace presolvectest
