#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/jobs/JobStack.h"

using namespace Tarvo::Kolm;

namespace {

FACTORIZATION_JOB_STRUCT jobOf(int32_t kind, int64_t block) {
    FACTORIZATION_JOB_STRUCT j{};
    j.kind = kind;
    j.block = block;
    return j;
}

JobStackOptions serialOptions(int capacity = 100) {
    return normaliseJobStackOptions(0, capacity, 1, 2);
}

}  // namespace

TEST(KolmJobStack, PoolGrowsByDoublingWithTheModulesWarningCode) {
    for (const JobStackPolicy* policy : {&kSpdJobPolicy, &kSidJobPolicy})
        for (int32_t start : {0, 2}) {
            FACTORIZATION_JOB_STACK_STRUCT s;
            int32_t info = 0, stat = 0;
            init_job_stack(s, 4, *policy, serialOptions(), info, stat);
            ASSERT_EQ(info, 0);
            info = start;
            for (int b = 1; b <= 4; ++b) push_job(s, jobOf(3, b), info, stat);
            EXPECT_EQ(info, start);
            EXPECT_EQ(s.capacity, 4);
            push_job(s, jobOf(3, 5), info, stat);
            EXPECT_EQ(s.capacity, 8);
            EXPECT_EQ(s.pool[5].block, 5);  // the fifth job lands in slot 5
            const int32_t want = policy == &kSpdJobPolicy ? 1 : start + 1;
            EXPECT_EQ(info, want);
            for (int b = 1; b <= 4; ++b) EXPECT_EQ(s.pool[b].block, b);  // slots keep their jobs
        }
}

TEST(KolmJobStack, PoolLevelsServeLowerLevelsFirstAndEachLevelNewestFirst) {
    FACTORIZATION_JOB_STACK_STRUCT s;
    int32_t info = 0, stat = 0;
    init_job_stack(s, 16, kSpdJobPolicy, serialOptions(), info, stat);
    int64_t id = 0;
    for (int32_t kind : {2, 4, 3, 9, 6, 6}) push_job(s, jobOf(kind, ++id), info, stat);
    register_worker(s);
    std::vector<std::pair<int32_t, int64_t>> order;
    FACTORIZATION_JOB_STRUCT j{};
    for (;;) {
        get_job_serial(s, j, info);
        if (j.kind == JOB_EXIT) break;
        order.push_back({j.kind, j.block});
    }
    const std::vector<std::pair<int32_t, int64_t>> want{{6, 6}, {6, 5}, {9, 4},
                                                        {3, 3}, {4, 2}, {2, 1}};
    EXPECT_EQ(order, want);
    EXPECT_EQ(s.pool_peak, 6);
    EXPECT_EQ(s.n_busy.load(), 0);

    // The indefinite module: kinds 4, 3, 2 come back 2, 3, 4; all five heads start empty.
    FACTORIZATION_JOB_STACK_STRUCT sid;
    init_job_stack(sid, 4, kSidJobPolicy, serialOptions(), info, stat);
    for (int32_t h : sid.list_heads) EXPECT_EQ(h, -1);
    for (int32_t kind : {4, 3, 2}) push_job(sid, jobOf(kind, kind), info, stat);
    register_worker(sid);
    std::vector<int32_t> kinds;
    for (get_job_serial(sid, j, info); j.kind != JOB_EXIT; get_job_serial(sid, j, info))
        kinds.push_back(j.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{2, 3, 4}));
}

TEST(KolmJobStack, FullBucketHandsItsOlderHalfToThePool) {
    FACTORIZATION_JOB_STACK_STRUCT s;
    int32_t info = 0, stat = 0;
    init_job_stack(s, 8, kSpdJobPolicy, serialOptions(100), info, stat);
    for (int b = 1; b <= 101; ++b) push_job_local(s, jobOf(6, b), info, stat);
    EXPECT_EQ(s.counts[1].load(), 51);
    EXPECT_EQ(s.pool_count.load(), 50);
    EXPECT_EQ(s.jobs[51].block, 101);  // the new job lies on top
    EXPECT_EQ(s.jobs[1].block, 51);
    EXPECT_GE(s.capacity, 50);
    // The serial take: the bucket first, newest first; the pool after it.
    register_worker(s);
    FACTORIZATION_JOB_STRUCT j{};
    get_job_serial(s, j, info);
    EXPECT_EQ(j.block, 101);
    EXPECT_EQ(s.n_busy.load(), 1);
}

TEST(KolmJobStack, ThreadsMapOntoBuckets) {
    struct Case {
        int mode, threads, buckets, lastThreadBucket;
    };
    for (const Case c : {Case{1, 5, 3, 3}, Case{2, 7, 3, 1}, Case{3, 4, 4, 4}, Case{1, 1, 1, 1}}) {
        kolmtest::withThreads(c.threads, [&] {
            FACTORIZATION_JOB_STACK_STRUCT s;
            int32_t info = 0, stat = 0;
            init_job_stack(s, 8, kSpdJobPolicy, normaliseJobStackOptions(1, 100, c.mode, 2), info,
                           stat);
            EXPECT_EQ(s.n_buckets, c.buckets) << c.mode << " " << c.threads;
            EXPECT_EQ(bucket_of_thread(s, c.threads - 1), c.lastThreadBucket) << c.mode;
            return 0;
        });
    }
    // Out-of-range group sizes and capacities act as their defaults.
    const JobStackOptions o = normaliseJobStackOptions(1, 1, 1, 0);
    EXPECT_EQ(o.bucket_capacity, 100);
    EXPECT_EQ(o.threads_per_bucket, 2);
}

TEST(KolmJobStack, StealingTakesHalfOfTheFullestOtherBucket) {
    kolmtest::withThreads(3, [&] {
        FACTORIZATION_JOB_STACK_STRUCT s;
        int32_t info = 0, stat = 0;
        init_job_stack(s, 64, kSpdJobPolicy, normaliseJobStackOptions(1, 100, 3, 2), info, stat);
#pragma omp parallel num_threads(3)
        {
#pragma omp single
            {
                if (omp_get_num_threads() == 3) {
                    steal_jobs(s, info, stat);  // every other bucket empty: nothing moves
                    EXPECT_EQ(s.pool_count.load(), 0);
                    const int own = bucket_of_thread(s, omp_get_thread_num());
                    for (int q = 1; q <= 3; ++q)
                        for (int b = 1; b <= (q == own ? 9 : 7); ++b)
                            push_job_to_bucket(s, q, jobOf(7, 100 * q + b), info, stat);
                    steal_jobs(s, info, stat);
                    const int victim = own == 1 ? 2 : 1;
                    EXPECT_EQ(s.pool_count.load(), 3);
                    EXPECT_EQ(s.counts[victim].load(), 4);
                    EXPECT_EQ(s.counts[own].load(), 9);
                    EXPECT_EQ(s.jobs[int64_t(victim - 1) * 100 + 1].block, 100 * victim + 4);
                }
            }
        }
        return 0;
    });
}

TEST(KolmJobStack, SerialTakeEndsOnceOrReportsBrokenAccounting) {
    FACTORIZATION_JOB_STACK_STRUCT s;
    int32_t info = 0, stat = 0;
    init_job_stack(s, 8, kSpdJobPolicy, serialOptions(), info, stat);
    for (int b = 1; b <= 3; ++b) push_job(s, jobOf(1, b), info, stat);
    register_worker(s);
    testing::internal::CaptureStdout();
    FACTORIZATION_JOB_STRUCT j{};
    int taken = 0;
    for (get_job_serial(s, j, info); j.kind != JOB_EXIT; get_job_serial(s, j, info)) ++taken;
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Two workers counted, one of them asking while the other holds nothing.
    FACTORIZATION_JOB_STACK_STRUCT broken;
    init_job_stack(broken, 8, kSpdJobPolicy, serialOptions(), info, stat);
    register_worker(broken);
    register_worker(broken);
    testing::internal::CaptureStdout();
    get_job_serial(broken, j, info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: No job in serial solve!!\n");
    EXPECT_EQ(j.kind, JOB_EXIT);
    EXPECT_NE(broken.abort.load(), 0);
}

namespace {

// A random DAG of jobs: each node waits for up to three earlier nodes; running a node
// counts it and submits every successor whose last predecessor it was.
struct Dag {
    int n;
    std::vector<std::vector<int>> successors;
    std::vector<std::atomic<int>> pending, ran;
    explicit Dag(int count, unsigned seed)
        : n(count), successors(size_t(count) + 1), pending(size_t(count) + 1),
          ran(size_t(count) + 1) {
        std::mt19937 rng(seed);
        for (int v = 2; v <= n; ++v) {
            const int preds = int(rng() % 4);
            std::vector<int> seen;
            for (int t = 0; t < preds; ++t) {
                const int u = 1 + int(rng() % unsigned(v - 1));
                if (std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
                seen.push_back(u);
                successors[size_t(u)].push_back(v);
                ++pending[size_t(v)];
            }
        }
    }
};

// Runs the DAG on `threads` workers; abortAfter > 0 makes the worker that runs that many
// jobs abort the stack. Returns the number of -1 answers per worker.
std::vector<int> runDag(Dag& dag, int threads, int abortAfter = 0) {
    FACTORIZATION_JOB_STACK_STRUCT s;
    int32_t info = 0, stat = 0;
    std::vector<int> exits(size_t(threads), 0);
    std::atomic<int> runs{0};
    kolmtest::withThreads(threads, [&] {
        init_job_stack(s, 8, kSpdJobPolicy, normaliseJobStackOptions(1, 4, 1, 2), info, stat);
        for (int v = 1; v <= dag.n; ++v)
            if (dag.pending[size_t(v)] == 0) push_job(s, jobOf(6, v), info, stat);
#pragma omp parallel
        {
            register_worker(s);
#pragma omp barrier
            int32_t status = 0, st = 0;
            FACTORIZATION_JOB_STRUCT j{};
            for (;;) {
                get_job(s, j, status, st);
                if (status < 0) break;
                if (j.kind == JOB_EXIT) {
                    ++exits[size_t(omp_get_thread_num())];
                    break;
                }
                if (j.kind == JOB_NONE) continue;
                const int v = int(j.block);
                ++dag.ran[size_t(v)];
                if (abortAfter > 0 && ++runs == abortAfter) abort_job_stack(s);
                for (int u : dag.successors[size_t(v)])
                    if (--dag.pending[size_t(u)] == 0)
                        push_job_local(s, jobOf(u % 2 ? 6 : 7, u), status, st);
                if (status < 0) break;
            }
        }
        return 0;
    });
    return exits;
}

}  // namespace

TEST(KolmJobStack, DagOfTwentyThousandJobsRunsEveryJobOnce) {
    for (int threads : {1, 2, 3, 4, 8}) {
        Dag dag(20000, unsigned(threads));
        std::vector<int> exits;
        ASSERT_TRUE(kolmtest::finishesWithin(120.0, [&] { exits = runDag(dag, threads); }))
            << threads;
        int ranOnce = 0;
        for (int v = 1; v <= dag.n; ++v) ranOnce += dag.ran[size_t(v)] == 1;
        EXPECT_EQ(ranOnce, dag.n) << threads;
        for (int e : exits) EXPECT_EQ(e, 1) << threads;
    }
}

TEST(KolmJobStack, AbortStopsEveryWorker) {
    for (int threads : {1, 4, 8}) {
        Dag dag(20000, 42);
        std::vector<int> exits;
        ASSERT_TRUE(kolmtest::finishesWithin(120.0, [&] { exits = runDag(dag, threads, 500); }));
        int ran = 0;
        for (int v = 1; v <= dag.n; ++v) ran += dag.ran[size_t(v)];
        EXPECT_LT(ran, dag.n);
        for (int e : exits) EXPECT_EQ(e, 1);
    }
}
