#pragma once
// The job stack of the Kolm factorisations and solves, one implementation for both the
// positive-definite and the indefinite module (each with its own policy: priority levels
// of its job kinds and the warning code of pool growth).
//
// Two tiers: every worker thread maps onto one of a few bounded local buckets, used last
// in first out so that a worker continues with the data it has just touched; behind them
// one shared pool whose slots are chained into five priority levels and which doubles
// when full. A full bucket hands its older half to the pool; a worker whose bucket is
// empty takes from the pool, and when the pool is empty too it waits and may steal half
// of the fullest other bucket. In parallel mode locks guard the structure; in
// serial mode the same structure runs without locks on bucket 1.
//
// Worker protocol: the owner initialises the stack and adds the first jobs; every worker
// registers once (register_worker) and then loops: get_job; stop on a negative info or
// kind -1; ask again on kind 0; otherwise run the job and push what it made ready. A
// take answers -1 only when no job is left anywhere and no worker holds one, or after
// abort_job_stack. The owner releases the stack after all workers have stopped.
#include <omp.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "supernodal/KolmLock.h"
#include "supernodal/KolmMemory.h"

namespace Tarvo::Kolm {

// One job. Fields a kind does not use are 0; a job made with {} (or init_job) has every
// field 0. Trivial, so that pools and buckets are allocated without clearing.
struct FACTORIZATION_JOB_STRUCT {
    int32_t kind;
    int64_t block;       // the block (or supernode) the job works on
    int64_t src_block;   // first source block of an update
    int64_t src_block2;  // second source block (update inside a supernode)
    int64_t src_first1;  // first value position and value count of two source row
    int64_t src_len1;    // ranges (update towards an ancestor)
    int64_t src_first2;
    int64_t src_len2;
};
static_assert(std::is_trivially_default_constructible_v<FACTORIZATION_JOB_STRUCT>);
void init_job(FACTORIZATION_JOB_STRUCT& job);

// Job kinds of the positive-definite module; -1 and 0 are answers of a take.
enum : int32_t {
    JOB_EXIT = -1,
    JOB_NONE = 0,
    JOB_FACTOR_DIAG = 1,
    JOB_UPDATE_INTERNAL = 3,
    JOB_UPDATE_EXTERNAL = 4,
    JOB_SOLVE_OFFDIAG = 5,
    JOB_FORWARD_SOLVE = 6,
    JOB_FORWARD_UPDATE = 7,
    JOB_BACKWARD_SOLVE = 8,
    JOB_BACKWARD_UPDATE = 9,
};

inline constexpr int32_t kPoolLevels = 5;

// What differs between the modules: the pool level of each job kind (kinds 0..9; any
// other kind goes to level 5) and how pool growth marks the caller's info code.
struct JobStackPolicy {
    int32_t level_of_kind[10];
    bool keeps_other_warnings;  // 0 -> 1, 2 -> 3 (indefinite); else the code becomes 1

    int32_t level(int32_t kind) const {
        return kind >= 0 && kind <= 9 ? level_of_kind[kind] : kPoolLevels;
    }
    int32_t grown(int32_t info) const {
        if (!keeps_other_warnings) return 1;
        return info == 0 ? 1 : info == 2 ? 3 : info;
    }
};
extern const JobStackPolicy kSpdJobPolicy;
extern const JobStackPolicy kSidJobPolicy;

// The option fields the stack reads, normalised: bucket_capacity below 2 acts as 100,
// threads_per_bucket below 1 as 2.
struct JobStackOptions {
    int32_t parallel = 1;
    int32_t bucket_capacity = 100;
    int32_t bucket_mode = 1;
    int32_t threads_per_bucket = 2;
};
JobStackOptions normaliseJobStackOptions(int32_t parallel, int32_t bucket_capacity,
                                         int32_t bucket_mode, int32_t threads_per_bucket);

struct FACTORIZATION_JOB_STACK_STRUCT {
    int32_t pool_peak = 0;           // the most jobs a take found in the pool
    std::atomic<int32_t> abort{0};   // -1 once a worker failed
    std::atomic<int32_t> n_busy{0};  // workers counted as holding a job
    KArray<FACTORIZATION_JOB_STRUCT> jobs;  // bucket q, slot i at (q-1)*capacity + i
    KArray<std::atomic<int32_t>> counts;    // jobs waiting in each bucket
    KArray<KolmLock> bucket_locks;        // parallel mode only
    int32_t free_head = -1;                 // first pool slot given back, -1 for none
    int32_t fresh = 1;                      // first pool slot never used (capacity + 1: none)
    KolmLock stack_lock;                  // the pool, n_busy and abort (parallel mode)
    int32_t min_list = INT_MAX;             // lowest level that may hold a job
    KArray<int32_t> next;                   // free chain or chain of the same level
    int32_t capacity = 0;
    int32_t list_heads[kPoolLevels] = {-1, -1, -1, -1, -1};
    KArray<FACTORIZATION_JOB_STRUCT> pool;
    std::atomic<int32_t> pool_count{0};

    const JobStackPolicy* policy = &kSpdJobPolicy;
    JobStackOptions options;
    int32_t n_buckets = 0;
    int32_t max_threads = 1;
    int32_t groups = 1;  // bucket_mode 2: threads dealt round-robin over this many buckets
    std::mutex wait_mutex;  // idle workers wait one at a time

    FACTORIZATION_JOB_STACK_STRUCT() = default;
    FACTORIZATION_JOB_STACK_STRUCT(const FACTORIZATION_JOB_STACK_STRUCT&) = delete;
    FACTORIZATION_JOB_STACK_STRUCT& operator=(const FACTORIZATION_JOB_STACK_STRUCT&) = delete;
    ~FACTORIZATION_JOB_STACK_STRUCT();
};

// A fresh stack with a pool of `capacity` slots (at least 1); info 0 or -1 with stat.
void init_job_stack(FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t capacity,
                    const JobStackPolicy& policy, const JobStackOptions& options,
                    int32_t& info, int32_t& stat);
void free_job_stack(FACTORIZATION_JOB_STACK_STRUCT& stack);

// The bucket (1-based) of OpenMP thread t.
int32_t bucket_of_thread(const FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t t);

// Stores a copy of the job in the pool on the level of its kind, doubling the pool when
// full (info becomes the policy's growth code). On an allocation failure: info -1, stat,
// abort set, the job lost. lock_held: the caller holds stack_lock.
void push_job(FACTORIZATION_JOB_STACK_STRUCT& stack, const FACTORIZATION_JOB_STRUCT& job,
              int32_t& info, int32_t& stat, bool lock_held = false);
// Appends the job to the calling thread's bucket (bucket 1 in serial mode); a full bucket
// first moves its older half into the pool.
void push_job_local(FACTORIZATION_JOB_STACK_STRUCT& stack, const FACTORIZATION_JOB_STRUCT& job,
                    int32_t& info, int32_t& stat);
// The same into a given bucket (the solves seed bucket 1 from the calling thread).
void push_job_to_bucket(FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t bucket,
                        const FACTORIZATION_JOB_STRUCT& job, int32_t& info, int32_t& stat);

// Counts the calling worker as holding a job (once, before its first take).
void register_worker(FACTORIZATION_JOB_STACK_STRUCT& stack);
// The next job: GET_JOB_PARALLEL in parallel mode, get_job_serial otherwise.
void get_job(FACTORIZATION_JOB_STACK_STRUCT& stack, FACTORIZATION_JOB_STRUCT& job,
             int32_t& info, int32_t& stat);
void GET_JOB_PARALLEL(FACTORIZATION_JOB_STACK_STRUCT& stack, FACTORIZATION_JOB_STRUCT& job,
                      int32_t& info, int32_t& stat);
void get_job_serial(FACTORIZATION_JOB_STACK_STRUCT& stack, FACTORIZATION_JOB_STRUCT& job,
                    int32_t& info);
// Moves half of the fullest other bucket of the current team into the pool.
void steal_jobs(FACTORIZATION_JOB_STACK_STRUCT& stack, int32_t& info, int32_t& stat);
// Every later take answers -1.
void abort_job_stack(FACTORIZATION_JOB_STACK_STRUCT& stack);

}  // namespace Tarvo::Kolm
