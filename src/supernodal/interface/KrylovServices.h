#pragma once
// The Krylov iterations behind the iterative-solver entries of Kolm: LSMR (least squares
// by reverse communication, its work arrays in a state record of its own) and MINRES-QLP
// (symmetric systems through operator and preconditioner callbacks). The entries reach
// them through this table, which the module providing the iterations registers; tests
// put recording doubles in place. All arrays 1-based in the iterations' own convention.
#include <cstdint>

#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

// y = A v (operator) or z = M^-1 r (preconditioner), n entries each.
using KrylovCallback = void (*)(const int32_t* n, const double* v, double* y);

struct MinresQlpArgs {
    int32_t n = 0;
    KrylovCallback aprod = nullptr;
    const double* b = nullptr;
    double shift = 0.0;
    KrylovCallback msolve = nullptr;  // null: no preconditioner
    bool keep_going = false;
    int32_t nout = 10;
    int32_t itn_limit = 0;
    double rtol = 0.0, xnorm_limit = 0.0, transfer_tol = 0.0, acond_limit = 0.0;
    double* x = nullptr;
    int32_t* istop = nullptr;
    int32_t* itn = nullptr;
    double *rnorm = nullptr, *Arnorm = nullptr, *xnorm = nullptr, *Anorm = nullptr,
           *Acond = nullptr;
};

struct KrylovServices {
    // A new LSMR state in its default image (no work array, every field 0), or null with
    // the allocation status in stat.
    void* (*lsmrNewState)(int32_t& stat);
    // Releases the state record itself (after its work arrays).
    void (*lsmrDeleteState)(void* state);
    // One step of LSMR (request in/out: 0 start or ended, 1 add A'u to v, 2 add Av to u,
    // 3 pause); damp may be null. Sets info.flag when the solve ends.
    void (*lsmrSolve)(int32_t& request, int32_t m, int32_t n, double* u, double* v, double* x,
                      void* state, const KOLM_LSMR_OPTIONS& options, KOLM_LSMR_INFO& info,
                      const double* damp);
    // Releases the allocated work arrays of the state; stat 0 or the largest status.
    void (*lsmrFreeWorkspace)(void* state, int32_t& stat);
    // A complete MINRES-QLP solve of (A - shift I) x = b.
    void (*minresQlpSolve)(const MinresQlpArgs& args);
};

// Registers the iterations (null: none); returns the previous table.
const KrylovServices* registerKrylovServices(const KrylovServices* services);
const KrylovServices* krylovServices();

// What the entries report while no iterations are registered: the LSMR step ends
// (request 0) with this flag, MINRES-QLP with this istop.
inline constexpr int32_t kLsmrUnavailable = 11;
inline constexpr int32_t kMinresQlpUnavailable = -99;

}  // namespace Tarvo::Kolm
