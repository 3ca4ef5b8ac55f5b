// The driver of the parallel factorisation: counters reset, job stack seeded with the
// blocks that wait for nothing, factor storage recreated, one OpenMP region whose threads
// share the scatter of the caller's values and then run the worker loop, per-thread results
// folded.
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "supernodal/spd/SpdFactor.h"

namespace Tarvo::Kolm {

namespace {

// Clears the block column of supernode s and scatters the caller's values into it (an entry
// listed twice is assigned, the later pair wins).
void copySupernodeToFactor(int32_t s, Arr1<const double> values, KOLM_SPD_INTERNAL_STRUCT& st) {
    const SUPERNODE_STRUCT& S = st.supernodes[s];
    int64_t b = S.first_block;
    for (int32_t c = 0; c < S.nblkcols(); ++c) {
        const int32_t bc = st.blocks[b].blk_col;
        KArray<double>& v = st.blk_cols[bc].values;
        std::fill(v.data(), v.data() + v.size(), 0.0);
        const MAP_SPD_TO_FACTOR_STRUCT& map = st.maps[bc];
        for (int64_t k = 1; k <= map.n_entries; ++k)
            v[map.entries[2 * k - 1]] = values[map.entries[2 * k]];
        b = st.blocks[b].last_block + 1;
    }
}

// The copy of the caller's values into supernodes 1..nsuper, shared by the threads of the
// region that are there: each claims the next supernode until none is left, then waits
// until every claimed one is copied. A thread the machine starts late finds the copy done
// and nobody waits for it.
struct SharedCopy {
    std::atomic<int32_t> next{1};
    std::atomic<int32_t> copied{0};

    void run(int32_t nsuper, Arr1<const double> values, KOLM_SPD_INTERNAL_STRUCT& st) {
        int32_t mine = 0;
        for (int32_t s; (s = next.fetch_add(1, std::memory_order_relaxed)) <= nsuper; ++mine)
            copySupernodeToFactor(s, values, st);
        if (mine > 0) copied.fetch_add(mine, std::memory_order_release);
        while (copied.load(std::memory_order_acquire) < nsuper) std::this_thread::yield();
    }
};

// (Re)creates the factor storage: block columns with their values (and d for the
// L*D*L^T kind) and the cleared dropped flags. Arrays of the right size from an earlier
// factorisation of the same analysis are kept (the values are cleared before use), which
// saves touching fresh memory every time. Returns an allocation status.
int32_t allocateFactor(KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options) {
    if (!st.blk_cols.allocated() || st.blk_cols.size() != st.n_blk_cols)
        if (int32_t rc = st.blk_cols.allocate(st.n_blk_cols)) return rc;
    if (!st.dropped.allocated() || st.dropped.size() != st.n) {
        if (int32_t rc = st.dropped.allocate(st.n)) return rc;
    }
    std::fill(st.dropped.data(), st.dropped.data() + st.n, kFalse);
    int64_t b = 1;
    int32_t bc = 1;
    for (int32_t s = 1; s <= st.nsuper(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        const int32_t nbands = S.nbands();
        for (int32_t c = 0; c < S.nblkcols(); ++c, ++bc) {
            BLK_COL_IN_FACTOR& column = st.blk_cols[bc];
            const int32_t width = st.blocks[b].n_cols;
            if (options.factor_kind == 1)
                column.d.release();
            else if (column.d.size() != width)
                if (int32_t rc = column.d.allocate(width)) return rc;
            int64_t size = 0;
            for (int64_t k = b; k < b + nbands - c; ++k)
                size += int64_t(st.blocks[k].n_rows) * st.blocks[k].n_cols;
            if (!column.values.allocated() || column.values.size() != size)
                if (int32_t rc = column.values.allocate(size)) return rc;
            b += nbands - c;
        }
    }
    return 0;
}

// The product values that updates waiting for their turn may hold at once: a quarter of
// the factor and room for a few of its largest blocks. Past it an update waits as its job
// alone, its product formed in its turn.
int64_t parkingBudget(const KOLM_SPD_INTERNAL_STRUCT& st) {
    int64_t largest = 0;
    for (int64_t b = 1; b <= st.n_blocks; ++b)
        largest = std::max(largest, int64_t(st.blocks[b].n_rows) * st.blocks[b].n_cols);
    return st.stats.nnz_factor / 4 + 4 * largest;
}

}  // namespace

int32_t RhsSources::build(const KOLM_SPD_INTERNAL_STRUCT& st, bool parallel) {
    const int32_t N = st.n_blk_cols;
    if (int32_t rc = col_blk_of_col.allocate(std::max(st.n, 1))) return rc;
    int32_t c = 0;
    for (int32_t s = 1; s <= st.nsuper(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        for (int32_t first = S.first_col; first <= S.last_col; first += S.blk_size) {
            ++c;
            for (int32_t j = first; j <= std::min(first + S.blk_size - 1, S.last_col); ++j)
                col_blk_of_col[j] = c;
        }
    }
    // Calls fn(k, t) for every block k and every later block column t that holds its rows.
    auto eachSender = [&](auto fn) {
        for (int64_t k = 1; k <= st.n_blocks; ++k) {
            const COL_BLK_STRUCT& blk = st.blocks[k];
            const SUPERNODE_STRUCT& S = st.supernodes[blk.supernode];
            const int64_t p = int64_t(blk.blk_col - st.blocks[S.first_block].blk_col) * S.blk_size +
                              (k - blk.diag_block) * S.blk_size + 1;
            forEachRun(S.rows.data() + (p - 1), blk.n_rows, blk.blk_col,
                       [&](int32_t, int32_t, int32_t t) { fn(k, t); });
        }
    };
    if (int32_t rc = start.allocateFilled(1, N + 1, 0)) return rc;
    eachSender([&](int64_t, int32_t t) { ++start[t + 1]; });
    start[1] = 1;
    for (int32_t t = 1; t <= N; ++t) start[t + 1] += start[t];
    if (int32_t rc = src.allocate(std::max<int64_t>(start[N + 1] - 1, 1))) return rc;
    KArray<int64_t> fill;
    if (int32_t rc = fill.allocate(std::max(N, 1))) return rc;
    for (int32_t t = 1; t <= N; ++t) fill[t] = start[t];
    eachSender([&](int64_t k, int32_t t) { src[fill[t]++] = k; });
    if (int32_t rc = locks.allocate(std::max(N, 1))) return rc;
    // Products of a few rows each: every early one waits with its product.
    return order.prepare(N, std::numeric_limits<int64_t>::max(), parallel);
}

void FACTORIZE_SPD_MAT(int32_t n, const double* values, const int32_t* perm,
                       KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                       KOLM_SPD_INFO& info, int32_t nrhs, int32_t ldb, double* B, double reg) {
    (void)n;
    (void)perm;
    const bool parallel = options.parallel != 0;
    const int32_t T = parallel ? std::max(omp_get_max_threads(), 1) : 1;
    const int64_t len = nrhs > 0 && ldb > 0 ? int64_t(nrhs) * ldb : 0;

    for (int64_t j = 1; j <= st.n_blocks; ++j)
        st.blocks[j].deps_left.store(st.blocks[j].n_deps, std::memory_order_relaxed);

    FACTORIZATION_JOB_STACK_STRUCT stack;
    KArray<THREADED_BUFFER> buffers;
    KArray<double> columnLogdet;
    UpdateOrder order;
    RhsSources rhs;
    KArray<int32_t> nDropped, threadStat;
    int32_t st0 = 0, stat = 0;
    auto failed = [&](int32_t status) {
        info.flag = -1;
        info.stat = status;
    };
    init_job_stack(stack, options.job_pool_size >= 1 ? options.job_pool_size : 25000,
                   kSpdJobPolicy,
                   normaliseJobStackOptions(options.parallel, options.bucket_capacity,
                                            options.bucket_mode, options.threads_per_bucket),
                   st0, stat);
    if (st0 < 0) return failed(stat);
    FACTORIZATION_JOB_STRUCT job{};
    init_job(job);
    job.kind = JOB_FACTOR_DIAG;
    for (int64_t j = 1; j <= st.n_blocks; ++j) {
        if (st.blocks[j].deps_left.load(std::memory_order_relaxed) != 0) continue;
        job.block = j;
        st0 = 0;
        push_job(stack, job, st0, stat);
        if (st0 < 0) return failed(stat);
    }

    if (int32_t rc = allocateFactor(st, options)) return failed(rc);
    if ((stat = buffers.allocate(0, T - 1)) || (stat = st.thread_status.allocateFilled(0, T - 1, 0)) ||
        (len > 0 && (stat = rhs.build(st, parallel))) ||
        (stat = columnLogdet.allocateFilled(1, std::max(st.n_blk_cols, 1), 0.0)) ||
        (stat = order.prepare(st.n_blocks, parkingBudget(st), parallel)) ||
        (stat = nDropped.allocateFilled(0, T - 1, 0)) ||
        (stat = threadStat.allocateFilled(0, T - 1, 0)))
        return failed(stat);

    FactorRun run{st, stack, options, nrhs, ldb, B, len > 0 ? &rhs : nullptr, reg, &order,
                  columnLogdet.data()};
    run.stop = currentStopProbe(&run.stopContext);
    const int32_t nsuper = st.nsuper();
    SharedCopy copy;
    // No thread waits for another to start: the copy is shared by the threads that are
    // there, and a worker joins the job loop whenever it comes (a late one may find no job
    // left). On a busy machine a team thread can start long after the others.
#pragma omp parallel if (parallel)
    {
        // BLAS inside a worker runs on this thread alone.
        omp_set_num_threads(1);
        const int32_t t = parallel ? omp_get_thread_num() : 0;
        KArray<int32_t> bandOfRow;
        FactorWorker w;
        w.t = t;
        w.buffer = &buffers[t];
        copy.run(nsuper, values, st);
        if (int32_t rc = bandOfRow.allocate(st.n)) {
            st.thread_status[t] = -1;
            threadStat[t] = rc;
            abort_job_stack(stack);
        } else {
            w.band_of_row = bandOfRow.data();
            if (start_factorization_job_prepare(run, w)) START_FACTORIZATION_JOB(run, w);
            if (w.status < 0) abort_job_stack(stack);
            st.thread_status[t] = w.status;
            threadStat[t] = w.stat;
            nDropped[t] = w.n_dropped;
        }
    }

    // Fold the workers' results.
    int32_t lowest = 0, highest = 0;
    for (int32_t u = 0; u < T; ++u) {
        lowest = std::min(lowest, st.thread_status[u]);
        highest = std::max(highest, st.thread_status[u]);
        info.num_dropped += nDropped[u];
    }
    info.flag = lowest < 0 ? lowest : std::max(info.flag, highest);
    for (int32_t c = 1; c <= st.n_blk_cols; ++c) info.log_det += columnLogdet[c];
    for (int32_t u = 0; u < T; ++u)
        if (st.thread_status[u] == -1) {
            info.stat = threadStat[u];
            break;
        }
    info.job_pool_used = stack.pool_peak;
    if (info.num_dropped > 0 && info.flag >= 0) info.flag = 2;
    // A run that ended with a block never done (a stalled graph) or an update never added
    // is an internal failure.
    if (info.flag >= 0 && (!order.allAdded() || (len > 0 && !rhs.order.allAdded())))
        info.flag = -99;
    if (info.flag >= 0)
        for (int64_t j = 1; j <= st.n_blocks; ++j)
            if (st.blocks[j].deps_left.load(std::memory_order_relaxed) != -2) {
                info.flag = -99;
                break;
            }
}

void KOLM_SPD_SOLVER_mp_FACTORIZE_SPD(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                      const double* values, const int32_t* perm,
                                      KOLM_SPD_INTERNAL_STRUCT& state,
                                      const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                      double reg) {
    (void)colptr;
    (void)rowind;
    info = defaultSpdInfo();
    if (factorisationRefuses(state.stats.flag)) {
        info.flag = state.stats.flag;
        return;
    }
    info.nnz_factor = state.stats.nnz_factor;
    info.op_count = state.stats.op_count;
    info.num_supernodes = state.stats.num_supernodes;
    info.reserved_12 = state.stats.reserved_12;
    info.stat = state.stats.stat;
    if (n == 0 && state.n == 0) return;
    if (n != state.n) {
        // The values must be those of the analysed pattern, of the analysed order.
        info.flag = -4;
        return;
    }
    if (options.factor_kind != 0 && options.factor_kind != 1) {
        info.flag = -8;
    } else if (!values) {
        info.flag = -2;
    } else {
        FACTORIZE_SPD_MAT(n, values, perm, state, options, info, 0, 0, nullptr, reg);
    }
    state.stats.flag = info.flag;
    if (info.flag >= 0) {
        state.stats.num_supernodes = info.num_supernodes;
        state.stats.nnz_factor = info.nnz_factor;
        state.stats.op_count = info.op_count;
        state.stats.job_pool_used = info.job_pool_used;
        state.stats.num_dropped = info.num_dropped;
        state.stats.stat = info.stat;
    }
}

}  // namespace Tarvo::Kolm
