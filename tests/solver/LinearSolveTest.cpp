// Real solves through the C interface: small Netlib problems with their published optima,
// the solution checked against the model read independently; infeasible and unbounded
// models; the scaling choices on a badly scaled model; the shipped example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "BenchData.h"
#include "CertificateChecker.h"
#include "ScratchDir.h"
#include "SimplexTestSupport.h"
#include "SolutionCheck.h"
#include "solver/ScalingModules.h"
#include "solver/SimplexFlow.h"
#include "solver/SimplexModules.h"
#include "api/ApiFixture.h"
#include "io/MpsProblemData.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;

namespace {

struct Known {
    const char* file;
    double optimum;
};

const Known kSmallNetlib[] = {
    {"afiro.mps.gz", -4.6475314286e+02},   {"sc50a.mps.gz", -6.4575077059e+01},
    {"sc50b.mps.gz", -7.0000000000e+01},   {"adlittle.mps.gz", 2.2549496316e+05},
    {"blend.mps.gz", -3.0812149846e+01},   {"share2b.mps.gz", -4.1573224074e+02},
    {"stocfor1.mps.gz", -4.1131976219e+04}, {"kb2.mps.gz", -1.7499001299e+03},
    {"recipe.mps.gz", -2.6661600000e+02},  {"israel.mps.gz", -8.9664482186e+05},
};

class LinearSolve : public apitest::ApiTest {
protected:
    // Solves the file with the given "Presolve" and "Method" and checks the solution
    // independently: objective, feasibility, a vertex with exactly m basic variables.
    void solveAndCheck(const Known& known, int presolve, int method = -1) {
        SCOPED_TRACE(std::string(known.file) + " Presolve " + std::to_string(presolve) + " Method " +
                     std::to_string(method));
        const std::string path = tarvexBenchFile("netlib", known.file);
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        ASSERT_EQ(Tvx_getStatus(model), 1);
        const std::unique_ptr<ProblemData> p = readMpsProblemData(path);
        const int n = p->numColumns(), m = p->numRows();
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
        std::vector<int> columnCodes(static_cast<size_t>(n)), rowCodes(static_cast<size_t>(m));
        ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
        ASSERT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, n, columnCodes.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, m, rowCodes.data()), 0);

        double cx = 0.0;
        for (int j = 0; j < n; ++j) cx += p->objective()[j] * x[size_t(j)];
        const double objective = cx - p->objectiveConstant;
        EXPECT_LE(std::fabs(objective - known.optimum), 1e-6 * std::max(1.0, std::fabs(known.optimum)));
        double reported = 0.0;
        Tvx_getRealAttr(model, "PrimalObjVal", &reported);
        EXPECT_NEAR(reported, objective, 1e-9 * std::max(1.0, std::fabs(objective)));

        const solutioncheck::Violations v = solutioncheck::measure(*p, x, y, columnCodes, rowCodes);
        EXPECT_LE(v.columnBound, 1e-6);
        EXPECT_LE(v.rowSide, 1e-6);
        EXPECT_LE(v.nonbasicOff, 1e-6);
        EXPECT_LE(v.dualSign, 1e-6);
        EXPECT_EQ(v.basicCount, m);
    }
};

TEST_F(LinearSolve, SmallNetlibProblemsWithoutPresolve) {
    for (const Known& known : kSmallNetlib) solveAndCheck(known, 0);
}

// pilot goes unscaled without presolve: at the default tolerances of 1e-6 its simplex used to
// stop 2e-6 (relative) above the optimum with every test passed.
TEST_F(LinearSolve, PilotWithoutPresolveReachesItsOptimum) {
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", "pilot.mps.gz"));
    solveAndCheck({"pilot.mps.gz", -5.5748972929e+02}, 0);
}

TEST_F(LinearSolve, SmallNetlibProblemsWithDefaults) {
    for (const Known& known : kSmallNetlib) solveAndCheck(known, -1);
}

// The interior-point flow with crossover ends on a basic optimal solution.
TEST_F(LinearSolve, SmallNetlibProblemsByInteriorPoint) {
    for (const Known& known : kSmallNetlib) {
        const std::string name = known.file;
        if (name == "afiro.mps.gz" || name == "sc50a.mps.gz" || name == "adlittle.mps.gz" || name == "blend.mps.gz")
            solveAndCheck(known, -1, 2);
    }
}

// A solve does not depend on what the process solved before: the second of two solves of the
// same file logs what the first did (times aside) and ends at the same objective, bit for bit.
// The interior run's log may differ: its Gondzio corrector count is chosen from the measured
// ratio of factorisation to solve time, the one thing a clock decides (with the count fixed,
// IpsDriverNetlibRepeat holds the interior iterations to bit-identical repeats); its crossover
// still ends at the same vertex, to rounding.
TEST_F(LinearSolve, SecondSolveInTheProcessRepeatsTheFirst) {
    // The log without its times: figures followed by "s", and the figure after "Time : ".
    auto withoutTimes = [](const std::string& text) {
        return std::regex_replace(std::regex_replace(text, std::regex(R"([0-9.e+-]+s\b)"), "#s"),
                                  std::regex(R"(Time : [0-9.e+-]+)"), "Time : #");
    };
    for (int method : {0, 2}) {
        std::string logs[2];
        double objectives[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            Tvx_Mdl* m = nullptr;
            ASSERT_EQ(Tvx_createMdl(&m), 0);
            Tvx_setLogToConsole(m, 0);
            Tvx_setLogCallback(m, apitest::collectLine, &logs[k]);
            ASSERT_EQ(Tvx_readProb(m, (tarvexBenchFile("netlib", "afiro.mps.gz")).c_str()), 0);
            ASSERT_EQ(Tvx_setIntParam(m, "Method", method), 0);
            ASSERT_EQ(Tvx_setIntParam(m, "NumThreads", 1), 0);
            ASSERT_EQ(Tvx_solveProb(m), 0);
            ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objectives[k]), 0);
            Tvx_freeMdl(&m);
        }
        EXPECT_NE(logs[0].find("    Iteration       Objective"), std::string::npos) << method;
        if (method == 0) { EXPECT_EQ(withoutTimes(logs[0]), withoutTimes(logs[1])); }
        if (method == 0) EXPECT_EQ(objectives[0], objectives[1]);
        else EXPECT_NEAR(objectives[0], objectives[1], 1e-12 * std::fabs(objectives[0]));
    }
}

TEST_F(LinearSolve, InfeasibleModelsAreReportedSo) {
    for (const char* file : {"itest6.mps", "galenet.mps", "woodinfe.mps", "bgprtr.mps"}) {
        for (int presolve : {0, -1}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(presolve));
            ASSERT_EQ(Tvx_readProb(model, tarvexBenchFile("netlib-infeas", file).c_str()), 0);
            Tvx_setIntParam(model, "Presolve", presolve);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            const int status = Tvx_getStatus(model);
            EXPECT_TRUE(status == 2 || status == 4) << status;
        }
    }
}

// A column without matrix entries whose cost favours a bound of 1e20 takes that bound only at
// the end of a feasible solve, in the primal and in the dual simplex: taken before, its value
// would widen the infeasibility measures scaled by the largest value past the row's shortfall
// of 8. With a shortfall of none, the end places it by its cost of 1e-7 all the same.
TEST_F(LinearSolve, InfeasibleRowsBesideAFarEmptyColumnAreReportedSo) {
    auto text = [](const char* cost, const char* rhs) {
        return std::string("Maximize\n obj: ") + cost + " x0 + x1\nSubject To\n r0: x1 + x2 >= " + rhs +
               "\nBounds\n 0 <= x0 <= 1e+20\n 0 <= x1 <= 1\n 0 <= x2 <= 1\nEnd\n";
    };
    struct Case {
        const char* cost;
        const char* rhs;
        int presolve;
        int method;  // -1 the default choice
        int status;  // 2 infeasible (a presolved run may report 4, infeasible or unbounded), 1 optimal
    };
    const Case cases[] = {
        {"1e-07", "10", 0, 0, 2},  {"1e-07", "10", 0, 1, 2},  {"1e-07", "10", 0, -1, 2},
        {"1e-07", "10", -1, -1, 2}, {"1", "10", 0, 1, 2},      {"1", "10", 0, -1, 2},
        {"1e-07", "1", 0, 0, 1},   {"1e-07", "1", 0, 1, 1},   {"1e-07", "1", -1, -1, 1},
    };
    const ProcessScratchDir dir("tarvex_far_empty_");
    const std::string path = (dir.path() / "far_empty.lp").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cost ") + c.cost + " rhs " + c.rhs + " Presolve " + std::to_string(c.presolve) +
                     " Method " + std::to_string(c.method));
        {
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(text(c.cost, c.rhs).c_str(), f);
            std::fclose(f);
        }
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", c.presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", c.method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        const int status = Tvx_getStatus(model);
        if (c.status == 2 && c.presolve != 0) EXPECT_TRUE(status == 2 || status == 4) << status;
        else EXPECT_EQ(status, c.status);
        if (c.status == 1) {
            // x0 = 1e20, x1 = 1 (x2 anywhere in [0, 1]): 1e13 + 1.
            double objective = 0.0;
            ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
            EXPECT_NEAR(objective, 1e13 + 1.0, 1e-9 * 1e13);
            std::vector<double> x(3);
            ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, 3, x.data()), 0);
            EXPECT_EQ(x[0], 1e20);
            EXPECT_NEAR(x[1], 1.0, 1e-9);
            EXPECT_GE(x[1] + x[2], 1.0 - 1e-9);
        }
    }
}

TEST_F(LinearSolve, UnboundedModelIsReportedSo) {
    for (int presolve : {0, -1}) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(std::to_string(presolve) + " " + std::to_string(method));
            Tvx_Mdl* lp = nullptr;
            ASSERT_EQ(Tvx_createMdl(&lp), 0);
            Tvx_setLogToConsole(lp, 0);
            // min -x0 - x1 with x0 - x1 <= 1, x1 - 2 x0 <= 4, x >= 0: the ray (1, 1) improves forever.
            ASSERT_EQ(Tvx_addCol(lp, 0, 1e20, -1, 0, nullptr, nullptr, "x0", 0), 0);
            ASSERT_EQ(Tvx_addCol(lp, 0, 1e20, -1, 0, nullptr, nullptr, "x1", 0), 0);
            const int cols[] = {0, 1};
            const double first[] = {1, -1}, second[] = {-2, 1};
            ASSERT_EQ(Tvx_addRow(lp, -1e20, 1, 2, cols, first, "r0"), 0);
            ASSERT_EQ(Tvx_addRow(lp, -1e20, 4, 2, cols, second, "r1"), 0);
            Tvx_setIntParam(lp, "Presolve", presolve);
            Tvx_setIntParam(lp, "Method", method);
            EXPECT_EQ(Tvx_solveProb(lp), 0);
            const int status = Tvx_getStatus(lp);
            EXPECT_TRUE(status == 3 || status == 4) << status;
            Tvx_freeMdl(&lp);
        }
    }
}

// The penalty crash and its restricted solve run on the presolved primal path: on qap8 they
// change the road to the optimum. With the automatic method the equitable-partition reducer
// first collapses qap8's interchangeable columns, and the reduced model's road changes too.
TEST_F(LinearSolve, TinyPivotAloneInItsRowTakesItsLargeStep) {
    // 1e-7 x >= 100 with x in [0, 1e12]: the only pivot is 1e-7 and the step 1e9 is beyond the
    // artificial boxes, yet exact; the guard against huge steps from tiny pivots lets it pass.
    for (int presolve : {0, -1}) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(std::to_string(presolve) + " " + std::to_string(method));
            Tvx_Mdl* lp = nullptr;
            ASSERT_EQ(Tvx_createMdl(&lp), 0);
            Tvx_setLogToConsole(lp, 0);
            ASSERT_EQ(Tvx_addCol(lp, 0, 1e12, 0, 0, nullptr, nullptr, "x", 0), 0);
            const int col = 0;
            const double value = 1e-7;
            ASSERT_EQ(Tvx_addRow(lp, 100, 1e20, 1, &col, &value, "r"), 0);
            Tvx_setIntParam(lp, "Presolve", presolve);
            Tvx_setIntParam(lp, "Method", method);
            ASSERT_EQ(Tvx_solveProb(lp), 0);
            EXPECT_EQ(Tvx_getStatus(lp), 1);
            double x = 0.0;
            ASSERT_EQ(Tvx_getRealAttrArray(lp, "PrimalSoln", 0, 1, &x), 0);
            EXPECT_GE(1e-7 * x, 100 - 1e-6);
            EXPECT_LE(x, 1e12);
            Tvx_freeMdl(&lp);
        }
    }
}

// Costs of 1e-7, below the dual tolerance, on columns whose bounds reach 1e20: the columns
// without matrix entries still go to the bound their cost favours, for the objective of
// 1e-7 x 1e20 each is no small part of the optimum. Presolve takes such columns out; without
// it the simplex start places them (the primal simplex once ended at -1 on the second model,
// all its columns left at their lower bounds as priced optimal). Each model is solved from
// its file with the defaults, each method with and without presolve; the answer is checked
// against the model as stated here (in its minimising form: costs and duals negated).
TEST_F(LinearSolve, TinyCostsOnFarBoundsReachTheOptimum) {
    constexpr double kInf = 1.7976931348623157e308;
    struct Case {
        const char* name;
        const char* file;  // the file's name and text
        const char* text;
        std::vector<double> cost, lower, upper, rowLower, rowUpper, values;
        std::vector<int32_t> starts, rows;
        double optimum;
    };
    const Case cases[] = {
        {"rows and empty columns", "far-bounds.lp",
         "Maximize\n obj: 1e-07 x0 + 1e-07 x1 + 1e-07 x2 + 1e-07 x3 + 1e-07 x4 + 1e-07 x5\n"
         "Subject To\n r0: x1 + x2 + x3 >= 1000\n r0u: x1 + x2 + x3 <= 2000\n"
         "Bounds\n 1e-07 <= x0 <= 1e+20\n 1e-07 <= x1 <= 1e+20\n -1e+06 <= x2 <= 1e+20\n"
         " -0.5 <= x3 <= 1e+20\n 1e-07 <= x4 <= 1e+20\n -1e+20 <= x5 <= 1000\nEnd\n",
         std::vector<double>(6, -1e-7), {1e-7, 1e-7, -1e6, -0.5, 1e-7, -1e20}, {1e20, 1e20, 1e20, 1e20, 1e20, 1000},
         {1000, -kInf}, {kInf, 2000}, {1, 1, 1, 1, 1, 1}, {0, 0, 2, 4, 6, 6, 6}, {0, 1, 0, 1, 0, 1},
         1e-7 * (1e20 + 1e20 + 2000 + 1000)},
        {"columns only", "far-bounds.mps",
         "NAME f\nOBJSENSE\n    MAX\nROWS\n N obj\nCOLUMNS\n    x0 obj 1\n    x1 obj 0\n"
         "    x2 obj 1e-7\n    x3 obj -2\n    x4 obj 1e-7\n    x5 obj 1e-7\n    x6 obj 1e-7\n"
         "    x7 obj 1e-7\nRHS\nBOUNDS\n LO b x0 -2\n UP b x0 -1\n LO b x1 -1e20\n UP b x1 0\n"
         " LO b x2 1e-7\n UP b x2 1e20\n LO b x3 1e-7\n UP b x3 1e20\n LO b x4 1e-7\n UP b x4 1e20\n"
         " LO b x5 1e-7\n UP b x5 1e20\n LO b x6 1e-7\n UP b x6 1e20\n LO b x7 1e-7\n UP b x7 1e6\nENDATA\n",
         {-1, 0, -1e-7, 2, -1e-7, -1e-7, -1e-7, -1e-7}, {-2, -1e20, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7},
         {-1, 0, 1e20, 1e20, 1e20, 1e20, 1e20, 1e6}, {}, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {},
         -1 - 2e-7 + 1e-7 * (4e20 + 1e6)},
    };
    const ProcessScratchDir dir("tarvex_far_bounds_");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.file).string();
        {
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.text, f);
            std::fclose(f);
        }
        const int n = int(c.cost.size()), m = int(c.rowLower.size());
        const ProblemData stated(n, m, c.cost.data(), c.upper.data(), c.lower.data(), c.rowUpper.data(),
                                 c.rowLower.data(), int32_t(c.values.size()), c.values.data(), c.starts.data(),
                                 c.rows.data(), 0.0);
        const struct {
            int presolve, method;
        } settings[] = {{-1, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}};
        for (const auto& setting : settings) {
            SCOPED_TRACE("Presolve " + std::to_string(setting.presolve) + " Method " + std::to_string(setting.method));
            ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", setting.presolve), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Method", setting.method), 0);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            ASSERT_EQ(Tvx_getStatus(model), 1);
            std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
            std::vector<int> columnCodes(static_cast<size_t>(n)), rowCodes(static_cast<size_t>(m));
            ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
            ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, n, columnCodes.data()), 0);
            if (m > 0) {
                ASSERT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()), 0);
                ASSERT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, m, rowCodes.data()), 0);
            }
            double cx = 0.0;
            for (int j = 0; j < n; ++j) cx -= c.cost[size_t(j)] * x[size_t(j)];
            EXPECT_NEAR(cx, c.optimum, 1e-12 * c.optimum);
            double reported = 0.0;
            Tvx_getRealAttr(model, "PrimalObjVal", &reported);
            EXPECT_NEAR(reported, c.optimum, 1e-12 * c.optimum);
            for (double& dual : y) dual = -dual;
            const solutioncheck::Violations v = solutioncheck::measure(stated, x, y, columnCodes, rowCodes);
            EXPECT_LE(v.columnBound, 1e-9);
            EXPECT_LE(v.rowSide, 1e-6);
            EXPECT_LE(v.nonbasicOff, 1e-9);
            // The primal simplex without presolve may leave a column with entries at the bound
            // its cost of 1e-7 disfavours: priced optimal within the dual tolerance (1e-6).
            EXPECT_LE(v.dualSign, setting.presolve == 0 && setting.method == 0 ? 1e-6 : 1e-12);
            EXPECT_EQ(v.basicCount, m);
        }
    }
}

// Columns with real costs whose bounds reach 1e20 beside costs of 1e-7 (bounds of 1e20 are
// finite here): the primal and the dual simplex without presolve once ended OPTIMAL at 32.001,
// x5 left at -1 priced optimal by its cost of 1e-7 at the dual tolerance, a point that failed
// the check on the model, and the solve gave up with -10004. Every method, with and without
// presolve, reaches the dual simplex's optimum: x0 = 1, x1 = -(1 + x7), x2 = 10, x3 = x4 = 0,
// x6 = 1e-7, x7 = 0.001 - 1e-7 (row r5), x5 = 1e6 - x6 - x7 (row r3 at its upper side).
TEST_F(LinearSolve, RealCostsBesideFarBoundsReachTheDualOptimum) {
    const int n = 8, m = 6;
    const std::vector<double> cost{1, -1, 3, 0.5, 1, 1e-7, 1e-7, 1e-7};
    const std::vector<double> lower{-2, -1e20, -1e20, -1e20, -1e20, -1, 1e-7, 1e-7};
    const std::vector<double> upper{1, 1e20, 10, 0, 0, 1e20, 1e20, 1e20};
    const std::vector<double> rowLower{-1e20, -1e20, -1e20, 0, 0, -1};
    const std::vector<double> rowUpper{1e20, 1e20, 1e20, 1e6, 1e20, 1e20};
    const std::vector<int32_t> starts{0, 3, 5, 7, 9, 11, 12, 14, 18};
    const std::vector<int32_t> rows{0, 1, 4, 0, 4, 0, 1, 0, 3, 0, 3, 3, 3, 5, 0, 3, 4, 5};
    const std::vector<double> values{1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1000, 1, 1, 1, -1000};
    const double optimum = 1 + (1 + (0.001 - 1e-7)) + 30 + 1e-7 * 1e6;
    std::vector<double> negated(cost);
    for (double& c : negated) c = -c;
    // The model as stated, minimising: costs and duals negated.
    const ProblemData stated(n, m, negated.data(), upper.data(), lower.data(), rowUpper.data(), rowLower.data(),
                             int32_t(values.size()), values.data(), starts.data(), rows.data(), 0.0);
    struct Answer {
        double objective = 0.0;
        std::vector<double> x;
    };
    auto solve = [&](int presolve, int method, Answer& answer) {
        SCOPED_TRACE("Presolve " + std::to_string(presolve) + " Method " + std::to_string(method));
        ASSERT_EQ(Tvx_loadModel(model, n, m, starts.data(), rows.data(), values.data(), lower.data(), upper.data(),
                                cost.data(), nullptr, 0.0, 0, rowLower.data(), rowUpper.data(), nullptr, nullptr),
                  0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        ASSERT_EQ(Tvx_getStatus(model), 1);
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
        std::vector<int> columnCodes(static_cast<size_t>(n)), rowCodes(static_cast<size_t>(m));
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &answer.objective), 0);
        ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
        ASSERT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, n, columnCodes.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, m, rowCodes.data()), 0);
        double cx = 0.0;
        for (int j = 0; j < n; ++j) cx += cost[size_t(j)] * x[size_t(j)];
        EXPECT_NEAR(cx, optimum, 1e-9 * optimum);
        EXPECT_NEAR(answer.objective, optimum, 1e-9 * optimum);
        for (double& dual : y) dual = -dual;
        const solutioncheck::Violations v = solutioncheck::measure(stated, x, y, columnCodes, rowCodes);
        EXPECT_LE(v.columnBound, 1e-9);
        EXPECT_LE(v.rowSide, 1e-6);
        answer.x = x;
    };
    Answer dual;
    solve(0, 1, dual);
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int presolve, method;
    } settings[] = {{-1, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}};
    for (const auto& setting : settings) {
        SCOPED_TRACE("against the dual: Presolve " + std::to_string(setting.presolve) + " Method " +
                     std::to_string(setting.method));
        Answer answer;
        solve(setting.presolve, setting.method, answer);
        EXPECT_NEAR(answer.objective, dual.objective, 1e-9 * std::fabs(dual.objective));
    }
}

// The same kind beside empty rows, with presolve: solved again after a run without presolve
// (as a host does, on the same model), the primal simplex's OPTIMAL at the dual tolerance
// failed the check on the model and the solve gave up with -10004. Maximise
// 1e-7 (x2 + x3 + x4 + x7) + x5 with x5 fixed at -2, 1e6 <= x4 <= 2e6 in a row and two empty
// rows; through the interface 1e20 is infinite, and the costs of 1e-7 on the columns without
// an upper bound are within the dual tolerance, though the objective rises without end along
// them: each run ends UNBOUNDED, an empty column being its own ray whatever its cost (the ray
// proven by the certificate checker), or OPTIMAL at 0.2 - 2 (x4 = 2e6, what the run's
// tolerance prices), or UNKNOWN or SUB-OPTIMAL at a point within the bounds, never with a
// failure code.
TEST_F(LinearSolve, TinyCostsBesideEmptyRowsReachTheOptimumWithPresolve) {
    const int n = 8, m = 3;
    const std::vector<double> cost{0, 0, 1e-7, 1e-7, 1e-7, 1, 0, 1e-7};
    const std::vector<double> lower{0, -1e20, 1e-7, 1e-7, 0, -2, 0, 1e-7};
    const std::vector<double> upper{1e20, 1e20, 1e20, 1e20, 1e20, -2, 1e20, 1e20};
    const std::vector<double> rowLower{-1e20, 1e6, -10}, rowUpper{1e20, 2e6, 1e20};
    const std::vector<int32_t> starts{0, 0, 0, 0, 0, 1, 1, 1, 1}, rows{1};
    const std::vector<double> values{1};
    const double optimum = 1e-7 * 2e6 - 2;
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
    for (int method : {0, 1, 2})
        for (int presolve : {0, -1}) {
            SCOPED_TRACE("Method " + std::to_string(method) + " Presolve " + std::to_string(presolve));
            // Loaded afresh: a SUB-OPTIMAL answer stays until the model is edited.
            ASSERT_EQ(Tvx_loadModel(model, n, m, starts.data(), rows.data(), values.data(), lower.data(),
                                    upper.data(), cost.data(), nullptr, 0.0, 0, rowLower.data(), rowUpper.data(),
                                    nullptr, nullptr),
                      0);
            ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            const int status = Tvx_getStatus(model);
            if (status == 0) continue;
            if (status == 3) {
                const Tarvo::ModelResult& r = *object().result;
                ASSERT_TRUE(r.primalRay.has_value());
                const certcheck::Verdict v = certcheck::provesUnbounded(
                    certcheck::fromProblemData(*object().problem), r.primal, *r.primalRay, 1e-6);
                EXPECT_TRUE(v.holds) << v.why;
                continue;
            }
            const bool subOptimal = status == 5;
            if (!subOptimal) {
                ASSERT_EQ(status, 1);
            }
            std::vector<double> x(static_cast<size_t>(n));
            ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
            double cx = 0.0;
            for (int j = 0; j < n; ++j) {
                cx += cost[size_t(j)] * x[size_t(j)];
                EXPECT_GE(x[size_t(j)], lower[size_t(j)]) << j;
                EXPECT_LE(x[size_t(j)], upper[size_t(j)]) << j;
            }
            if (subOptimal) continue;
            EXPECT_NEAR(x[4], 2e6, 1e-6);
            EXPECT_NEAR(cx, optimum, 1e-6);
        }
}

TEST_F(LinearSolve, CrashStartReachesThePresolvedPrimalPath) {
    const std::string path = tarvexBenchFile("netlib", "qap8.mps.bz2");
    const double optimum = 2.0350000000e+02;
    auto solve = [&](int method, int crashStart) {
        SCOPED_TRACE("Method " + std::to_string(method) + " SPX/CrashStart " + std::to_string(crashStart));
        Tvx_Mdl* lp = nullptr;
        EXPECT_EQ(Tvx_createMdl(&lp), 0);
        Tvx_setLogToConsole(lp, 0);
        EXPECT_EQ(Tvx_readProb(lp, path.c_str()), 0);
        EXPECT_EQ(Tvx_setIntParam(lp, "Method", method), 0);
        EXPECT_EQ(Tvx_setIntParam(lp, "SPX/CrashStart", crashStart), 0);
        EXPECT_EQ(Tvx_solveProb(lp), 0);
        EXPECT_EQ(Tvx_getStatus(lp), 1);
        double objective = 0.0;
        int iterations = -1;
        Tvx_getRealAttr(lp, "PrimalObjVal", &objective);
        Tvx_getIntAttr(lp, "SPX/NumIters", &iterations);
        EXPECT_NEAR(objective, optimum, 1e-6 * optimum);
        Tvx_freeMdl(&lp);
        return iterations;
    };
    EXPECT_NE(solve(0, -1), solve(0, 0));
    EXPECT_NE(solve(-1, -1), solve(-1, 0));
}

TEST_F(LinearSolve, ShippedExampleSolves) {
    // The source tree's examples folder, beside the tests folder.
    const std::string path =
        (std::filesystem::path(TARVEX_TEST_DATA).parent_path().parent_path() / "examples" / "afiro.mps").string();
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 1);
    double objective = 0.0;
    Tvx_getRealAttr(model, "PrimalObjVal", &objective);
    EXPECT_NEAR(objective, -4.6475314286e+02, 1e-6 * 464.75);
    EXPECT_NE(log.find("Simplex method started."), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Scaling choices on a badly scaled model

struct Outcome {
    int status;
    double objective;
    std::vector<double> x;
};

Outcome solveWithPostScaling(int postScaling) {
    simplextest::SimplexRun run(scalingtest::badlyScaledLp().linear());
    run.logger.setMuted(true);
    run.params.setGeneralInt(GenInt::PostScaling, postScaling);
    AutoSimplexFlow flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    const ModelResult& r = *run.result;
    return {r.status, r.primalObjective, std::vector<double>(r.primal.begin(), r.primal.begin() + 5)};
}

TEST(LinearScaling, EveryPostScalingGivesTheSameSolution) {
    const Outcome reference = solveWithPostScaling(0);
    ASSERT_EQ(reference.status, ModelStatus::Optimal);
    for (int postScaling : {-1, 1, 2, 3}) {
        SCOPED_TRACE(postScaling);
        const Outcome o = solveWithPostScaling(postScaling);
        EXPECT_EQ(o.status, reference.status);
        EXPECT_NEAR(o.objective, reference.objective, 1e-7 * std::max(1.0, std::fabs(reference.objective)));
        for (size_t j = 0; j < o.x.size(); ++j)
            EXPECT_NEAR(o.x[j], reference.x[j], 1e-7 * std::max(1.0, std::fabs(reference.x[j]))) << j;
    }
}

TEST(LinearScaling, ModuleHandsBackTheOriginalProblemWithEmptySlots) {
    for (int postScaling : {-1, 1, 2, 3}) {
        SCOPED_TRACE(postScaling);
        simplextest::SimplexRun run(scalingtest::badlyScaledLp().linear());
        run.logger.setMuted(true);
        run.params.setGeneralInt(GenInt::PostScaling, postScaling);
        MatrixScalingModule scaling;
        scaling.forward(run.ctx());
        EXPECT_NE(&run.current(), run.problem.get());
        DualSimplex().backward(run.ctx());
        EXPECT_NE(*run.ctx().matrix, nullptr);
        scaling.backward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_EQ(*run.ctx().matrix, nullptr);
        EXPECT_EQ(*run.ctx().factor, nullptr);
    }
}

}  // namespace
