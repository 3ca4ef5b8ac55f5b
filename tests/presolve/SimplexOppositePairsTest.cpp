// Merging of opposite column pairs tied by zero rows (+1, -1, +1, -1): the switch, what
// merges and what does not, and the undo through a real simplex solve of the reduced model
// with an independent check of the restored solution and basis.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PresolveRoundTrip.h"
#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

const auto merge = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    PresolveSettings& settings = const_cast<PresolveSettings&>(c);  // the fixture's own settings
    return s.mergeOppositePairs(settings, h);
};

// Opposite pairs (x0, x1) and (x2, x3) tied by x0 - x1 - x2 + x3 = 0:
// min x0 + 2 x1 + x2 + 3 x3, 1 <= x0 - x1 <= 20, 2 <= x2 - x3 <= 20,
// -10 <= x0 - x1 + x2 - x3 <= 10, x >= 0; optimum x0 = x2 = 2, x1 = x3 = 0, objective 4.
DenseLp linkedPairs() {
    return DenseLp{{1, 2, 1, 3},
                   {0, 0, 0, 0},
                   {kInf, kInf, kInf, kInf},
                   {{1, -1, 0, 0}, {0, 0, 1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}},
                   {1, 2, -10, 0},
                   {20, 20, 10, 0}};
}

TEST(SimplexOppositePairs, LinkedPairMergesAndComesBackKktConsistent) {
    Presolved p(linkedPairs());
    p.settings.enableOppositePairMerge = 1;
    p.settings.enableDependentRows = 0;
    p.run(merge);
    auto* action = dynamic_cast<OppositePairMergeAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->reductionCount(), 1);
    EXPECT_EQ(p.settings.enableDependentRows, 1);
    // The -1 column of the outside pair joins the pair column with +1 in the row, the +1
    // column the other one (which pair the hashes meet first decides which pair stays).
    const auto& rec = action->records[0];
    EXPECT_EQ(rec.linkRow, 3);
    const std::vector<double> link = linkedPairs().rows[3];
    EXPECT_EQ(link[size_t(rec.minusColumn)], -1.0);
    EXPECT_EQ(link[size_t(rec.minusTarget)], 1.0);
    EXPECT_EQ(link[size_t(rec.plusColumn)], 1.0);
    EXPECT_EQ(link[size_t(rec.plusTarget)], -1.0);
    EXPECT_EQ(rec.minusColumn / 2, rec.plusColumn / 2);
    EXPECT_NE(rec.minusColumn / 2, rec.minusTarget / 2);
    const SimplexPresolver& s = *p.state;
    const double cost[] = {1, 2, 1, 3};
    EXPECT_EQ(s.rowLength[3], 0);
    EXPECT_EQ(s.colLength[size_t(rec.minusColumn)], 0);
    EXPECT_EQ(s.colLength[size_t(rec.plusColumn)], 0);
    EXPECT_DOUBLE_EQ(s.cost[size_t(rec.minusTarget)], cost[rec.minusTarget] + cost[rec.minusColumn]);
    EXPECT_DOUBLE_EQ(s.cost[size_t(rec.plusTarget)], cost[rec.plusTarget] + cost[rec.plusColumn]);
    ASSERT_EQ(s.colLength[size_t(rec.minusTarget)], 3);
    // Row 2 holds the merged pair with coefficients 2 and -2.
    ASSERT_EQ(s.rowLength[2], 2);
    for (int32_t q = s.rowStart[2]; q < s.rowStart[2] + 2; ++q)
        EXPECT_DOUBLE_EQ(std::fabs(s.rowValue[size_t(q)]), 2.0);

    // The action is freed with the chain on postsolve: keep the columns it names.
    const size_t minusColumn = size_t(rec.minusColumn), minusTarget = size_t(rec.minusTarget);
    const size_t plusColumn = size_t(rec.plusColumn), plusTarget = size_t(rec.plusTarget);
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 2);
    std::unique_ptr<ModelResult> solved = presolvetest::solveBySimplexFlow(*p.reduced);
    ASSERT_EQ(solved->status, ModelStatus::Optimal);
    const std::unique_ptr<ModelResult> r = p.postsolve(solved.get());
    EXPECT_DOUBLE_EQ(r->primal[minusColumn], r->primal[minusTarget]);
    EXPECT_DOUBLE_EQ(r->primal[plusColumn], r->primal[plusTarget]);
    EXPECT_NEAR(p.objective(*r), 4.0, 1e-9);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-9) << k.describe();
    EXPECT_EQ(k.basicCount(), p.original->numRows());
}

TEST(SimplexOppositePairs, NothingMerges) {
    struct Case {
        const char* what;
        DenseLp lp;
        bool enabled = true;
    };
    DenseLp lowerDiffers = linkedPairs();
    lowerDiffers.colLower[2] = 1;
    DenseLp coefficientTwo = linkedPairs();
    coefficientTwo.rows[3] = {1, -1, -2, 1};
    DenseLp oneSided = linkedPairs();
    oneSided.rowUpper[0] = kInf;  // the pair (x0, x1) meets a one-sided row
    DenseLp negativeCost = linkedPairs();
    negativeCost.cost[2] = -1;
    const Case cases[] = {
        {"switch off", linkedPairs(), false},
        {"lower bounds differ", lowerDiffers},
        {"a coefficient 2 in the linking row", coefficientTwo},
        {"a one-sided row", oneSided},
        {"a negative cost", negativeCost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        p.settings.enableOppositePairMerge = c.enabled ? 1 : 0;
        p.settings.enableDependentRows = 0;
        const PresolveActionPtr before = p.head;
        p.run(merge);
        EXPECT_EQ(p.head, before);
        EXPECT_EQ(p.settings.enableDependentRows, 0);
        EXPECT_EQ(p.state->rowLength[3], 4);
        EXPECT_EQ(p.state->colLength[2], 3);
    }
}

// A chain: (x2, x3) ties to (x0, x1), and (x4, x5) to (x2, x3); everything merges into the
// first pair, and the whole presolve with the merge switched on keeps the optimum.
TEST(SimplexOppositePairs, ChainOfPairsThroughTheDriver) {
    DenseLp lp{{1, 2, 1, 3, 2, 1},
               {0, 0, 0, 0, 0, 0},
               {kInf, kInf, kInf, kInf, kInf, kInf},
               {{1, -1, 0, 0, 0, 0},
                {0, 0, 1, -1, 0, 0},
                {0, 0, 0, 0, 1, -1},
                {1, -1, 1, -1, 1, -1},
                {1, -1, -1, 1, 0, 0},
                {0, 0, 1, -1, -1, 1}},
               {1, 2, -3, -30, 0, 0},
               {20, 20, 20, 30, 0, 0}};
    for (int enabled = 0; enabled < 2; ++enabled) {
        SCOPED_TRACE(enabled);
        PresolveSettings settings;
        settings.enableOppositePairMerge = uint8_t(enabled);
        const std::unique_ptr<ProblemData> model = lp.linear();
        presolvetest::RoundTrip trip = presolvetest::roundTripB(*model, settings);
        ASSERT_EQ(trip.presolveStatus, 0);
        ASSERT_TRUE(trip.restored);
        EXPECT_TRUE(trip.errors.within(1e-9));
        EXPECT_NEAR(trip.errors.objective, 8.0, 1e-9);
    }
    Presolved p(lp);
    p.settings.enableOppositePairMerge = 1;
    p.run(merge);
    auto* action = dynamic_cast<OppositePairMergeAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->reductionCount(), 2);
    int32_t emptied = 0;
    for (size_t j = 0; j < 6; ++j) emptied += p.state->colLength[j] == 0 ? 1 : 0;
    EXPECT_EQ(emptied, 4);
}

}  // namespace
