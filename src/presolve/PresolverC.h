#pragma once
// Face of presolver C, the second presolver of the simplex flows: its working state (the
// model held by columns and by rows with room for fill-in, lists, marks and work arrays),
// the postsolve record sized for the original model, the passes, and the reduced model.
// Every pass takes the head of the postsolve chain (presolver B's shared actions) and
// returns the new head; a proved infeasibility or unboundedness is a bit of `status`, not
// an exception. Infinite bounds are stored as +-DBL_MAX (kStoreInfinity).
#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/PresolveAction.h"
#include "presolve/PresolveStorage.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class PresolveProblem;
class ProblemData;

namespace Tarvo018 {

class LpPostsolver;

// Switches and limits handed to every pass.
struct PresolveOptionsC {
    int32_t substitutionBudget = 3;
    double fillRatio = 2.0 / 3.0;
    double fillRatioFree = 0.66;
    uint8_t enableImpliedFree = 1;
    uint8_t enableForcingRows = 1;
    uint8_t enableDoubletons = 1;
    uint8_t enableTripletons = 1;
    uint8_t enableSingletons = 1;
    uint8_t enableDominated = 1;
};

// Base of presolver C's actions: an action of the shared chain whose undo works on the
// postsolve record of presolver C.
class PresolveActionC : public PresolveAction {
public:
    using PresolveAction::PresolveAction;
    virtual void undo(LpPostsolver& record) = 0;
    // A presolver-C action has nothing to undo on presolver B's workspace: ErrorException.
    void undo(PresolveProblem& problem) final;
};

// Undoes every action from `head` to the oldest on the record, newest first, then releases
// the chain. An action of another presolver in the chain raises ErrorException (the empty
// head action of presolver B is passed over).
void replayActions018(PresolveActionPtr& head, LpPostsolver& record);

// Bits of `status`.
namespace PresolveStatusC {
constexpr int32_t PrimalInfeasible = 1;
constexpr int32_t DualInfeasible = 2;  // unbounded
}  // namespace PresolveStatusC

// Bit 0 of colFlags and rowFlags: the column or row is already on changedCols / changedRows.
constexpr uint8_t kQueuedFlag = 1;
// Bit 1 of colFlags: the column was taken out by removeColumns, which counted its cost in the
// objective offset (the compaction that squeezes it out later does not count it again).
constexpr uint8_t kRemovedFlag = 2;
// Bit 2 of colFlags and rowFlags: touched by the implied-free substitution of this call.
constexpr uint8_t kTouchedFlag = 4;

// The model part shared by the presolve state and the postsolve record: by columns, with
// bounds, costs, the quadratic part, solution vectors and status bytes (postsolve only) and
// original-index maps. Status bytes keep the basis code in their low three bits (0 free,
// 1 basic, 2 at upper, 3 at lower, 4 between, 5 fixed as a solver delivers it); every
// update leaves the higher bits alone.
class LpModelCopy {
public:
    LpModelCopy() = default;
    virtual ~LpModelCopy();
    LpModelCopy(const LpModelCopy&) = delete;
    LpModelCopy& operator=(const LpModelCopy&) = delete;

    bool isQuadratic() const { return !qpColLength.empty(); }
    bool hasQuadratic(int32_t j) const { return !qpColLength.empty() && qpColLength[size_t(j)] > 0; }
    // The row part of colStatus; null while there are no status bytes.
    uint8_t* rowStatus() { return colStatus.empty() ? nullptr : colStatus.data() + numColsOrig; }
    uint8_t colCode(int32_t j) const { return colStatus[size_t(j)] & 7; }
    uint8_t rowCode(int32_t i) const { return colStatus[size_t(numColsOrig) + size_t(i)] & 7; }
    void setColCode(int32_t j, uint8_t code);
    void setRowCode(int32_t i, uint8_t code);
    // Re-derive one status byte from value, bounds and dual (primalTolerance).
    void setColStatusFromValues(int32_t j);
    void setRowStatusFromValues(int32_t i);

    int32_t numColsOrig = 0;
    int32_t numRowsOrig = 0;
    int32_t entryCapacity = 0;  // room of the matrix storage; the column copy has numColsOrig more slots
    double growthFactor = 2.5;
    int32_t qpEntryCapacity = 0;
    double primalTolerance = 1e-6;
    double dualTolerance = 1e-6;
    int32_t numCols = 0;
    int32_t numRows = 0;
    int32_t numEntries = 0;
    int32_t numQpEntries = 0;
    std::vector<int32_t> colStart;  // N + 1; colStart[numCols] closes the room of the last column
    std::vector<int32_t> colLength;
    std::vector<int32_t> colRowIndex;
    std::vector<double> colValue;
    std::vector<double> cost;
    std::vector<double> colLower;
    std::vector<double> colUpper;
    std::vector<double> rowLower;
    std::vector<double> rowUpper;
    std::vector<int32_t> qpColStart;   // empty for a linear model
    std::vector<int32_t> qpColLength;  // empty for a linear model
    std::vector<int32_t> qpRowIndex;
    std::vector<double> qpValue;
    std::vector<double> colPrimal;  // postsolve only
    std::vector<double> rowDual;
    std::vector<double> rowActivity;
    std::vector<double> reducedCost;
    std::vector<double> qpProduct;   // postsolve of a quadratic model only
    std::vector<uint8_t> colStatus;  // N + M bytes, columns then rows; postsolve only
    std::vector<int32_t> colOrigIndex;
    std::vector<int32_t> rowOrigIndex;
};

// The presolve state: a private copy of the model with both copies of the matrix kept in
// step by the passes, linked lists of the non-empty columns and rows in storage order
// (NO_LINK where there is no neighbour; node numCols / numRows is the header), marks, work
// lists and activity bounds.
class LpPresolver : public LpModelCopy {
public:
    // Builds the state from the model (entries of magnitude 1e-13 or less dropped, repeated
    // entries of one position summed, bounds beyond 1e100 stored as infinite). Storage for
    // trunc(nnz x growthFactor + n) entries; NoMemoryException when 32-bit positions cannot
    // address it. Malformed matrix arrays raise ErrorException.
    LpPresolver(const ProblemData& problem, const ParameterTable& params, double growthFactor);
    ~LpPresolver() override;

    // Work arrays, activity bounds, free-column marks and hashing weights (called once by
    // the constructor).
    void allocateWorkArrays();

    // ---- Lists and storage services ----
    MajorStorage columnStorage();
    MajorStorage rowStorage();
    void unlinkColumn(int32_t j) { unlinkVector(colList.data(), j); }
    void unlinkRow(int32_t i) { unlinkVector(rowList.data(), i); }
    // Pushes the column (row) on changedCols (changedRows) unless bit 0 of its mark is set.
    void queueColumn(int32_t j);
    void queueRow(int32_t i);
    // Deletes the entry of row i from column j (the column's last entry takes its place), and
    // the entry of column j from row i likewise. False when there is none.
    bool deleteColumnEntry(int32_t j, int32_t i);
    bool deleteRowEntry(int32_t i, int32_t j);
    // Position of row i in column j's storage (of column j in row i's), or -1.
    int32_t findInColumn(int32_t j, int32_t i) const;
    int32_t findInRow(int32_t i, int32_t j) const;
    // Appends (i, value) to column j (and (j, value) to row i) after making room;
    // NoMemoryException when the storage is full. Only the one copy changes.
    void appendColumnEntry(int32_t j, int32_t i, double value);
    void appendRowEntry(int32_t i, int32_t j, double value);
    // Every row and column (with nonEmptyOnly, every one with entries) active in increasing
    // order; changed lists emptied and bit 0 of every mark cleared.
    void activateAll(bool nonEmptyOnly = false);
    // The active lists from the changed lists (non-empty lines only, in the changed order);
    // bit 0 of every listed line cleared, changed lists emptied.
    void activateChanged();
    // Rows without entries among the first numRows.
    int32_t countEmptyRows() const;

    // ---- Shared column and row removal ----
    // Removes the columns at their lower bound (= upper bound): row bounds, costs, the
    // objective offset and the quadratic part take their contribution; both copies lose
    // their entries; every row not yet queued is queued with its columns.
    PresolveActionPtr removeColumns(const PresolveOptionsC& options, const int32_t* columns, int32_t count,
                                    PresolveActionPtr head);
    // Sets one bound of each column to the other (the upper to the lower when atLower) and
    // removes the columns.
    PresolveActionPtr fixColumnsAtBound(const PresolveOptionsC& options, const int32_t* columns, int32_t count,
                                        bool atLower, PresolveActionPtr head);
    // Deletes the rows' entries from the column copy and leaves each row empty with bounds 0.
    PresolveActionPtr removeRows(const int32_t* rows, int32_t count, PresolveActionPtr head);
    // Fixes the listed empty columns (increasing order) at the bound their cost prefers and
    // squeezes them out of the column numbering; status bit 2 for an unbounded one.
    PresolveActionPtr compactColumns(const int32_t* columns, int32_t count, PresolveActionPtr head);
    // Fills the four activity-bound arrays (a redundant row or one without finite side gets
    // counts numColsOrig + 1) and pulls bounds of empty rows that are within 10 x
    // feasibilityTolerance of 0 onto 0.
    void computeRowActivityBounds();

    // ---- Passes ----
    PresolveActionPtr removeFixedColumns(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr checkRowActivities(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr mergeDuplicateColumns(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr removeDuplicateRows(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr removeDuplicateRowsFull(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr removeParallelRows(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr removeForcingRows(const PresolveOptionsC& options, PresolveActionPtr head);
    PresolveActionPtr removeRowSingletons(const PresolveOptionsC& options, PresolveActionPtr head);
    // rowFreed is set when a row lost its last finite bound.
    PresolveActionPtr removeColumnSingletons(const PresolveOptionsC& options, PresolveActionPtr head,
                                             bool& rowFreed);
    // Deletes entries below 1e-11 in magnitude from the listed columns, or from every column
    // when count equals numCols (the list is then an output buffer). On return the list's
    // first `count` entries are the columns that lost entries.
    PresolveActionPtr dropTinyEntries(int32_t* columns, int32_t& count, PresolveActionPtr head);
    // Recounts numEntries and compacts the empty columns without quadratic entries.
    PresolveActionPtr removeEmptyColumns(PresolveActionPtr head);
    // Columns that their rows keep within their bounds, solved for from one equality row (or
    // from their only row) and substituted out. |budget| is the longest column examined; a
    // negative budget examines every column instead of activeCols. The budget is updated for
    // the next call; `count` grows by the pairs handled here.
    PresolveActionPtr substituteImpliedFreeColumns(const PresolveOptionsC& options, PresolveActionPtr head,
                                                   int32_t& budget, int32_t& count);
    // Substitutes the (pivot row, column) pairs of columns with two or more entries, within
    // the fill-in and ratio limits; every line it marks (bit 2) is appended to the touched
    // lists. NoMemoryException when the storage cannot take the fill-in.
    PresolveActionPtr applyColumnSubstitutions(const PresolveOptionsC& options, const int32_t* rows,
                                               const int32_t* columns, int32_t count, PresolveActionPtr head,
                                               std::vector<int32_t>& touchedRows, std::vector<int32_t>& touchedCols,
                                               int32_t budget);
    // Zero-cost columns of activeCols that every row lets move one way: fixed at a moderate
    // bound that way, or, when unbounded that way, their rows are removed.
    PresolveActionPtr fixZeroCostColumns(const PresolveOptionsC& options, PresolveActionPtr head);
    // A mark per row holding a column of more than one quadratic entry; empty for a linear model.
    std::vector<uint8_t> rowsWithQuadraticColumns() const;
    // True when column j has an entry in a row marked in `marks`.
    bool meetsMarkedRow(int32_t j, const std::vector<uint8_t>& marks) const;
    // Bounds on the row duals from the row types and column singletons, tightened in sweeps;
    // columns whose reduced cost has a known sign fixed at the matching bound (status bit 1 when
    // that bound is infinite); one-sided rows that some optimum holds tight made equalities.
    PresolveActionPtr fixDominatedColumns(const PresolveOptionsC& options, PresolveActionPtr head);
    // Equality rows of two entries: the column with the larger coefficient is written through
    // the other and substituted out. NoMemoryException when the storage has no room.
    PresolveActionPtr substituteDoubletonEquations(const PresolveOptionsC& options, PresolveActionPtr head);
    // Adds multiplier x column e to column k in both copies, moving the bounds of e's rows by
    // -a x constant. True when the storage has no room.
    bool mergeColumnInto(double multiplier, double constant, int32_t kept, int32_t eliminated);
    // Equality rows of three entries whose middle-signed column is kept within its bounds by
    // the other two: it is substituted out. NoMemoryException when the storage has no room.
    PresolveActionPtr substituteTripletonEquations(const PresolveOptionsC& options, PresolveActionPtr head);
    // Homogeneous equality rows (bounds 0, two or more entries, fixed columns adding nothing)
    // that the basis LU finds dependent on the others, removed when they are more than
    // max(20, numRows / 10); in chunks of at most 1200000 candidate rows. A failure of the
    // factorisation ends the pass with the rows of the earlier chunks removed.
    PresolveActionPtr removeDependentRows(const PresolveOptionsC& options, PresolveActionPtr head);
    // One chunk from row `position` on (advanced past the rows examined, less the rows removed);
    // done is 0 when the chunk stopped at candidateLimit candidates.
    PresolveActionPtr removeDependentRowsChunk(PresolveActionPtr head, uint8_t& done, int32_t& position,
                                               int32_t& removed, int32_t candidateLimit);
    // Squeezes the empty rows out of the row numbering (row bounds, rowOrigIndex and the
    // column copy follow it). Must be the last pass on the state.
    PresolveActionPtr removeEmptyRows(PresolveActionPtr head);

    // ---- Fields ----
    std::vector<LinkPair> colList;  // numCols + 1
    std::vector<LinkPair> rowList;  // numRows + 1
    int32_t status = 0;             // PresolveStatusC bits
    int32_t roundCount = 0;
    std::vector<int32_t> rowStart;  // numRows + 1; rowStart[numRows] closes the room of the last row
    std::vector<int32_t> rowLength;
    std::vector<int32_t> rowColIndex;
    std::vector<double> rowValue;
    uint8_t checkRemovedFlags = 0;
    double objectiveOffset = 0.0;  // sum of cost x value over the columns fixed and taken out, each once
    uint8_t allInteger = 0;
    std::vector<uint8_t> isInteger;
    double feasibilityTolerance = 1e-6;
    std::vector<uint8_t> isFreeColumn;
    std::vector<double> randomWeights;
    std::vector<int32_t> rowMaxInfCount;
    std::vector<double> rowMaxFinite;
    std::vector<int32_t> rowMinInfCount;
    std::vector<double> rowMinFinite;
    std::vector<int32_t> rowScratch;      // 3 M
    std::vector<double> rowScratchWide;   // 4 M
    std::vector<int32_t> colScratch;      // 3 N
    std::vector<double> colScratchWide;   // 2 N
    std::vector<uint8_t> colFlags;
    std::vector<uint8_t> rowFlags;
    std::vector<int32_t> activeCols;
    std::vector<int32_t> activeRows;
    std::vector<int32_t> changedCols;
    std::vector<int32_t> changedRows;
};

// The postsolve record: the model part sized for the original model, loaded with the reduced
// model and its solution, on which the actions undo their reductions.
class LpPostsolver : public LpModelCopy {
public:
    // Takes over the state's index maps and column and quadratic storage (the state is
    // destroyed), and loads the reduced model with its result. A status byte 5 (fixed) of a
    // linear result becomes 3 when its dual is positive, else 2, in the result as well; the
    // statuses of a quadratic model are derived from values.
    LpPostsolver(const ProblemData& reduced, const ProblemData& original, std::unique_ptr<LpPresolver> state,
                 ModelResult& reducedResult, const ParameterTable& params, double growthFactor);
    // A record of the given original size in which every column and row is present, with zero
    // bounds, costs, values and duals and every status byte basic: undo steps apply to it
    // directly.
    LpPostsolver(int32_t columns, int32_t rows);
    ~LpPostsolver() override;

    // First step of the constructor: takes the buffers and destroys the state.
    void adoptPresolverBuffers(std::unique_ptr<LpPresolver> state);

    // A result of the original model with the record's values, duals and status codes
    // (after the replay), the reduced result's status and iteration counts.
    std::unique_ptr<ModelResult> originalResult(const ProblemData& original, const ModelResult& reducedResult,
                                                const ParameterTable& params) const;
};

// Settings of the driver beside the options: the number of outer rounds, whether each outer
// round starts the implied-free budget at 3 instead of substitutionBudget, and whether only the
// simple passes run (clean-up, singletons, forcing rows, row activities and the hash passes,
// in their places of the schedule: no substitution, equation, dual-side or dependent-row pass).
struct PresolveScheduleC {
    int32_t outerRounds = 5;
    uint8_t fixedRoundBudget = 1;
    uint8_t simplePassesOnly = 0;
};

// The options for a model of the given size: the settings of the first size window that
// holds it (or fillRatioFree 0.95 for a model with many more columns than rows), then the
// parameter overrides of the substitution budget, the fill ratios and "Presolve" 1 (two outer
// rounds).
void chooseOptionsC(PresolveOptionsC& options, PresolveScheduleC& schedule, int64_t rows, int64_t columns,
                    int64_t entries, const ParameterTable& params);

// Whether forcing rows and doubleton equations run among the opening passes: only when
// entries / (columns + 1) lies strictly between 2.9 and 3.0.
bool runsOpeningEquationPasses(int32_t entries, int32_t columns);

// The passes of presolver C on a fresh state, in the driver's order: the opening passes, the
// outer rounds of inner rounds, the dependent rows, and the clean-up down to the row
// compaction. Returns the head of the chain; a proved status is left in state.status.
// NoMemoryException from a pass passes through (the state is then spoilt).
PresolveActionPtr runPresolvePassesC(LpPresolver& state, const PresolveOptionsC& options,
                                     const PresolveScheduleC& schedule);

// A whole presolve of the model: the state built with the growth factor and the passes run.
// When the storage runs out, the attempt's chain is dropped and the presolve starts again
// from the model with the growth factor times growthStep, at most `attempts` times in all;
// after that the run ends with no state and no chain (the model is left as it is).
struct PresolveRunC {
    std::unique_ptr<LpPresolver> state;
    PresolveActionPtr head;
    int32_t attempts = 0;     // attempts made
    bool outOfRoom = false;   // every attempt ran out of storage
};
PresolveRunC presolveModelC(const ProblemData& problem, const ParameterTable& params, const PresolveOptionsC& options,
                            const PresolveScheduleC& schedule, double growthFactor = 2.5, double growthStep = 2.0,
                            int32_t attempts = 3);

// The reduced model of a compacted state: columns in index order with their entries in
// storage order, the quadratic part taken from the original model restricted to the kept
// columns, the maximise flag (and Q's definiteness) copied, an empty name, and an objective
// constant that makes the reduced model report the objective of the original one.
std::unique_ptr<ProblemData> buildReducedProblem018(const LpPresolver& state, const ProblemData& original);

}  // namespace Tarvo018
}  // namespace Tarvo
