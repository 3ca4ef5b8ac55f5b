#pragma once
// The numeric factorisation of the quarn library: the driver with its scaling layer and
// attempt loop, the supernodal path with its real kernel (level-parallel over the schedule
// of the analysis, with the growing diagonal shift of a regularised Cholesky) and its complex
// and zomplex kernels, the factorisation of one supernode, and the dense Cholesky kernels
// that replace unacceptable pivots.
//
// A factorisation reports one attempt through L's numericState: 2 the factor is complete, 3 a
// pivot failed. The attempt loop retries a failed attempt with a larger betaCoefficient of the
// FactorParameter.
#include <cstdint>
#include <functional>

#include "sparse/core/FactorParameter.h"
#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// ---- The driver -----------------------------------------------------------------------

// The client's entry: scaleAndFactorize with a zero shift pair (discarded).
bool factorizeMatrix(const CSCMatrix* A, Factor* L, FactorParameter& param, MatrixCommon& common);

// Applies the Factor's scaling steps to a working copy of A (made only when a step fires),
// counts the factorisation (factorCount + 1) and runs factorizeP.
bool scaleAndFactorize(const CSCMatrix* A, double beta[2], Factor* L, FactorParameter& param, MatrixCommon& common);

// Checks the arguments (false, status untouched), resets the regularisation state of L,
// records A's diagonal range and factors P A P' on L's path: supernodal (real kernel through
// the stored position map, complex and zomplex kernels on permuted copies) or simplicial
// (the row factorisation of the upper form of P A P', real symmetric-stored A only). A real
// unsymmetric A is refused (false, status -4).
// Afterwards converts L to the final kind of the common unless finalAsIs; a supernodal factor
// converted to simplicial form is pruned by resymbolNoPerm (with the lower form of P A P')
// when finalResymbol is set. beta receives the
// final shift when more than one attempt was needed. fset / fsize select columns of an
// unsymmetric A (F = A(:, fset)').
bool factorizeP(const CSCMatrix* A, double beta[2], const int32_t* fset, uint64_t fsize, Factor* L,
                FactorParameter& param, MatrixCommon& common);

// The attempt loop of both paths: betaCoefficient := betaStart; runOnce(); on a pivot
// failure (numericState 3) betaCoefficient := 5 mu betaCoefficient + betaIncreaseAddend and
// again, at most maxAttempts runs, until it reaches betaCap; a run that fails otherwise
// (false with numericState not 3) ends the loop at once. The beta pair gets beta and
// betaApplied only after a retry. supernodal: a set `detecting` allows a single run.
bool runAttemptLoop(double beta[2], Factor* L, FactorParameter& param, bool supernodal,
                    const std::function<bool()>& runOnce);

// ---- The simplicial path --------------------------------------------------------------

// One run of a row kernel over rows first .. end - 1 (S, F, the row bounds, L, param, common),
// and of a masked one (after the bounds: the mask, the mask mark and the row order list).
using RowKernel = std::function<bool(const CSCMatrix* S, const CSCMatrix* F, uint64_t first, uint64_t end,
                                     Factor* L, FactorParameter& param, MatrixCommon& common)>;
using MaskedRowKernel =
    std::function<bool(const CSCMatrix* S, const CSCMatrix* F, uint64_t first, uint64_t end, const int32_t* mask,
                       int32_t maskMark, const int32_t* rowOrder, Factor* L, FactorParameter& param,
                       MatrixCommon& common)>;

// The up-looking row factorisation of rows first .. end - 1 of S (upper-stored, or the upper
// part of a symmetric S; an unsymmetric S comes with F and stands for the product S F) into
// the simplicial L (made numeric, unpacked and monotonic when symbolic; a whole
// refactorisation restarts every column from its diagonal), through the attempt loop, with
// the kernel of S's value kind.
// The real kernel reads S's upper part as the symmetric matrix (F is not used), counts the
// attempt and adds the shift h / 10000 (h from computeInitialBeta; 0 on the first attempt
// for a matrix whose smallest diagonal is below 1000 and that is small, diagonal or definite
// and factored once), setting beta to h and betaApplied to the shift added. The complex and
// zomplex kernels (L L^H or L D L^H, pivots real) add betaOffset + betaCoefficient to the
// real part of each diagonal and take the product form of an unsymmetric S.
// A zero LDL' pivot or a non-positive LL' pivot sets numericState 3 and minor to that column
// and stores 0 (columns after minor are unusable and get diagonal 0); with diagBound > 0
// pivots are bounded instead (boundHits). rowFactorFlops gets the count.
// False for argument errors (lower-stored S, supernodal L, kinds that do not match, an
// unsymmetric S without F) and when a column cannot grow.
bool rowFactorize(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end, Factor* L,
                  FactorParameter& param, MatrixCommon& common);

// The row factorisation of a subset of rows in a given order: rows first, rowOrder[first],
// rowOrder[rowOrder[first]], ... (first .. end - 1 without a list) while below end; stacked
// rows whose mask entry is at least maskMark contribute nothing. Every value kind adds
// betaOffset + betaCoefficient, takes the product form of an unsymmetric S and writes no
// beta; the beta pair gets L's beta and betaApplied after a first-attempt success. Without
// mask and row order it is rowFactorize.
bool rowFactorizeMasked(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end,
                        const int32_t* mask, int32_t maskMark, const int32_t* rowOrder, Factor* L,
                        FactorParameter& param, MatrixCommon& common);

// The attempt loop of runAttemptLoop around a row kernel.
bool runRowAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end, Factor* L,
                    FactorParameter& param, MatrixCommon& common, const RowKernel& kernel);
bool runMaskedRowAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end,
                          const int32_t* mask, int32_t maskMark, const int32_t* rowOrder, Factor* L,
                          FactorParameter& param, MatrixCommon& common, const MaskedRowKernel& kernel);

// The rows i < krow with L(krow, i) != 0 (A(:, krow), or the columns Fi of an unsymmetric A,
// walked up L's elimination tree), or, with krow = n, the pattern of the solution of
// L x = b for the one-column unsymmetric-kind b = A: in R's row indices (R one column, n rows,
// room for n; left unsorted), every row before its ancestors. L numeric simplicial; a
// lower-stored A is refused.
bool rowLSubtree(const CSCMatrix* A, const int32_t* Fi, uint64_t fnz, uint64_t krow, const Factor* L, CSCMatrix* R,
                 MatrixCommon& common);
// rowLSubtree(B, none, 0, B's rows, L, R).
bool lsolvePattern(const CSCMatrix* B, const Factor* L, CSCMatrix* R, MatrixCommon& common);

// Prunes each column of a numeric simplicial L to its diagonal and the rows that S's column
// (lower-stored S) or S's columns whose smallest row is this one (unsymmetric S, all columns
// or the distinct ones of fset) or the column's children in the tree still reach; moves the
// columns together and shrinks the storage when pack is set and L is monotonic. An
// upper-stored S is refused (false).
bool resymbolNoPerm(const CSCMatrix* S, const int32_t* fset, uint64_t fsize, bool pack, Factor* L,
                    MatrixCommon& common);

// ---- The supernodal path --------------------------------------------------------------

// One attempt over all supernodes: S (lower triangle, or unsymmetric with F), L, the update
// matrix C, the parameters; non-zero when the attempt completed and the status is not
// negative.
using SupernodalKernel = std::function<int32_t(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C,
                                               FactorParameter& param, MatrixCommon& common)>;

// Prepares L (numeric supernodal of S's kind) and runs the kernel for S's value kind through
// runSupernodalAttempts. isLL ends true for stype +-6 and for complex kinds (L L^H).
bool superNumeric(const CSCMatrix* S, const CSCMatrix* F, double beta[2], Factor* L, FactorParameter& param,
                  MatrixCommon& common);

// The attempt loop, or the multiplier search when param.searchMode is 1.
bool runSupernodalAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], Factor* L, DenseMatrix* C,
                           FactorParameter& param, MatrixCommon& common, const SupernodalKernel& kernel);

// The multiplier search: betaScale times 10 until an attempt succeeds (at most 20 tries),
// then divided by 1.7 up to 7 times while attempts succeed; L keeps the factor of the
// smallest multiplier that succeeded and its counters are reset.
bool detectBetaSearch(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C, FactorParameter& param,
                      MatrixCommon& common, const SupernodalKernel& kernel);

// ||A x - 1||_inf / (||x||_inf ||A||_inf + 1) for x = A \ 1 with the factor; prints the
// magnitude histogram of the residual. -1 when the solve fails.
double factorResidualCheck(Factor* L, const CSCMatrix* A, MatrixCommon& common);

// The kernels.
int32_t superNumericReal(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C, FactorParameter& param,
                         MatrixCommon& common);
int32_t superNumericComplex(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C,
                            FactorParameter& param, MatrixCommon& common);
int32_t superNumericZomplex(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C,
                            FactorParameter& param, MatrixCommon& common);

// Builds L's assembly map from its storedMatrix and the descendant update lists (ordered by
// sign for stype +-7), and sizes the kernel workspaces. False with a negative status when
// memory fails.
bool prepareNumericMaps(const CSCMatrix* S, Factor* L, MatrixCommon& common);

// The pairs (block offset, value position) of the stored entries of columns k1..k2-1 whose
// rows belong to the supernode (rows given, rowMap filled with their local positions),
// appended to pairs from `end`; returns the new end.
int64_t buildAssemblyMap(int32_t* rowMap, int32_t k1, int32_t k2, int32_t nsrow, const CSCMatrix* stored,
                         const int32_t* rows, int32_t* pairs, int64_t end);

// ---- One supernode --------------------------------------------------------------------

// The tile of the large dense kernels of a supernode. A kernel with more rows or columns is
// cut into tiles of this size, each one BLAS call on one thread, and a supernode of more
// columns takes its updates tile by tile of its columns; which call computes an entry then
// depends on the sizes alone, never on the team that runs the tiles (the BLAS library splits
// its sums by its thread count), so the factor is the same to the bit on every thread count.
inline constexpr int32_t kDenseTile = 256;

// Scratch of one thread for factorSupernode.
struct SupernodeScratch {
    int32_t* rowMap;       // n entries
    int32_t* relativeMap;  // n entries
    int32_t* runList;      // runCapacity entries, entry 0 is 0
    int32_t runCapacity;   // scratchListSize + 1
    double* work;          // the block workspace
    bool inParallel;       // called from a level's parallel region
};

// Pivots that the dense kernel replaced in a supernode, when their acceptance waits for the
// end of the supernode's level.
struct PendingPivots {
    int32_t count = 0;
    double worstPivot = 10.0;
};

// Loads, updates and factors supernode s (see the algorithm in the source); true when it is
// accepted. inputValues are the values of the unpermuted input the assembly map indexes.
// With `pending`, replaced pivots are handed back there instead of being accepted or refused
// (the supernode then counts as accepted): the supernodes of a level run in any order, and
// their acceptance, which counts the troubled supernodes and raises the shift, follows in
// the level's order. Every BLAS call runs on one thread; large kernels go in fixed tiles
// over a team on the calling thread, so the values do not depend on the thread count.
bool factorSupernode(const double* inputValues, Factor* L, int32_t s, const SupernodeScratch& scratch,
                     bool lapackAllowed, const double shift[2], double tolerance, double replacement,
                     FactorParameter& param, PendingPivots* pending = nullptr);

// The replaced pivots after which the dense kernel gives up on a supernode of nscol columns:
// the integer part of 0.002 nscol + 1.
int32_t replacementLimit(int32_t nscol);

// The bookkeeping and acceptance of supernode s (nscol columns) whose dense kernel replaced
// `count` > 0 pivots, the last of them worstPivot: pivotDeficit, the troubled-supernode
// counters and, from the third attempt, raises of betaOffset; then accepted when count is at
// most 0.1 % of the columns, or at most 0.2 % for the attempt's first troubled supernode or
// the last supernode. A rejection raises betaOffset once more (five times as much unless s is
// the last supernode). stopAtFirstTrouble rejects at once. Safe for concurrent supernodes.
bool acceptReplacedPivots(int32_t s, int32_t nscol, int32_t count, double worstPivot, Factor* L,
                          FactorParameter& param);

// Runs of consecutive local positions among rows r_0..r_{m-1} (by rowMap): runList gets the
// start of every run after the first and m after the last; stops when the count reaches
// capacity. Returns the number of runs.
int32_t findRowRuns(const int32_t* rows, const int32_t* rowMap, int32_t m, int32_t capacity, int32_t* runList);

// The update C (ndrow1 x ndrow2, leading dimension ndrow1) subtracted from the block of s
// (leading dimension nsrow), from each column's diagonal down (the update leaves the entries
// above it unset): run by run, or entry by entry through the relative map.
void scatterSubtractRuns(int32_t threads, double* block, const int32_t* rows, const double* C, int32_t ndrow1,
                         int32_t ndrow2, int32_t nsrow, const int32_t* rowMap, const int32_t* runList, int32_t runs);
void scatterSubtractMapped(int32_t threads, double* block, const int32_t* rows, const double* C, int32_t ndrow1,
                           int32_t ndrow2, int32_t ldc, int32_t nsrow, const int32_t* rowMap, bool rowsContiguous,
                           int32_t* relativeMap);

// Adds d b1 + b0 to each of the nscol diagonal entries d of the block (stride nsrow + 1).
void shiftBlockDiagonal(double* block, int32_t nscol, int32_t nsrow, const double shift[2]);

// ---- Dense Cholesky with pivot replacement --------------------------------------------

// Factors the top nscol x nscol square of the block (leading dimension ld, lower triangle)
// in place. Each pivot d below 1e10 first receives d b1 + b0; a pivot still below the
// tolerance is replaced by `replacement`, flagged (bit value 2 of flags[j]) and counted
// (10,000,000 more when it was below -1); the kernel returns as soon as the count reaches
// limit. worstPivot receives the last replaced pivot (10.0 when none). The workspace holds
// the packed tiles (ceil(nscol / 8)^2 / 2 tiles of 64 doubles and 8 more).
int32_t denseCholeskyReplace(int32_t nscol, int32_t ld, double* block, double* workspace, double tolerance,
                             double replacement, uint8_t* flags, const double shift[2], int32_t limit,
                             double& worstPivot);
int32_t columnCholesky(int32_t nscol, int32_t ld, double* block, double tolerance, double replacement, uint8_t* flags,
                       const double shift[2], int32_t limit, double& worstPivot);
int32_t blockedCholesky(int32_t nscol, int32_t ld, double* block, double* workspace, double tolerance,
                        double replacement, uint8_t* flags, const double shift[2], int32_t limit, double& worstPivot);

// Doubles the tiled kernel needs in its workspace for nscol columns.
uint64_t denseCholeskyWorkspace(int32_t nscol);

// The tiled kernel uses 256-bit vectors with fused multiply-add when the processor has them
// (true), else the scalar form; both follow the same steps. A test can force the scalar form
// (false); forcing the vector form where it is missing is refused. Returns the form in use.
bool useVectorCholesky(bool vector);
bool vectorCholeskyAvailable();

}  // namespace Tarvo::quarn
