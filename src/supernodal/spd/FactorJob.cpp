// The worker loop of the parallel factorisation: take a job, run it on one block, submit
// what it made ready.
#include <algorithm>

#include "supernodal/spd/SpdFactor.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

// Geometry of block k: its supernode, block column (1-based within the supernode), pivot
// columns f..l, width w and rows r, and its values.
struct BlockView {
    const COL_BLK_STRUCT& blk;
    const SUPERNODE_STRUCT& S;
    int32_t c, f, l, w, r;
    double* values;
    double* d;
    BlockView(KOLM_SPD_INTERNAL_STRUCT& st, int64_t k)
        : blk(st.blocks[k]), S(st.supernodes[blk.supernode]) {
        c = st.blocks[blk.diag_block].blk_col - st.blocks[S.first_block].blk_col + 1;
        f = S.first_col + (c - 1) * S.blk_size;
        l = std::min(S.last_col, f + S.blk_size - 1);
        w = blk.n_cols;
        r = blk.n_rows;
        BLK_COL_IN_FACTOR& column = st.blk_cols[blk.blk_col];
        values = column.values.at(blk.offset);
        d = column.d.allocated() ? column.d.data() : nullptr;
    }
};

// The forward updates of the right-hand sides from the m rows of block k that start at
// position p of its supernode's row list (U their w x m values): their products, then
// for each run of them in one later block column an update of B added in that block
// column's order. False with status set on a failure.
bool forwardRhs(FactorRun& run, FactorWorker& w, int64_t k, int32_t p, int32_t m,
                const double* U) {
    if (m == 0) return true;
    KOLM_SPD_INTERNAL_STRUCT& st = run.state;
    RhsSources& rhs = *run.rhs;
    THREADED_BUFFER& buffer = *w.buffer;
    const COL_BLK_STRUCT& blk = st.blocks[k];
    const SUPERNODE_STRUCT& S = st.supernodes[blk.supernode];
    const int32_t c = blk.blk_col - st.blocks[S.first_block].blk_col;
    const int32_t nrhs = run.nrhs;
    if (int32_t rc = ensureCapacity(buffer.rhs, int64_t(m) * nrhs)) {
        w.status = -1;
        w.stat = rc;
        return false;
    }
    rhs_block_product(m, blk.n_cols, S.first_col + c * S.blk_size, U, blk.n_cols, nrhs, run.B,
                      run.ldb, buffer.rhs.data(), m);
    const int32_t* rows = S.rows.data() + (p - 1);
    bool ok = true;
    rhs.forEachRun(rows, m, blk.blk_col, [&](int32_t first, int32_t count, int32_t t) {
        if (!ok) return;
        int32_t rc = ensureCapacity(buffer.prod, int64_t(count) * nrhs);
        if (!rc) rc = ensureCapacity(buffer.col_map, count);
        if (rc) {
            w.status = -1;
            w.stat = rc;
            ok = false;
            return;
        }
        // The run's products and rows, compact: an update that waits keeps them.
        const double* P = buffer.rhs.data();
        double* W = buffer.prod.data();
        for (int32_t j = 0; j < nrhs; ++j)
            for (int32_t i = 0; i < count; ++i)
                W[int64_t(j) * count + i] = P[int64_t(j) * m + first + i];
        std::copy(rows + first, rows + first + count, buffer.col_map.data());
        const int64_t* from = rhs.src.data() + (rhs.start[t] - 1);
        const int64_t* to = rhs.src.data() + (rhs.start[t + 1] - 1);
        const int64_t rank = std::lower_bound(from, to, k) - from;
        const UpdateShape shape{run.ldb, count, nrhs, 0, nullptr, buffer.col_map.data()};
        auto noJobs = [](const FACTORIZATION_JOB_STRUCT&, UpdateShape&) { return false; };
        if (!rhs.order.deliver(t, rank, run.B, shape, buffer, rhs.locks[t], w.stat, noJobs)) {
            w.status = -1;
            ok = false;
        }
    });
    return ok;
}

void factorDiagonal(FactorRun& run, FactorWorker& w, int64_t k) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.state;
    BlockView v(st, k);
    int32_t info = 0;
    // Each block column keeps its own log-determinant; the sum runs in block column order.
    double& logdet = run.column_logdet[v.blk.blk_col - 1];
    logdet = 0.0;
    factor_diag_block(v.w, v.r, v.values, v.d, st.dropped.at(v.f), run.options, info, logdet,
                      w.n_dropped, run.reg, w.buffer);
    if (info > 0) {
        w.status = -3;
        return;
    }
    if (info < 0) {
        w.status = -1;
        w.stat = kAllocFailed;
        return;
    }
    if (run.nrhs > 0) {
        // B's rows of the block column hold every update by now.
        solve_diag_block(v.w, v.w, v.f, v.values, 'T', 'N', run.nrhs, run.B, run.ldb);
        if (!forwardRhs(run, w, k, (v.c - 1) * v.S.blk_size + v.w + 1, v.r - v.w,
                        v.values + int64_t(v.w) * v.w))
            return;
    }
    COL_BLK_STRUCT& blk = st.blocks[k];
    blk.deps_left.store(-2, std::memory_order_release);
    gen_external_updates(run, w, k, blk.supernode, v.c);
    for (int64_t other = k + 1; other <= blk.last_block && w.status >= 0; ++other)
        release_block(run, w, st.blocks[other]);
}

void solveOffDiagonal(FactorRun& run, FactorWorker& w, int64_t k) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.state;
    BlockView v(st, k);
    const int64_t g = v.blk.diag_block;
    const double* diag = st.blk_cols[v.blk.blk_col].values.at(st.blocks[g].offset);
    solve_offdiag_block(v.r, v.w, v.values, v.d, diag, st.dropped.at(v.f), run.options);
    if (run.nrhs > 0 &&
        !forwardRhs(run, w, k, int32_t((v.c - 1 + k - g) * v.S.blk_size + 1), v.r, v.values))
        return;
    std::atomic_thread_fence(std::memory_order_release);
    finish_offdiag_block(run, w, k);
}

// The product of an update job (inside a supernode or towards an ancestor) into the
// worker's buffer, with the shape that places it in the target; false on a failure
// (status set).
bool updateProduct(FactorRun& run, FactorWorker& w, const FACTORIZATION_JOB_STRUCT& job,
                   UpdateShape& shape) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.state;
    BlockView target(st, job.block);
    const COL_BLK_STRUCT& s = st.blocks[job.src_block];
    BLK_COL_IN_FACTOR& source = st.blk_cols[s.blk_col];
    const double* d = source.d.allocated() ? source.d.data() : nullptr;
    if (job.kind == JOB_UPDATE_INTERNAL)
        return internal_update_product(target.r, target.w, st.blocks[job.block], s.n_cols,
                                       source.values.at(s.offset),
                                       source.values.at(st.blocks[job.src_block2].offset), d,
                                       run.options, w.status, w.stat, *w.buffer, shape);
    return external_update_product(target.r, target.w, st.blocks[job.block], target.S, s.n_cols,
                                   s, st.supernodes[s.supernode],
                                   source.values.at(job.src_first1),
                                   source.values.at(job.src_first2), st.blocks, *w.buffer,
                                   run.options, w.status, w.stat, d, shape);
}

// An update job: its product added into the target in its turn in the target's update
// list (or parked there until then), then counted as one event of the target.
void runUpdate(FactorRun& run, FactorWorker& w, const FACTORIZATION_JOB_STRUCT& job) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.state;
    const int64_t rank = updateRank(st, job.block, st.blocks[job.src_block].blk_col);
    if (rank < 0) {
        w.status = -99;  // an update the analysis did not list
        return;
    }
    COL_BLK_STRUCT& target = st.blocks[job.block];
    const int32_t parked = run.order->parkJobWhenFull(job.block, rank, job, target.lock2, w.stat);
    if (parked < 0) {
        w.status = -1;
        return;
    }
    if (parked == 0) {
        UpdateShape shape;
        if (!updateProduct(run, w, job, shape)) return;
        double* T = st.blk_cols[target.blk_col].values.at(target.offset);
        auto product = [&](const FACTORIZATION_JOB_STRUCT& other, UpdateShape& formed) {
            return updateProduct(run, w, other, formed);
        };
        if (!run.order->deliver(job.block, rank, T, shape, *w.buffer, target.lock2, w.stat,
                                product)) {
            if (w.status >= 0) w.status = -1;
            return;
        }
    }
    release_block(run, w, target);
}

}  // namespace

bool start_factorization_job_prepare(FactorRun& run, FactorWorker& w) {
    THREADED_BUFFER& b = *w.buffer;
    b.prod.release();
    b.col_map.release();
    b.row_map.release();
    b.scaled.release();
    b.rhs.release();
    w.status = 0;
    w.stat = 0;
    w.n_dropped = 0;
    const int64_t prod = int64_t(run.state.max_block_dim) * std::max(run.nrhs, 0);
    if ((w.stat = b.col_map.allocate(1)) || (w.stat = b.row_map.allocate(1)) ||
        (prod > 0 && (w.stat = b.rhs.allocate(prod)))) {
        w.status = -1;
        return false;
    }
    register_worker(run.stack);
    return true;
}

void START_FACTORIZATION_JOB(FactorRun& run, FactorWorker& w) {
    FACTORIZATION_JOB_STRUCT job{};
    for (;;) {
        get_job(run.stack, job, w.status, w.stat);
        if (w.status < 0) return;
        std::atomic_thread_fence(std::memory_order_acquire);
        switch (job.kind) {
            case JOB_EXIT: {
                THREADED_BUFFER& b = *w.buffer;
                b.prod.release();
                b.col_map.release();
                b.row_map.release();
                b.scaled.release();
                b.rhs.release();
                return;
            }
            case JOB_NONE: continue;
            case JOB_FACTOR_DIAG: factorDiagonal(run, w, job.block); break;
            case JOB_SOLVE_OFFDIAG: solveOffDiagonal(run, w, job.block); break;
            case JOB_UPDATE_INTERNAL:
            case JOB_UPDATE_EXTERNAL: runUpdate(run, w, job); break;
            default: w.status = -99; break;
        }
        if (w.status < 0) return;
        // A stop request ends the run: this worker fails, and its failure aborts the stack.
        if (run.stop && run.stop(run.stopContext)) {
            w.status = kKolmStopped;
            return;
        }
    }
}

}  // namespace Tarvo::Kolm
