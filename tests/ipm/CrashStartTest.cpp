// The crash start: the augmented-Lagrangian coordinate descent on small linear programs, its
// log (header, penalty schedule, percentage line), its summary and the early stop by Ctrl-C;
// and Netlib problems solved from it.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "SolverTestSupport.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "model/ProblemData.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/solver/TvxIpsBase.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// min -x1 - x2, x1 + 2 x2 + s1 = 4, 3 x1 + x2 + s2 = 6, all >= 0: optimum (1.6, 1.2), -2.8.
FakeModelData smallLp() { return {4, 2, 0, 4, 0, {-1, -1, 0, 0}, {4, 6}, {}, {}, {}, {1, 2, 1, 0, 3, 1, 0, 1}}; }

struct CrashRun {
    LoadedRun<FakeLinear> run;
    IterateOwner* owner = nullptr;
    TvxIpsAction* action = nullptr;

    explicit CrashRun(const FakeModelData& data, int32_t flags = 0x14) : run(flags) {
        run.data = data;
        run.install();
        owner = new IterateOwner(&run.ctx);
        EXPECT_EQ(createIpsStartAls(&action, &run.ctx, nullptr, kClockWall), 0);
    }
    ~CrashRun() {
        action->release(&run.ctx);
        destroyAndFreeObject(&action);
        delete owner;
    }
    TvxIpsStartAls& start() { return *static_cast<TvxIpsStartAls*>(action); }
    TvxIpsIterate* it() { return owner->it; }
    const std::string& log() const { return run.sink->text; }
};

// The log lines of the outer iterations: iteration, inner count and mu.
struct LogLine {
    int i, inner;
    double mu;
};
std::vector<LogLine> iterationLines(const std::string& text) {
    std::vector<LogLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        LogLine l{};
        char sign = 0;
        if (std::sscanf(line.c_str(), "%d %d %c%lE", &l.i, &l.inner, &sign, &l.mu) == 4 && sign == '+')
            lines.push_back(l);
    }
    return lines;
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(CrashStart, SmallLpLogScheduleAndSummary) {
    CrashRun crash(smallLp(), 0x11);
    int32_t status = 0;
    ASSERT_EQ(crash.start().run(&crash.run.ctx, crash.it(), &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(crash.start().termination, kTermIterationLimit);
    const std::string& log = crash.log();
    char header[160];
    std::snprintf(header, sizeof header, "%6s %6s %10s %16s %11s %11s %15s %8s %8s\n", "Iter", "InIter", "Mu", "PrimObj",
                  "PrimFeas", "UbdFeas", "LaGrangian", "Nonzeros", "WallTime");
    EXPECT_EQ(countOf(log, header), 6u);  // iterations 0, 50, ..., 250
    const std::vector<LogLine> lines = iterationLines(log);
    ASSERT_EQ(lines.size(), 300u);
    // Penalty iterations 3, 6, ..., 36 while the period is 3; from 36 on it is 4.
    EXPECT_EQ(lines[2].mu, 1.0);
    EXPECT_NEAR(lines[3].mu, 1.0 / 3.0, 1e-4);
    EXPECT_NEAR(lines[35].mu / std::pow(3.0, -11), 1.0, 1e-4);
    EXPECT_NEAR(lines[36].mu / std::pow(3.0, -12), 1.0, 1e-4);
    EXPECT_EQ(lines[39].mu, lines[36].mu);
    EXPECT_NEAR(lines[40].mu / std::pow(3.0, -13), 1.0, 1e-4);
    EXPECT_EQ(lines.back().mu, 1e-12);
    EXPECT_LE(lines[0].inner, 25);
    EXPECT_NE(log.find("       100.00% "), std::string::npos);
    EXPECT_NE(log.find("Print out iterate <(PD) iterate>, quality <"), std::string::npos);
    EXPECT_NE(log.find("Done optimization.\n - Method             : Intellectual-crash.\n - Solver status      : 6\n"
                       " - Total time         : "),
              std::string::npos);
    // Before the shift into the interior (primal formulation): x near the optimal vertex and
    // the row duals near the optimal (-0.4, -0.2).
    const double* x = crash.it()->x;
    EXPECT_NEAR(x[0], 1.6, 1e-3);
    EXPECT_NEAR(x[1], 1.2, 1e-3);
    EXPECT_NEAR(crash.it()->y[0], -0.4, 1e-3);
    EXPECT_NEAR(crash.it()->y[1], -0.2, 1e-3);
}

TEST(CrashStart, CtrlCBeforeTheFirstIteration) {
    CrashRun crash(smallLp());
    resetCtrlCCount();
    onCtrlCSignal(SIGINT);
    int32_t status = 0;
    const int code = crash.start().run(&crash.run.ctx, crash.it(), &status);
    resetCtrlCCount();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(crash.start().termination, kTermCtrlC);
    EXPECT_EQ(crash.log().find('%'), std::string::npos);
    EXPECT_EQ(iterationLines(crash.log()).size(), 0u);
    EXPECT_NE(crash.log().find(" - Method             : Intellectual-crash.\n - Solver status      : 9\n"),
              std::string::npos);
}

TEST(CrashStart, EmptyAndBoxedColumns) {
    // Column 0 free and empty, column 1 lower-bounded, column 2 boxed (u = 1):
    // min x0 - x1 - x2, x1 + x2 = 3. An empty column keeps x = 0 (no division by its zero norm).
    FakeModelData data{3, 1, 1, 1, 1, {1, -1, -1}, {3}, {1}, {}, {}, {0, 1, 1}};
    CrashRun crash(data, 0x11);
    int32_t status = 0;
    ASSERT_EQ(crash.start().run(&crash.run.ctx, crash.it(), &status), 0);
    EXPECT_EQ(status, 10002);
    const TvxIpsIterate* it = crash.it();
    for (int32_t j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(it->x[j]) && std::isfinite(it->z[j])) << j;
    EXPECT_EQ(it->x[0], 0.0);
    EXPECT_NEAR(it->x[1] + it->x[2], 3.0, 1e-6);
    EXPECT_NEAR(it->x[2] + it->wView[0], 1.0, 1e-6);
    EXPECT_GE(it->wView[0], 0.0);
    EXPECT_GE(it->x[2], 0.0);
}

// Netlib problems from the crash start ("Ips/Action/Start/Type" 4) with the library's linear
// model, starts, statistics and stopping test, primal-dual formulation.
TEST(CrashStartNetlib, EndsOptimalFromTheCrashStart) {
    struct Case {
        const char* file;
        double optimum;
    };
    for (const Case& c : {Case{"afiro.mps.gz", -4.6475314286E+02}, Case{"sc50a.mps.gz", -6.4575077059E+01},
                          Case{"blend.mps.gz", -3.0812149846E+01}}) {
        const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", c.file));
        ASSERT_TRUE(p);
        TvxIpsModelDataLinear data;
        fillIpsModelDataLinear(data, *p, nullptr);
        TvxIpsActionKinds kinds = libraryLinearActionKinds();
        SolverRun run(kinds);
        run.setInt("Ips/Model/LinSys/Approach", 1);
        run.setInt("Ips/Action/Start/Type", 4);
        ASSERT_EQ(run.solver->loadModel(kIpsModelLinear, &data), 0);
        ASSERT_EQ(run.solver->computeStart(), 0);
        EXPECT_EQ(run.solver->startHolder->kind, 4) << c.file;
        EXPECT_NE(run.verbose->text.find(" - Method             : Intellectual-crash.\n"), std::string::npos);
        ASSERT_EQ(run.solver->iterate(), 0);
        EXPECT_EQ(run.solver->terminationCode, kTermOptimal) << c.file;
        std::vector<double> x(static_cast<size_t>(run.solver->modelHolder->model->handedColumnCount()), 0.0);
        ASSERT_EQ(run.solver->copyPrimal(x.data()), 0);
        expectOptimalPoint(*p, x, c.optimum, c.file);
        std::printf("%s: %d iterations from the crash start\n", c.file, run.solver->iterations);
    }
}

}  // namespace
