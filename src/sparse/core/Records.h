#pragma once
// The three plain records of the quarn library: CSCMatrix (compressed sparse columns),
// DenseMatrix (a column-major block for right-hand sides, solutions and residuals) and
// Factor (the symbolic analysis, later the numeric factor and the regularisation state),
// the stype and xtype codes, and the routines that create, wrap and free the records.
//
// xtype: 0 pattern, 1 real (double), 2 complex (interleaved pairs), 3 zomplex (real parts in
// values, imaginary parts in imagValues), 4 int32 (the position map a Factor stores).
//
// stype: the client uses -6 (positive definite), -7 (quasi-definite) and -8 (indefinite),
// lower triangle stored; routines read a code through the predicates below. 0, -1 and -5
// (and the transposition results 10, 11, 12, 999) satisfy none of them: the matrix is used
// as a whole. 5 is both upper and lower.
//
// Records are allocated through the tracked allocator (Common.h) and freed with their
// element counts; a caller may own a header and point it at its arrays (CSCMatrix::wrap),
// and then never hands it to freeSparse.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sparse/core/Common.h"

namespace Tarvo::quarn {

bool isUpperStype(int32_t stype);      // 2..9: the upper triangle (row <= column) is stored
bool isLowerStype(int32_t stype);      // -9..-6, -4..-2, 5: the lower triangle is stored
bool isSymmetricStype(int32_t stype);  // 1..9, -9..-6, -4..-2: the matrix stands for a symmetric one
bool isDefiniteStype(int32_t stype);   // 6, -6
int32_t stypeSignClass(int32_t stype); // -2 negative, 0 zero, 2 positive

// Bytes of one entry of the first value array of an xtype (0 for a pattern or unknown kind).
uint64_t valueEntryBytes(int32_t xtype);
// Frees the value arrays of n entries of an xtype (imaginary parts for 3) and nulls them.
void freeValueArrays(uint64_t n, int32_t xtype, void** values, double** imagValues,
                     MatrixCommon& common);

struct DenseMatrix;
struct Factor;
struct FactorParameter;

struct CSCMatrix {
    uint64_t nrow = 0;
    uint64_t ncol = 0;
    uint64_t nzmax = 0;              // capacity of rowIndex and the value arrays
    int32_t* colPtr = nullptr;       // ncol + 1
    int32_t* rowIndex = nullptr;     // nzmax
    int32_t* colCount = nullptr;     // ncol when not packed, else null
    void* values = nullptr;          // laid out by xtype; null for a pattern
    double* imagValues = nullptr;    // zomplex imaginary parts
    int32_t stype = 0;
    int32_t xtype = 0;
    bool sorted = false;             // row indices ascend in every column
    bool packed = true;              // columns contiguous; colCount unused

    double* realValues() const { return static_cast<double*>(values); }
    int32_t* intValues() const { return static_cast<int32_t*>(values); }
    // Entries of column j: [colPtr[j], columnEnd(j)).
    int32_t columnEnd(uint64_t j) const { return packed ? colPtr[j + 1] : colPtr[j] + colCount[j]; }

    // Points a caller-owned header at caller-owned arrays: stype 0, xtype 1, no colCount or
    // imaginary parts. Allocates nothing.
    static void wrap(CSCMatrix* header, uint64_t nrow, uint64_t ncol, uint64_t nzmax,
                     int32_t* colPtr, int32_t* rowIndex, double* values, bool sorted, bool packed);

    // target value k = source value map[k] for k < target nzmax (real values), in parallel
    // above 4096 entries. Always true.
    static bool gatherValues(const CSCMatrix* source, const int32_t* map, CSCMatrix* target);

    // Removes every entry below the diagonal in place (mode > 0 keeps values) and sets stype
    // 2 (pattern or real) or 4 (complex kinds). False when the removal was refused.
    bool keepUpperSymmetric(int32_t mode, MatrixCommon& common);

    // A DenseMatrix header of matrix's nrow and xtype with ncol columns, nzmax nrow * ncol,
    // leadingDim nrow and no value arrays.
    static DenseMatrix makeDenseHeader(const CSCMatrix* matrix, uint64_t ncol);

    // Real value of A(j, j), 0 when not stored. Upper kinds read the last entry of the
    // column, lower kinds the first (sorted columns assumed); others search the column.
    static double diagonalEntry(const CSCMatrix* A, uint64_t j);
    // (smallest, largest) |A(i, i)|; a missing diagonal counts 0; (0, 0) when empty.
    static std::pair<double, double> diagonalAbsRange(const CSCMatrix* A);

    // Y := alpha op(A) X + beta Y, op(A) = A or its conjugate transpose; alpha and beta are
    // (real, imaginary) pairs. A symmetric kind stands for the whole symmetric (Hermitian)
    // matrix; stype 1 (both triangles stored) uses every entry. False with Y unchanged when
    // kinds or shapes do not match or the workspace cannot be had. Defined in solve/.
    bool multiplyDense(bool transpose, const double alpha[2], const double beta[2],
                       const DenseMatrix* X, DenseMatrix* Y, MatrixCommon& common) const;

    // y := alpha A' x + beta y for one real column, one dot product per column of A, in
    // parallel when ncol > 1000 or nzmax > 10000. False (Y untouched) for a symmetric kind or
    // X with other than one column. The Norm form returns ||y||_2 (0 on refusal).
    bool transposeMultiplyVector(const double* alpha, const double* beta, const DenseMatrix* X,
                                 DenseMatrix* Y) const;
    double transposeMultiplyVectorNorm(const double* alpha, const double* beta,
                                       const DenseMatrix* X, DenseMatrix* Y) const;
};

struct DenseMatrix {
    uint64_t nrow = 0;
    uint64_t ncol = 0;
    uint64_t nzmax = 0;              // entries of the value arrays
    uint64_t leadingDim = 0;         // entry (i, j) at i + j * leadingDim
    void* values = nullptr;
    double* imagValues = nullptr;
    int32_t xtype = 0;

    DenseMatrix() = default;
    // A header without values: nzmax nrow * ncol, leadingDim nrow, xtype 0.
    DenseMatrix(uint64_t nrow, uint64_t ncol);

    double* realValues() const { return static_cast<double*>(values); }

    // Diagnostic of the values read as reals, printed to standard output: per decade
    // e = trunc(log10|v| - 1) in -20..20 that holds values, "10^{e}: count (p %)", then for
    // the highest such decade the position k of every value at or above it, "10^{e} col: k".
    static void printMagnitudeHistogram(const DenseMatrix* X);
};

// The parallel supernode schedule: levels of mutually independent supernodes and the
// per-thread scratch of the factorisation that runs them.
struct SupernodeSchedule {
    std::vector<int32_t> updateList;    // triples (descendant, first row offset, row end)
    std::vector<int32_t> updateStart;   // start of each supernode's triples
    std::vector<int32_t> scheduleOrder; // supernodes in processing order
    std::vector<int32_t> levelStart;    // start of each level in scheduleOrder, then nsuper
    std::vector<std::vector<int32_t>> threadRunList;      // scratchListSize + 1 per thread
    std::vector<std::vector<int32_t>> threadRowMap;       // n per thread
    std::vector<std::vector<int32_t>> threadRelativeMap;  // n per thread
    std::vector<std::vector<double>> threadWork;          // kernel work size per thread
};

// A step that scales the matrix before a factorisation and the solve around it (none are
// built by the library itself; a client adds its own to Factor::scalingSteps). The
// factorisation calls reset, then isNeeded and computeFactors on the current working
// matrix, and scaleMatrix on its working copy when both said yes (setting applied); the
// solve calls scaleRhs before and unscaleSolution after for every step with applied set.
struct ScalingStep {
    virtual ~ScalingStep() = default;
    virtual void reset() {}
    virtual bool isNeeded(const CSCMatrix* matrix) = 0;
    virtual bool computeFactors(const CSCMatrix* matrix) = 0;
    virtual void scaleMatrix(CSCMatrix* matrix) = 0;
    virtual void scaleRhs(DenseMatrix* rhs) = 0;
    virtual void unscaleSolution(DenseMatrix* solution) = 0;

    bool applied = false;  // the step scaled the matrix of the last factorisation
};

// A copy of the numeric state of a Factor (values, signs, shifts, counters), taken and put
// back by the multiplier search of the supernodal factorisation.
struct FactorSnapshot {
    std::vector<double> values;     // the factor's values (two doubles per complex entry)
    std::vector<double> pivotSign;  // supernodal LDL' factors only
    double beta = 0, betaApplied = 0;
    bool useSchedule = false;
    int32_t counters[4] = {0, 0, 0, 0};  // modifiedPivotTotal, cleanStreak, attemptCount, modifiedPivotCount
    double pivotDeficit = 0;
    std::vector<uint8_t> superDone;
    int32_t numericState = 0;
};

struct Factor {
    // Core fields.
    uint64_t n = 0;
    uint64_t minor = 0;              // leading columns factored successfully (n when all)
    int32_t* perm = nullptr;         // column k of L is column perm[k] of the matrix
    int32_t* colCounts = nullptr;    // entries of each column of L, diagonal included
    int32_t* invPerm = nullptr;      // built on demand by the solve
    uint64_t nzmax = 0;              // simplicial capacity
    int32_t* colPtr = nullptr;       // simplicial, n + 1
    int32_t* rowIndex = nullptr;     // simplicial, nzmax
    void* values = nullptr;          // nzmax (simplicial) or xsize (supernodal) entries
    double* imagValues = nullptr;
    int32_t* colNz = nullptr;        // simplicial, n
    int32_t* next = nullptr;         // simplicial, n + 2: storage order, n + 1 head, n tail
    int32_t* prev = nullptr;         // simplicial, n + 2
    uint64_t nsuper = 0;
    uint64_t ssize = 0;              // length of superRowIndex
    uint64_t xsize = 0;              // values of a supernodal factor
    uint64_t maxcsize = 0;           // largest update matrix
    uint64_t blockWorkSize = 0;      // length of blockWork
    uint64_t maxesize = 0;           // most rows of a supernode below its diagonal block
    int32_t* superCol = nullptr;     // nsuper + 1: first column of each supernode, then n
    int32_t* superRowPtr = nullptr;  // nsuper + 1: start of each row list
    int32_t* superValPtr = nullptr;  // nsuper + 1: start of each dense block
    int32_t* superRowIndex = nullptr;// ssize
    int32_t ordering = ORDERING_NATURAL;
    bool isLL = false;
    bool isSuper = false;
    bool isMonotonic = true;
    double flops = 0;
    int32_t xtype = 0;
    int32_t factorCount = 0;
    int32_t numericState = 0;        // 0 none, 2 valid, 3 the last attempt failed

    // The library's additions.
    std::vector<int64_t> diagPosition;     // per column: diagonal position in values
    std::vector<double> pivotSign;         // per column: expected pivot sign
    std::vector<int32_t> columnSupernode;  // per column
    std::vector<int32_t> superParent;      // per supernode, -1 for a root
    std::vector<int32_t> superSignClass;   // per supernode: 0 non-negative, 1 negative, 2 mixed
    std::vector<uint8_t> columnFlags;      // per column: bit 1 negative supernode, bit 2 pivot replaced
    double widthScore = 0;
    bool useSchedule = false;
    int32_t modifiedPivotTotal = 0;
    int32_t cleanStreak = 0;
    int32_t attemptCount = 0;
    int32_t modifiedPivotCount = 0;
    double pivotDeficit = 0;
    std::vector<uint8_t> superDone;        // per supernode
    std::vector<std::shared_ptr<ScalingStep>> scalingSteps;
    double beta = 0;
    double betaApplied = 0;
    int32_t threadCount = 4;
    int32_t activeThreads = 0;
    int32_t scratchListSize = 3;
    int32_t blockSize = 16;
    double analyzeSeconds = 0, scaleSeconds = 0, factorizeSeconds = 0, solveSeconds = 0;
    SupernodeSchedule schedule;
    double matrixDiagRange[2] = {1.0, 1.0};
    double factorDiagRange[2] = {1.0, 1.0};
    std::vector<double> blockWork;
    bool hasStoredMatrix = false;
    int32_t storedStype = 0;
    CSCMatrix* storedMatrix = nullptr;     // owned position map (xtype 4)
    // What storedMatrix was built from (order, stored entries, value capacity): a matrix that
    // differs in any of them gets a new map before its values are read through it.
    uint64_t storedOrder = 0, storedEntries = 0, storedCapacity = 0;
    std::vector<int32_t> assemblyMap;      // pairs (block offset, value position)
    std::vector<int64_t> assemblyStart;    // per supernode plus one; empty until built
    std::vector<double> levelFlops;        // per schedule level: the flops of its supernodes
    // The work each thread of a level's team takes over (a level with less than twice this runs
    // on the calling thread): flops of a level of the factorisation, factor entries of a level
    // of the one-column solve. 0: every level of several supernodes on the whole team.
    double parallelLevelFlops = 2 * kWorkPerThread;
    int64_t parallelSolveEntries = int64_t(kWorkPerThread);
    // The multiply-adds each thread of a team takes over in the tiles of one supernode's
    // kernels on the calling thread (its updates, its Cholesky, its solve below). 0: every
    // kernel of several tiles on the whole team.
    double parallelTileWork = kWorkPerThread;

    // Order n, minor n, perm and colCounts allocated (n entries each, contents undefined);
    // everything else empty. A failed allocation leaves a negative status.
    Factor(uint64_t n, MatrixCommon& common);
    Factor(const Factor&) = delete;
    Factor& operator=(const Factor&) = delete;

    // Supernodal queries and steps (analysis/).
    bool isNegativeSupernode(int32_t s) const;     // every column has bit value 1
    bool isNonNegativeSupernode(int32_t s) const;  // no column has bit value 1
    // Orders the columns inside every supernode by the sign key of their matrix diagonal
    // (negatives first, most negative first, then the others from the largest down; NaN
    // counts as 0). False, with nothing changed, when memory fails.
    bool sortColumnsBySign(const CSCMatrix* A);
    // Renumbers the columns: q[i] is the old position of the column that moves to i (q keeps
    // every column inside its supernode); perm follows, row lists are renumbered and sorted.
    // False, with nothing changed, when memory fails.
    bool permuteWithinSupernodes(const int32_t* q);
    // Levels of mutually independent supernodes in scheduleOrder / levelStart and the
    // per-thread scratch of threadCount threads. May throw std::bad_alloc.
    void buildLevelSchedule();
    void printWidthHistogram() const;

    // Numeric factorisation (factor/).
    // 0 when the last factorisation took one attempt and modified no pivot; otherwise the
    // columns whose flag has bit value 2.
    int32_t modifiedColumnCount() const;
    void saveSnapshot(FactorSnapshot& snapshot) const;
    void restoreSnapshot(const FactorSnapshot& snapshot);
    // The descendant update lists of every supernode (schedule.updateList / updateStart),
    // in the order a left-looking factorisation applies them. Uses the common's head (all
    // -1 on entry and exit) and iwork from 2n (2 nsuper entries); false when the workspace
    // cannot be had or memory fails.
    bool buildUpdateLists(MatrixCommon& common);
    // Quasi-definite factors: in each supernode's list the updates of the opposite sign class
    // come before those of its own class (order otherwise kept).
    void orderUpdatesBySign();
    // activeThreads := threadCount.
    void resetThreadBudget();
    // factorDiagRange := (smallest, largest) |L(j, j)| over all columns.
    void recordFactorDiagRange();
    // Sets the diagonal of every column of supernode s whose pivot was replaced in the last
    // attempt to +-replacement with probability preEliminateProbability (MT19937, seed 0,
    // a fresh generator per call); clears bit value 2 of the flag of the others.
    void preEliminatePivots(int32_t s, int32_t k1, int32_t k2, double* block, uint8_t* flags, int32_t nsrow,
                            const FactorParameter& param, double replacement);

    // Supernodal triangular solves (solve/) of the permuted system, in place on Y (n rows)
    // with E as scratch (at least maxesize entries per column of Y).
    bool checkSuperSolveArgs(const DenseMatrix* Y, const DenseMatrix* E) const;
    bool superForwardSolve(DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common);   // L Y = B
    bool superBackwardSolve(DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common);  // L' Y = B
    // Y := D^-1 Y with D = diag(pivotSign); false (nothing done) for LL' or simplicial factors.
    bool superDiagSolve(DenseMatrix* Y);
};

// A new symbolic Factor of order n (identity perm, colCounts 1), or null on a size
// overflow, n > 2^31 - 1 or a failed allocation.
Factor* allocateFactor(uint64_t n, MatrixCommon& common);

// Free a record and null the caller's pointer; null address or null record: true.
bool freeFactor(Factor** L, MatrixCommon& common);
bool freeSparse(CSCMatrix** A, MatrixCommon& common);

}  // namespace Tarvo::quarn
