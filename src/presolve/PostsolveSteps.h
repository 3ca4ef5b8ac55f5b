#pragma once
// The undo records of presolver A, one class per kind of reduction. Each step owns its
// records; undo runs on the postsolve state (linked column storage).
#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/LpPresolver.h"

namespace Tarvo {

// Columns removed at a value: their entries and quadratic entries.
class FixedColumnsStep : public PostsolveStep {
public:
    struct FixedColumnRecord {
        int32_t column = 0;
        int32_t entryStart = 0;
        double value = 0.0;
        std::vector<int32_t> quadRows;
        std::vector<double> quadValues;
    };
    void undo(LpPresolver& state) override;

    std::vector<int32_t> entryRows;
    std::vector<double> entryValues;
    // One record per column plus a closing one holding the total entry count.
    std::vector<FixedColumnRecord> records;
};

// Columns fixed at one of their bounds, then eliminated.
class BoundFixStep : public PostsolveStep {
public:
    struct BoundFixRecord {
        double savedBound = 0.0;
        int32_t column = 0;
    };
    void undo(LpPresolver& state) override;

    std::vector<BoundFixRecord> records;
    bool atLower = true;
    std::unique_ptr<FixedColumnsStep> nested;
};

// Rows deleted with their entries; duals and statuses come from the step of the reason.
class RemovedRowsStep : public PostsolveStep {
public:
    struct RemovedRowRecord {
        double rowLower = 0.0;
        double rowUpper = 0.0;
        std::vector<int32_t> columns;
        std::vector<double> values;
        int32_t row = 0;
    };
    void undo(LpPresolver& state) override;

    std::vector<RemovedRowRecord> records;
};

class ParallelRowsStep : public PostsolveStep {
public:
    struct ParallelRowRecord {
        int32_t removedRow = 0;
        int32_t keptRow = 0;
        int32_t tightenedSide = -1;  // -1 none, 0 kept lower set, 1 kept upper set
        double ratio = 1.0;          // removed row = ratio x kept row
    };
    void undo(LpPresolver& state) override;

    std::vector<ParallelRowRecord> records;
};

struct DuplicateRowRecord {
    int32_t removedRow = 0;
    int32_t keptRow = 0;
    int32_t kind = -1;
};

// Equal and negated rows.
class DuplicateRowsStep : public PostsolveStep {
public:
    void undo(LpPresolver& state) override;
    std::vector<DuplicateRowRecord> records;
};

// Equal rows only.
class DuplicateRowsFullStep : public PostsolveStep {
public:
    void undo(LpPresolver& state) override;
    std::vector<DuplicateRowRecord> records;
};

// Multiples of equality rows subtracted from other rows to cancel entries. Per equality row:
// its right-hand side and entries, then the changed rows with their multipliers.
class RowSparsifyStep : public PostsolveStep {
public:
    struct Record {
        double rhs = 0.0;
        std::vector<int32_t> columns;  // the equality row's entries
        std::vector<double> values;
        std::vector<int32_t> rows;  // the changed rows, then the equality row
        std::vector<double> multipliers;  // one per changed row, then 0
    };
    void undo(LpPresolver& state) override;
    std::vector<Record> records;
};

// Entries g of other rows over the whole column set of a uniform equality row E·Σx = b,
// dropped with g·b/E moved into those rows' sides.
class UniformEqualityStep : public PostsolveStep {
public:
    struct Record {
        double rhs = 0.0;
        std::vector<int32_t> rows;     // the reduced rows, then the equality row
        std::vector<double> factors;   // g of each reduced row, then E
        std::vector<int32_t> columns;  // the equality row's columns in row order
    };
    void undo(LpPresolver& state) override;
    std::vector<Record> records;
};

// Multiples of a long equality row subtracted from rows of nearly the same pattern. Per pivot
// row: its right-hand side, the changed rows with the value they matched, then the pivot
// with its dominant value; only sides, activities and the pivot's dual come back.
class RowPatternStep : public PostsolveStep {
public:
    struct Record {
        double rhs = 0.0;
        std::vector<int32_t> rows;     // the changed rows, then the pivot
        std::vector<double> factors;   // the matched value of each changed row, then the pivot's
        std::vector<int32_t> columns;  // the pivot's columns
    };
    void undo(LpPresolver& state) override;
    std::vector<Record> records;
};

// Cost-free columns x_j held only by x_j - x_m >= 0 and x_o - x_j >= 0, taken out: the first
// row is emptied and freed, the second becomes x_o - x_m >= 0. The undo puts both rows back,
// sets x_j := x_m (basic) and gives both rows the dual of the rewritten one.
class OrderingChainStep : public PostsolveStep {
public:
    struct Record {
        int32_t column = 0;      // j
        int32_t lowerRow = 0;    // x_j - x_m >= 0
        int32_t upperRow = 0;    // x_o - x_j >= 0
        int32_t below = 0;       // m
        int32_t above = 0;       // o
        double lowerRowUpper = 0.0;  // the upper side of x_j - x_m >= 0 (infinite)
        double upperRowUpper = 0.0;
    };
    void undo(LpPresolver& state) override;
    std::vector<Record> records;
};

// Entries below 1e-11 in magnitude; they come back as explicit zeros.
class TinyEntriesStep : public PostsolveStep {
public:
    struct Entry {
        int32_t row;
        int32_t column;
    };
    void undo(LpPresolver& state) override;
    std::vector<Entry> entries;
};

class EmptyRowsStep : public PostsolveStep {
public:
    struct EmptyRowRecord {
        double rowLower = 0.0;
        double rowUpper = 0.0;
        int32_t row = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<EmptyRowRecord> records;
};

class EmptyColumnsStep : public PostsolveStep {
public:
    struct EmptyColumnRecord {
        double value = 0.0;
        double colLower = 0.0;
        double colUpper = 0.0;
        double cost = 0.0;
        int32_t column = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<EmptyColumnRecord> records;
};

class RowSingletonStep : public PostsolveStep {
public:
    struct RowSingletonRecord {
        double colLower = 0.0;
        double colUpper = 0.0;
        double rowLower = 0.0;
        double rowUpper = 0.0;
        double value = 0.0;
        int32_t column = 0;
        int32_t row = 0;
        uint8_t lowerChanged = 0;
        uint8_t upperChanged = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<RowSingletonRecord> records;
};

// A column of (values, row indices) copied from a storage.
struct SavedColumn {
    std::vector<double> values;
    std::vector<int32_t> rows;
    int32_t size() const { return int32_t(rows.size()); }
};

// Copies entries start .. start + count - 1, leaving out the one on skipRow (when >= 0);
// ErrorException when skipRow is not among them.
SavedColumn copyColumnWithout(const double* values, const int32_t* indices, int32_t count,
                              int32_t start, int32_t skipRow);

class DoubletonStep : public PostsolveStep {
public:
    struct DoubletonRecord {
        double keptLower = 0.0;
        double keptUpper = 0.0;
        double keptCost = 0.0;
        double eliminatedCost = 0.0;
        double rhs = 0.0;
        double keptValue = 0.0;
        double eliminatedValue = 0.0;
        SavedColumn savedColumn;
        int32_t keptColumn = 0;
        int32_t eliminatedColumn = 0;
        int32_t row = 0;
        int32_t keptLength = 0;
        int32_t eliminatedLength = 0;
        std::vector<int32_t> keptQuadRows, eliminatedQuadRows;
        std::vector<double> keptQuadValues, eliminatedQuadValues;
    };
    void undo(LpPresolver& state) override;
    std::vector<DoubletonRecord> records;
};

class TripletonStep : public PostsolveStep {
public:
    struct TripletonRecord {
        int32_t keptColumn1 = 0;
        int32_t keptColumn2 = 0;
        int32_t row = 0;
        int32_t eliminatedColumn = 0;
        double eliminatedLower = 0.0;
        double eliminatedUpper = 0.0;
        double eliminatedCost = 0.0;
        double rowLower = 0.0;
        double rowUpper = 0.0;
        double value1 = 0.0;
        double eliminatedValue = 0.0;
        double value2 = 0.0;
        SavedColumn savedColumn;
    };
    void undo(LpPresolver& state) override;
    std::vector<TripletonRecord> records;
};

class ColumnSingletonStep : public PostsolveStep {
public:
    struct ColumnSingletonRecord {
        double colLower = 0.0;
        double colUpper = 0.0;
        double rowLower = 0.0;
        double rowUpper = 0.0;
        double value = 0.0;
        int32_t column = 0;
        int32_t row = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<ColumnSingletonRecord> records;
};

class DuplicateColumnStep : public PostsolveStep {
public:
    struct DuplicateColumnRecord {
        double removedLower = 0.0;
        double removedUpper = 0.0;
        double keptLower = 0.0;
        double keptUpper = 0.0;
        int32_t removedColumn = 0;
        int32_t keptColumn = 0;
        SavedColumn entries;
    };
    void undo(LpPresolver& state) override;
    std::vector<DuplicateColumnRecord> records;
};

// A free column with a single entry removed together with its row.
class FreeColumnSingletonStep : public PostsolveStep {
public:
    struct FreeColumnSingletonRecord {
        int32_t row = 0;
        int32_t column = 0;
        double colLower = 0.0;
        double colUpper = 0.0;
        double rowLower = 0.0;
        double rowUpper = 0.0;
        std::vector<double> values;    // the row's entries, in row order
        std::vector<int32_t> columns;
        std::vector<double> oldCosts;  // empty when the cost was not shifted
    };
    void undo(LpPresolver& state) override;
    std::vector<FreeColumnSingletonRecord> records;
};

// An implied-free column substituted out through an equality row.
class ImpliedFreeColumnStep : public PostsolveStep {
public:
    struct ImpliedFreeColumnRecord {
        std::vector<double> rowLowers;
        std::vector<double> rowUppers;
        std::vector<double> coefficients;
        std::vector<int32_t> rows;
        std::vector<int32_t> rowLengths;
        std::vector<int32_t> rowColumns;
        std::vector<double> rowValues;
        std::vector<double> oldCosts;
        int32_t column = 0;
        int32_t pivotRow = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<ImpliedFreeColumnRecord> records;
};

class ZeroCostColumnStep : public PostsolveStep {
public:
    struct ZeroCostColumnRecord {
        std::vector<int32_t> rows;
        std::vector<double> savedLowers;
        std::vector<double> savedUppers;
        int32_t column = 0;
        int32_t mode = 1;  // +1 could increase freely, -1 decrease
        // The other members of the cone that was dissolved for a leading column (empty
        // otherwise): the undo keeps the column at least their Euclidean norm.
        std::vector<int32_t> coneMembers;
    };
    void undo(LpPresolver& state) override;
    std::vector<ZeroCostColumnRecord> records;
};

// Inequality rows held at a bound, turned into equalities.
class ForcedRowStep : public PostsolveStep {
public:
    struct ForcedRowRecord {
        double savedBound = 0.0;
        uint8_t upperSide = 0;
        int32_t row = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<ForcedRowRecord> records;
};

class ForcingRowStep : public PostsolveStep {
public:
    struct ForcingRowRecord {
        std::vector<int32_t> columns;     // lower group first, upper group last
        std::vector<double> savedBounds;
        std::vector<double> coefficients;
        bool atLowerActivity = false;
        int32_t row = 0;
        int32_t lowerCount = 0;
        int32_t upperCount = 0;
    };
    void undo(LpPresolver& state) override;
    std::vector<ForcingRowRecord> records;
};

}  // namespace Tarvo
