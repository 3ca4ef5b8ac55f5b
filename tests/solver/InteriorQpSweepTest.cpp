// Convex QPs through the interior point ("Method" 2) with and without presolve, on one and two
// threads. Generated QPs: those with a planted optimum (Q = LᵀL) end OPTIMAL at it, and their
// answer meets the optimality conditions measured on the generator's own data; those that are
// infeasible or unbounded by construction end with that verdict; no solve fails. And the
// reported QP whose interior run without presolve ended by a segmentation fault: the linear
// system changed in the middle of the homogeneous solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "CertificateChecker.h"
#include "GeneratedVerdictModels.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "io/IoTestSupport.h"
#include "model/ModelResult.h"
#include "tarvex.h"

using verdictmodels::GeneratedModel;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

struct Setting {
    int presolve, threads;
};
constexpr Setting kSettings[] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}};

std::string describe(const std::string& name, const Setting& s) {
    return name + " Presolve " + std::to_string(s.presolve) + " NumThreads " + std::to_string(s.threads);
}
void PrintTo(const Setting& s, std::ostream* out) { *out << describe("", s); }

// A model handle with the installation, the console off and the interior point's settings.
class Handle {
public:
    explicit Handle(const Setting& s) : home_(apitest::installationHome().c_str()) {
        EXPECT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
    }
    ~Handle() { Tvx_freeMdl(&model); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    std::vector<double> values(const char* attribute, int count) {
        std::vector<double> v(static_cast<size_t>(count), 0.0);
        if (count > 0) {
            EXPECT_EQ(Tvx_getRealAttrArray(model, attribute, 0, count, v.data()), 0) << attribute;
        }
        return v;
    }

    Tvx_Mdl* model = nullptr;

private:
    apitest::HomeGuard home_;
};

std::vector<GeneratedModel> sweptModels() {
    std::vector<GeneratedModel> models = verdictmodels::optimalQps(40);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        models.push_back(verdictmodels::makeInfeasible(seed, true));
        models.push_back(verdictmodels::makeUnbounded(seed, true));
    }
    return models;
}

// The construction holds what it claims: the planted answer meets the optimality conditions
// on the model's data (to rounding) and gives the optimum.
TEST(InteriorQpSweep, PlantedOptimaMeetTheOptimalityConditions) {
    int larger = 0, maximised = 0;
    for (const GeneratedModel& g : verdictmodels::optimalQps(40)) {
        const verdictmodels::Shortfall s = verdictmodels::optimalityShortfall(g, g.solution, g.rowDuals, g.reducedCosts);
        EXPECT_LE(s.worst(), 1e-12) << g.name;
        double objective = 0.0;
        for (int j = 0; j < g.n; ++j) {
            objective += g.cost[size_t(j)] * g.solution[size_t(j)];
            for (int k = 0; k < g.n; ++k)
                objective += 0.5 * g.solution[size_t(j)] * g.q[size_t(j) * g.n + k] * g.solution[size_t(k)];
        }
        EXPECT_NEAR(objective, g.optimum, 1e-9 * (1.0 + std::fabs(g.optimum))) << g.name;
        larger += g.n >= 60 ? 1 : 0;
        maximised += g.minimize ? 0 : 1;
    }
    // Both sizes and both senses are there.
    EXPECT_GE(larger, 4);
    EXPECT_GE(maximised, 4);
}

// One setting per test, so that the runs spread over the test jobs.
class InteriorQpSweepSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(InteriorQpSweepSetting, GeneratedQpsEndWithTheirVerdict) {
    const Setting setting = GetParam();
    const std::vector<GeneratedModel> models = sweptModels();
    ASSERT_GE(models.size(), 40u);
    for (const GeneratedModel& g : models) {
        const std::string where = describe(g.name, setting);
        Handle h(setting);
        ASSERT_EQ(verdictmodels::loadModel(h.model, g), 0) << where;
        const TvxResult code = Tvx_solveProb(h.model);
        const int status = Tvx_getStatus(h.model);
        EXPECT_EQ(code, 0) << where;
        if (!g.optimal) {
            EXPECT_EQ(status, g.infeasible ? ModelStatus::Infeasible : ModelStatus::Unbounded) << where;
            continue;
        }
        ASSERT_EQ(status, ModelStatus::Optimal) << where;
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(h.model, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, g.optimum, 1e-6 * (1.0 + std::fabs(g.optimum))) << where;
        const verdictmodels::Shortfall s = verdictmodels::optimalityShortfall(
            g, h.values("PrimalSoln", g.n), h.values("DualSoln", g.m), h.values("ReducedCost", g.n));
        EXPECT_LE(s.worst(), 1e-6) << where << ": primal " << s.primal << ", stationarity " << s.stationarity
                                   << ", dual sign " << s.dualSign << ", complementarity " << s.complementarity;
    }
}

INSTANTIATE_TEST_SUITE_P(Method2, InteriorQpSweepSetting, ::testing::ValuesIn(kSettings), [](const auto& info) {
    return "Presolve" + std::to_string(info.param.presolve) + "Threads" + std::to_string(info.param.threads);
});

// ---- Badly scaled QPs in the four settings a user tries first ---------------------------

struct UserSetting {
    const char* name;
    int method, presolve, threads;  // -1, -1, 0: the defaults
};
constexpr UserSetting kUserSettings[] = {
    {"Defaults", -1, -1, 0}, {"Presolve0", -1, 0, 0}, {"Method2", 2, -1, 0}, {"Threads2", -1, -1, 2}};
void PrintTo(const UserSetting& s, std::ostream* out) { *out << s.name; }

// A handle with the installation, the console off and the setting's parameters.
class UserHandle {
public:
    explicit UserHandle(const UserSetting& s) : home_(apitest::installationHome().c_str()) {
        EXPECT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
    }
    ~UserHandle() { Tvx_freeMdl(&model); }
    UserHandle(const UserHandle&) = delete;
    UserHandle& operator=(const UserHandle&) = delete;

    Tvx_Mdl* model = nullptr;

private:
    apitest::HomeGuard home_;
};

// The widened planted-optimum QPs: one row coefficient from 1e6 to 1e10, Q scaled from 1e-6 to
// 1e6, rows and columns scaled by 10^±3 (with Q also at 1e6), Q's entries from about 1e-12 to
// 1e-6.
std::vector<GeneratedModel> widenedQps() {
    std::vector<GeneratedModel> models;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        auto add = [&](verdictmodels::Widening w) { models.push_back(verdictmodels::makeOptimal(seed, w)); };
        for (double p : {6.0, 7.0, 8.0, 9.0, 10.0}) add({p, 0.0, false, 0.0});
        for (double p : {-6.0, -3.0, 3.0, 6.0}) add({0.0, p, false, 0.0});
        add({0.0, 0.0, false, 3.0});
        add({0.0, 6.0, false, 3.0});
        add({0.0, 0.0, true, 0.0});
    }
    return models;
}

// The widening keeps its planted point an optimum: the conditions hold on the model's own data
// (to what rounding leaves where Q x and c cancel), and the scaled and tiny forms are there.
TEST(InteriorQpWideScales, PlantedOptimaMeetTheOptimalityConditions) {
    double smallestQ = 1e300, largestRow = 0.0;
    for (const GeneratedModel& g : widenedQps()) {
        const verdictmodels::Shortfall s = verdictmodels::optimalityShortfall(g, g.solution, g.rowDuals, g.reducedCosts);
        EXPECT_LE(s.worst(), 1e-8) << g.name;
        for (double e : g.q)
            if (e != 0.0) smallestQ = std::min(smallestQ, std::fabs(e));
        for (double e : g.a) largestRow = std::max(largestRow, std::fabs(e));
    }
    EXPECT_LT(smallestQ, 1e-11);
    EXPECT_EQ(largestRow, 1e10);
}

class InteriorQpWideScales : public ::testing::TestWithParam<UserSetting> {};

TEST_P(InteriorQpWideScales, EndOptimalAtThePlantedOptimum) {
    const UserSetting setting = GetParam();
    for (const GeneratedModel& g : widenedQps()) {
        const std::string where = g.name + " " + setting.name;
        UserHandle h(setting);
        ASSERT_EQ(verdictmodels::loadModel(h.model, g), 0) << where;
        EXPECT_EQ(Tvx_solveProb(h.model), 0) << where;
        EXPECT_EQ(Tvx_getStatus(h.model), ModelStatus::Optimal) << where;
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(h.model, "PrimalObjVal", &objective), 0) << where;
        EXPECT_NEAR(objective, g.optimum, 1e-6 * std::max(1.0, std::fabs(g.optimum))) << where;
        std::vector<double> x(size_t(g.n), NAN);
        EXPECT_EQ(Tvx_getRealAttrArray(h.model, "PrimalSoln", 0, g.n, x.data()), 0) << where;
        EXPECT_LE(verdictmodels::pointViolation(g, x), 1e-6) << where;
    }
}

// HS51 with the coefficient of its fifth column in the second row at -10^k, k = 6 … 10 (k = 7
// is the reported qp-scaled-row): 5 free columns, 3 equality rows. The optima are the exact
// solutions of the model's optimality conditions (a linear system, solved in rationals).
struct Hs51Case {
    int power;
    double optimum;
};
constexpr Hs51Case kHs51Cases[] = {{6, 16.999897999677003},
                                   {7, 16.999989799996769},
                                   {8, 16.999998979999969},
                                   {9, 16.999999897999999},
                                   {10, 16.999999989799999}};

TEST_P(InteriorQpWideScales, Hs51WithALargeRowCoefficientEndsOptimal) {
    const UserSetting setting = GetParam();
    for (const Hs51Case& c : kHs51Cases) {
        const std::string where = "1e" + std::to_string(c.power) + " " + setting.name;
        UserHandle h(setting);
        const int starts[] = {0, 1, 3, 4, 5, 7};
        const int rows[] = {0, 0, 2, 1, 1, 1, 2};
        const double values[] = {1.0, 3.0, 1.0, 1.0, 1.0, -std::pow(10.0, c.power), -1.0};
        const double cost[] = {0.0, -4.0, -4.0, -2.0, -2.0};
        const double free[] = {-1e20, -1e20, -1e20, -1e20, -1e20}, bound[] = {1e20, 1e20, 1e20, 1e20, 1e20};
        const double sides[] = {4.0, 0.0, 0.0};
        // The constant 6 is given as the objective row's right-hand side, -6, as the case's file has it.
        ASSERT_EQ(Tvx_loadModel(h.model, 5, 3, starts, rows, values, free, bound, cost, nullptr, -6.0, 1, sides, sides,
                                nullptr, nullptr),
                  0);
        // Q (both triangles) of (x1 - x2)² + (x2 + x3 - 2)² + (x4 - 1)² + (x5 - 1)², as ½xᵀQx.
        const int qi[] = {0, 0, 1, 1, 1, 2, 2, 3, 4}, qj[] = {0, 1, 0, 1, 2, 1, 2, 3, 4};
        const double qv[] = {2.0, -2.0, -2.0, 4.0, 2.0, 2.0, 2.0, 2.0, 2.0};
        ASSERT_EQ(Tvx_setQuadraticElements(h.model, 9, qi, qj, qv), 0);
        EXPECT_EQ(Tvx_solveProb(h.model), 0) << where;
        EXPECT_EQ(Tvx_getStatus(h.model), ModelStatus::Optimal) << where;
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(h.model, "PrimalObjVal", &objective), 0) << where;
        EXPECT_NEAR(objective, c.optimum, 1e-6 * c.optimum) << where;
    }
}

TEST_P(InteriorQpWideScales, ReportedScaledRowCaseEndsOptimal) {
    const std::filesystem::path source =
        std::filesystem::path(TARVEX_TEST_DATA) / "qp-scaled-row.mps";
    const ProcessScratchDir scratch("tarvex-qp-wide-");
    const std::string path = (scratch.path() / source.filename()).string();
    std::filesystem::copy_file(source, path);
    UserHandle h(GetParam());
    ASSERT_EQ(Tvx_readProb(h.model, path.c_str()), 0);
    EXPECT_EQ(Tvx_solveProb(h.model), 0);
    EXPECT_EQ(Tvx_getStatus(h.model), ModelStatus::Optimal);
    double objective = NAN;
    EXPECT_EQ(Tvx_getRealAttr(h.model, "PrimalObjVal", &objective), 0);
    EXPECT_NEAR(objective, 16.9999898, 1e-6 * 16.9999898);
}

INSTANTIATE_TEST_SUITE_P(UserSettings, InteriorQpWideScales, ::testing::ValuesIn(kUserSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Infeasible QPs: decided by the interior point's own test ---------------------------------

// Solves with the defaults; INFEASIBLE with a certificate the independent checker proves on the
// model's data, in at most 100 interior-point iterations in all.
void expectInfeasibleSoon(UserHandle& h, const std::string& where) {
    EXPECT_EQ(Tvx_solveProb(h.model), 0) << where;
    ASSERT_EQ(Tvx_getStatus(h.model), ModelStatus::Infeasible) << where;
    int iterations = -1;
    EXPECT_EQ(Tvx_getIntAttr(h.model, "IPM/NumIters", &iterations), 0);
    EXPECT_LE(iterations, 100) << where;
    const Tarvo::ModelResult* result = Tarvo::toModel(h.model)->result.get();
    ASSERT_TRUE(result && result->dualRay) << where;
    const certcheck::Verdict v =
        certcheck::provesInfeasible(certcheck::fromProblemData(*Tarvo::toModel(h.model)->problem), *result->dualRay, 1e-6);
    EXPECT_TRUE(v.holds) << where << ": " << v.why;
}

// Generated infeasible QPs whose rows' combination misses its bounds by 1e-4 to 1 of its size,
// and the reported case (four runs of 119 to 150 iterations before).
TEST(InteriorQpInfeasible, DecidedInTensOfIterations) {
    const UserSetting defaults = kUserSettings[0];
    for (uint32_t seed = 1; seed <= 10; ++seed)
        for (double gap : {1e-4, 1e-3, 1e-2, 1.0}) {
            const GeneratedModel g = verdictmodels::makeInfeasible(seed, true, gap);
            UserHandle h(defaults);
            ASSERT_EQ(verdictmodels::loadModel(h.model, g), 0) << g.name;
            expectInfeasibleSoon(h, g.name);
        }
    const std::filesystem::path source =
        std::filesystem::path(TARVEX_TEST_DATA) / "qp-infeasible-small.mps";
    const ProcessScratchDir scratch("tarvex-qp-infeasible-");
    const std::string path = (scratch.path() / source.filename()).string();
    std::filesystem::copy_file(source, path);
    UserHandle h(defaults);
    ASSERT_EQ(Tvx_readProb(h.model, path.c_str()), 0);
    expectInfeasibleSoon(h, source.filename().string());
}

// The reported QP (154 columns, 129 rows, Q = LᵀL): without presolve its interior run changed
// the linear system in the middle of a homogeneous solve and ended by a segmentation fault.
TEST(InteriorQpSweep, ReportedQpEndsOptimalWithoutPresolve) {
    const std::filesystem::path source = std::filesystem::path(TARVEX_TEST_DATA) / "qp-segfault-presolve0.qps";
    const ProcessScratchDir scratch("tarvex-qp-sweep-");
    const std::string path = (scratch.path() / source.filename()).string();
    Tarvo::iotest::writeText(path, Tarvo::iotest::readGzip(source.string() + ".gz"));  // stored compressed
    double first = NAN;
    for (const Setting& setting : {Setting{0, 1}, Setting{0, 2}, Setting{0, 0}, Setting{1, 0}}) {
        const std::string where = describe(source.filename().string(), setting);
        Handle h(setting);
        if (setting.threads == 0) {
            EXPECT_EQ(Tvx_setIntParam(h.model, "Method", -1), 0);  // the defaults
        }
        ASSERT_EQ(Tvx_readProb(h.model, path.c_str()), 0) << where;
        EXPECT_EQ(Tvx_solveProb(h.model), 0) << where;
        ASSERT_EQ(Tvx_getStatus(h.model), ModelStatus::Optimal) << where;
        answercheck::ModelExtras extras;
        extras.quadraticPattern = answercheck::quadraticPatternOfFile(h.model, path);
        const answercheck::Report report = answercheck::checkAnswer(h.model, extras);
        EXPECT_TRUE(report.passes(1e-6)) << where << ": " << report.describe();
        EXPECT_LE(report.reducedCost, 1e-6) << where << ": " << report.describe();
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(h.model, "PrimalObjVal", &objective), 0);
        if (std::isnan(first)) first = objective;
        EXPECT_NEAR(objective, first, 1e-7 * std::fabs(first)) << where;
    }
}

}  // namespace
