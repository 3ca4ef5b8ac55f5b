#pragma once
// Kolm, the supernodal sparse direct solver for symmetric matrices: its C-callable
// entries, records and codes. A symmetric matrix is passed as one triangle in
// compressed-column form (the lower triangle for the solver entries), with index arrays
// 0-based unless the option record says one_based; a permutation perm(i) gives the
// elimination position of row and column i. The solver state lives behind a handle that
// the analysis creates and the free entry releases. Results and codes go through the info
// records; nothing is thrown.
#include "supernodal/interface/KolmRecords.h"

extern "C" {

// A fill-reducing ordering of a pattern given as either triangle: method 1 approximate
// minimum degree with dense-row detection, 5 nested dissection (METIS). flag: 0; -1
// allocation failure; -3 n < 1 or an index outside the matrix; -4 a method not available
// here; -5 METIS refused.
void KOLM_ORDER(int32_t method, int32_t n, const int32_t* colptr, const int32_t* rowind,
                int32_t* perm, const KOLM_ORDER_OPTIONS* options, KOLM_ORDER_INFO* info);

// Positive-definite (and quasi-definite) solver. flag: 0; 1 the job pool grew; 2 pivots
// dropped or replaced; -1 allocation failure (stat); -2 perm not a permutation, n < 0 or a
// pattern that is not a lower triangle; -3 an empty column (analysis) or a pivot
// breakdown (factorisation); -4 nrhs < 1, ldb < n, or n other than the analysed order;
// -6 job outside 0..4; -7 sparse solve with k outside 1..n; -8 job 2 or 4 of a Cholesky
// factor, or a factor_kind other than 0 and 1; -99 internal failure or
// factorise-and-solve in serial mode (kept in the state).
void KOLM_SPD_ANALYZE(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm,
                      void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info);
void KOLM_SPD_FACTORIZE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, const int32_t* perm, void** handle,
                        const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info, double reg);
void KOLM_SPD_FACTORIZE_AND_SOLVE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                  const double* values, const int32_t* perm, void** handle,
                                  const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info,
                                  int32_t nrhs, int32_t ldb, double* rhs, double reg);
// job: 0 the whole solve, 1 forward with L, 3 backward with L^T, 2 and 4 the parts with D.
void KOLM_SPD_SOLVE(int32_t job, int32_t nrhs, int32_t ldb, double* rhs, const int32_t* perm,
                    void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info);
// y = L^-1 P b for the k entries idx of b held in rhs; y returns in val_out (zero on
// entry) and work at the caller's indices, listed in idx_out (nnz_out of them).
void KOLM_SPD_SPARSE_SOLVE(int32_t k, int32_t* idx, const double* rhs, const int32_t* perm,
                           const int32_t* iperm, int32_t* nnz_out, int32_t* idx_out,
                           double* val_out, double* work, void** handle,
                           const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info);
void KOLM_SPD_FREE(void** handle, const KOLM_SPD_OPTIONS* options);

// Symmetric indefinite solver: L*D*L^T with 1x1 and 2x2 threshold pivots, delayed
// columns and optional static pivoting; pivots are chosen within the fronts of the
// analysed order.
// flag: 0; 1 the job pool grew; 2 empty columns (analysis) or zero pivots (factorisation)
// accepted with accept_singular; 3 both warnings; -1 allocation failure (stat); -2 perm
// not a permutation, n < 0 or a pattern that is not a lower triangle; -3 empty columns or
// zero pivots without accept_singular, or columns no pivot test accepted; -4 nrhs < 1 or
// a leading dimension below the order; -5 an infinite or NaN entry; -6 job outside 0..4;
// -7 a nonzero static_pivot below |small_pivot|; -99 internal failure. A failed analysis
// makes the factorisation return its code. log_det, det_sign and num_negative give the
// determinant and the inertia of the factorised matrix.
void KOLM_SID_ANALYZE(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm,
                      void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info);
void KOLM_SID_FACTORIZE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, const int32_t* perm, void** handle,
                        const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info);
void KOLM_SID_FACTORIZE_AND_SOLVE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                  const double* values, const int32_t* perm, void** handle,
                                  const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info,
                                  int32_t nrhs, int32_t ldb, double* rhs);
// job: 0 the whole solve, 1 L^-1, 2 D^-1, 3 L^-T, 4 L^-T D^-1.
void KOLM_SID_SOLVE(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t* perm,
                    void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info);
void KOLM_SID_FREE(void** handle, const KOLM_SID_OPTIONS* options);

}  // extern "C"
