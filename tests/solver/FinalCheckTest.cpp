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

TEST_F(FinalCheckTest, SemidefiniteProgram) {
    // min trace X subject to trace X = 1, X a 2 x 2 matrix variable, one linear column at 0:
    // X = I / 2, row dual 1, Z = I - I = 0.
    ASSERT_EQ(Tvx_addCol(model, 0, 10, 0, 0, nullptr, nullptr, "x", 0), 0);
    ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
    ASSERT_EQ(Tvx_addRow(model, 1, 1, 0, nullptr, nullptr, "trace"), 0);
    const int d[] = {0, 1};
    const double ones[] = {1.0, 1.0};
    ASSERT_EQ(Tvx_replaceSymMatObjs(model, 0, 2, d, d, ones), 0);
    ASSERT_EQ(Tvx_replaceSymMatElements(model, 0, 0, 2, d, d, ones), 0);
    // Columns: x, then X by rows (X00, X01, X10, X11), then the row.
    expectRefusalAndRecovery({{0.0, 0.5, 0.0, 0.0, 0.5, 1.0}, {0.0, 1.5, 0.0, 0.0, -0.5, 1.0},
                              {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}},
                             Tarvo::FlowKind::InteriorSdp);
}

}  // namespace
