// The numeric factorisation of the indefinite solver: a task graph over the column
// blocks run through the job stack. A column block waits for the counted updates that
// target its blocks; the update that brings the count to zero pushes its factorisation;
// a factorised column block pushes the updates its entries cause. Columns a front could
// not eliminate travel on, to the next column block of the supernode or, from its last
// column block, to the parent's column block that holds its first row below its own
// columns.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "core/OpenMpThreads.h"
#include "supernodal/KolmStop.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

JobStackOptions sidJobStackOptions(const SID_OPTIONS_STRUCT& options) {
    return normaliseJobStackOptions(options.parallel, options.bucket_capacity, options.bucket_mode,
                                    options.threads_per_bucket);
}

namespace {
std::atomic<int64_t> gTeamOps{4000000};
// A solve does about four operations per factor entry in many small jobs, one per
// supernode: below some 10^7 entries a team's hand-overs cost more than the work (KKT
// systems of 2-5 million entries solved 4-10 times slower on 8 threads than on one).
std::atomic<int64_t> gTeamEntries{20000000};
}  // namespace

TeamThresholds setTeamThresholds(TeamThresholds t) {
    return {gTeamOps.exchange(t.ops), gTeamEntries.exchange(t.entries)};
}
TeamThresholds teamThresholds() { return {gTeamOps.load(), gTeamEntries.load()}; }

int32_t settleSerialRun(const FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t code) {
    return code >= 0 && stack.abort.load() != 0 ? -99 : code;
}

namespace {

// What one factorisation worker holds.
struct Worker {
    KOLM_SID_INTERNAL_STRUCT& state;
    const double* values;
    FACTORIZATION_JOB_STACK_STRUCT& stack;
    const SID_OPTIONS_STRUCT& options;
    FACTOR_STATS_STRUCT& stats;
    int32_t& info;
    int32_t stat = 0;
    Arr1<int32_t> perm_work;  // local permutation, row map of the outer scheduling
    Arr1<int32_t> zero_work;  // all zero between uses
    int32_t nrhs;
    double* rhs;
    int32_t ldrhs;
    int32_t threads;
    double* accumulators;
    UpdateBuffers buf;
    KArray<double> front;
    KArray<double> work;
    KArray<double> gather;
    int32_t gather_rows = 0;
    StopProbe stop = nullptr;  // the caller's stop request, polled between jobs
    const void* stop_context = nullptr;

    Worker(KOLM_SID_INTERNAL_STRUCT& st, const double* v, FACTORIZATION_JOB_STACK_STRUCT& sk,
           const SID_OPTIONS_STRUCT& o, FACTOR_STATS_STRUCT& s, int32_t& code, int32_t* w1,
           int32_t* w2, int32_t nr, double* b, int32_t ldb, int32_t T, double* acc)
        : state(st), values(v), stack(sk), options(o), stats(s), info(code), perm_work(w1),
          zero_work(w2), nrhs(nr), rhs(b), ldrhs(ldb), threads(T), accumulators(acc) {}

    bool grow(KArray<double>& a, int64_t count) {
        if (a.size() >= count) return true;
        if (int32_t st = a.allocate(count)) {
            info = -1;
            stat = st;
            return false;
        }
        return true;
    }
    bool push(const FACTORIZATION_JOB_STRUCT& job) {
        push_job_local(stack, job, info, stat);
        return info >= 0;
    }
};

bool releaseColumnBlock(Worker& w, BLK_COL_IN_FACTOR& K) {
    bool ok = true;
    K.lock.lock();
    if (K.pending_updates == 1) {
        K.pending_updates = -1;
        FACTORIZATION_JOB_STRUCT job{};
        job.kind = SID_FACTOR_BLOCK;
        job.block = K.diag_block;
        ok = w.push(job);
    } else {
        K.pending_updates -= 1;
    }
    K.lock.unlock();
    return ok;
}

bool scheduleOuterUpdates(Worker& w, int64_t t, int32_t s) {
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    const SUPERNODE_STRUCT& S = st.supernodes[s];
    const int32_t W = S.last_col, X = S.first_col, b = S.num_rows();
    int32_t a = S.parent;
    if (a <= 0 || b < W - X + 2) return true;
    FACTORIZATION_JOB_STRUCT job{};
    job.kind = SID_OUTER_UPDATE;
    job.src_block = t;
    int32_t d = W - X + 2;
    while (a > 0) {
        const SUPERNODE_STRUCT& A = st.supernodes[a];
        const int32_t l = A.first_col, o = A.last_col, h = A.block_size;
        while (d <= b && S.rows[d] < l) ++d;
        if (d > b) return true;
        while (d <= b && S.rows[d] <= o) {
            const int32_t wb = (S.rows[d] - l) / h + 1;
            int64_t v = A.first_block;
            for (int32_t step = 1; step < wb; ++step) v = st.blocks[v].last_in_blk_col + 1;
            const int32_t na = A.num_rows();
            for (int32_t p = 1; p <= na; ++p) w.perm_work[A.rows[p]] = (p - 1) / h + 1;
            int32_t previous = 0;
            for (int32_t i = d; i <= b; ++i) {
                const int32_t I = w.perm_work[S.rows[i]];
                if (I != previous) {
                    job.block = v + (I - wb);
                    if (!w.push(job)) return false;
                    previous = I;
                }
            }
            const int32_t lastCol = std::min(l + wb * h - 1, o);
            while (d <= b && S.rows[d] <= lastCol) ++d;
            if (d > b) return true;
        }
        a = A.parent;
    }
    return true;
}

bool scheduleInnerUpdates(Worker& w, int64_t t, int32_t s) {
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    const SUPERNODE_STRUCT& S = st.supernodes[s];
    const int32_t h = S.block_size;
    const int32_t R = (S.num_rows() - 1) / h, C = (S.last_col - S.first_col) / h;
    const int64_t L = st.blocks[t].last_in_blk_col, Lp = L - (R - C);
    FACTORIZATION_JOB_STRUCT job{};
    job.kind = SID_INNER_UPDATE;
    for (int64_t i = t + 1; i <= Lp; ++i) {
        const int64_t l = st.blocks[i].diag_block;
        const int64_t nb = st.blocks[i].last_in_blk_col - l + 1;
        const int64_t r = st.blocks[i].self - l;
        int64_t g = l;
        for (int64_t j = 1; j <= r; ++j) g += nb + 1 - j;
        for (int64_t e = i; e <= L; ++e) {
            job.block = g + (e - i);
            job.src_block = i;
            job.src_block2 = e;
            if (!w.push(job)) return false;
        }
    }
    return scheduleOuterUpdates(w, t, s);
}

// Type 2: assemble, factorise and store the column block of diagonal block t.
bool factorColumnBlock(Worker& w, int64_t t) {
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    COL_BLK_STRUCT& T = st.blocks[t];
    const int32_t k = T.blk_col, s = T.supernode;
    BLK_COL_IN_FACTOR& K = st.blk_cols[k];
    SUPERNODE_STRUCT& S = st.supernodes[s];
    int32_t m = 0, c = 0;
    if (S.num_children == 0 && K.index_in_supernode == 1) {
        m = K.num_rows;
        c = T.num_cols;
        if (!w.grow(w.front, int64_t(m) * c)) return false;
        for (int64_t b = t; b <= T.last_in_blk_col; ++b) st.blocks[b].done = kTrue;
        K.num_front_cols = c;
        if (int32_t e = K.d_inverse.allocate(2 * int64_t(m))) return w.info = -1, w.stat = e, false;
        if (int32_t e = K.front_rows.allocate(m)) return w.info = -1, w.stat = e, false;
        for (int32_t i = 1; i <= m; ++i) K.front_rows[i] = S.rows[i];
        for (int64_t b = t; b <= T.last_in_blk_col; ++b) st.blocks[b].front_offset = st.blocks[b].offset;
        KOLM_SID_SOLVER_mp_ASSEMBLE_LEAF_FRONT(w.values, st.maps[k], c, w.front.data(), m);
    } else {
        double* v = K.values.data();
        for (int64_t b = t; b <= T.last_in_blk_col; ++b) {
            COL_BLK_STRUCT& B = st.blocks[b];
            if (isTrue(B.done)) continue;
            std::fill(v + B.offset - 1, v + B.offset - 1 + int64_t(B.num_rows) * B.num_cols, 0.0);
            B.done = kTrue;
        }
        KOLM_SID_SOLVER_mp_ADD_INPUT_ENTRIES(w.values, v, st.maps[k]);
        if (int32_t e = KOLM_SID_SOLVER_mp_FORM_FRONT(st, w.zero_work, t, m, c, w.stats, w.front))
            return w.info = -1, w.stat = e, false;
    }
    const int32_t leading = c - T.num_cols;
    if (!w.grow(w.work, std::max<int64_t>(int64_t(m) * c, 1))) return false;
    int32_t kinfo = 0, e = 0;
    KOLM_SID_SOLVER_mp_FACTOR_PIVOT_BLOCK(m, c, c, leading, w.front.data(), int64_t(m) * c,
                                          w.work.data(), K.d_inverse.data(), w.perm_work.at(1), e,
                                          w.stats, w.options, kinfo, w.stop, w.stop_context);
    K.num_eliminated = e;
    if (kinfo < 0) {
        w.info = kinfo == kKolmStopped ? kKolmStopped : kinfo == -13 ? -5 : -99;
        return false;
    }
    if (int32_t st2 = KOLM_SID_SOLVER_mp_STORE_FACTOR(m, e, K, w.front.data()))
        return w.info = -1, w.stat = st2, false;
    for (int64_t j = 0; j < e; ++j) {
        w.stats.factor_ops += (m - j) * (m - j);
        w.stats.factor_entries += m - j;
    }
    for (int32_t i = 1; i <= c; ++i) w.zero_work[i] = K.front_rows[i];
    for (int32_t i = 1; i <= c; ++i) K.front_rows[i] = w.zero_work[w.perm_work[i]];
    for (int32_t i = 1; i <= c; ++i) w.zero_work[i] = 0;
    S.num_delayed = c - e;
    // Columns a root's last column block leaves uneliminated have nowhere to go.
    if (S.parent == -1 && T.last_in_blk_col == S.last_block && e < c) {
        w.info = -3;
        return false;
    }
    if (w.stats.num_zero != 0) {
        if (isTrue(w.options.accept_singular)) {
            w.info = w.info == 1 ? 3 : (w.info == 2 || w.info == 3) ? w.info : 2;
        } else {
            w.info = -3;
            return false;
        }
    }
    if (w.nrhs > 0) {
        w.gather_rows = std::max(w.gather_rows, std::max(m, c));
        if (!w.grow(w.work, std::max<int64_t>(int64_t(w.nrhs) * e, 1)) ||
            !w.grow(w.gather, int64_t(w.nrhs) * w.gather_rows))
            return false;
        int64_t b = t;
        KOLM_SID_SOLVER_mp_FORWARD_SOLVE_BLOCK(k, b, 1, st, w.nrhs, w.rhs, w.ldrhs, w.work.data(),
                                               std::max(e, 1), w.gather.data(), w.accumulators,
                                               omp_get_thread_num(), w.threads);
    }
#pragma omp flush
    return scheduleInnerUpdates(w, t, s);
}

bool innerUpdate(Worker& w, const FACTORIZATION_JOB_STRUCT& job) {
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    COL_BLK_STRUCT& T = st.blocks[job.block];
    const COL_BLK_STRUCT& S1 = st.blocks[job.src_block];
    const COL_BLK_STRUCT& S2 = st.blocks[job.src_block2];
    const BLK_COL_IN_FACTOR& F = st.blk_cols[S1.blk_col];
    const int32_t e = F.num_eliminated, c = F.num_front_cols;
    if (e >= 1) {
        const int64_t p1 = KOLM_SID_SOLVER_mp_RESCALE_BLOCK_OFFSET(S1.front_offset, c, e);
        const int64_t p2 = KOLM_SID_SOLVER_mp_RESCALE_BLOCK_OFFSET(S2.front_offset, c, e);
        if (!w.grow(w.buf.work_buffer, int64_t(c) * (S1.num_rows + 2))) return false;
        KOLM_SID_SOLVER_mp_APPLY_INNER_UPDATE(
            T.num_rows, T.num_cols, e, st.blk_cols[T.blk_col].values.data() + T.offset - 1, T,
            F.values.data() + p1 - 1, F.values.data() + p2 - 1, F.d_inverse.data(),
            w.buf.work_buffer.data());
    }
    return releaseColumnBlock(w, st.blk_cols[T.blk_col]);
}

bool outerUpdate(Worker& w, const FACTORIZATION_JOB_STRUCT& job) {
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    COL_BLK_STRUCT& T = st.blocks[job.block];
    const BLK_COL_IN_FACTOR& F = st.blk_cols[st.blocks[job.src_block].blk_col];
    if (F.num_eliminated > 0) {
        KOLM_SID_SOLVER_mp_APPLY_OUTER_UPDATE(job.block, st.supernodes[T.supernode], F,
                                              st.blk_cols[T.blk_col].values.data(), st.blocks, w.buf,
                                              w.options, w.info, w.stat);
        if (w.info < 0) return false;
    }
    return releaseColumnBlock(w, st.blk_cols[T.blk_col]);
}

// The worker loop of one thread.
void startFactorizationJob(Worker& w) {
    w.info = 0;
    KOLM_SID_INTERNAL_STRUCT& st = w.state;
    if (int32_t e = w.buf.col_map.allocate(std::max(st.max_block_cols, 1)))
        return void((w.info = -1, w.stat = e));
    if (int32_t e = w.buf.row_map.allocate(std::max(st.max_block_rows, 1)))
        return void((w.info = -1, w.stat = e));
    if (int32_t e = w.buf.update_buffer.allocate(
            std::max<int64_t>(int64_t(st.max_block_cols) * st.max_block_rows, 1)))
        return void((w.info = -1, w.stat = e));
    if (!w.grow(w.front, 1) || !w.grow(w.buf.work_buffer, 1) || !w.grow(w.work, 1) ||
        !w.grow(w.gather, 1))
        return;
    register_worker(w.stack);
    FACTORIZATION_JOB_STRUCT job{};
    while (true) {
        get_job(w.stack, job, w.info, w.stat);
        if (w.info < 0) break;
#pragma omp flush
        bool ok = true;
        if (job.kind == JOB_EXIT) break;
        if (job.kind == SID_FACTOR_BLOCK)
            ok = factorColumnBlock(w, job.block);
        else if (job.kind == SID_INNER_UPDATE)
            ok = innerUpdate(w, job);
        else if (job.kind == SID_OUTER_UPDATE)
            ok = outerUpdate(w, job);
        if (!ok || w.info < 0) break;
        // A stop request ends the run: this worker fails, and its failure aborts the stack.
        if (w.stop && w.stop(w.stop_context)) {
            w.info = kKolmStopped;
            break;
        }
    }
}

// Column blocks: storage, locks, child lists; returns an allocation status.
int32_t prepareColumnBlocks(KOLM_SID_INTERNAL_STRUCT& st) {
    releaseColumnBlocks(st);
    if (int32_t e = st.blk_cols.allocate(st.num_blk_cols)) return e;
    int32_t k = 1;
    int64_t b = 1;
    for (int32_t s = 1; s <= st.num_supernodes(); ++s) {
        SUPERNODE_STRUCT& S = st.supernodes[s];
        S.next_in_child_list = -1;
        S.num_delayed = 0;
        const int32_t h = S.block_size, R = S.num_row_blocks(), C = S.num_col_blocks();
        for (int32_t j = 1; j <= C; ++j, ++k) {
            BLK_COL_IN_FACTOR& K = st.blk_cols[k];
            K.index_in_supernode = j;
            if (j == C && S.parent != -1) {
                const SUPERNODE_STRUCT& P = st.supernodes[S.parent];
                const int32_t r = S.rows[S.last_col - S.first_col + 2];
                const int32_t q = st.blocks[P.first_block].blk_col + (r - P.first_col) / P.block_size;
                S.next_in_child_list = st.blk_cols[q].child_list;
                st.blk_cols[q].child_list = s;
            }
            K.diag_block = b;
            K.num_rows = 0;
            for (int64_t i = b; i <= b + R - j; ++i) K.num_rows += st.blocks[i].num_rows;
            const bool leafFront = S.num_children == 0 && j == 1;
            if (int32_t e = K.values.allocate(leafFront ? 1 : int64_t(st.blocks[b].num_cols) * K.num_rows))
                return e;
            b += R - j + 1;
        }
        (void)h;
    }
    for (int32_t kk = 1; kk <= st.num_blk_cols; ++kk) st.blk_cols[kk].pending_updates = 0;
    for (int64_t i = 1; i <= st.num_blocks; ++i) {
        COL_BLK_STRUCT& B = st.blocks[i];
        st.blk_cols[B.blk_col].pending_updates += B.pending - (B.self != B.diag_block ? 1 : 0);
        B.done = kFalse;
    }
    return 0;
}

}  // namespace

void KOLM_SID_SOLVER_mp_FACTORIZE_SID_MATRIX(const double* values, const int32_t* perm,
                                             KOLM_SID_INTERNAL_STRUCT& state,
                                             const SID_OPTIONS_STRUCT& options,
                                             KOLM_SID_INFO& info, int32_t nrhs, int32_t ldrhs,
                                             double* rhs) {
    (void)perm;
    const bool parallel = options.parallel != 0;
    // One worker per thread; a small factor, or one of a single column block, is not worth
    // a team.
    int32_t T = parallel ? omp_get_max_threads() : 1;
    if (state.num_blk_cols <= 1 || state.saved_info.op_count < gTeamOps.load()) T = 1;
    T = std::max(T, 1);
    const int32_t n = state.n;
    auto fail = [&](int32_t st) {
        info.flag = -1;
        info.stat = st;
    };

    KArray<FACTOR_STATS_STRUCT> stats;
    if (int32_t e = stats.allocate(0, T - 1)) return fail(e);
    const double start = std::min(std::max(options.pivot_tol_max, 0.0), 0.5);
    for (int32_t t = 0; t < T; ++t) stats[t].min_pivot_ratio = std::isnan(options.pivot_tol_max) ? 0.5 : start;

    FACTORIZATION_JOB_STACK_STRUCT stack;
    JobStackOptions jso = sidJobStackOptions(options);
    if (T == 1) jso.parallel = 0;
    int32_t sinfo = 0, sstat = 0;
    init_job_stack(stack, options.job_pool_size >= 1 ? options.job_pool_size : 25000, kSidJobPolicy, jso,
                   sinfo, sstat);
    if (sinfo < 0) return fail(sstat);
    if (int32_t e = prepareColumnBlocks(state)) return fail(e);
    FACTORIZATION_JOB_STRUCT job{};
    job.kind = SID_FACTOR_BLOCK;
    int32_t pushInfo = info.flag;
    for (int32_t k = 1; k <= state.num_blk_cols; ++k)
        if (state.blk_cols[k].pending_updates == 0) {
            job.block = state.blk_cols[k].diag_block;
            push_job(stack, job, pushInfo, sstat);
            if (pushInfo < 0) return fail(sstat);
        }
    if (int32_t e = state.thread_info.allocateFilled(0, T - 1, 0)) return fail(e);
    KArray<double> acc;
    if (int32_t e = acc.allocateFilled(0, std::max<int64_t>(int64_t(n) * std::max(nrhs, 0) * T, 1) - 1, 0.0))
        return fail(e);

    info.flag = pushInfo;  // a pool grown by the seeding is a warning of this call
    const int32_t entryCode = pushInfo;
    int32_t allocStat = 0;
    const void* stopContext = nullptr;
    const StopProbe stop = currentStopProbe(&stopContext);
    auto body = [&](int32_t t) {
        // BLAS inside a worker runs on this thread alone, in a team and on the calling
        // thread alike: the kernels make many small calls, and a BLAS team per call (the
        // OpenMP count outside a parallel region) costs far more than the call itself.
        const OpenMpThreadScope oneBlasThread(1);
        KArray<int32_t> w1, w2;
        int32_t& code = state.thread_info[t];
        code = entryCode;
        if (int32_t e = w1.allocate(std::max(n, 1)); e == 0) e = w2.allocateFilled(1, std::max(n, 1), 0);
        if (!w1.allocated() || !w2.allocated()) {
            code = -1;
#pragma omp critical(kolm_sid_alloc_stat)
            allocStat = kAllocFailed;
            abort_job_stack(stack);
            return;
        }
        Worker w(state, values, stack, options, stats[t], code, w1.at(1), w2.at(1), nrhs, rhs,
                 ldrhs, T, acc.data());
        w.stop = stop;
        w.stop_context = stopContext;
        startFactorizationJob(w);
        if (code < 0) {
            abort_job_stack(stack);
            if (code == -1) {
#pragma omp critical(kolm_sid_alloc_stat)
                allocStat = w.stat;
            }
        }
    };
    if (T == 1) {
        body(0);
        state.thread_info[0] = settleSerialRun(stack, state.thread_info[0]);
    } else {
#pragma omp parallel num_threads(T)
        body(omp_get_thread_num());
    }

    int32_t c = info.flag;
    for (int32_t t = 0; t < T; ++t) {
        int32_t v = state.thread_info[t];
        if (v < 0) c = std::min(c, v);
        if (c >= 0) {
            if ((v == 2 && (c == 1 || c == 3)) || (v == 1 && (c == 2 || c == 3))) v = 3;
            c = std::max(c, v);
        }
    }
    info.flag = c;
    if (c == -1) info.stat = allocStat;
    info.job_pool_used = stack.pool_peak;
    info.num_delayed = 0;
    info.nnz_factor = info.op_count = 0;
    info.num_negative = info.num_unstable = info.num_perturbed = info.num_2x2 = 0;
    int32_t zeros = 0, sign = 1;
    double logdet = 0.0, minPivot = DBL_MAX;
    for (int32_t t = 0; t < T; ++t) {
        const FACTOR_STATS_STRUCT& s = stats[t];
        info.num_delayed += s.num_delayed;
        info.nnz_factor += s.factor_entries;
        info.op_count += s.factor_ops;
        info.num_negative += s.num_negative;
        info.num_unstable += s.num_forced;
        info.num_perturbed += s.num_perturbed;
        info.num_2x2 += s.num_two_by_two;
        zeros += s.num_zero;
        sign *= s.det_sign;
        logdet += s.log_abs_det;
        minPivot = std::min(minPivot, s.min_pivot_ratio);
    }
    info.rank = n - zeros;
    info.min_pivot = minPivot;
    info.det_sign = sign;
    info.log_det = sign != 0 ? logdet : 0.0;
    free_job_stack(stack);
}

}  // namespace Tarvo::Kolm::sid
