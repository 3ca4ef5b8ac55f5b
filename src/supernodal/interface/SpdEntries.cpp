// The C-callable entries of the positive-definite solver: each turns the caller's option
// record into the module's, starts a fresh info record, makes 1-based private copies of the
// index arrays a 0-based caller passes, finds the state through the handle, calls one
// module routine, copies the info record back and undoes its own conversions. The
// caller's arrays are never changed by a conversion.
#include <algorithm>
#include <cmath>
#include <new>

#include "supernodal/Kolm.h"
#include "supernodal/spd/SpdFactor.h"
#include "supernodal/spd/SpdSolve.h"

using namespace Tarvo::Kolm;

namespace {

struct Entry {
    SPD_OPTIONS_STRUCT options;
    bool oneBased = false;
    KOLM_SPD_INFO info = defaultSpdInfo();

    explicit Entry(const KOLM_SPD_OPTIONS* caller) {
        KOLM_SPD_OPTIONS defaults;
        KOLM_SPD_DEFAULT_OPTIONS(&defaults);
        logical32 flag = 0;
        KOLM_SPD_OPTIONS_TO_INTERNAL(caller ? *caller : defaults, options, flag);
        oneBased = isTrue(flag);
    }
    void reportTo(KOLM_SPD_INFO* caller) const {
        if (caller) KOLM_SPD_INFO_COPY(info, *caller);
    }
    // A private copy of count values, each + 1; false with flag -1 when it cannot be had.
    bool shifted(const int32_t* from, int64_t count, KArray<int32_t>& to) {
        if (int32_t st = to.allocate(std::max<int64_t>(count, 0))) {
            info.flag = -1;
            info.stat = st;
            return false;
        }
        for (int64_t k = 0; k < count; ++k) to.data()[k] = from[k] + 1;
        return true;
    }
};

KOLM_SPD_INTERNAL_STRUCT* stateOf(void** handle) {
    return handle ? static_cast<KOLM_SPD_INTERNAL_STRUCT*>(*handle) : nullptr;
}

// A permutation array in 1-based form: the caller's, or a shifted private copy.
const int32_t* onePermutation(Entry& e, const int32_t* perm, int32_t n, KArray<int32_t>& copy) {
    if (e.oneBased || !perm) return perm;
    return e.shifted(perm, n, copy) ? copy.data() : nullptr;
}

}  // namespace

extern "C" {

void KOLM_SPD_ANALYZE(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm,
                      void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info) {
    Entry e(options);
    if (!handle) {
        e.info.flag = -2;
        return e.reportTo(info);
    }
    // A new default state every time, stored before the analysis proper runs.
    *handle = nullptr;
    if (detail::injectedFailure()) {
        e.info.flag = -1;
        e.info.stat = kAllocFailed;
        return e.reportTo(info);
    }
    auto* state = new (std::nothrow) KOLM_SPD_INTERNAL_STRUCT();
    if (!state) {
        e.info.flag = -1;
        e.info.stat = kAllocFailed;
        return e.reportTo(info);
    }
    *handle = state;
    if (n < 0 || (n > 0 && (!colptr || !perm))) {
        state->n = std::max(n, 0);
        e.info.flag = state->stats.flag = -2;
        return e.reportTo(info);
    }
    KArray<int32_t> colptr1, rowind1, perm1;
    const int32_t* cp = colptr;
    const int32_t* ri = rowind;
    int32_t* pp = perm;
    if (!e.oneBased && n > 0) {
        const int64_t nnz = colptr[n];  // 0-based: the last pointer
        if (nnz < 0 || (nnz > 0 && !rowind)) {
            state->n = n;
            e.info.flag = state->stats.flag = -2;
            return e.reportTo(info);
        }
        if (!e.shifted(colptr, int64_t(n) + 1, colptr1) || !e.shifted(rowind, nnz, rowind1) ||
            !e.shifted(perm, n, perm1)) {
            state->n = n;
            state->stats.flag = -1;
            state->stats.stat = e.info.stat;
            return e.reportTo(info);
        }
        cp = colptr1.data();
        ri = rowind1.data();
        pp = perm1.data();
    }
    KOLM_SPD_SOLVER_mp_ANALYZE_SPD_MATRIX(n, cp, ri, pp, *state, e.options, e.info);
    if (!e.oneBased)
        for (int32_t i = 0; i < n; ++i) perm[i] = pp[i] - 1;
    e.reportTo(info);
}

void KOLM_SPD_FACTORIZE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, const int32_t* perm, void** handle,
                        const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info, double reg) {
    Entry e(options);
    KOLM_SPD_INTERNAL_STRUCT* state = stateOf(handle);
    if (!state) {
        e.info.flag = -99;  // no state behind the handle
        return e.reportTo(info);
    }
    if (n < 0) {
        e.info.flag = -2;
        return e.reportTo(info);
    }
    // The factorisation reads only the values and takes the pattern from the state, so the
    // index arrays need no conversion.
    KOLM_SPD_SOLVER_mp_FACTORIZE_SPD(n, colptr, rowind, values, perm, *state, e.options, e.info,
                                     reg);
    e.reportTo(info);
}

void KOLM_SPD_FACTORIZE_AND_SOLVE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                  const double* values, const int32_t* perm, void** handle,
                                  const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info,
                                  int32_t nrhs, int32_t ldb, double* rhs, double reg) {
    Entry e(options);
    KOLM_SPD_INTERNAL_STRUCT* state = stateOf(handle);
    if (!state) {
        e.info.flag = -99;
        return e.reportTo(info);
    }
    if (n < 0) {
        e.info.flag = -2;
        return e.reportTo(info);
    }
    KArray<int32_t> perm1;
    const int32_t* pp = onePermutation(e, perm, n, perm1);
    if (perm && !pp) return e.reportTo(info);
    KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD(n, colptr, rowind, values, pp, *state, e.options,
                                               e.info, nrhs, ldb, rhs, reg);
    e.reportTo(info);
}

void KOLM_SPD_SOLVE(int32_t job, int32_t nrhs, int32_t ldb, double* rhs, const int32_t* perm,
                    void** handle, const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info) {
    Entry e(options);
    KOLM_SPD_INTERNAL_STRUCT* state = stateOf(handle);
    if (!state) {
        e.info.flag = -99;
        return e.reportTo(info);
    }
    KArray<int32_t> perm1;
    const int32_t* pp = onePermutation(e, perm, KOLM_SPD_GET_ORDER(*state), perm1);
    if (perm && !pp) return e.reportTo(info);
    KOLM_SPD_SOLVER_mp_SOLVE_SPD(nrhs, ldb, rhs, pp, *state, e.options, e.info, &job);
    e.reportTo(info);
}

void KOLM_SPD_SPARSE_SOLVE(int32_t k, int32_t* idx, const double* rhs, const int32_t* perm,
                           const int32_t* iperm, int32_t* nnz_out, int32_t* idx_out,
                           double* val_out, double* work, void** handle,
                           const KOLM_SPD_OPTIONS* options, KOLM_SPD_INFO* info) {
    Entry e(options);
    KOLM_SPD_INTERNAL_STRUCT* state = stateOf(handle);
    int32_t count = 0;
    if (!state) {
        e.info.flag = -99;
        if (nnz_out) *nnz_out = 0;
        return e.reportTo(info);
    }
    const int32_t n = KOLM_SPD_GET_ORDER(*state);
    KArray<int32_t> perm1, iperm1;
    const int32_t* pp = onePermutation(e, perm, n, perm1);
    const int32_t* ip = pp || !perm ? onePermutation(e, iperm, n, iperm1) : nullptr;
    if ((perm && !pp) || (iperm && !ip)) {
        if (nnz_out) *nnz_out = 0;
        return e.reportTo(info);
    }
    // A 0-based caller's index list is raised in place and lowered again afterwards.
    const bool shift = !e.oneBased && idx && k >= 1 && k <= n;
    if (shift)
        for (int32_t i = 0; i < k; ++i) ++idx[i];
    KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD(k, idx, rhs, pp, ip, count, idx_out, val_out, work,
                                         *state, e.options, e.info);
    if (shift) {
        for (int32_t i = 0; i < k; ++i) --idx[i];
        for (int32_t i = 0; i < count; ++i) --idx_out[i];
    }
    if (nnz_out) *nnz_out = count;
    e.reportTo(info);
}

void KOLM_SPD_FREE(void** handle, const KOLM_SPD_OPTIONS* options) {
    (void)options;
    if (!handle || !*handle) return;
    delete static_cast<KOLM_SPD_INTERNAL_STRUCT*>(*handle);
    *handle = nullptr;
}

}  // extern "C"
