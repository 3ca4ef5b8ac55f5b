// Duplicate and negated duplicate columns: merges with summed bounds, fixes by cost, the
// unbounded case, and the split of a merged value in postsolve.
#include <gtest/gtest.h>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto duplicates = [](uint8_t negatedToo) {
    return [negatedToo](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        s.resetActiveCols();
        return s.mergeDuplicateColumns(c, h, negatedToo);
    };
};

TEST(SimplexDuplicateColumns, EqualCostsMergeAndTheMergedValueIsSplit) {
    // Columns 0 and 1 are identical (cost 1, [0, 2] and [1, 3]); column 2 differs.
    DenseLp lp{{1, 1, 3}, {0, 1, 0}, {2, 3, 4}, {{1, 1, 1}, {2, 2, 0}}, {-kInf, 0}, {10, 10}};
    Presolved p(lp);
    p.run(duplicates(0));
    const int32_t removed = p.state->colLength[0] == 0 ? 0 : 1, kept = 1 - removed;
    ASSERT_EQ(p.state->colLength[size_t(removed)], 0);
    EXPECT_DOUBLE_EQ(p.state->colLower[size_t(kept)], 1.0);
    EXPECT_DOUBLE_EQ(p.state->colUpper[size_t(kept)], 5.0);
    EXPECT_EQ(p.state->rowLength[0], 2);
    EXPECT_EQ(p.state->rowLength[1], 1);
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 2);
    std::unique_ptr<ModelResult> reduced = makeSlackBasisResult(*p.reduced, p.params);
    reduced->status = ModelStatus::Optimal;
    reduced->primal[0] = 4.0;  // the merged column keeps its place before column 2
    std::unique_ptr<ModelResult> r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[0] + r->primal[1], 4.0);
    EXPECT_DOUBLE_EQ(r->primal[size_t(removed)], lp.colUpper[size_t(removed)]);
    EXPECT_EQ(r->basis[size_t(removed)], 2);
}

TEST(SimplexDuplicateColumns, DifferentCostsFixOrProveUnboundedness) {
    // The cheaper column 0 (cost 1) and the dearer column 1 (cost 2) with lower bound -inf.
    DenseLp fix{{1, 2}, {0, -kInf}, {4, 5}, {{1, 1}}, {0}, {10}};
    Presolved p(fix);
    p.run(duplicates(0));
    EXPECT_EQ(p.state->colLength[0], 0);
    EXPECT_DOUBLE_EQ(p.state->colLower[0], 4.0);
    EXPECT_DOUBLE_EQ(p.state->rowUpper[0], 6.0);  // 10 - 4

    DenseLp unbounded{{1, 2}, {0, -kInf}, {kInf, 5}, {{1, 1}}, {0}, {10}};
    Presolved q(unbounded);
    EXPECT_THROW(q.run(duplicates(0)), PresolveDualInfeasibleException);
}

TEST(SimplexDuplicateColumns, NegatedPairsOnlyWhenAsked) {
    // Column 1 is the exact opposite of column 0, cost included.
    DenseLp lp{{1, -1, 0}, {0, 1, 0}, {2, 4, 1}, {{1, -1, 1}, {3, -3, 0}}, {0, -kInf}, {5, 6}};
    Presolved without(lp);
    const PresolveActionPtr before = without.head;
    without.run(duplicates(0));
    EXPECT_EQ(without.head, before);

    Presolved with(lp);
    with.run(duplicates(1));
    const int32_t removed = with.state->colLength[0] == 0 ? 0 : 1, kept = 1 - removed;
    ASSERT_EQ(with.state->colLength[size_t(removed)], 0);
    const double lk = lp.colLower[size_t(kept)], uk = lp.colUpper[size_t(kept)];
    const double lr = lp.colLower[size_t(removed)], ur = lp.colUpper[size_t(removed)];
    EXPECT_DOUBLE_EQ(with.state->colLower[size_t(kept)], lk - ur);
    EXPECT_DOUBLE_EQ(with.state->colUpper[size_t(kept)], uk - lr);
}

}  // namespace
