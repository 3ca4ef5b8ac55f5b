// Columns removed at a value, fixed columns, tiny values and entries, and the closing
// passes that give empty columns their values and renumber columns and rows.
#include <gtest/gtest.h>

#include <cfloat>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

TEST(SimplexColumnRemoval, FixedEmptyColumnAndEmptyRowLeaveTheModelAndComeBack) {
    // x0 in [1, 1 + 5e-12] with entries; x1 empty, cost 2, [1, 5]; x2 in [0, 3]; row 1 empty
    // with sides [1e-7, 5] (boundTol 1e-6).
    DenseLp lp{{3, 2, -1}, {1, 1, 0}, {1 + 5e-12, 5, 3}, {{1, 0, 1}, {0, 0, 0}, {2, 0, 1}}, {0, 1e-7, -kInf}, {10, 5, 8}};
    lp.constant = 0.5;
    Presolved p(lp);
    p.run([](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) { return s.removeFixedColumns(c, h); });
    p.close();
    const ProblemData& r = *p.reduced;
    ASSERT_EQ(r.numColumns(), 1);
    ASSERT_EQ(r.numRows(), 2);
    EXPECT_EQ(p.state->colOrigIndex[0], 2);
    EXPECT_EQ(p.state->rowOrigIndex[1], 2);
    // Rows 0 and 2 lost x0 = 1: sides shift by 1 and 2; the infinite side stays infinite.
    EXPECT_EQ(r.lower()[1], -1.0);
    EXPECT_EQ(r.upper()[1], 9.0);
    EXPECT_LT(r.lower()[2], -kProblemInfinity);
    EXPECT_EQ(r.upper()[2], 6.0);
    // Constant field: input less the moved objective 3 * 1 + 2 * 1.
    EXPECT_EQ(p.state->objConstant, 5.0);
    EXPECT_EQ(r.objectiveConstant, 0.5 - 5.0);

    // The reduced optimum: x2 at 3 (cost -1), both rows basic.
    auto reducedResult = reducedSolution(r, {3}, {0, 0}, {BasisStatus::AtUpper, BasisStatus::Basic, BasisStatus::Basic});
    auto w = buildPostsolveProblem(r, *p.original, std::move(p.state), *reducedResult, p.params, 2.5);
    replayActions(p.head, *w);
    EXPECT_EQ(w->colPrimal[0], 1.0);
    EXPECT_EQ(w->colUpper[0], 1 + 5e-12);
    EXPECT_EQ(w->colPrimal[1], 1.0);
    EXPECT_EQ(w->colBasis()[1], BasisStatus::AtLower);
    EXPECT_EQ(w->rowActivity[1], 0.0);
    EXPECT_EQ(w->rowDual[1], 0.0);
    EXPECT_EQ(w->rowBasis()[1], BasisStatus::Basic);
    EXPECT_EQ(w->rowLower[1], 0.0);
    EXPECT_EQ(w->rowUpper[1], 0.0);
    EXPECT_EQ(w->rowActivity[0], 4.0);
    EXPECT_EQ(w->rowActivity[2], 5.0);
    // Column 0 at lower with reduced cost 3.
    EXPECT_EQ(w->reducedCost[0], 3.0);
    EXPECT_EQ(w->colBasis()[0], BasisStatus::AtLower);
}

TEST(SimplexColumnRemoval, ValueMovesIntoSidesCostsAndConstant) {
    // x0 at -3 with entries (r0, 2) and (r1, -1); r2 has an infinite lower side.
    DenseLp lp{{0, 1}, {-3, 0}, {4, 1}, {{2, 1}, {-1, 1}, {1, 0}}, {1, 2, -kInf}, {7, kInf, 4}};
    Presolved p(lp);
    SimplexPresolver& s = *p.state;
    const int32_t columns[] = {0};
    p.head = s.removeColumnsAtLower(p.settings, columns, 1, p.head, s.rowIntWork.data());
    EXPECT_EQ(s.rowLower[0], 7.0);
    EXPECT_EQ(s.rowUpper[0], 13.0);
    EXPECT_EQ(s.rowLower[1], -1.0);
    EXPECT_EQ(s.rowUpper[1], DBL_MAX);
    EXPECT_EQ(s.rowLower[2], -DBL_MAX);
    EXPECT_EQ(s.rowUpper[2], 7.0);
    EXPECT_EQ(s.rowLength[2], 0);
    EXPECT_EQ(s.colStatus[0] & 0x08, 0x08);
    // Touched rows are queued with their remaining columns.
    EXPECT_EQ(s.touchedRows.size(), 3u);
    EXPECT_EQ(s.touchedCols, std::vector<int32_t>{1});
    EXPECT_EQ(s.rowStatus[0] & 0x08, 0);
    EXPECT_EQ(s.removeColumnsAtLower(p.settings, columns, 0, p.head, s.rowIntWork.data()), nullptr);

    // Quadratic: fixing x0 at 2 with q00 = 4 and q10 = 1.
    fixtures::LinearParts parts = DenseLp{{0, 0}, {2, 0}, {3, 1}, {{1, 1}}, {0}, {9}}.parts();
    auto qp = parts.quadratic({4, 1, 1, 2}, {0, 2, 4}, {0, 1, 0, 1});
    auto q = presolverFor(*qp, p.params);
    const int32_t first[] = {0};
    q->removeColumnsAtLower(p.settings, first, 1, nullptr, q->rowIntWork.data());
    EXPECT_EQ(q->objConstant, 8.0);
    EXPECT_EQ(q->cost[1], 2.0);
    EXPECT_EQ(q->qLength[1], 1);
    EXPECT_EQ(q->qRowIndex[size_t(q->qStart[1])], 1);
    // At 0 neither changes, but the column still leaves Q.
    auto q0 = presolverFor(*qp, p.params);
    q0->colLower[0] = 0.0;
    q0->removeColumnsAtLower(p.settings, first, 1, nullptr, q0->rowIntWork.data());
    EXPECT_EQ(q0->objConstant, 0.0);
    EXPECT_EQ(q0->cost[1], 0.0);
    EXPECT_EQ(q0->qLength[1], 1);
}

TEST(SimplexColumnRemoval, FixingCrossedBoundsThrowsAndFixedColumnComesBackAtTheRightBound) {
    DenseLp lp{{1, 0}, {2, 0}, {2 - 2e-6, 1}, {{1, 1}}, {0}, {5}};
    Presolved p(lp);
    const int32_t column[] = {0};
    EXPECT_THROW(p.state->fixColumnsAtBound(p.settings, column, 1, 1, p.head, p.state->rowIntWork.data()),
                 PresolvePrimalInfeasibleException);

    // Fixed at lower with reduced cost exactly 0: at lower; with a saved upper far away
    // and a negative reduced cost below the distance: at lower as well.
    for (double cost : {0.0, -0.5, -4.0}) {
        SCOPED_TRACE(cost);
        DenseLp fix{{cost, 0}, {1, 0}, {3, 1}, {{1, 1}}, {0}, {5}};
        Presolved q(fix);
        q.head = q.state->fixColumnsAtBound(q.settings, column, 1, 1, q.head, q.state->rowIntWork.data());
        q.close();
        auto w = buildPostsolveProblem(*q.reduced, *q.original, std::move(q.state),
                                       *reducedSolution(*q.reduced, {0}, {0}, {BasisStatus::AtLower, BasisStatus::Basic}),
                                       q.params, 2.5);
        replayActions(q.head, *w);
        EXPECT_EQ(w->colPrimal[0], 1.0);
        EXPECT_EQ(w->colUpper[0], 3.0);
        EXPECT_EQ(w->colBasis()[0], cost < -2.0 ? BasisStatus::AtUpper : BasisStatus::AtLower);
    }
}

TEST(SimplexTinyValues, CostsBoundsAndSidesBelowTheThresholdBecomeZero) {
    DenseLp lp{{5e-14, 1e-13}, {-1e-14, 0}, {1, 2e-14}, {{1, 1}}, {-1e-14}, {3}};
    Presolved p(lp);
    SimplexPresolver& s = *p.state;
    auto head = s.zeroTinyValues(p.head);
    EXPECT_NE(head, p.head);
    EXPECT_EQ(head->reductionCount(), 0);
    EXPECT_EQ(s.cost[0], 0.0);
    EXPECT_EQ(s.cost[1], 1e-13);
    EXPECT_EQ(s.colLower[0], 0.0);
    EXPECT_EQ(s.colUpper[1], 0.0);
    EXPECT_EQ(s.rowLower[0], 0.0);
    EXPECT_TRUE(s.rowHasFiniteLower(0));
}

TEST(SimplexTinyValues, TinyEntriesLeaveBothCopies) {
    // Column 0: 5e-12 in row 0 only; column 1: two tiny entries then 1e-11; column 2 normal.
    DenseLp lp{{1, 1, 1},
               {0, 0, 0},
               {1, 1, 1},
               {{5e-12, 3e-12, 1}, {0, -4e-12, 0}, {0, 1e-11, 2}},
               {0, 0, 0},
               {1, 1, 1}};
    Presolved p(lp);
    SimplexPresolver& s = *p.state;
    std::vector<int32_t> work(size_t(s.numCols), 0);
    auto head = s.dropTinyEntries(work.data(), s.numCols, p.head);
    EXPECT_EQ(head->reductionCount(), 3);
    EXPECT_EQ(s.colLength[0], 0);
    EXPECT_EQ(s.colLink[0].next, NO_LINK);
    EXPECT_EQ(s.colLength[1], 1);
    EXPECT_EQ(s.colValue[size_t(s.colStart[1])], 1e-11);
    EXPECT_EQ(s.rowLength[0], 1);
    EXPECT_EQ(s.rowLength[1], 0);
    EXPECT_EQ(s.rowLink[1].next, NO_LINK);
    EXPECT_EQ(s.numNonzeros, 3);
    // Nothing tiny left: the head comes back.
    EXPECT_EQ(s.dropTinyEntries(work.data(), s.numCols, head), head);
    int32_t listed[] = {2};
    EXPECT_EQ(s.dropTinyEntries(listed, 1, head), head);
}

TEST(SimplexEmptyColumns, BestValuesAndTheirFailures) {
    struct Case {
        const char* what;
        double cost, lower, upper, dualTol;
        double value, constant;
        int throws;  // 0 none, 1 dual infeasible, 2 primal infeasible
        double dualInfeasibility;  // of the restored column, within the tolerances
    };
    const Case cases[] = {
        {"free, cost 0", 0, -kInf, kInf, 1e-6, 0, 0, 0, 0},
        {"cost below dualTol", 5e-7, -2, 4, 1e-6, -2, -1e-6, 0, 0},
        {"cost below dualTol, lower infinite", -5e-7, -kInf, 4, 1e-6, 4, -2e-6, 0, 0},
        // A cost below the tolerance still counts where a bound makes it large.
        {"cost below dualTol towards a bound of 1e20", -1e-7, 1e-7, 1e20, 1e-6, 1e20, -1e13, 0, 0},
        {"cost below dualTol towards an infinite bound", 5e-7, -kInf, 4, 1e-6, 4, 2e-6, 0, 5e-7},
        {"positive cost", 2, 1, 5, 1e-6, 1, 2, 0, 0},
        {"negative cost", -2, 1, 5, 1e-6, 5, -10, 0, 0},
        {"cost 1e-5 towards an infinite bound", 1e-5, -kInf, 3, 1e-6, 0, 0, 1, 0},
        {"cost 1e-7 towards an infinite bound", 1e-7, -kInf, 3, 1e-8, 3, 3e-7, 0, 1e-7},
        {"crossed bounds", 1, 2, 1, 1e-6, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DenseLp lp{{c.cost}, {c.lower}, {c.upper}, {}, {}, {}};
        Presolved p(lp);
        p.state->dualTol = c.dualTol;
        if (c.throws == 1) {
            EXPECT_THROW(p.state->removeEmptyColumns(p.settings, p.head), PresolveDualInfeasibleException);
            continue;
        }
        if (c.throws == 2) {
            EXPECT_THROW(p.state->removeEmptyColumns(p.settings, p.head), PresolvePrimalInfeasibleException);
            continue;
        }
        p.close();
        EXPECT_DOUBLE_EQ(p.state->objConstant, c.constant);
        EXPECT_EQ(p.reduced->numColumns(), 0);
        auto r = p.postsolve();
        EXPECT_EQ(r->primal[0], c.value);
        EXPECT_EQ(r->dual[0], c.cost);
        EXPECT_LE(kktOf(*p.original, *r).largest(), c.dualInfeasibility);
    }

    // Quadratic column q = 2, c = -4 in [0, 10]: value 2, constant -4.
    auto qp = fixtures::columnsOnly({0}, {10}, {-4}).quadratic({2}, {0, 1}, {0});
    ParameterTable params;
    auto s = presolverFor(*qp, params);
    PresolveSettings settings;
    auto head = s->removeEmptyColumns(settings, makeEmptyChain());
    EXPECT_EQ(static_cast<EmptyColumnsAction&>(*head).records[0].value, 2.0);
    EXPECT_EQ(s->objConstant, -4.0);
}

TEST(SimplexEmptyColumns, ReleasedConeMembersAndTheirCone) {
    // A quadratic cone t >= |(x1, x2)| whose members are empty with cost 0 in [0, 5]; t
    // has an entry.
    DenseLp lp{{1, 0, 0}, {-1, 0, 0}, {9, 5, 5}, {{1, 0, 0}}, {0}, {4}};
    auto conic = lp.parts().conic({ColumnCone{1, 7, 0, 3}, ColumnCone{1, 7, 1, 3}, ColumnCone{1, 7, 2, 3}});
    ParameterTable params;
    auto s = presolverFor(*conic, params);
    std::vector<int32_t> list(3);
    int32_t count = 0;
    s->releaseEmptyConeMembers(count, list.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s->coneSize[0], 0);
    for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(s->colCone[size_t(j)].kind, 0);
    // With its members at 0 the cone still asks t >= 0.
    EXPECT_EQ(s->colLower[0], 0.0);
}

TEST(SimplexEmptyRows, SidesMustHoldAtZero) {
    DenseLp infeasible{{1}, {0}, {1}, {{0}}, {1e-4}, {5}};
    Presolved p(infeasible);
    EXPECT_THROW(p.state->removeEmptyRows(p.head), PresolvePrimalInfeasibleException);

    // A free empty row comes back unchanged, basic, at 0; no empty row: nothing recorded.
    DenseLp free{{1, 0}, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, {-kInf, 0}, {kInf, 1}};
    Presolved q(free);
    q.close();
    EXPECT_EQ(q.head->reductionCount(), 1);
    Presolved full(DenseLp{{1}, {0}, {1}, {{1}}, {0}, {1}});
    EXPECT_EQ(full.state->removeEmptyRows(full.head), full.head);
    auto r = reducedSolution(*q.reduced, {0, 0}, {0},
                             {BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic});
    auto w = buildPostsolveProblem(*q.reduced, *q.original, std::move(q.state), *r, q.params, 2.5);
    replayActions(q.head, *w);
    EXPECT_EQ(w->rowLower[0], -DBL_MAX);
    EXPECT_EQ(w->rowUpper[0], DBL_MAX);
    EXPECT_EQ(w->rowBasis()[0], BasisStatus::Basic);
    EXPECT_EQ(w->rowActivity[1], 0.0);
}

}  // namespace
