// The first-order solvers of linear models through the interior-point driver: semi-smooth
// Newton ("IPM/Method" 3), idiot crash (1) and Douglas-Rachford splitting (2), and the metric
// clipping with its one-dimensional k-means.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxFirstOrderLinear.h"

using namespace Tarvo;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The groups of the lines of a text that match a pattern (group 0 the whole match).
std::vector<std::vector<std::string>> linesMatching(const std::string& text, const std::regex& pattern) {
    std::vector<std::vector<std::string>> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, pattern)) continue;
        found.emplace_back(m.begin(), m.end());
    }
    return found;
}

constexpr double kInf = 1e300;

// L1: min -x1 - x2 s.t. x1 + 2 x2 + s1 = 4, 3 x1 + x2 + s2 = 6, all >= 0 (optimum -2.8 at
// x = (1.6, 1.2), duals (-0.4, -0.2)).
std::unique_ptr<ProblemData> l1() {
    const double c[] = {-1.0, -1.0, 0.0, 0.0}, lower[] = {0, 0, 0, 0}, upper[] = {kInf, kInf, kInf, kInf};
    const double rhs[] = {4.0, 6.0};
    const double values[] = {1.0, 3.0, 2.0, 1.0, 1.0, 1.0};
    const int32_t starts[] = {0, 2, 4, 5, 6}, rows[] = {0, 1, 0, 1, 0, 1};
    return std::make_unique<ProblemData>(4, 2, c, upper, lower, rhs, rhs, 6, values, starts, rows, 0.0);
}

std::unique_ptr<ProblemData> netlib(const std::string& name) {
    return readMpsProblemData(tarvexBenchFile("netlib", name + ".mps.gz"));
}

// A driver run of one "IPM/Method" with the messenger's output collected from `level` on.
struct FirstOrderRun {
    ipmtest::DriverRun run;
    std::ostringstream text;
    FirstOrderRun(std::unique_ptr<ProblemData> p, int32_t method, int32_t level = 7,
                  const TvxSolverFactory& factory = builtInSolverFactory())
        : run(std::move(p)) {
        run.params.setInt(kInteriorGroup, IpmInt::Method, method);
        run.build(factory);
        TvxMessageStream* sink = nullptr;
        EXPECT_EQ(run.driver->messenger().addStreamSink("capture", level, &sink), 0);
        sink->setStream(&text);
    }
    TvxIpsDriver& driver() { return *run.driver; }
    int solve() { return driver().solve(); }
    // The parameter choice and the load only (the solver then waits for its start).
    void load() {
        ASSERT_EQ(driver().setParamsV3(), 0);
        ASSERT_EQ(driver().loadModel(), 0);
    }
    // Start and main loop of a loaded solver.
    int startAndRun() {
        TvxIpsBase& s = *driver().solver();
        EXPECT_EQ(s.computeStart(), 0);
        return s.iterate();
    }
    std::vector<double> primal() {
        std::vector<double> x(size_t(run.problem->numColumns()), 0.0);
        (void)driver().copyPrimal(x.data());
        return x;
    }
    std::vector<double> dual() {
        std::vector<double> y(size_t(run.problem->numRows()), 0.0);
        (void)driver().copyDual(y.data());
        return y;
    }
    double objective() {
        const std::vector<double> x = primal();
        double sum = 0.0;
        for (size_t j = 0; j < x.size(); ++j) sum += run.problem->objective()[j] * x[j];
        return sum;
    }
    TvxIpsModelLinear& model() { return dynamic_cast<TvxIpsModelLinear&>(*driver().solver()->modelHolder->model); }
    std::string output() const { return text.str(); }
};

// A linear system that hands its solves to the system it replaced (with the diagonals
// it was given) and fails on demand: every solve after the first `failFrom`, or every solve
// after the first `reformFailsAfter` that follows a request to form the matrix again. It keeps
// what it saw.
class FailingLinSys : public TvxIpsLinSys {
public:
    explicit FailingLinSys(TvxIpsLinSys* inner) : inner_(inner) {}
    int solve(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status,
              int32_t refine) override {
        ++solves;
        if (primalDiagonals.empty() && upperLeftDiag) primalDiagonals.assign(upperLeftDiag, upperLeftDiag + n);
        if (rightHandSides.empty()) rightHandSides.assign(rhs, rhs + n + m);
        const bool reform = formed == 0;
        formed = factorised = 1;
        if ((failFrom >= 0 && solves > failFrom) || (reformFailsAfter >= 0 && reform && solves > reformFailsAfter)) {
            *status = -8003;
            return 0;
        }
        if (!inner_->initialised)
            if (const int code = inner_->initialize(ctx)) return code;
        if (reform) inner_->formed = inner_->factorised = 0;
        inner_->upperLeftDiag = upperLeftDiag;
        inner_->lowerRightDiag = lowerRightDiag;
        return inner_->solve(ctx, rhs, count, sol, status, refine);
    }
    int32_t n = 0, m = 0;
    int failFrom = -1;
    int reformFailsAfter = -1;
    int solves = 0;
    std::vector<double> primalDiagonals, rightHandSides;

private:
    TvxIpsLinSys* inner_;
};

// Puts a failing system in place of the loaded solver's current one for the lifetime of the
// guard.
struct FailingSystemGuard {
    explicit FailingSystemGuard(TvxIpsBase& solver) : holder(solver.linSysHolder) {
        original = holder->items[holder->approach];
        fake = std::make_unique<FailingLinSys>(original);
        const auto& model = dynamic_cast<const TvxIpsModel&>(*solver.modelHolder->model);
        fake->n = model.n;
        fake->m = model.m;
        holder->items[holder->approach] = fake.get();
    }
    ~FailingSystemGuard() { holder->items[holder->approach] = original; }
    TvxIpsLinSysHolder* holder;
    TvxIpsLinSys* original;
    std::unique_ptr<FailingLinSys> fake;
};

}  // namespace

// ---- Semi-smooth Newton --------------------------------------------------------------------

TEST(SemiSmoothNewton, SolvesL1WithTheFrameworksDualSign) {
    FirstOrderRun r(l1(), 3, 3);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermOptimal);
    EXPECT_EQ(r.driver().solutionStatus(), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_STREQ(r.driver().solver()->methodName(), "Semi-smooth Newton method");
    EXPECT_NEAR(r.objective(), -2.8, 1e-6);
    const std::vector<double> x = r.primal();
    EXPECT_NEAR(x[0], 1.6, 1e-6);
    EXPECT_NEAR(x[1], 1.2, 1e-6);
    // The duals the interior-point method reports for L1 (A'y + z = c): the solver hands its y
    // over unchanged.
    const std::vector<double> y = r.dual();
    EXPECT_NEAR(y[0], -0.4, 1e-6);
    EXPECT_NEAR(y[1], -0.2, 1e-6);
}

TEST(SemiSmoothNewton, SigmaRuleHeadersAndTheIterationLimit) {
    // afiro is not solved to 1e-9 in 101 iterations: the whole log of a full run.
    FirstOrderRun r(netlib("afiro"), 3, 3);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermIterationLimit);
    const std::string text = r.output();
    EXPECT_EQ(countOf(text, "  Iter      Sigma          PrimObj"), 3) << text;
    const auto lines = linesMatching(text, std::regex(R"(^ *(\d+) ([-+]\d\.\d{4}E[-+]\d+) )"));
    // 101 lines and the last one again at the end.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines.back()[1], "100");
    // Headers before iterations 0, 50 and 100.
    std::istringstream in(text);
    std::vector<int> headedIterations;
    bool header = false;
    for (std::string line; std::getline(in, line);) {
        if (contains(line, "  Iter      Sigma")) header = true;
        else if (header && std::regex_search(line, std::regex(R"(^ *\d+ [-+])"))) {
            headedIterations.push_back(std::stoi(line));
            header = false;
        }
    }
    EXPECT_EQ(headedIterations, (std::vector<int>{0, 50, 100}));
    double sigma = 1.0;
    for (const auto& m : lines) {
        const int j = std::stoi(m[1]);
        const double s = std::stod(m[2]);
        // sigma of line j is the one iteration j used: it changed after iteration j - 1.
        if (s != sigma) {
            EXPECT_EQ((j - 1) % 10, 0) << j;
        }
        EXPECT_GE(s, 1e-6);
        EXPECT_LE(s, 1e6);
        sigma = s;
    }
}

TEST(SemiSmoothNewton, AFailingLinearSystemIsReportedAndTheRunGoesOn) {
    FirstOrderRun r(l1(), 3, 1);
    r.load();
    FailingSystemGuard failing(*r.driver().solver());
    failing.fake->failFrom = 0;
    EXPECT_EQ(r.startAndRun(), 0);
    // Every y-solve failed: the run went on to its iteration limit with y = 0.
    EXPECT_EQ(r.driver().terminationCode(), kTermIterationLimit);
    EXPECT_EQ(countOf(r.output(), "Failed to solve the KKT system. <-8003>.\n"), 101) << r.output();
}

TEST(SemiSmoothNewton, AStopRequestEndsTheRun) {
    // The request comes after the start: the first y-solve sees it and the run ends.
    FirstOrderRun r(netlib("afiro"), 3, 1);
    r.load();
    TvxIpsBase& s = *r.driver().solver();
    ASSERT_EQ(s.computeStart(), 0);
    r.run.control.requestStop(1);
    EXPECT_EQ(s.iterate(), 0);
    EXPECT_EQ(s.terminationCode, kTermStopRequested);
    EXPECT_EQ(s.iterations, 0);
}

TEST(SemiSmoothNewton, ZeroRightHandSideAndCostsGiveFiniteMeasures) {
    // b = 0 and c = 0: x = 0 is optimal; the infeasibilities are relative to max(1, norm).
    const double c[] = {0.0, 0.0}, lower[] = {0, 0}, upper[] = {kInf, kInf}, rhs[] = {0.0};
    const double values[] = {1.0, -1.0};
    const int32_t starts[] = {0, 1, 2}, rows[] = {0, 0};
    FirstOrderRun r(std::make_unique<ProblemData>(2, 1, c, upper, lower, rhs, rhs, 2, values, starts, rows, 0.0), 3, 3);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermOptimal);
    EXPECT_FALSE(contains(r.output(), "nan")) << r.output();
}

// ---- Idiot crash ----------------------------------------------------------------------------

namespace {

// An idiot-crash solver whose sweeps run a hook first (with the penalty weight they use).
class SpyIcs : public TvxIcs {
public:
    using TvxIcs::TvxIcs;
    void coordinateSweep(const FirstOrderModel& d, int32_t sweeps, double mu, bool first, double* r, double* s,
                         const double* w) override {
        if (hook) hook(mu);
        TvxIcs::coordinateSweep(d, sweeps, mu, first, r, s, w);
    }
    static std::function<void(double)> hook;
};
std::function<void(double)> SpyIcs::hook;

TvxSolverFactory spyIcsFactory() {
    TvxSolverFactory f = builtInSolverFactory();
    f.set(TvxSolverKind::Ics, createSolverOnContext<SpyIcs>);
    return f;
}

struct SpyHook {
    explicit SpyHook(std::function<void(double)> h) { SpyIcs::hook = std::move(h); }
    ~SpyHook() { SpyIcs::hook = nullptr; }
};

}  // namespace

TEST(IdiotCrash, SolvesL1) {
    FirstOrderRun r(l1(), 1, 3);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermOptimal);
    EXPECT_EQ(r.driver().solutionStatus(), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_NEAR(r.objective(), -2.8, 1e-8);
    const std::vector<double> y = r.dual();
    EXPECT_NEAR(y[0], -0.4, 1e-8);
    EXPECT_NEAR(y[1], -0.2, 1e-8);
}

TEST(IdiotCrash, AUsablePointOnceThePrimalResidualIsSmall) {
    // One major iteration allowed (L1 needs three): the limit ends the run, and V <= 0.1 makes
    // the point usable.
    FirstOrderRun r(l1(), 1, 3);
    r.run.params.setInt(kInteriorGroup, 8, 1);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermIterationLimit);
    EXPECT_EQ(r.driver().solutionStatus(), ENM_SOL_STATUS_NEAR_OPTIMAL);
}

TEST(IdiotCrash, ColumnScalingMessageAndTheModelRestoredOnEveryWayOut) {
    // Columns of norm 2, 1e-6 and 1 (bounded above by 3).
    const double c[] = {1.0, 1.0, -1.0}, lower[] = {0, 0, 0}, upper[] = {kInf, kInf, 3.0}, rhs[] = {1.0};
    const double values[] = {2.0, 1e-6, 1.0};
    const int32_t starts[] = {0, 1, 2, 3}, rows[] = {0, 0, 0};
    auto problem = [&] { return std::make_unique<ProblemData>(3, 1, c, upper, lower, rhs, rhs, 3, values, starts, rows, 0.0); };
    for (const bool fail : {false, true}) {
        const TvxSolverFactory factory = spyIcsFactory();
        FirstOrderRun r(problem(), 1, 5, factory);
        r.load();
        TvxIpsModelLinear& model = r.model();
        const std::vector<double> A(model.matrix->values, model.matrix->values + model.matrix->nnz);
        const std::vector<double> cost(model.c, model.c + model.n), bound(model.u, model.u + model.nub);
        ASSERT_EQ(model.nub, 1);
        SpyHook hook([&](double) {
            if (fail) ipsFatal("test", __LINE__, -77);
        });
        EXPECT_EQ(r.startAndRun(), fail ? -77 : 0);
        EXPECT_TRUE(contains(r.output(), "Column scaling: max=2.0000E+00 min=1.0000E-04 ratio=2.0000E+04\n"))
            << r.output();
        EXPECT_EQ(std::vector<double>(model.matrix->values, model.matrix->values + model.matrix->nnz), A) << fail;
        EXPECT_EQ(std::vector<double>(model.c, model.c + model.n), cost) << fail;
        EXPECT_EQ(std::vector<double>(model.u, model.u + model.nub), bound) << fail;
    }
}

TEST(IdiotCrash, PenaltyFallsOnlyEveryTenMajorIterationsAndStaysAboveItsFloor) {
    const TvxSolverFactory factory = spyIcsFactory();
    FirstOrderRun r(netlib("sc50a"), 1, 1, factory);
    r.run.params.setReal(kInteriorGroup, 3, 1e-4);   // initial weight
    r.run.params.setReal(kInteriorGroup, 4, 0.005);  // reduction factor
    std::vector<double> weights;
    SpyHook hook([&](double mu) { weights.push_back(mu); });
    ASSERT_EQ(r.solve(), 0);
    ASSERT_GT(weights.size(), 31u);
    for (size_t i = 1; i < weights.size(); ++i) {
        if (weights[i] != weights[i - 1]) {
            EXPECT_EQ(i % 10, 0u) << i;
        }
        EXPECT_GE(weights[i], 1e-8);
    }
    EXPECT_EQ(weights[10], 1e-4 * 0.005);
    EXPECT_EQ(weights[30], 1e-8);
}

TEST(IdiotCrash, InterruptionsAreTestedCtrlCThenStopThenTime) {
    struct Case {
        bool ctrlC, stop;
        int32_t expected;
    };
    for (const Case& k : {Case{true, true, kTermCtrlC}, Case{false, true, kTermStopRequested},
                          Case{false, false, kTermTimeLimit}}) {
        const TvxSolverFactory factory = spyIcsFactory();
        FirstOrderRun r(netlib("sc50a"), 1, 1, factory);
        // Every limit at once from the first iteration on (the time limit of 0 s: the budget
        // left is none). The press and the stop request come inside the crash: one pending at
        // the model load would end the run there, before the crash's own checks.
        r.run.params.setReal(kGeneralGroup, GenReal::MaxTime, 1e-9);
        SpyHook hook([&](double) {
            if (k.stop) r.run.control.requestStop(1);
            if (k.ctrlC) onCtrlCSignal(SIGINT);
        });
        ASSERT_EQ(r.solve(), 0);
        resetCtrlCCount();
        EXPECT_EQ(r.driver().terminationCode(), k.expected);
    }
}

// ---- Douglas-Rachford splitting ----------------------------------------------------------

TEST(DouglasRachford, SolvesL1ThroughTheFrameworksStoppingTest) {
    FirstOrderRun r(l1(), 2, 2);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_STREQ(r.driver().solver()->methodName(), "Douglas-Rachford splitting method");
    EXPECT_NEAR(r.objective(), -2.8, 1e-6);
    const std::vector<double> x = r.primal(), y = r.dual();
    EXPECT_NEAR(x[0], 1.6, 1e-6);
    EXPECT_NEAR(x[1], 1.2, 1e-6);
    EXPECT_NEAR(y[0], -0.4, 1e-6);
    EXPECT_NEAR(y[1], -0.2, 1e-6);
    // The framework's stopping test ends the run; its gap falls by 0.8 per check, which its
    // band rule counts as slow: a usable point (class 1) with termination 8, or optimal.
    const int32_t termination = r.driver().terminationCode();
    EXPECT_TRUE(termination == kTermOptimal || termination == kTermSlowConvergence) << termination;
    EXPECT_LE(r.driver().solutionStatus(), ENM_SOL_STATUS_NEAR_OPTIMAL);
    EXPECT_TRUE(contains(r.output(), " - Solver status      : " + std::to_string(termination) + "\n")) << r.output();
}

TEST(DouglasRachford, SolvesAfiroToTheStoppingTestsTolerances) {
    FirstOrderRun r(netlib("afiro"), 2, 1);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.driver().terminationCode(), kTermOptimal);
    EXPECT_NEAR(r.objective(), -4.6475314286e+02, 1e-6 * 464.75);
}

TEST(DouglasRachford, AFiniteUpperBoundIsRefused) {
    const double c[] = {-1.0}, lower[] = {0}, upper[] = {2.0}, rhs[] = {1.0};
    const double values[] = {1.0};
    const int32_t starts[] = {0, 1}, rows[] = {0};
    FirstOrderRun r(std::make_unique<ProblemData>(1, 1, c, upper, lower, rhs, rhs, 1, values, starts, rows, 0.0), 2, 1);
    ASSERT_EQ(r.driver().setParamsV3(), 0);
    // The driver moves bounds to rows for this method; kept on the column they are refused.
    ASSERT_EQ(r.driver().valueList().setInteger("Ips/Model/Model/MoveBound", 0, 1, 0), 0);
    ASSERT_EQ(r.driver().loadModel(), 0);
    ASSERT_GT(r.model().nub, 0);
    EXPECT_EQ(r.startAndRun(), -1);
}

TEST(DouglasRachford, FirstStepChecksAndNoTuningBeforeIteration100) {
    FirstOrderRun r(netlib("afiro"), 2, 7);
    r.load();
    FailingSystemGuard spy(*r.driver().solver());
    const TvxIpsModelLinear& model = r.model();
    const std::vector<double> c(model.c, model.c + model.n), b(model.b, model.b + model.m);
    TvxIpsIterate& it = *r.driver().solver()->currentStat()->currentIterate;
    ASSERT_EQ(r.driver().solver()->computeStart(), 0);
    const std::vector<double> z0(it.z, it.z + model.n);
    // What the start solved is not the run's.
    spy.fake->rightHandSides.clear();
    spy.fake->primalDiagonals.clear();
    (void)r.driver().solver()->iterate();
    // The first step: v = 0 and D = 1 / z0^2, so p = z0 and s = 0: the right-hand side is
    // b + A D (c - 2 z0) on the dual rows, and kx = -1/D = -z0^2.
    ASSERT_EQ(spy.fake->rightHandSides.size(), size_t(model.n + model.m));
    std::vector<double> expected(b);
    for (int32_t j = 0; j < model.n; ++j)
        for (int32_t q = model.matrix->starts[j]; q < model.matrix->starts[j + 1]; ++q)
            expected[size_t(model.matrix->indices[q])] +=
                model.matrix->values[q] * (c[size_t(j)] - 2.0 * z0[size_t(j)]) / (z0[size_t(j)] * z0[size_t(j)]);
    for (int32_t i = 0; i < model.m; ++i)
        EXPECT_NEAR(spy.fake->rightHandSides[size_t(model.n + i)], expected[size_t(i)], 1e-9 * (1 + std::fabs(expected[size_t(i)])));
    for (int32_t j = 0; j < model.n; ++j) EXPECT_DOUBLE_EQ(spy.fake->primalDiagonals[size_t(j)], -z0[size_t(j)] * z0[size_t(j)]);
    // Checks at k = 0, 10, 20, ...: the check residual is printed right before the iteration's end.
    const std::string text = r.output();
    const auto ends = linesMatching(text, std::regex(R"(^(residuals: fpr_I|iter = (\d+)\.))"));
    bool checked = false;
    int checks = 0;
    for (const auto& m : ends) {
        if (m[2].empty()) {
            checked = true;
            continue;
        }
        const int k = std::stoi(m[2]);
        EXPECT_EQ(checked, k % 10 == 0) << k;
        checks += checked ? 1 : 0;
        checked = false;
    }
    EXPECT_GT(checks, 20);
    // The first tuning decision comes at k = 100.
    const size_t firstTune = text.find("Tune: fpr_D"), iteration100 = text.find("iter = 100.");
    ASSERT_NE(firstTune, std::string::npos);
    EXPECT_GT(firstTune, text.find("iter = 99."));
    EXPECT_LT(firstTune, iteration100);
}

TEST(DouglasRachford, FreeColumnsGetNoBarrier) {
    // x1 free: min x1 + 2 x2 s.t. x1 + x2 = 1, x1 - x2 = 0 (x = (0.5, 0.5)), the free column kept
    // as it is (free-variable setting 3).
    const double c[] = {1.0, 2.0}, lower[] = {-kInf, 0}, upper[] = {kInf, kInf}, rhs[] = {1.0, 0.0};
    const double values[] = {1.0, 1.0, 1.0, -1.0};
    const int32_t starts[] = {0, 2, 4}, rows[] = {0, 1, 0, 1};
    FirstOrderRun r(std::make_unique<ProblemData>(2, 2, c, upper, lower, rhs, rhs, 4, values, starts, rows, 0.0), 2, 1);
    ASSERT_EQ(r.driver().setParamsV3(), 0);
    ASSERT_EQ(r.driver().valueList().setInteger("Ips/Model/Model/FreeVariable", 3, 1, 0), 0);
    ASSERT_EQ(r.driver().valueList().setInteger("Ips/Model/LinSys/Approach", 0, 1, 0), 0);
    ASSERT_EQ(r.driver().loadModel(), 0);
    ASSERT_GE(r.model().nfree, 1);
    FailingSystemGuard spy(*r.driver().solver());
    (void)r.startAndRun();
    ASSERT_FALSE(spy.fake->primalDiagonals.empty());
    for (int32_t j = 0; j < r.model().nfree; ++j) {
        EXPECT_EQ(spy.fake->primalDiagonals[size_t(j)], 0.0);
        EXPECT_TRUE(std::signbit(spy.fake->primalDiagonals[size_t(j)])) << j;
        EXPECT_EQ(r.driver().solver()->currentStat()->currentIterate->z[j], 0.0);
    }
}

TEST(DouglasRachford, TuningThatNeverSolvesEndsAfterBoundedShrinks) {
    FirstOrderRun r(netlib("afiro"), 2, 7);
    r.load();
    FailingSystemGuard spy(*r.driver().solver());
    ASSERT_EQ(r.driver().solver()->computeStart(), 0);
    // The run's first solve forms the matrix; the tuning trials form it again and fail.
    spy.fake->reformFailsAfter = spy.fake->solves + 1;
    (void)r.driver().solver()->iterate();
    const std::string text = r.output();
    ASSERT_TRUE(contains(text, "TUNING KKT")) << "no tuning happened";
    EXPECT_TRUE(contains(text, "Failed to tune KKT system (1 erros) -- continue.\n"));
    // One attempt tries at most 1 + 10 clipping factors; ten attempts make one failed tuning.
    const int tunings = countOf(text, "Failed to tune KKT system (");
    EXPECT_LE(countOf(text, "TUNING KKT D_sr_min"), tunings * 10 * (TvxDrs::kTuningShrinks + 1));
}

// ---- Metric clipping ---------------------------------------------------------------------

TEST(MetricClipping, CentresAndBands) {
    struct Case {
        std::vector<double> values;
        double a, centre;
        std::vector<double> clipped;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        // Products within [1e-6, 1e6]: centre 1, band [a, 1/a].
        {{0.5, 20.0, 1e-3}, 0.1, 1.0, {0.5, 10.0, 0.1}},
        // 100 and 1e6: the logarithms 2 and 6, one per cluster; the centre is 1e4.
        {{100.0, 1e6}, 0.1, 1e4, {1e3, 1e5}},
        // A non-finite entry becomes 1e20 and ends at centre / a.
        {{1.0, nan}, 0.5, 1e10, {5e9, 2e10}},
        // One entry and none: no clustering, centre 1.
        {{1e9}, 0.01, 1.0, {100.0}},
        {{}, 0.01, 1.0, {}},
    };
    for (const Case& k : cases) {
        std::vector<double> v = k.values, work(v.size() + 1);
        double centre = 0.0;
        clipMetric(int32_t(v.size()), work.data(), v.data(), k.a, &centre, nullptr, 1);
        EXPECT_NEAR(centre, k.centre, 1e-9 * k.centre) << k.values.size();
        ASSERT_EQ(v.size(), k.clipped.size());
        for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], k.clipped[i], 1e-9 * k.clipped[i]) << i;
    }
}

TEST(MetricClipping, KMeansDrawsItsCentresFromTheMersenneTwister) {
    // The first two distinct draws v mod 10 of std::mt19937 seeded 5489 (no output of its first
    // draws lies in the rejected tail 4294967290..4294967295).
    std::mt19937 generator(5489u);
    std::vector<uint32_t> drawn;
    while (drawn.size() < 2) {
        const uint32_t v = uint32_t(generator()) % 10u;
        if (drawn.empty() || drawn[0] != v) drawn.push_back(v);
    }
    std::sort(drawn.begin(), drawn.end());
    KMeans1D k(2, nullptr, 20, 1e-5, 1);
    for (int i = 0; i < 10; ++i) k.addPoint(100.0 + i);
    k.initCentres();
    ASSERT_EQ(k.centres.size(), 2u);
    EXPECT_EQ(k.centres.front(), 100.0 + drawn[0]);
    EXPECT_EQ(k.centres.back(), 100.0 + drawn[1]);
    // Equal points: the first of equally near centres takes them, the other keeps its centre.
    KMeans1D same(2, nullptr, 20, 1e-5, 1);
    for (int i = 0; i < 3; ++i) same.addPoint(5.0);
    same.run();
    ASSERT_EQ(same.centres.size(), 2u);
    EXPECT_EQ(same.centres.back(), 5.0);
    for (const auto& point : same.points) EXPECT_EQ(point.cluster, 0);
}
