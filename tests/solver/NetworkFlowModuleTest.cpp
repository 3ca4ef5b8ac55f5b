// The min-cost-flow path of the simplex flow: detection of pure network LPs, the module's
// write-back, the completion of the result, and whole solves through the C interface (a
// transportation LP and DIMACS problems with their known optima), checked independently.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "../../bench/DimacsLp.h"
#include "CertificateChecker.h"
#include "SimplexTestSupport.h"
#include "SolutionCheck.h"
#include "api/ApiFixture.h"
#include "core/ParameterTable.h"
#include "api/Model.h"
#include "model/ModelResult.h"
#include "netflow/NetFlow.h"
#include "solver/NetworkFlowModule.h"

using namespace Tarvo;

namespace {

struct Arc {
    int32_t tail, head;
    double lower, upper, cost;
};

// The LP of a network: one column per arc (-1 in the tail's row, +1 in the head's, in row
// order), one equality row per node with the given right-hand side.
fixtures::LinearParts networkLp(const std::vector<Arc>& arcs, const std::vector<double>& rhs) {
    fixtures::LinearParts p;
    p.n = int32_t(arcs.size());
    p.m = int32_t(rhs.size());
    for (const Arc& a : arcs) {
        p.objective.push_back(a.cost);
        p.columnLower.push_back(a.lower);
        p.columnUpper.push_back(a.upper);
        const bool tailFirst = a.tail < a.head;
        p.rows.push_back(tailFirst ? a.tail : a.head);
        p.rows.push_back(tailFirst ? a.head : a.tail);
        p.values.push_back(tailFirst ? -1.0 : 1.0);
        p.values.push_back(tailFirst ? 1.0 : -1.0);
        p.starts.push_back(int32_t(p.rows.size()));
    }
    p.rowLower = p.rowUpper = rhs;
    return p;
}

// Two sources (rows 0, 1) and two sinks (rows 2, 3), every source joined to every sink.
fixtures::LinearParts transportation() {
    return networkLp({{0, 2, 0, 1e30, 4}, {0, 3, 0, 1e30, 6}, {1, 2, 0, 1e30, 5}, {1, 3, 0, 1e30, 3}},
                     {-7, -5, 6, 6});
}

bool detected(const fixtures::LinearParts& p) {
    const ParameterTable params;
    return detectMinCostFlow(*p.linear(), params) != nullptr;
}

TEST(NetworkFlowDetection, AcceptsPureNetworksAndTakesTheNegativeEntryAsTail) {
    // A column with +1 at row 4 and -1 at row 7 is the arc 7 -> 4.
    std::vector<double> rhs(8, 0.0);
    rhs[4] = 2;
    rhs[7] = -2;
    const auto problem = networkLp({{7, 4, 0, 5, 1}}, rhs).linear();
    auto module = detectMinCostFlow(*problem, ParameterTable());
    ASSERT_NE(module, nullptr);
    const MinCostFlowProblem& flow = module->problem();
    const int32_t position = flow.network.arcPosition[0];
    EXPECT_EQ(flow.network.tails[size_t(position)], 7);
    EXPECT_EQ(flow.network.heads[size_t(position)], 4);
    EXPECT_EQ(flow.supplies[4], 2.0);
    EXPECT_TRUE(detected(transportation()));
}

TEST(NetworkFlowDetection, RefusesWhatIsNoPureNetwork) {
    struct Case {
        const char* name;
        fixtures::LinearParts lp;
        bool accepted;
    };
    std::vector<Case> cases;
    const auto with = [&](const char* name, bool accepted, auto&& change) {
        fixtures::LinearParts p = transportation();
        change(p);
        cases.push_back({name, p, accepted});
    };
    with("three- and one-entry columns", false, [](auto& p) {
        p.rows = {0, 2, 3, 0, 1, 3, 1, 2};
        p.values = {-1, 1, 1, -1, -1, 1, -1, 1};
        p.starts = {0, 3, 4, 6, 8};
    });
    with("row [3, 3 + 2 tol]", false, [](auto& p) { p.rowUpper[2] = p.rowLower[2] + 2e-6; });
    with("row with its sides crossed", false, [](auto& p) { p.rowUpper[2] = p.rowLower[2] - 0.5; });
    with("row side not a number", false, [](auto& p) { p.rowLower[3] = p.rowUpper[3] = std::nan(""); });
    with("right-hand sides summing to 2e-6", false, [](auto& p) { p.rowLower[2] = p.rowUpper[2] = 6 + 2e-6; });
    with("right-hand sides 1.0000004 and -1", true, [](auto& p) {
        p.rowLower = p.rowUpper = {-1, 0, 1.0000004, 0};
    });
    with("coefficients (2, -2)", false, [](auto& p) { p.values[0] = -2, p.values[1] = 2; });
    with("coefficients (0.5, -0.5)", false, [](auto& p) { p.values[0] = -0.5, p.values[1] = 0.5; });
    with("coefficients within 1e-6 of unit", true, [](auto& p) { p.values[0] = -1 - 5e-7; });
    with("free column", false, [](auto& p) { p.columnLower[0] = -1e300; });
    with("negative lower bound", false, [](auto& p) { p.columnLower[0] = -1; });
    with("upper bound below the lower", false, [](auto& p) { p.columnLower[0] = 3, p.columnUpper[0] = 2; });
    with("positive lower bound", true, [](auto& p) { p.columnLower[0] = 2; });
    for (const Case& c : cases) EXPECT_EQ(detected(c.lp), c.accepted) << c.name;

    fixtures::LinearParts noRows = networkLp({}, {});
    noRows.n = 1;
    noRows.objective = noRows.columnLower = {0};
    noRows.columnUpper = {1};
    noRows.starts = {0, 0};
    EXPECT_FALSE(detected(noRows));
    EXPECT_FALSE(detected(networkLp({}, {0, 0})));
}

TEST(NetworkFlowCompletion, OnlyAnUnknownStatusBecomesOptimal) {
    simplextest::SimplexRun run(transportation().linear());
    EXPECT_THROW(finishMinCostFlowResult(run.ctx()), ArgumentNullException);
    for (int32_t status : {ModelStatus::Infeasible, ModelStatus::Unbounded, ModelStatus::Terminated}) {
        run.makeResult(status);
        finishMinCostFlowResult(run.ctx());
        EXPECT_EQ(run.result->status, status);
    }
    // A solution 1 unit off in row 2. Both results get their objective; the stopped one keeps
    // its status and gets the quality values that show the fault, the optimal one gets them
    // where the run finishes.
    for (int32_t status : {ModelStatus::Terminated, ModelStatus::Unknown}) {
        ModelResult& result = run.makeResult(status);
        result.primal = {6, 1, 1, 5, -7, -5, 6, 6};
        finishMinCostFlowResult(run.ctx());
        const bool stopped = status == ModelStatus::Terminated;
        EXPECT_EQ(result.status, stopped ? ModelStatus::Terminated : ModelStatus::Optimal);
        EXPECT_EQ(result.primalObjective, 6 * 4 + 1 * 6 + 1 * 5 + 5 * 3.0);
        if (stopped) {
            EXPECT_EQ(result.quality.maxRowResidual, 1.0);
        }
        const RunControl control;
        finishResult(*run.problem, result, control);
        EXPECT_EQ(result.quality.maxRowResidual, 1.0);
    }
}

TEST(NetworkFlowModule, WritesValuesDualsAndAForestBasis) {
    simplextest::SimplexRun run(transportation().linear());
    auto module = detectMinCostFlow(*run.problem, run.params);
    ASSERT_NE(module, nullptr);
    module->backward(run.ctx());
    finishMinCostFlowResult(run.ctx());
    const ModelResult& r = *run.result;
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_EQ(r.primalObjective, 6 * 4 + 1 * 6 + 5 * 3.0);  // 0->2: 6, 0->3: 1, 1->3: 5
    EXPECT_EQ(r.simplexIterations, module->problem().iterationCount + 1);
    int basic = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const uint8_t code = r.basis[size_t(4 + i)];
        EXPECT_TRUE(code == BasisStatus::Fixed || code == BasisStatus::Basic);
        basic += code == BasisStatus::Basic;
    }
    for (int32_t j = 0; j < 4; ++j) basic += r.basis[size_t(j)] == BasisStatus::Basic;
    EXPECT_EQ(basic, 4);
    const solutioncheck::Violations v = solutioncheck::measure(
        *run.problem, {r.primal.begin(), r.primal.begin() + 4}, {r.dual.begin() + 4, r.dual.end()},
        {r.basis.begin(), r.basis.begin() + 4}, {r.basis.begin() + 4, r.basis.end()});
    EXPECT_LE(v.rowSide, 1e-9);
    EXPECT_LE(v.dualSign, 1e-9);
}

TEST(NetworkFlowModule, ReportsInfeasibleNetworksAndOffUnitDuals) {
    // Sinks need 12 but the arcs carry at most 8: a flow that meets the supplies is impossible.
    fixtures::LinearParts tight = transportation();
    tight.columnUpper = {2, 2, 2, 2};
    simplextest::SimplexRun infeasible(tight.linear());
    auto module = detectMinCostFlow(*infeasible.problem, infeasible.params);
    ASSERT_NE(module, nullptr);
    module->backward(infeasible.ctx());
    finishMinCostFlowResult(infeasible.ctx());
    EXPECT_EQ(infeasible.result->status, ModelStatus::Infeasible);
    EXPECT_EQ(infeasible.result->primal, std::vector<double>(8, 0.0));  // the slack result's values

    // Basic columns whose head coefficients are 4e-7 off +1: the reduced cost of one of them,
    // 4e-7 times a dual of 100 or more, exceeds "SPX/DualTolerance", and the run ends
    // TERMINATED with its values.
    fixtures::LinearParts off = networkLp({{0, 1, 0, 10, 100}, {1, 2, 0, 10, 100}}, {-3, 0, 3});
    off.values[1] = 1 + 4e-7;
    off.values[3] = 1 - 4e-7;
    simplextest::SimplexRun run(off.linear());
    auto offModule = detectMinCostFlow(*run.problem, run.params);
    ASSERT_NE(offModule, nullptr);
    offModule->backward(run.ctx());
    finishMinCostFlowResult(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Terminated);
    EXPECT_EQ(run.result->primal[0], 3.0);
}

TEST(NetworkFlowModule, StopsLeaveTheRunsResultAsItWas) {
    std::vector<Arc> arcs;
    for (int32_t v = 0; v < 30; ++v) arcs.push_back({v, (v * 7 + 3) % 30, 0, 50, double((v * 7919) % 100000)});
    for (int32_t v = 0; v < 30; ++v) arcs.push_back({v, (v + 1) % 30, 0, 50, double((v * 104729) % 100000)});
    std::vector<double> rhs(30, 0.0);
    rhs[0] = -20;
    rhs[17] = 20;
    simplextest::SimplexRun run(networkLp(arcs, rhs).linear());
    auto module = detectMinCostFlow(*run.problem, run.params);
    ASSERT_NE(module, nullptr);
    ModelResult& before = run.makeResult(ModelStatus::Unknown);
    run.params.setFirstGeneralReal(0.0);  // "MaxTime"
    EXPECT_THROW(module->backward(run.ctx()), TimeLimitException);
    EXPECT_EQ(run.result.get(), &before);
}

class NetworkFlowSolve : public apitest::ApiTest {
protected:
    // Reads back the solution and checks it against the model independently.
    void checkSolution(const ProblemData& lp, double optimum) {
        const int n = lp.numColumns(), m = lp.numRows();
        ASSERT_EQ(Tvx_getStatus(model), 1);
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
        std::vector<int> columnCodes(static_cast<size_t>(n)), rowCodes(static_cast<size_t>(m));
        ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
        ASSERT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, n, columnCodes.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, m, rowCodes.data()), 0);
        double objective = 0.0;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
        const solutioncheck::Violations v = solutioncheck::measure(lp, x, y, columnCodes, rowCodes);
        EXPECT_LE(v.columnBound, 1e-6);
        EXPECT_LE(v.rowSide, 1e-6);
        EXPECT_LE(v.nonbasicOff, 1e-6);
        EXPECT_LE(v.dualSign, 1e-6);
        EXPECT_EQ(v.basicCount, m);
        for (int code : rowCodes) EXPECT_TRUE(code == 5 || code == 1) << code;
        int iterations = 0;
        ASSERT_EQ(Tvx_getIntAttr(model, "SPX/NumIters", &iterations), 0);
        EXPECT_GE(iterations, 1);
    }
};

// Builds the LP of the parts in a model through the interface (infinite upper bounds 1e20).
void addLp(Tvx_Mdl* into, const fixtures::LinearParts& p) {
    std::vector<double> upper = p.columnUpper;
    for (double& u : upper) u = std::min(u, 1e20);
    ASSERT_EQ(Tvx_addRows(into, p.m, p.rowLower.data(), p.rowUpper.data(), std::vector<int>(size_t(p.m) + 1, 0).data(),
                          nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(Tvx_addCols(into, p.n, p.columnLower.data(), upper.data(), p.objective.data(), p.starts.data(),
                          p.rows.data(), p.values.data(), nullptr, nullptr),
              0);
}

TEST_F(NetworkFlowSolve, TransportationLpMatchesTheSimplexPath) {
    const fixtures::LinearParts p = transportation();
    Tvx_Mdl* simplex = nullptr;
    ASSERT_EQ(Tvx_createMdl(&simplex), 0);
    Tvx_setLogToConsole(simplex, 0);
    addLp(simplex, p);
    ASSERT_EQ(Tvx_solveProb(simplex), 0);
    ASSERT_EQ(Tvx_getStatus(simplex), 1);
    double simplexPath = 0.0;
    Tvx_getRealAttr(simplex, "PrimalObjVal", &simplexPath);
    Tvx_freeMdl(&simplex);

    addLp(model, p);
    ASSERT_EQ(Tvx_setIntParam(model, "EnableNetworkFlow", 1), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_NE(log.find("Detected MinCostFlow structure."), std::string::npos) << log;
    checkSolution(*p.linear(), simplexPath);
}

// Basic columns whose head coefficients are 4e-7 off +1 leave a reduced cost beyond the dual
// tolerance: the network solve proves nothing, and the simplex method solves the model.
TEST_F(NetworkFlowSolve, AFlowNotProvenOptimalIsHandedToTheSimplexMethod) {
    fixtures::LinearParts p = networkLp({{0, 1, 0, 10, 100}, {1, 2, 0, 10, 100}}, {-3, 0, 3});
    p.values[1] = 1 + 4e-7;
    p.values[3] = 1 - 4e-7;
    addLp(model, p);
    ASSERT_EQ(Tvx_setIntParam(model, "EnableNetworkFlow", 1), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_NE(log.find("Detected MinCostFlow structure."), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN ] The network solve did not prove its flow optimal; the simplex method solves the model."),
              std::string::npos)
        << log;
    ASSERT_EQ(Tvx_getStatus(model), 1);
    double objective = 0.0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_NEAR(objective, 300.0 + 300.0 * (1 + 4e-7), 1e-6);  // the second flow 3 (1 + 4e-7)
}

// With the automatic choice (cost scaling here) and with "Method" 0 (contraction scaling:
// NETGEN costs are not negative).
TEST_F(NetworkFlowSolve, DimacsProblemsReachTheirKnownOptima) {
    struct Known {
        const char* file;
        double optimum;
        int method;
    };
    for (const Known& k : {Known{"net8_8_1.dmx", 18866121, -1}, Known{"net8_8_2.dmx", 15937832, -1},
                           Known{"net8_8_3.dmx", 22362047, -1}, Known{"net8_8_1.dmx", 18866121, 0},
                           Known{"net8_16_2.dmx", 34658195, 0}, Known{"net8_32_1.dmx", 64790689, 0}}) {
        SCOPED_TRACE(std::string(k.file) + " method " + std::to_string(k.method));
        Tvx_freeMdl(&model);
        log.clear();
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        Tvx_setLogCallback(model, apitest::collectLine, &log);
        const DimacsMinCostFlow dimacs = readDimacsMinCostFlow(tarvexBenchFile("mincostflow", k.file));
        ASSERT_EQ(loadDimacsAsLp(model, dimacs), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "EnableNetworkFlow", 1), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", k.method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_NE(log.find("Detected MinCostFlow structure."), std::string::npos);
        // The model as the check sees it: the same network built independently.
        std::vector<Arc> arcs;
        for (size_t a = 0; a < dimacs.tails.size(); ++a)
            arcs.push_back({dimacs.tails[a], dimacs.heads[a], dimacs.lower[a], dimacs.capacity[a], dimacs.cost[a]});
        std::vector<double> rhs(dimacs.supply.size());
        for (size_t v = 0; v < rhs.size(); ++v) rhs[v] = -dimacs.supply[v];
        checkSolution(*networkLp(arcs, rhs).linear(), k.optimum);
    }
}

// Networks of two halves, each well connected, joined by a few arcs too narrow for the supply
// of the first half that the second needs (some arcs with lower bounds): every network
// algorithm ends INFEASIBLE at once, with a cut's multipliers that the checker proves.
TEST_F(NetworkFlowSolve, InfeasibleNetworksEndInfeasibleWithACutCertificate) {
    std::mt19937 random(7);
    for (int32_t half : {6, 60, 600}) {
        std::vector<Arc> arcs;
        std::uniform_int_distribution<int32_t> node(0, half - 1), cost(1, 100);
        for (int32_t side : {0, half})
            for (int32_t k = 0; k < 4 * half; ++k) {
                const int32_t t = side + node(random), h = side + node(random);
                if (t != h) arcs.push_back({t, h, k % 7 == 0 ? 1.0 : 0.0, 50.0, double(cost(random))});
            }
        for (int32_t v = 0; v < half; ++v) arcs.push_back({v, (v + 1) % half, 0.0, 1e30, 1.0});
        for (int32_t v = 0; v < half; ++v) arcs.push_back({half + v, half + (v + 1) % half, 0.0, 1e30, 1.0});
        double across = 0.0;
        for (int32_t k = 0; k < 3; ++k) {
            arcs.push_back({node(random), half + node(random), 0.0, 2.0, double(cost(random))});
            across += 2.0;
        }
        // The second half needs one unit more than the arcs across can carry.
        std::vector<double> rhs(size_t(2 * half), 0.0);
        rhs[0] = -(across + 1.0);
        rhs[size_t(half)] = across + 1.0;
        for (int method : {-1, 0, 1}) {
            SCOPED_TRACE("half " + std::to_string(half) + ", Method " + std::to_string(method));
            Tvx_freeMdl(&model);
            log.clear();
            ASSERT_EQ(Tvx_createMdl(&model), 0);
            Tvx_setLogToConsole(model, 0);
            Tvx_setLogCallback(model, apitest::collectLine, &log);
            const fixtures::LinearParts p = networkLp(arcs, rhs);
            addLp(model, p);
            ASSERT_EQ(Tvx_setIntParam(model, "EnableNetworkFlow", 1), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            EXPECT_NE(log.find("Detected MinCostFlow structure."), std::string::npos);
            ASSERT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible) << log;
            const Tarvo::Model& object = *Tarvo::toModel(model);
            ASSERT_TRUE(object.result && object.result->dualRay);
            const certcheck::Verdict v =
                certcheck::provesInfeasible(certcheck::fromProblemData(*p.linear()), *object.result->dualRay, 1e-6);
            EXPECT_TRUE(v.holds) << v.why;
        }
    }
}

}  // namespace
