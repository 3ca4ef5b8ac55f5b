#include "supernodal/jobs/JobStack.h"

#include <algorithm>
#include <thread>

#include "supernodal/KolmUnits.h"

namespace Tarvo::Kolm {

// Kinds 1 (factorise a diagonal block) and the solves of diagonal blocks (6, 8) first,
// then the off-diagonal solves and solve updates (5, 7, 9), the updates inside a
// supernode (3), towards ancestors (4), anything else (2) last.
const JobStackPolicy kSpdJobPolicy{{kPoolLevels, 1, 5, 3, 4, 2, 1, 2, 1, 2}, false};
// Kind 2 factorises a column block, 3 and 4 update blocks, 6 and 8 solve supernodes.
const JobStackPolicy kSidJobPolicy{{kPoolLevels, kPoolLevels, 1, 3, 4, kPoolLevels, 1,
                                    kPoolLevels, 1, kPoolLevels},
                                   true};

namespace {

// Waiters move to stealing once some bucket holds more than this many jobs.
constexpr int32_t kCrowdedBucket = 4;

bool isParallel(const FACTORIZATION_JOB_STACK_STRUCT& s) { return s.options.parallel != 0; }

FACTORIZATION_JOB_STRUCT& slot(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t bucket, int32_t i) {
    return s.jobs[int64_t(bucket - 1) * s.options.bucket_capacity + i];
}

void lockStack(FACTORIZATION_JOB_STACK_STRUCT& s) {
    if (isParallel(s)) s.stack_lock.lock();
}
void unlockStack(FACTORIZATION_JOB_STACK_STRUCT& s) {
    if (isParallel(s)) s.stack_lock.unlock();
}

// Takes the first job of the lowest non-empty level; the caller holds stack_lock and has
// seen the pool non-empty.
void pop_global(FACTORIZATION_JOB_STACK_STRUCT& s, FACTORIZATION_JOB_STRUCT& job) {
    int32_t level = s.min_list;
    while (s.list_heads[level - 1] == -1) ++level;
    s.min_list = level;
    const int32_t slotIndex = s.list_heads[level - 1];
    const int32_t held = s.pool_count.load(std::memory_order_relaxed);
    s.pool_peak = std::max(s.pool_peak, held);
    s.pool_count.store(held - 1, std::memory_order_relaxed);
    job = s.pool[slotIndex];
    s.list_heads[level - 1] = s.next[slotIndex];
    s.next[slotIndex] = s.free_head;
    s.free_head = slotIndex;
}

// Takes the newest job of a bucket; the caller holds its lock and has seen it non-empty.
void popBucket(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t bucket, FACTORIZATION_JOB_STRUCT& job) {
    const int32_t count = s.counts[bucket].load(std::memory_order_relaxed);
    job = slot(s, bucket, count);
    s.counts[bucket].store(count - 1, std::memory_order_relaxed);
}

// Moves the `half` oldest jobs of a bucket into the pool (the caller holds the bucket's
// lock) and the rest down to its front. False when the pool could not grow.
bool spillBucket(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t bucket, int32_t half,
                 int32_t& info, int32_t& stat) {
    if (half < 1) return true;
    lockStack(s);
    for (int32_t i = 1; i <= half; ++i) {
        push_job(s, slot(s, bucket, i), info, stat, true);
        if (info < 0) {
            unlockStack(s);
            return false;
        }
    }
    unlockStack(s);
    const int32_t count = s.counts[bucket].load(std::memory_order_relaxed);
    for (int32_t i = half + 1; i <= count; ++i) slot(s, bucket, i - half) = slot(s, bucket, i);
    s.counts[bucket].store(count - half, std::memory_order_relaxed);
    return true;
}

bool anyCrowded(const FACTORIZATION_JOB_STACK_STRUCT& s) {
    for (int32_t q = 1; q <= s.n_buckets; ++q)
        if (s.counts[q].load(std::memory_order_relaxed) > kCrowdedBucket) return true;
    return false;
}

// Idle workers wait here one at a time until there is something to do or nothing will
// ever come; the others queue at the entry.
void wait_for_new_job(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t bucket) {
    std::lock_guard<std::mutex> oneWaiter(s.wait_mutex);
    for (;;) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int32_t pooled = s.pool_count.load(std::memory_order_relaxed);
        if (s.abort.load(std::memory_order_relaxed) != 0 || pooled > 0 ||
            s.n_busy.load(std::memory_order_relaxed) == 0 || anyCrowded(s) ||
            s.counts[bucket].load(std::memory_order_relaxed) > 0)
            return;
        std::this_thread::yield();
    }
}

}  // namespace

void init_job(FACTORIZATION_JOB_STRUCT& job) { job = FACTORIZATION_JOB_STRUCT{}; }

JobStackOptions normaliseJobStackOptions(int32_t parallel, int32_t bucket_capacity,
                                         int32_t bucket_mode, int32_t threads_per_bucket) {
    JobStackOptions o;
    o.parallel = parallel;
    o.bucket_capacity = bucket_capacity < 2 ? 100 : bucket_capacity;
    o.bucket_mode = bucket_mode;
    o.threads_per_bucket = threads_per_bucket < 1 ? 2 : threads_per_bucket;
    return o;
}

int32_t bucket_of_thread(const FACTORIZATION_JOB_STACK_STRUCT& s, int32_t t) {
    if (!isParallel(s)) return 1;
    int32_t q;
    if (s.options.bucket_mode == 1)
        q = t / s.options.threads_per_bucket + 1;
    else if (s.options.bucket_mode == 2)
        q = t % s.groups + 1;
    else
        q = t + 1;
    return std::clamp(q, 1, s.n_buckets);
}

void init_job_stack(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t capacity,
                    const JobStackPolicy& policy, const JobStackOptions& options,
                    int32_t& info, int32_t& stat) {
    free_job_stack(s);
    info = 0;
    stat = 0;
    s.policy = &policy;
    s.options = options;
    s.pool_peak = 0;
    s.abort.store(0);
    s.n_busy.store(0);
    s.pool_count.store(0);
    s.min_list = INT_MAX;
    for (int32_t& h : s.list_heads) h = -1;
    s.capacity = std::max(capacity, 1);
    s.free_head = -1;
    s.fresh = 1;
    const int32_t T = isParallel(s) ? std::max(omp_get_max_threads(), 1) : 1;
    const int32_t g = options.threads_per_bucket;
    s.max_threads = T;
    s.groups = std::max(1, T / g);
    if (options.bucket_mode == 1)
        s.n_buckets = (T - 1) / g + 1;
    else if (options.bucket_mode == 2)
        s.n_buckets = std::min(T, s.groups);
    else
        s.n_buckets = T;
    if ((stat = s.jobs.allocate(int64_t(options.bucket_capacity) * s.n_buckets)) ||
        (stat = s.counts.allocate(s.n_buckets)) || (stat = s.pool.allocate(s.capacity)) ||
        (stat = s.next.allocate(s.capacity)) ||
        (isParallel(s) && (stat = s.bucket_locks.allocate(s.n_buckets)))) {
        info = -1;
        return;
    }
    for (int32_t q = 1; q <= s.n_buckets; ++q) s.counts[q].store(0, std::memory_order_relaxed);
}

void free_job_stack(FACTORIZATION_JOB_STACK_STRUCT& s) {
    s.pool.release();
    s.jobs.release();
    s.counts.release();
    s.next.release();
    s.bucket_locks.release();
}

FACTORIZATION_JOB_STACK_STRUCT::~FACTORIZATION_JOB_STACK_STRUCT() { free_job_stack(*this); }

void push_job(FACTORIZATION_JOB_STACK_STRUCT& s, const FACTORIZATION_JOB_STRUCT& job,
              int32_t& info, int32_t& stat, bool lock_held) {
    const int32_t level = s.policy->level(job.kind);
    const bool takeLock = isParallel(s) && !lock_held;
    if (takeLock) s.stack_lock.lock();
    if (s.free_head == -1 && s.fresh > s.capacity) {
        // The pool is full: double it, keeping every slot's number and content.
        const int32_t old = s.capacity;
        KArray<FACTORIZATION_JOB_STRUCT> pool;
        KArray<int32_t> next;
        int32_t st = old > INT_MAX / 2 ? kAllocFailed : 0;
        if (!st) st = pool.allocate(2 * int64_t(old));
        if (!st) st = next.allocate(2 * int64_t(old));
        if (st) {
            stat = st;
            info = -1;
            s.abort.store(-1);
            if (takeLock) s.stack_lock.unlock();
            return;
        }
        for (int32_t i = 1; i <= old; ++i) {
            pool[i] = s.pool[i];
            next[i] = s.next[i];
        }
        s.pool.swap(pool);
        s.next.swap(next);
        s.capacity = 2 * old;
        info = s.policy->grown(info);
    }
    // A slot given back before, else the first one never used.
    int32_t slotIndex = s.free_head;
    if (slotIndex != -1) s.free_head = s.next[slotIndex];
    else slotIndex = s.fresh++;
    s.pool[slotIndex] = job;
    s.next[slotIndex] = s.list_heads[level - 1];
    s.list_heads[level - 1] = slotIndex;
    s.pool_count.fetch_add(1, std::memory_order_relaxed);
    s.min_list = std::min(s.min_list, level);
    if (takeLock) s.stack_lock.unlock();
}

void push_job_to_bucket(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t bucket,
                        const FACTORIZATION_JOB_STRUCT& job, int32_t& info, int32_t& stat) {
    const bool parallel = isParallel(s);
    if (parallel) s.bucket_locks[bucket].lock();
    if (s.counts[bucket].load(std::memory_order_relaxed) == s.options.bucket_capacity &&
        !spillBucket(s, bucket, s.options.bucket_capacity / 2, info, stat)) {
        if (parallel) s.bucket_locks[bucket].unlock();
        return;
    }
    const int32_t count = s.counts[bucket].load(std::memory_order_relaxed) + 1;
    slot(s, bucket, count) = job;
    s.counts[bucket].store(count, std::memory_order_relaxed);
    if (parallel) s.bucket_locks[bucket].unlock();
}

void push_job_local(FACTORIZATION_JOB_STACK_STRUCT& s, const FACTORIZATION_JOB_STRUCT& job,
                    int32_t& info, int32_t& stat) {
    push_job_to_bucket(s, bucket_of_thread(s, omp_get_thread_num()), job, info, stat);
}

void register_worker(FACTORIZATION_JOB_STACK_STRUCT& s) {
    lockStack(s);
    s.n_busy.fetch_add(1, std::memory_order_relaxed);
    unlockStack(s);
}

void abort_job_stack(FACTORIZATION_JOB_STACK_STRUCT& s) {
    lockStack(s);
    s.abort.store(-1);
    unlockStack(s);
}

void get_job_serial(FACTORIZATION_JOB_STACK_STRUCT& s, FACTORIZATION_JOB_STRUCT& job,
                    int32_t& info) {
    if (s.abort.load(std::memory_order_relaxed) != 0) {
        job.kind = JOB_EXIT;
        s.n_busy.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    if (s.counts[1].load(std::memory_order_relaxed) > 0) {
        popBucket(s, 1, job);
        return;
    }
    s.n_busy.fetch_sub(1, std::memory_order_relaxed);
    job.kind = JOB_NONE;
    if (s.pool_count.load(std::memory_order_relaxed) > 0) {
        pop_global(s, job);
        s.n_busy.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (info < 0 || s.n_busy.load(std::memory_order_relaxed) == 0) {
        job.kind = JOB_EXIT;
        return;
    }
    // A worker is counted as holding a job although none is left: the accounting broke.
    writeUnitLine(6, "Error: No job in serial solve!!");
    abort_job_stack(s);
    job.kind = JOB_EXIT;
}

void steal_jobs(FACTORIZATION_JOB_STACK_STRUCT& s, int32_t& info, int32_t& stat) {
    const int32_t own = bucket_of_thread(s, omp_get_thread_num());
    const int32_t last = bucket_of_thread(s, std::max(omp_get_num_threads(), 1) - 1);
    const int32_t candidates = s.options.bucket_mode == 2
                                   ? std::min(std::max(omp_get_num_threads(), 1), s.groups)
                                   : last;
    int32_t best = 0, bestCount = -1;
    for (int32_t c = 1; c <= std::min(candidates, s.n_buckets); ++c) {
        if (c == own || s.counts[c].load(std::memory_order_relaxed) <= bestCount) continue;
        s.bucket_locks[c].lock();
        const int32_t count = s.counts[c].load(std::memory_order_relaxed);
        if (count > bestCount) {
            if (best) s.bucket_locks[best].unlock();
            best = c;
            bestCount = count;
        } else {
            s.bucket_locks[c].unlock();
        }
    }
    if (!best) return;
    spillBucket(s, best, bestCount / 2, info, stat);
    s.bucket_locks[best].unlock();
}

void GET_JOB_PARALLEL(FACTORIZATION_JOB_STACK_STRUCT& s, FACTORIZATION_JOB_STRUCT& job,
                      int32_t& info, int32_t& stat) {
    const int32_t q = bucket_of_thread(s, omp_get_thread_num());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (s.abort.load(std::memory_order_relaxed) != 0) {
        job.kind = JOB_EXIT;
        s.stack_lock.lock();
        s.n_busy.fetch_sub(1, std::memory_order_relaxed);
        s.stack_lock.unlock();
        return;
    }
    s.bucket_locks[q].lock();
    if (s.counts[q].load(std::memory_order_relaxed) > 0) {
        popBucket(s, q, job);
        s.bucket_locks[q].unlock();
        return;
    }
    s.bucket_locks[q].unlock();

    s.stack_lock.lock();
    job.kind = JOB_NONE;
    s.n_busy.fetch_sub(1, std::memory_order_relaxed);
    for (;;) {  // holding stack_lock
        if (s.pool_count.load(std::memory_order_relaxed) > 0) {
            pop_global(s, job);
            break;
        }
        if (info < 0 || s.n_busy.load(std::memory_order_relaxed) == 0) {
            s.stack_lock.unlock();
            job.kind = JOB_EXIT;
            return;
        }
        s.stack_lock.unlock();
        wait_for_new_job(s, q);
        if (s.abort.load(std::memory_order_relaxed) != 0) {
            job.kind = JOB_NONE;  // the next take answers -1
            return;
        }
        if (s.counts[q].load(std::memory_order_relaxed) > 0) {
            s.bucket_locks[q].lock();
            if (s.counts[q].load(std::memory_order_relaxed) > 0) {
                popBucket(s, q, job);
                s.bucket_locks[q].unlock();
                s.stack_lock.lock();
                break;
            }
            s.bucket_locks[q].unlock();
        }
        if (s.pool_count.load(std::memory_order_relaxed) < 1) {
            steal_jobs(s, info, stat);
            if (info < 0) return;
        }
        s.stack_lock.lock();
    }
    if (job.kind != JOB_EXIT) s.n_busy.fetch_add(1, std::memory_order_relaxed);
    s.stack_lock.unlock();
}

void get_job(FACTORIZATION_JOB_STACK_STRUCT& s, FACTORIZATION_JOB_STRUCT& job, int32_t& info,
             int32_t& stat) {
    if (isParallel(s))
        GET_JOB_PARALLEL(s, job, info, stat);
    else
        get_job_serial(s, job, info);
}

}  // namespace Tarvo::Kolm
