#pragma once
// The mathematics of the semidefinite solvers on block-diagonal symmetric matrices
// (SdpBlockStructure: diagonal blocks hold entries 1..n, dense blocks n x n by columns):
// block-wise arithmetic, the constraint operator A(X) = (<A_1, X>, ..., <A_m, X>) and its
// adjoint on the sparse constraint records, products that exploit the aggregate sparsity
// pattern of the data, and the block eigen-decomposition with the projection onto the
// positive semidefinite cone.
//
// Matrices passed to one operation share one block layout (not checked). Every operation
// raises TvxFatalError -1 (empty message, this unit) on a block of a kind other than
// diagonal or dense, unless it says otherwise. Vectors of the SDP (y, A(X)) are used from
// index 1. Dense work goes through BLAS on whole blocks; loops over the columns of a dense
// block run on the calling thread's OpenMP team in chunks of 64 columns, and each writes
// distinct entries, so results do not depend on the thread count.
#include <cstdint>
#include <memory>
#include <vector>

#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {

class TvxMatCmp;
class TvxMessenger;

inline constexpr const char* kTvxSdpIpsMathUnit = "src/Ips/Model/TvxSdpIpsMath";

// The entries of one constraint matrix A_i in one block: one triangle (row <= column), each
// off-diagonal entry standing for itself and its mirror. Arrays are used from index 1; the
// entries ascend by row, then column. Records of one constraint are linked by `next` in
// ascending block order; `sameBlockNext` links the records of one block through the
// constraints in ascending order.
struct SdpConstraintBlock {
    SdpConstraintBlock* next = nullptr;
    SdpConstraintBlock* sameBlockNext = nullptr;
    double* values = nullptr;
    int32_t* rows = nullptr;
    int32_t* cols = nullptr;
    // Copies of the entries for the low-rank solver (present only for "Model/Solver" 5).
    double* lrsValues = nullptr;
    int32_t* lrsRows = nullptr;
    int32_t* lrsCols = nullptr;
    int32_t entryCount = 0;
    int32_t blockIndex = 0;
    int32_t blockOrder = 0;
    int32_t constraintIndex = 0;
    int32_t isSparse = 1;  // 1: entries used one by one; 0: the block is expanded densely
    int32_t lowRankFlag = 0;
    int32_t lowRankRank = 0;
    double* lowRankValues = nullptr;
    double* lowRankVectors = nullptr;
};

// A record with room for `entries` entries (and the low-rank copies when asked), its arrays
// aligned; null when memory is short (nothing left allocated).
SdpConstraintBlock* newSdpConstraintBlock(int32_t entries, bool lowRankCopies);
// Frees a record and every array it owns; null does nothing.
void freeSdpConstraintBlock(SdpConstraintBlock* record);

// The low-rank forms A = V diag(d) V' of the records kept densely (isSparse 0) of lists
// 1..m, whose fields lowRankFlag, lowRankRank, lowRankValues (r doubles) and
// lowRankVectors (n x r by columns) this fills. Every record's low-rank fields and
// sameBlockNext are cleared first. While `mode` is 1, a record on a block of order 100 to
// 1024 is decomposed (DSYEV, one BLAS thread per loop thread) and keeps the eigenpairs with
// |lambda| above `cutoff`; it becomes low-rank when order * ratio >= that rank. The counts
// follow the lists in order (so do not depend on the thread count): low-rank, other
// dense-method and sparse records; mode becomes 0 at list i (switchedOffAt) once the other
// records exceed 600000, or 1000 with the low-rank ones below 1.5 % of them, and the records
// after that point keep no low-rank form. With mode 0 nothing is decomposed. -2 when memory
// is short (the fields then cleared), else 0.
struct SdpLowRankCounts {
    int64_t lowRank = 0, other = 0, sparse = 0;
    int32_t switchedOffAt = 0;
};
int sdpAnalyseLowRank(int32_t m, SdpConstraintBlock* const* lists, double cutoff, double ratio, int32_t& mode,
                      SdpLowRankCounts& counts, int32_t threads);

// The aggregate sparsity pattern of one block: every position C or some A_i uses (both
// triangles, and the whole diagonal), 1-based, row by row. Nodes are linked in block order.
struct SdpBlockPattern {
    SdpBlockPattern* next = nullptr;
    int32_t entryCount = 0;
    double* values = nullptr;
    int32_t* rows = nullptr;
    int32_t* cols = nullptr;
    int32_t blockIndex = 0;
    int32_t blockOrder = 0;
};
SdpBlockPattern* newSdpBlockPattern(int32_t entries);
// Frees the node and the rest of its list.
void freeSdpBlockPatterns(SdpBlockPattern* head);

// ---- Block arithmetic ------------------------------------------------------------------

// The marker of a dense block whose entries are not known to be equal.
inline constexpr double kSdpUniformGeneral = kSdpGeneralBlock;

// X := 0; a dense block known to be zero (uniform value 0.0) is skipped.
void sdpMatZero(SdpBlockStructure& X);
// Y := X block by block (data only); a block whose arrays coincide is skipped.
void sdpMatCopy(const SdpBlockStructure& X, SdpBlockStructure& Y);
// X := -X; a dense block known to be zero is skipped.
void sdpMatNegate(SdpBlockStructure& X);
// X := s X (s = 0: sdpMatZero).
void sdpMatScale(SdpBlockStructure& X, double s);
// Y := Y + X; dense blocks of X known to be zero are skipped.
void sdpMatAddTo(const SdpBlockStructure& X, SdpBlockStructure& Y);
// Y := Y + s X (nothing for s = 0); dense blocks of X known to be zero are skipped.
void sdpMatAxpy(double s, const SdpBlockStructure& X, SdpBlockStructure& Y);
// Y := a X + b Y; a dense block of X known to be zero makes Y's block b Y, a dense block of Y
// known to be zero takes a X alone.
void sdpMatAxpby(double a, const SdpBlockStructure& X, double b, SdpBlockStructure& Y);
// C := A + s B (s = 0: a copy of A).
void sdpMatSumInto(const SdpBlockStructure& A, double s, const SdpBlockStructure& B, SdpBlockStructure& C);
// Z := a X + b Y.
void sdpMatCombine(double a, const SdpBlockStructure& X, double b, const SdpBlockStructure& Y,
                   SdpBlockStructure& Z);
// Z := Z + a X + b Y.
void sdpMatAccumulate(double a, const SdpBlockStructure& X, double b, const SdpBlockStructure& Y,
                      SdpBlockStructure& Z);
// Z := X + Y.
void sdpMatAdd(const SdpBlockStructure& X, const SdpBlockStructure& Y, SdpBlockStructure& Z);
// C := a A B + b C (b = 0: C cleared first; dense blocks by DGEMM, diagonal entry-wise).
void sdpMatMultiply(double a, double b, const SdpBlockStructure& A, const SdpBlockStructure& B,
                    SdpBlockStructure& C);
// C := a A B + b C for n x n arrays by columns (DGEMM "N", "N").
void sdpDenseGemm(int32_t n, double a, double b, const double* A, const double* B, double* C);
// X := I.
void sdpMatIdentity(SdpBlockStructure& X);
// Dense blocks cleared; every diagonal position, block after block, gets the next value of a
// 32-bit linear congruential generator started at seed (x := 1103515245 x + 12345), mapped
// to ((x >> 16) & 0x7fff) / 32767 + 1, a value in [1, 2].
void sdpMatRandomDiagonal(SdpBlockStructure& X, uint32_t seed);
// Dense blocks := (X + X') / 2.
void sdpMatSymmetrize(SdpBlockStructure& X);
// Dense blocks: "U" moves every strict-upper entry (i, j) to (j, i) and clears (i, j); any
// other letter moves the strict lower triangle up. Diagonal blocks are left.
void sdpMatMoveTriangle(SdpBlockStructure& X, const char* uplo);
// Sum over blocks of trace(X_k Y_k); blocks known to be zero or uniform are summed cheaply.
double sdpMatDot(const SdpBlockStructure& X, const SdpBlockStructure& Y);
// Frobenius norm of the whole matrix (a diagonal block counts its n entries).
double sdpMatNormF(const SdpBlockStructure& X);
// Sum over blocks of the blocks' 2-norms of their stored entries.
double sdpMatNormSum(const SdpBlockStructure& X);
// Largest absolute entry (0 for no blocks); over 250 blocks the blocks are shared out.
double sdpMatMaxAbs(const SdpBlockStructure& X);
// Sum of all stored entries.
double Tvx_sdp_mat_sum(const SdpBlockStructure& X);
// Sum of x[0..n-1] in index order.
double vectorSum(int32_t n, const double* x);
// y := X x for stacked vectors used from index 1 (block k owns the next n_k entries).
void sdpMatVec(const SdpBlockStructure& X, const double* x, double* y);
// Writes the matrix through the messenger (category, level) under "Matrix: <name>.": the
// rows of each block along a staircase that mirrors its place on the diagonal ("%6.4f " when
// precise, else "%6.2f "), one message per line. A null messenger writes nothing.
void sdpMatPrint(const SdpBlockStructure& X, const char* name, int32_t precise, TvxMessenger* out, int32_t category,
                 int32_t level);

// ---- Constraint operators ------------------------------------------------------------

// out[i] = <A_i, X> for i = 1..m (a stored off-diagonal entry v at (r, c) adds
// v (X(r, c) + X(c, r))); constraints are shared out over the calling thread's team.
// Every block kind other than diagonal counts as dense.
void sdpConstraintApply(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& X, double* out);
// S := sum of y_i A_i (constraints with y_i exactly 0 skipped).
void sdpConstraintAdjoint(int32_t m, const double* y, SdpConstraintBlock* const* lists, SdpBlockStructure& S);
// Y := a P X + b Y where P's entries lie in the pattern: a dense block whose pattern fills
// more than 1 % of it by DGEMM, a sparser one entry by entry (rows shared out by r mod T).
void sdpPatternMultiplyLeft(double a, double b, const SdpBlockStructure& P, const SdpBlockStructure& X,
                            SdpBlockStructure& Y, const SdpBlockPattern* pattern);
// Y := a X P + b Y, the mirror image (columns shared out by c mod T).
void sdpPatternMultiplyRight(double a, double b, const SdpBlockStructure& X, const SdpBlockStructure& P,
                             SdpBlockStructure& Y, const SdpBlockPattern* pattern);
// Y := a P X + b Y, on a sparse dense block only at the pattern positions (P'X there, for a
// symmetric P the product); others keep b Y (0 for b = 0). Dense blocks over 1 % in full.
void sdpPatternProductOnPattern(double a, double b, const SdpBlockStructure& P, const SdpBlockStructure& X,
                                SdpBlockStructure& Y, const SdpBlockPattern* pattern);
// M := the m x N sparse matrix whose row i is vec(A_i) (blocks one after another in the
// layout's order, dense blocks by columns), stored by columns. 0 or the resize code.
int sdpVectorizeConstraints(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& layout,
                            TvxMatCmp& M);

// ---- Schur complement ------------------------------------------------------------------
//
// M(i, j) = trace(A_i P A_j Q) for the constraints i, j = 1..m and two symmetric block
// matrices P, Q (the primal-dual iteration passes P = Z^-1, Q = X). Each unordered pair is
// computed once per shared block: on a diagonal block and between two entry-by-entry
// records from the smaller constraint index, and by a record kept densely (isSparse 0) from
// that record, which expands its matrix, forms W = P A_i Q and sums its partners' entries
// against W (between two such records the one with more entries, on a tie the smaller
// index). A low-rank record (A_i = V diag(d) V') forms Q A_i P from its n x r factors for
// every partner that is not low-rank, and for low-rank partners j >= i sums
// d_j(t) d_i(s) (V_i' Q V_j)(s, t) (V_j' P V_i)(t, s). lists are the constraint lists (linked by next), blockLists the head of
// every block's list (linked by sameBlockNext, constraints ascending). Rows run in chunks of
// 64 on `threads` OpenMP threads with single-threaded BLAS, or (serialLoop != 0) on one
// thread with BLAS on `threads`; the thread count is the caller's again on return. Every
// call owns its scratch: assemblies in different threads do not share anything.

// What the assembly reads of the constraint records and what stays the same through a solve:
// per dense block of the layout, the records of its block list in their order with the
// positions (col - 1) n + row - 1 of their entries packed end to end (the entries themselves
// are read from the records, which outlive the tables), and the indices of the
// sparse-method ones among them.
// A solver makes them once (sdpScBuildTables) and hands them to every assembly; an assembly
// given none makes its own.
struct SdpSchurTables {
    struct Block {
        std::vector<const SdpConstraintBlock*> records;  // constraints ascending
        // The fields of records[q] that the pair loops read, side by side (no pointer chase
        // per partner).
        struct Info {
            int32_t constraint;
            int32_t entryCount;
            bool isSparse;
            bool lowRank;
        };
        std::vector<Info> info;
        // Record q's positions (column-major offsets in the block) are positions[starts[q] ..
        // starts[q + 1]), in its entries' order; its rows, columns and values are read from
        // the record itself.
        std::vector<int64_t> starts;
        std::vector<int64_t> positions;
        std::vector<int32_t> sparse;  // indices into records, ascending
        // Records that are one signed square: A = sign v v' with v sparse. Record q's factor
        // is factorIndex/factorValue[factorStarts[q] .. factorStarts[q + 1]) (0-based
        // indices ascending), sign in factorSign[q]; factorSign[q] == 0 when it is not one.
        std::vector<int64_t> factorStarts;
        std::vector<int32_t> factorIndex;
        std::vector<double> factorValue;
        std::vector<double> factorSign;
    };
    SdpConstraintBlock* const* blockLists = nullptr;  // the lists they were made from
    std::vector<Block> blocks;                        // by block index; empty off dense blocks
};
// The tables of blockLists on the dense blocks of layout; std::bad_alloc when memory is short.
std::unique_ptr<SdpSchurTables> sdpScBuildTables(const SdpBlockStructure& layout,
                                                 SdpConstraintBlock* const* blockLists);

// The pattern of M for the interior-point method into S (by columns, order m, column i the
// rows j >= i, ascending, values 0.0): i and j are coupled when they share a dense block (in
// effect; exactly: when the running sum of the products of their entries there becomes
// non-zero) or when the products of their entries on common positions of a diagonal block
// do not sum to zero; every constraint has its diagonal. fullCount = 2 nnz - m, checksum
// the sum over the stored (i, j), 1-based, of ld j + i, and of ld i + j as well off the
// diagonal. 0, or the code of a fatal error inside (the resize's), -1 for another exception.
int sdpScPatternIpm(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, const SdpBlockStructure& layout,
                    TvxMatCmp& S, int64_t& fullCount, double& checksum, int32_t threads, int32_t serialLoop);
// The pattern of A A' (the augmented-Lagrangian method): on dense blocks only entries at
// the same position couple. layout is cleared.
int sdpScPatternAlm(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, SdpBlockStructure& layout,
                    TvxMatCmp& S, int64_t& fullCount, double& checksum, int32_t threads, int32_t serialLoop);
// M into the upper triangle of denseS (column-major, leading dimension ld; the strict lower
// triangle holds its mirror afterwards) or, with sparse != 0, into the values of sparseS,
// whose pattern must hold every position the data produce (TvxFatalError -1 otherwise). A
// diagonal sparse pattern takes sdpScAssembleDiagonal. work1 and work2 lend their largest
// dense block to the first thread; rowsRoom, when given, a third work matrix shaped like P
// (none of work1, work2, P, Q) whose dense blocks take the transposes of P's, in place of
// arrays of the call's own. 0; TvxFatalError -2 when scratch cannot be had.
int sdpScAssemble(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, SdpConstraintBlock* const* blockLists,
                  const SdpBlockStructure& P, const SdpBlockStructure& Q, int32_t sparse, double* denseS,
                  TvxMatCmp* sparseS, SdpBlockStructure& work1, SdpBlockStructure& work2, int32_t threads,
                  int32_t serialLoop, const SdpSchurTables* tables = nullptr, SdpBlockStructure* rowsRoom = nullptr);
// Only M(i, i), added to S(i, i) of denseS (its diagonal cleared first) or to the i-th value
// of sparseS (cleared first). 0, or the code of a failure inside (-2 for scratch).
int sdpScAssembleDiagonal(int32_t m, int32_t ld, SdpConstraintBlock* const* lists,
                          SdpConstraintBlock* const* blockLists, const SdpBlockStructure& P,
                          const SdpBlockStructure& Q, int32_t sparse, double* denseS, TvxMatCmp* sparseS,
                          SdpBlockStructure& work1, SdpBlockStructure& work2, int32_t threads, int32_t serialLoop,
                          const SdpSchurTables* tables = nullptr, SdpBlockStructure* rowsRoom = nullptr);
// The self-dual form over the b lists of lists (the constraints and the homogeneous row):
// mode < 2 the dense b x b matrix in denseS (upper triangle), then S(b, b) += num / den + e,
// nnzOut and checksumOut the count (diagonal once, off-diagonal pairs twice) and the
// checksum of the non-zero positions of the upper triangle; mode >= 2 every value into
// per-row lists, a diagonal entry for every row, num / den + e on the last one, equal
// positions merged and sparseS (by columns, column i the rows j >= i) resized and filled,
// nnzOut the stored entries and checksumOut their checksum. 0; TvxFatalError -2 for
// scratch, the resize's code when it fails.
int sdpScAssembleSelfDual(int32_t b, int32_t ld, SdpConstraintBlock* const* lists,
                          SdpConstraintBlock* const* blockLists, const SdpBlockStructure& P,
                          const SdpBlockStructure& Q, double den, double num, int32_t mode, double e, double* denseS,
                          TvxMatCmp* sparseS, SdpBlockStructure& work1, SdpBlockStructure& work2, int64_t& nnzOut,
                          double& checksumOut, int32_t threads, int32_t serialLoop,
                          const SdpSchurTables* tables = nullptr);

// ---- Eigen-decomposition and projection -------------------------------------------------

// Eigenvalues above 1e-15 count as positive, below -1e-15 as negative; a not computed
// eigenvalue holds 1e99.
inline constexpr double kSdpEigenZero = 1e-15;
inline constexpr double kSdpEigenUnset = 1e99;

// Fills E from X block by block while the status stays 10002 (set first): diagonal blocks
// as |x_i| with the sign as vector; a dense block whole (its partial mode 0) or only its
// positive (1) or negative (-1) eigenpairs, with the counts of both signs. Afterwards a
// dense block's mode asks for the minority sign when under 10 % of its eigenvalues have it,
// for the whole spectrum when one sign is absent. work (X's layout) is scratch. A LAPACK
// failure sets the status to -8223 and skips the remaining blocks. The block loop runs on one
// thread and LAPACK on `threads`. 0, or -2 when scratch cannot be had.
int sdpEigenDecompose(const SdpBlockStructure& X, SdpBlockStructure& work, SdpEigenBlockMatrix& E, int32_t threads,
                      int32_t* status);
// out := the projection of X onto the positive semidefinite cone (diagonal blocks onto the
// non-negative orthant) from E, the decomposition of X (whole or partial); then symmetrised.
void sdpProjectPsd(const SdpBlockStructure& X, SdpBlockStructure& out, SdpBlockStructure& work,
                   const SdpEigenBlockMatrix& E, int32_t threads);
// out := the derivative of the projection at X (E its whole decomposition) applied to H. The
// status becomes 10002, and 10003 where a diagonal entry of X is exactly 0 (not
// differentiable there; that output entry is left as it was).
void sdpProjectPsdDerivative(const SdpBlockStructure& H, SdpBlockStructure& out, SdpBlockStructure& work1,
                             SdpBlockStructure& work2, const SdpEigenBlockMatrix& E, int32_t* status,
                             int32_t threads);
// The eigenvalues of the symmetric tridiagonal matrix with diagonal d[1..n] and squared
// off-diagonal entries e2[1..n-1] (e2[i] couples i and i + 1), by the rational QL iteration
// with implicit shifts: on return d holds them ascending and e2 is overwritten. 0, or l when
// eigenvalue l did not converge within 30 iterations (d then holds the l - 1 found, sorted,
// and the rest as they were left), or 1 when an input is not finite (nothing changed).
int tridiagonalEigenvalues(int32_t n, double* d, double* e2);
// Writes E through the messenger (category, level) under "Eigen: <name>."; a null messenger
// writes nothing.
void sdpEigenPrint(const SdpEigenBlockMatrix& E, const char* name, TvxMessenger* out, int32_t category, int32_t level);

}  // namespace Tarvo
