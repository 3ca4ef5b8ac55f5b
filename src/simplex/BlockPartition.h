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

    std::vector<Block> blocks;
    std::vector<int32_t> linkingColumns;
    std::vector<int32_t> linkingRows;
};

// The connected component of node `start` (column j < n, row i as n + i) among the nodes
// labelled 0, through entries that are non-zero (NaN and explicit zeros join nothing); every
// node reached gets the label start + 1. `a` is column-wise, `at` its row-wise copy.
BlockPartition::Block collectComponent(int32_t start, const CompressedSparseMatrix& a,
                                       const CompressedSparseMatrix& at, std::vector<int32_t>& labels);

// Six sweeps of weight spreading over the row-column graph from the column-wise pattern
// (n columns, m rows); returns the n + m accumulated scores, columns first.
std::vector<double> spreadWeights(int32_t n, int32_t m, const int32_t* columnStarts, const int32_t* rowIndices);

// Columns and rows whose spread score exceeds the threshold are set aside as linking; the
// other nodes form the blocks. Always returns a partition.
std::unique_ptr<BlockPartition> findCentralRowsAndColumns(const ProblemData& problem, double threshold);

}  // namespace Tarvo
