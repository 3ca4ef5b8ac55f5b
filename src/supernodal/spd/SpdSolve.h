#pragma once
// The solves with a positive-definite (or quasi-definite) factor: a task graph over the
// blocks of the factor run through the job stack. Forward jobs solve U^T y = b column block
// by column block and hand the products of the blocks below to the column blocks they
// update; backward jobs solve U x = y in the reverse order. All right-hand sides travel
// through one graph, a job working on its rows of every one of them (matrix-matrix
// products for several, matrix-vector products for one). The graph runs on a team of the
// caller's OpenMP thread count in parallel mode (on the calling thread in serial mode).
// The order of every sum is fixed by the factor, so the results are the same to the bit
// whatever the mode, the thread count and the schedule.
//
// solve_job: 0 the whole solve, 1 forward (U^-T), 2 D^-1 alone, 3 backward (U^-1), 4 D^-1
// then backward. D applies only to the L*D*L^T kind (factor_kind 0).
#include <cstdint>

#include "supernodal/spd/SpdState.h"

namespace Tarvo::Kolm {

// Solves in place on x (n x nrhs, leading dimension n, permuted order). info.flag keeps
// its value on success unless a warning (pool growth) raises it; -1 allocation failure
// (stat), -99 a job of a wrong kind or a solve that stalled.
void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX_PARALLEL(int32_t solve_job, int32_t nrhs, double* x,
                                                  int32_t n, KOLM_SPD_INTERNAL_STRUCT& state,
                                                  const SPD_OPTIONS_STRUCT& options,
                                                  KOLM_SPD_INFO& info);
void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX_SERIAL(int32_t solve_job, int32_t nrhs, double* x,
                                                int32_t n, KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info);
// The parallel solve when options.parallel is set, else the serial one.
void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX(int32_t solve_job, int32_t nrhs, double* x, int32_t n,
                                         KOLM_SPD_INTERNAL_STRUCT& state,
                                         const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info);

// Forward solve y = L^-1 x of a right-hand side whose nonzeros lie at the k pivot-order
// positions index(1..k): only the column blocks the nonzeros reach are solved. x holds
// the scattered right-hand side; out_index receives the candidate positions of y (the
// columns of the reached column blocks, pivot order), out_nnz their number.
// The parallel driver runs the reached column blocks on a team, the serial one on the
// calling thread; the third calls the one options.parallel names.
void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX(double* x, int32_t n, int32_t k,
                                                const int32_t* index, int32_t& out_nnz,
                                                int32_t* out_index,
                                                KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info);
void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX_PARALLEL(double* x, int32_t n, int32_t k,
                                                         const int32_t* index, int32_t& out_nnz,
                                                         int32_t* out_index,
                                                         KOLM_SPD_INTERNAL_STRUCT& state,
                                                         const SPD_OPTIONS_STRUCT& options,
                                                         KOLM_SPD_INFO& info);
void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX_SERIAL(double* x, int32_t n, int32_t k,
                                                       const int32_t* index, int32_t& out_nnz,
                                                       int32_t* out_index,
                                                       KOLM_SPD_INTERNAL_STRUCT& state,
                                                       const SPD_OPTIONS_STRUCT& options,
                                                       KOLM_SPD_INFO& info);

// ---- Module entry routines (1-based arrays) ----

// B (ldb x nrhs, caller's order) := the solve of job (absent: 0) with the factor.
void KOLM_SPD_SOLVER_mp_SOLVE_SPD(int32_t nrhs, int32_t ldb, double* B, const int32_t* perm,
                                  KOLM_SPD_INTERNAL_STRUCT& state,
                                  const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                  const int32_t* job = nullptr);
// The same for one right-hand side of the analysed order.
void KOLM_SPD_SOLVER_mp_SOLVE_SPD_PRECOND(double* x, const int32_t* perm,
                                          KOLM_SPD_INTERNAL_STRUCT& state,
                                          const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                          const int32_t* job = nullptr);
// Factorises and solves in one run (parallel mode only): the right-hand sides are
// forward-solved while the blocks are factorised.
void KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD(int32_t n, const int32_t* colptr,
                                                const int32_t* rowind, const double* values,
                                                const int32_t* perm,
                                                KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info, int32_t nrhs, int32_t ldb,
                                                double* B, double reg);
// The one-vector form, rhs of n entries in the caller's order.
void KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(int32_t n, const int32_t* colptr,
                                                    const int32_t* rowind, const double* values,
                                                    const int32_t* perm,
                                                    KOLM_SPD_INTERNAL_STRUCT& state,
                                                    const SPD_OPTIONS_STRUCT& options,
                                                    KOLM_SPD_INFO& info, double* rhs, double reg);
// y = L^-1 P b for the k entries idx(1..k) of b held in rhs (caller's numbering). On
// success val_out holds y at the caller's indices listed in idx_out (nnz_out of them,
// exact zeros left out) and work a copy of those values; idx is restored. On failure idx
// is restored too, nnz_out is 0 and val_out all zero.
void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD(int32_t k, int32_t* idx, const double* rhs,
                                          const int32_t* perm, const int32_t* iperm,
                                          int32_t& nnz_out, int32_t* idx_out, double* val_out,
                                          double* work, KOLM_SPD_INTERNAL_STRUCT& state,
                                          const SPD_OPTIONS_STRUCT& options,
                                          KOLM_SPD_INFO& info);

}  // namespace Tarvo::Kolm
