// The interior SDP flow: its configuration (scaling and reductions off with "Presolve" 0 or a
// wide objective), the fully presolved model, the restore chain on every way out, and SDPLIB
// problems solved through the C interface with the model's data left as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchData.h"
#include "SimplexTestSupport.h"
#include "api/ApiFixture.h"
#include "core/ParameterTable.h"
#include "ipm/SdpTestSupport.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "scaling/MatrixScaler.h"
#include "solver/InteriorSdpFlow.h"
#include "tarvex.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// The snapshot values every run of the flow leaves.
void expectFlowSettings(const ParameterTable& params) {
    EXPECT_EQ(params.intValue(kInteriorGroup, IpmInt::Method), 0);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::PreScaling), 0);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::PostScaling), -1);
}

TEST(InteriorSdpFlow, PresolveOffOrAWideObjectiveTurnsScalingAndReductionsOff) {
    {
        SimplexRun run(sdptest::s2().build());
        InteriorFlowSdpIps flow;
        flow.configure(run.ctx());
        EXPECT_EQ(flow.scaling0.mode, 0);
        EXPECT_EQ(flow.scaling1.mode, -1);
        EXPECT_EQ(flow.objectiveScaling.mode, -1);
        EXPECT_EQ(flow.symmetryReduction.enable, run.params.intValue(kGeneralGroup, GenInt::Presolve));
        expectFlowSettings(run.params);
    }
    for (const bool presolveOff : {true, false}) {
        sdptest::SdpProblem p = sdptest::s2();
        if (!presolveOff) p.cost = {{1, 1, 1, 2e5}, {1, 2, 2, 1.0}};  // one PSD cone, magnitudes 1 .. 2e5
        SimplexRun run(p.build());
        if (presolveOff) run.params.setGeneralInt(GenInt::Presolve, 0);
        InteriorFlowSdpIps flow;
        flow.configure(run.ctx());
        EXPECT_EQ(flow.scaling0.mode, 0) << presolveOff;
        EXPECT_EQ(flow.scaling1.mode, 0);
        EXPECT_EQ(flow.objectiveScaling.mode, 0);
        EXPECT_EQ(flow.shapeTest.enable, 0);
        EXPECT_EQ(flow.conePartition.enable, 0);
        EXPECT_EQ(flow.symmetryReduction.enable, 0);
        expectFlowSettings(run.params);
    }
    // The whole run with "Presolve" 0: both presolver-A passes get the flags -1.
    SimplexRun run(sdptest::s1().build());
    run.params.setGeneralInt(GenInt::Presolve, 0);
    InteriorFlowSdpIps flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(flow.fixedAndEmpty.optionFlags, -1);
    EXPECT_EQ(flow.equalityRounds.optionFlags, -1);
    expectFlowSettings(run.params);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(run.result->primal[1], -1.0, 1e-6);  // X = [[1, -1], [-1, 1]]
}

TEST(InteriorSdpFlow, AModelWithoutEntriesIsFullyPresolved) {
    sdptest::SdpProblem p;
    p.blocks = {{false, 2}};
    p.cost = {{0, 1, 1, 1.0}};
    SimplexRun run(p.build());
    InteriorFlowSdpIps flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_TRUE(run.hasLine("Model has been fully presolved."));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->interiorIterations, 0);
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_EQ(run.result->primal.size(), size_t(run.problem->numColumns() + run.problem->numRows()));
    expectFlowSettings(run.params);
}

// A driver that answers a scripted solution status; values stay zero.
class ScriptedDriver : public InteriorDriverPort {
public:
    explicit ScriptedDriver(int32_t status) : status_(status) {}
    int solve() override { return 0; }
    int32_t iterationCount() override { return 5; }
    int32_t modelSolverParam() override { return 0; }
    int32_t terminationCode() override { return status_ == InteriorSolutionStatus::NotAvailable ? 7 : 2; }
    int32_t solutionStatus() override { return status_; }
    void copyPrimal(double*) override {}
    void copyRowDuals(double*) override {}
    void releaseBuffers() override {}
    void releaseSolver() override {}

private:
    int32_t status_;
};

TEST(InteriorSdpFlow, RunsWithoutASolutionKeepTheirStatusAndTheModelsData) {
    const struct {
        int32_t solution, status;
    } rows[] = {{InteriorSolutionStatus::NotAvailable, ModelStatus::Unknown},
                {InteriorSolutionStatus::PrimalInfeasibleCertificate, ModelStatus::Infeasible},
                {InteriorSolutionStatus::DualInfeasibleCertificate, ModelStatus::Unbounded}};
    for (const auto& row : rows) {
        SimplexRun run(sdptest::s2().build());
        const std::unique_ptr<ProblemData> before = run.problem->clone();
        InteriorFlowSdpIps flow;
        flow.interiorDriver = [&](RunContext&) { return std::make_unique<ScriptedDriver>(row.solution); };
        static_cast<IModule&>(flow).backward(run.ctx());
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, row.status);
        // A run without a verdict is followed by one without presolve: both count.
        const bool undecided = row.status == ModelStatus::Unknown;
        EXPECT_EQ(run.result->interiorIterations, undecided ? 10 : 5);
        EXPECT_EQ(run.hasLine("The presolved model's run ended without a verdict; solving the model without presolve."),
                  undecided);
        EXPECT_EQ(run.ctx().params->intValue(kGeneralGroup, GenInt::Presolve), undecided ? 0 : -1);
        EXPECT_EQ(flow.appliedCount(), 0u);  // every stage restored
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_EQ(run.result->primal.size(), size_t(run.problem->numColumns() + run.problem->numRows()));
        EXPECT_EQ(std::vector<double>(run.problem->values(), run.problem->values() + run.problem->numNonzeros()),
                  std::vector<double>(before->values(), before->values() + before->numNonzeros()));
        EXPECT_EQ(run.hasLine("IPM failed to solve the problem."), row.status == ModelStatus::Unknown);
    }
}

// A driver that reports an optimal point whose column j holds 10 + j, and keeps the cone
// records of the model it was handed.
class NumberingDriver : public InteriorDriverPort {
public:
    NumberingDriver(const ProblemData& problem, std::vector<ColumnCone>& seen) : columns_(problem.numColumns()) {
        seen = dynamic_cast<const ConicProblemData&>(problem).columnCones;
    }
    int solve() override { return 0; }
    int32_t iterationCount() override { return 1; }
    int32_t modelSolverParam() override { return 0; }
    int32_t terminationCode() override { return 2; }
    int32_t solutionStatus() override { return InteriorSolutionStatus::Optimal; }
    void copyPrimal(double* x) override {
        for (int32_t j = 0; j < columns_; ++j) x[j] = 10.0 + j;
    }
    void copyRowDuals(double*) override {}
    void releaseBuffers() override {}
    void releaseSolver() override {}

private:
    int32_t columns_;
};

TEST(InteriorSdpFlow, TheSolverSeesEachMatrixByRowsAndTheSolutionComesBackInTheModelsOrder) {
    // s2 holds its 3 x 3 block by columns (entry (r, l) at column 2 + 3 l + r), as the SDPA
    // reader lays it out; "Presolve" 0 leaves the reorder as the only stage that moves columns.
    SimplexRun run(sdptest::s2().build());
    run.params.setGeneralInt(GenInt::Presolve, 0);
    const std::vector<ColumnCone> incoming = dynamic_cast<const ConicProblemData&>(*run.problem).columnCones;
    std::vector<ColumnCone> seen;
    InteriorFlowSdpIps flow;
    flow.interiorDriver = [&](RunContext& ctx) { return std::make_unique<NumberingDriver>(ctx.currentProblem(), seen); };
    static_cast<IModule&>(flow).backward(run.ctx());
    ASSERT_EQ(seen.size(), 11u);
    for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(seen[size_t(2 + k)], (ColumnCone{ConeKind::SymMatEntry, 0, k / 3, k % 3})) << k;
    EXPECT_EQ(dynamic_cast<const ConicProblemData&>(*run.problem).columnCones, incoming);
    ASSERT_TRUE(run.result);
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(run.result->primal[size_t(2 + 3 * l + r)], 12.0 + 3 * r + l) << r << l;
    EXPECT_EQ(flow.appliedCount(), 0u);
}

TEST(InteriorSdpFlow, TheConicObjectiveScalingRunsInTheChain) {
    // Objective magnitudes 0.5 .. 2e4: the automatic choice of the stage takes the conic
    // placeholder (unit factors); the solve is the unscaled one.
    sdptest::SdpProblem p = sdptest::s2();
    p.cost = {{0, 1, 1, 0.5}, {0, 2, 2, 2.0}, {1, 1, 1, 3.0}, {1, 1, 3, 0.5}, {1, 3, 3, 2e4}};
    SimplexRun run(p.build());
    InteriorFlowSdpIps flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(flow.objectiveScaling.mode, -1);
    EXPECT_NE(dynamic_cast<const ConicMatrixScaler*>(flow.objectiveScaling.scaler.get()), nullptr);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

// SDPLIB problems through the interface: optima (both objectives, to the README's digits), the
// infeasible one, and hinf1, which has no strictly feasible primal point: its objectives stay
// apart by more than the gap tolerance, so it ends near the optimum without being called
// optimal, both objectives within the README's five digits.
TEST(InteriorSdpFlow, SdplibThroughTheInterface) {
    apitest::HomeGuard home(apitest::installationHome().c_str());
    const struct {
        const char* file;
        const char* status;
        double optimum;
        double tolerance;  // relative, for both objectives
    } cases[] = {{"truss1.dat-s", "OPTIMAL", -8.999996e+00, 1e-6},
                 {"control1.dat-s", "OPTIMAL", 1.778463e+01, 1e-6},
                 {"hinf1.dat-s", "SUB-OPTIMAL", 2.0326e+00, 5e-5},
                 {"infd1.dat-s", "INFEASIBLE", 0.0, 0.0}};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("sdplib", cases));
    for (const auto& c : cases) {
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        Tvx_setIntParam(model, "NumThreads", 1);
        ASSERT_EQ(Tvx_readProb(model, (tarvexBenchFile("sdplib", c.file).c_str())), 0);
        EXPECT_EQ(Tvx_solveProb(model), 0) << c.file;
        char text[128] = {};
        Tvx_explainStatus(model, Tvx_getStatus(model), text);
        EXPECT_STREQ(text, c.status) << c.file;
        if (c.optimum != 0.0) {
            double primal = 0.0, dual = 0.0;
            ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &primal), 0);
            ASSERT_EQ(Tvx_getRealAttr(model, "DualObjVal", &dual), 0);
            EXPECT_NEAR(primal, c.optimum, c.tolerance * std::fabs(c.optimum)) << c.file;
            EXPECT_NEAR(dual, c.optimum, c.tolerance * std::fabs(c.optimum)) << c.file;
        }
        Tvx_freeMdl(&model);
    }
}

}  // namespace
