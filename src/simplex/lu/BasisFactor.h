#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/WorkVectors.h"

namespace Tarvo {

class RunControl;
class ParameterTable;
class ProblemData;
class ModelResult;

// What a factorisation reads of the run's parameters. Built from a parameter snapshot (also
// implicitly, for callers that hold one) or kept by an engine run, which changes its values.
struct FactorSettings {
    FactorSettings() = default;
    FactorSettings(const ParameterTable& params);  // NOLINT: implicit on purpose

    int32_t maxUpdates = 0;       // updates between factorisations (capped at 10000)
    double pivotThreshold = 0.0;  // relative pivot threshold
    double dropTolerance = 0.0;
    bool denseLu = false;         // dense factorisation of large dense blocks allowed
};

// Weights of the refactorisation decision (shouldRefactorize), from a parameter snapshot.
struct RefactorWeights {
    RefactorWeights() = default;
    RefactorWeights(const ParameterTable& params);  // NOLINT: implicit on purpose

    double uGrowth = 0.0;     // accumulated U growth
    double rLength = 0.0;     // accumulated R length
    double lLength = 0.0;     // L length, first and second weight
    double lLength2 = 0.0;
    double rows = 0.0;        // rows, amortised
    double ratio = 0.0;       // ratio to the smallest average
    double factor = 0.0;      // entries of the fresh factors
    double updateRows = 0.0;  // rows, per update
};

// Array with a used size and a capacity; grows only, without keeping its contents.
template <typename T>
struct SizedArray {
    int32_t size = 0;
    int32_t capacity = 0;
    std::unique_ptr<T[]> data;

    // n < 1: nothing; n within the capacity: size = capacity; otherwise new storage of
    // 100 + 1.05 n entries (exactly n from 1,000,000 on), contents not kept.
    void ensureSize(int64_t n);
    void markEmpty() { size = 0; }
    bool present() const { return size > 0; }
    T* get() { return data.get(); }
    const T* get() const { return data.get(); }
    T& operator[](int64_t i) { return data[size_t(i)]; }
    const T& operator[](int64_t i) const { return data[size_t(i)]; }
};

// Fill statistics of one solve pass, decaying by 0.995 per sample.
struct DensityTracker {
    int32_t samples = 0;
    double decayedIn = 0.0;
    double decayedOut = 0.0;
    void record(double in, double out) {
        ++samples;
        decayedIn = 0.995 * decayedIn + in;
        decayedOut = 0.995 * decayedOut + out;
    }
    // Expected count after the pass for x entries before it (1.0 until trusted).
    double predict(double x) const {
        if (samples < 100 || decayedIn > decayedOut) return 1.0;
        return x * (decayedOut + 1.0) / (decayedIn + 1.0);
    }
};

struct RatioTracker {
    int32_t samples = 0;
    double ratio = 0.0;
    void record(double a, double b) {
        ++samples;
        ratio = 0.5 * (b + 1.0) / (a + 1.0) + 0.5 * ratio;
    }
    double current() const { return samples >= 5 ? ratio : 1.0; }
};

// The two records of one solve direction, L pass first.
struct TrackerPair {
    DensityTracker* l;
    DensityTracker* u;
};

// Scratch of the hyper-sparse and bitmap kernels: three int arrays of rowSlotCapacity
// entries and a byte array of marks (or bits) that every kernel leaves all zero.
struct WorkArea {
    int32_t* stack;
    int32_t* list;
    int32_t* next;
    uint8_t* bytes;
};

// Column-wise matrix handed to factorizeMarked; lengths may be null (starts give them).
struct SparseColumns {
    int32_t rows = 0;
    int32_t columns = 0;
    const int32_t* starts = nullptr;
    const int32_t* lengths = nullptr;
    const int32_t* rowIndex = nullptr;
    const double* values = nullptr;
};

// Sparse LU factorisation of a basis built from structural and slack columns, with
// Markowitz threshold pivoting, an optional dense LAPACK block, L as column etas, U by
// columns and rows, and Forrest-Tomlin column replacement (see SimplexBasisFactor).
// B is factorised as a row and column permutation of L·U; every index inside the factors
// is a pivot sequence.
class BasisFactor {
public:
    BasisFactor();
    BasisFactor(const BasisFactor&) = delete;
    BasisFactor& operator=(const BasisFactor&) = delete;
    virtual ~BasisFactor();

    // Solve entry points: the right-hand side, indexed by basis row, receives the result.
    // The work vector must be empty with dimension >= rowSlotCapacity; it is left empty.
    virtual void btranUnpacked(UnpackedVector& work, UnpackedVector& rhs);
    virtual void btranPacked(UnpackedVector& work, PackedVector& rhs);
    virtual void ftranUnpacked(UnpackedVector& work, UnpackedVector& rhs);
    virtual void ftranPacked(UnpackedVector& work, PackedVector& rhs);

    void setPivotThreshold(double t);
    void setDropTolerance(double t);

    // Factorises the marked rows (as slack columns) and the marked columns of a; marks
    // (>= 0) become the row in which each was pivoted, or -1. Returns 0, -1, -2 or -99.
    int factorizeMarked(const SparseColumns& a, int32_t* rowMarks, int32_t* columnMarks,
                        double storageFactor);

    void prepareHyperSparse(int areas);
    void resetHyperSparse();
    void clearArrays();
    void resetCounters();

    // Sizing for m rows, n columns, L capacity cL and U capacity cU (64-bit estimates).
    void setDimensions(int m, int n, int64_t lCapacityWanted, int64_t uCapacityWanted);

    // Passes of the solves, on a vector indexed by pivot sequence.
    void ftranCore(UnpackedVector& x, int32_t* list, int slot, const TrackerPair* trackers);
    void btranCore(UnpackedVector& x, int slot, const TrackerPair* trackers);
    void ftranL(UnpackedVector& x, int32_t* list, int slot, DensityTracker* tracker);
    void ftranU(UnpackedVector& x, int32_t* list, int slot, DensityTracker* tracker);
    void btranU(UnpackedVector& x, int slot, DensityTracker* tracker, int start);
    void btranL(UnpackedVector& x, int slot, DensityTracker* tracker);
    void ftranR(UnpackedVector& x, int slot);
    // As ftranR, then stores the surviving entries as the new U column (the spike) at slot
    // columnSlotsUsed; list is the spike storage that holds the vector's index list.
    void ftranRStoreSpike(UnpackedVector& x, int32_t* list, int slot);
    void btranR(UnpackedVector& x, int slot);

    // Triangular kernels (x indexed by sequence).
    void ftranLSweep(UnpackedVector& x, int32_t* list);
    void ftranLBitmap(UnpackedVector& x, int32_t* list, int slot);
    void ftranLHyper(UnpackedVector& x, int32_t* list, int slot);
    void ftranUSweep(UnpackedVector& x);
    void ftranUBitmap(UnpackedVector& x, const int32_t* list, int slot);
    void ftranUHyper(UnpackedVector& x, const int32_t* list, int slot);
    void ftranUBelowBitmap(UnpackedVector& y, int lowest, int slot);
    void ftranUBelowHyper(UnpackedVector& y, int lowest, int slot);
    int ftranUNeeded(UnpackedVector& y, const int32_t* pattern, int patternCount, int slot);
    void ftranUJointSweep(UnpackedVector& x, UnpackedVector& y);
    void btranUSweep(UnpackedVector& x, int start);
    void btranUBitmap(UnpackedVector& x, int start, int slot);
    void btranUHyper(UnpackedVector& x, int slot);
    void btranLByColumns(UnpackedVector& x);
    void btranLSweep(UnpackedVector& x);
    void btranLBitmap(UnpackedVector& x, int slot);
    void btranLHyper(UnpackedVector& x, int slot);

    bool hasWorkArea(int slot) const { return hyperSparseWork[slot].present(); }
    WorkArea workArea(int slot);
    bool hasRowEtaColumnCopy() const { return rColumnLength.present(); }
    // True when the elimination uses 32-bit row marks (max(m, n) >= 65530).
    bool usesWideMarks() const { return largerDimension >= 65530; }
    int firstFreeU() const { return uColumnStart[columnSlotCapacity]; }

    // Prepares columns loaded at uColumnStart / uColumnLength for the elimination.
    void prepareFromColumns(int64_t entries);
    // Factorisation core: elimination, dense block, singular mapping, finishing step.
    int factorize();
    // After a successful factorize: the row of each basis column (in sequenceToRow).
    void mapColumnsToPivotRows();
    // Installs rowToSequence = permute and sequenceToRow = permuteBack.
    void installSequenceMaps();

    // Forced method of ftranR (0 marked, 1 plain, 2 row-wise, 3 hyper-sparse) and form of
    // the sparse btranR (0 dense, 1 placeholder, 2 hyper-sparse); -1 chooses by cost.
    int ftranRMethodOverride = -1;
    int btranRFormOverride = -1;
    // Forced strategy of the triangular passes of prepared factors (0 ordered sweep, 1 bitmap,
    // 2 hyper-sparse); -1 chooses from the statistics. Without preparation only the sweep runs.
    int solveStrategyOverride = -1;

    // ---- Scalars and settings ----
    std::unique_ptr<double[]> denseBlock;
    SizedArray<int32_t> denseRowPivots;
    double* denseBlockAligned = nullptr;
    int32_t denseSwitchSize = 0;
    int32_t denseSize = 0;
    double absolutePivotMinimum = 0.0;
    double pivotThreshold = 0.1;
    double dropTolerance = 1e-25;
    double slackCoefficient = -1.0;
    double storageFactor = 0.0;
    int32_t rowCount = 0;
    int32_t pivotSlotsUsed = 0;
    int32_t rowSlotCapacity = 0;
    int32_t columnCount = 0;
    int32_t columnSlotsUsed = 0;
    int32_t columnSlotCapacity = 0;
    int32_t pivotCount = 0;
    int32_t lEtaTotal = 0;
    int32_t maxUpdates = 200;
    int32_t updateCount = 0;
    int64_t elementCount = 0;
    int64_t elementCountAtFactor = 0;
    int32_t status = -1;
    int32_t searchLimit = 4;
    // Pivots in columns of count two take their own step; 0 sends them through the general
    // step (the same pivot choice, for comparing the two).
    uint8_t countTwoPivots = 1;
    int32_t largerDimension = 0;
    int32_t slackPivotCount = 0;
    int32_t uPivotCount = 0;
    int32_t uLength = 0;
    int32_t uCapacity = 0;
    int32_t lEtaCount = 0;
    int32_t lFirstEta = 0;
    int32_t lLength = 0;
    int32_t lCapacity = 0;
    int32_t rEtaCount = 0;
    int32_t rLength = 0;
    int32_t rCapacity = 0;
    double* rValues = nullptr;
    int32_t* rIndex = nullptr;
    int32_t compressionCount = 0;
    RunControl* runControl = nullptr;
    int32_t spaceRequestCounter = 0;
    double lastRowEtaLength = 0.0;
    double lastSpikeLength = 0.0;
    double lastReplacedLength = 0.0;
    double uElementsAtFactor = 0.0;
    uint8_t hyperSparseUpdates = 0;
    int32_t hyperSparseLimit = 0;
    int32_t hyperSparseLimit2 = 0;

    // ---- Arrays ----
    SizedArray<int32_t> rowToSequence;
    SizedArray<int32_t> permute;
    SizedArray<int32_t> permuteBack;
    SizedArray<int32_t> sequenceToRow;
    SizedArray<int32_t> uRowStart;
    SizedArray<int32_t> uRowLength;
    SizedArray<int32_t> uColumnLength;
    SizedArray<int32_t> rColumnLength;
    SizedArray<int32_t> countHead;
    SizedArray<int32_t> countNext;
    SizedArray<int32_t> countPrev;
    SizedArray<int32_t> nextColumn;
    SizedArray<int32_t> prevColumn;
    SizedArray<int32_t> nextRow;
    SizedArray<int32_t> prevRow;
    SizedArray<int32_t> rowScratch;
    SizedArray<int32_t> rowMarks;
    SizedArray<int32_t> uColumnIndex;
    SizedArray<double> pivotReciprocal;
    SizedArray<double> uValues;
    SizedArray<int32_t> uRowIndex;
    SizedArray<int32_t> uColumnStart;
    SizedArray<int32_t> uRowToColumnPos;
    SizedArray<double> lValues;
    SizedArray<int32_t> lRowIndex;
    SizedArray<int32_t> lEtaStart;
    SizedArray<int32_t> rEtaStart;
    SizedArray<double> pivotWork;
    SizedArray<uint32_t> fillBits;
    SizedArray<int32_t> lRowStart;
    SizedArray<int32_t> lRowEta;
    SizedArray<double> lRowValues;
    SizedArray<int32_t> hyperSparseWork[8];

protected:
    void ftranEntry(UnpackedVector& work, UnpackedVector& rhs, const TrackerPair* trackers);
    void ftranEntry(UnpackedVector& work, PackedVector& rhs, const TrackerPair* trackers);
    void btranEntry(UnpackedVector& work, UnpackedVector& rhs, const TrackerPair* trackers);
    void btranEntry(UnpackedVector& work, PackedVector& rhs, const TrackerPair* trackers);

    // Start of the R column copy of sequence j, and the copy's first free place.
    int32_t& rColumnStart(int j) { return rEtaStart[int64_t(maxUpdates) + 1 + j]; }
    int32_t* rColumnIndex() { return rIndex + rCapacity; }
    double* rColumnValues() { return rValues + rCapacity; }

    // ---- Elimination (implemented in LuElimination.cpp) ----
    void slackPassAndPrepare();
    template <typename Mark>
    int eliminate();
    void separateCountList(int k);
    void linkToCount(int entry, int k);
    void unlinkFromCount(int entry);
    void removeFromRowChain(int r);
    void buildActiveRowCopy();
    void clearCountLists();
    void removeColumnFromRow(int row, int column);
    // Column h leaves its count list and gives up its entry in pivot row r: the entry moves
    // to the front and into the column's row-eta part. Returns the entry's value; start and
    // length describe what remains of the column (its stored length is not yet changed).
    double takePivotRowEntry(int h, int r, int& start, int& length);
    void moveColumnMaximumToFront(int j);
    bool growColumnSpace(int j, int extra);
    bool growRowSpace(int i, int extra);
    void compactColumns();
    void compactRows();
    void pollStop();
    bool pivotColumnSingleton(int r, int c);
    bool pivotRowSingleton(int r, int c);
    // Column c holds the pivot in row r and one other entry: row r's entries are eliminated
    // from that row alone, in place, without the bit rows of the general step.
    bool pivotOneOtherRow(int r, int c);
    template <typename Mark>
    bool pivotGeneral(int r, int c, Mark* marks);
    void addLEta();
    int factorDense();
    void finishFactorization();
    void markSingular();

    void ftranUBitmapFrom(UnpackedVector& y, const int32_t* list, int lowest, int slot);
    void ftranUHyperFrom(UnpackedVector& y, const int32_t* list, int lowest, int slot);

    // ---- Update-eta passes (LuUpdateEtas.cpp) ----
    void ftranRPass(UnpackedVector& x, int32_t* list, int slot, bool storeSpike);
    int chooseFtranRMethod(int g, bool storeSpike, int slot) const;
    void scatterRColumn(double* x, int s, double value);
    void btranRSparse(UnpackedVector& x, int slot);

    // Finish-step scratch (grows only).
    SizedArray<double> finishValues;
    SizedArray<int32_t> finishIndex;
};

// The simplex engines' factor: the solves feed adaptive statistics, and the factor
// supports column replacement with its refactorisation policy.
class SimplexBasisFactor : public BasisFactor {
public:
    SimplexBasisFactor() = default;

    void btranUnpacked(UnpackedVector& work, UnpackedVector& rhs) override;
    void btranPacked(UnpackedVector& work, PackedVector& rhs) override;
    void ftranUnpacked(UnpackedVector& work, UnpackedVector& rhs) override;
    void ftranPacked(UnpackedVector& work, PackedVector& rhs) override;

    // FTRAN of an entering column (by row), storing its spike for updateFactor; the result
    // replaces the column.
    void ftranForUpdate(UnpackedVector& work, PackedVector& column);
    // FTRAN of the entering column and of a second right-hand side; the second result is
    // exact at least where the column result is non-zero. Returns the column's count.
    int ftranSolve(UnpackedVector& work, PackedVector& column, UnpackedVector& second,
                   bool secondInSequenceOrder);
    // Stores the spike of an entering column without solving for it.
    void storeEnteringSpike(UnpackedVector& work, PackedVector& column);
    // Replaces the basis column of row r; alpha is the entering column's entry in row r.
    // 0 done, 1 close pivot agreement, 2 pivot check failed, 3 storage or fill, 5 no slot.
    int updateFactor(UnpackedVector& work, int r, double alpha);
    int comparePivots(double recomputed, double expected) const;
    // Whether the average cost per update since the factorisation has risen enough above its
    // smallest value that a refactorisation pays (never before the 31st update).
    bool shouldRefactorize(const RefactorWeights& weights);
    // The fill test of an update: 3 when the factors grew too much since the
    // factorisation for the storage they have, else 0.
    int fillTest() const;

    double checkRelaxation = 1.0;
    double checkRelaxation2 = 1.0;
    DensityTracker ftranLTracker;
    DensityTracker ftranUTracker;
    DensityTracker secondUTracker;
    RatioTracker rowwiseRatio;
    DensityTracker btranLTracker;
    DensityTracker btranUTracker;
    DensityTracker spareTracker1;
    DensityTracker spareTracker2;
    int32_t factorElements = 0;
    int32_t lastCheckedUpdateCount = 0;
    int64_t uGrowthBase = 0;
    double minAverageCost = 0.0;
    double accumulatedR = 0.0;
    double accumulatedUGrowth = 0.0;

private:
    int spikeSlot_ = -1;  // slot of the spike the last storing solve left, if any
    TrackerPair ftranPair() { return {&ftranLTracker, &ftranUTracker}; }
    TrackerPair btranPair() { return {&btranLTracker, &btranUTracker}; }
    // Starts the spike slot; returns whether a full column fits in the U area.
    bool startSpikeSlot();
    void appendRColumnEntry(int j, int q, double v, bool& dropped);
    bool appendToUpdatedRow(int w, int column, int position);
    void updateRowEtaColumnCopy(UnpackedVector& work, int etaStart, int etaLength, int q);
};

// Problem side of a simplex basis: n structural columns by column, m rows; bounds of the
// n + m variables (columns first, slack of row i at n + i).
struct BasisProblemView {
    int32_t numCols = 0;
    int32_t numRows = 0;
    int64_t nonzeros = 0;
    const int32_t* colStart = nullptr;  // n + 1 entries
    const int32_t* rowIndex = nullptr;
    const double* values = nullptr;
    const double* lower = nullptr;
    const double* upper = nullptr;
};

// Solution side: status byte (1 basic), value and reduced cost of every variable, and
// the basis head (basic variable of each row), rewritten by a successful factorisation.
struct BasisSolutionView {
    uint8_t* status = nullptr;
    const double* primal = nullptr;
    const double* dual = nullptr;
    int32_t* basisHead = nullptr;
};

// Factorises the simplex basis given by the status bytes. work must have dimension >= m.
// Returns 0, -1 (singular, no repair left) or -999 (inconsistent basis); with repair
// attempts, unpivoted columns leave the basis in favour of the slacks of unpivoted rows.
int factorizeBasis(SimplexBasisFactor& factor, UnpackedVector& work,
                   const BasisProblemView& problem, BasisSolutionView& solution,
                   const FactorSettings& settings, RunControl* runControl, int repairAttempts);

// The same for a problem and its result: status bytes, values and reduced costs come from
// the result, whose basis header is rewritten on success.
int factorizeBasis(SimplexBasisFactor& factor, UnpackedVector& work, const ProblemData& problem,
                   ModelResult& result, const FactorSettings& settings, RunControl* runControl,
                   int repairAttempts);

// Largest relative residual |B ŷ - b| / (|b| + |B| |ŷ|) a solve with a fresh or updated
// factor may leave before the checking build calls the factor broken.
constexpr double kFactorResidualLimit = 1e-6;

// Checking build: solves B v = rhs (by basis position) or Bᵀ v = rhs (by row) in place with
// the factor's plain solves, dense in and out; the density statistics stay as they are.
void solveDense(BasisFactor& factor, std::vector<double>& v, bool transposed);
// Relative residual of the factor's plain solve B ŷ = b for b = B y with a random y (from
// seed) by basis position; basisHead gives the variable of each position.
double basisSolveResidual(BasisFactor& factor, const BasisProblemView& problem, double slackCoefficient,
                          const int32_t* basisHead, uint32_t seed);
// Checking build: a failed residual test raises InternalCheckException.
void checkFactorReproducesBasis(BasisFactor& factor, const BasisProblemView& problem, double slackCoefficient,
                                const int32_t* basisHead);

// The dense-switch size factorizeBasis chooses (0: never switch).
int chooseDenseSwitchSize(const FactorSettings& settings, int rows, int64_t nonzeros,
                          int repairAttempts);

}  // namespace Tarvo
