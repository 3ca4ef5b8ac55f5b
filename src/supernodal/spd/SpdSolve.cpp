// The solve drivers (dense and sparse right-hand sides) and the solve worker with its jobs:
// 6 forward solve of a column block, 7 forward update from an off-diagonal block, 8
// backward solve of a column block, 9 backward update from an off-diagonal block.
#include "supernodal/spd/SpdSolve.h"

#include <algorithm>
#include <vector>

#include "supernodal/jobs/JobStack.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

// Per column block: forward updates still to arrive, its diagonal block.
struct BlkColRecord {
    int32_t pending_updates = 0;
    int64_t diag_block = 0;
};

struct SolveRun {
    KOLM_SPD_INTERNAL_STRUCT& st;
    FACTORIZATION_JOB_STACK_STRUCT& stack;
    const SPD_OPTIONS_STRUCT& options;
    int32_t job = 0, nrhs = 1, n = 0;
    double* x = nullptr;
    double* acc = nullptr;  // n*nrhs: the updates not yet added to x
    const int32_t* colBlkOfCol = nullptr;  // [col - 1]
    KArray<BlkColRecord>* table = nullptr;
    KArray<int32_t>* rowCursor = nullptr;
    KArray<int32_t>* backwardPending = nullptr;  // per block: backward events still to come
    int64_t forwardSolves = 0, backwardSolves = 0;

    int32_t columnBlockOf(int32_t row) const { return colBlkOfCol[row - 1]; }
};

struct SolveWorker {
    int32_t status = 0;
    int32_t stat = 0;
    KArray<double> gather;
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
};

void push(SolveRun& run, SolveWorker& w, int32_t kind, int64_t block) {
    FACTORIZATION_JOB_STRUCT job{};
    job.kind = kind;
    job.block = block;
    push_job_local(run.stack, job, w.status, w.stat);
}

// One count per run of consecutive rows that fall into one column block (other than
// `own`) in positions from..from+count-1 of a row list.
template <class Fn>
void forEachColumnBlockRun(const SolveRun& run, const int32_t* rows, int64_t from, int32_t count,
                           int32_t own, Fn fn) {
    int32_t prev = own;
    for (int64_t i = from; i < from + count; ++i) {
        const int32_t t = run.columnBlockOf(rows[i - 1]);
        if (t != prev) {
            fn(t);
            prev = t;
        }
    }
}

void release_after_forward(SolveRun& run, SolveWorker& w, const int32_t* rows, int64_t p,
                           int32_t m) {
    forEachColumnBlockRun(run, rows, p, m, 0, [&](int32_t t) {
        BlkColRecord& rec = (*run.table)[t];
        if (w.status < 0) return;
        if (--rec.pending_updates == 0) push(run, w, JOB_FORWARD_SOLVE, rec.diag_block);
    });
}

void countDown(SolveRun& run, SolveWorker& w, int64_t block) {
    if (--(*run.backwardPending)[block] == 0)
        push(run, w, run.st.blocks[block].diag_block == block ? JOB_BACKWARD_SOLVE : JOB_BACKWARD_UPDATE,
             block);
}

// After column block c (of supernode s) is solved backward: every block of s's subtree
// whose rows lie in c counts one event down. Rows of a supernode that belong to later
// column blocks lie at the end of its list, released last block column first, so a cursor
// per supernode finds them.
void release_after_backward(SolveRun& run, SolveWorker& w, int32_t s, int32_t c) {
    KOLM_SPD_INTERNAL_STRUCT& st = run.st;
    for (int32_t d = st.supernodes[s].first_desc; d <= s && w.status >= 0; ++d) {
        const SUPERNODE_STRUCT& D = st.supernodes[d];
        int32_t& cursor = (*run.rowCursor)[d];
        const int32_t q = cursor;
        if (run.columnBlockOf(D.rows[q]) != c) continue;
        int32_t qq = q;
        while (qq > 1 && run.columnBlockOf(D.rows[qq]) == c) --qq;
        cursor = qq;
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
    for (int32_t j = 0; j < run.nrhs; ++j) {
        double* a = run.acc + int64_t(j) * run.n + (v.f - 1);
        double* x = run.x + int64_t(j) * run.n + (v.f - 1);
        for (int32_t l = 0; l < v.cw; ++l) {
            x[l] += a[l];
            a[l] = 0.0;
        }
    }
    solve_diag_block(v.cw, v.cw, v.f, v.U, 'T', 'N', run.nrhs, run.x, run.n);
    ++run.forwardSolves;
    if (run.job == 0 && (*run.backwardPending)[b] == 0)
        push(run, w, JOB_BACKWARD_SOLVE, b);
    for (int64_t other = b + 1; other <= v.blk.last_block && w.status >= 0; ++other)
        push(run, w, JOB_FORWARD_UPDATE, other);
    if (v.m > v.cw && w.status >= 0) {
        const int64_t pos = int64_t(v.k) * v.h + v.cw + 1;
        rhs_update_block(v.m - v.cw, v.cw, v.f, int32_t(pos), v.S.rows.data(),
                         v.U + int64_t(v.cw) * v.cw, v.cw, run.nrhs, run.acc, run.n, run.x, run.n,
                         w.gather.data());
        release_after_forward(run, w, v.S.rows.data(), pos, v.m - v.cw);
    }
}

void forwardUpdate(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    rhs_update_block(v.m, v.cw, v.f, int32_t(v.p), v.S.rows.data(), v.U, v.cw, run.nrhs,
                     run.acc, run.n, run.x, run.n, w.gather.data());
    release_after_forward(run, w, v.S.rows.data(), v.p, v.m);
}

void backwardSolve(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    const BLK_COL_IN_FACTOR& column = run.st.blk_cols[v.blk.blk_col];
    if (run.options.factor_kind == 0 && run.job != 3 && column.d.allocated())
        for (int32_t j = 0; j < run.nrhs; ++j)
            divide_by_diagonal(v.cw, run.x + int64_t(j) * run.n + (v.f - 1), column.d.data());
    if (v.m > v.cw)
        backward_block_update(v.m - v.cw, v.cw, v.f, int32_t(int64_t(v.k) * v.h + v.cw + 1),
                              v.S.rows.data(), v.U + int64_t(v.cw) * v.cw, v.cw, run.nrhs, run.x,
                              run.acc, run.n, w.gather.data());
    for (int32_t j = 0; j < run.nrhs; ++j) {
        const double* a = run.acc + int64_t(j) * run.n + (v.f - 1);
        double* x = run.x + int64_t(j) * run.n + (v.f - 1);
        for (int32_t l = 0; l < v.cw; ++l) x[l] += a[l];
    }
    solve_diag_block(v.cw, v.cw, v.f, v.U, 'N', 'N', run.nrhs, run.x, run.n);
    ++run.backwardSolves;
    release_after_backward(run, w, v.blk.supernode, v.blk.blk_col);
}

void backwardUpdate(SolveRun& run, SolveWorker& w, int64_t b) {
    const SolveBlock v(run.st, b);
    backward_block_update(v.m, v.cw, v.f, int32_t(v.p), v.S.rows.data(), v.U, v.cw, run.nrhs,
                          run.x, run.acc, run.n, w.gather.data());
    countDown(run, w, v.blk.diag_block);
}

// The worker loop of a solve.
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
    w.gather.release();
}

// The per-solve tables, the job stack and the workers of one solve. The dense and the
// sparse drivers differ only in their dependency counts and first jobs.
class SolveDriver {
public:
    SolveDriver(KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                KOLM_SPD_INFO& info, int32_t job, int32_t nrhs, double* x, int32_t n)
        : st_(st), options_(options), info_(info), run_{st, stack_, options} {
        run_.job = job;
        run_.nrhs = nrhs;
        run_.x = x;
        run_.n = n;
    }
    ~SolveDriver() { free_job_stack(stack_); }

    // The stack, the backward counts and the column-block map.
    bool prepare() {
        int32_t st0 = 0, stat = 0;
        init_job_stack(stack_, options_.job_pool_size >= 1 ? options_.job_pool_size : 25000,
                       kSpdJobPolicy,
                       normaliseJobStackOptions(0, options_.bucket_capacity,
                                                options_.bucket_mode, options_.threads_per_bucket),
                       st0, stat);
        if (st0 < 0) return failed(stat);
        if (int32_t rc = backwardPending_.allocateFilled(1, std::max<int64_t>(st_.n_blocks, 1), 0))
            return failed(rc);
        run_.backwardPending = &backwardPending_;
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
        return true;
    }

    // The per-column-block records with their diagonal blocks.
    bool allocateTable() {
        if (int32_t rc = table_.allocate(st_.n_blk_cols)) return failed(rc);
        for (int32_t s = 1; s <= st_.nsuper(); ++s)
            for (int64_t b = st_.supernodes[s].first_block; b <= st_.supernodes[s].last_block;
                 b = st_.blocks[b].last_block + 1)
                table_[st_.blocks[b].blk_col].diag_block = b;
        run_.table = &table_;
        return true;
    }

    // Forward counts of every column block; the column blocks that receive nothing start.
    bool setUpForward() {
        if (!allocateTable()) return false;
        for (int64_t b = 1; b <= st_.n_blocks; ++b) {
            const SolveBlock v(st_, b);
            forEachColumnBlockRun(run_, v.S.rows.data(), v.p, v.m, v.blk.blk_col,
                                  [&](int32_t t) { ++table_[t].pending_updates; });
        }
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c)
            if (table_[c].pending_updates == 0 && !seed(JOB_FORWARD_SOLVE, table_[c].diag_block))
                return false;
        expectedForward_ = st_.n_blk_cols;
        return true;
    }

    // Forward counts restricted to the column blocks that the nonzeros at index(1..k)
    // reach; returns the reached ones in `reached`.
    bool setUpSparseForward(int32_t k, const int32_t* index, KArray<int32_t>& reached) {
        if (!allocateTable()) return false;
        if (int32_t rc = reached.allocateFilled(1, st_.n_blk_cols, 0)) return failed(rc);
        for (int32_t i = 0; i < k; ++i) reached[colBlkOfCol_[index[i]]] = -1;
        // Updates go only to later column blocks, so one pass in order finds the reach.
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c) {
            if (reached[c] != -1) continue;
            ++expectedForward_;
            const int64_t diag = table_[c].diag_block;
            for (int64_t b = diag; b <= st_.blocks[diag].last_block; ++b) {
                const SolveBlock v(st_, b);
                forEachColumnBlockRun(run_, v.S.rows.data(), v.p, v.m, c, [&](int32_t t) {
                    reached[t] = -1;
                    ++table_[t].pending_updates;
                });
            }
        }
        for (int32_t c = 1; c <= st_.n_blk_cols; ++c)
            if (reached[c] == -1 && table_[c].pending_updates == 0 &&
                !seed(JOB_FORWARD_SOLVE, table_[c].diag_block))
                return false;
        return true;
    }

    // Backward counts of every block; for a backward-only solve the blocks that wait for
    // nothing start.
    bool setUpBackward(bool seedFirstJobs) {
        if (int32_t rc = rowCursor_.allocate(std::max(st_.nsuper(), 1))) return failed(rc);
        for (int32_t s = 1; s <= st_.nsuper(); ++s)
            rowCursor_[s] = st_.supernodes[s].nrows();
        run_.rowCursor = &rowCursor_;
        for (int64_t b = 1; b <= st_.n_blocks; ++b) {
            const SolveBlock v(st_, b);
            int32_t pending =
                b == v.blk.diag_block ? int32_t(v.blk.last_block - v.blk.diag_block) : 0;
            forEachColumnBlockRun(run_, v.S.rows.data(), v.p, v.m, v.blk.blk_col,
                                  [&](int32_t) { ++pending; });
            backwardPending_[b] = pending;
        }
        if (seedFirstJobs)
            for (int64_t b = 1; b <= st_.n_blocks; ++b)
                if (backwardPending_[b] == 0 &&
                    !seed(JOB_BACKWARD_SOLVE, b))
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
                    divide_by_diagonal(v.cw, run_.x + int64_t(j) * run_.n + (v.f - 1),
                                       column.d.data());
            }
        }
    }

    // The accumulator and the worker loop on the calling thread; its code folded into info.
    void run() {
        KArray<double> acc;
        if (int32_t rc = acc.allocateFilled(0, std::max<int64_t>(int64_t(run_.n) * run_.nrhs, 1) - 1, 0.0)) {
            failed(rc);
            return;
        }
        run_.acc = acc.data();
        SolveWorker w;
        if (int32_t rc = w.gather.allocate(int64_t(std::max(st_.max_block_dim, 1)) * run_.nrhs)) {
            failed(rc);
            return;
        }
        register_worker(stack_);
        solve_task_dispatch(run_, w);
        if (w.status < 0) {
            abort_job_stack(stack_);
            info_.flag = w.status;
            if (w.status == -1) info_.stat = w.stat;
        } else {
            info_.flag = std::max(info_.flag, w.status);
        }
        // A solve that left a column block unsolved (a stalled graph) is an internal failure.
        if (info_.flag >= 0 && (run_.forwardSolves != expectedForward_ ||
                                run_.backwardSolves != expectedBackward_))
            info_.flag = -99;
    }

    bool seed(int32_t kind, int64_t block) {
        FACTORIZATION_JOB_STRUCT job{};
        job.kind = kind;
        job.block = block;
        int32_t st0 = 0, stat = 0;
        push_job_to_bucket(stack_, 1, job, st0, stat);
        if (st0 < 0) return failed(stat);
        if (st0 > 0) info_.flag = std::max(info_.flag, st0);
        return true;
    }

    const KArray<int32_t>& columnBlockMap() const { return colBlkOfCol_; }

private:
    bool failed(int32_t stat) {
        info_.flag = -1;
        info_.stat = stat;
        return false;
    }

    KOLM_SPD_INTERNAL_STRUCT& st_;
    const SPD_OPTIONS_STRUCT& options_;
    KOLM_SPD_INFO& info_;
    FACTORIZATION_JOB_STACK_STRUCT stack_;
    SolveRun run_;
    KArray<int32_t> colBlkOfCol_;
    KArray<BlkColRecord> table_;
    KArray<int32_t> rowCursor_, backwardPending_;
    int64_t expectedForward_ = 0, expectedBackward_ = 0;
};

// One right-hand side through the task graph on the calling thread.
void solveColumn(int32_t job, double* x, int32_t n, KOLM_SPD_INTERNAL_STRUCT& st,
                 const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info) {
    SolveDriver driver(st, options, info, job, 1, x, n);
    if (!driver.prepare()) return;
    if ((job == 0 || job == 1) && !driver.setUpForward()) return;
    if (job == 2) driver.divideByDiagonal();
    if ((job == 0 || job == 3 || job == 4) && !driver.setUpBackward(job != 0)) return;
    driver.run();
}

// Every right-hand side is solved on its own by one thread, in the one order of the
// task graph, so a column's result depends neither on the other columns nor on the
// thread count nor on the scheduling: the serial and the parallel solve agree to the
// bit. The parallel solve shares the columns out over the team (BLAS on one thread in
// each worker). The columns' outcomes are folded as the workers' are: the lowest
// failure, else the highest warning.
void solveMatrix(bool parallel, int32_t job, int32_t nrhs, double* x, int32_t n,
                 KOLM_SPD_INTERNAL_STRUCT& st, const SPD_OPTIONS_STRUCT& options,
                 KOLM_SPD_INFO& info) {
    if (job < 0 || job > 4) return;  // solves nothing
    if (nrhs <= 1) {
        if (nrhs == 1) solveColumn(job, x, n, st, options, info);
        return;
    }
    const KOLM_SPD_INFO entry = info;
    std::vector<KOLM_SPD_INFO> outcome(size_t(nrhs), entry);
    const int32_t T = parallel ? std::min(std::max(omp_get_max_threads(), 1), nrhs) : 1;
#pragma omp parallel num_threads(T) if (T > 1)
    {
        if (T > 1) omp_set_num_threads(1);
#pragma omp for schedule(dynamic)
        for (int32_t j = 0; j < nrhs; ++j)
            solveColumn(job, x + int64_t(j) * n, n, st, options, outcome[size_t(j)]);
    }
    int32_t lowest = 0, highest = entry.flag;
    for (const KOLM_SPD_INFO& o : outcome) {
        lowest = std::min(lowest, o.flag);
        highest = std::max(highest, o.flag);
    }
    info.flag = lowest < 0 ? lowest : highest;
    for (const KOLM_SPD_INFO& o : outcome)
        if (o.flag < 0) {
            info.stat = o.stat;
            break;
        }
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

void KOLM_SPD_SOLVER_mp_SPARSE_FSOLVE_SPD_MATRIX(double* x, int32_t n, int32_t k,
                                                const int32_t* index, int32_t& out_nnz,
                                                int32_t* out_index,
                                                KOLM_SPD_INTERNAL_STRUCT& state,
                                                const SPD_OPTIONS_STRUCT& options,
                                                KOLM_SPD_INFO& info) {
    out_nnz = 0;
    SolveDriver driver(state, options, info, 1, 1, x, n);
    KArray<int32_t> reached;
    if (!driver.prepare() || !driver.setUpSparseForward(k, index, reached)) return;
    driver.run();
    if (info.flag < 0) return;
    // Candidates: the columns of the reached column blocks, in order.
    const KArray<int32_t>& map = driver.columnBlockMap();
    for (int32_t j = 1; j <= state.n; ++j)
        if (reached[map[j]] == -1) out_index[out_nnz++] = j;
}

}  // namespace Tarvo::Kolm
