// Component search, the block builders (independent blocks, count clustering, periodic tail,
// spreading, central rows and columns) and the small-block merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"
#include "model/CompressedSparseMatrix.h"
#include "simplex/BlockPartition.h"

using namespace enginetest;

namespace {

// Column-wise matrix from dense rows; entries given as -0.0 are stored as explicit zeros.
std::unique_ptr<CompressedSparseMatrix> sparse(const std::vector<std::vector<double>>& rows) {
    const int32_t m = int32_t(rows.size()), n = int32_t(rows[0].size());
    std::vector<double> values;
    std::vector<int32_t> index, starts{0};
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) {
            const double v = rows[size_t(i)][size_t(j)];
            if (v != 0.0 || std::signbit(v)) {
                values.push_back(v);
                index.push_back(i);
            }
        }
        starts.push_back(int32_t(values.size()));
    }
    return CompressedSparseMatrix::fromArrays(m, n, int32_t(values.size()), values.data(), index.data(), starts.data());
}

// Scenario matrix: `head` first-stage columns in every row, then `scenarios` copies of a 2 x 3 block.
std::vector<std::vector<double>> twoStage(int head, int scenarios) {
    const int m = 2 * scenarios, n = head + 3 * scenarios;
    std::vector<std::vector<double>> a(size_t(m), std::vector<double>(size_t(n), 0.0));
    for (int s = 0; s < scenarios; ++s)
        for (int r = 0; r < 2; ++r) {
            auto& row = a[size_t(2 * s + r)];
            for (int h = 0; h < head; ++h) row[size_t(h)] = 1.0;
            row[size_t(head + 3 * s)] = 1.0;
            row[size_t(head + 3 * s + 1 + r)] = 2.0;
        }
    return a;
}

TEST(CollectComponent, EmptyColumnAloneAndExplicitZeroJoinsNothing) {
    // Column 1 is empty; column 2 holds only an explicit zero in row 0.
    const auto a = sparse({{1, 0, -0.0}, {1, 0, 0}});
    const auto at = CompressedSparseMatrix::transpose(*a);
    std::vector<int32_t> labels(5, 0);
    const auto first = collectComponent(0, *a, *at, labels);
    EXPECT_EQ(first.columns, (std::vector<int32_t>{0}));
    EXPECT_EQ(first.rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(first.nonzeros, 2);
    for (int32_t column : {1, 2}) {
        const auto alone = collectComponent(column, *a, *at, labels);
        EXPECT_EQ(alone.columns, (std::vector<int32_t>{column}));
        EXPECT_TRUE(alone.rows.empty());
        EXPECT_EQ(alone.nonzeros, 0);
    }
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 2, 3, 1, 1}));
    // The explicit zero counts in the spreading lengths: row 0 has two stored entries, so the
    // first sweep gives column 0 the weight 1/2 + 1 and column 2 the weight 1/2.
    const std::vector<double> score = spreadWeights(3, 2, a->columnStarts.data(), a->rowIndices.data());
    const std::vector<double> alone = spreadWeights(2, 2, a->columnStarts.data(), a->rowIndices.data());
    EXPECT_NE(score[0], alone[0]);
}

TEST(BuildIndependentBlocks, FractionsOneSetNothingAsideAndSmallModelsGiveNothing) {
    DenseLp lp(3, 4);
    lp.a = {{1, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    auto partition = buildIndependentBlocks(*lp.build(), 1.0, 1.0);
    ASSERT_TRUE(partition);
    EXPECT_TRUE(partition->linkingColumns.empty());
    EXPECT_TRUE(partition->linkingRows.empty());
    ASSERT_EQ(partition->blocks.size(), 2u);  // everything joined by row 1, plus the empty row 2
    EXPECT_EQ(partition->blocks[0].nonzeros, 6);
    EXPECT_EQ(partition->blocks[1].rows, (std::vector<int32_t>{2}));
    // Row 1 is denser than half of the columns and column 0 than half of the rows.
    partition = buildIndependentBlocks(*lp.build(), 0.5, 0.5);
    EXPECT_EQ(partition->linkingRows, (std::vector<int32_t>{1}));
    EXPECT_EQ(partition->linkingColumns, (std::vector<int32_t>{0, 1}));
    DenseLp narrow(1, 4);
    narrow.a = {{1, 1, 1, 1}};
    EXPECT_FALSE(buildIndependentBlocks(*narrow.build(), 1.0, 1.0));
}

TEST(MergeSmallBlocks, GathersSmallBlocksAndLeavesEmptyOnesAlone) {
    BlockPartition partition;
    for (int32_t k = 0; k < 5; ++k) partition.addBlock({{k}, {k}, 1});  // small: 1 x 1
    partition.addBlock({{10}, {}, 0});                                   // no rows
    partition.addBlock({{}, {20}, 0});                                   // no columns
    partition.addBlock({{30, 31, 32}, {30}, 3});                         // 3 columns: not small
    partition.mergeSmallBlocks(4, 3);
    // Accumulators of 3 columns from five 1 x 1 blocks: one full, one remainder of 2.
    int merged = 0, remainder = 0, untouched = 0;
    for (const auto& block : partition.blocks) {
        if (block.columns.size() == 3 && block.rows.size() == 3) {
            ++merged;
            EXPECT_EQ(block.nonzeros, 3);
        } else if (block.columns.size() == 2 && block.rows.size() == 2) ++remainder;
        else ++untouched;
    }
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(remainder, 1);
    EXPECT_EQ(untouched, 3);
    EXPECT_EQ(partition.blocks.size(), 5u);
}

TEST(FindCentralRowsAndColumns, ArrowMatrixFlagsTheDenseRow) {
    // Diagonal plus a full last row.
    const int n = 12;
    DenseLp lp(n + 1, n);
    for (int j = 0; j < n; ++j) lp.a[size_t(j)][size_t(j)] = lp.a[size_t(n)][size_t(j)] = 1.0;
    const auto partition = findCentralRowsAndColumns(*lp.build(), 18);
    EXPECT_EQ(partition->linkingRows, (std::vector<int32_t>{n}));
    EXPECT_TRUE(partition->linkingColumns.empty());
    EXPECT_EQ(partition->blocks.size(), size_t(n));
}

TEST(FindLinkingColumns, SetsAsideTheDenseClusterOfAtMostAThird) {
    // n = 9: three dense columns over 6 rows, six columns with one entry each.
    std::vector<std::vector<double>> rows(6, std::vector<double>(9, 0.0));
    for (int i = 0; i < 6; ++i) {
        rows[size_t(i)][size_t(3 + i)] = 1.0;
        for (int j = 0; j < 3; ++j) rows[size_t(i)][size_t(j)] = 1.0;
    }
    auto a = sparse(rows);
    auto partition = findLinkingColumns(*a, *CompressedSparseMatrix::transpose(*a));
    ASSERT_TRUE(partition);
    std::vector<int32_t> linking = partition->linkingColumns;
    std::sort(linking.begin(), linking.end());
    EXPECT_EQ(linking, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(partition->blocks.size(), 6u);
    // Four dense columns would be more than a third.
    for (int i = 0; i < 6; ++i) rows[size_t(i)][3] = 1.0;
    a = sparse(rows);
    EXPECT_FALSE(findLinkingColumns(*a, *CompressedSparseMatrix::transpose(*a)));
    // A transposed copy that does not match gives nothing.
    EXPECT_FALSE(findLinkingColumns(*a, *a));
}

TEST(FindBlockPartitionWithLinking, FindsTheHeadOfAScenarioMatrixButNotOfAPeriodicOne) {
    auto a = sparse(twoStage(2, 6));  // 2 head columns, 6 scenarios of 3 columns: n = 20
    auto partition = findBlockPartitionWithLinking(*a, *CompressedSparseMatrix::transpose(*a));
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->linkingColumns, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(partition->blocks.size(), 6u);
    EXPECT_EQ(partition->blocks[0].columns.size(), 3u);
    EXPECT_EQ(partition->blocks[0].rows.size(), 2u);
    a = sparse(twoStage(0, 6));  // no head: the whole sequence is periodic
    EXPECT_FALSE(findBlockPartitionWithLinking(*a, *CompressedSparseMatrix::transpose(*a)));
}

TEST(FindLinkingColumnsBySpreading, FlagsTheColumnsSharedByManyRows) {
    // Column 0 in every row; each of the 6 rows has four columns of its own.
    std::vector<std::vector<double>> rows(6, std::vector<double>(25, 0.0));
    for (int i = 0; i < 6; ++i) {
        rows[size_t(i)][0] = 1.0;
        for (int k = 1; k <= 4; ++k) rows[size_t(i)][size_t(4 * i + k)] = 1.0;
    }
    auto a = sparse(rows);
    const auto partition = findLinkingColumnsBySpreading(*a, *CompressedSparseMatrix::transpose(*a));
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->linkingColumns, (std::vector<int32_t>{0}));
    EXPECT_TRUE(partition->linkingRows.empty());
    EXPECT_EQ(partition->blocks.size(), 6u);
}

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
