// Small semidefinite programs whose answers are known by construction (GeneratedSdpModels.h):
// feasible ones of one to three blocks of order 3 to 8, some with a diagonal block, ones with
// dependent constraint matrices, ones whose dual has no interior point, infeasible and
// unbounded ones, and sdp-small-stall (one 8x8 block, 8 constraints, optimum -5.2256108 as
// CSDP gives it; X* + tR is optimal for every t >= 0 along an R ⪰ 0 with A(R) = 0 and
// <C, R> = 0). On such a model a dual residual within its tolerance, left out of the predictor,
// held the gap at 2.3e-5 ("Solver converged slowly", SUB-OPTIMAL -5.2257285).
// Every model is read from its SDPA file and solved with the defaults; it must end with its
// planted status, an optimal one with both objectives within 1e-6 of the planted optimum and
// an answer the independent checker accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GeneratedSdpModels.h"
#include "ScratchDir.h"
#include "StoreExtras.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

using sdpmodels::GeneratedSdp;
using sdpmodels::Planted;

std::vector<GeneratedSdp> plantedTable() {
    using sdpmodels::plantInfeasible;
    using sdpmodels::plantOptimal;
    using sdpmodels::plantUnbounded;
    std::vector<GeneratedSdp> t;
    uint32_t seed = 1000;
    // Feasible with a strictly feasible pair: (block structure, constraints).
    const std::vector<std::pair<std::vector<int>, int>> feasible = {
        {{8}, 8},      {{5}, 4},       {{6}, 10},      {{3}, 3},         {{4, -3}, 6},   {{7, -5}, 9},
        {{3, 5}, 7},   {{6, 8}, 12},   {{4, 5, -4}, 10}, {{3, 4, 8}, 14}, {{8, -6}, 15},  {{5, 5, 5}, 12},
        {{7}, 20},     {{8}, 30},      {{6, 3, -2}, 9}, {{8, 7, 6}, 25}};
    for (size_t i = 0; i < feasible.size(); ++i)
        t.push_back(plantOptimal("feasible" + std::to_string(i + 1), seed++, feasible[i].first, feasible[i].second));
    // Dependent constraint matrices: (structure, independent constraints, dependent ones).
    const struct {
        std::vector<int> structure;
        int m, dependent;
    } dependent[] = {{{6}, 8, 2}, {{4, -3}, 6, 1}, {{5, 5}, 10, 3}, {{8}, 12, 2}, {{3, 4, -2}, 7, 2}};
    for (size_t i = 0; i < std::size(dependent); ++i)
        t.push_back(plantOptimal("dependent" + std::to_string(i + 1), seed++, dependent[i].structure, dependent[i].m,
                                 dependent[i].dependent));
    // Without a dual interior point, the shape of sdp-small-stall: (seed, structure, constraints).
    const struct {
        uint32_t seed;
        std::vector<int> structure;
        int m;
    } noDualInterior[] = {{5000, {6, 3, 3}, 6},  {5002, {8}, 17},      {5004, {8}, 6},       {5005, {3}, 3},
                          {5013, {6, 3, -6}, 13}, {5015, {7, 6, -6}, 21}, {5019, {7}, 9},     {5027, {8, -4}, 12},
                          {5044, {8, -6}, 11},   {5050, {5, -5}, 6}};
    for (size_t i = 0; i < std::size(noDualInterior); ++i)
        t.push_back(plantOptimal("noDualInterior" + std::to_string(i + 1), noDualInterior[i].seed,
                                 noDualInterior[i].structure, noDualInterior[i].m, 0,
                                 sdpmodels::Interior::NoDualInterior));
    const std::vector<std::pair<std::vector<int>, int>> others = {
        {{5}, 4}, {{4, -3}, 5}, {{3, 6}, 8}, {{8}, 6}, {{3, 4, 5}, 9}, {{7, -2}, 7}};
    for (size_t i = 0; i < others.size(); ++i)
        t.push_back(plantInfeasible("infeasible" + std::to_string(i + 1), seed++, others[i].first, others[i].second,
                                    i % 3 == 2));
    for (size_t i = 0; i < others.size(); ++i)
        t.push_back(plantUnbounded("unbounded" + std::to_string(i + 1), seed++, others[i].first, others[i].second,
                                   i % 3 == 2));
    return t;
}

const char* plantedStatus(Planted p) {
    return p == Planted::Optimal ? "OPTIMAL" : p == Planted::Infeasible ? "INFEASIBLE" : "UNBOUNDED";
}

class SdpPlantedAnswers : public apitest::ApiTest {
protected:
    // Reads and solves the file; the status text.
    std::string solve(const std::string& path) {
        log.clear();
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
        EXPECT_EQ(Tvx_readProb(model, path.c_str()), 0) << log;
        EXPECT_EQ(Tvx_solveProb(model), 0) << log;
        char status[256] = {};
        Tvx_explainStatus(model, Tvx_getStatus(model), status);
        return status;
    }
    void expectOptimum(double optimum, const std::string& what) {
        double primal = 0.0, dual = 0.0;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &primal), 0);
        ASSERT_EQ(Tvx_getRealAttr(model, "DualObjVal", &dual), 0);
        const double tolerance = 1e-6 * std::max(1.0, std::fabs(optimum));
        EXPECT_NEAR(primal, optimum, tolerance) << what << "\n" << log;
        EXPECT_NEAR(dual, optimum, tolerance) << what << "\n" << log;
        const answercheck::Report report = answercheck::checkAnswer(model, answercheck::storeExtras(model));
        EXPECT_TRUE(report.passes(1e-6)) << what << ": " << report.describe();
    }
};

TEST_F(SdpPlantedAnswers, TheConstructionsHoldTheirAnswers) {
    for (const GeneratedSdp& g : plantedTable()) {
        SCOPED_TRACE(g.name);
        if (g.planted == Planted::Optimal) {
            EXPECT_NEAR(g.optimum, g.optimumCheck, 1e-12 * std::max(1.0, std::fabs(g.optimum)));
        } else if (g.planted == Planted::Infeasible) {
            double ay = 0.0;
            for (size_t i = 0; i < g.rhs.size(); ++i) ay += g.rhs[i] * g.multipliers[i];
            EXPECT_NEAR(ay, -1.0, 1e-12);
        } else {
            for (size_t i = 0; i < g.constraints.size(); ++i) {
                EXPECT_NEAR(sdpmodels::detail::dot(g.constraints[i], g.ray), 0.0, 1e-12);
                EXPECT_NEAR(sdpmodels::detail::dot(g.constraints[i], g.point), g.rhs[i], 1e-12);
            }
            EXPECT_NEAR(sdpmodels::detail::dot(g.cost, g.ray), 1.0, 1e-12);
        }
    }
}

TEST_F(SdpPlantedAnswers, GeneratedModelsEndWithTheirPlantedAnswers) {
    const ProcessScratchDir dir("tarvex_sdp_planted_");
    int failed = 0;
    for (const GeneratedSdp& g : plantedTable()) {
        const std::string path = (dir.path() / (g.name + ".dat-s")).string();
        std::ofstream(path) << g.sdpa();
        const std::string status = solve(path);
        int iterations = -1;
        Tvx_getIntAttr(model, "IPM/NumIters", &iterations);
        EXPECT_EQ(status, plantedStatus(g.planted)) << g.name << "\n" << log;
        if (status != plantedStatus(g.planted)) ++failed;
        if (g.planted == Planted::Optimal && status == "OPTIMAL") expectOptimum(g.optimum, g.name);
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(SdpPlantedAnswers, SmallStallEndsOptimalAtThePlantedOptimum) {
    const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / "sdp-small-stall.dat-s").string();
    EXPECT_EQ(solve(path), "OPTIMAL") << log;
    expectOptimum(-5.2256108, "sdp-small-stall");
}

// sdp-infeasible-presolve (two blocks of order 4 and 9, four constraints; the multipliers
// y = (2, 4, 2, 1) give Σ yᵢAᵢ ⪰ 0 and bᵀy = -2): every setting ends INFEASIBLE, whichever
// run (on the presolved model or on the model without presolve) finds the certificate.
TEST_F(SdpPlantedAnswers, InfeasibleWhateverThePresolve) {
    const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / "sdp-infeasible-presolve.dat-s").string();
    const struct {
        int presolve, method, threads;
    } settings[] = {{-1, -1, 0}, {-1, 1, 0}, {-1, 2, 0}, {-1, -1, 2}, {0, -1, 0}};
    for (const auto& s : settings) {
        SCOPED_TRACE("Presolve " + std::to_string(s.presolve) + " Method " + std::to_string(s.method) +
                     " NumThreads " + std::to_string(s.threads));
        log.clear();
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0) << log;
        ASSERT_EQ(Tvx_solveProb(model), 0) << log;
        EXPECT_EQ(Tvx_getStatus(model), 2) << log;
    }
}

}  // namespace
