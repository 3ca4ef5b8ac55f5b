// The driver's final check of a quadratic, quadratically constrained, conic and semidefinite
// answer: a flow that hands over an OPTIMAL point spoiled on the way back to the model is
// refused, the flow runs again without presolve, and its clean answer stands; when the second
// answer is spoiled as well, or the first run had no presolve, the solve ends with -10004 and
// no result.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "ScratchDir.h"
#include "core/ParameterTable.h"

using namespace drivertest;
using Tarvo::ModelResult;
using Tarvo::RunContext;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

// One class's model and two answers of its flow: the optimum, and a point spoiled on the way
// back (the values only; the duals of the optimum).
struct Answers {
    std::vector<double> primal, spoiledPrimal, dual;
};

class FinalCheckTest : public DriverTest {
protected:
    // The flow's body: the spoiled point while presolve is on (or always with `spoilBoth`),
    // the optimum without presolve. Records the "Presolve" value of each run.
    void script(const Answers& answers, bool spoilBoth = false) {
        body = [this, answers, spoilBoth](RunContext& ctx) {
            const int presolve = ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Presolve);
            presolveOfRuns.push_back(presolve);
            ModelResult& r = runResult(ctx, ModelStatus::Optimal);
            r.primal = presolve != 0 || spoilBoth ? answers.spoiledPrimal : answers.primal;
            r.dual = answers.dual;
            std::fill(r.basis.begin(), r.basis.end(), Tarvo::BasisStatus::Basic);
        };
    }

    // The three ways out of one class's model, `primalCount` values compared.
    void expectRefusalAndRecovery(const Answers& answers, Tarvo::FlowKind kind) {
        script(answers);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_EQ(kinds.back(), kind);
        EXPECT_EQ(presolveOfRuns, (std::vector<int>{-1, 0}));
        EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Optimal);
        ASSERT_TRUE(object().result);
        for (size_t j = 0; j < answers.primal.size(); ++j) EXPECT_EQ(object().result->primal[j], answers.primal[j]) << j;
        EXPECT_NE(log.find("Solution check failed on the original model: primal infeasibility"), std::string::npos);
        EXPECT_NE(log.find("Solving again without presolve."), std::string::npos);

        // The second answer spoiled too: the honest failure.
        object().result.reset();
        presolveOfRuns.clear();
        script(answers, true);
        EXPECT_EQ(Tvx_solveProb(model), -10004);
        EXPECT_EQ(presolveOfRuns, (std::vector<int>{-1, 0}));
        EXPECT_EQ(object().result, nullptr);
        EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);

        // A run without presolve has no second run.
        presolveOfRuns.clear();
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
        script(answers, true);
        EXPECT_EQ(Tvx_solveProb(model), -10004);
        EXPECT_EQ(presolveOfRuns, (std::vector<int>{0}));
    }

    std::vector<int> presolveOfRuns;
};

TEST_F(FinalCheckTest, QuadraticProgram) {
    // min x0 + 2 x1 + x0², 1 <= x0 + x1 <= 5, x in [0, 10]: x = (1/2, 1/2), row dual 2.
    buildLp();
    const int i[] = {0}, j[] = {0};
    const double q[] = {2.0};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, i, j, q), 0);
    expectRefusalAndRecovery({{0.5, 0.5, 1.0}, {0.3, 0.5, 0.8}, {0.0, 0.0, 2.0}}, Tarvo::FlowKind::InteriorQp);
}

TEST_F(FinalCheckTest, QuadraticallyConstrainedProgram) {
    // min x0 + x1 subject to x0² + x1² <= 2: x = (-1, -1), row dual -1/2.
    ASSERT_EQ(Tvx_addCol(model, -1e20, 1e20, 1, 0, nullptr, nullptr, "x0", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, -1e20, 1e20, 1, 0, nullptr, nullptr, "x1", 0), 0);
    ASSERT_EQ(Tvx_addRow(model, -1e20, 2, 0, nullptr, nullptr, "ball"), 0);
    const int i[] = {0, 1};
    const double one[] = {1.0, 1.0};
    ASSERT_EQ(Tvx_setQuadraticConstraintKElements(model, 2, 0, i, i, one), 0);
    expectRefusalAndRecovery({{-1.0, -1.0, 0.0}, {-2.0, -1.0, 0.0}, {0.0, 0.0, -0.5}},
                             Tarvo::FlowKind::InteriorQcp);
}

TEST_F(FinalCheckTest, ConeProgram) {
    // min x0 subject to x1 + x2 >= 2 and (x0, x1, x2) in a quadratic cone: x = (√2, 1, 1), row
    // dual 1/√2, cone duals (1, -1/√2, -1/√2).
    const ProcessScratchDir dir("tarvex_final_check_");
    const std::string path = (dir.path() / "cone.mps").string();
    std::ofstream(path) << "NAME          CONE\nROWS\n N  obj\n G  r1\nCOLUMNS\n    x0  obj  1.0\n    x1  r1  1.0\n"
                           "    x2  r1  1.0\nRHS\n    rhs  r1  2.0\nBOUNDS\n FR bnd  x0\n FR bnd  x1\n FR bnd  x2\n"
                           "CSECTION  k1  0.0  QUAD\n    x0\n    x1\n    x2\nENDATA\n";
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
    const double r = std::sqrt(2.0), y = 1.0 / std::sqrt(2.0);
    expectRefusalAndRecovery({{r, 1.0, 1.0, 2.0}, {1.0, 1.0, 1.0, 2.0}, {1.0, -y, -y, y}},
                             Tarvo::FlowKind::InteriorConic);
}

// A 2 x 2 matrix variable X and a linear column x in [0, 10] at cost 0: min <C, X> subject to
// <A, X> = b, C and A diagonal. Each row spoils the optimum in its own way.
struct SemidefiniteCase {
    const char* what;
    double c[2], a[2], b;
    Answers answers;
};

TEST_F(FinalCheckTest, SemidefiniteProgram) {
    // Columns: x, then X by rows (X00, X01, X10, X11), then the row.
    constexpr double a = 4194304.0;  // 2^22: 1 / a and 1 + 1 / a are exact
    const SemidefiniteCase cases[] = {
        // C = A = I, b = 1: X = I / 2, row dual 1, Z = 0; the spoiled X is not semidefinite.
        {"trace", {1.0, 1.0}, {1.0, 1.0}, 1.0,
         {{0.0, 0.5, 0.0, 0.0, 0.5, 1.0}, {0.0, 1.5, 0.0, 0.0, -0.5, 1.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}}},
        // C = diag(a + 1, 1 - a), A = diag(a, -a), b = 1: X = diag(1 / a, 0), row dual 1 + 1 / a,
        // Z = diag(0, 2). The spoiled X = diag(1/4 + 1/(2a), 1/4) is semidefinite and misses the
        // row by 1/2 against its terms of a / 4, within the tolerance; that residual times the
        // dual closes the objective gap, so only X•Z = 1/2 shows that it is no optimum.
        {"complementarity held by a residual", {a + 1.0, 1.0 - a}, {a, -a}, 1.0,
         {{0.0, 1.0 / a, 0.0, 0.0, 0.0, 1.0},
          {0.0, 0.25 + 0.5 / a, 0.0, 0.0, 0.25, 0.5},
          {0.0, 0.0, 0.0, 0.0, 0.0, 1.0 + 1.0 / a}}},
    };
    bool first = true;
    for (const SemidefiniteCase& k : cases) {
        SCOPED_TRACE(k.what);
        if (!first) {
            // A model of its own, as the fixture makes one (its installation only for the
            // creation).
            Tvx_freeMdl(&model);
            {
                const Tarvo::testing::ScopedEnv home("TARVEX_HOME", apitest::installationHome().c_str());
                ASSERT_EQ(Tvx_createMdl(&model), 0);
            }
            Tvx_setLogToConsole(model, 0);
            Tvx_setLogCallback(model, apitest::collectLine, &log);
            log.clear();
            presolveOfRuns.clear();
        }
        first = false;
        ASSERT_EQ(Tvx_addCol(model, 0, 10, 0, 0, nullptr, nullptr, "x", 0), 0);
        ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
        ASSERT_EQ(Tvx_addRow(model, k.b, k.b, 0, nullptr, nullptr, "row"), 0);
        const int d[] = {0, 1};
        ASSERT_EQ(Tvx_replaceSymMatObjs(model, 0, 2, d, d, k.c), 0);
        ASSERT_EQ(Tvx_replaceSymMatElements(model, 0, 0, 2, d, d, k.a), 0);
        expectRefusalAndRecovery(k.answers, Tarvo::FlowKind::InteriorSdp);
    }
    // The second row's refusal names the matrix's complementarity.
    EXPECT_NE(log.find(", complementarity 2.5e-01 (Matrix variable 0)."), std::string::npos) << log;
}

}  // namespace
