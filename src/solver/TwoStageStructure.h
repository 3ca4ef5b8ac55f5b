#pragma once
// Two-stage structure of a linear program: a few first-stage columns and rows, followed by K
// blocks of identical shape (n2 columns, m2 rows each) that are tied together only through
// the first-stage columns:
//
//                first stage   block 0   block 1   ...
//   first stage      A            0         0
//   block 0          T0           W         0
//   block 1          T1           0         W
//
// The blocks agree in their coefficients W, their column structure and column bounds; the
// coupling T, the costs and the finite row bounds may differ. This header holds the shape and
// similarity records, the renumbering of a model into that order, the comparison of the
// blocks, and the stage problems that the decomposed solves cut out of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tarvo {

class ModelResult;
class ProblemData;
struct BlockPartition;

// Sizes of a first-stage-first model of identical blocks: n = n1 + K n2, m = m1 + K m2, and
// block k holds columns [n1 + k n2, n1 + (k+1) n2) and rows [m1 + k m2, m1 + (k+1) m2).
struct BlockShape {
    int32_t leadingColumns = 0;   // n1
    int32_t leadingRows = 0;      // m1
    int32_t columnsPerBlock = 0;  // n2
    int32_t rowsPerBlock = 0;     // m2
    int32_t blockCount = 0;       // K
};

// What the blocks share beyond their structure, and two entry counts.
struct BlockSimilarity {
    uint8_t sameObjective = 1;   // every block's costs equal block 0's
    uint8_t sameRowLower = 1;    // every block's finite row lower bounds equal block 0's
    uint8_t sameRowUpper = 1;    // the same for the upper bounds
    int32_t masterNonzeros = 0;  // entries of the first-stage columns in the first-stage rows
    int32_t blockNonzeros = 0;   // entries in the columns of one block
};

// Two values of blocks agree when |x - y| <= |x| 1e-13 + 1e-13, x the later block's.
inline bool sameBlockValue(double x, double y) {
    const double d = x - y;
    return (d < 0 ? -d : d) <= (x < 0 ? -x : x) * 1e-13 + 1e-13;
}

// The shape a partition claims (indices already in the first-stage-first numbering): blocks
// are labelled by their column and row ranges, which must not overlap another block's; the
// first labelled column and row end the first stage. None with fewer than max(1, minBlocks)
// blocks, or when the sizes do not divide evenly.
std::optional<BlockShape> findBlockShape(const BlockPartition& partition, int32_t m, int32_t n, int32_t minBlocks);

// Checks that every block repeats block 0's structure, coefficients and column bounds and
// that block columns have entries only in their own block's rows; none otherwise.
std::optional<BlockSimilarity> compareBlocks(const ProblemData& problem, const BlockShape& shape);

// A copy in which new row i is old row rowOrder[i] and new column j old column
// columnOrder[j], each column's entries sorted by their new rows; none unless the problem
// has exactly m rows and n columns.
std::unique_ptr<ProblemData> permuteProblem(const ProblemData& problem, int32_t m, const int32_t* rowOrder, int32_t n,
                                            const int32_t* columnOrder);

// Columns [first, last) of the problem and rows [rowOffset, rowOffset + rows) as a new
// problem (rows renumbered from 0): costs and bounds copied, entries of those rows kept in
// storage order, then `freeColumns` columns with cost 0, free bounds and no entries.
std::unique_ptr<ProblemData> cutOutProblem(const ProblemData& problem, int32_t first, int32_t last, int32_t rowOffset,
                                           int32_t rows, int32_t freeColumns);

// Block 0 as a problem of its own, its rows numbered from 0.
std::unique_ptr<ProblemData> buildBlockTemplate(const ProblemData& problem, const BlockShape& shape,
                                                const BlockSimilarity& similarity);

// The first stage with the first `explicitBlocks` blocks stated in full, followed by
// `cutGroups` free cut columns of cost 0 without entries. Minimisation, constant 0.
std::unique_ptr<ProblemData> buildMasterProblem(const ProblemData& problem, const BlockShape& shape,
                                                const BlockSimilarity& similarity, int32_t cutGroups,
                                                int32_t explicitBlocks = 0);

// Subtracts from the finite row bounds the contribution of the problem's first `count`
// columns at values[0, count); infinite bounds (beyond 1e100) stay.
void subtractFirstStage(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                        int32_t count, const double* values);

// The problem's row bounds less the contribution of its first `count` columns at the values
// result.primal[0, count); infinite bounds stay infinite.
void secondStageRowBounds(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                          int32_t count, const ModelResult& result);

}  // namespace Tarvo
