#pragma once
// The dual crash of the dual branch: columns sorted into seven buckets by bounds, cost and
// length; a starting basis in which chosen columns replace the slacks of chosen rows, kept
// triangular and built so that the columns' reduced costs can be made zero without lowering
// the dual objective; and the optional per-variable weights that the dual ratio test reads.
//
// Buckets: 0 free; 1 zero cost; 2 cost pushing toward an infinite bound; 3 other; 4 long
// (more entries than the long-column setting); 5 large cost pushing away from a finite bound;
// 6 nearly fixed.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tarvo {

class ParameterTable;
class ProblemData;

struct ColumnBuckets {
    static constexpr int32_t kBucketCount = 7;

    // Classes -1, priorities 0; the cost range and the wrong-sign count of the problem.
    static std::unique_ptr<ColumnBuckets> create(const ProblemData& problem, const ParameterTable& params);
    // Classifies every column with the large-cost threshold x (counters cleared first).
    void classify(const ProblemData& problem, const ParameterTable& params, double threshold);
    // Classifies (with a lowered threshold when bucket 5 stays small) and sets the priorities:
    // 10 per bucket, a cost share inside buckets 2 and 3, and a small random tie-break.
    void assignPriorities(const ProblemData& problem, const ParameterTable& params);
    // Counts the assigned columns per bucket and their shares.
    void recordAssignment(const std::vector<uint8_t>& assignedColumns);
    // The keep test of the crash mode -1: false when the crash should be dropped.
    bool keepCrash(const ParameterTable& params) const;

    std::vector<int32_t> bucket;
    std::vector<double> priority;
    int32_t columnsPerBucket[kBucketCount] = {};
    int32_t assignedPerBucket[kBucketCount] = {};
    double assignedShare[kBucketCount] = {};
    int32_t n = 0, m = 0;
    double assignedRowShare = 0.0;
    int32_t assignedCount = 0;
    double largestCost = 0.0, smallestCost = 0.0;
    int32_t wrongSignCount = 0;
    bool manyWrongSign = false;
};

struct CrashCandidate {
    int32_t column;
    int32_t bucket;
    double priority;
};

// Columns of buckets 1 to 4 (and 5 when many columns have a wrong-sign cost) by ascending
// priority; the priorities are assigned first.
void buildCrashCandidates(std::vector<CrashCandidate>& candidates, ColumnBuckets& buckets, const ProblemData& problem,
                          const ParameterTable& params);

// The position (in the column-wise arrays) of the column's largest entry, the first on ties;
// -1 for an empty column or one that touches an assigned row.
int32_t choosePivotEntry(int32_t column, const ProblemData& problem, const std::vector<uint8_t>& assignedRows);

// Each candidate whose pivot entry is large enough takes its row.
void plainCrash(const std::vector<CrashCandidate>& candidates, const ProblemData& problem, const ParameterTable& params,
                std::vector<uint8_t>& assignedRows, std::vector<uint8_t>& assignedColumns);

// The dual crash: a candidate takes its pivot row when the dual objective gain of zeroing
// its reduced cost (through the assigned columns reached from that row) is large enough.
// `visited` is the stage's running count of visited columns, which bounds the whole search.
void dualCrashSearch(const std::vector<CrashCandidate>& candidates, ProblemData& problem, const ParameterTable& params,
                     std::vector<uint8_t>& assignedRows, std::vector<uint8_t>& assignedColumns, int64_t& visited);

// The weights of weight mode 1 (sparse rows) or 2 (buckets; null buckets count as
// unclassified), n + m entries; none for mode 0 or when mode 1 does not apply.
std::optional<std::vector<double>> computeColumnWeights(ProblemData& problem, const ParameterTable& params,
                                                        const ColumnBuckets* buckets);

}  // namespace Tarvo
