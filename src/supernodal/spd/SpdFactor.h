#pragma once
// The numeric factorisation of the positive-definite solver: a task-parallel
// right-looking block factorisation. Every block of the factor carries a count of the
// events it still waits for; worker threads take jobs from the job stack, and finishing a
// job is itself the scheduling step (the finishing worker counts down the blocks waiting
// for it and submits their jobs). Dense right-hand sides may ride along, forward-solved
// as the blocks are factorised.
#include <cstdint>

#include "supernodal/KolmStop.h"
#include "supernodal/jobs/JobStack.h"
#include "supernodal/spd/SpdState.h"
#include "supernodal/spd/UpdateOrder.h"

namespace Tarvo::Kolm {

// The forward updates of right-hand sides riding along a factorisation: a block sends one
// to every later block column that holds some of its rows (the products of those rows).
// They are added into B in increasing order of the sending block, per block column.
struct RhsSources {
    KArray<int32_t> col_blk_of_col;  // 1..n: the block column that holds each column
    KArray<int64_t> start;           // 1..n_blk_cols + 1: senders of c at src[start[c]..]
    KArray<int64_t> src;             // sending blocks, ascending per block column
    KArray<KolmLock> locks;          // 1..n_blk_cols: the turn of the updates into c
    UpdateOrder order;

    // The lists of an analysed state; an allocation status.
    int32_t build(const KOLM_SPD_INTERNAL_STRUCT& st, bool parallel);
    // Calls fn(first, count, t) for every run rows[first..first+count-1] (0-based among the
    // m given) of rows in one block column t other than `own`.
    template <class Fn>
    void forEachRun(const int32_t* rows, int32_t m, int32_t own, Fn fn) const {
        for (int32_t i = 0; i < m;) {
            const int32_t t = col_blk_of_col[rows[i]];
            int32_t j = i + 1;
            while (j < m && col_blk_of_col[rows[j]] == t) ++j;
            if (t != own) fn(i, j - i, t);
            i = j;
        }
    }
};

// What the workers of one factorisation share.
struct FactorRun {
    KOLM_SPD_INTERNAL_STRUCT& state;
    FACTORIZATION_JOB_STACK_STRUCT& stack;
    const SPD_OPTIONS_STRUCT& options;
    int32_t nrhs = 0;
    int32_t ldb = 0;
    double* B = nullptr;          // ldb x nrhs, permuted order
    RhsSources* rhs = nullptr;    // the forward updates of B, when right-hand sides ride along
    double reg = 0.0;
    UpdateOrder* order = nullptr;       // the order of the updates into every block
    double* column_logdet = nullptr;    // [c - 1]: log-determinant of block column c
    StopProbe stop = nullptr;  // the caller's stop request, polled between jobs
    const void* stopContext = nullptr;
    bool parallel() const { return options.parallel != 0; }
};

// One worker's own data.
struct FactorWorker {
    int32_t t = 0;
    int32_t status = 0;
    int32_t stat = 0;
    int32_t n_dropped = 0;
    THREADED_BUFFER* buffer = nullptr;
    int32_t* band_of_row = nullptr;  // n entries, the band of row i at [i - 1]
};

// Job generation and submission.
void submit_job(FactorRun& run, FactorWorker& w, const FACTORIZATION_JOB_STRUCT& job);
void release_block(FactorRun& run, FactorWorker& w, COL_BLK_STRUCT& b);
void finish_offdiag_block(FactorRun& run, FactorWorker& w, int64_t k);
void gen_external_updates(FactorRun& run, FactorWorker& w, int64_t k, int32_t S, int32_t c);

// The worker: START_FACTORIZATION_JOB in two steps, so that every worker of the team is
// counted before any takes a job. prepare sizes the buffer and registers the worker
// (false, with status -1, when the buffer could not be had).
bool start_factorization_job_prepare(FactorRun& run, FactorWorker& w);
void START_FACTORIZATION_JOB(FactorRun& run, FactorWorker& w);

// The numeric factorisation of an analysed state with the caller's values (1-based, in
// the order of the analysed pattern); nrhs > 0 right-hand sides B (ldb x nrhs, permuted
// order) receive L^-1 B. info.flag must be 0 on entry.
void FACTORIZE_SPD_MAT(int32_t n, const double* values, const int32_t* perm,
                       KOLM_SPD_INTERNAL_STRUCT& state, const SPD_OPTIONS_STRUCT& options,
                       KOLM_SPD_INFO& info, int32_t nrhs, int32_t ldb, double* B, double reg);

// The factorisation entry of the module: refuses a state whose analysis failed, runs the
// factorisation and keeps its results in the state.
void KOLM_SPD_SOLVER_mp_FACTORIZE_SPD(int32_t n, const int32_t* colptr, const int32_t* rowind,
                                      const double* values, const int32_t* perm,
                                      KOLM_SPD_INTERNAL_STRUCT& state,
                                      const SPD_OPTIONS_STRUCT& options, KOLM_SPD_INFO& info,
                                      double reg);

// True when the state's code makes the factorisation refuse it.
inline bool factorisationRefuses(int32_t flag) {
    return flag == -1 || flag == -2 || flag == -3 || flag == -99;
}

}  // namespace Tarvo::Kolm
