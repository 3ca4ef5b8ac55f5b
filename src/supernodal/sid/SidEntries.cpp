// The entry routines of the indefinite solver: they check the state's status and the
// arguments, move right-hand sides into pivot order and back, choose the parallel or the
// serial code, and keep the state's saved_info, whose flag is the state's status.
#include <algorithm>
#include <cmath>

#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

// The analysis counters a factorisation starts from.
void copyAnalysisCounters(const KOLM_SID_INFO& from, KOLM_SID_INFO& to) {
    to.nnz_factor = from.nnz_factor;
    to.op_count = from.op_count;
    to.num_supernodes = from.num_supernodes;
    to.reserved_20 = from.reserved_20;
    to.stat = from.stat;
}

bool staticPivotRefused(const SID_OPTIONS_STRUCT& o) {
    return o.static_pivot != 0.0 && o.static_pivot < std::fabs(o.small_pivot);
}

// The common start of the factorisation entries: false with info set when the state
// holds no usable structure (its analysis failed) or the options are refused.
bool factorizationMayStart(KOLM_SID_INTERNAL_STRUCT& state, const SID_OPTIONS_STRUCT& options,
                           KOLM_SID_INFO& info) {
    info = defaultSidInfo();
    if (!state.structure_ready) {
        // The analysis failed: its code stands, nothing is built.
        info.flag = state.saved_info.flag < 0 ? state.saved_info.flag : -99;
        return false;
    }
    copyAnalysisCounters(state.saved_info, info);
    if (staticPivotRefused(options)) {
        info.flag = -7;
        return false;
    }
    info.flag = 0;
    return true;
}

void storeFactorization(KOLM_SID_INTERNAL_STRUCT& state, const KOLM_SID_INFO& info) {
    state.saved_info.flag = info.flag;
    if (info.flag >= 0) copyKeptStatistics(info, state.saved_info);
}

bool validJob(const int32_t* job) { return !job || (*job >= 0 && *job <= 4); }

// Scatter b (ldb x nrhs) into w in pivot order, and back.
void toPivotOrder(int32_t n, int32_t nrhs, const double* b, int32_t ldb, const int32_t* perm,
                  double* w) {
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t j = 0; j < n; ++j) w[int64_t(r) * n + perm[j] - 1] = b[int64_t(r) * ldb + j];
}
void fromPivotOrder(int32_t n, int32_t nrhs, const double* w, const int32_t* perm, double* b,
                    int32_t ldb) {
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t j = 0; j < n; ++j) b[int64_t(r) * ldb + j] = w[int64_t(r) * n + perm[j] - 1];
}

bool hasFactor(const KOLM_SID_INTERNAL_STRUCT& state) {
    return state.n == 0 || state.blk_cols.allocated();
}

}  // namespace

void KOLM_SID_SOLVER_mp_FACTORIZE_SID(int32_t n, const double* values, const int32_t* perm,
                                      KOLM_SID_INTERNAL_STRUCT& state,
                                      const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info) {
    if (!factorizationMayStart(state, options, info)) return;
    if (n == 0 || state.n == 0) return;
    KOLM_SID_SOLVER_mp_FACTORIZE_SID_MATRIX(values, perm, state, options, info, 0, 0, nullptr);
    storeFactorization(state, info);
}

void KOLM_SID_SOLVER_mp_SOLVE_SID(int32_t nrhs, int32_t ldb, double* b, const int32_t* perm,
                                  KOLM_SID_INTERNAL_STRUCT& state,
                                  const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                  const int32_t* solve_job) {
    info = defaultSidInfo();
    const int32_t c = state.saved_info.flag;
    if (c < 0) {
        info.flag = c;
        return;
    }
    copyKeptStatistics(state.saved_info, info);
    if (!validJob(solve_job)) {
        info.flag = -6;
        return;
    }
    const int32_t n = state.n;
    if (n == 0) {
        info.flag = c;
        return;
    }
    if (ldb < n || nrhs < 1 || !b || !perm) {
        info.flag = -4;
        return;
    }
    if (!hasFactor(state)) {
        info.flag = -99;  // analysed but never factorised
        return;
    }
    info.flag = c;
    KArray<double> w;
    if (int32_t st = w.allocate(int64_t(n) * nrhs)) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    toPivotOrder(n, nrhs, b, ldb, perm, w.data());
    const int32_t job = solve_job ? *solve_job : 0;
    if (options.parallel != 0)
        KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_PARALLEL(job, nrhs, w.data(), n, state, options, info);
    else
        KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_SERIAL(job, nrhs, w.data(), n, state, options, info);
    if (info.flag >= 0) fromPivotOrder(n, nrhs, w.data(), perm, b, ldb);
    state.saved_info.flag = info.flag;
    state.saved_info.stat = info.stat;
}

void KOLM_SID_SOLVER_mp_SOLVE_SID_PRECOND(double* x, const int32_t* perm,
                                          KOLM_SID_INTERNAL_STRUCT& state,
                                          const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info,
                                          const int32_t* solve_job) {
    KOLM_SID_SOLVER_mp_SOLVE_SID(1, state.n, x, perm, state, options, info, solve_job);
}

void KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_SID(int32_t n, const double* values,
                                                const int32_t* perm,
                                                KOLM_SID_INTERNAL_STRUCT& state,
                                                const SID_OPTIONS_STRUCT& options,
                                                KOLM_SID_INFO& info, int32_t nrhs, int32_t ldb,
                                                double* b) {
    if (!factorizationMayStart(state, options, info)) {
        if (info.flag == -7) state.saved_info.flag = -7;
        return;
    }
    // Whatever this call returns is the state's status from now on.
    struct Store {
        KOLM_SID_INTERNAL_STRUCT& state;
        KOLM_SID_INFO& info;
        ~Store() { storeFactorization(state, info); }
    } store{state, info};
    const int32_t order = state.n;
    if (n == 0 || order == 0) return;
    if (ldb < order || nrhs < 1 || !b || !perm) {
        info.flag = -4;
        return;
    }
    KArray<double> w;
    if (int32_t st = w.allocate(int64_t(order) * nrhs)) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    toPivotOrder(order, nrhs, b, ldb, perm, w.data());
    KOLM_SID_SOLVER_mp_FACTORIZE_SID_MATRIX(values, perm, state, options, info, nrhs, order, w.data());
    if (info.flag < 0) return;
    KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX(4, nrhs, w.data(), order, state, options, info);
    if (info.flag >= 0) fromPivotOrder(order, nrhs, w.data(), perm, b, ldb);
}

void KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_ONE(int32_t n, const double* values,
                                               const int32_t* perm,
                                               KOLM_SID_INTERNAL_STRUCT& state,
                                               const SID_OPTIONS_STRUCT& options,
                                               KOLM_SID_INFO& info, double* b) {
    if (n > state.n && state.structure_ready) {
        info = defaultSidInfo();
        copyAnalysisCounters(state.saved_info, info);
        info.flag = staticPivotRefused(options) ? -7 : -4;
        return;
    }
    KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_SID(n, values, perm, state, options, info, 1, state.n, b);
}

}  // namespace Tarvo::Kolm::sid
