// One input with one setting gives one interior-point run, on any machine load: a model solved
// twice in one process, once on a quiet processor and once sharing its processor with a busy
// thread, ends with the same status after the same iterations at the same point, to the bit.
//
// Data: qp-qadlittl.qps is QADLITTL of the Maros-Meszaros QP set, unchanged (its factor costs
// about five solves, where a choice by wall times fell either way); afiro.mps is the Netlib LP
// of the source tree's examples folder.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

struct Outcome {
    int status = -1;
    int iterations = -1;
    double objective = 0.0;
    std::vector<double> x;
};

Outcome solve(const std::string& path, int method, int threads) {
    Outcome out;
    Tvx_Mdl* model = nullptr;
    EXPECT_EQ(Tvx_createMdl(&model), 0);
    if (!model) return out;
    Tvx_setLogToConsole(model, 0);
    EXPECT_EQ(Tvx_readProb(model, path.c_str()), 0) << path;
    EXPECT_EQ(Tvx_setIntParam(model, "Method", method), 0);
    EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", threads), 0);
    EXPECT_EQ(Tvx_solveProb(model), 0) << path;
    out.status = Tvx_getStatus(model);
    EXPECT_EQ(Tvx_getIntAttr(model, "IPM/NumIters", &out.iterations), 0);
    EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &out.objective), 0);
    int n = 0;
    EXPECT_EQ(Tvx_getIntAttr(model, "NumVars", &n), 0);
    out.x.assign(size_t(std::max(n, 0)), 0.0);
    if (n > 0) {
        EXPECT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, out.x.data()), 0);
    }
    Tvx_freeMdl(&model);
    return out;
}

// While alive: the calling thread and a spinning thread share the processor the caller was
// on (the caller's own affinity comes back at the end), so that every step of a solve run
// meanwhile takes an irregular share of its wall time.
class SharedProcessor {
public:
    SharedProcessor() {
        pinned_ = pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0;
        CPU_ZERO(&one_);
        CPU_SET(std::max(sched_getcpu(), 0), &one_);
        if (pinned_) pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one_, &one_) == 0;
        spinner_ = std::thread([this] {
            if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof one_, &one_);
            volatile double sink = 1.0;
            while (!stop_.load(std::memory_order_relaxed)) sink = sink * 1.0000001 + 1e-9;
        });
    }
    ~SharedProcessor() {
        stop_.store(true);
        spinner_.join();
        if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
    }
    SharedProcessor(const SharedProcessor&) = delete;
    SharedProcessor& operator=(const SharedProcessor&) = delete;

private:
    cpu_set_t saved_{}, one_{};
    bool pinned_ = false;
    std::atomic<bool> stop_{false};
    std::thread spinner_;
};

void expectSameRun(const Outcome& quiet, const Outcome& loaded, const std::string& label) {
    EXPECT_EQ(quiet.status, 1) << label;
    EXPECT_EQ(loaded.status, quiet.status) << label;
    EXPECT_GT(quiet.iterations, 0) << label;
    EXPECT_EQ(loaded.iterations, quiet.iterations) << label;
    EXPECT_EQ(std::memcmp(&loaded.objective, &quiet.objective, sizeof(double)), 0)
        << label << ": " << quiet.objective << " and " << loaded.objective;
    ASSERT_EQ(loaded.x.size(), quiet.x.size()) << label;
    EXPECT_EQ(std::memcmp(loaded.x.data(), quiet.x.data(), quiet.x.size() * sizeof(double)), 0) << label;
}

TEST(InteriorRunRepeat, ABusyThreadBesideTheRunChangesNothing) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    const std::string qp = std::string(TARVEX_TEST_DATA) + "/qp-qadlittl.qps";
    const std::string lp =
        (std::filesystem::path(TARVEX_TEST_DATA).parent_path().parent_path() / "examples" / "afiro.mps").string();
    struct Case {
        const std::string& path;
        int method, threads;
    } cases[] = {{qp, -1, 1}, {qp, 2, 2}, {lp, 2, 1}, {lp, 2, 2}};
    for (const Case& c : cases) {
        const std::string label = c.path + " Method " + std::to_string(c.method) + " NumThreads " +
                                  std::to_string(c.threads);
        const Outcome quiet = solve(c.path, c.method, c.threads);
        // Several loaded runs: a choice that followed the wall times would fall the other way
        // in some of them.
        for (int round = 0; round < 3; ++round) {
            Outcome loaded;
            {
                const SharedProcessor busy;
                loaded = solve(c.path, c.method, c.threads);
            }
            expectSameRun(quiet, loaded, label + " round " + std::to_string(round));
        }
    }
}

}  // namespace
