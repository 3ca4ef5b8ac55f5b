// The solve drivers (dense and sparse right-hand sides) and the solve worker with its jobs:
// 6 forward solve of a column block, 7 forward update from an off-diagonal block, 8
// backward solve of a column block, 9 backward update from an off-diagonal block.
//
// The jobs of a solve run on a team of threads through the job stack, all right-hand sides
// at once: a job that brings a dependency counter to zero pushes the job that waited for
// it. A job works on its column block's rows of every right-hand side, by matrix-matrix
// products and triangular solves with several right-hand sides (matrix-vector ones for a
// single right-hand side). Updates never write into the right-hand sides: each update job
// writes its products into a slot of its own (forward: its block's rows x nrhs; backward:
// its column block's columns x nrhs), and the job that solves the target column block adds
// the slots that concern it in increasing block order. So no update takes a lock, and the
// order of every sum is fixed by the factor alone: a solve gives the same result to the bit
// on any number of threads and under any schedule. (Per-thread accumulators summed by the
// solving job would make each sum's order follow which thread ran which update.)
#include "supernodal/spd/SpdSolve.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "supernodal/KolmBlas.h"
#include "supernodal/jobs/JobStack.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

// A solve runs on the calling thread alone when its graph's work is below this many times
// that of its longest chain and the team would save less than kMinTeamSaving of it
// (SolveDriver::fitTeamToGraph).
constexpr double kMinGraphWidth = 3.0;
// Multiply-adds of one right-hand side, off the longest chain, that a team must be able to
// share out before it pays on a narrow graph.
constexpr double kMinTeamSaving = 2e6;
// The time of a further right-hand side, as a share of the first one's: they ride along
// in matrix-matrix products (8 and 32 right-hand sides take 1.6 to 1.9 and 4.7 to 5.4
// times one on one thread).
constexpr double kFurtherRhsShare = 0.125;

// Per column block: forward updates still to arrive, its diagonal block.
struct BlkColRecord {
    std::atomic<int32_t> pending_updates{0};
    int64_t diag_block = 0;
};

// The forward update that one block sends to one column block: the block's consecutive
// rows that fall into it, with the products of those rows (count x nrhs, leading
// dimension ld: the source block's slot).
struct UpdateRun {
    const int32_t* rows;
    const double* products;
    int32_t count;
    int32_t ld;
};

struct SolveRun {
    KOLM_SPD_INTERNAL_STRUCT& st;
    FACTORIZATION_JOB_STACK_STRUCT& stack;
    const SPD_OPTIONS_STRUCT& options;
    int32_t job = 0, n = 0, nrhs = 1;
    double* x = nullptr;  // n x nrhs, leading dimension n
    const int32_t* colBlkOfCol = nullptr;  // [col - 1]
    BlkColRecord* table = nullptr;         // [c - 1]
    const int64_t* runStart = nullptr;     // runs received by column block c: [c] .. [c + 1] - 1
    const UpdateRun* runs = nullptr;
    // Block b's slots from its offset on: forward its rows x nrhs (leading dimension its row
    // count), backward its columns x nrhs (leading dimension its width).
    double* forwardProducts = nullptr;
    const int64_t* forwardOffset = nullptr;
    double* backwardProducts = nullptr;
    const int64_t* backwardOffset = nullptr;
    std::atomic<int32_t>* rowCursor = nullptr;        // [s - 1]
    std::atomic<int32_t>* backwardPending = nullptr;  // [b - 1]: backward events still to come
    std::atomic<int64_t> forwardSolves{0}, backwardSolves{0};

    int32_t columnBlockOf(int32_t row) const { return colBlkOfCol[row - 1]; }
    double* forwardSlot(int64_t b) const { return forwardProducts + forwardOffset[b - 1]; }
    double* backwardSlot(int64_t b) const { return backwardProducts + backwardOffset[b - 1]; }
};

struct SolveWorker {
    int32_t status = 0;
    int32_t stat = 0;
    KArray<double> gather;  // a block's rows of the right-hand sides: max_block_dim x nrhs
};

// Geometry of a block in a solve job.
struct SolveBlock {
    const COL_BLK_STRUCT& blk;
    const SUPERNODE_STRUCT& S;
    int32_t k, cw, m, f, h;
    int64_t p;  // position of the block's first row in the supernode's row list
    const double* U;
    SolveBlock(KOLM_SPD_INTERNAL_STRUCT& st, int64_t b)
        : blk(st.blocks[b]), S(st.supernodes[blk.supernode]) {
        h = S.blk_size;
        k = blk.blk_col - st.blocks[S.first_block].blk_col;
        cw = blk.n_cols;
        m = blk.n_rows;
        f = S.first_col + k * h;
        p = int64_t(k) * h + (b - blk.diag_block) * h + 1;
        U = st.blk_cols[blk.blk_col].values.at(blk.offset);
    }
    const int32_t* rows() const { return S.rows.data() + (p - 1); }
};

void push(SolveRun& run, SolveWorker& w, int32_t kind, int64_t block) {
    FACTORIZATION_JOB_STRUCT job{};
    job.kind = kind;
    job.block = block;
    push_job_local(run.stack, job, w.status, w.stat);
}

// Calls fn(first, count, t) for every run of consecutive rows rows[first..first+count-1]
// (0-based among the m given) that fall into one column block t other than `own`.
template <class Fn>
void forEachUpdateRun(const SolveRun& run, const int32_t* rows, int32_t m, int32_t own, Fn fn) {
    int32_t i = 0;
    while (i < m) {
        const int32_t t = run.columnBlockOf(rows[i]);
        int32_t j = i + 1;
        while (j < m && run.columnBlockOf(rows[j]) == t) ++j;
        if (t != own) fn(i, j - i, t);
        i = j;
    }
}

// out(1..cw, 1..nrhs) = -U x(rows, 1..nrhs) for the m rows of a block (out leading
// dimension cw); gather holds m x nrhs entries.
void backwardProduct(const SolveRun& run, int32_t m, int32_t cw, const double* U,
                     const int32_t* rows, double* out, double* gather) {
    std::fill_n(out, int64_t(cw) * run.nrhs, 0.0);
    backward_block_update(m, cw, 1, 1, rows, U, cw, run.nrhs, run.x, run.n, out, cw, gather);
}

// x(f.., j) += slot(., j) over the cw rows of a column block and every right-hand side j
// (the slot's leading dimension cw).
void addSlot(const SolveRun& run, int32_t f, int32_t cw, const double* slot) {
    for (int32_t j = 0; j < run.nrhs; ++j) {
        double* x = run.x + int64_t(j) * run.n + (f - 1);
        const double* v = slot + int64_t(j) * cw;
        for (int32_t l = 0; l < cw; ++l) x[l] += v[l];
    }
}

void release_after_forward(SolveRun& run, SolveWorker& w, const int32_t* rows, int32_t m, int32_t own) {
    forEachUpdateRun(run, rows, m, own, [&](int32_t, int32_t, int32_t t) {
        BlkColRecord& rec = run.table[t - 1];
        if (w.status < 0) return;
        if (rec.pending_updates.fetch_sub(1, std::memory_order_acq_rel) == 1)
            push(run, w, JOB_FORWARD_SOLVE, rec.diag_block);
    });
}

void countDown(SolveRun& run, SolveWorker& w, int64_t block) {
    if (run.backwardPending[block - 1].fetch_sub(1, std::memory_order_acq_rel) == 1)
        push(run, w, run.st.blocks[block].diag_block == block ? JOB_BACKWARD_SOLVE : JOB_BACKWARD_UPDATE,
             block);
}

// After column block c (of supernode s) is solved backward: every block of s's subtree
// whose rows lie in c counts one event down. Rows of a supernode that belong to later
// column blocks lie at the end of its list, released last block column first, so a cursor
// per supernode finds them; the counters order the releases that move one cursor.
void release_after_backward(SolveRun& run, SolveWorker& w, int32_t s, int32_t c) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.st;
    for (int32_t d = st.supernodes[s].first_desc; d <= s && w.status >= 0; ++d) {
        const SUPERNODE_STRUCT& D = st.supernodes[d];
        std::atomic<int32_t>& cursor = run.rowCursor[d - 1];
        const int32_t q = cursor.load(std::memory_order_relaxed);
        if (run.columnBlockOf(D.rows[q]) != c) continue;
        int32_t qq = q;
        while (qq > 1 && run.columnBlockOf(D.rows[qq]) == c) --qq;
        cursor.store(qq, std::memory_order_relaxed);
        const int32_t h = D.blk_size;
        for (int32_t band = qq / h + 1; band <= (q - 1) / h + 1 && w.status >= 0; ++band) {
            int64_t first = D.first_block;
            for (int32_t kappa = 0; kappa <= band - 1 && first <= D.last_block; ++kappa) {
                if (st.blocks[first].blk_col >= c) break;
                countDown(run, w, first + (band - 1 - kappa));
                if (w.status < 0) break;
                first = st.blocks[first].last_block + 1;
            }
        }
    }
}

void forwardSolve(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    const int32_t c = v.blk.blk_col;
    for (int64_t r = run.runStart[c]; r < run.runStart[c + 1]; ++r) {
        const UpdateRun& u = run.runs[r];
        for (int32_t j = 0; j < run.nrhs; ++j) {
            double* x = run.x + int64_t(j) * run.n;
            const double* products = u.products + int64_t(j) * u.ld;
            for (int32_t i = 0; i < u.count; ++i) x[u.rows[i] - 1] += products[i];
        }
    }
    solve_diag_block(v.cw, v.cw, v.f, v.U, 'T', 'N', run.nrhs, run.x, run.n);
    run.forwardSolves.fetch_add(1, std::memory_order_relaxed);
    if (run.job == 0 && run.backwardPending[b - 1].load(std::memory_order_acquire) == 0)
        push(run, w, JOB_BACKWARD_SOLVE, b);
    for (int64_t other = b + 1; other <= v.blk.last_block && w.status >= 0; ++other)
        push(run, w, JOB_FORWARD_UPDATE, other);
    if (v.m > v.cw && w.status >= 0) {
        // The off-diagonal rows of the diagonal block: its slot from row cw + 1 on.
        rhs_block_product(v.m - v.cw, v.cw, v.f, v.U + int64_t(v.cw) * v.cw, v.cw, run.nrhs, run.x,
                          run.n, run.forwardSlot(b) + v.cw, v.m);
        release_after_forward(run, w, v.rows(), v.m, c);
    }
}

void forwardUpdate(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    rhs_block_product(v.m, v.cw, v.f, v.U, v.cw, run.nrhs, run.x, run.n, run.forwardSlot(b), v.m);
    release_after_forward(run, w, v.rows(), v.m, v.blk.blk_col);
}

void backwardSolve(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    const BLK_COL_IN_FACTOR& column = run.st.blk_cols[v.blk.blk_col];
    if (run.options.factor_kind == 0 && run.job != 3 && column.d.allocated())
        for (int32_t j = 0; j < run.nrhs; ++j)
            divide_by_diagonal(v.cw, run.x + int64_t(j) * run.n + (v.f - 1), column.d.data());
    if (v.m > v.cw) {
        double* own = run.backwardSlot(b);
        backwardProduct(run, v.m - v.cw, v.cw, v.U + int64_t(v.cw) * v.cw, v.rows() + v.cw, own,
                        w.gather.data());
        addSlot(run, v.f, v.cw, own);
    }
    for (int64_t other = b + 1; other <= v.blk.last_block; ++other)
        addSlot(run, v.f, v.cw, run.backwardSlot(other));
    solve_diag_block(v.cw, v.cw, v.f, v.U, 'N', 'N', run.nrhs, run.x, run.n);
    run.backwardSolves.fetch_add(1, std::memory_order_relaxed);
    release_after_backward(run, w, v.blk.supernode, v.blk.blk_col);
}

void backwardUpdate(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    backwardProduct(run, v.m, v.cw, v.U, v.rows(), run.backwardSlot(b), w.gather.data());
    countDown(run, w, v.blk.diag_block);
}

// The worker loop of a solve, on every thread of the team.
void solve_task_dispatch(SolveRun& run, SolveWorker& w) {
    FACTORIZATION_JOB_STRUCT job{};
    for (;;) {
        get_job(run.stack, job, w.status, w.stat);
        if (w.status < 0) break;
        if (job.kind == JOB_EXIT) break;
        switch (job.kind) {
            case JOB_NONE: continue;
            case JOB_FORWARD_SOLVE: forwardSolve(run, w, job.block); break;
            case JOB_FORWARD_UPDATE: forwardUpdate(run, w, job.block); break;
            case JOB_BACKWARD_SOLVE: backwardSolve(run, w, job.block); break;
            case JOB_BACKWARD_UPDATE: backwardUpdate(run, w, job.block); break;
            default: w.status = -99; break;
        }
        if (w.status < 0) break;
    }
}

// The per-solve tables, the job stack and the team of one solve. The dense and the sparse
// drivers differ only in the column blocks they solve forward.
class SolveDriver {
public:
    SolveDriver(KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                KOLM_SPD_INFO& info, int32_t job, int32_t nrhs, double* x, int32_t n, int32_t team)
        : st_(st), options_(options), info_(info), team_(std::max(team, 1)), run_{st, stack_, options} {
        run_.job = job;
        run_.nrhs = nrhs;
        run_.x = x;
        run_.n = n;
    }
    ~SolveDriver() { free_job_stack(stack_); }

    // The column-block map, the team (fitted to the graph when fitTeam is set), the stack
    // and the backward counters.
    bool prepare(bool fitTeam) {
        if (int32_t rc = colBlkOfCol_.allocate(st_.n)) return failed(rc);
        int32_t c = 0;
        for (int32_t s = 1; s <= st_.nsuper(); ++s) {
            const SUPERNODE_STRUCT& S = st_.supernodes[s];
            for (int32_t first = S.first_col; first <= S.last_col; first += S.blk_size) {
                ++c;
                for (int32_t j = first; j <= std::min(first + S.blk_size - 1, S.last_col); ++j)
                    colBlkOfCol_[j] = c;
            }
        }
        run_.colBlkOfCol = colBlkOfCol_.data();
        if (fitTeam && team_ > 1 && !fitTeamToGraph()) return false;
        int32_t st0 = 0, stat = 0;
        init_job_stack(stack_, options_.job_pool_size >= 1 ? options_.job_pool_size : 25000,
                       kSpdJobPolicy,
                       normaliseJobStackOptions(team_ > 1 ? 1 : 0, options_.bucket_capacity,
                                                options_.bucket_mode, options_.threads_per_bucket),
                       st0, stat);
        if (st0 < 0) return failed(stat);
        if (int32_t rc = backwardPending_.allocate(std::max<int64_t>(st_.n_blocks, 1))) return failed(rc);
        run_.backwardPending = backwardPending_.data();
        return true;
    }

    // The calling thread alone when the longest chain of the forward graph's jobs holds
    // more than a third of its work (multiply-adds; the backward graph is its mirror) and
    // the work off that chain is small: a team then waits for the chain, and its wakes and
    // hand-overs cost more than the other threads save (on 8 threads the normal equations
    // of pilot and 25fv47 took longer than on one for 1 to 32 right-hand sides, those of
    // maros-r7 for up to 8, but less for 32; a 3-D grid's, with six times its longest
    // chain, took half the time). The results are the same on any team. False on an
    // allocation failure.
    bool fitTeamToGraph() {
        if (int32_t rc = ready_.allocateFilled(1, std::max(st_.n_blk_cols, 1), 0.0)) return failed(rc);
        double total = 0.0, longest = 0.0;
        for (int32_t s = 1; s <= st_.nsuper(); ++s) {
            const SUPERNODE_STRUCT& S = st_.supernodes[s];
            for (int64_t b = S.first_block; b <= S.last_block; b = st_.blocks[b].last_block + 1) {
                const SolveBlock v(st_, b);
                const int32_t c = v.blk.blk_col;
                const double solved = ready_[c] + 0.5 * v.cw * v.cw + double(v.m - v.cw) * v.cw;
                total += 0.5 * v.cw * v.cw + double(v.m - v.cw) * v.cw;
                longest = std::max(longest, solved);
                for (int64_t u = b; u <= v.blk.last_block; ++u) {
                    const SolveBlock w(st_, u);
                    const double done = u == b ? solved : solved + double(w.m) * w.cw;
                    if (u != b) total += double(w.m) * w.cw;
                    forEachUpdateRun(run_, w.rows(), w.m, c, [&](int32_t, int32_t, int32_t t) {
                        ready_[t] = std::max(ready_[t], done);
                    });
                }
            }
        }
        const double rhs = 1.0 + kFurtherRhsShare * (run_.nrhs - 1);
        if (total < kMinGraphWidth * longest && (total - longest) * rhs < kMinTeamSaving) team_ = 1;
        ready_.release();
        return true;
    }

    // Forward set-up of every column block; the column blocks that receive nothing start.
    bool setUpForward() {
        if (!allocateForward()) return false;
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c) reached_[c] = -1;
        if (!collectRuns()) return false;
        return seedForward();
    }

    // Forward set-up restricted to the column blocks that the nonzeros at index(1..k) reach.
    bool setUpSparseForward(int32_t k, const int32_t* index) {
        if (!allocateForward()) return false;
        for (int32_t i = 0; i < k; ++i) reached_[colBlkOfCol_[index[i]]] = -1;
        // Updates go only to later column blocks, so one pass in order finds the reach.
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c) {
            if (reached_[c] != -1) continue;
            forEachBlockOf(c, [&](int64_t b) {
                const SolveBlock v(st_, b);
                forEachUpdateRun(run_, v.rows(), v.m, c, [&](int32_t, int32_t, int32_t t) { reached_[t] = -1; });
            });
        }
        if (!collectRuns()) return false;
        return seedForward();
    }

    // Backward counters of every block; for a backward-only solve the blocks that wait for
    // nothing start.
    bool setUpBackward(bool seedFirstJobs) {
        if (int32_t rc = rowCursor_.allocate(std::max(st_.nsuper(), 1))) return failed(rc);
        for (int32_t s = 1; s <= st_.nsuper(); ++s)
            rowCursor_[s].store(st_.supernodes[s].nrows(), std::memory_order_relaxed);
        run_.rowCursor = rowCursor_.data();
        if (int32_t rc = backwardOffset_.allocate(std::max<int64_t>(st_.n_blocks, 1))) return failed(rc);
        int64_t total = 0;
        for (int64_t b = 1; b <= st_.n_blocks; ++b) {
            const SolveBlock v(st_, b);
            backwardOffset_[b] = total;
            total += int64_t(v.cw) * run_.nrhs;
            int32_t pending = b == v.blk.diag_block ? int32_t(v.blk.last_block - v.blk.diag_block) : 0;
            forEachUpdateRun(run_, v.rows(), v.m, v.blk.blk_col, [&](int32_t, int32_t, int32_t) { ++pending; });
            backwardPending_[b].store(pending, std::memory_order_relaxed);
        }
        if (int32_t rc = backwardProducts_.allocate(std::max<int64_t>(total, 1))) return failed(rc);
        run_.backwardProducts = backwardProducts_.data();
        run_.backwardOffset = backwardOffset_.data();
        if (seedFirstJobs)
            for (int64_t b = 1; b <= st_.n_blocks; ++b)
                if (backwardPending_[b].load(std::memory_order_relaxed) == 0 && !seed(JOB_BACKWARD_SOLVE, b))
                    return false;
        expectedBackward_ = st_.n_blk_cols;
        return true;
    }

    // D^-1 of every column block, on the calling thread.
    void divideByDiagonal() {
        for (int32_t s = 1; s <= st_.nsuper(); ++s) {
            const SUPERNODE_STRUCT& S = st_.supernodes[s];
            for (int64_t b = S.first_block; b <= S.last_block; b = st_.blocks[b].last_block + 1) {
                const SolveBlock v(st_, b);
                const BLK_COL_IN_FACTOR& column = st_.blk_cols[v.blk.blk_col];
                if (!column.d.allocated()) continue;
                for (int32_t j = 0; j < run_.nrhs; ++j)
                    divide_by_diagonal(v.cw, run_.x + int64_t(j) * run_.n + (v.f - 1), column.d.data());
            }
        }
    }

    // The worker loop on the team (the calling thread alone for a team of one); the
    // workers' codes folded into info: the lowest failure, else the highest warning.
    void run() {
        std::vector<int32_t> status(size_t(team_), 0), stat(size_t(team_), 0);
        const int64_t gatherSize = std::max<int64_t>(int64_t(st_.max_block_dim) * run_.nrhs, 1);
        auto work = [&](int32_t t) {
            SolveWorker w;
            if (int32_t rc = w.gather.allocate(gatherSize)) {
                w.status = -1;
                w.stat = rc;
                abort_job_stack(stack_);  // the others stop at their next take
            } else {
                register_worker(stack_);
            }
            return w;
        };
        if (team_ == 1) {
            SolveWorker w = work(0);
            if (w.status == 0) solve_task_dispatch(run_, w);
            status[0] = w.status;
            stat[0] = w.stat;
        } else {
#pragma omp parallel num_threads(team_)
            {
                const int32_t t = omp_get_thread_num();
                SolveWorker w = work(t);
                // Every worker is counted before any takes a job.
#pragma omp barrier
                if (w.status == 0) solve_task_dispatch(run_, w);
                if (w.status < 0) abort_job_stack(stack_);
                status[size_t(t)] = w.status;
                stat[size_t(t)] = w.stat;
            }
        }
        int32_t lowest = 0, highest = 0;
        for (int32_t t = 0; t < team_; ++t) {
            lowest = std::min(lowest, status[size_t(t)]);
            highest = std::max(highest, status[size_t(t)]);
        }
        if (lowest < 0) {
            info_.flag = lowest;
            for (int32_t t = 0; t < team_; ++t)
                if (status[size_t(t)] == -1) {
                    info_.stat = stat[size_t(t)];
                    break;
                }
        } else {
            info_.flag = std::max(info_.flag, highest);
        }
        // A solve that left a column block unsolved (a stalled graph) is an internal failure.
        if (info_.flag >= 0 && (run_.forwardSolves.load() != expectedForward_ ||
                                run_.backwardSolves.load() != expectedBackward_))
            info_.flag = -99;
    }

    // Candidates of a sparse forward solve: the columns of the reached column blocks, in order.
    void listReachedColumns(int32_t& out_nnz, int32_t* out_index) const {
        for (int32_t j = 1; j <= st_.n; ++j)
            if (reached_[colBlkOfCol_[j]] == -1) out_index[out_nnz++] = j;
    }

private:
    template <class Fn>
    void forEachBlockOf(int32_t c, Fn fn) {
        const int64_t diag = run_.table[c - 1].diag_block;
        for (int64_t b = diag; b <= st_.blocks[diag].last_block; ++b) fn(b);
    }

    // The per-column-block records with their diagonal blocks, the reach marks and the
    // forward product slots.
    bool allocateForward() {
        if (int32_t rc = table_.allocate(std::max(st_.n_blk_cols, 1))) return failed(rc);
        for (int32_t s = 1; s <= st_.nsuper(); ++s)
            for (int64_t b = st_.supernodes[s].first_block; b <= st_.supernodes[s].last_block;
                 b = st_.blocks[b].last_block + 1)
                table_[st_.blocks[b].blk_col].diag_block = b;
        run_.table = table_.data();
        if (int32_t rc = reached_.allocateFilled(1, std::max(st_.n_blk_cols, 1), 0)) return failed(rc);
        if (int32_t rc = forwardOffset_.allocate(std::max<int64_t>(st_.n_blocks, 1))) return failed(rc);
        int64_t total = 0;
        for (int64_t b = 1; b <= st_.n_blocks; ++b) {
            forwardOffset_[b] = total;
            total += int64_t(st_.blocks[b].n_rows) * run_.nrhs;
        }
        if (int32_t rc = forwardProducts_.allocate(std::max<int64_t>(total, 1))) return failed(rc);
        run_.forwardProducts = forwardProducts_.data();
        run_.forwardOffset = forwardOffset_.data();
        return true;
    }

    // The updates among the reached column blocks: their counts, and the runs each column
    // block receives, in increasing source block order (a block sends at most one run to a
    // column block, since rows ascend and column blocks are ranges of columns).
    bool collectRuns() {
        const int32_t N = st_.n_blk_cols;
        if (int32_t rc = runStart_.allocateFilled(0, N + 1, 0)) return failed(rc);
        auto eachReachedRun = [&](auto fn) {
            for (int32_t c = 1; c <= N; ++c) {
                if (reached_[c] != -1) continue;
                forEachBlockOf(c, [&](int64_t b) {
                    const SolveBlock v(st_, b);
                    forEachUpdateRun(run_, v.rows(), v.m, c, [&](int32_t first, int32_t count, int32_t t) {
                        fn(t, UpdateRun{v.rows() + first, run_.forwardSlot(b) + first, count, v.m});
                    });
                });
            }
        };
        for (int32_t c = 1; c <= N; ++c) expectedForward_ += reached_[c] == -1 ? 1 : 0;
        eachReachedRun([&](int32_t t, const UpdateRun&) { ++runStart_[t + 1]; });
        for (int32_t c = 1; c <= N; ++c) {
            table_[c].pending_updates.store(int32_t(runStart_[c + 1]), std::memory_order_relaxed);
            runStart_[c + 1] += runStart_[c];
        }
        // runStart_[c] is now the first run of column block c and runStart_[c + 1] its end.
        if (int32_t rc = runs_.allocate(0, std::max<int64_t>(runStart_[N + 1], 1) - 1)) return failed(rc);
        if (int32_t rc = runFill_.allocate(0, N)) return failed(rc);
        for (int32_t c = 0; c <= N; ++c) runFill_[c] = runStart_[c];
        eachReachedRun([&](int32_t t, const UpdateRun& u) { runs_[runFill_[t]++] = u; });
        run_.runStart = runStart_.data();
        run_.runs = runs_.data();
        return true;
    }

    bool seedForward() {
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c)
            if (reached_[c] == -1 && table_[c].pending_updates.load(std::memory_order_relaxed) == 0 &&
                !seed(JOB_FORWARD_SOLVE, table_[c].diag_block))
                return false;
        return true;
    }

    // A first job: into the pool for a team (any worker takes it), else the one queue.
    bool seed(int32_t kind, int64_t block) {
        FACTORIZATION_JOB_STRUCT job{};
        job.kind = kind;
        job.block = block;
        int32_t st0 = 0, stat = 0;
        if (team_ > 1) push_job(stack_, job, st0, stat);
        else push_job_to_bucket(stack_, 1, job, st0, stat);
        if (st0 < 0) return failed(stat);
        if (st0 > 0) info_.flag = std::max(info_.flag, st0);
        return true;
    }

    bool failed(int32_t stat) {
        info_.flag = -1;
        info_.stat = stat;
        return false;
    }

    KOLM_SPD_INTERNAL_STRUCT& st_;
    const SPD_OPTIONS_STRUCT& options_;
    KOLM_SPD_INFO& info_;
    int32_t team_;
    FACTORIZATION_JOB_STACK_STRUCT stack_;
    SolveRun run_;
    KArray<int32_t> colBlkOfCol_, reached_;
    KArray<BlkColRecord> table_;
    KArray<int64_t> runStart_, runFill_, forwardOffset_, backwardOffset_;
    KArray<UpdateRun> runs_;
    KArray<double> forwardProducts_, backwardProducts_, ready_;
    KArray<std::atomic<int32_t>> rowCursor_, backwardPending_;
    int64_t expectedForward_ = 0, expectedBackward_ = 0;
};

// The nrhs right-hand sides of x through one task graph on a team of `team` threads.
void solveGraph(int32_t job, int32_t nrhs, double* x, int32_t n, KOLM_SPD_INTERNAL_STRUCT& st,
                const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info, int32_t team) {
    SolveDriver driver(st, options, info, job, nrhs, x, n, team);
    if (!driver.prepare(true)) return;
    if ((job == 0 || job == 1) && !driver.setUpForward()) return;
    if (job == 2) driver.divideByDiagonal();
    if ((job == 0 || job == 3 || job == 4) && !driver.setUpBackward(job != 0)) return;
    driver.run();
}

// The solve of job on a team of the calling thread's OpenMP count in parallel mode (the
// caller sizes it to the work), on the calling thread in serial mode. BLAS inside the jobs
// runs on the job's own thread.
void solveMatrix(bool parallel, int32_t job, int32_t nrhs, double* x, int32_t n,
                 KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                 KOLM_SPD_INFO& info) {
    if (job < 0 || job > 4 || nrhs < 1) return;  // solves nothing
    const int32_t T = parallel ? std::max(omp_get_max_threads(), 1) : 1;
    const int32_t previous = omp_get_max_threads();
    omp_set_num_threads(1);
    solveGraph(job, nrhs, x, n, st, options, info, T);
    omp_set_num_threads(previous);
}

void sparseForwardSolve(bool parallel, double* x, int32_t n, int32_t k, const int32_t* index,
                        int32_t& out_nnz, int32_t* out_index, KOLM_SPD_INTERNAL_STRUCT& state,
                        const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info) {
    out_nnz = 0;
    const int32_t T = parallel ? std::max(omp_get_max_threads(), 1) : 1;
    const int32_t previous = omp_get_max_threads();
    omp_set_num_threads(1);
    {
        SolveDriver driver(state, options, info, 1, 1, x, n, T);
        if (driver.prepare(false) && driver.setUpSparseForward(k, index)) {
            driver.run();
            if (info.flag >= 0) driver.listReachedColumns(out_nnz, out_index);
        }
    }
    omp_set_num_threads(previous);
}

}  // namespace

void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX_PARALLEL(int32_t solve_job, int32_t nrhs, double* x,
                                                  int32_t n, KOLM_SPD_INTERNAL_STRUCT& state,
                                                  const SPD_OPTIONS_STRUCT& options,
                                                  KOLM_SPD_INFO& info) {
    solveMatrix(true, solve_job, nrhs, x, n, state, options, info);
}

void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX_SERIAL(int32_t solve_job, int32_t nrhs, double* x,
                                                int32_t n, KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info) {
    solveMatrix(false, solve_job, nrhs, x, n, state, options, info);
}

void KOLM_SPD_SOLVER_mp_SOLVE_SPD_MATRIX(int32_t solve_job, int32_t nrhs, double* x, int32_t n,
                                         KOLM_SPD_INTERNAL_STRUCT& state,
                                         const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info) {
    solveMatrix(options.parallel != 0, solve_job, nrhs, x, n, state, options, info);
}

void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX_PARALLEL(double* x, int32_t n, int32_t k,
                                                         const int32_t* index, int32_t& out_nnz,
                                                         int32_t* out_index,
                                                         KOLM_SPD_INTERNAL_STRUCT& state,
                                                         const SPD_OPTIONS_STRUCT& options,
                                                         KOLM_SPD_INFO& info) {
    sparseForwardSolve(true, x, n, k, index, out_nnz, out_index, state, options, info);
}

void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX_SERIAL(double* x, int32_t n, int32_t k,
                                                       const int32_t* index, int32_t& out_nnz,
                                                       int32_t* out_index,
                                                       KOLM_SPD_INTERNAL_STRUCT& state,
                                                       const SPD_OPTIONS_STRUCT& options,
                                                       KOLM_SPD_INFO& info) {
    sparseForwardSolve(false, x, n, k, index, out_nnz, out_index, state, options, info);
}

void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX(double* x, int32_t n, int32_t k,
                                                const int32_t* index, int32_t& out_nnz,
                                                int32_t* out_index,
                                                KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info) {
    sparseForwardSolve(options.parallel != 0, x, n, k, index, out_nnz, out_index, state, options, info);
}

}  // namespace Tarvo::Kolm
