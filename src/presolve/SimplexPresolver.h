#pragma once
// The state of the simplex presolver: the working copy of the model with a row-wise copy
// of the matrix, storage-order links of the non-empty lines, cached row activity bounds,
// status bytes, candidate and change lists, and the passes that reduce it. Every pass takes
// the settings and the current chain head and returns the head it was given when it
// reduced nothing, else a new action whose older link is that head.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/SortHelpers.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/PresolveAction.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveProblem.h"
#include "presolve/PresolveSettings.h"

namespace Tarvo {

class ParameterTable;
class ProblemData;
struct SubstitutionRecord;
struct SubstitutionList;

// Bits of the row and column status bytes.
namespace PresolveMark {
constexpr uint8_t HashValid = 0x01;    // cached line hash valid
constexpr uint8_t MinActValid = 0x02;  // rows: minimum activity cache valid
constexpr uint8_t MaxActValid = 0x04;  // rows: maximum activity cache valid
constexpr uint8_t CacheBits = 0x07;
constexpr uint8_t Removed = 0x08;      // removed; within a pass also "in a work list"
}  // namespace PresolveMark

class SimplexPresolver : public PresolveProblem {
public:
    SimplexPresolver() = default;
    ~SimplexPresolver() override;

    // --- State primitives -------------------------------------------------------------

    // Brings the activity bounds of a row up to date: mode 1 minimum, 2 maximum, 3 both.
    // A finite part beyond 1e10 in magnitude is reported as two infinite terms.
    void computeRowActivity(int32_t row, int mode);
    // Whether the rows imply the column's bound: mode 1 lower, 2 upper, 3 both.
    bool isColumnBoundImplied(int32_t column, int mode);
    // Whether one side of the row (coefficient a of the column) implies the column's lower
    // (upper) bound within boundTol.
    bool rowImpliesColumnLower(int32_t column, int32_t row, double a, bool useUpperSide);
    bool rowImpliesColumnUpper(int32_t column, int32_t row, double a, bool useUpperSide);
    // Rebuild the candidate lists in full, emptying the change lists.
    void resetActiveCols();
    void resetActiveRows();
    // Puts a line on the list of changed lines and clears its cache bits.
    void queueColumn(int32_t column);
    void queueRow(int32_t row);

    bool rowHasFiniteLower(int32_t row) const { return hasFiniteLower[size_t(origNumCols + row)] != 0; }
    bool rowHasFiniteUpper(int32_t row) const { return hasFiniteUpper[size_t(origNumCols + row)] != 0; }
    void setRowFiniteLower(int32_t row, bool finite) { hasFiniteLower[size_t(origNumCols + row)] = finite; }
    void setRowFiniteUpper(int32_t row, bool finite) { hasFiniteUpper[size_t(origNumCols + row)] = finite; }

    // --- Shared reductions ------------------------------------------------------------

    // Removes the listed distinct rows with an action that restores them; work holds at
    // least 2 x numCols ints.
    PresolveActionPtr removeRows(const int32_t* rows, int32_t count, PresolveActionPtr previous,
                                 int32_t* work);
    // Removes the listed columns at their lower bounds, moving their contribution into the
    // row sides, the other costs and objConstant; work holds at least 2 x numRows ints.
    // An empty list gives an empty pointer.
    PresolveActionPtr removeColumnsAtLower(const PresolveSettings& settings, const int32_t* columns,
                                           int32_t count, PresolveActionPtr previous, int32_t* work);
    // Sets one bound to the other (side 1: upper := lower, side 0: lower := upper) and
    // removes the columns; the lost bounds come back in postsolve.
    PresolveActionPtr fixColumnsAtBound(const PresolveSettings& settings, const int32_t* columns,
                                        int32_t count, int side, PresolveActionPtr previous,
                                        int32_t* work);

    // --- Passes -----------------------------------------------------------------------

    PresolveActionPtr removeFixedColumns(const PresolveSettings& settings, PresolveActionPtr previous);
    // With `enableOppositePairMerge`: pairs of columns with exactly opposite entries (and
    // a zero equality row of four entries +1, -1, +1, -1) are found by hash; following those
    // rows from each pair, every further pair they tie to it (equal lower bounds and upper
    // bounds) merges into it: its -1 column into the pair column with +1 in the row, its +1
    // column into the other, and the row empties. Switches `enableDependentRows` on when it
    // merged anything. NoMemoryException when a rebuilt column finds no room.
    PresolveActionPtr mergeOppositePairs(PresolveSettings& settings, PresolveActionPtr previous);
    PresolveActionPtr removeRedundantRows(const PresolveSettings& settings, PresolveActionPtr previous);
    // Conic models whose every non-empty row belongs to one staircase of homogeneous
    // equalities over free columns of equal length (row k holds the anchor and the columns
    // of rows 0..k plus one new column): the rows and all columns but the anchor leave, their
    // costs fold into the anchor, and eliminated members of the anchor's cone merge into it
    // (the anchor then stands for sqrt(1 + sum of squared ratios) times itself). Needs
    // `enableDoubletonSubstitution`; anything else leaves the model as it is.
    PresolveActionPtr collapseHomogeneousChain(const PresolveSettings& settings, PresolveActionPtr previous);
    PresolveActionPtr removeParallelRows(const PresolveSettings& settings, PresolveActionPtr previous);
    PresolveActionPtr removeForcingRows(const PresolveSettings& settings, PresolveActionPtr previous);
    // Sets `repeat` to 0.
    PresolveActionPtr removeRowSingletons(const PresolveSettings& settings, PresolveActionPtr previous,
                                          uint8_t& repeat);
    PresolveActionPtr removeColumnSingletons(const PresolveSettings& settings, PresolveActionPtr previous);
    PresolveActionPtr fixOneSidedColumns(const PresolveSettings& settings, PresolveActionPtr previous);
    // Bounds on the row duals and reduced costs: columns whose reduced cost has a settled
    // sign are fixed at the matching bound, one-sided rows whose dual cannot be 0 become
    // equalities. PresolveDualInfeasibleException when the bound to fix at is infinite.
    PresolveActionPtr reduceByDualBounds(const PresolveSettings& settings, PresolveActionPtr previous);
    // Merges columns with identical entries and costs (bounds added), fixes the dearer of two
    // identical columns with different costs where a bound allows, and with `negatedToo`
    // merges columns whose entries and cost are the exact opposites. Columns with quadratic
    // entries merge only when their Q columns agree too (the removed one leaves Q); two
    // non-leading members of one cone with equal bounds and cost merge into one member scaled
    // by sqrt(2); other cone members and columns with exactly one Q entry are left apart.
    // PresolveDualInfeasibleException when two identical columns can shift weight without bound.
    PresolveActionPtr mergeDuplicateColumns(const PresolveSettings& settings, PresolveActionPtr previous,
                                            uint8_t negatedToo);
    // Whether the Q columns of r and k differ (k's against s x r's, s = -1 for a negated pair).
    bool quadraticColumnsDiffer(int32_t r, int32_t k, bool negated);
    // Whether cone memberships keep r and k apart: different cones, a leading member, or
    // members of one cone whose bounds or costs differ (are not opposite for a negated pair).
    bool conesForbidMerge(int32_t r, int32_t k, bool negated) const;
    // Removed column r leaves Q: its Q column and its row in every other Q column.
    void dropQuadraticColumn(int32_t r);
    // Removed cone member r leaves its cone; the kept member k, standing for both, is scaled
    // by sqrt(2) (bounds divided, cost and entries multiplied). Returns whether it did.
    bool mergeConeMembers(int32_t r, int32_t k);
    // Removes row j from Q column k (rows ascending); nothing when it has no such entry.
    void removeQEntry(int32_t k, int32_t j);
    // Merges rows with identical coefficients (and with `negatedToo` rows with exactly
    // opposite ones) into one row carrying both pairs of sides. Only rows of `activeRows`
    // are examined; rows whose hash is cached and unchanged since the last run are not
    // hashed again, and a run with no new row reduces nothing.
    // PresolvePrimalInfeasibleException when the merged sides contradict each other.
    PresolveActionPtr removeDuplicateRows(const PresolveSettings& settings, PresolveActionPtr previous,
                                          uint8_t negatedToo);
    // Sorts the listed rows by their value hash (ascending, hashes out) and makes the
    // cache that list. False, leaving both arrays without meaning, when every listed row
    // had a valid cached hash.
    bool hashCandidateRows(int32_t* rows, double* hashes, int32_t count);
    // The same for columns, with the column cache: a call in which no listed column changed
    // since the last one returns false at once.
    bool hashCandidateColumns(int32_t* columns, double* hashes, int32_t count);
    // Equality rows with two entries: the column with the larger coefficient (a column
    // with quadratic entries is kept) is expressed through the other and leaves with the
    // row; its bounds tighten the kept column, its cost moves into the kept column's cost
    // and objConstant. Each column takes part once per call. Two non-leading members of one
    // cone tied by a homogeneous row merge: e leaves the cone and k, standing for both, is
    // rescaled by sqrt(1 + (a_k / a_e)^2); a cone member and a free column keep the member.
    // Entries of semidefinite blocks, and cone members of models with a quadratic objective,
    // are left alone.
    // PresolvePrimalInfeasibleException when the implied bounds cross; NoMemoryException
    // when a column cannot grow (the state is then no longer consistent).
    PresolveActionPtr substituteDoubletonEquations(const PresolveSettings& settings, PresolveActionPtr previous);
    // Rescales the kept columns of the records that merged two cone members and takes the
    // eliminated members out of their cones; the kept columns with their factors, or null
    // when no record merged members.
    std::unique_ptr<PresolveDoubletonAction::Rescale> rescaleMergedConeColumns(
        const PresolveDoubletonAction::RecordList& records);
    // Equality rows with three entries whose odd-signed column is implied free by the
    // other two and has at most six entries: that column is substituted out with the row.
    // NoMemoryException when a line cannot grow (the state is then no longer consistent).
    PresolveActionPtr substituteTripletonEquations(const PresolveSettings& settings, PresolveActionPtr previous);
    // Short free or implied-free columns substituted out through an equality row of theirs;
    // lengthLimit is the longest column searched (in/out: lowered to 2 once roundCount
    // reaches 16, when nothing is done).
    PresolveActionPtr substituteFreeColumns(const PresolveSettings& settings, PresolveActionPtr previous,
                                            int32_t& lengthLimit);
    // Candidates (column, row, side: 1 the row held at its upper side, 0 at its lower) whose
    // bounds the row implies when held at that side are substituted out through it. The
    // arrays are compacted in place.
    PresolveActionPtr substituteColumnsThroughRows(const PresolveSettings& settings, PresolveActionPtr previous,
                                                   int32_t* cols, int32_t* rows, uint8_t* sides, int32_t count);
    // Settles the candidate pairs whose column has one entry, through the row's side an
    // optimum meets (or the given side); the pairs with longer columns are kept in the
    // arrays (count updated), the others dropped. Settled rows and their columns join the
    // lists with the changed mark.
    PresolveActionPtr substituteSingletonColumns(PresolveActionPtr previous, int32_t* rows, int32_t* cols,
                                                 int32_t& count, uint8_t* sideFlags, std::vector<int32_t>& rowList,
                                                 std::vector<int32_t>& colList);
    // Limits of the substitution engine.
    struct SubstitutionLimits {
        double boundedFillFactor, freeFillFactor, costShiftLimit, rowRatioLimit, columnRatioLimit, minRowRatio,
            minColumnRatio;
    };
    // The substitution engine: screens the candidates by fill score and coefficient ratios,
    // defers those that meet lines changed in this call and retries them, then tries the
    // columns with finite bounds by ascending score. NoMemoryException when a line cannot grow.
    PresolveActionPtr substituteColumns(PresolveActionPtr previous, const int32_t* rows, const int32_t* cols,
                                        int32_t count, const uint8_t* sideFlags, const SubstitutionLimits& limits,
                                        std::vector<int32_t>& rowList, std::vector<int32_t>& colList);
    // Column t := column t + factor x column s over every row but r; t loses its entry in
    // row r, cancelled entries go and fill-in is added. `list` holds numRows ints and
    // `work` numRows doubles (row-indexed). True when t could not get the room it needs; t
    // is then as it was. A target much longer than the source is reached through the
    // long-column index.
    bool addColumnMultiple(int32_t r, int32_t t, int32_t s, double factor, int32_t* list, double* work);
    // Removes row r's entry from column k (the column's last entry takes its place),
    // through the long-column index when it covers k; unlinks k when it becomes empty.
    void removeColumnEntry(int32_t k, int32_t r);
    // Makes room behind each listed (non-empty) column so that addColumnMultiple, adding to
    // each a source of `sourceLength` entries over a row the column has an entry in, cannot
    // run out of room; false, changing no entry, when the storage cannot hold them all.
    bool reserveColumnsFor(const int32_t* columns, int32_t count, int32_t sourceLength);
    // Drops the long-column index. The substitution passes call it when they start and end:
    // the offsets follow only the changes made through addColumnMultiple and
    // removeColumnEntry.
    void forgetLongColumn();
    // Row r and column e, substituted out together, leave the model (their entries stay in
    // the stores for the record; e's cost is cleared).
    void removeSubstitutedPair(int32_t r, int32_t e);
    // Equality rows with both sides 0 (and fixed columns adding nothing) that are linear
    // combinations of other such rows are removed, in batches factorised with the basis LU,
    // when more than max(numRows / 50, 100) rows of a batch are dependent. A batch whose
    // factorisation runs out of room is retried with 0.8 times as many rows.
    PresolveActionPtr removeDependentRows(const PresolveSettings& settings, PresolveActionPtr previous);
    // One batch of at most `limit` candidate rows from `cursor` on; done is cleared when rows
    // were left for a later batch. std::overflow_error when the factor runs out of room.
    PresolveActionPtr removeDependentRowBatch(const PresolveSettings& settings, PresolveActionPtr previous,
                                              bool& done, int32_t& cursor, int32_t& removed, int32_t limit);
    // Conic models only: true when a dense rank test shows the homogeneous equality rows
    // independent, so that the search can be skipped. Dense tests beyond 2^26 entries are
    // left to the search.
    bool conicRowsIndependent(const PresolveSettings& settings);
    PresolveActionPtr zeroTinyValues(PresolveActionPtr previous);
    // count = numCols: every column is examined and `columns` (numCols ints) is work
    // space; otherwise `columns` lists the columns to examine.
    PresolveActionPtr dropTinyEntries(int32_t* columns, int32_t count, PresolveActionPtr previous);
    // Releases empty zero-cost non-leading cone members, gives every empty column its best
    // value and renumbers the columns compactly.
    PresolveActionPtr removeEmptyColumns(const PresolveSettings& settings, PresolveActionPtr previous);
    // Appends the released cone members to list (conic models only).
    void releaseEmptyConeMembers(int32_t& count, int32_t* list);
    // The first `releasedCount` listed columns were released from cones and get value 0.
    PresolveActionPtr eliminateEmptyColumns(const PresolveSettings& settings, const int32_t* columns,
                                            int32_t count, int32_t releasedCount,
                                            PresolveActionPtr previous);
    // Drops every empty row after checking it holds at activity 0; renumbers the rows.
    PresolveActionPtr removeEmptyRows(PresolveActionPtr previous);

    // --- Fields (besides the model copy of the base) -----------------------------------

    std::vector<LinkPair> colLink;  // numCols + 1 nodes, the last the sentinel
    std::vector<LinkPair> rowLink;  // numRows + 1 nodes
    int32_t roundCount = 0;
    // Set when a reduction relied on the model having an optimum (dual bounds): a reduced
    // model found infeasible then only shows the model infeasible or unbounded.
    bool usedDualArguments = false;
    // Set when an empty column with a cost was left away from the bound its cost prefers (the
    // cost within the tolerances): the restored duals then miss dual feasibility by that cost,
    // multiplied along the rows postsolve prices it through.
    bool acceptedCostSlack = false;
    // Set when a substitution found no room for its fill-in: the pass kept the substitutions
    // it had made (the state is consistent), and the drivers stop reducing.
    bool outOfRoom = false;
    std::vector<int32_t> rowStart;  // rowStart[numRows] marks the end of the usable space
    EntryVector<int32_t> rowColIndex;
    EntryVector<double> rowValue;
    std::vector<int32_t> rowLength;
    // Objective moved out of the model; added to the reduced model's objective.
    double objConstant = 0.0;
    double boundTol = 1e-6;
    // Columns first, then rows at offset origNumCols.
    std::vector<uint8_t> hasFiniteLower, hasFiniteUpper;
    std::vector<double> randomWeight;
    // rowWorkValue / rowWorkIndex hold the row hash cache of the duplicate-row pass: its
    // first rowPairCount entries, ascending by hash; colWorkValue / colWorkIndex the column
    // hash cache of the duplicate-column pass likewise. Nothing past the count is read.
    int32_t rowPairCount = 0, colPairCount = 0;
    EntryVector<double> rowWorkValue, colWorkValue;
    EntryVector<int32_t> rowWorkIndex, colWorkIndex;
    std::vector<double> colScratch;  // column-indexed doubles of the passes
    std::vector<int32_t> maxActInf, minActInf;
    std::vector<double> maxActFinite, minActFinite;
    std::vector<uint8_t> colStatus, rowStatus;
    std::vector<uint8_t> markWork;     // 3 x numCols + 2 x numRows
    // Work lists of the passes, each written before it is read (so left uninitialised).
    EntryVector<int32_t> rowIntWork;   // 6 x numRows
    EntryVector<int32_t> colIntWork;   // 6 x numCols
    int32_t workCapacity = 0;
    EntryVector<int32_t> workBuffer;
    std::vector<uint8_t> colTouched, rowTouched;
    std::vector<int32_t> activeCols, activeRows;
    std::vector<int32_t> touchedCols, touchedRows;
    std::vector<double> rowScratch;  // row-indexed doubles for column combinations
    // Arrays of the dual bound pass, kept from call to call: the pass runs several times,
    // and arrays of a million entries allocated afresh each time take fresh zeroed pages
    // from the system. Each call sizes and fills the ones it reads.
    struct DualBoundWork {
        std::vector<uint8_t> boundClass;         // by column
        std::vector<double> dualLower, dualUpper;  // by row
        std::vector<int64_t> rowChanged, examined;
        std::vector<int8_t> dualSign;            // by row
    };
    DualBoundWork dualBoundWork;
    ValueSortWork sortWork;  // of the hash sorts of the duplicate and parallel line passes

private:
    // Where each row's entry lies in one long column (offset from the column's start, -1
    // when the column has none in that row), so that a short column is added to it, or one
    // of its entries removed, without walking it: one long column shared by many short
    // substitutions would otherwise be walked once per substitution.
    struct LongColumnIndex {
        int32_t column = -1;
        std::vector<int32_t> offset;  // by row
        std::vector<int32_t> rows;    // rows whose offset may be set
    };
    LongColumnIndex longColumn_;
    std::vector<uint8_t> listedColumns_;  // by column, all 0 between calls of dropMarkedRowsFromColumns
    std::vector<std::pair<int32_t, double>> pendingSums_;  // (offset, new value) of a target's entries
    // Indexes column t when it is long against a source of `sourceLength` entries (and not
    // yet indexed); whether t is indexed afterwards.
    bool indexLongColumn(int32_t t, int32_t sourceLength);
    // addColumnMultiple on the indexed column t.
    bool addToIndexedColumn(int32_t r, int32_t t, int32_t s, double factor, int32_t* list, double* work);
    // One record's change of the row being rebuilt: (record, row's column list, its length).
    using RowCombine = std::function<void(int32_t, int32_t*, int32_t&)>;
    // One kind of line (rows or columns) with its hash cache, as the duplicate passes see it.
    struct LineHashStore {
        const int32_t *lengths, *starts, *indices;
        const double* values;
        uint8_t* status;
        int32_t numLines;
        int32_t& cacheCount;
        EntryVector<double>& cacheValue;
        EntryVector<int32_t>& cacheIndex;
    };
    // hashCandidateRows for either kind of line.
    bool hashCandidateLines(const LineHashStore& store, int32_t* lines, double* hashes, int32_t count);
    // The rows a record touches: (first, count).
    using RowsOfRecord = std::function<std::pair<const int32_t*, int32_t>(int32_t)>;
    // Rebuilds in the row-wise copy the rows touched by the substitution records
    // [first, end): counts[row] records touch each listed row (rowsOf(record) lists them).
    // Each row is scattered into colScratch, its records applied in order by `combine`,
    // and the entries that stay written back; every listed row loses the status bit
    // batchMark. True when a row could not get the room it needs (later rows are left stale).
    bool rebuildRowsFromBatch(const int32_t* touched, int32_t numTouched, int32_t* counts, int32_t first,
                              int32_t end, const RowsOfRecord& rowsOf, const RowCombine& combine,
                              uint8_t batchMark);
    // Turns the listed rows into equalities at the side their dual sign (+1: upper, -1:
    // lower) settles.
    PresolveActionPtr tightenRows(const std::vector<int32_t>& tight, const std::vector<int8_t>& dualSign,
                                  PresolveActionPtr head);
    // Whether the model implies column j's finite bounds with row r held at a side (1 upper,
    // 2 lower, 0 as it is).
    bool boundsImpliedWithRowAt(int32_t j, int32_t r, uint8_t side);
    // Clears the changed-in-this-call mark of the listed lines (rows removed keep it).
    void clearSubstitutionMarks(const std::vector<int32_t>& rowList, const std::vector<int32_t>& colList);
    // Applies one substitution record to the row being rebuilt.
    void substituteInRow(const SubstitutionList& list, const SubstitutionRecord& record, int32_t* columns, int32_t& n);
    // Adds term to column k of the row being rebuilt, listing k when it is new there.
    void addToRowWork(int32_t k, double term, int32_t* columns, int32_t& n);

    // Puts a line on a drop list the first time it is met (removal mark in its status
    // byte, count 0) and counts one more of its entries to drop.
    static void countForDrop(uint8_t* status, int32_t line, int32_t* list, int32_t& listed, int32_t* counts) {
        if (!(status[line] & PresolveMark::Removed)) {
            status[line] |= PresolveMark::Removed;
            list[listed++] = line;
            counts[line] = 0;
        }
        ++counts[line];
    }
    // Drops from the listed columns (drop counts in counts[column]) the entries of rows
    // that carry the removal mark; a column left empty is unlinked, one with entries is
    // queued (queueKept) or loses its hash bit; the columns' marks are cleared.
    void dropMarkedRowsFromColumns(const int32_t* list, int32_t n, int32_t* counts, bool queueKept);
    // Drops the entries of the touched rows (rows listed in list[0..n), drop counts in
    // counts[row]) whose columns carry the removal mark, unlinks rows left empty, clears
    // their cache bits, queues them with their remaining columns, and clears their mark.
    void dropMarkedColumnsFromRows(const int32_t* list, int32_t n, int32_t* counts);
    // Queues a row that is not yet queued together with every column of its entries.
    void queueRowWithColumns(int32_t row);
};

// Builds the state from problem data; the drivers pass growth factor 2.5. Sizes that do
// not fit the 32-bit storage raise NoMemoryException; malformed data (indices outside the
// model, decreasing starts, NaN or infinite coefficients, NaN bounds, unknown cone kinds,
// inconsistent cones) raise ErrorException. Repeated entries of a column are summed.
std::unique_ptr<SimplexPresolver> buildSimplexPresolver(ProblemData& problem, const ParameterTable& params,
                                                        double growthFactor);

// The reduced model after the closing passes, of the presolved problem's class; its
// constant field is the presolved one less objConstant.
std::unique_ptr<ProblemData> buildReducedProblemB(const SimplexPresolver& state, const ProblemData& presolved);

}  // namespace Tarvo
