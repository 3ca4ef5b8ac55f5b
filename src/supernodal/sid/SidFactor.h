#pragma once
// The indefinite solver's analysis, factorisation and solves, and the kernels they are
// built from. All arrays 1-based (Arr1 views of the callers' arrays), matrices
// column-major. Results go to the info record; nothing is thrown.
#include <cstdint>

#include "supernodal/KolmStop.h"
#include "supernodal/jobs/JobStack.h"
#include "supernodal/sid/SidState.h"

namespace Tarvo::Kolm::sid {

// Job kinds of this module (the stack's answers -1 and 0 as in JobStack.h).
enum : int32_t {
    SID_FACTOR_BLOCK = 2,   // factorise the column block of diagonal block `block`
    SID_INNER_UPDATE = 3,   // block `block` by blocks src_block, src_block2 of one column block
    SID_OUTER_UPDATE = 4,   // block `block` by the column block of diagonal block src_block
    SID_FORWARD_SOLVE = 6,  // forward solve of supernode `block`
    SID_BACKWARD_SOLVE = 8,
};

// ---- Analysis ----

// Block size h of a supernode of `width` columns for the target nb (below 1: 256):
// (nb*nb) / min(width, nb), capped at 2^30 - 1, rounded up to a multiple of 8.
int32_t sidBlockSize(int32_t target_block_size, int32_t width);

// Analyses the lower-triangle pattern (colptr, rowind) in the order perm, which it refines;
// rebuilds the state. flag: 0; 2 empty columns accepted (each becomes a supernode of its
// own with a zero pivot); -1 allocation failure (stat); -2 perm not a permutation of
// 1..n, n < 0 or a pattern that is not a lower triangle; -3 empty columns not accepted;
// -99 the symbolic analysis failed otherwise. After -2, -3 and -99 the state holds no
// structure, n set.
void KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(int32_t n, Arr1<const int32_t> colptr,
                                           Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                           KOLM_SID_INTERNAL_STRUCT& state,
                                           const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info);
// Steps of the analysis, exposed for tests.
void KOLM_SID_SOLVER_mp_COUNT_BLOCK_UPDATES(int32_t& position, int32_t s, int32_t p,
                                            KOLM_SID_INTERNAL_STRUCT& state,
                                            Arr1<const int32_t> lookup);
int32_t KOLM_SID_SOLVER_mp_BUILD_FACTOR_MAPS(Arr1<const int32_t> pcolptr,
                                             Arr1<const int32_t> prowind,
                                             KOLM_SID_INTERNAL_STRUCT& state,
                                             Arr1<int32_t> lookup, Arr1<const int64_t> source);

// ---- Pivot-block kernel ----

// Factorises the candidate columns 1..n of the m x ncol front F (leading dimension m,
// lower triangle) as P^T F P = L D L^T with 1x1 and 2x2 threshold pivots, as far as
// pivots pass the tests; columns num_eliminated+1..n are left delayed, up to date with
// every eliminated pivot. The first num_leading_delayed columns are moved behind the
// others first. ld_work (m x ncol) receives -L*D of the eliminated columns, d_inverse
// (2 x n) the inverse pivots ((1/d, 0) for 1x1, (d11, d21), (d22, 0) for 2x2, (0, 0) for
// a zero pivot), local_perm the column of the input front at each position. info 0, or
// -13 when a candidate column holds an infinite or NaN magnitude, or kKolmStopped when
// `stop` (polled every few candidates: a large front with many delayed columns takes
// seconds) answered true; the front is then unusable.
void KOLM_SID_SOLVER_mp_FACTOR_PIVOT_BLOCK(int32_t m, int32_t n, int32_t ncol,
                                           int32_t num_leading_delayed, double* front,
                                           int64_t lwork, double* ld_work, double* d_inverse,
                                           int32_t* local_perm, int32_t& num_eliminated,
                                           FACTOR_STATS_STRUCT& stats,
                                           const SID_OPTIONS_STRUCT& options, int32_t& info,
                                           StopProbe stop = nullptr, const void* stop_context = nullptr);
// Symmetric interchange of candidate positions i < j of the front (lower triangle) with
// its rows of ld_work over columns w0+1..num_eliminated.
void KOLM_SID_SOLVER_mp_SWAP_SYMMETRIC(int32_t m, int32_t ncol, int32_t num_eliminated,
                                       int32_t w0, double* front, double* ld_work,
                                       int32_t* local_perm, int32_t i, int32_t j);
// Rows s..m of the columns jf..jl of the front receive pivots pf..pl (panels of 64).
void KOLM_SID_SOLVER_mp_UPDATE_PENDING_COLUMNS(int32_t m, int32_t ncol, double* front,
                                               const double* ld_work, int32_t jf, int32_t jl,
                                               int32_t pf, int32_t pl);

// ---- Fronts and factor storage ----

void KOLM_SID_SOLVER_mp_ADD_INPUT_ENTRIES(const double* a, double* dest,
                                          const MAP_SID_TO_FACTOR_STRUCT& map);
void KOLM_SID_SOLVER_mp_ASSEMBLE_LEAF_FRONT(const double* a, const MAP_SID_TO_FACTOR_STRUCT& map,
                                            int32_t width, double* front, int32_t m);
// Builds the front of the column block of diagonal block t with the delayed columns of
// its previous column block and of the children on its child list; sets num_front_cols,
// front_rows, d_inverse and the blocks' front_offset. Returns an allocation status.
int32_t KOLM_SID_SOLVER_mp_FORM_FRONT(KOLM_SID_INTERNAL_STRUCT& state, Arr1<int32_t> row_position_map,
                                      int64_t t, int32_t& m, int32_t& n,
                                      FACTOR_STATS_STRUCT& stats, KArray<double>& front);
// Stores the factorised front (m rows, e eliminated) into the column block's values.
int32_t KOLM_SID_SOLVER_mp_STORE_FACTOR(int32_t m, int32_t e, BLK_COL_IN_FACTOR& col,
                                        const double* front);

// ---- Updates ----

// Target block T of supernode N receives -L_rows D L_cols^T from the eliminated columns of
// the column block S (k >= 1 of them). status -1 with stat when the buffer cannot grow.
struct UpdateBuffers {
    KArray<int32_t> col_map;
    KArray<int32_t> row_map;
    KArray<double> update_buffer;
    KArray<double> work_buffer;
};
void KOLM_SID_SOLVER_mp_APPLY_OUTER_UPDATE(int64_t T, const SUPERNODE_STRUCT& N,
                                           const BLK_COL_IN_FACTOR& S, double* target_values,
                                           KArray<COL_BLK_STRUCT>& blocks, UpdateBuffers& buf,
                                           const SID_OPTIONS_STRUCT& options, int32_t& status,
                                           int32_t& stat);
// Y(:, j) = D X(:, j) for j = 1..m, D of order n rebuilt from its stored inverse into
// scratch (2n values).
void KOLM_SID_SOLVER_mp_APPLY_D_FROM_INVERSE(int32_t m, int32_t n, int32_t lda, const double* X,
                                             const double* d_inverse, double* Y, double* scratch);
void KOLM_SID_SOLVER_mp_OUTER_UPDATE_BY_DOTS(double* target, const double* source,
                                             const double* work, int64_t offset, int32_t ncols,
                                             int64_t first_source, int32_t k,
                                             const int32_t* row_map, int32_t nrows,
                                             const int32_t* col_map, int32_t ncolumns,
                                             int32_t ntri);
// Block T (n rows, m columns, leading dimension m) -= S2 D S1^T; the first writer
// overwrites. work holds at least (m + 2)*e reals.
void KOLM_SID_SOLVER_mp_APPLY_INNER_UPDATE(int32_t n, int32_t m, int32_t e, double* target,
                                           COL_BLK_STRUCT& T, const double* s1, const double* s2,
                                           const double* d_inverse, double* work);
int64_t KOLM_SID_SOLVER_mp_RESCALE_BLOCK_OFFSET(int64_t p, int32_t q, int32_t r);

// ---- Solve kernels ----

// The forward step of column block c: gathers x and the accumulators at its eliminated
// rows into Y(p..), solves with its unit triangle, scatters back into x and adds the
// updates of its other rows into accumulator column t+1. b in: its diagonal block; out:
// one past its last block.
void KOLM_SID_SOLVER_mp_FORWARD_SOLVE_BLOCK(int32_t c, int64_t& b, int32_t p,
                                            KOLM_SID_INTERNAL_STRUCT& state, int32_t nrhs,
                                            double* x, int32_t n, double* Y, int32_t ldY,
                                            double* G, double* acc, int32_t t, int32_t W);
void KOLM_SID_SOLVER_mp_FORWARD_UPDATE_ROWS(int32_t count, int32_t k, int32_t p, int32_t q,
                                            const int32_t* front_rows, const double* V,
                                            int32_t ldV, int32_t nrhs, double* A, int32_t n,
                                            const double* Y, int32_t ldY, double* G);
// scratch(p..p+k-1, r) -= V x(rows of the block, r).
void KOLM_SID_SOLVER_mp_BACKWARD_UPDATE_ROWS(int32_t m, int32_t k, int32_t p, int32_t first,
                                             const int32_t* row_list, const double* V,
                                             int32_t ldv, int32_t nrhs, const double* x,
                                             double* scratch, int32_t n, double* gather_buffer);
// Spare kernels of the module: D^-1 in place, y += D^-1 x(rows), the two unit triangular
// solves, the target of an inner update, a transposing copy and an extend-add.
void KOLM_SID_SOLVER_mp_APPLY_D_INVERSE(int32_t ignored, int32_t k, double* y,
                                        const double* pairs);
void KOLM_SID_SOLVER_mp_ADD_D_INVERSE_PRODUCT(int32_t k, const double* pairs, const double* x,
                                              double* y, const int32_t* rows);
void KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER_TRANSPOSED(int32_t ldu, int32_t k, int32_t offset,
                                                    const double* U, int32_t nrhs, double* B,
                                                    int32_t ldb);
void KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER(int32_t ldu, int32_t k, int32_t offset, const double* U,
                                         int32_t nrhs, double* B, int32_t ldb);
int64_t KOLM_SID_SOLVER_mp_INNER_UPDATE_TARGET(const COL_BLK_STRUCT& A, const COL_BLK_STRUCT& B);
void KOLM_SID_SOLVER_mp_TRANSPOSE_LOWER_BLOCKS(int32_t r, int32_t c, const double* S, double* T);
void KOLM_SID_SOLVER_mp_EXTEND_ADD(double* T, int32_t ldt, const int32_t* col_map, int32_t ncol,
                                   const int32_t* row_map, int32_t nrow, int32_t ntri,
                                   const double* W);

// ---- Factorisation ----

// The numeric factorisation of values (caller's entry order) on the analysed state. With
// nrhs > 0 the right-hand sides rhs (ldrhs x nrhs, pivot order) are forward-solved as the
// column blocks are factorised. info.flag holds the entry code on entry and the result:
// 0; warnings 1 (job pool grew), 2 (zero pivots accepted), 3 (both); -1 allocation
// failure (stat); -3 zero pivots not accepted or columns a root could not eliminate; -5
// an infinite or NaN entry; -99 an internal failure.
void KOLM_SID_SOLVER_mp_FACTORIZE_SID_MATRIX(const double* values, const int32_t* perm,
                                             KOLM_SID_INTERNAL_STRUCT& state,
                                             const SID_OPTIONS_STRUCT& options,
                                             KOLM_SID_INFO& info, int32_t nrhs, int32_t ldrhs,
                                             double* rhs);

// ---- Solves ----

// solve_job: 0 L^-T D^-1 L^-1, 1 L^-1, 2 D^-1, 3 L^-T, 4 L^-T D^-1; x is n x nrhs in
// pivot order. info.flag keeps its value on success unless a worse code arises.
void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_PARALLEL(int32_t solve_job, int32_t nrhs, double* x,
                                                  int32_t n, KOLM_SID_INTERNAL_STRUCT& state,
                                                  const SID_OPTIONS_STRUCT& options,
                                                  KOLM_SID_INFO& info);
void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_SERIAL(int32_t solve_job, int32_t nrhs, double* x,
                                                int32_t n, KOLM_SID_INTERNAL_STRUCT& state,
                                                const SID_OPTIONS_STRUCT& options,
                                                KOLM_SID_INFO& info);
void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX(int32_t solve_job, int32_t nrhs, double* x, int32_t n,
                                         KOLM_SID_INTERNAL_STRUCT& state,
                                         const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info);

// ---- Module entry routines (1-based arrays) ----

void KOLM_SID_SOLVER_mp_FACTORIZE_SID(int32_t n, const double* values, const int32_t* perm,
                                      KOLM_SID_INTERNAL_STRUCT& state,
                                      const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info);
void KOLM_SID_SOLVER_mp_SOLVE_SID(int32_t nrhs, int32_t ldb, double* b, const int32_t* perm,
                                  KOLM_SID_INTERNAL_STRUCT& state,
                                  const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                  const int32_t* solve_job = nullptr);
void KOLM_SID_SOLVER_mp_SOLVE_SID_PRECOND(double* x, const int32_t* perm,
                                          KOLM_SID_INTERNAL_STRUCT& state,
                                          const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                          const int32_t* solve_job = nullptr);
void KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_SID(int32_t n, const double* values,
                                                const int32_t* perm,
                                                KOLM_SID_INTERNAL_STRUCT& state,
                                                const SID_OPTIONS_STRUCT& options,
                                                KOLM_SID_INFO& info, int32_t nrhs, int32_t ldb,
                                                double* b);
void KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_ONE(int32_t n, const double* values,
                                               const int32_t* perm,
                                               KOLM_SID_INTERNAL_STRUCT& state,
                                               const SID_OPTIONS_STRUCT& options,
                                               KOLM_SID_INFO& info, double* b);

// The code of a serial run once its worker stopped: a take that found the job accounting
// broken ends the run through the abort flag alone, leaving a partial result, which is
// a failure (-99) however the worker's code reads.
int32_t settleSerialRun(const FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t code);

// Factorisations predicted below `ops` operations and solves of factors below `entries`
// entries run on the calling thread: a team costs more than it gains there. Tests lower
// both to reach the parallel code with small matrices; returns the previous pair.
struct TeamThresholds {
    int64_t ops;
    int64_t entries;
};
TeamThresholds setTeamThresholds(TeamThresholds t);
TeamThresholds teamThresholds();

// The job-stack options of this module.
JobStackOptions sidJobStackOptions(const SID_OPTIONS_STRUCT& options);

}  // namespace Tarvo::Kolm::sid
