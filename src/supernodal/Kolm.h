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
// minimum degree with dense-row detection, 2 minimum degree on a quotient graph with a
// dense-row root, 4 minimum degree with 1x1 and 2x2 pivots for patterns with zero
// diagonal entries (members of 2x2 blocks get negative positions with 1-based output),
// 5 nested dissection (METIS). flag: 0; 1 method 4 found no diagonal entry; +2 method 4
// found structurally singular variables (num_singular); -1 allocation failure; -3 n < 1
// or an index outside the matrix; -4 a method not available here; -5 METIS refused; -6
// the list storage of method 4 could not be enlarged.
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

// One step of LSMR for A x ~ b (m x n) by reverse communication: request 0 with b in u
// starts; after request 1 add A'u to v, after 2 add A v to u, after 3 do nothing; call
// again until request 0 comes back, the reason in info->flag (8 the state could not be
// allocated, stat set and the handle left null). The first call creates the state behind
// the handle; returns info->flag. damp may be null.
int32_t KOLM_LSMR_SOLVE(int32_t* request, int32_t m, int32_t n, double* u, double* v, double* x,
                        void** handle, const KOLM_LSMR_OPTIONS* options, KOLM_LSMR_INFO* info,
                        const double* damp);
// Releases the LSMR state and nulls the handle; 0, or the release status (handle kept).
int32_t KOLM_LSMR_FREE(void** handle);
// MINRES-QLP for A x = b, A symmetric given as one triangle (either, 1-based arrays
// whatever one_based says), without preconditioner or preconditioned by a factor made by
// the positive-definite or indefinite entries with the same perm. The info record returns
// the status of the last preconditioner solve; istop the stopping reason.
void KOLM_MINRESQLP(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values,
                    double* x, const double* b, int32_t nout, int32_t itn_limit, double rtol,
                    double xnorm_limit, double transfer_tol, double acond_limit,
                    int32_t keep_going, int32_t* istop, int32_t* itn, double* Arnorm,
                    double* Anorm, double* Acond, double* rnorm, double* xnorm);
void KOLM_MINRESQLP_SPD(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, double* x, const double* b, const int32_t* perm,
                        void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info,
                        int32_t nout, int32_t itn_limit, double rtol, double xnorm_limit,
                        double transfer_tol, double acond_limit, int32_t keep_going,
                        int32_t* istop, int32_t* itn, double* Arnorm, double* Anorm,
                        double* Acond, double* rnorm, double* xnorm);
void KOLM_MINRESQLP_SID(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, double* x, const double* b, const int32_t* perm,
                        void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info,
                        int32_t nout, int32_t itn_limit, double rtol, double xnorm_limit,
                        double transfer_tol, double acond_limit, int32_t keep_going,
                        int32_t* istop, int32_t* itn, double* Arnorm, double* Anorm,
                        double* Acond, double* rnorm, double* xnorm);

}  // extern "C"
