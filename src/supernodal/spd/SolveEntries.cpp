// The module's solving entries: each resets the info record, checks the state's status
// and its arguments, scatters the right-hand sides into pivot order, runs the parallel
// or serial solve (or the factorisation with the right-hand sides riding along), gathers
// the result back and keeps the outcome in the state.
#include <algorithm>
#include <cmath>

#include "supernodal/spd/SpdFactor.h"
#include "supernodal/spd/SpdSolve.h"

namespace Tarvo::Kolm {

namespace {

void copyStatistics(const KOLM_SPD_INTERNAL_STRUCT& st, KOLM_SPD_INFO& info) {
    info.nnz_factor = st.stats.nnz_factor;
    info.op_count = st.stats.op_count;
    info.num_supernodes = st.stats.num_supernodes;
    info.reserved_12 = st.stats.reserved_12;
    info.job_pool_used = st.stats.job_pool_used;
    info.num_dropped = st.stats.num_dropped;
    info.stat = st.stats.stat;
}

void keepOutcome(KOLM_SPD_INTERNAL_STRUCT& st, const KOLM_SPD_INFO& info) {
    st.stats.flag = info.flag;
    st.stats.stat = info.stat;
}

bool hasFactor(const KOLM_SPD_INTERNAL_STRUCT& st) {
    return st.blk_cols.allocated() && st.n_blk_cols > 0 && st.dropped.allocated();
}

// 0 when perm(1..n) is a permutation of 1..n, -2 when not, -1 when the check could not
// allocate (stat set).
int32_t checkPermutation(int32_t n, const int32_t* perm, int32_t& stat) {
    if (!perm) return -2;
    KArray<char> seen;
    if ((stat = seen.allocateFilled(1, n, 0))) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = perm[i];
        if (p < 1 || p > n || seen[p]) return -2;
        seen[p] = 1;
    }
    return 0;
}

// The checks every dense solve makes before touching the right-hand sides; false with
// info.flag set when one fails.
bool solveArgumentsValid(const KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                         int32_t job, KOLM_SPD_INFO& info) {
    if (job < 0 || job > 4) {
        info.flag = -6;
        return false;
    }
    const bool knownKind = options.factor_kind == 0 || options.factor_kind == 1;
    if (!knownKind || ((job == 2 || job == 4) && options.factor_kind == 1)) {
        info.flag = -8;
        return false;
    }
    return true;
}

// W(perm(j), r) = B(j, r), the work array contiguous with leading dimension n.
void scatter(int32_t n, int32_t nrhs, const double* B, int64_t ldb, const int32_t* perm,
             double* W) {
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t j = 0; j < n; ++j) W[int64_t(r) * n + perm[j] - 1] = B[r * ldb + j];
}
void gather(int32_t n, int32_t nrhs, double* B, int64_t ldb, const int32_t* perm,
            const double* W) {
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t j = 0; j < n; ++j) B[r * ldb + j] = W[int64_t(r) * n + perm[j] - 1];
}

// The solve of SOLVE_SPD and SOLVE_SPD_PRECOND from the allocation of the work array on.
void solveWithWorkArray(int32_t nrhs, int64_t ldb, double* B, const int32_t* perm,
                        KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                        KOLM_SPD_INFO& info, int32_t job, int32_t status) {
    const int32_t n = st.n;
    if (!hasFactor(st)) {
        info.flag = -99;  // nothing to solve with: the state was never factorised
        return;
    }
    int32_t stat = 0;
    const int32_t permCheck = checkPermutation(n, perm, stat);
    if (permCheck != 0) {
        info.flag = permCheck;
        if (permCheck == -1) info.stat = stat;
        return;
    }
    KArray<double> W;
    if ((stat = W.allocate(int64_t(n) * nrhs))) {
        info.flag = -1;
        info.stat = stat;
        return;
    }
    scatter(n, nrhs, B, ldb, perm, W.data());
    info.flag = status;
    KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX(job, nrhs, W.data(), n, st, options, info);
    if (info.flag >= 0) gather(n, nrhs, B, ldb, perm, W.data());
    keepOutcome(st, info);
}

// The factorisation with right-hand sides riding along, then the backward part, shared by
// the dense and the one-vector forms. nrhs columns of B (leading dimension ldb).
void factorizeAndSolve(int32_t n, const double* values, const int32_t* perm,
                       KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                       KOLM_SPD_INFO& info, int32_t nrhs, int64_t ldb, double* B, double reg) {
    info = defaultSpdInfo();
    // The combined path exists only in parallel mode; the state is then marked unusable.
    if (options.parallel == 0) st.stats.flag = -99;
    if (factorisationRefuses(st.stats.flag)) {
        info.flag = st.stats.flag;
        return;
    }
    copyStatistics(st, info);
    info.job_pool_used = 25000;
    info.num_dropped = 0;
    info.flag = 0;
    if (n == 0 && st.n == 0) return;
    if (n != st.n || ldb < n || nrhs < 1 || !B) {
        info.flag = -4;
        return;
    }
    if (options.factor_kind != 0 && options.factor_kind != 1) {
        info.flag = -8;
        return;
    }
    int32_t stat = 0;
    const int32_t permCheck = checkPermutation(n, perm, stat);
    if (permCheck != 0 || !values) {
        info.flag = permCheck != 0 ? permCheck : -2;
        info.stat = stat;
        return;
    }
    KArray<double> W;
    if ((stat = W.allocate(int64_t(n) * nrhs))) {
        info.flag = -1;
        info.stat = stat;
        return;
    }
    scatter(n, nrhs, B, ldb, perm, W.data());
    FACTORIZE_SPD_MAT(n, values, perm, st, options, info, nrhs, n, W.data(), reg);
    if (info.flag >= 0) {
        // The factorisation applied L^-1; with D the backward part needs D^-1 first (job 4,
        // which is job 3 for a Cholesky factor).
        KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX(4, nrhs, W.data(), n, st, options, info);
        if (info.flag >= 0) gather(n, nrhs, B, ldb, perm, W.data());
    }
    st.stats.flag = info.flag;
    st.stats.stat = info.stat;
    if (info.flag >= 0) {
        st.stats.nnz_factor = info.nnz_factor;
        st.stats.op_count = info.op_count;
        st.stats.num_supernodes = info.num_supernodes;
        st.stats.job_pool_used = info.job_pool_used;
        st.stats.num_dropped = info.num_dropped;
    }
}

}  // namespace

void KOLM_SPD_SOLVER_mp_SOLVE_SPD(int32_t nrhs, int32_t ldb, double* B, const int32_t* perm,
                                  KOLM_SPD_INTERNAL_STRUCT& state,
                                  const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                  const int32_t* job) {
    info = defaultSpdInfo();
    const int32_t status = state.stats.flag;
    if (status < 0) {
        info.flag = status;
        return;
    }
    copyStatistics(state, info);
    const int32_t j = job ? *job : 0;
    if (!solveArgumentsValid(state, options, j, info)) return;
    if (state.n == 0) {
        info.flag = status;
        return;
    }
    if (ldb < state.n || nrhs < 1 || !B) {
        info.flag = -4;
        return;
    }
    solveWithWorkArray(nrhs, ldb, B, perm, state, options, info, j, status);
}

void KOLM_SPD_SOLVER_mp_SOLVE_SPD_PRECOND(double* x, const int32_t* perm,
                                          KOLM_SPD_INTERNAL_STRUCT& state,
                                          const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                          const int32_t* job) {
    KOLM_SPD_SOLVER_mp_SOLVE_SPD(1, state.n, x, perm, state, options, info, job);
}

void KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD(int32_t n, const int32_t* colptr,
                                                const int32_t* rowind, const double* values,
                                                const int32_t* perm,
                                                KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info, int32_t nrhs, int32_t ldb,
                                                double* B, double reg) {
    (void)colptr;
    (void)rowind;
    factorizeAndSolve(n, values, perm, state, options, info, nrhs, ldb, B, reg);
}

void KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(int32_t n, const int32_t* colptr,
                                                    const int32_t* rowind, const double* values,
                                                    const int32_t* perm,
                                                    KOLM_SPD_INTERNAL_STRUCT& state,
                                                    const SPD_OPTIONS_STRUCT& options,
                                                    KOLM_SPD_INFO& info, double* rhs, double reg) {
    (void)colptr;
    (void)rowind;
    factorizeAndSolve(n, values, perm, state, options, info, 1, n, rhs, reg);
}

void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD(int32_t k, int32_t* idx, const double* rhs,
                                          const int32_t* perm, const int32_t* iperm,
                                          int32_t& nnz_out, int32_t* idx_out, double* val_out,
                                          double* work, KOLM_SPD_INTERNAL_STRUCT& state,
                                          const SPD_OPTIONS_STRUCT& options,
                                          KOLM_SPD_INFO& info) {
    info = defaultSpdInfo();
    nnz_out = 0;
    const int32_t status = state.stats.flag;
    if (status < 0) {
        info.flag = status;
        return;
    }
    copyStatistics(state, info);
    const int32_t n = state.n;
    if (n == 0) {
        info.flag = status;
        return;
    }
    if (k < 1 || k > n || !idx || !rhs || !idx_out || !val_out || !work) {
        info.flag = -7;
        return;
    }
    for (int32_t i = 0; i < k; ++i)
        if (idx[i] < 1 || idx[i] > n) {
            info.flag = -7;
            return;
        }
    int32_t stat = 0;
    int32_t check = checkPermutation(n, perm, stat);
    if (check == 0) check = checkPermutation(n, iperm, stat);
    if (check == 0 && !hasFactor(state)) check = -99;
    if (check != 0) {
        info.flag = check;
        if (check == -1) info.stat = stat;
        return;
    }
    info.flag = status;
    for (int32_t i = 0; i < k; ++i) {
        const int32_t p = perm[idx[i] - 1];
        val_out[p - 1] = rhs[idx[i] - 1];
        idx[i] = p;
    }
    KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX(val_out, n, k, idx, nnz_out, idx_out, state,
                                               options, info);
    if (info.flag >= 0) {
        // Keep the nonzero positions, renumbered to the caller's indices; two passes, so
        // that no value is overwritten before it is moved.
        int32_t kept = 0;
        for (int32_t t = 0; t < nnz_out; ++t) {
            const int32_t L = idx_out[t];
            const double v = val_out[L - 1];
            if (v == 0.0) continue;  // a NaN counts as nonzero
            val_out[L - 1] = 0.0;
            const int32_t i = iperm[L - 1];
            idx_out[kept++] = i;
            work[i - 1] = v;
        }
        nnz_out = kept;
        for (int32_t t = 0; t < kept; ++t) val_out[idx_out[t] - 1] = work[idx_out[t] - 1];
    } else {
        // A failed solve leaves no partial result behind.
        nnz_out = 0;
        std::fill(val_out, val_out + n, 0.0);
    }
    for (int32_t i = 0; i < k; ++i) idx[i] = iperm[idx[i] - 1];
    keepOutcome(state, info);
}

}  // namespace Tarvo::Kolm
