// The solves with the indefinite factor: one forward job per supernode from the leaves
// up (a supernode is ready when its children are done), then one backward job per
// supernode from each root down (ready when its parent is done), run through the job
// stack by an OpenMP team or, in serial mode, by one worker on the calling thread.
// Forward updates go into a private accumulator column per thread; the column block that
// solves a row sums all columns there, so the right-hand sides need no lock.
#include <algorithm>
#include <cmath>

#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

struct NodeCounter {
    int32_t pending_children = 0;
    omp_lock_t lock;
};

struct SolveRun {
    int32_t solve_job;
    int32_t nrhs;
    double* x;
    int32_t n;
    KOLM_SID_INTERNAL_STRUCT& state;
    FACTORIZATION_JOB_STACK_STRUCT& stack;
    KArray<NodeCounter>& nodes;
    bool parallel;
    int32_t W;
    double* acc;  // n*nrhs x W
    int32_t max_gather_rows;
};

// The worker loop of one thread (thread number t).
void dispatch(SolveRun& run, int32_t t, int32_t& status, int32_t& stat) {
    status = 0;
    stat = 0;
    KOLM_SID_INTERNAL_STRUCT& st = run.state;
    const int32_t n = run.n, nrhs = run.nrhs;
    KArray<double> gather, local;
    if (int32_t e = gather.allocate(std::max<int64_t>(int64_t(run.max_gather_rows) * nrhs, 1))) {
        status = -1;
        stat = e;
        return;
    }
    if (int32_t e = local.allocate(std::max<int64_t>(int64_t(n) * nrhs, 1))) {
        status = -1;
        stat = e;
        return;
    }
    register_worker(run.stack);
    double* scratch = run.acc;  // the first accumulator column
    FACTORIZATION_JOB_STRUCT job{};
    auto push = [&](int32_t kind, int64_t target) {
        FACTORIZATION_JOB_STRUCT j{};
        j.kind = kind;
        j.block = target;
        push_job_local(run.stack, j, status, stat);
        return status >= 0;
    };
    while (true) {
        get_job(run.stack, job, status, stat);
        if (status < 0) break;
        if (run.parallel) {
#pragma omp flush
        }
        if (job.kind == JOB_EXIT) break;
        if (job.kind == JOB_NONE) continue;
        const int32_t S = int32_t(job.block);
        const SUPERNODE_STRUCT& N = st.supernodes[S];
        if (job.kind == SID_FORWARD_SOLVE) {
            for (int64_t b = N.first_block; b <= N.last_block;) {
                const int32_t c = st.blocks[b].blk_col;
                KOLM_SID_SOLVER_mp_FORWARD_SOLVE_BLOCK(c, b, st.blk_cols[c].solve_offset, st, nrhs,
                                                       run.x, n, local.data(), n, gather.data(),
                                                       run.acc, t, run.W);
            }
            if (run.parallel) {
#pragma omp flush
            }
            const int32_t P = N.parent;
            if (P >= 1) {
                NodeCounter& node = run.nodes[P];
                bool ok = true;
                if (run.parallel) omp_set_lock(&node.lock);
                if (--node.pending_children == 0) ok = push(SID_FORWARD_SOLVE, P);
                if (run.parallel) omp_unset_lock(&node.lock);
                if (!ok) break;
            }
            if (run.solve_job != 1 && P == -1 && !push(SID_BACKWARD_SOLVE, S)) break;
        } else if (job.kind == SID_BACKWARD_SOLVE) {
            for (int64_t b = N.last_block; b >= N.first_block;) {
                const COL_BLK_STRUCT& B = st.blocks[b];
                const BLK_COL_IN_FACTOR& C = st.blk_cols[B.blk_col];
                const int32_t k = C.num_eliminated, p = C.solve_offset, w = C.num_front_cols;
                const int32_t e = w - B.num_cols;
                const int64_t f = B.diag_block;
                const int32_t* rows = C.front_rows.data();
                for (int32_t r = 0; r < nrhs; ++r)
                    std::fill(scratch + int64_t(r) * n + p - 1, scratch + int64_t(r) * n + p - 1 + k, 0.0);
                for (int64_t bb = b; bb >= f + 1; --bb) {
                    const COL_BLK_STRUCT& Bb = st.blocks[bb];
                    KOLM_SID_SOLVER_mp_BACKWARD_UPDATE_ROWS(
                        Bb.num_rows, k, p, int32_t((bb - f) * N.block_size + e + 1), rows,
                        C.values.data() + int64_t(k) * ((Bb.front_offset - 1) / w), k, nrhs, run.x, scratch,
                        n, gather.data());
                }
                const int32_t md = e + st.blocks[f].num_rows;
                if (k < md)
                    KOLM_SID_SOLVER_mp_BACKWARD_UPDATE_ROWS(md - k, k, p, k + 1, rows,
                                                            C.values.data() + int64_t(k) * k, k, nrhs,
                                                            run.x, scratch, n, gather.data());
                for (int32_t r = 0; r < nrhs; ++r) {
                    double* s = scratch + int64_t(r) * n + p - 1;
                    const double* xr = run.x + int64_t(r) * n;
                    if (run.solve_job != 3)
                        KOLM_SID_SOLVER_mp_ADD_D_INVERSE_PRODUCT(k, C.d_inverse.data(), xr, s, rows);
                    else
                        for (int32_t i = 0; i < k; ++i) s[i] += xr[rows[i] - 1];
                }
                KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER(k, k, p, C.values.data(), nrhs, scratch, n);
                for (int32_t r = 0; r < nrhs; ++r)
                    for (int32_t i = 0; i < k; ++i)
                        run.x[int64_t(r) * n + rows[i] - 1] = scratch[int64_t(r) * n + p - 1 + i];
                b = f - 1;
            }
            if (run.parallel) {
#pragma omp flush
            }
            bool ok = true;
            for (int32_t i = 1; i <= N.num_children && ok; ++i) ok = push(SID_BACKWARD_SOLVE, N.children[i]);
            if (!ok) break;
        } else {
            status = -99;
            break;
        }
    }
}

void solveWith(bool parallel, int32_t solve_job, int32_t nrhs, double* x, int32_t n,
               KOLM_SID_INTERNAL_STRUCT& state, const SID_OPTIONS_STRUCT& options,
               KOLM_SID_INFO& info) {
    int32_t W = parallel ? std::max(omp_get_max_threads(), 1) : 1;
    // A small factor, or one of a single supernode, gains nothing from a team.
    if (state.num_supernodes() <= 1 || state.saved_info.nnz_factor < teamThresholds().entries) W = 1;
    const bool team = W > 1;
    const int32_t nsuper = state.num_supernodes();
    auto fail = [&](int32_t st) {
        info.flag = -1;
        info.stat = st;
    };

    int32_t maxGather = 1;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const SUPERNODE_STRUCT& S = state.supernodes[s];
        for (int64_t b = S.first_block; b <= S.last_block; ++b) {
            const COL_BLK_STRUCT& B = state.blocks[b];
            const int32_t w = state.blk_cols[B.blk_col].num_front_cols;
            maxGather = std::max({maxGather, w, B.num_rows + (b == B.diag_block ? w - B.num_cols : 0)});
        }
    }
    FACTORIZATION_JOB_STACK_STRUCT stack;
    JobStackOptions jso = sidJobStackOptions(options);
    jso.parallel = team ? 1 : 0;
    int32_t sinfo = 0, sstat = 0;
    init_job_stack(stack, options.job_pool_size >= 1 ? options.job_pool_size : 25000, kSidJobPolicy, jso,
                   sinfo, sstat);
    if (sinfo < 0) return fail(sstat);
    if (int32_t e = state.thread_info.allocateFilled(0, W - 1, 0)) return fail(e);

    int32_t counter = 1;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const SUPERNODE_STRUCT& S = state.supernodes[s];
        for (int64_t b = S.first_block; b <= S.last_block; b = state.blocks[b].last_in_blk_col + 1) {
            BLK_COL_IN_FACTOR& C = state.blk_cols[state.blocks[b].blk_col];
            C.solve_offset = counter;
            counter += C.num_eliminated;
        }
    }

    const bool forward = solve_job == 0 || solve_job == 1;
    KArray<NodeCounter> nodes;
    if (int32_t e = nodes.allocate(1, forward ? std::max(nsuper, 1) : 1)) return fail(e);
    int32_t locks = 0;
    struct LockGuard {
        KArray<NodeCounter>& nodes;
        int32_t& count;
        ~LockGuard() {
            for (int32_t s = 1; s <= count; ++s) omp_destroy_lock(&nodes[s].lock);
        }
    } guard{nodes, locks};
    int32_t pushInfo = 0;
    FACTORIZATION_JOB_STRUCT job{};
    if (forward) {
        for (int32_t s = 1; s <= nsuper; ++s) {
            if (team) {
                omp_init_lock(&nodes[s].lock);
                locks = s;
            }
            nodes[s].pending_children = state.supernodes[s].num_children;
        }
        job.kind = SID_FORWARD_SOLVE;
        for (int32_t s = 1; s <= nsuper; ++s)
            if (state.supernodes[s].num_children == 0) {
                job.block = s;
                push_job(stack, job, pushInfo, sstat);
                if (pushInfo < 0) return fail(sstat);
            }
    }
    if (solve_job == 2) {
        KArray<double> g;
        if (int32_t e = g.allocate(std::max<int64_t>(int64_t(maxGather) * nrhs, 1))) return fail(e);
        for (int32_t c = 1; c <= state.num_blk_cols; ++c) {
            const BLK_COL_IN_FACTOR& C = state.blk_cols[c];
            const int32_t k = C.num_eliminated;
            for (int32_t r = 0; r < nrhs; ++r) {
                double* xr = x + int64_t(r) * n;
                for (int32_t i = 0; i < k; ++i) g[i + 1] = xr[C.front_rows[i + 1] - 1];
                KOLM_SID_SOLVER_mp_APPLY_D_INVERSE(0, k, g.at(1), C.d_inverse.data());
                for (int32_t i = 0; i < k; ++i) xr[C.front_rows[i + 1] - 1] = g[i + 1];
            }
        }
    }
    if (solve_job == 3 || solve_job == 4) {
        job.kind = SID_BACKWARD_SOLVE;
        for (int32_t s = 1; s <= nsuper; ++s)
            if (state.supernodes[s].parent < 1) {
                job.block = s;
                push_job(stack, job, pushInfo, sstat);
                if (pushInfo < 0) return fail(sstat);
            }
    }
    KArray<double> acc;
    if (int32_t e = acc.allocateFilled(1, std::max<int64_t>(int64_t(n) * nrhs * W, 1), 0.0)) return fail(e);

    SolveRun run{solve_job, nrhs, x, n, state, stack, nodes, team, W, acc.data(), maxGather};
    int32_t allocStat = 0;
    auto body = [&](int32_t t) {
        int32_t& status = state.thread_info[t];
        int32_t stat = 0;
        dispatch(run, t, status, stat);
        if (status < 0) abort_job_stack(stack);
        if (status == -1) {
#pragma omp critical(kolm_sid_solve_stat)
            allocStat = stat;
        }
    };
    if (team) {
#pragma omp parallel num_threads(W)
        body(omp_get_thread_num());
    } else {
        body(0);
        state.thread_info[0] = settleSerialRun(stack, state.thread_info[0]);
    }
    int32_t smallest = 0, largest = 0;
    for (int32_t t = 0; t < W; ++t) {
        smallest = std::min(smallest, state.thread_info[t]);
        largest = std::max(largest, state.thread_info[t]);
    }
    if (smallest < 0) {
        info.flag = smallest;
        if (smallest == -1) info.stat = allocStat;
    } else {
        info.flag = std::max(info.flag, largest);
    }
    free_job_stack(stack);
}

}  // namespace

void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_PARALLEL(int32_t solve_job, int32_t nrhs, double* x,
                                                  int32_t n, KOLM_SID_INTERNAL_STRUCT& state,
                                                  const SID_OPTIONS_STRUCT& options,
                                                  KOLM_SID_INFO& info) {
    solveWith(true, solve_job, nrhs, x, n, state, options, info);
}

void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_SERIAL(int32_t solve_job, int32_t nrhs, double* x,
                                                int32_t n, KOLM_SID_INTERNAL_STRUCT& state,
                                                const SID_OPTIONS_STRUCT& options,
                                                KOLM_SID_INFO& info) {
    solveWith(false, solve_job, nrhs, x, n, state, options, info);
}

void KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX(int32_t solve_job, int32_t nrhs, double* x, int32_t n,
                                         KOLM_SID_INTERNAL_STRUCT& state,
                                         const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info) {
    if (options.parallel != 0)
        KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_PARALLEL(solve_job, nrhs, x, n, state, options, info);
    else
        KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX_SERIAL(solve_job, nrhs, x, n, state, options, info);
}

}  // namespace Tarvo::Kolm::sid
