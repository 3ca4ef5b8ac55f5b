#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "SimplexTestSupport.h"
#include "solver/InteriorAlgorithmModule.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// What the scripted driver answers and what it saw.
struct DriverScript {
    int solveCode = 0;
    int32_t iterations = 17, solverKind = 0, termination = 1, solutionStatus = 0;
    std::vector<double> x{1.0, 2.0};
    std::vector<double> y{0.5};
    int fatalInSolve = 0;       // a TvxFatalError code raised by solve, 0 none
    int fatalInCopyPrimal = 0;  // the same for copyPrimal
    std::function<void()> throwInSolve;
    int buffersReleased = 0, solversReleased = 0, destroyed = 0;
};

class ScriptedDriver : public InteriorDriverPort {
public:
    explicit ScriptedDriver(DriverScript& s) : s_(s) {}
    ~ScriptedDriver() override { ++s_.destroyed; }
    int solve() override {
        if (s_.fatalInSolve) throw TvxFatalError("", "src/Ips/Fake", 1, s_.fatalInSolve);
        if (s_.throwInSolve) s_.throwInSolve();
        return s_.solveCode;
    }
    int32_t iterationCount() override { return s_.iterations; }
    int32_t modelSolverParam() override { return s_.solverKind; }
    int32_t terminationCode() override { return s_.termination; }
    int32_t solutionStatus() override { return s_.solutionStatus; }
    void copyPrimal(double* x) override {
        if (s_.fatalInCopyPrimal) throw TvxFatalError("", "src/Ips/Fake", 2, s_.fatalInCopyPrimal);
        std::copy(s_.x.begin(), s_.x.end(), x);
    }
    void copyRowDuals(double* y) override { std::copy(s_.y.begin(), s_.y.end(), y); }
    void releaseBuffers() override { ++s_.buffersReleased; }
    void releaseSolver() override { ++s_.solversReleased; }

private:
    DriverScript& s_;
};

InteriorAlgorithm scripted(DriverScript& s) {
    return InteriorAlgorithm([&s](RunContext&) { return std::make_unique<ScriptedDriver>(s); });
}

void expectReleasedOnce(const DriverScript& s) {
    EXPECT_EQ(s.buffersReleased, 1);
    EXPECT_EQ(s.solversReleased, 1);
    EXPECT_EQ(s.destroyed, 1);
}

// min x0 + 2 x1, 1 <= x0 + x1 <= 5, both in [0, 10].
std::unique_ptr<ProblemData> smallLp() { return oneRow(1.0, 5.0).linear(); }
std::unique_ptr<ProblemData> smallQp() { return oneRow(1.0, 5.0).quadratic({2.0, 2.0}, {0, 1, 2}, {0, 1}); }

TEST(InteriorAlgorithm, SolutionStatusSetsStatusAndCopiesWhatItAllows) {
    struct Case {
        int32_t solution, status;
        bool primal, dual;
    } cases[] = {{0, ModelStatus::Optimal, true, true},        {1, ModelStatus::SubOptimal, true, true},
                 {2, ModelStatus::Infeasible, false, false},   {3, ModelStatus::Unbounded, false, false},
                 {4, ModelStatus::Terminated, false, false},   {5, ModelStatus::Terminated, false, false},
                 {6, ModelStatus::Terminated, false, false},   {7, ModelStatus::Terminated, true, false},
                 {8, ModelStatus::Terminated, false, true},    {42, ModelStatus::Terminated, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solution);
        SimplexRun run(smallLp());
        const auto slack = makeSlackBasisResult(*run.problem, run.params);
        DriverScript s;
        s.solutionStatus = c.solution;
        scripted(s).backward(run.ctx());
        const ModelResult& r = *run.result;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.interiorIterations, 17);
        if (c.primal) {
            EXPECT_EQ(r.primal, (std::vector<double>{1.0, 2.0, 3.0}));  // values, then A x
        } else {
            EXPECT_EQ(r.primal, slack->primal);
        }
        if (c.dual) {
            EXPECT_EQ(r.dual, (std::vector<double>{0.5, 1.5, 0.5}));  // c - Aᵀy, then y
        } else {
            EXPECT_EQ(r.dual, slack->dual);
        }
        expectReleasedOnce(s);
    }
}

TEST(InteriorAlgorithm, QuadraticReducedCostsCarryQx) {
    SimplexRun run(smallQp());
    DriverScript s;
    scripted(s).backward(run.ctx());
    // d = c - Aᵀy + Q x with Q = diag(2, 2), x = (1, 2), y = 0.5.
    EXPECT_EQ(run.result->dual, (std::vector<double>{2.5, 5.5, 0.5}));
}

TEST(InteriorAlgorithm, TerminationsRaiseAfterTheResultIsWritten) {
    struct Case {
        int32_t termination, solverKind;
        int expectedCode;  // 0: no exception
    } cases[] = {{9, 0, -9002}, {10, 2, -9001}, {11, 0, -9501}, {6, 0, -9000}, {6, 2, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.termination * 10 + c.solverKind);
        SimplexRun run(smallLp());
        DriverScript s;
        s.termination = c.termination;
        s.solverKind = c.solverKind;
        int code = 0;
        try {
            scripted(s).backward(run.ctx());
        } catch (const SolverBaseException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.expectedCode);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
        EXPECT_EQ(run.result->primal[0], 1.0);
        expectReleasedOnce(s);
    }
}

TEST(InteriorAlgorithm, ConcurrentStopSurvivesCopy) {
    ConOptimizationTeminationException original;
    ConOptimizationTeminationException copy(original);
    EXPECT_EQ(copy.code(), -9501);
    EXPECT_STREQ(copy.what(), original.what());
}

TEST(InteriorAlgorithm, MethodOutOfRangeIsFatalAtItsLine) {
    SimplexRun run(smallLp());
    run.params.intDef(kInteriorGroup, IpmInt::Method).value = 6;
    DriverScript s;
    try {
        scripted(s).backward(run.ctx());
        FAIL() << "no fatal error";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.line(), 266);
        EXPECT_EQ(e.file(), "src/Solver/InteriorAlgorithm");
        EXPECT_EQ(e.message(), "");
    }
    EXPECT_EQ(s.destroyed, 0);
}

TEST(InteriorAlgorithm, NoColumnsLeavesTheResultAlone) {
    fixtures::LinearParts parts;
    parts.m = 1;
    parts.rowLower = {0.0};
    parts.rowUpper = {1.0};
    SimplexRun run(parts.linear());
    ModelResult& before = run.makeResult(ModelStatus::Infeasible);
    DriverScript s;
    scripted(s).backward(run.ctx());
    EXPECT_EQ(run.result.get(), &before);
    EXPECT_EQ(before.status, ModelStatus::Infeasible);
    EXPECT_EQ(s.destroyed, 0);
}

TEST(InteriorAlgorithm, FatalErrorsOfNonLinearModelsBecomeSolverExceptions) {
    struct Case {
        int fatal, code, subCode;
        std::string message;
    } cases[] = {{-8003, -20000, 8003, "IPS general error: code <-8003>.\n"},
                 {-10005, -20000, 5, "IPS general error: code <-10005>.\n"},
                 {-2, -2, 0, "No memory."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fatal);
        SimplexRun run(smallQp());
        DriverScript s;
        s.fatalInSolve = c.fatal;
        try {
            scripted(s).backward(run.ctx());
            FAIL() << "no exception";
        } catch (const SolverBaseException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.subCode(), c.subCode);
            EXPECT_EQ(e.what(), c.message);
        }
        expectReleasedOnce(s);
    }
}

TEST(InteriorAlgorithm, FailureCodeOfSolveOnlyMattersForNonLinearModels) {
    DriverScript s;
    s.solveCode = -2;
    SimplexRun qp(smallQp());
    EXPECT_THROW(scripted(s).backward(qp.ctx()), NoMemoryException);
    expectReleasedOnce(s);
    DriverScript t;
    t.solveCode = -2;
    SimplexRun lp(smallLp());
    scripted(t).backward(lp.ctx());
    EXPECT_EQ(lp.result->status, ModelStatus::Optimal);
}

TEST(InteriorAlgorithm, FatalErrorOnLinearModelLeavesFreshFailedResult) {
    // Failure inside solve: the optimal result from before must not survive.
    SimplexRun run(smallLp());
    ModelResult& stale = run.makeResult(ModelStatus::Optimal);
    stale.primal = {4.0, 0.0, 4.0};
    DriverScript s;
    s.fatalInSolve = -8003;
    scripted(s).backward(run.ctx());
    const auto slack = makeSlackBasisResult(*run.problem, run.params);
    EXPECT_EQ(run.result->status, ModelStatus::Terminated);
    EXPECT_EQ(run.result->primal, slack->primal);
    EXPECT_EQ(run.result->interiorIterations, 0);
    expectReleasedOnce(s);

    // Failure while copying: the half-written solution goes, the termination still counts.
    SimplexRun late(smallLp());
    DriverScript t;
    t.fatalInCopyPrimal = -1;
    t.termination = 10;
    EXPECT_THROW(scripted(t).backward(late.ctx()), TimeLimitException);
    EXPECT_EQ(late.result->status, ModelStatus::Terminated);
    EXPECT_EQ(late.result->primal, slack->primal);
    EXPECT_EQ(late.result->interiorIterations, 17);
    expectReleasedOnce(t);
}

TEST(InteriorAlgorithm, OtherFailuresAreMappedAndReleaseTheDriver) {
    struct Case {
        std::function<void()> raise;
        int code;
    } cases[] = {{[] { throw std::bad_alloc(); }, -2},
                 {[] { throw std::runtime_error("x"); }, -1},
                 {[] { throw TvxResult(-7); }, -1},
                 {[] { throw CtrlCException(); }, -9002}};
    for (const Case& c : cases) {
        SimplexRun run(smallLp());
        DriverScript s;
        s.throwInSolve = c.raise;
        int code = 0;
        try {
            scripted(s).backward(run.ctx());
        } catch (const SolverBaseException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        expectReleasedOnce(s);
    }
}

TEST(InteriorAlgorithm, RealDriverRunsOnASmallLp) {
    SimplexRun run(smallLp());
    InteriorAlgorithm module;
    module.backward(run.ctx());
    ASSERT_TRUE(run.result);
    if (run.result->status == ModelStatus::Optimal) {
        EXPECT_NEAR(run.result->primal[0], 1.0, 1e-6);
        EXPECT_NEAR(run.result->primal[1], 0.0, 1e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// Final clean-ups

struct CleanUpCase {
    bool conic;
    int32_t before;
    bool withinTolerances;
    int32_t after;
    bool objective;
};

TEST(InteriorFinalCleanUp, StatusByToleranceTest) {
    const CleanUpCase cases[] = {
        {false, ModelStatus::Unknown, false, ModelStatus::SubOptimal, true},
        {false, ModelStatus::Unknown, true, ModelStatus::Optimal, true},
        {false, ModelStatus::Optimal, false, ModelStatus::Optimal, true},
        {false, ModelStatus::SubOptimal, true, ModelStatus::SubOptimal, true},
        {false, ModelStatus::Infeasible, true, ModelStatus::Infeasible, false},
        {true, ModelStatus::Unknown, false, ModelStatus::Unknown, false},
        {true, ModelStatus::Unknown, true, ModelStatus::Optimal, true},
        {true, ModelStatus::SubOptimal, true, ModelStatus::Optimal, true},
        {true, ModelStatus::SubOptimal, false, ModelStatus::SubOptimal, true},
    };
    for (const CleanUpCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.conic) + "/" + std::to_string(c.before) + "/" +
                     std::to_string(c.withinTolerances));
        SimplexRun run(smallLp());
        ModelResult& r = run.makeResult(c.before);
        // x = (1, 0) at the optimum with y = 1, d = (0, 1); the violating form breaks the row.
        r.primal = {1.0, 0.0, c.withinTolerances ? 1.0 : 0.0};
        r.dual = {0.0, 1.0, 1.0};
        if (!c.withinTolerances && c.conic) r.primal = {0.5, 0.0, 0.5};
        r.primalObjective = -123.0;
        if (c.conic) FinalCleanUpConic().backward(run.ctx());
        else FinalCleanUpQuadratic().backward(run.ctx());
        EXPECT_EQ(r.status, c.after);
        EXPECT_EQ(r.primalObjective != -123.0, c.objective);
        if (c.before != ModelStatus::Infeasible) {
            EXPECT_EQ(r.basis[0], BasisStatus::Superbasic);
            EXPECT_EQ(r.basis[1], BasisStatus::AtLower);
        }
    }
}

// A point within the tolerances leaves the clean-up as it came, though its row misses the
// side alone by more than the tolerance: moving it onto the side would shift the reduced
// cost of its free column through Q past the dual tolerance.
TEST(InteriorFinalCleanUp, APointWithinTheTolerancesIsNotMoved) {
    // min x0² + x0 x1 + x1² with x0 + 100 x2 = 0, x0 in [-100, 100], x1 free, x2 fixed at
    // 0.1: x0 = -10, x1 = 5, y = -15. The point misses the row by 3e-6, 2.7e-7 of 1 + the
    // fixed term 10 as the tolerance counts it.
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 1;
    p.objective = {0.0, 0.0, 0.0};
    p.columnLower = {-100.0, -fixtures::kInf, 0.1};
    p.columnUpper = {100.0, fixtures::kInf, 0.1};
    p.rowLower = p.rowUpper = {0.0};
    p.starts = {0, 1, 1, 2};
    p.rows = {0, 0};
    p.values = {1.0, 100.0};
    SimplexRun run(p.quadratic({2.0, 1.0, 1.0, 2.0}, {0, 2, 4, 4}, {0, 1, 0, 1}));
    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    const double x0 = -10.0 + 3e-6, x1 = -x0 / 2.0;
    const std::vector<double> x{x0, x1, 0.1};
    std::copy(x.begin(), x.end(), r.primal.begin());
    r.computeRowActivities(*run.problem);
    r.dual[3] = 2.0 * x0 + x1;
    r.computeReducedCosts(*run.problem);
    const certcheck::Verdict within = certcheck::pointWithinTolerance(certcheck::fromProblemData(*run.problem), x, 1e-6);
    ASSERT_TRUE(within.holds) << within.why;

    FinalCleanUpQuadratic().backward(run.ctx());
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_EQ(std::vector<double>(r.primal.begin(), r.primal.begin() + 3), x);
    // The free column's reduced cost x0 + 2 x1 is 0 at the point.
    EXPECT_LE(std::fabs(r.dual[1]), 1e-9);
}

}  // namespace
