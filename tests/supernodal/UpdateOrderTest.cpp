#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "supernodal/spd/SpdKernels.h"
#include "supernodal/spd/UpdateOrder.h"

using namespace Tarvo::Kolm;

namespace {

// Updates of one-value products into the blocks of a small run, delivered by `threads`
// threads in a shuffled order: each block's sum must be the one of its ranks' order.
struct OrderRun {
    int64_t blocks, perBlock;
    std::vector<double> values;  // product of update r of block b at [(b - 1) * perBlock + r]
    explicit OrderRun(int64_t b, int64_t n, unsigned seed) : blocks(b), perBlock(n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_int_distribution<int> e(-8, 8);
        for (int64_t k = 0; k < b * n; ++k) values.push_back(u(rng) * std::pow(10.0, e(rng)));
    }
    std::vector<double> inOrder() const {
        std::vector<double> sums(size_t(blocks), 0.5);
        for (int64_t b = 0; b < blocks; ++b)
            for (int64_t r = 0; r < perBlock; ++r) sums[size_t(b)] += values[size_t(b * perBlock + r)];
        return sums;
    }
    std::vector<double> delivered(int64_t budget, int threads, unsigned seed, int& failures) const {
        const bool parallel = threads > 1;
        UpdateOrder order;
        EXPECT_EQ(order.prepare(blocks, budget, parallel), 0);
        std::vector<double> sums(size_t(blocks), 0.5);
        std::vector<KolmLock> locks(static_cast<size_t>(blocks));
        std::vector<int64_t> jobs(size_t(blocks * perBlock));
        for (size_t k = 0; k < jobs.size(); ++k) jobs[k] = int64_t(k);
        std::shuffle(jobs.begin(), jobs.end(), std::mt19937(seed));
        std::atomic<size_t> next{0};
        std::atomic<int> failed{0};
        const UpdateShape one{1, 1, 1, 0, nullptr, nullptr};
#pragma omp parallel num_threads(threads) if (parallel)
        {
            THREADED_BUFFER buffer;
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
                const int64_t k = jobs[i], b = k / perBlock + 1, rank = k % perBlock;
                FACTORIZATION_JOB_STRUCT job{};
                job.src_first1 = k;
                int32_t stat = 0;
                const int32_t parked = order.parkJobWhenFull(b, rank, job, locks[size_t(b - 1)], stat);
                if (parked < 0) ++failed;
                if (parked != 0) continue;
                auto product = [&](const FACTORIZATION_JOB_STRUCT& other, UpdateShape& shape) {
                    if (ensureCapacity(buffer.prod, 1) != 0) return false;
                    buffer.prod[1] = values[size_t(other.src_first1)];
                    shape = one;
                    return true;
                };
                UpdateShape shape;
                product(job, shape);
                if (!order.deliver(b, rank, &sums[size_t(b - 1)], shape, buffer,
                                   locks[size_t(b - 1)], stat, product))
                    ++failed;
            }
        }
        EXPECT_TRUE(order.allAdded());
        failures = failed.load();
        return sums;
    }
};

}  // namespace

TEST(KolmUpdateOrder, SumsFollowTheRanksWhateverTheDeliveryOrder) {
    const OrderRun run(3, 200, 5);
    const std::vector<double> want = run.inOrder();
    // Budget 0: every early update parks as its job alone; 1: one product at a time, the
    // rest as jobs; a large one: every early update parks with its product.
    for (int64_t budget : {int64_t(0), int64_t(1), int64_t(1) << 40})
        for (int threads : {1, 4})
            for (unsigned seed : {1u, 2u, 3u}) {
                int failures = 0;
                const std::vector<double> got = run.delivered(budget, threads, seed, failures);
                EXPECT_EQ(failures, 0);
                for (size_t b = 0; b < want.size(); ++b)
                    EXPECT_EQ(got[b], want[b]) << budget << " " << threads << " " << seed << " " << b;
            }
}
