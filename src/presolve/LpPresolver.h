#pragma once
// The working state of presolver A: the model held twice (by columns and by rows) in
// sparse storage with spare room, bounds, costs, flags, work lists and the status word,
// together with every reduction pass. A pass takes the head of the chain of postsolve
// steps and returns the new head. The same record, built from the reduced model and its
// solution, is the postsolve state on which the steps are undone.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "model/ModelRecords.h"
#include "presolve/DependentRowSearch.h"
#include "presolve/PresolveStorage.h"

namespace Tarvo {

class ParameterTable;
class LpPresolver;

// Flag bits of colFlags and rowFlags.
namespace LineFlag {
constexpr uint8_t Queued = 1;   // already in the changed list
constexpr uint8_t Removed = 2;  // excluded from every pass
constexpr uint8_t Mark = 4;     // local to one call of a pass
}  // namespace LineFlag

// Bits of the option word.
namespace PresolveOption {
constexpr uint32_t Final = 0x1;                // set by the schedules before the closing passes
constexpr uint32_t Tighten = 0x10;             // tighten kept rows, remove quadratic columns
constexpr uint32_t KeepGoing = 0x4000;         // do not stop at an infeasibility
constexpr uint32_t Rounds = 0x10000;           // set while the round loop runs
}  // namespace PresolveOption

// One undo record of the chain. The older records hang off `next`; destroying a step
// destroys the older ones too (without undoing them).
class PostsolveStep {
public:
    PostsolveStep() = default;
    PostsolveStep(const PostsolveStep&) = delete;
    PostsolveStep& operator=(const PostsolveStep&) = delete;
    virtual ~PostsolveStep();
    // Undoes the reduction on the postsolve state.
    virtual void undo(LpPresolver& state) = 0;

    std::unique_ptr<PostsolveStep> next;
};
using StepPtr = std::unique_ptr<PostsolveStep>;

class FixedColumnsStep;

// Makes room for one more entry at the end of major vector k. False on success, true when
// even after compaction there is no room (the caller then throws NoMemoryException).
bool expandMajorVector(const MajorStorage& s, int32_t k);
// Deletes from vector `major` every entry whose minor index is marked, keeping the order of
// the others; clears those marks and sets the new length.
void compactMarkedEntries(int32_t major, uint8_t* marks, const int32_t* starts, int32_t* lengths,
                          int32_t* minorIndex, double* values);

// Shifts the finite sides of a row (an infinite side stays infinite).
inline void shiftFiniteSides(double& lower, double& upper, double delta) {
    if (lower > -kStoreInfinity) lower += delta;
    if (upper < kStoreInfinity) upper += delta;
}

// Adds c times the equality row k to row i of a row-wise storage (both sorted by column);
// positions[e] receives the place in row i of the entry that row k's entry e touched. True
// when row i needed room that could not be made.
bool addRowMultiple(const MajorStorage& rows, double* lower, double* extra, double* upper,
                    double c, double t, int32_t i, int32_t k, int32_t* positions);
// Adds c times the two-entry row k (on f and g) to row i, which holds f, with the result
// on f taken as 0. True when row i lost an entry; position receives g's place in row i.
bool addDoubletonRowMultiple(int32_t* starts, double* lower, double* extra, double* upper,
                             double* values, int32_t* minorIndex, int32_t* lengths, double c,
                             double t, int32_t f, int32_t i, int32_t k, int32_t& position);

class LpPresolver {
public:
    LpPresolver();
    ~LpPresolver();
    LpPresolver(const LpPresolver&) = delete;
    LpPresolver& operator=(const LpPresolver&) = delete;

    // ---- Lists and storage services ----
    // The column work list (one slot per column with `fillFree`, where no pass can change a
    // column, else three) and the random weights of the hashing passes.
    void allocateWorkArrays(bool fillFree);
    void collectActiveColumns();
    void collectActiveRows();
    // Frees every array but the index maps, the one part of a finished presolve state that
    // the postsolve state takes over (buildPostsolveState); the scalars stay.
    void releaseForPostsolve();
    MajorStorage columnStorage();
    MajorStorage rowStorage();
    bool hasSolution() const { return !colSolution.empty() || !rowDual.empty(); }
    bool hasStatus() const { return !basisStatus.empty(); }
    bool hasQuadratic(int32_t j) const { return !quadLength.empty() && quadLength[j] != 0; }
    bool isRemovedColumn(int32_t j) const { return anyRemoved && (colFlags[j] & LineFlag::Removed); }
    bool isRemovedRow(int32_t i) const { return anyRemoved && (rowFlags[i] & LineFlag::Removed); }
    // Cone kind of column j (0 without cone records); ErrorException outside the columns.
    int32_t coneKind(int32_t j) const;
    bool isConeMember(int32_t j) const;
    void queueColumn(int32_t j);
    void queueRow(int32_t i);
    uint8_t& colStatus(int32_t j) { return basisStatus[size_t(j)]; }
    uint8_t& rowStatus(int32_t i) { return basisStatus[size_t(origNumCols) + size_t(i)]; }
    uint8_t statusOfColumn(int32_t j) const { return basisStatus[size_t(j)] & 7; }
    uint8_t statusOfRow(int32_t i) const { return basisStatus[size_t(origNumCols) + size_t(i)] & 7; }
    void setColumnStatus(int32_t j, uint8_t code);
    void setRowStatus(int32_t i, uint8_t code);
    // Removes the entry of row i from column j (the column's last entry fills the hole).
    // Returns false when the column holds no such entry.
    bool removeColumnEntry(int32_t j, int32_t i);
    // Removes the entry of column j from row i likewise.
    bool removeRowEntry(int32_t i, int32_t j);
    // Position of row i in column j's storage, or -1.
    int32_t findInColumn(int32_t j, int32_t i) const;
    int32_t findInRow(int32_t i, int32_t j) const;
    // Appends (i, value) to column j after making room; NoMemoryException when there is none.
    void appendToColumn(int32_t j, int32_t i, double value);
    void appendToRow(int32_t i, int32_t j, double value);
    void unlinkColumn(int32_t j);
    void unlinkRow(int32_t i);

    // ---- Shared elimination primitives ----
    std::unique_ptr<FixedColumnsStep> eliminateFixedColumns(int32_t* columns, int32_t& count,
                                                            StepPtr& chain);
    StepPtr fixColumnsAtBound(int32_t* columns, int32_t count, bool atLower, StepPtr chain);
    StepPtr removeRows(const int32_t* rows, int32_t count, StepPtr chain);
    void setRowStatusFromActivity(int32_t row);
    void setColumnStatusFromValue(int32_t column);

    // ---- Passes ----
    StepPtr removeFixedColumns(StepPtr chain);
    // Whether column j, across a range of `range`, moves its rows by more than a negligible
    // share of the primal tolerance (rangeMovesRows: a tiny range under a large coefficient).
    bool movesRows(int32_t j, double range) const;
    StepPtr checkRowActivities(StepPtr chain);
    StepPtr removeParallelRows(StepPtr chain);
    StepPtr removeDuplicateRows(StepPtr chain);
    StepPtr removeDuplicateRowsFull(StepPtr chain);
    StepPtr dropTinyEntries(int32_t* columns, int32_t& count, StepPtr chain);
    StepPtr removeEmptyRows(StepPtr chain);
    StepPtr removeConicRestrictions(StepPtr chain);
    StepPtr removeEmptyColumns(const int32_t* columns, int32_t count, StepPtr chain);
    StepPtr removeRowSingletons(StepPtr chain, bool& repeat);
    StepPtr substituteDoubletonEquations(StepPtr chain);
    StepPtr substituteTripletonEquations(StepPtr chain);
    StepPtr removeColumnSingletons(StepPtr chain, bool& rowFreed);
    StepPtr removeDependentRows(StepPtr chain);
    StepPtr removeDependentRowsBatch(StepPtr chain, bool& done, int32_t& nextRow, int32_t& removed,
                                     int32_t batchLimit);
    StepPtr mergeDuplicateColumns(StepPtr chain);
    StepPtr substituteImpliedFreeColumns(StepPtr chain, int32_t& maxColumnLength, bool freeOnly);
    StepPtr substituteImpliedFreeColumnsReserved(StepPtr chain, int32_t& maxColumnLength);
    StepPtr substituteImpliedFreeColumnPairs(const int32_t* rows, const int32_t* columns,
                                             int32_t count, StepPtr chain, int32_t maxLength);
    StepPtr substituteReservedColumnPairs(const int32_t* rows, const int32_t* columns,
                                          int32_t count, StepPtr chain, int32_t maxLength);
    StepPtr fixZeroCostColumns(StepPtr chain);
    StepPtr fixDominatedColumns(StepPtr chain);
    StepPtr removeForcingRows(StepPtr chain);
    // Subtracts multiples of equality rows from rows that hold all their columns so that
    // entries cancel; adds the number of changed rows to changedCount.
    StepPtr sparsifyByEqualities(StepPtr chain, int32_t& changedCount);
    // Drops, from rows holding one common value over the whole column set of a uniform
    // equality row, those entries (their constant goes into the sides); adds the number of
    // reduced rows to reducedRows.
    StepPtr subtractUniformEqualityRows(StepPtr chain, int32_t& reducedRows);
    // Subtracts from rows of nearly the same pattern as a long equality row the multiple that
    // cancels most of their entries; `limit` bounds the pivots tried and the rows changed.
    // Adds the number of changed rows to changedRowCount.
    StepPtr matchRowPatternPairs(StepPtr chain, int32_t& changedRowCount, int32_t limit);
    // Takes cost-free columns out of ordering pairs x_m <= x_j <= x_o (when x_j's bounds
    // contain those of x_m and x_o), keeping x_m <= x_o.
    StepPtr contractOrderingChains(StepPtr chain);

    // ---- Postsolve storage (linked chains of slots) ----
    // Takes a free slot, growing the storage when none is left.
    int32_t takeSlot();
    void releaseSlot(int32_t slot);
    // Puts (row, value) at the head of column j's chain.
    void pushColumnEntry(int32_t j, int32_t row, double value);
    // Removes column j's entry on row s from its chain; nothing when there is none.
    void unlinkColumnEntry(int32_t s, int32_t j);

    // ---- Fields ----
    const ParameterTable* params = nullptr;
    int32_t numCols = 0;
    int32_t numRows = 0;
    int32_t numNonzeros = 0;
    int32_t numQuadNonzeros = 0;
    int32_t origNumCols = 0;
    int32_t origNumRows = 0;
    int32_t capacity = 0;
    double growthFactor = 2.0;
    int32_t quadCapacity = 0;

    std::vector<int32_t> colStart;  // numCols + 1; colStart[numCols] = capacity - 1
    std::vector<int32_t> colLength;
    std::vector<int32_t> colRow;
    std::vector<double> colValue;
    std::vector<double> cost;
    std::vector<double> colLower;
    std::vector<double> colUpper;
    std::vector<double> rowLower;
    std::vector<double> rowUpper;
    std::vector<int32_t> quadStart;   // quadratic models only
    std::vector<int32_t> quadLength;  // empty without a quadratic part
    std::vector<int32_t> quadRow;
    std::vector<double> quadValue;
    std::vector<ColumnCone> colCones;  // conic models only
    // Every column is a matrix-cone entry (kind 3) and locked, so no pass reads or changes
    // its record: colCones stays empty and the records are the input model's.
    bool allMatrixEntries = false;
    std::vector<int32_t> colOrigIndex;
    std::vector<int32_t> rowOrigIndex;
    double primalTolerance = 1e-6;
    double dualTolerance = 1e-6;
    double objectiveSense = 1.0;
    std::vector<double> colSolution;  // present only with a start solution
    std::vector<double> rowDual;
    std::vector<double> rowActivity;
    std::vector<double> reducedCost;
    std::vector<double> quadProduct;  // postsolve of quadratic models
    // Columns (origNumCols entries) then rows; low three bits are the basis status.
    std::vector<uint8_t> basisStatus;
    std::vector<LinkPair> colLink;  // numCols + 1, sentinel at numCols
    std::vector<LinkPair> rowLink;  // numRows + 1, sentinel at numRows
    double objectiveShift = 0.0;
    std::vector<int32_t> rowStart;  // numRows + 1; rowStart[numRows] = capacity - 1
    std::vector<int32_t> rowLength;
    std::vector<double> rowValue;
    std::vector<int32_t> rowCol;
    double tinyTolerance = 1e-6;
    int32_t presolveStatus = 0;
    int32_t roundCount = 0;
    int32_t substitutionThreshold = 3;
    std::vector<uint8_t> colFlags;
    std::vector<uint8_t> rowFlags;
    std::vector<int32_t> activeCols;
    int32_t numActiveCols = 0;
    std::vector<int32_t> changedCols;
    int32_t numChangedCols = 0;
    std::vector<int32_t> activeRows;
    int32_t numActiveRows = 0;
    std::vector<int32_t> changedRows;
    int32_t numChangedRows = 0;
    uint32_t options = 0;
    bool anyRemoved = false;
    std::vector<int32_t> colWorkInt;
    std::vector<double> randomWeights;

    // The factorisation of the dependent-row pass; the basis LU unless a test installs
    // another.
    DependentRowFactorizer dependentRowFactorizer;
    // Batch limits the dependent-row pass used, in order (for tests and statistics).
    std::vector<int32_t> dependentRowBatchLimits;

    // Postsolve role.
    // The statuses were read from an interior solution's values (not a basis): an entry near
    // a bound is not on it, so the steps that choose which of their columns or rows carries
    // a reduced cost choose by complementarity (dualShortfall) rather than by status.
    bool statusesFromValues = false;
    // How far reduced cost d of column j is from being right at the column's value: |d|
    // times the distance to the bound it pushes toward, or |d| times kStoreInfinity when that
    // bound is infinite (so that any complementarity beats a dual of the wrong sign).
    double dualShortfall(int32_t j, double d) const;
    // The same for dual y of row i at its activity.
    double rowDualShortfall(int32_t i, double y) const;
    int32_t freeHead = NO_LINK;
    int32_t linkCapacity = 0;
    std::vector<int32_t> colNext;
    std::vector<uint8_t> colPresent;
    std::vector<uint8_t> rowPresent;

    // Visits the slots of column j's chain in the postsolve storage (its first colLength[j]
    // slots); the successor is read before the visit, which may release the slot.
    template <class Visit>
    void forEachSlot(int32_t j, Visit visit) {
        int32_t slot = colStart[size_t(j)];
        const int32_t length = colLength[size_t(j)];
        for (int32_t k = 0; k < length && slot >= 0; ++k) {
            const int32_t following = colNext[size_t(slot)];
            visit(slot);
            slot = following;
        }
    }

private:
    // Shared part of the implied-free passes (plain and reserved forms).
    StepPtr substituteImpliedFree(StepPtr chain, int32_t& maxColumnLength, bool freeOnly,
                                  bool reserved);
    StepPtr substituteFreeColumnPairs(const int32_t* rows, const int32_t* columns, int32_t count,
                                      StepPtr chain, int32_t maxLength, bool reserved);
    // Shared part of the two duplicate-row passes.
    StepPtr removeDuplicateRowsImpl(StepPtr chain, bool withNegated);
};

// Logs "Unknown col cone type: <kind>" and raises ErrorException.
[[noreturn]] void unknownConeKind(int32_t kind);

}  // namespace Tarvo
