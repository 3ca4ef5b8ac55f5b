// Which jobs exist and when: a block's own job is submitted by the last event it waits
// for; an update is submitted by the last of its source blocks to finish, so every job is
// created exactly once and only when it can run.
#include <algorithm>

#include "supernodal/spd/SpdFactor.h"

namespace Tarvo::Kolm {

namespace {

bool isDone(const COL_BLK_STRUCT& b) { return b.deps_left.load(std::memory_order_acquire) == -2; }

// The block that the update of pair (x, y) of one block column targets (x in a pivot
// band, x <= y): the block of block column c + (x - diag) in y's band.
int64_t internalTarget(const KArray<COL_BLK_STRUCT>& blocks, int64_t x, int64_t y) {
    const COL_BLK_STRUCT& bx = blocks[x];
    int64_t target = bx.diag_block;
    int64_t count = bx.last_block - bx.diag_block + 1;
    for (int64_t i = bx.diag_block; i < x; ++i) target += count--;
    return target + (y - x);
}

}  // namespace

void submit_job(FactorRun& run, FactorWorker& w, const FACTORIZATION_JOB_STRUCT& job) {
    push_job_local(run.stack, job, w.status, w.stat);
}

void release_block(FactorRun& run, FactorWorker& w, COL_BLK_STRUCT& b) {
    if (run.parallel()) b.lock.lock();
    const int32_t left = b.deps_left.load(std::memory_order_relaxed);
    if (left == 1) {
        b.deps_left.store(-1, std::memory_order_relaxed);
        FACTORIZATION_JOB_STRUCT job{};
        job.kind = b.self == b.diag_block ? JOB_FACTOR_DIAG : JOB_SOLVE_OFFDIAG;
        job.block = b.self;
        submit_job(run, w, job);
    } else {
        b.deps_left.store(left - 1, std::memory_order_relaxed);
    }
    if (run.parallel()) b.lock.unlock();
}

void finish_offdiag_block(FactorRun& run, FactorWorker& w, int64_t k) {
    KArray<COL_BLK_STRUCT>& blocks = run.state.blocks;
    COL_BLK_STRUCT& bk = blocks[k];
    COL_BLK_STRUCT& diag = blocks[bk.diag_block];
    if (run.parallel()) diag.lock.lock();
    bk.deps_left.store(-2, std::memory_order_release);
    const SUPERNODE_STRUCT& S = run.state.supernodes[bk.supernode];
    const int64_t top = bk.last_block - (S.nbands() - S.nblkcols());
    auto submitInternal = [&](int64_t x, int64_t y) {
        FACTORIZATION_JOB_STRUCT job{};
        job.kind = JOB_UPDATE_INTERNAL;
        job.block = internalTarget(blocks, x, y);
        job.src_block = x;
        job.src_block2 = y;
        submit_job(run, w, job);
        return w.status >= 0;
    };
    bool ok = true;
    for (int64_t x = bk.diag_block + 1; ok && x <= std::min(k, top); ++x)
        if (isDone(blocks[x])) ok = submitInternal(x, k);
    if (k <= top)
        for (int64_t y = k + 1; ok && y <= bk.last_block; ++y)
            if (isDone(blocks[y])) ok = submitInternal(k, y);
    if (ok) {
        const int32_t c = bk.blk_col - blocks[S.first_block].blk_col + 1;
        gen_external_updates(run, w, k, bk.supernode, c);
    }
    if (run.parallel()) diag.lock.unlock();
}

void gen_external_updates(FactorRun& run, FactorWorker& w, int64_t k, int32_t s, int32_t c) {
    KArray<COL_BLK_STRUCT>& blocks = run.state.blocks;
    const SUPERNODE_STRUCT& S = run.state.supernodes[s];
    if (S.parent < 1) return;
    const COL_BLK_STRUCT& bk = blocks[k];
    const int64_t width = bk.n_cols;
    const int32_t BS = S.blk_size, m = S.nrows();
    // The block of this block column that holds row position p, and whether the blocks
    // covering positions p..q are all done.
    auto blockOf = [&](int32_t p) { return bk.diag_block + (p - 1) / BS - (c - 1); };
    auto allDone = [&](int64_t from, int64_t to) {
        for (int64_t b = from; b <= to; ++b)
            if (!isDone(blocks[b])) return false;
        return true;
    };
    auto valuePosition = [&](int32_t p) { return width * (p - 1 - int64_t(c - 1) * BS) + 1; };
    int32_t* band_of_row = w.band_of_row;
    int32_t filledFor = 0;
    int32_t p = S.ncols() + 1;
    for (int32_t a = S.parent; a >= 1 && p <= m; a = run.state.supernodes[a].parent) {
        const SUPERNODE_STRUCT& A = run.state.supernodes[a];
        while (p <= m && S.rows[p] < A.first_col) ++p;
        if (p > m) return;
        while (p <= m && S.rows[p] <= A.last_col) {
            const int64_t kp = blockOf(p);
            if (kp > k) return;  // later jobs have a source block after k
            const int32_t J = (S.rows[p] - A.first_col) / A.blk_size;
            int64_t dJ = A.first_block;
            for (int32_t step = 0; step < J; ++step) dJ = blocks[dJ].last_block + 1;
            const int32_t colEnd = std::min(A.first_col + (J + 1) * A.blk_size - 1, A.last_col);
            int32_t q = p;
            while (q <= m && S.rows[q] <= colEnd) ++q;
            const int64_t kq = blockOf(q - 1);
            if (!allDone(kp, kq)) {
                p = q;
                continue;
            }
            const bool kInR1 = kp <= k && k <= kq;
            if (filledFor != a) {
                for (int32_t i = 1; i <= A.nrows(); ++i)
                    band_of_row[A.rows[i] - 1] = (i - 1) / A.blk_size + 1;
                filledFor = a;
            }
            FACTORIZATION_JOB_STRUCT job{};
            job.kind = JOB_UPDATE_EXTERNAL;
            job.src_block = k;
            job.src_first1 = valuePosition(p);
            job.src_len1 = width * (q - p);
            // Runs of consecutive positions in one band of A, each one job.
            for (int32_t r0 = p; r0 <= m;) {
                const int32_t band = band_of_row[S.rows[r0] - 1];
                int32_t r1 = r0;
                while (r1 < m && band_of_row[S.rows[r1 + 1] - 1] == band) ++r1;
                const int64_t b0 = blockOf(r0), b1 = blockOf(r1);
                if (b0 > k && !kInR1) break;  // the rest waits for blocks after k
                if (allDone(b0, b1) && (kInR1 || (b0 <= k && k <= b1))) {
                    job.block = dJ + band - (J + 1);
                    job.src_first2 = valuePosition(r0);
                    job.src_len2 = width * (r1 - r0 + 1);
                    submit_job(run, w, job);
                    if (w.status < 0) return;
                }
                r0 = r1 + 1;
            }
            p = q;
        }
    }
}

}  // namespace Tarvo::Kolm
