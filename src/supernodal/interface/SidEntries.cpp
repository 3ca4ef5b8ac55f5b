// The C-callable entries of the indefinite solver, built like the positive-definite
// ones: each turns the caller's option record into the module's, starts a fresh info
// record, makes 1-based private copies of the index arrays a 0-based caller passes, finds
// the state through the handle, calls one module routine and copies the info record back.
// The caller's arrays are never changed by a conversion; only the analysis writes perm.
#include <algorithm>
#include <new>

#include "supernodal/Kolm.h"
#include "supernodal/sid/SidFactor.h"

using namespace Tarvo::Kolm;
using namespace Tarvo::Kolm::sid;

namespace {

struct Entry {
    SID_OPTIONS_STRUCT options;
    bool oneBased = false;
    KOLM_SID_INFO info = defaultSidInfo();

    explicit Entry(const KOLM_SID_OPTIONS* caller) {
        KOLM_SID_OPTIONS defaults;
        KOLM_SID_DEFAULT_OPTIONS(&defaults);
        logical32 flag = 0;
        KOLM_SID_OPTIONS_TO_INTERNAL(caller ? *caller : defaults, options, flag);
        oneBased = isTrue(flag);
    }
    void reportTo(KOLM_SID_INFO* caller) const {
        if (caller) KOLM_SID_INFO_COPY(info, *caller);
    }
    // A private copy of count values, each + 1; false with flag -1 when it cannot be had.
    bool shifted(const int32_t* from, int64_t count, KArray<int32_t>& to) {
        if (int32_t st = to.allocate(std::max<int64_t>(count, 1))) {
            info.flag = -1;
            info.stat = st;
            return false;
        }
        for (int64_t k = 0; k < count; ++k) to.data()[k] = from[k] + 1;
        return true;
    }
    // perm in 1-based form (n entries): the caller's, or a shifted private copy.
    const int32_t* permutation(const int32_t* perm, int32_t n, KArray<int32_t>& copy) {
        if (oneBased || !perm) return perm;
        return shifted(perm, n, copy) ? copy.data() : nullptr;
    }
};

KOLM_SID_INTERNAL_STRUCT* stateOf(void** handle) {
    return handle ? static_cast<KOLM_SID_INTERNAL_STRUCT*>(*handle) : nullptr;
}

// The state behind the handle and perm in 1-based form (the state's order of entries), or
// null with the entry's code set (-99 without a state, -1 when the copy cannot be had).
KOLM_SID_INTERNAL_STRUCT* stateAndPermutation(Entry& e, void** handle, const int32_t* perm,
                                              const int32_t*& perm1, KArray<int32_t>& copy) {
    KOLM_SID_INTERNAL_STRUCT* state = stateOf(handle);
    if (!state) {
        e.info.flag = -99;
        return nullptr;
    }
    perm1 = e.permutation(perm, KOLM_SID_GET_ORDER(*state), copy);
    return perm && !perm1 ? nullptr : state;
}

}  // namespace

extern "C" {

void KOLM_SID_ANALYZE(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm,
                      void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info) {
    Entry e(options);
    if (!handle) {
        e.info.flag = -2;
        return e.reportTo(info);
    }
    // A new default state every time, stored before the analysis proper runs.
    *handle = nullptr;
    KOLM_SID_INTERNAL_STRUCT* state =
        detail::injectedFailure() ? nullptr : new (std::nothrow) KOLM_SID_INTERNAL_STRUCT();
    if (!state) {
        e.info.flag = -1;
        e.info.stat = kAllocFailed;
        return e.reportTo(info);
    }
    *handle = state;
    const int32_t* cp = colptr;
    const int32_t* ri = rowind;
    int32_t* pp = perm;
    KArray<int32_t> colptr1, rowind1, perm1;
    if (!e.oneBased && n > 0 && colptr && rowind && perm) {
        const int64_t nnz = colptr[n];  // 0-based: the last pointer
        if (nnz < 0) {
            state->n = n;
            e.info.flag = state->saved_info.flag = -2;
            return e.reportTo(info);
        }
        if (!e.shifted(colptr, int64_t(n) + 1, colptr1) || !e.shifted(rowind, nnz, rowind1) ||
            !e.shifted(perm, n, perm1)) {
            state->n = n;
            state->saved_info.flag = -1;
            state->saved_info.stat = e.info.stat;
            return e.reportTo(info);
        }
        cp = colptr1.data();
        ri = rowind1.data();
        pp = perm1.data();
    }
    KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(n, cp, ri, pp, *state, e.options, e.info);
    if (!e.oneBased && pp != perm)
        for (int32_t i = 0; i < n; ++i) perm[i] = pp[i] - 1;
    e.reportTo(info);
}

void KOLM_SID_FACTORIZE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                        const double* values, const int32_t* perm, void** handle,
                        const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info) {
    (void)colptr;
    (void)rowind;  // the pattern comes from the state
    Entry e(options);
    KArray<int32_t> perm1;
    const int32_t* pp = nullptr;
    KOLM_SID_INTERNAL_STRUCT* state = stateAndPermutation(e, handle, perm, pp, perm1);
    if (!state) return e.reportTo(info);
    KOLM_SID_SOLVER_mp_FACTORIZE_SID(n, values, pp, *state, e.options, e.info);
    e.reportTo(info);
}

void KOLM_SID_FACTORIZE_AND_SOLVE(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                  const double* values, const int32_t* perm, void** handle,
                                  const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info,
                                  int32_t nrhs, int32_t ldb, double* rhs) {
    (void)colptr;
    (void)rowind;
    Entry e(options);
    KArray<int32_t> perm1;
    const int32_t* pp = nullptr;
    KOLM_SID_INTERNAL_STRUCT* state = stateAndPermutation(e, handle, perm, pp, perm1);
    if (!state) return e.reportTo(info);
    KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_SID(n, values, pp, *state, e.options, e.info, nrhs, ldb,
                                               rhs);
    e.reportTo(info);
}

void KOLM_SID_SOLVE(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t* perm,
                    void** handle, const KOLM_SID_OPTIONS* options, KOLM_SID_INFO* info) {
    Entry e(options);
    KArray<int32_t> perm1;
    const int32_t* pp = nullptr;
    KOLM_SID_INTERNAL_STRUCT* state = stateAndPermutation(e, handle, perm, pp, perm1);
    if (!state) return e.reportTo(info);
    KOLM_SID_SOLVER_mp_SOLVE_SID(nrhs, n, rhs, pp, *state, e.options, e.info, &job);
    e.reportTo(info);
}

void KOLM_SID_FREE(void** handle, const KOLM_SID_OPTIONS* options) {
    (void)options;
    if (!handle || !*handle) return;
    auto* state = static_cast<KOLM_SID_INTERNAL_STRUCT*>(*handle);
    KOLM_SID_SOLVER_mp_FREE_SID(*state);
    delete state;
    *handle = nullptr;
}

}  // extern "C"
