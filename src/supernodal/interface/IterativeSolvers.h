#pragma once
// The module forms of the MINRES-QLP entries and their callbacks. The callbacks read the
// matrix, permutation and factor of the solve running on the calling thread.
#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KrylovServices.h"
#include "supernodal/sid/SidState.h"
#include "supernodal/spd/SpdState.h"

namespace Tarvo::Kolm {

struct MinresQlpLimits {
    int32_t nout = 10;
    int32_t itn_limit = 0;
    double rtol = 0.0, xnorm_limit = 0.0, transfer_tol = 0.0, acond_limit = 0.0;
    int32_t keep_going = 0;  // nonzero: true
};
struct MinresQlpResults {
    int32_t istop = 0, itn = 0;
    double Arnorm = 0.0, Anorm = 0.0, Acond = 0.0, rnorm = 0.0, xnorm = 0.0;
};

// y = A v with the current matrix (one triangle, either one, 1-based).
void KOLM_MINRESQLP_OPS_mp_MATVEC(const int32_t* n, const double* v, double* y);
// z = r, then the complete solve (job 0) with the current factor; a refused solve leaves
// z = r and its code in the current info record.
void KOLM_MINRESQLP_OPS_mp_PRECOND_SPD(const int32_t* n, const double* r, double* z);
void KOLM_MINRESQLP_OPS_mp_PRECOND_SID(const int32_t* n, const double* r, double* z);

// Complete solves of A x = b (x's value on entry is not used); info is reset to its
// default and holds the status of the last preconditioner solve.
void KOLM_MINRESQLP_OPS_mp_SOLVE(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                                 Arr1<const double> values, Arr1<double> x, Arr1<const double> b,
                                 const MinresQlpLimits& limits, MinresQlpResults& results);
void KOLM_MINRESQLP_OPS_mp_SOLVE_SPD(int32_t n, Arr1<const int32_t> colptr,
                                     Arr1<const int32_t> rowind, Arr1<const double> values,
                                     Arr1<double> x, Arr1<const double> b, Arr1<const int32_t> perm,
                                     KOLM_SPD_INTERNAL_STRUCT* state,
                                     const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                     const MinresQlpLimits& limits, MinresQlpResults& results);
void KOLM_MINRESQLP_OPS_mp_SOLVE_SID(int32_t n, Arr1<const int32_t> colptr,
                                     Arr1<const int32_t> rowind, Arr1<const double> values,
                                     Arr1<double> x, Arr1<const double> b, Arr1<const int32_t> perm,
                                     sid::KOLM_SID_INTERNAL_STRUCT* state,
                                     const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                     const MinresQlpLimits& limits, MinresQlpResults& results);

}  // namespace Tarvo::Kolm
