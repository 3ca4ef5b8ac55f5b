#pragma once
// The postsolve actions that presolver C's passes record. Each undo works on the postsolve
// record in the numbering of the model the state was built from (the compactions, newest in
// the chain, restore that numbering first) and visits its own records newest first. A
// status write sets the low three bits of a status byte and keeps the others.
#include <cstdint>
#include <vector>

#include "presolve/PresolveLineStorage.h"
#include "presolve/PresolverC.h"

namespace Tarvo {
namespace Tarvo018 {

// Columns removed at a known value (their lower bound at that moment).
class PresolveRemoveColumnsAction0 final : public PresolveActionC {
public:
    struct Record {
        int32_t column = -1;
        int32_t firstEntry = 0;  // the next record's firstEntry ends the column's entries
        double value = 0.0;
        int32_t qpCount = 0;
        std::vector<int32_t> qpIndex;
        std::vector<double> qpValue;
    };
    // `records` holds one record per column plus an end record whose firstEntry is the
    // number of entries.
    PresolveRemoveColumnsAction0(PresolveActionPtr previous, std::vector<int32_t> entryRows,
                                 std::vector<double> entryValues, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()) - 1; }

    std::vector<int32_t> entryRows;
    std::vector<double> entryValues;
    std::vector<Record> records;
};

// Columns whose one bound was set to the other before their removal; the removal action of
// the same columns lives inside it.
class PresolveFixColumnsAction0 final : public PresolveActionC {
public:
    struct Record {
        double overwritten = 0.0;
        int32_t column = -1;
    };
    PresolveFixColumnsAction0(PresolveActionPtr previous, std::vector<Record> records, bool atLower,
                              PresolveActionPtr inner);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
    uint8_t atLower = 1;
    PresolveActionPtr inner;  // a PresolveRemoveColumnsAction0 with an empty previous head
};

// Rows taken out with their entries; undo restores bounds and activities.
class PresolveRemoveRowsAction0 final : public PresolveActionC {
public:
    struct Record {
        double lower = 0.0;
        double upper = 0.0;
        std::vector<int32_t> columns;
        std::vector<double> values;
        int32_t row = -1;
        int32_t count = 0;
    };
    PresolveRemoveRowsAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Empty rows squeezed out of the row numbering.
class PresolveEmptyRowsAction0 final : public PresolveActionC {
public:
    struct Record {
        double lower = 0.0;
        double upper = 0.0;
        int32_t row = -1;  // in the numbering before the squeeze
    };
    PresolveEmptyRowsAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Tiny entries deleted from both copies; nothing to undo.
class PresolveTinyEntriesAction final : public PresolveActionC {
public:
    struct Record {
        int32_t row = -1;
        int32_t column = -1;
    };
    PresolveTinyEntriesAction(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver&) override {}
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Empty columns fixed and squeezed out of the column numbering.
class PresolveEmptyColumnsAction final : public PresolveActionC {
public:
    struct Record {
        double lower = 0.0;
        double upper = 0.0;
        double cost = 0.0;  // before the pass set it to 0
        double value = 0.0;
        int32_t column = -1;  // in the numbering before the squeeze
    };
    PresolveEmptyColumnsAction(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Rows of one entry turned into column bounds.
class PresolveRowSingletonAction final : public PresolveActionC {
public:
    struct Record {
        double colLower = 0.0;  // before the pass
        double colUpper = 0.0;
        double rowLower = 0.0;
        double rowUpper = 0.0;
        double coef = 0.0;
        int32_t column = -1;
        int32_t row = -1;
        uint8_t lowerTightened = 0;
        uint8_t upperTightened = 0;
    };
    PresolveRowSingletonAction(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Rows whose bound equals an extreme activity, with the columns they forced.
class PresolveForcingRowAction final : public PresolveActionC {
public:
    struct Record {
        std::vector<int32_t> columns;     // fixed at lower first, fixed at upper last
        std::vector<double> savedBounds;  // the bound that fixing overwrote
        std::vector<double> coefs;
        uint8_t atMax = 0;  // the row's lower bound equals its largest activity
        int32_t row = -1;
        int32_t numAtLower = 0;
        int32_t numAtUpper = 0;
    };
    explicit PresolveForcingRowAction(PresolveActionPtr previous);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Zero-cost columns of one entry moved into their row's bounds.
class PresolveColSingletonAction final : public PresolveActionC {
public:
    struct Record {
        double colLower = 0.0;
        double colUpper = 0.0;
        double rowLower = 0.0;  // before the pass
        double rowUpper = 0.0;
        double coef = 0.0;
        int32_t column = -1;
        int32_t row = -1;
    };
    PresolveColSingletonAction(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Equal and opposite row pairs merged by the opening duplicate-row pass. Codes: -1 nothing
// moved, 0 the kept row took the removed row's lower bound, 1 its upper bound; -2 opposite
// rows, nothing moved; 2 the kept row's upper became minus the removed row's lower, 3 its
// lower minus the removed row's upper.
class PresolveDupRowAction20 final : public PresolveActionC {
public:
    struct Record {
        int32_t removed = -1;
        int32_t kept = -1;
        int32_t code = -1;
    };
    PresolveDupRowAction20(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// A merged pair of equal (ratio 1) or parallel rows: removed row = ratio x kept row. Codes:
// -1 no bound moved, 0 the kept row's lower bound moved, 1 its upper bound.
struct DupRowRecord {
    int32_t removed = -1;
    int32_t kept = -1;
    int32_t code = -1;
    double ratio = 1.0;
};
// Undo of the merged row pairs, records newest first.
void undoRowPairs(const std::vector<DupRowRecord>& records, LpPostsolver& record);

// Equal rows merged by the duplicate-row pass of the rounds.
class PresolveDupRowValueAction0 final : public PresolveActionC {
public:
    PresolveDupRowValueAction0(PresolveActionPtr previous, std::vector<DupRowRecord> records);
    void undo(LpPostsolver& record) override { undoRowPairs(records, record); }
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DupRowRecord> records;
};

// Parallel rows merged by the parallel-row pass.
class PresolveDupRowFullAction0 final : public PresolveActionC {
public:
    PresolveDupRowFullAction0(PresolveActionPtr previous, std::vector<DupRowRecord> records);
    void undo(LpPostsolver& record) override { undoRowPairs(records, record); }
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DupRowRecord> records;
};

// Columns with equal entries and costs merged into one column with summed bounds.
class PresolveDupColAction0 final : public PresolveActionC {
public:
    struct Record {
        double removedLower = 0.0;
        double removedUpper = 0.0;
        double keptLower = 0.0;
        double keptUpper = 0.0;
        int32_t removed = -1;
        int32_t kept = -1;
        LineCopy removedColumn;  // the removed column's entries (values, then rows)
        int32_t count = 0;
    };
    PresolveDupColAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Free column singletons (implied free in their only row) substituted out with their row.
class PresolveFreeColSingletonAction0 final : public PresolveActionC {
public:
    struct Record {
        int32_t row = -1;
        int32_t column = -1;
        double colLower = 0.0, colUpper = 0.0, rowLower = 0.0, rowUpper = 0.0;
        std::vector<double> values;    // the row's entries before the substitution
        std::vector<int32_t> columns;
        std::vector<double> savedCosts;  // costs of the row's columns; empty when the column's cost was 0
        int32_t count = 0;
    };
    PresolveFreeColSingletonAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Implied-free columns substituted out through an equality (pivot) row: every other row of
// the column received the multiple of the pivot row that cancels the column.
class PresolveColSubstitutionAction0 final : public PresolveActionC {
public:
    struct Record {
        std::vector<double> savedLower, savedUpper;  // bounds of the column's rows, column order
        std::vector<double> colValues;
        std::vector<int32_t> colRows;
        std::vector<double> pivotValues;
        std::vector<int32_t> pivotColumns;
        std::vector<double> savedCosts;  // of the pivot row's columns; empty when the cost stayed
        int32_t column = -1;
        int32_t pivotRow = -1;
    };
    PresolveColSubstitutionAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Zero-cost columns unbounded in the direction every row lets them move: their rows were
// removed, and the undo gives the column the value that satisfies all of them.
class PresolveZeroCostColumnAction0 final : public PresolveActionC {
public:
    struct Record {
        std::vector<int32_t> rows;
        std::vector<double> bounds;      // the row's finite bound before the pass
        std::vector<uint8_t> kinds;      // 1: the bound is the lower one, 0: the upper one
        std::vector<double> coefficients;
        int32_t column = -1;
        int32_t count = 0;
        int32_t direction = 1;  // +1: the column may grow, -1: it may shrink
    };
    PresolveZeroCostColumnAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// One-sided rows that some optimal solution holds tight, made equalities.
class PresolveForcedRowAction0 final : public PresolveActionC {
public:
    struct Record {
        double oldBound = 0.0;  // the replaced bound
        uint8_t which = 0;      // 0: the lower bound was replaced, 1: the upper bound
        int32_t row = -1;
    };
    PresolveForcedRowAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Equality rows G x_k + H x_e = b: x_e written through x_k and substituted out.
class PresolveDoubletonAction0 final : public PresolveActionC {
public:
    // Bits of boundOrigin.
    static constexpr int32_t kSameSign = 1, kLowerFromEliminated = 2, kUpperFromEliminated = 4;
    struct Record {
        double keptLower = 0.0, keptUpper = 0.0, keptCost = 0.0, eliminatedCost = 0.0;
        double rhs = 0.0, keptCoef = 0.0, eliminatedCoef = 0.0;
        LineCopy otherEntries;  // column e's entries outside the row
        int32_t kept = -1, eliminated = -1, row = -1;
        int32_t eliminatedCount = 0;
        int32_t boundOrigin = 0;
    };
    PresolveDoubletonAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Equality rows c x_p + d x_e + f x_q = b whose column e is implied free by p and q.
class PresolveTripletonAction0 final : public PresolveActionC {
public:
    struct Record {
        int32_t p = -1, q = -1, row = -1, e = -1;
        double eliminatedLower = 0.0, eliminatedUpper = 0.0, eliminatedCost = 0.0;
        double rowLower = 0.0, rowUpper = 0.0;
        double c = 0.0, d = 0.0, f = 0.0;
        std::vector<double> values;  // every entry of column e, the row included
        std::vector<int32_t> rows;
    };
    PresolveTripletonAction0(PresolveActionPtr previous, std::vector<Record> records);
    void undo(LpPostsolver& record) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

}  // namespace Tarvo018
}  // namespace Tarvo
