// Central rows and columns by weight spreading, and the blocks of the remaining nodes.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "simplex/BlockPartition.h"

using namespace enginetest;

namespace {

TEST(FindCentralRowsAndColumns, EvenPatternsFlagNothing) {
    // Every row and column has two entries: every score is 6.
    DenseLp lp(4, 4);
    lp.a = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}};
    const auto partition = findCentralRowsAndColumns(*lp.build(), 18);
    EXPECT_TRUE(partition->linkingColumns.empty());
    EXPECT_TRUE(partition->linkingRows.empty());
    ASSERT_EQ(partition->blocks.size(), 1u);
    EXPECT_EQ(partition->blocks[0].nonzeros, 8);
    const std::vector<double> score = spreadWeights(4, 4, lp.build()->columnStarts(), lp.build()->rowIndices());
    for (double s : score) EXPECT_DOUBLE_EQ(s, 6.0);
}

TEST(FindCentralRowsAndColumns, LinkingRowAndColumnSplitTheBlocks) {
    // Two diagonal blocks joined by a dense row 4 and a dense column 6; column 7 and row 5
    // have no entries. Scores: column 6 about 9.6, row 4 about 13.5, the empty column 6,
    // every other node below 6.
    const int m = 6, n = 8;
    DenseLp lp(m, n);
    lp.a = {{1, 1, 0, 0, 0, 0, 1, 0},
            {1, 0, 1, 0, 0, 0, 1, 0},
            {0, 0, 0, 1, 1, 0, 1, 0},
            {0, 0, 0, 1, 0, 1, 1, 0},
            {1, 1, 1, 1, 1, 1, 1, 0},
            {0, 0, 0, 0, 0, 0, 0, 0}};
    const auto problem = lp.build();
    const auto partition = findCentralRowsAndColumns(*problem, 7.0);
    EXPECT_EQ(partition->linkingColumns, (std::vector<int32_t>{6}));
    EXPECT_EQ(partition->linkingRows, (std::vector<int32_t>{4}));
    // Blocks: {c0,c1,c2 | r0,r1}, {c3,c4,c5 | r2,r3}, the empty column 7, the empty row 5.
    ASSERT_EQ(partition->blocks.size(), 4u);
    EXPECT_EQ(partition->blocks[0].columns, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(partition->blocks[0].rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(partition->blocks[0].nonzeros, 4);
    EXPECT_EQ(partition->blocks[1].columns, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(partition->blocks[2].columns, (std::vector<int32_t>{7}));
    EXPECT_TRUE(partition->blocks[2].rows.empty());
    EXPECT_EQ(partition->blocks[2].nonzeros, 0);
    EXPECT_EQ(partition->blocks[3].rows, (std::vector<int32_t>{5}));
    EXPECT_TRUE(partition->blocks[3].columns.empty());
}

}  // namespace
