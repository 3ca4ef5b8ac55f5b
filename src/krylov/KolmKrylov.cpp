// The Krylov iterations offered to Kolm's iterative-solver entries: the library registers
// them when it is loaded; a program linked with the static archive calls
// registerKrylovSolvers() before using the entries.
#include <new>

#include "krylov/Krylov.h"
#include "supernodal/interface/KrylovServices.h"

namespace Tarvo {
namespace {

void* newState(int32_t& stat) {
    stat = 0;
    LsmrState* state = new (std::nothrow) LsmrState;
    if (!state) stat = 1;
    return state;
}

void deleteState(void* state) { delete static_cast<LsmrState*>(state); }

void solve(int32_t& request, int32_t m, int32_t n, double* u, double* v, double* x, void* state,
           const KOLM_LSMR_OPTIONS& options, KOLM_LSMR_INFO& info, const double* damp) {
    lsmrSolve(request, m, n, u, v, x, *static_cast<LsmrState*>(state), options, info, damp);
}

void freeWorkspace(void* state, int32_t& stat) { lsmrFreeWorkspace(*static_cast<LsmrState*>(state), stat); }

void minresQlp(const Kolm::MinresQlpArgs& a) {
    MinresQlpProblem p;
    p.n = a.n;
    p.aprod = a.aprod;
    p.b = a.b;
    p.shift = a.shift;
    if (a.msolve) p.msolve = a.msolve;
    p.nostop = a.keep_going ? 1 : 0;
    p.nout = a.nout;
    p.itnlim = a.itn_limit;
    p.rtol = a.rtol;
    p.maxxnorm = a.xnorm_limit;
    p.trancond = a.transfer_tol;
    p.Acondlim = a.acond_limit;
    MinresQlpResult r;
    minresQlpSolve(p, a.x, r);
    if (a.istop) *a.istop = r.istop;
    if (a.itn) *a.itn = r.itn;
    if (a.rnorm) *a.rnorm = r.rnorm;
    if (a.Arnorm) *a.Arnorm = r.Arnorm;
    if (a.xnorm) *a.xnorm = r.xnorm;
    if (a.Anorm) *a.Anorm = r.Anorm;
    if (a.Acond) *a.Acond = r.Acond;
}

const Kolm::KrylovServices kServices = {newState, deleteState, solve, freeWorkspace, minresQlp};

// Registration at load time.
[[maybe_unused]] const bool kRegistered = (Kolm::registerKrylovServices(&kServices), true);

}  // namespace

void registerKrylovSolvers() { Kolm::registerKrylovServices(&kServices); }

}  // namespace Tarvo
