#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/BoundTightening.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

using fixtures::kInf;

// Rows given densely over the columns; columns in [lower, upper], zero costs.
fixtures::LinearParts rowsOf(const std::vector<std::vector<double>>& a, std::vector<double> rowLower,
                             std::vector<double> rowUpper, std::vector<double> lower, std::vector<double> upper) {
    fixtures::LinearParts p;
    p.m = int32_t(a.size());
    p.n = int32_t(lower.size());
    p.objective.assign(size_t(p.n), 0.0);
    p.columnLower = std::move(lower);
    p.columnUpper = std::move(upper);
    p.rowLower = std::move(rowLower);
    p.rowUpper = std::move(rowUpper);
    p.starts = {0};
    for (int32_t j = 0; j < p.n; ++j) {
        for (int32_t i = 0; i < p.m; ++i)
            if (a[size_t(i)][size_t(j)] != 0.0) {
                p.rows.push_back(i);
                p.values.push_back(a[size_t(i)][size_t(j)]);
            }
        p.starts.push_back(int32_t(p.values.size()));
    }
    return p;
}

std::vector<double> columnBounds(const double* b, const ProblemData& p) { return {b, b + p.numColumns()}; }

constexpr double kWideMargin = 0.001 * 100.123;  // saved range of 3 or more
constexpr double kNarrowMargin = 0.05 * 100.123;

TEST(BoundTightening, TightensLoosensAndGivesTheProblemBack) {
    // x0 - x1 <= 0 and x1 + x2 <= 3: the second row bounds x1, and through the cleared
    // done mark of the first row a second pass bounds x0.
    SimplexRun run(rowsOf({{1, -1, 0}, {0, 1, 1}}, {-kInf, -kInf}, {0, 3}, {0, 0, 0}, {10, 10, 10}).linear());
    const std::vector<double> lower = columnBounds(run.problem->lower(), *run.problem);
    const std::vector<double> upper = columnBounds(run.problem->upper(), *run.problem);
    PresolveTightenPrimalBounds tightening;
    tightening.forward(run.ctx());
    ProblemData& work = run.current();
    ASSERT_NE(&work, run.problem.get());
    EXPECT_EQ(columnBounds(work.upper(), work), (std::vector<double>{3 + kWideMargin, 3 + kWideMargin, 3 + kWideMargin}));
    EXPECT_EQ(columnBounds(work.lower(), work), lower);
    EXPECT_EQ(tightening.changedCount, 3);
    EXPECT_EQ(tightening.savedUpper, upper);
    // The run's own problem never changes, so no way out of the run can leave it changed.
    EXPECT_EQ(columnBounds(run.problem->upper(), *run.problem), upper);
    tightening.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(columnBounds(run.problem->upper(), *run.problem), upper);
    tightening.backward(run.ctx());  // a second backward changes nothing
    EXPECT_TRUE(run.objects.problemRestored());
}

TEST(BoundTightening, NothingToTightenChangesNothing) {
    struct Case {
        const char* name;
        fixtures::LinearParts parts;
    } cases[] = {
        {"implied sides", rowsOf({{1, 1}}, {-5}, {30}, {0, 0}, {10, 10})},
        {"free row", rowsOf({{1, 1}}, {-kInf}, {kInf}, {0, 0}, {10, 10})},
        {"tiny coefficient", rowsOf({{1e-6, 0}, {0, 1}}, {-kInf, -kInf}, {1e-7, 20}, {0, 0}, {10, 10})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimplexRun run(c.parts.linear());
        PresolveTightenPrimalBounds tightening;
        tightening.forward(run.ctx());
        EXPECT_EQ(tightening.changedCount, 0);
        EXPECT_EQ(columnBounds(run.current().upper(), run.current()), tightening.savedUpper);
        EXPECT_EQ(columnBounds(run.current().lower(), run.current()), tightening.savedLower);
        EXPECT_FALSE(run.result);
    }
}

TEST(BoundTightening, FarBoundsFromInfinityEndInfiniteAndNarrowRangesGetTheWideMargin) {
    // x0 + x1 <= 2e10 bounds the infinite x0 only beyond 1e10; x2 + x3 <= 50 bounds x2 at 50;
    // x4 + x5 <= 1 narrows the [0, 2] boxes.
    SimplexRun run(rowsOf({{1, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 1}}, {-kInf, -kInf, -kInf},
                          {2e10, 50, 1}, {0, 0, 0, 0, 0, 0}, {kInf, 10, kInf, 10, 2, 2})
                      .linear());
    PresolveTightenPrimalBounds tightening;
    tightening.forward(run.ctx());
    const double* u = run.current().upper();
    EXPECT_EQ(u[0], kInf);  // beyond 1e10 from an infinite bound: infinite as before
    EXPECT_EQ(u[2], 50 + kWideMargin);
    EXPECT_EQ(u[4], std::min(1 + kNarrowMargin, 2.0));
    EXPECT_EQ(u[4], 2.0);  // the margin never reaches past the saved bound
    EXPECT_EQ(tightening.changedCount, 1);
}

TEST(BoundTightening, InfeasibleRowSetsStatusTwo) {
    SimplexRun run(rowsOf({{1, 1}}, {30}, {kInf}, {0, 0}, {10, 10}).linear());
    PresolveTightenPrimalBounds tightening;
    tightening.forward(run.ctx());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    tightening.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());

    // A crossing found while tightening: x0 >= 6 from the first row, x0 <= 2 from the second.
    SimplexRun crossing(rowsOf({{1, 1}, {1, 0}}, {16, -kInf}, {kInf, 2}, {0, 0}, {10, 10}).linear());
    crossing.makeResult(ModelStatus::Unknown);
    PresolveTightenPrimalBounds second;
    second.forward(crossing.ctx());
    EXPECT_EQ(crossing.result->status, ModelStatus::Infeasible);
}

TEST(BoundTightening, DecidedResultMeansNothingHappens) {
    SimplexRun run(rowsOf({{1, 1}}, {-kInf}, {4}, {0, 0}, {10, 10}).linear());
    run.makeResult(ModelStatus::Optimal);
    PresolveTightenPrimalBounds tightening;
    tightening.forward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(tightening.changedCount, 0);
    EXPECT_TRUE(tightening.savedLower.empty());
}

}  // namespace

TEST(BoundTighteningFaults, ALargeActivityStaysUnusableWhileInfiniteBoundsAreTightened) {
    // 5 <= x0 + x1 + x2 + x3 <= 10 with x0 in [0, 2e8] and x1..x3 in [0, inf): the maximum
    // activity's finite part is too large to use. Tightening the upper bounds of x1 and x2
    // from the upper side must not make that side usable: it would derive x3 >= +inf and
    // call this feasible model infeasible.
    SimplexRun run(rowsOf({{1, 1, 1, 1}}, {5}, {10}, {0, 0, 0, 0}, {2e8, kInf, kInf, kInf}).linear());
    PresolveTightenPrimalBounds tightening;
    tightening.forward(run.ctx());
    ASSERT_FALSE(run.result && run.result->status == ModelStatus::Infeasible);
    const ProblemData& work = run.current();
    for (int32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(work.lower()[j], 0.0) << j;
        EXPECT_LE(work.upper()[j], 10 + kWideMargin) << j;
    }
    tightening.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
}

TEST(BoundTighteningFaults, EndingBetweenForwardAndBackwardLeavesTheCallersProblemAlone) {
    // A limit or stop in the solve between the two drops the run first and then the module,
    // without its backward: the caller's problem was never written to, and the module's end
    // must not reach into the run that is gone (the sanitizer build checks that).
    PresolveTightenPrimalBounds tightening;
    {
        SimplexRun run(rowsOf({{1, -1, 0}, {0, 1, 1}}, {-kInf, -kInf}, {0, 3}, {0, 0, 0}, {10, 10, 10}).linear());
        const std::vector<double> upper = columnBounds(run.problem->upper(), *run.problem);
        tightening.forward(run.ctx());
        ASSERT_GT(tightening.changedCount, 0);
        EXPECT_NE(&run.current(), run.problem.get());
        EXPECT_EQ(columnBounds(run.problem->upper(), *run.problem), upper);
    }
}
