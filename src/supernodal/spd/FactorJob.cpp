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

// The product buffer at the size of the right-hand-side updates (an update's product may
// have been parked with the buffer's array); false with status -1 when it cannot grow.
bool rhsBuffer(FactorRun& run, FactorWorker& w) {
    if (int32_t rc = ensureCapacity(w.buffer->prod, int64_t(run.state.max_block_dim) * run.nrhs)) {
        w.status = -1;
        w.stat = rc;
        return false;
    }
    return true;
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
        if (!rhsBuffer(run, w)) return;
        // The right-hand sides of the block column's rows, with every thread's updates.
        const int64_t len = int64_t(run.nrhs) * run.ldb;
        for (int32_t j = 0; j < run.nrhs; ++j)
            for (int32_t i = v.f; i <= v.l; ++i) {
                const int64_t at = (i - 1) + int64_t(j) * run.ldb;
                double s = 0.0;
                for (int32_t u = 0; u < run.T; ++u) s += run.rhs_work[at + u * len];
                run.B[at] = s;
            }
        solve_diag_block(v.w, v.w, v.f, v.values, 'T', 'N', run.nrhs, run.B, run.ldb);
        if (v.r > v.w)
            rhs_update_block(v.r - v.w, v.w, v.f, (v.c - 1) * v.S.blk_size + v.w + 1,
                             v.S.rows.data(), v.values + int64_t(v.w) * v.w, v.w, run.nrhs,
                             run.rhs_work + w.t * len, run.ldb, run.B, run.ldb,
                             w.buffer->prod.data());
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
    if (run.nrhs > 0) {
        if (!rhsBuffer(run, w)) return;
        const int64_t len = int64_t(run.nrhs) * run.ldb;
        rhs_update_block(v.r, v.w, v.f, int32_t((v.c - 1 + k - g) * v.S.blk_size + 1),
                         v.S.rows.data(), v.values, v.w, run.nrhs, run.rhs_work + w.t * len,
                         run.ldb, run.B, run.ldb, w.buffer->prod.data());
    }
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
    w.status = 0;
    w.stat = 0;
    w.n_dropped = 0;
    const int64_t prod = int64_t(run.state.max_block_dim) * std::max(run.nrhs, 0);
    if ((w.stat = b.col_map.allocate(1)) || (w.stat = b.row_map.allocate(1)) ||
        (prod > 0 && (w.stat = b.prod.allocate(prod)))) {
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
