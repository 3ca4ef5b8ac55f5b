#pragma once
// Blocks of the constraint matrix: groups of columns and rows connected through non-zero
// entries once some linking columns and rows are set aside.
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

class CompressedSparseMatrix;
class ProblemData;

struct BlockPartition {
    struct Block {
        std::vector<int32_t> columns;  // in the order the search reached them
        std::vector<int32_t> rows;
        int32_t nonzeros = 0;          // entries between the block's columns and rows
    };

    void addBlock(Block block) { blocks.push_back(std::move(block)); }

    // Gathers blocks with at least one column and one row, fewer than columnLimit columns and
    // fewer than rowLimit rows into accumulated blocks of at least columnLimit columns or
    // rowLimit rows (plus one remainder); other blocks stay. The block order changes.
    void mergeSmallBlocks(int32_t rowLimit, int32_t columnLimit);

    // Renumbers the model so that the linking columns come first (ascending), then the other
    // columns, and the rows of blocks without columns first (ascending), then the other rows;
    // other columns and rows keep their relative order. Fills the caller's order arrays
    // (new -> old, m and n entries) and rewrites every index of the partition into the new
    // numbering. False, with the partition unchanged, when a linking column or a column-less
    // block row is listed twice or out of range.
    bool bringLinkingToFront(int32_t m, int32_t* rowOrder, int32_t n, int32_t* columnOrder);

    // Renumbers the model into block order: the linking columns first (in list order), then
    // the rows of column-less blocks of exactly one row, then block after block (in partition
    // order) its columns and its rows, each in list order. Column-less blocks of other sizes
    // are passed over. Fills the caller's order arrays (new -> old, m and n entries) and
    // rewrites every index of the partition (the linking list becomes 0 ... L-1). False when
    // a block has columns but no rows or the numbering does not cover the model once; the
    // partition is then unchanged.
    bool orderByBlocks(int32_t m, int32_t* rowOrder, int32_t n, int32_t* columnOrder);

    std::vector<Block> blocks;
    std::vector<int32_t> linkingColumns;
    std::vector<int32_t> linkingRows;

private:
    // Rewrites every index of the partition through the old -> new maps.
    void renumberAll(const std::vector<int32_t>& newColumn, const std::vector<int32_t>& newRow);
};

// The connected component of node `start` (column j < n, row i as n + i) among the nodes
// labelled 0, through entries that are non-zero (NaN and explicit zeros join nothing); every
// node reached gets the label start + 1. `a` is column-wise, `at` its row-wise copy.
BlockPartition::Block collectComponent(int32_t start, const CompressedSparseMatrix& a,
                                       const CompressedSparseMatrix& at, std::vector<int32_t>& labels);

// Columns with more than m * columnFraction non-zero entries and rows with more than
// n * rowFraction are set aside; the rest forms the blocks. Nothing for n < 2 or m < 2.
std::unique_ptr<BlockPartition> buildIndependentBlocks(const ProblemData& problem, double columnFraction,
                                                       double rowFraction);

// The builders below take the column-wise matrix and its row-wise copy and return nothing
// unless the copy matches (m columns, n rows), n >= 3 and m >= 2, or the structure does not fit.

// Sets aside the denser of two clusters of column counts (at most a third of the columns).
std::unique_ptr<BlockPartition> findLinkingColumns(const CompressedSparseMatrix& a, const CompressedSparseMatrix& at);

// Sets aside the head of columns in front of a periodic tail of identical blocks (at most a
// third of the columns); nothing when the whole sequence is periodic.
std::unique_ptr<BlockPartition> findBlockPartitionWithLinking(const CompressedSparseMatrix& a,
                                                              const CompressedSparseMatrix& at);

// Sets aside the columns whose spread score exceeds 4.5.
std::unique_ptr<BlockPartition> findLinkingColumnsBySpreading(const CompressedSparseMatrix& a,
                                                              const CompressedSparseMatrix& at);

// Six sweeps of weight spreading over the row-column graph from the column-wise pattern
// (n columns, m rows); returns the n + m accumulated scores, columns first.
std::vector<double> spreadWeights(int32_t n, int32_t m, const int32_t* columnStarts, const int32_t* rowIndices);

// Columns and rows whose spread score exceeds the threshold are set aside as linking; the
// other nodes form the blocks. Always returns a partition.
std::unique_ptr<BlockPartition> findCentralRowsAndColumns(const ProblemData& problem, double threshold);

}  // namespace Tarvo
