// The iterative-solver entries of Kolm: one LSMR step with its state behind a handle, the
// release of that state, and complete MINRES-QLP solves of a symmetric matrix given as
// one triangle, unpreconditioned or preconditioned by a positive-definite or indefinite
// factor. The callbacks reach the matrix and the factor through variables kept per
// calling thread, so concurrent solves on different threads do not disturb each other.
#include <atomic>

#include "supernodal/Kolm.h"
#include "supernodal/KolmMatrix.h"
#include "supernodal/interface/IterativeSolvers.h"
#include "supernodal/sid/SidFactor.h"
#include "supernodal/spd/SpdSolve.h"

namespace Tarvo::Kolm {

namespace {

std::atomic<const KrylovServices*> gServices{nullptr};

// What the callbacks of the current MINRES-QLP solve of this thread read.
struct Operands {
    const int32_t* colptr = nullptr;
    const int32_t* rowind = nullptr;
    const double* values = nullptr;
    const int32_t* perm = nullptr;
    KOLM_SPD_INTERNAL_STRUCT* spdState = nullptr;
    const SPD_OPTIONS_STRUCT* spdOptions = nullptr;
    KOLM_SPD_INFO* spdInfo = nullptr;
    sid::KOLM_SID_INTERNAL_STRUCT* sidState = nullptr;
    const SID_OPTIONS_STRUCT* sidOptions = nullptr;
    KOLM_SID_INFO* sidInfo = nullptr;
};
thread_local Operands tOperands;

void runMinresQlp(int32_t n, const double* b, double* x, KrylovCallback msolve,
                  const MinresQlpLimits& limits, MinresQlpResults& results) {
    const KrylovServices* services = krylovServices();
    if (!services || !services->minresQlpSolve) {
        results = MinresQlpResults{};
        results.istop = kMinresQlpUnavailable;
        return;
    }
    MinresQlpArgs args;
    args.n = n;
    args.aprod = KOLM_MINRESQLP_OPS_mp_MATVEC;
    args.b = b;
    args.shift = 0.0;
    args.msolve = msolve;
    args.keep_going = limits.keep_going != 0;
    args.nout = limits.nout;
    args.itn_limit = limits.itn_limit;
    args.rtol = limits.rtol;
    args.xnorm_limit = limits.xnorm_limit;
    args.transfer_tol = limits.transfer_tol;
    args.acond_limit = limits.acond_limit;
    args.x = x;
    args.istop = &results.istop;
    args.itn = &results.itn;
    args.rnorm = &results.rnorm;
    args.Arnorm = &results.Arnorm;
    args.xnorm = &results.xnorm;
    args.Anorm = &results.Anorm;
    args.Acond = &results.Acond;
    services->minresQlpSolve(args);
}

void setMatrix(const int32_t* colptr, const int32_t* rowind, const double* values) {
    tOperands = Operands{};
    tOperands.colptr = colptr;
    tOperands.rowind = rowind;
    tOperands.values = values;
}

}  // namespace

const KrylovServices* registerKrylovServices(const KrylovServices* services) {
    return gServices.exchange(services, std::memory_order_acq_rel);
}
const KrylovServices* krylovServices() { return gServices.load(std::memory_order_acquire); }

void KOLM_MINRESQLP_OPS_mp_MATVEC(const int32_t* n, const double* v, double* y) {
    symmetricTriangleProduct(*n, tOperands.colptr, tOperands.rowind, tOperands.values, v, y);
}

void KOLM_MINRESQLP_OPS_mp_PRECOND_SPD(const int32_t* n, const double* r, double* z) {
    for (int32_t i = 0; i < *n; ++i) z[i] = r[i];
    if (!tOperands.spdState) {
        tOperands.spdInfo->flag = -99;
        return;
    }
    const int32_t job = 0;
    KOLM_SPD_SOLVER_mp_SOLVE_SPD_PRECOND(z, tOperands.perm, *tOperands.spdState,
                                         *tOperands.spdOptions, *tOperands.spdInfo, &job);
}

void KOLM_MINRESQLP_OPS_mp_PRECOND_SID(const int32_t* n, const double* r, double* z) {
    for (int32_t i = 0; i < *n; ++i) z[i] = r[i];
    if (!tOperands.sidState) {
        tOperands.sidInfo->flag = -99;
        return;
    }
    const int32_t job = 0;
    sid::KOLM_SID_SOLVER_mp_SOLVE_SID_PRECOND(z, tOperands.perm, *tOperands.sidState,
                                         *tOperands.sidOptions, *tOperands.sidInfo, &job);
}

void KOLM_MINRESQLP_OPS_mp_SOLVE(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                                 Arr1<const double> values, Arr1<double> x, Arr1<const double> b,
                                 const MinresQlpLimits& limits, MinresQlpResults& results) {
    setMatrix(colptr.p, rowind.p, values.p);
    runMinresQlp(n, b.p, x.p, nullptr, limits, results);
}

void KOLM_MINRESQLP_OPS_mp_SOLVE_SPD(int32_t n, Arr1<const int32_t> colptr,
                                     Arr1<const int32_t> rowind, Arr1<const double> values,
                                     Arr1<double> x, Arr1<const double> b, Arr1<const int32_t> perm,
                                     KOLM_SPD_INTERNAL_STRUCT* state,
                                     const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                     const MinresQlpLimits& limits, MinresQlpResults& results) {
    info = defaultSpdInfo();
    setMatrix(colptr.p, rowind.p, values.p);
    tOperands.perm = perm.p;
    tOperands.spdState = state;
    tOperands.spdOptions = &options;
    tOperands.spdInfo = &info;
    runMinresQlp(n, b.p, x.p, KOLM_MINRESQLP_OPS_mp_PRECOND_SPD, limits, results);
}

void KOLM_MINRESQLP_OPS_mp_SOLVE_SID(int32_t n, Arr1<const int32_t> colptr,
                                     Arr1<const int32_t> rowind, Arr1<const double> values,
                                     Arr1<double> x, Arr1<const double> b, Arr1<const int32_t> perm,
                                     sid::KOLM_SID_INTERNAL_STRUCT* state,
                                     const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                     const MinresQlpLimits& limits, MinresQlpResults& results) {
    info = defaultSidInfo();
    setMatrix(colptr.p, rowind.p, values.p);
    tOperands.perm = perm.p;
    tOperands.sidState = state;
    tOperands.sidOptions = &options;
    tOperands.sidInfo = &info;
    runMinresQlp(n, b.p, x.p, KOLM_MINRESQLP_OPS_mp_PRECOND_SID, limits, results);
}

}  // namespace Tarvo::Kolm

using namespace Tarvo::Kolm;

namespace {

MinresQlpLimits limitsOf(int32_t nout, int32_t itn_limit, double rtol, double xnorm_limit,
                         double transfer_tol, double acond_limit, int32_t keep_going) {
    return MinresQlpLimits{nout, itn_limit, rtol, xnorm_limit, transfer_tol, acond_limit, keep_going};
}

void handBack(const MinresQlpResults& r, int32_t* istop, int32_t* itn, double* Arnorm,
              double* Anorm, double* Acond, double* rnorm, double* xnorm) {
    if (istop) *istop = r.istop;
    if (itn) *itn = r.itn;
    if (Arnorm) *Arnorm = r.Arnorm;
    if (Anorm) *Anorm = r.Anorm;
    if (Acond) *Acond = r.Acond;
    if (rnorm) *rnorm = r.rnorm;
    if (xnorm) *xnorm = r.xnorm;
}

}  // namespace

extern "C" {

int32_t KOLM_LSMR_SOLVE(int32_t* request, int32_t m, int32_t n, double* u, double* v, double* x,
                        void** handle, const KOLM_LSMR_OPTIONS* options, KOLM_LSMR_INFO* info,
                        const double* damp) {
    KOLM_LSMR_OPTIONS localOptions;
    KOLM_LSMR_DEFAULT_OPTIONS(&localOptions);
    if (options) KOLM_LSMR_OPTIONS_COPY(*options, localOptions);
    KOLM_LSMR_INFO local = defaultLsmrInfo();
    if (info) KOLM_LSMR_INFO_COPY(*info, local);
    auto finish = [&] {
        if (info) KOLM_LSMR_INFO_COPY(local, *info);
        return local.flag;
    };
    const KrylovServices* services = krylovServices();
    if (!request || !handle || !services || !services->lsmrSolve) {
        if (request) *request = 0;
        local.flag = kLsmrUnavailable;
        return finish();
    }
    if (!*handle) {
        int32_t stat = 0;
        void* state = services->lsmrNewState(stat);
        if (!state) {
            local.flag = 8;
            local.stat = stat ? stat : kAllocFailed;
            return finish();
        }
        *handle = state;
    }
    services->lsmrSolve(*request, m, n, u, v, x, *handle, localOptions, local, damp);
    return finish();
}

int32_t KOLM_LSMR_FREE(void** handle) {
    if (!handle || !*handle) return 0;
    const KrylovServices* services = krylovServices();
    // A state exists only when the iterations made it.
    if (!services) return 0;
    int32_t stat = 0;
    services->lsmrFreeWorkspace(*handle, stat);
    if (stat != 0) return stat;
    services->lsmrDeleteState(*handle);
    *handle = nullptr;
    return 0;
}

void KOLM_MINRESQLP(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values,
                    double* x, const double* b, int32_t nout, int32_t itn_limit, double rtol,
                    double xnorm_limit, double transfer_tol, double acond_limit,
                    int32_t keep_going, int32_t* istop, int32_t* itn, double* Arnorm,
                    double* Anorm, double* Acond, double* rnorm, double* xnorm) {
    MinresQlpResults r;
    KOLM_MINRESQLP_OPS_mp_SOLVE(n, colptr, rowind, values, x, b,
                                limitsOf(nout, itn_limit, rtol, xnorm_limit, transfer_tol,
                                         acond_limit, keep_going),
                                r);
    handBack(r, istop, itn, Arnorm, Anorm, Acond, rnorm, xnorm);
}

void KOLM_MINRESQLP_SPD(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, double* x, const double* b, const int32_t* perm,
                        void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info,
                        int32_t nout, int32_t itn_limit, double rtol, double xnorm_limit,
                        double transfer_tol, double acond_limit, int32_t keep_going,
                        int32_t* istop, int32_t* itn, double* Arnorm, double* Anorm,
                        double* Acond, double* rnorm, double* xnorm) {
    KOLM_SPD_OPTIONS defaults;
    KOLM_SPD_DEFAULT_OPTIONS(&defaults);
    SPD_OPTIONS_STRUCT module;
    logical32 oneBased = 0;  // every array here is 1-based whatever the record says
    KOLM_SPD_OPTIONS_TO_INTERNAL(options ? *options : defaults, module, oneBased);
    KOLM_SPD_INFO moduleInfo = defaultSpdInfo();
    MinresQlpResults r;
    KOLM_MINRESQLP_OPS_mp_SOLVE_SPD(
        n, colptr, rowind, values, x, b, perm,
        handle ? static_cast<KOLM_SPD_INTERNAL_STRUCT*>(*handle) : nullptr, module, moduleInfo,
        limitsOf(nout, itn_limit, rtol, xnorm_limit, transfer_tol, acond_limit, keep_going), r);
    handBack(r, istop, itn, Arnorm, Anorm, Acond, rnorm, xnorm);
    if (info) KOLM_SPD_INFO_COPY(moduleInfo, *info);
}

void KOLM_MINRESQLP_SID(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, double* x, const double* b, const int32_t* perm,
                        void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info,
                        int32_t nout, int32_t itn_limit, double rtol, double xnorm_limit,
                        double transfer_tol, double acond_limit, int32_t keep_going,
                        int32_t* istop, int32_t* itn, double* Arnorm, double* Anorm,
                        double* Acond, double* rnorm, double* xnorm) {
    KOLM_SID_OPTIONS defaults;
    KOLM_SID_DEFAULT_OPTIONS(&defaults);
    SID_OPTIONS_STRUCT module;
    logical32 oneBased = 0;
    KOLM_SID_OPTIONS_TO_INTERNAL(options ? *options : defaults, module, oneBased);
    KOLM_SID_INFO moduleInfo = defaultSidInfo();
    MinresQlpResults r;
    KOLM_MINRESQLP_OPS_mp_SOLVE_SID(
        n, colptr, rowind, values, x, b, perm,
        handle ? static_cast<sid::KOLM_SID_INTERNAL_STRUCT*>(*handle) : nullptr, module, moduleInfo,
        limitsOf(nout, itn_limit, rtol, xnorm_limit, transfer_tol, acond_limit, keep_going), r);
    handBack(r, istop, itn, Arnorm, Anorm, Acond, rnorm, xnorm);
    if (info) KOLM_SID_INFO_COPY(moduleInfo, *info);
}

}  // extern "C"
