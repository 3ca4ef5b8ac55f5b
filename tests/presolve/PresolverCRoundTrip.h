#pragma once
// A model through the passes of presolver C built so far (the clean-up, singleton, forcing,
// activity, hash, zero-cost, doubleton, tripleton and implied-free passes, in the order of the
// presolve driver without the dominated-column and dependent-row passes), the reduced model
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

// The driver's schedule with the passes that exist: opening passes, inner rounds of row
// singletons and forcing rows, the closing passes of each outer round, then the clean-up
// down to the row compaction.
inline PresolveActionPtr runPassesC(LpPresolver& s, const PresolveOptionsC& options, int32_t outerRounds = 5) {
    PresolveActionPtr head;
    s.activateAll();
    head = s.removeFixedColumns(options, head);
    head = s.checkRowActivities(options, head);
    head = s.mergeDuplicateColumns(options, head);
    head = s.removeDuplicateRows(options, head);
    head = s.removeParallelRows(options, head);
    const double density = double(s.numEntries) / double(s.numCols + 1);
    if (density > 2.9 && density < 3.0) {
        head = s.removeForcingRows(options, head);
        head = s.substituteDoubletonEquations(options, head);
    }
    int32_t openingBudget = std::max(options.substitutionBudget, 10), found = 0;
    for (int32_t n = 0; n < 4 && head; ++n) {
        const PresolveActionPtr previous = head;
        head = s.substituteImpliedFreeColumns(options, head, openingBudget, found);
        if (head == previous) break;
    }
    s.roundCount = 0;
    int32_t emptyRowsBefore = 0;
    for (int32_t round = 0; round < outerRounds && s.status == 0; ++round) {
        const PresolveActionPtr headAtRoundStart = head;
        int32_t budget = options.substitutionBudget;
        for (int32_t w = 1;; ++w) {
            ++s.roundCount;
            const PresolveActionPtr headAtInnerStart = head;
            head = s.removeRowSingletons(options, head);
            if (s.status != 0) break;
            head = s.fixZeroCostColumns(options, head);
            if (s.status != 0) break;
            head = s.substituteDoubletonEquations(options, head);
            if (s.status != 0) break;
            head = s.substituteTripletonEquations(options, head);
            if (s.status != 0) break;
            head = s.removeForcingRows(options, head);
            if (s.status != 0) break;
            if (w % 5 == 1) head = s.substituteImpliedFreeColumns(options, head, budget, found);
            if (s.status != 0) break;
            s.activateChanged();
            if (head == headAtInnerStart && budget > 0) break;
        }
        s.activateAll(true);
        for (int32_t j = 0; j < 5 && s.status == 0; j += 2) {
            const PresolveActionPtr remembered = head;
            head = s.substituteImpliedFreeColumns(options, head, budget, found);
            if (head == remembered) break;
        }
        head = s.mergeDuplicateColumns(options, head);
        if (s.status != 0) break;
        head = s.removeDuplicateRowsFull(options, head);
        if (s.status != 0) break;
        const int32_t emptyRows = s.countEmptyRows();
        bool rowFreed = false;
        head = s.removeColumnSingletons(options, head, rowFreed);
        if (head == headAtRoundStart || emptyRows == emptyRowsBefore) {
            if (rowFreed) head = s.checkRowActivities(options, head);
            break;
        }
        if (rowFreed && round == outerRounds - 1) head = s.checkRowActivities(options, head);
        emptyRowsBefore = emptyRows;
    }
    std::vector<int32_t> columns(size_t(s.numCols));
    int32_t count = s.numCols;
    head = s.dropTinyEntries(columns.data(), count, head);
    if (s.numQpEntries != 0) head = s.removeFixedColumns(options, head);
    head = s.removeEmptyColumns(head);
    head = s.removeEmptyRows(head);
    return head;
}

// Presolver C with the passes above (presolve status 4 when a pass proves the model infeasible
// or unbounded).
inline presolvetest::RoundTrip roundTripC(const Tarvo::ProblemData& problem, const PresolveOptionsC& options = {}) {
    Tarvo::ParameterTable params;
    std::unique_ptr<LpPresolver> state;
    PresolveActionPtr head;
    return presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            state = std::make_unique<LpPresolver>(problem, params, 2.5);
            head = runPassesC(*state, options);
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
