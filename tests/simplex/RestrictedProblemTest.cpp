// Restricted problems: building from a selection, the two result mappings, the row selection.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "core/ParameterTable.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/RestrictedProblem.h"

using namespace enginetest;

namespace {

// 3 rows, 4 columns: row 0 equality, row 1 with an infinite upper side, row 2 free.
DenseLp smallLp() {
    DenseLp lp(3, 4);
    lp.a = {{1, 2, 0, 1}, {0, 1, 3, 2}, {1, 0, 1, 1}};
    lp.cost = {1, -2, 3, 0.5};
    lp.colLower = {0, -1, 0, 1};
    lp.colUpper = {4, 5, kInf, 6};
    lp.rowLower = {3, 1, -kInf};
    lp.rowUpper = {3, kInf, kInf};
    return lp;
}

struct Restriction {
    std::unique_ptr<ProblemData> full;
    ModelResult result{3, 4};
    MarkedIndexSet selection;

    Restriction() : full(smallLp().build()) {
        selection.reset(7);
        result.basis = {BasisStatus::Basic, BasisStatus::AtUpper, BasisStatus::Superbasic, BasisStatus::AtLower,
                        BasisStatus::Fixed, BasisStatus::Basic, BasisStatus::Basic};
        result.primal = {1.0, 5.0, 0.25, 1.0, 3.0, 7.75, 2.25};
        result.dual = {0.0, -0.5, 0.0, 0.25, 2.0, 0.0, 0.0};
        result.simplexIterations = 17;
    }
};

TEST(RestrictedProblem, KeepingEverythingReproducesTheProblem) {
    Restriction r;
    for (int v = 0; v < 7; ++v) r.selection.add(v);
    r.full->objective()[4] = 0.75;  // a row objective entry is carried too
    r.full->objectiveConstant = 2.5;
    const auto restricted = buildRestrictedProblem(*r.full, r.selection, r.result);
    ASSERT_EQ(restricted->numColumns(), 4);
    ASSERT_EQ(restricted->numRows(), 3);
    ASSERT_EQ(restricted->numNonzeros(), r.full->numNonzeros());
    for (int v = 0; v < 7; ++v) {
        EXPECT_EQ(restricted->lower()[v], r.full->lower()[v]) << v;
        EXPECT_EQ(restricted->upper()[v], r.full->upper()[v]) << v;
        EXPECT_EQ(restricted->objective()[v], r.full->objective()[v]) << v;
    }
    for (int k = 0; k < r.full->numNonzeros(); ++k) {
        EXPECT_EQ(restricted->values()[k], r.full->values()[k]);
        EXPECT_EQ(restricted->rowIndices()[k], r.full->rowIndices()[k]);
    }
    EXPECT_EQ(restricted->objectiveConstant, 2.5);
    // Both mappings are the identity.
    ParameterTable params;
    const auto mapped = mapResultToRestricted(*r.full, *restricted, params, r.selection, r.result);
    EXPECT_EQ(mapped->primal, r.result.primal);
    EXPECT_EQ(mapped->basis, r.result.basis);
    EXPECT_EQ(mapped->simplexIterations, 17);
}

TEST(RestrictedProblem, DroppedColumnsAreFixedAndRowsShifted) {
    Restriction r;
    // Keep columns 0 and 3, rows 0 and 2 (row 1 dropped, with dual 0 in F: set one).
    for (int v : {0, 3, 4, 6}) r.selection.add(v);
    r.result.dual[5] = 0.5;
    const auto restricted = buildRestrictedProblem(*r.full, r.selection, r.result);
    ASSERT_EQ(restricted->numColumns(), 2);
    ASSERT_EQ(restricted->numRows(), 2);
    // Column 1 (status 2) fixed at its upper bound 5, column 2 (status 4) at its value 0.25.
    // Row 0: 3 - 2*5 = -7 on both sides; row 2 is free and stays free.
    EXPECT_DOUBLE_EQ(restricted->lower()[2], -7.0);
    EXPECT_DOUBLE_EQ(restricted->upper()[2], -7.0);
    EXPECT_LT(restricted->lower()[3], -kProblemInfinity);
    EXPECT_GT(restricted->upper()[3], kProblemInfinity);
    // Kept column 3 pays the dropped row 1's dual: 0.5 - 2 * 0.5.
    EXPECT_DOUBLE_EQ(restricted->objective()[0], 1.0);
    EXPECT_DOUBLE_EQ(restricted->objective()[1], -0.5);
    // The fixed columns' cost: -2*5 + 3*0.25 leaves the constant.
    EXPECT_DOUBLE_EQ(restricted->objectiveConstant, 10.0 - 0.75);

    ParameterTable params;
    auto mapped = mapResultToRestricted(*r.full, *restricted, params, r.selection, r.result);
    EXPECT_DOUBLE_EQ(mapped->primal[2], 3.0 - 10.0);  // row 0 activity shifted by its lower bound
    EXPECT_DOUBLE_EQ(mapped->primal[3], 2.25);        // the free row keeps its activity
    EXPECT_EQ(mapped->basis[2], BasisStatus::Fixed);
    mapped->primal[0] = 0.5;
    mapped->primal[2] = -6.5;
    mapped->simplexIterations = 30;
    mapResultToFull(*r.full, *restricted, r.selection, r.result, *mapped);
    EXPECT_DOUBLE_EQ(r.result.primal[0], 0.5);
    EXPECT_DOUBLE_EQ(r.result.primal[4], 3.5);
    EXPECT_DOUBLE_EQ(r.result.primal[6], 2.25);
    EXPECT_DOUBLE_EQ(r.result.primal[1], 5.0);  // dropped: unchanged
    EXPECT_EQ(r.result.simplexIterations, 30);
}

TEST(RestrictedProblem, DroppedColumnInARowWithInfiniteUpperSideKeepsItInfinite) {
    Restriction r;
    for (int v : {0, 1, 3, 4, 5, 6}) r.selection.add(v);  // column 2 (in row 1) dropped
    const auto restricted = buildRestrictedProblem(*r.full, r.selection, r.result);
    EXPECT_GT(restricted->upper()[3 + 1], kProblemInfinity);
    EXPECT_DOUBLE_EQ(restricted->lower()[3 + 1], 1.0 - 3 * 0.25);
}

TEST(SelectRestrictedRows, KeepsEqualityAndActiveRowsThenTheNearestInactiveOnes) {
    DenseLp lp(4, 2);
    lp.a = {{1, 1}, {1, 0}, {0, 1}, {1, -1}};
    lp.rowLower = {2, 0, 0, -5};
    lp.rowUpper = {2, 10, 10, 5};
    const auto problem = lp.build();
    ModelResult result(4, 2);
    result.basis = {BasisStatus::Basic, BasisStatus::Basic, BasisStatus::Basic, BasisStatus::AtLower,
                    BasisStatus::Basic, BasisStatus::Basic};
    result.primal = {1, 1, 2, 1, 1, 0};  // row 2 and row 3 are inactive: distances 1 and 5
    MarkedIndexSet selection;
    selection.reset(6);
    RowCandidates candidates{{9, 9.0}};
    selectRestrictedRows(candidates, *problem, result, selection, 0);
    EXPECT_EQ(selection.count, 4);  // columns, row 0 (equality), row 1 (nonbasic slack)
    EXPECT_TRUE(selection.contains(2) && selection.contains(3));
    EXPECT_FALSE(selection.contains(4) || selection.contains(5));
    EXPECT_EQ(candidates.capacity(), 0u);
    selectRestrictedRows(candidates, *problem, result, selection, 1);
    EXPECT_TRUE(selection.contains(4));
    EXPECT_FALSE(selection.contains(5));
}

}  // namespace
