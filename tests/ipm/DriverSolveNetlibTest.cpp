// The interior-point method through the driver with default parameters: the library's
// solver, model and control actions, with the tests' dense linear system and with the
// library's own. Optimal ends, checked from the copied-out x alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "core/RunControl.h"
#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/solver/TvxIpsBase.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// The built-in factory with the tests' dense system in every approach.
TvxSolverFactory denseSystemFactory() {
    TvxSolverFactory f = builtInSolverFactory();
    f.set(TvxSolverKind::Ips, [](TvxIpsBase** out, TvxIpsContext* context) {
        static const TvxIpsLinSysFactory linSys[] = {DenseLinSys::create, DenseLinSys::create, DenseLinSys::create,
                                                     DenseLinSys::create, DenseLinSys::create};
        TvxIpsActionKinds kinds = builtInIpsActionKinds();
        kinds.linSys = linSys;
        return createIps(out, context, kinds);
    });
    return f;
}

struct Case {
    const char* file;
    double optimum;
};

class IpsDriverNetlib : public ::testing::TestWithParam<Case> {};

TEST_P(IpsDriverNetlib, EndsOptimalThroughTheDriver) {
    const Case c = GetParam();
    DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
    ASSERT_TRUE(run.problem);
    run.build(denseSystemFactory());
    ASSERT_EQ(run.driver->solve(), 0);
    EXPECT_EQ(run.driver->terminationCode(), kTermOptimal);
    std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
    EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
    const double objective = expectOptimalPoint(*run.problem, x, c.optimum, c.file);
    std::printf("%s: %d iterations, objective %.10e\n", c.file, run.driver->iterationCount(), objective);
}

// The library's own linear systems and back ends as the driver chooses them (the reduced
// KKT system by default, normal equations where the model asks for them).
TEST_P(IpsDriverNetlib, EndsOptimalWithTheLibrarysLinearSystems) {
    const Case c = GetParam();
    DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
    ASSERT_TRUE(run.problem);
    run.build(builtInSolverFactory());
    ASSERT_EQ(run.driver->solve(), 0);
    EXPECT_EQ(run.driver->terminationCode(), kTermOptimal);
    std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
    EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
    expectOptimalPoint(*run.problem, x, c.optimum, c.file);
}

INSTANTIATE_TEST_SUITE_P(Netlib, IpsDriverNetlib,
                         ::testing::Values(Case{"afiro.mps.gz", -4.6475314286E+02}, Case{"sc50a.mps.gz", -6.4575077059E+01},
                                           Case{"sc50b.mps.gz", -7.0000000000E+01},
                                           Case{"adlittle.mps.gz", 2.2549496316E+05},
                                           Case{"blend.mps.gz", -3.0812149846E+01},
                                           Case{"share2b.mps.gz", -4.1573224074E+02}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// The indefinite augmented system chosen by parameter: afiro and sc50a are small enough for
// the dense Bunch-Kaufman back end, adlittle goes to Kolm's LBLT.
TEST(IpsDriverNetlibIndefinite, EndsOptimalThroughApproachZero) {
    const Case cases[] = {{"afiro.mps.gz", -4.6475314286E+02},
                          {"sc50a.mps.gz", -6.4575077059E+01},
                          {"adlittle.mps.gz", 2.2549496316E+05}};
    for (const Case& c : cases) {
        DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
        ASSERT_TRUE(run.problem);
        run.params.setInt(kInteriorGroup, IpmInt::LinSysApproach, 0);
        run.build(builtInSolverFactory());
        ASSERT_EQ(run.driver->solve(), 0) << c.file;
        EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << c.file;
        TvxIpsLinSysHolder* holder = run.driver->solver()->linSysHolder;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->approach, kLinSysSid) << c.file;
        ASSERT_NE(holder->current(), nullptr);
        ASSERT_NE(holder->current()->linSol, nullptr);
        const char* factor = "";
        holder->current()->linSol->factorTypeName(&factor);
        EXPECT_STREQ(factor, "LBLT") << c.file;
        std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
        EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
        expectOptimalPoint(*run.problem, x, c.optimum, c.file);
        std::printf("%s: %d iterations, back end %s\n", c.file, run.driver->iterationCount(),
                    holder->current()->linSol->name);
    }
}

// The normal equations on the Lorrin back end ("PreferredSparseSolver" 1): the run stays on
// approach 1 with the Lorrin solver and ends optimal.
TEST(IpsDriverNetlibLorrin, EndsOptimalOnTheNormalEquations) {
    const Case cases[] = {{"afiro.mps.gz", -4.6475314286E+02},
                          {"sc50b.mps.gz", -7.0000000000E+01},
                          {"adlittle.mps.gz", 2.2549496316E+05},
                          {"share2b.mps.gz", -4.1573224074E+02}};
    for (const Case& c : cases) {
        DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
        ASSERT_TRUE(run.problem);
        run.params.setInt(kInteriorGroup, IpmInt::LinSysApproach, 1);
        run.params.setInt(kInteriorGroup, IpmInt::PreferredSparseSolver, 1);
        run.build(builtInSolverFactory());
        ASSERT_EQ(run.driver->solve(), 0) << c.file;
        EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << c.file;
        TvxIpsLinSysHolder* holder = run.driver->solver()->linSysHolder;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->approach, kLinSysSpd) << c.file;
        ASSERT_NE(holder->current(), nullptr);
        ASSERT_NE(holder->current()->linSol, nullptr);
        EXPECT_STREQ(holder->current()->linSol->name, "Lorrin") << c.file;
        std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
        EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
        expectOptimalPoint(*run.problem, x, c.optimum, c.file);
    }
}

// Ctrl-C pressed when the iteration line of iteration 2 has been written (afiro with the
// library's linear systems): the run ends with the Ctrl-C code at the first linear solve of
// the next iteration, before another factorisation, instead of finishing that iteration.
TEST(IpsDriverNetlibInterrupt, CtrlCStopsTheRunBeforeTheNextFactorisation) {
    struct Press {
        TvxIpsDriver* driver = nullptr;
        std::string line;  // the log arrives in pieces
        int32_t factorisations = -1;
    } press;
    DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz")));
    ASSERT_TRUE(run.problem);
    run.logger.channel().setCallback(
        [](const char* piece, void* data) {
            auto* p = static_cast<Press*>(data);
            p->line += piece;
            if (p->line.find('\n') == std::string::npos) return;
            const bool second = p->line.rfind("    2 ", 0) == 0;
            p->line.clear();
            if (!second || p->factorisations >= 0) return;
            p->factorisations = p->driver->solver()->linSysHolder->current()->factorizeCount;
            onCtrlCSignal(SIGINT);
        },
        &press);
    press.driver = &run.build(builtInSolverFactory());
    resetCtrlCCount();
    const int code = run.driver->solve();
    resetCtrlCCount();
    run.logger.channel().clearCallback();
    EXPECT_EQ(code, kIpsInterrupted);
    ASSERT_GT(press.factorisations, 0);
    EXPECT_EQ(run.driver->terminationCode(), kTermCtrlC);
    EXPECT_EQ(run.driver->iterationCount(), 2);
    EXPECT_EQ(run.driver->solver()->linSysHolder->current()->factorizeCount, press.factorisations);
}

// Ctrl-C pressed when the line of the last iteration is written, after the run's last poll:
// the run ends optimal. Inside a solve that listens as well the press stays counted, so that
// the solve stops what follows; a run alone clears it at its end.
TEST(IpsDriverNetlibInterrupt, PressAfterTheLastPollStaysForTheListeningSolve) {
    int32_t last = 0;
    {
        DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz")));
        ASSERT_TRUE(run.problem);
        run.build(builtInSolverFactory());
        resetCtrlCCount();
        ASSERT_EQ(run.driver->solve(), 0);
        last = run.driver->iterationCount();
    }
    for (bool listening : {true, false}) {
        struct Press {
            std::string line, prefix;
        } press;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%5d ", last);
        press.prefix = prefix;
        DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz")));
        run.logger.channel().setCallback(
            [](const char* piece, void* data) {
                auto* p = static_cast<Press*>(data);
                p->line += piece;
                if (p->line.find('\n') == std::string::npos) return;
                if (p->line.rfind(p->prefix, 0) == 0) onCtrlCSignal(SIGINT);
                p->line.clear();
            },
            &press);
        run.build(builtInSolverFactory());
        resetCtrlCCount();
        if (listening) run.control.installCtrlC();
        EXPECT_EQ(run.driver->solve(), 0) << listening;
        EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << listening;
        EXPECT_EQ(isCtrlCPressed(), listening);
        if (listening) run.control.restoreCtrlC();
        resetCtrlCCount();
        run.logger.channel().clearCallback();
    }
}

// Corrections against none: with up to three Gondzio corrections per iteration each problem
// still ends optimal, in no more iterations than the Mehrotra direction alone on most.
TEST(IpsDriverNetlibCorrections, NoMoreIterationsThanMehrotraOnMost) {
    const Case cases[] = {{"afiro.mps.gz", -4.6475314286E+02},    {"sc50a.mps.gz", -6.4575077059E+01},
                          {"sc50b.mps.gz", -7.0000000000E+01},    {"adlittle.mps.gz", 2.2549496316E+05},
                          {"blend.mps.gz", -3.0812149846E+01},    {"share2b.mps.gz", -4.1573224074E+02}};
    int notWorse = 0, totalPlain = 0, totalCorrected = 0;
    for (const Case& c : cases) {
        int32_t iterations[2] = {0, 0};
        for (int32_t corrections : {0, 3}) {
            DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
            ASSERT_TRUE(run.problem);
            run.params.setInt(kInteriorGroup, IpmInt::MaxCorrections, corrections);
            run.build(denseSystemFactory());
            ASSERT_EQ(run.driver->solve(), 0);
            EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << c.file << " " << corrections;
            std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
            EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
            expectOptimalPoint(*run.problem, x, c.optimum, c.file);
            iterations[corrections == 0 ? 0 : 1] = run.driver->iterationCount();
        }
        std::printf("%s: %d iterations with corrections, %d without\n", c.file, iterations[1], iterations[0]);
        notWorse += iterations[1] <= iterations[0] ? 1 : 0;
        totalPlain += iterations[0];
        totalCorrected += iterations[1];
    }
    EXPECT_GE(notWorse, 4);
    EXPECT_LE(totalCorrected, totalPlain);
}

}  // namespace

// Runs repeated in one process give the same answer bit for bit once the one rule that reads
// clocks is fixed: the Gondzio corrector count, which a run chooses from its measured ratio of
// factorisation to solve time (25fv47 sits near the threshold of that rule, so with the rule
// its runs take 23 or 29 iterations). With the count given as a protected parameter, nothing
// that a run of another model leaves behind changes the next run.
TEST(IpsDriverNetlibRepeat, RunsInOneProcessRepeatWithTheCorrectorCountFixed) {
    struct Outcome {
        int32_t iterations = -1;
        std::vector<double> x;
    };
    auto solve = [](const char* file, int corrections) {
        Outcome out;
        DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", file)));
        EXPECT_TRUE(run.problem);
        if (!run.problem) return out;
        run.build(builtInSolverFactory());
        std::istringstream in("Ips/Action/DirectGondzio/MaxCorrections " + std::to_string(corrections) +
                              "\nIps/Solver/NumThreads 1\n");
        EXPECT_EQ(run.driver->valueList().readStream(nullptr, in), 0);
        EXPECT_EQ(run.driver->solve(), 0) << file;
        out.iterations = run.driver->iterationCount();
        out.x.resize(size_t(run.problem->numColumns()));
        EXPECT_EQ(run.driver->copyPrimal(out.x.data()), ENM_SOL_STATUS_OPTIMAL) << file;
        return out;
    };
    for (const int corrections : {0, 1}) {
        SCOPED_TRACE(corrections);
        const Outcome first = solve("25fv47.mps.gz", corrections);
        for (const char* between : {"adlittle.mps.gz", "share2b.mps.gz"}) {
            solve(between, 1 - corrections);
            const Outcome again = solve("25fv47.mps.gz", corrections);
            EXPECT_EQ(again.iterations, first.iterations) << between;
            EXPECT_TRUE(again.x == first.x) << between;
        }
    }
}
