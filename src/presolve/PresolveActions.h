#pragma once
// The postsolve actions that the passes of the simplex presolver record. Each undo works
// on the postsolve workspace in the numbering of the presolved model (the renumbering
// actions, newest in the chain, restore that numbering first). A status write sets the
// low three bits of a status byte and keeps the others.
#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/PresolveAction.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/PresolveStorage.h"

namespace Tarvo {

// Rows removed with their entries; undo restores their sides and activities.
class PresolveRemovedRowsAction final : public PresolveAction {
public:
    struct RemovedRowRecord {
        double lower = 0.0;
        double upper = 0.0;
        int64_t first = 0;  // the row's entries: colIndex and value from here, `length` of them
        int32_t row = -1;   // -1: the listed row was already removed
        int32_t length = 0;
    };
    PresolveRemovedRowsAction(PresolveActionPtr previous, std::vector<RemovedRowRecord> records,
                              std::vector<int32_t> colIndex, std::vector<double> value);
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<RemovedRowRecord> records;
    // The entries of all removed rows, one after the other (one block for a pass that may
    // remove millions of rows).
    std::vector<int32_t> colIndex;
    std::vector<double> value;
};

// Columns removed at a known value (their lower bound at that moment).
class PresolveRemovedColumnsAction final : public PresolveAction {
public:
    struct RemovedColumnRecord {
        int32_t column = -1;
        int32_t start = 0;  // first saved entry; the next record's start ends them
        double value = 0.0;
        int32_t qCount = 0;
        std::vector<int32_t> qRow;
        std::vector<double> qValue;
    };
    // `records` holds one record per column plus a sentinel whose start is the entry count.
    PresolveRemovedColumnsAction(PresolveActionPtr previous, std::vector<int32_t> entryRow,
                                 std::vector<double> entryValue, std::vector<RemovedColumnRecord> records);
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()) - 1; }

    std::vector<int32_t> entryRow;
    std::vector<double> entryValue;
    std::vector<RemovedColumnRecord> records;
};

// Columns whose one bound was set to the other before their removal.
class PresolveFixedColumnsAction final : public PresolveAction {
public:
    struct FixedColumnRecord {
        double savedBound = 0.0;
        int32_t column = -1;
    };
    PresolveFixedColumnsAction(PresolveActionPtr previous, std::vector<FixedColumnRecord> records,
                               uint8_t side, PresolveActionPtr inner);
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<FixedColumnRecord> records;
    uint8_t side;  // 1: the upper bound was overwritten, 0: the lower bound
    PresolveActionPtr inner;
};

// Tiny costs, bounds and sides set to 0; nothing to undo.
class PresolveTinyValuesAction final : public PresolveAction {
public:
    explicit PresolveTinyValuesAction(PresolveActionPtr previous) : PresolveAction(std::move(previous)) {}
    void undo(PresolveProblem&) override {}
    int32_t reductionCount() const override { return 0; }
};

// Tiny matrix entries dropped; only their positions are kept.
class PresolveTinyEntriesAction final : public PresolveAction {
public:
    struct DroppedEntry {
        int32_t row;
        int32_t column;
    };
    PresolveTinyEntriesAction(PresolveActionPtr previous, std::vector<DroppedEntry> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem&) override {}
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DroppedEntry> records;
};

// Empty columns given their best values, and the column renumbering.
class EmptyColumnsAction final : public PresolveAction {
public:
    struct EmptyColumnRecord {
        double lower = 0.0;
        double upper = 0.0;
        double costSaved = 0.0;
        double value = 0.0;
        int32_t column = -1;
        double qDiagonal = 0.0;
    };
    EmptyColumnsAction(PresolveActionPtr previous, std::vector<EmptyColumnRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<EmptyColumnRecord> records;
};

// Empty rows dropped, and the row renumbering.
class EmptyRowsAction final : public PresolveAction {
public:
    struct EmptyRowRecord {
        double lower = 0.0;
        double upper = 0.0;
        int32_t row = -1;
    };
    EmptyRowsAction(PresolveActionPtr previous, std::vector<EmptyRowRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<EmptyRowRecord> records;
};

// Rows removed because another row is a multiple of them.
class PresolveDupRowFullAction final : public PresolveAction {
public:
    struct DupRowFullRecord {
        int32_t removedRow;
        int32_t keptRow;
        // -1 the kept row's sides were already the tighter ones; 0 (1) its lower (upper)
        // side came from the removed row.
        int32_t kind;
        double ratio;  // removed row = ratio x kept row
    };
    PresolveDupRowFullAction(PresolveActionPtr previous, std::vector<DupRowFullRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DupRowFullRecord> records;
};

// Rows removed because another row has the same (or exactly opposite) coefficients.
class PresolveDupRowAction2 final : public PresolveAction {
public:
    struct DupRowRecord {
        int32_t removedRow;
        int32_t keptRow;
        // -1 (-2 for an opposite row): the removed row was redundant; 0 / 1: the kept
        // row's lower / upper side came from the removed row; 2 / 3: the kept row's upper /
        // lower side came from minus the removed row's lower / upper side.
        int32_t kind;
    };
    PresolveDupRowAction2(PresolveActionPtr previous, std::vector<DupRowRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DupRowRecord> records;
};

// Columns expressed through the other column of an equality row with two entries.
class PresolveDoubletonAction final : public PresolveAction {
public:
    // The rescaled columns of a call (ascending) and their factors s_j (the reduced
    // column is s_j x_j).
    struct Rescale {
        std::vector<int32_t> columns;
        std::vector<double> factors;
    };
    // A call may record a million of these: a record holds no block of its own, the
    // eliminated columns' entries of a call lie one after another in the action's arrays.
    struct DoubletonRecord {
        double keptLower = 0.0, keptUpper = 0.0, keptCost = 0.0;  // before the substitution
        double elimLower = 0.0, elimUpper = 0.0, elimCost = 0.0;
        double rhs = 0.0;
        double keptCoef = 0.0, elimCoef = 0.0;
        int64_t entryBegin = 0;  // the eliminated column's elimLength - 1 entries outside the row
        int32_t keptColumn = -1, elimColumn = -1, row = -1;
        int32_t elimLength = 0;  // with the row's entry
        // Bit 0 (1): a_k a_e >= 0; bit 1 (2): k's lower bound came from a bound of e;
        // bit 2 (4): k's upper bound did.
        int32_t boundFlags = 0;
        // k and e were members of one cone and e left it: k stands for both, rescaled.
        uint8_t coneMerged = 0;
        int32_t entryCount() const { return elimLength - 1; }
    };
    // The eliminated columns' entries outside their rows, record after record.
    struct EntryPool {
        std::vector<double> values;
        std::vector<int32_t> rows;
    };
    // Records are written whole when they are added: their list takes no zero-filled room.
    using RecordList = EntryVector<DoubletonRecord>;
    PresolveDoubletonAction(PresolveActionPtr previous, RecordList records, EntryPool entries,
                            std::unique_ptr<Rescale> rescale)
        : PresolveAction(std::move(previous)),
          records(std::move(records)),
          entries(std::move(entries)),
          rescale(std::move(rescale)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    RecordList records;
    EntryPool entries;
    std::unique_ptr<Rescale> rescale;  // the merged cone members' kept columns, when there are any
};

// Columns expressed through a row held at one of its sides: x_e = (side - sum of the
// row's other terms) / pivot. The row's and the column's other entries are kept in the
// arrays of the list the record belongs to (SubstitutionList).
struct SubstitutionRecord {
    int32_t row = -1;
    int32_t column = -1;
    double colLowerSaved = 0.0, colUpperSaved = 0.0, colCostSaved = 0.0;
    int64_t rowFirst = 0;  // the row's entries other than the column's: rowCols/rowValues from here
    int64_t colFirst = 0;  // the column's entries other than the row's: colRows/colValues from here
    int32_t rowOthers = 0, colOthers = 0;
    double rowLowerSaved = 0.0, rowUpperSaved = 0.0;
    int32_t rowEntryCount = 0;  // with the column's entry
    int32_t colEntryCount = 0;  // with the row's entry
    int32_t sideFlag = 0;       // 0 equality row; 1 held at its upper side; 2 at its lower side
    double pivot = 0.0;
};

// Substitution records with their entries side by side in four arrays shared by the list:
// a long list of short substitutions makes a few allocations, not four per record, and
// reading the records in order reads memory in order.
struct SubstitutionList {
    EntryVector<SubstitutionRecord> records;
    EntryVector<int32_t> rowCols, colRows;
    EntryVector<double> rowValues, colValues;

    size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    // Starts a record whose entries the next addRowEntry/addColumnEntry calls give.
    void begin(SubstitutionRecord& d) const {
        d.rowFirst = int64_t(rowCols.size());
        d.colFirst = int64_t(colRows.size());
        d.rowOthers = d.colOthers = 0;
    }
    void addRowEntry(SubstitutionRecord& d, int32_t column, double value) {
        rowCols.push_back(column);
        rowValues.push_back(value);
        ++d.rowOthers;
    }
    void addColumnEntry(SubstitutionRecord& d, int32_t row, double value) {
        colRows.push_back(row);
        colValues.push_back(value);
        ++d.colOthers;
    }
    const int32_t* rowColsOf(const SubstitutionRecord& d) const { return rowCols.data() + d.rowFirst; }
    const double* rowValuesOf(const SubstitutionRecord& d) const { return rowValues.data() + d.rowFirst; }
    const int32_t* colRowsOf(const SubstitutionRecord& d) const { return colRows.data() + d.colFirst; }
    const double* colValuesOf(const SubstitutionRecord& d) const { return colValues.data() + d.colFirst; }
};

class PresolveSubstitutionAction final : public PresolveAction {
public:
    PresolveSubstitutionAction(PresolveActionPtr previous, SubstitutionList records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    SubstitutionList records;
};

// Columns with one entry expressed through their row, held at the side an optimum meets.
class PresolveSingletonSubstitutionAction final : public PresolveAction {
public:
    struct Record {
        int32_t row = -1;
        int32_t column = -1;
        double colLowerSaved = 0.0, colUpperSaved = 0.0;
        double rowLowerSaved = 0.0, rowUpperSaved = 0.0;
        uint8_t side = 0;  // 0 equality row; 1 held at its upper side; 2 at its lower side
        std::vector<double> rowValues;  // the row's entries, the column's included
        std::vector<int32_t> rowCols;
        std::vector<double> costsSaved;  // the row's columns' costs; empty when the column's was 0
    };
    PresolveSingletonSubstitutionAction(PresolveActionPtr previous, std::vector<Record> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<Record> records;
};

// Rows whose side equals an extreme activity, with the columns they fixed.
class PresolveForcingRowsAction final : public PresolveAction {
public:
    struct ForcingRowRecord {
        std::vector<double> coefficient;  // per fixed column, its coefficient in the row
        std::vector<int32_t> column;
        std::vector<double> entryValue;   // every entry of the fixed columns
        std::vector<int32_t> entryRow;
        std::vector<int32_t> entryStart;  // per column, plus the end
        std::vector<double> savedLower;
        std::vector<double> savedUpper;
        uint8_t atLowerSide = 0;  // 1: lower side = maximum activity; 0: upper = minimum
        double residualLower = 0.0;
        double residualUpper = 0.0;
        int32_t row = -1;
        std::vector<double> qValue;
        std::vector<int32_t> qRow;
        std::vector<int32_t> qStart;
    };
    explicit PresolveForcingRowsAction(PresolveActionPtr previous) : PresolveAction(std::move(previous)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<ForcingRowRecord> records;
};

// Rows with one entry turned into column bounds.
class PresolveRowSingletonAction final : public PresolveAction {
public:
    struct RowSingletonRecord {
        double oldColLower;
        double oldColUpper;
        double savedRowLower;
        double savedRowUpper;
        double coefficient;
        int32_t column;
        int32_t row;
        uint8_t lowerFromRow;
        uint8_t upperFromRow;
    };
    PresolveRowSingletonAction(PresolveActionPtr previous, std::vector<RowSingletonRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<RowSingletonRecord> records;
};

// Zero-cost columns with one entry taken out of their rows.
class PresolveColumnSingletonAction final : public PresolveAction {
public:
    struct ColumnSingletonRecord {
        double savedColLower;
        double savedColUpper;
        uint8_t colLowerFinite;
        uint8_t colUpperFinite;
        double savedRowLower;
        double savedRowUpper;
        uint8_t rowLowerFinite;
        uint8_t rowUpperFinite;
        double coefficient;
        int32_t column;
        int32_t row;
    };
    PresolveColumnSingletonAction(PresolveActionPtr previous, std::vector<ColumnSingletonRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<ColumnSingletonRecord> records;
};

// Zero-cost columns free in one direction, whose rows were removed.
class OneSidedColumnAction final : public PresolveAction {
public:
    struct OneSidedColumnRecord {
        std::vector<int32_t> rows;
        std::vector<double> rowSide;  // the row's one finite side
        std::vector<double> columnCoefficient;
        int32_t column = -1;
        int32_t rowCount = 0;
        std::vector<double> otherValue;
        std::vector<int32_t> otherStart;  // rowCount + 1 offsets
        std::vector<int32_t> otherColumn;
        int32_t direction = -1;  // -1 free to decrease, +1 free to increase
        uint8_t oppositeBoundFinite = 0;
    };
    OneSidedColumnAction(PresolveActionPtr previous, std::vector<OneSidedColumnRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<OneSidedColumnRecord> records;
};

// One-sided rows whose dual sign is settled, turned into equalities at their finite side;
// undo puts the replaced side back and moves a row status onto that side.
class TightenedRowsAction final : public PresolveAction {
public:
    struct TightenedRow {
        double oldSide = 0.0;
        uint8_t side = 0;  // 0: the lower side took the upper's value, 1: the upper side the lower's
        int32_t row = -1;
    };
    TightenedRowsAction(PresolveActionPtr previous, std::vector<TightenedRow> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<TightenedRow> records;
};

// Columns merged into an identical (or exactly negated) column; the kept column stood for
// x_k + s x_r. Undo splits the merged value between the two within their bounds.
class PresolveDupColumnAction final : public PresolveAction {
public:
    struct DupColumnRecord {
        double removedLower = 0.0;  // bounds of s x_r
        double removedUpper = 0.0;
        double keptLower = 0.0;  // the kept column's bounds before the merge
        double keptUpper = 0.0;
        int32_t removedColumn = -1;
        int32_t keptColumn = -1;
        uint8_t negated = 0;
        uint8_t coneMerged = 0;
    };
    PresolveDupColumnAction(PresolveActionPtr previous, std::vector<DupColumnRecord> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<DupColumnRecord> records;
};

// A staircase of homogeneous equality rows over free columns collapsed into its anchor
// column: every other column of the chain is a fixed multiple of the anchor.
class PresolveChainAction final : public PresolveAction {
public:
    struct ChainRecord {
        double keptLower = 0.0, keptUpper = 0.0;  // anchor bounds when recorded
        double keptCost = 0.0;                    // anchor cost before this column was folded in
        double elimCost = 0.0;
        double rowSide = 0.0;
        double keptCoef = 0.0;  // after the collapse: the row's effective anchor coefficient
        double elimCoef = 0.0;
        LineCopy elimEntries;   // the eliminated column outside the row
        int32_t keptColumn = -1, elimColumn = -1, row = -1, elimLength = 0;
    };
    // `anchorScale` is sqrt(1 + sum of squared ratios) when the anchor stands for the merged
    // cone members, else 1.
    PresolveChainAction(PresolveActionPtr previous, std::vector<ChainRecord> records, double anchorScale)
        : PresolveAction(std::move(previous)), records(std::move(records)), anchorScale(anchorScale) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<ChainRecord> records;
    double anchorScale;
};

// Pairs of opposite columns tied to an earlier pair by a zero row (+1, -1, +1, -1), merged
// into that pair; undo splits them again and gives the emptied rows their duals.
class OppositePairMergeAction final : public PresolveAction {
public:
    struct OppositePairMerge {
        double minusCost = 0.0;   // cost of minusColumn before the merge
        double plusCost = 0.0;
        LineCopy minusEntries;    // minusColumn without the linking row
        LineCopy plusEntries;
        int32_t minusColumn = -1;  // outside column with -1 in the linking row
        int32_t minusTarget = -1;  // first-pair column it merged into
        int32_t plusColumn = -1;
        int32_t plusTarget = -1;
        int32_t linkRow = -1;
        int32_t minusLength = 0, plusLength = 0;  // lengths at the merge, linking row included
    };
    OppositePairMergeAction(PresolveActionPtr previous, std::vector<OppositePairMerge> records)
        : PresolveAction(std::move(previous)), records(std::move(records)) {}
    void undo(PresolveProblem& problem) override;
    int32_t reductionCount() const override { return int32_t(records.size()); }

    std::vector<OppositePairMerge> records;
};

}  // namespace Tarvo
