// The interior-point SDP solver's iterations: the primal-dual and the homogeneous self-dual
// runs on small SDPs with known optima, their ends (start checks, exhausted factorisations,
// feasibility problems, limits, Ctrl-C, certificates, lack of progress) and the model profile
// with its presets.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "IpmTestSupport.h"
#include "SdpTestSupport.h"
#include "SdplibSupport.h"
#include "core/RunControl.h"
#include "ipm/model/TvxSdpIpsLinSys.h"

using namespace Tarvo;
using ipmtest::expectFatal;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// S3: min X11 + X22 s.t. X12 + X21 = 2, X psd (optimum 2 at X = [[1, 1], [1, 1]], y = 1).
SdpProblem s3() {
    SdpProblem p;
    p.blocks = {{true, 2}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}};
    p.constraints = {{{0, 1, 2, 1.0}}};
    p.rhs = {2.0};
    return p;
}

// A loaded solver of the problem with the formulation of "Ips/Solver/Type" (2 primal-dual,
// 3 self-dual), its start computed.
struct Solve {
    SdpRun run;
    TvxSdpIps& s;
    explicit Solve(SdpProblem p, int32_t type = 2, const TvxSolverFactory& factory = builtInSolverFactory())
        : run(p.build(), 7, factory), s(start(run, type)) {}
    static TvxSdpIps& start(SdpRun& run, int32_t type) {
        run.setInt("Ips/Solver/Type", type);
        run.setInt("Ips/Solver/NumThreads", 1);
        EXPECT_EQ(run.load(0), 0);
        TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
        EXPECT_EQ(s.computeStart(), 0);
        return s;
    }
    int iterate() {
        run.text.str("");
        return s.iterate();
    }
    std::string text() const { return run.output(); }
};

// ---- Primal-dual -------------------------------------------------------------------------

TEST(SdpPrimalDual, SolvesS3AndItsSummaryHandsOverTheSolution) {
    Solve r(s3());
    EXPECT_EQ(r.iterate(), 0);
    EXPECT_TRUE(contains(r.text(), "BGN primal-dual SDP IPM with 1 threads.\n")) << r.text();
    // Its iterate ends with both its complementarity and its objective gap about the gap
    // tolerance: the early-stop phase's predicted point meets them and ends the run.
    EXPECT_FALSE(contains(r.text(), "Done.\n")) << r.text();
    EXPECT_TRUE(contains(r.text(), "Terminate at early stop phase.\n")) << r.text();
    EXPECT_EQ(r.s.terminationCode, kTermOptimal);
    EXPECT_EQ(r.s.resultClass, ENM_SOL_STATUS_OPTIMAL);
    EXPECT_NEAR(r.s.primalObjective, 2.0, 1e-6);
    EXPECT_NEAR(r.s.dualObjective, 2.0, 1e-6);
    EXPECT_NEAR(r.s.y[1], 1.0, 1e-6);
    for (int32_t k = 0; k < 4; ++k) EXPECT_NEAR(r.s.X.blocks[1].data[k], 1.0, 1e-6);
    EXPECT_TRUE(contains(r.text(), " - DIMACS             : ")) << r.text();
}

TEST(SdpIterations, EachBodyHoldsTheMatricesItUsesAndGivesThemBackBeforeTheHandOver) {
    for (int32_t type : {2, 3}) {
        Solve r(s3(), type);
        const bool primalDual = type == 2;
        // The primal-dual corrector's K shares the trial primal point and its dZ1 the third
        // scratch matrix: of the further matrices only Zi.
        EXPECT_NE(r.s.extraWorkMatrices[0].blocks, nullptr) << type;
        for (int32_t k : {1, 2}) EXPECT_EQ(r.s.extraWorkMatrices[k].blocks == nullptr, primalDual) << type;
        EXPECT_EQ(r.s.dX1 == r.s.trialX, primalDual) << type;
        EXPECT_EQ(r.s.dZ1 == r.s.scratch[2], primalDual) << type;
        EXPECT_EQ(r.iterate(), 0);
        EXPECT_EQ(r.s.terminationCode, kTermOptimal) << type;
        EXPECT_NEAR(r.s.primalObjective, 2.0, 1e-6) << type;
        // After the summary: the first work matrix (its measures) and the point stay, the
        // rest and the Schur matrix are gone, and the run cannot be resumed.
        EXPECT_NE(r.s.workMatrices[0].blocks, nullptr) << type;
        EXPECT_NE(r.s.X.blocks, nullptr) << type;
        for (int32_t k = 1; k < 6; ++k) EXPECT_EQ(r.s.workMatrices[k].blocks, nullptr) << type << " " << k;
        for (const SdpBlockStructure* w : {&r.s.extraWorkMatrices[0], &r.s.extraWorkMatrices[1], &r.s.bestX,
                                           &r.s.inverseFactorZ, &r.s.ownScratch})
            EXPECT_EQ(w->blocks, nullptr) << type;
        EXPECT_EQ(r.s.schurData, nullptr) << type;
        expectFatal([&] { r.s.resume(); }, kTvxSdpBaseUnit, 0, -1);
    }
}

TEST(SdpPrimalDual, EndsOfTheRun) {
    {
        // Z not positive definite at the start: the summary still runs.
        Solve r(s3());
        sdpMatIdentity(r.s.Z);
        sdpMatScale(r.s.Z, -1.0);
        EXPECT_EQ(r.iterate(), 0);
        EXPECT_TRUE(contains(r.text(), "S was singular!\n")) << r.text();
        EXPECT_TRUE(contains(r.text(), "Terminated.\n"));
        EXPECT_EQ(r.s.terminationCode, kTermNumerical);
        EXPECT_EQ(r.s.status, kSdpZSingular);
    }
    {
        // C = 0: a pure primal feasibility problem, stopped once primal feasible.
        SdpProblem p = s3();
        p.cost.clear();
        Solve r(p);
        EXPECT_EQ(r.iterate(), 0);
        EXPECT_TRUE(contains(r.text(), "This is a pure primal feasibility problem.\n")) << r.text();
        EXPECT_TRUE(contains(r.text(), "Got primal feasibility, so stopping.\n")) << r.text();
        EXPECT_EQ(r.s.terminationCode, kTermOptimal);
        EXPECT_EQ(r.s.resultClass, ENM_SOL_STATUS_OPTIMAL);  // the summary's class of an optimal end
        EXPECT_TRUE(contains(r.text(), "(Primal feasible) New best solution")) << r.text();
    }
    {
        // An iteration limit of 0 still runs the first iteration.
        Solve r(sdptest::s2());
        r.s.sdpParams.maxIterations = 0;
        EXPECT_EQ(r.iterate(), 0);
        EXPECT_TRUE(contains(r.text(), "Maximum iterations reached. \n")) << r.text();
        EXPECT_EQ(r.s.terminationCode, kTermIterationLimit);
        EXPECT_EQ(r.s.iterations, 1);
    }
    {
        // Ctrl-C pressed: the next iteration ends the run.
        Solve r(sdptest::s2());
        CtrlCHandler handler;
        handler.install();
        onCtrlCSignal(SIGINT);
        EXPECT_EQ(r.iterate(), 0);
        handler.restore();
        resetCtrlCCount();
        EXPECT_TRUE(contains(r.text(), "CTRL-C captured. \n")) << r.text();
        EXPECT_EQ(r.s.terminationCode, kTermCtrlC);
    }
}

// An interior-point solver whose dense factorisations all fail, noting the methods tried.
class FailingIps : public TvxSdpIps {
public:
    explicit FailingIps(TvxIpsContext* ctx) : TvxSdpIps(ctx) {}
    int32_t factorDenseSchur(SdpSchurSystem&, int32_t method, int32_t& info) override {
        tried().push_back(method);
        info = 1;
        return 0;
    }
    static std::vector<int32_t>& tried() {
        static std::vector<int32_t> list;
        return list;
    }
};

int createFailing(TvxIpsBase** out, TvxIpsContext* ctx) {
    FailingIps* solver = nullptr;
    const int code = createObject(&solver, ctx);
    *out = solver;
    if (code == 0) solver->status = 0;
    return code;
}

TEST(SdpPrimalDual, AFactorisationThatAlwaysFailsTriesEveryMethodThenGivesUp) {
    TvxSolverFactory factory = builtInSolverFactory();
    factory.set(TvxSolverKind::SdpIps, createFailing);
    Solve r(s3(), 2, factory);
    r.s.sdpParams.resetToDefaults();  // the record at its defaults, not the profile's presets
    FailingIps::tried().clear();
    EXPECT_EQ(r.iterate(), kSdpSchurGivenUp);
    EXPECT_EQ(FailingIps::tried(), (std::vector<int32_t>{0, 1, 1, 1, 3, 3, 4}));
    EXPECT_TRUE(contains(r.text(), "Factorization of the system matrix failed, giving up. \n")) << r.text();
    EXPECT_EQ(r.s.terminationCode, kTermNumerical);
    EXPECT_EQ(r.s.status, kSdpSchurGivenUp);
}

// An interior-point solver whose trial points never have a Cholesky factor (the start's X and
// Z still do): every step is cut until the positive definite search gives up.
class IndefiniteStepsIps : public TvxSdpIps {
public:
    explicit IndefiniteStepsIps(TvxIpsContext* ctx) : TvxSdpIps(ctx) {}
    int32_t factorTrialPoint(SdpBlockStructure&) override {
        ++calls();
        return 1;
    }
    static int32_t& calls() {
        static int32_t count = 0;
        return count;
    }
};

int createIndefiniteSteps(TvxIpsBase** out, TvxIpsContext* ctx) {
    IndefiniteStepsIps* solver = nullptr;
    const int code = createObject(&solver, ctx);
    *out = solver;
    if (code == 0) solver->status = 0;
    return code;
}

TEST(SdpIterations, AStepWithoutAPositiveDefinitePointEndsTheRunThroughTheSummary) {
    // Both formulations cut the step 100 (primal-dual) or 101 (self-dual) times, then end with
    // the factorisation failure of that side, termination 7, and the summary's lines.
    struct Case {
        int32_t type;
        int32_t status;
        int32_t cuts;
        const char* gaveUp;
    };
    for (const Case& c : {Case{2, kSdpXSingular, 101, "1. eigsearch missed! Adjusting alphad; iter=100.\n"},
                          Case{3, kSdpZSingular, 102, "Tvx_sdp_chol: Failed to find a step-size in dual space!\n"}}) {
        TvxSolverFactory factory = builtInSolverFactory();
        factory.set(TvxSolverKind::SdpIps, createIndefiniteSteps);
        Solve r(sdptest::s2(), c.type, factory);
        IndefiniteStepsIps::calls() = 0;
        EXPECT_EQ(r.iterate(), c.status) << c.type;
        const std::string text = r.text();
        EXPECT_TRUE(contains(text, c.gaveUp)) << text;
        EXPECT_TRUE(contains(text, "Tvx_cholnv: Factorization of the system matrix failed!\n")) << text;
        EXPECT_TRUE(contains(text, "Terminated.\n")) << text;
        EXPECT_EQ(r.s.terminationCode, kTermNumerical);
        EXPECT_EQ(r.s.status, c.status);
        EXPECT_EQ(r.s.iterations, 0);  // no step was taken
        // Every cut tried a factor (the self-dual search skips it where tau or kappa fail).
        EXPECT_GE(IndefiniteStepsIps::calls(), c.cuts - 1) << c.type;
        EXPECT_LE(IndefiniteStepsIps::calls(), c.cuts) << c.type;
    }
}

// ---- Self-dual ---------------------------------------------------------------------------

TEST(SdpSelfDual, SolvesS3) {
    Solve r(s3(), 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.iterate(), 0);
    // Nothing on standard output: the sparsity line goes to the messenger like the rest.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.text().rfind("<IPS   >: Sparsity level = 1\n", 0), 0u) << r.text();
    EXPECT_TRUE(contains(r.text(), "BGN self-dual SDP IPM.\n")) << r.text();
    EXPECT_EQ(r.s.terminationCode, kTermOptimal);
    EXPECT_NEAR(r.s.primalObjective, 2.0, 1e-6);
    EXPECT_NEAR(r.s.dualObjective, 2.0, 1e-6);
    EXPECT_NEAR(r.s.y[1], 1.0, 1e-5);  // the point divided by tau
    EXPECT_EQ(r.s.tau, 1.0);
}

TEST(SdpSelfDual, CertifiesAnInfeasibleProblemAndGivesUpWithoutProgress) {
    {
        // X11 = -1 with X psd: no primal point; y certifies it.
        SdpProblem p;
        p.blocks = {{true, 2}};
        p.cost = {{0, 2, 2, 1.0}};
        p.constraints = {{{0, 1, 1, 1.0}}};
        p.rhs = {-1.0};
        Solve r(p, 3);
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.iterate(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(r.text(), "Declaring primal infeasibility.\n")) << r.text();
        EXPECT_EQ(r.s.terminationCode, kTermInfeasible);
        EXPECT_EQ(r.s.resultClass, ENM_SOL_STATUS_PRIM_INFEAS_CER);
    }
    {
        // Tolerances no point reaches: the run gives up without progress (termination 8).
        Solve r(sdptest::s2(), 3);
        r.s.sdpParams.primalFeasTol = r.s.sdpParams.dualFeasTol = r.s.sdpParams.gapFeasTol = 1e-20;
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.iterate(), 0);
        testing::internal::GetCapturedStdout();
        const std::string text = r.text();
        EXPECT_TRUE(contains(text, "Lack of progress. Giving up!\n") || contains(text, "Halting at primal space.\n") ||
                    contains(text, "Halting at dual space.\n") || contains(text, "Line search failed.\n"))
            << text;
        EXPECT_EQ(r.s.terminationCode, kTermSlowConvergence);
    }
}

TEST(SdpIterations, S1AndS2ByBothIterationsAgree) {
    for (const SdpProblem& p : {sdptest::s1(), sdptest::s2()}) {
        double objective[2] = {0.0, 0.0};
        for (int32_t type : {2, 3}) {
            Solve r(p, type);
            testing::internal::CaptureStdout();
            EXPECT_EQ(r.iterate(), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(r.s.terminationCode, kTermOptimal) << type << r.text();
            EXPECT_NEAR(r.s.primalObjective, r.s.dualObjective, 1e-6 * (1.0 + std::fabs(r.s.primalObjective)));
            objective[type - 2] = r.s.primalObjective;
            // The interior iterates stay in the cone: no eigenvalue measure in the summary.
            EXPECT_TRUE(contains(r.text(), " - DIMACS             : ")) << r.text();
            const size_t at = r.text().find(" - DIMACS             : ") + 24;
            const std::string dimacs = r.text().substr(at, r.text().find('\n', at) - at);
            double e[6];
            ASSERT_EQ(std::sscanf(dimacs.c_str(), "%lf %lf %lf %lf %lf %lf", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]), 6);
            EXPECT_EQ(e[1], 0.0);
            EXPECT_EQ(e[3], 0.0);
            EXPECT_LE(e[0], 1e-6);
            EXPECT_LE(e[2], 1e-6);
        }
        EXPECT_NEAR(objective[0], objective[1], 1e-6 * (1.0 + std::fabs(objective[0])));
    }
    Solve s1(sdptest::s1());
    s1.iterate();
    EXPECT_NEAR(s1.s.primalObjective, -2.0, 1e-6);
}

// ---- Sparse Schur matrix ------------------------------------------------------------------

TEST(SdpPrimalDual, ASparseSchurMatrixGivesTheDenseOnesOptimum) {
    // truss2 (58 constraints over 33 small blocks): its Schur matrix held as a sparse pattern
    // (forced) and factorised by the linear system's sparse solver, against the dense storage.
    double objective[2] = {0.0, 0.0};
    for (int32_t level : {0, 1}) {
        SdpRun run(sdptest::readSdpaProblem(sdptest::sdplibFile("truss2.dat-s")), 6);
        run.setInt("Ips/Solver/NumThreads", 1);
        ASSERT_EQ(run.load(0), 0);
        TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
        ASSERT_EQ(s.computeStart(), 0);
        s.sdpParams.sparsityLevel = level;
        run.text.str("");
        EXPECT_EQ(s.iterate(), 0);
        const std::string text = run.output();
        if (level == 1) {
            EXPECT_TRUE(contains(text, "Started forming the structure of the SC matrix.\n")) << text;
            EXPECT_TRUE(contains(text, "Sparse solver analysis status: 10002\n")) << text;
            EXPECT_TRUE(contains(text, "Sparse solver factorization status: 10002\n")) << text;
        }
        EXPECT_EQ(s.terminationCode, kTermOptimal) << level;
        objective[level] = s.primalObjective;
    }
    EXPECT_NEAR(objective[0], -1.233804e+02, 1e-6 * 123.4);
    EXPECT_NEAR(objective[1], objective[0], 1e-6 * 123.4);
}

// ---- Model profile -----------------------------------------------------------------------

TEST(SdpProfile, PresetsByShape) {
    {
        // No dense block: "Null SD objective" and the presets of a model without one.
        SdpProblem p;
        p.blocks = {{false, 2}};
        p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}};
        p.constraints = {{{0, 1, 1, 1.0}, {0, 2, 2, 1.0}}};
        p.rhs = {1.0};
        Solve r(p);
        r.run.text.str("");
        ASSERT_EQ(r.s.profileSdpModel(), 0);
        EXPECT_TRUE(contains(r.text(), "   - Null SD objective.\n")) << r.text();
        const TvxSdpIpsParams& q = r.s.sdpParams;
        EXPECT_EQ(q.gapType, -1);
        EXPECT_EQ(q.perturbation, 2);
        EXPECT_EQ(q.scaling, 1);
        EXPECT_EQ(q.useTrmm, 0);
        EXPECT_EQ(q.denseFactorMethod, 1);
    }
    {
        // One cone of order 400 with 200 constraints: the aggressive preset, which keeps TRMM.
        SdpProblem p;
        p.blocks = {{true, 400}};
        p.cost = {{0, 1, 1, 1.0}, {0, 1, 2, 0.5}};
        for (int32_t i = 1; i <= 200; ++i) {
            p.constraints.push_back({{0, i, i, 1.0}});
            p.rhs.push_back(1.0);
        }
        Solve r(p);
        ASSERT_EQ(r.s.profileSdpModel(), 0);
        const TvxSdpIpsParams& q = r.s.sdpParams;
        EXPECT_EQ(q.gapType, -1);
        EXPECT_EQ(q.perturbation, 2);
        EXPECT_EQ(q.scaling, 1);
        EXPECT_EQ(q.correctorPrimalResidual, 1);
        EXPECT_EQ(q.useTrmm, 1);
        EXPECT_EQ(q.denseFactorMethod, 1);
        r.s.problemClass = 9;
        expectFatal([&] { r.s.profileSdpModel(); }, kTvxSdpIpsUnit, 0, -1);
    }
    {
        // The self-dual formulation runs with the record's defaults: no profile.
        Solve r(s3(), 3);
        r.run.text.str("");
        EXPECT_EQ(r.s.printProfile(), 0);
        EXPECT_EQ(r.text(), "");
    }
}

}  // namespace
