// Column generation: the start conditions, a 30 x 900 LP solved to its known optimum through
// restricted passes, the stage's log lines, the candidate selection, and the zero-objective
// start basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SimplexTestSupport.h"
#include "simplex/EngineTestSupport.h"
#include "solver/ColumnGeneration.h"
#include "solver/FeasibleStart.h"
#include "core/Logging.h"

using namespace Tarvo;

namespace {

std::unique_ptr<ProblemData> wideLp(int m, int n, uint32_t seed, double* optimum = nullptr) {
    enginetest::KnownOptimumLp lp(m, n, seed, 0.1, false);
    if (optimum) *optimum = lp.optimum;
    return lp.lp.build();
}

// The iteration lines the engines write through copies of the run's logger reach its channel.
struct ChannelLines {
    explicit ChannelLines(SolverLogger& logger) : logger_(logger) {
        attachLogChannel(logger);
        MessageChannel& channel = getMessageChannel(logger.channelIndex());
        channel.setConsole(0);
        channel.setCallback([](const char* line, void* data) { static_cast<ChannelLines*>(data)->lines.emplace_back(line); },
                            this);
    }
    ~ChannelLines() { releaseLogChannel(logger_); }
    bool lineEndsWith(const std::string& suffix) const {
        for (const auto& line : lines)
            if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    SolverLogger& logger_;
};

}  // namespace

TEST(ColumnGeneration, AutomaticModeNeedsTwentyColumnsPerRow) {
    ParameterTable params;
    EXPECT_FALSE(columnGenerationWanted(*wideLp(10, 190, 1), params));
    EXPECT_TRUE(columnGenerationWanted(*wideLp(10, 200, 1), params));
    params.setSpxInt(SpxInt::ColumnGeneration, 0);
    EXPECT_FALSE(columnGenerationWanted(*wideLp(10, 200, 1), params));
    params.setSpxInt(SpxInt::ColumnGeneration, 1);
    EXPECT_TRUE(columnGenerationWanted(*wideLp(10, 190, 1), params));
    EXPECT_FALSE(columnGenerationWanted(*wideLp(2, 190, 1), params));

    // The stage leaves a run with 19 columns per row alone.
    simplextest::SimplexRun run(wideLp(10, 190, 1));
    runColumnGeneration(run.ctx());
    EXPECT_EQ(run.result, nullptr);
    EXPECT_TRUE(run.logger.lines.empty());
    // ... and a run whose result already has a status.
    simplextest::SimplexRun decided(wideLp(10, 200, 1));
    decided.makeResult(ModelStatus::Optimal);
    const std::vector<uint8_t> basis = decided.result->basis;
    runColumnGeneration(decided.ctx());
    EXPECT_EQ(decided.result->basis, basis);
}

TEST(ColumnGeneration, WideLpReachesTheKnownOptimumThroughRestrictedPasses) {
    double optimum = 0.0;
    simplextest::SimplexRun run(wideLp(30, 900, 7, &optimum));
    ChannelLines channel(run.logger);
    runColumnGeneration(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(enginetest::objectiveOf(*run.problem, *run.result), optimum, 1e-6 * (1.0 + std::fabs(optimum)));
    EXPECT_LT(enginetest::largestViolation(*run.problem, *run.result), 1e-6);
    EXPECT_TRUE(channel.lineEndsWith("CG pass 1\n"));
    EXPECT_TRUE(run.hasLine("End of column generation."));
}

TEST(ColumnGeneration, NoViolationAtTheFirstPricingSolvesTheFullProblemAtOnce) {
    // A zero objective: the feasible start is already optimal.
    std::unique_ptr<ProblemData> p = wideLp(10, 300, 3);
    std::fill(p->objective(), p->objective() + p->numColumns() + p->numRows(), 0.0);
    simplextest::SimplexRun run(std::move(p));
    ChannelLines channel(run.logger);
    runColumnGeneration(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_FALSE(run.hasLine("End of column generation."));
    EXPECT_FALSE(channel.lineEndsWith("CG pass 1\n"));
}

TEST(ColumnGeneration, SelectCandidatesTakesTheBestOfTheWindowAndGrowsHolds) {
    ColumnGenerationState state;
    state.reset(6, 1);
    state.uses[3] = 1;
    state.candidates = {{0.5, 0}, {-2.0, 1}, {-2.0, 5}, {-1.0, 3}, {3.0, 4}};
    state.selection.add(5);
    selectCandidates(state, 2, 3);  // window: (-2, 1), (-2, 5), (-1, 3); 5 is already selected
    EXPECT_TRUE(state.selection.contains(1));
    EXPECT_TRUE(state.selection.contains(3));
    EXPECT_FALSE(state.selection.contains(0));
    EXPECT_EQ(state.uses[1], 1);
    EXPECT_DOUBLE_EQ(state.hold[1], 1.0);
    EXPECT_EQ(state.uses[3], 2);
    EXPECT_DOUBLE_EQ(state.hold[3], 2.0);
    selectCandidates(state, 0, 5);
    EXPECT_EQ(state.selection.count, 3);
}

TEST(FeasibleStartBasis, LeavesAFeasibleBasisWithTrueDualsAndTheObjectiveRestored) {
    std::unique_ptr<ProblemData> p = wideLp(12, 60, 4);
    const std::vector<double> costs(p->objective(), p->objective() + 72);
    simplextest::SimplexRun run(std::move(p));
    findFeasibleStartBasis(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    EXPECT_TRUE(std::equal(costs.begin(), costs.end(), run.problem->objective()));
    EXPECT_EQ(run.params.spxInt(SpxInt::FinalProgressLine).value, 1);
    EXPECT_LT(enginetest::largestViolation(*run.problem, *run.result), 1e-7);
    // Reduced costs of the columns agree with the true costs: basic ones are zero.
    for (int j = 0; j < 60; ++j)
        if (run.result->basis[size_t(j)] == BasisStatus::Basic) { EXPECT_NEAR(run.result->dual[size_t(j)], 0.0, 1e-6); }
    bool someNonZero = false;
    for (int j = 0; j < 60; ++j) someNonZero = someNonZero || std::fabs(run.result->dual[size_t(j)]) > 1e-6;
    EXPECT_TRUE(someNonZero);
}

TEST(FeasibleStartBasis, ObjectiveAndParameterComeBackWhenTheSolveFails) {
    std::unique_ptr<ProblemData> p = wideLp(12, 60, 4);
    const std::vector<double> costs(p->objective(), p->objective() + 72);
    simplextest::SimplexRun run(std::move(p));
    run.logger.setMuted(true);
    run.control.requestStop(1);  // the primal simplex stops at once with an interruption
    EXPECT_ANY_THROW(findFeasibleStartBasis(run.ctx()));
    EXPECT_TRUE(std::equal(costs.begin(), costs.end(), run.problem->objective()));
    EXPECT_EQ(run.params.spxInt(SpxInt::FinalProgressLine).value, 1);
}

TEST(FeasibleStartBasis, LeavesSmallOrDecidedRunsAndKeepsAnInfeasibleStatus) {
    simplextest::SimplexRun one(simplextest::oneRow(1.0, 2.0).linear());
    findFeasibleStartBasis(one.ctx());
    EXPECT_EQ(one.result, nullptr);

    simplextest::SimplexRun decided(wideLp(12, 60, 4));
    decided.makeResult(ModelStatus::Infeasible);
    findFeasibleStartBasis(decided.ctx());
    EXPECT_EQ(decided.result->status, ModelStatus::Infeasible);

    // Rows x0 + x1 >= 3 and x0 + x1 <= 1: infeasible, the status stays.
    fixtures::LinearParts parts;
    parts.n = 2;
    parts.m = 2;
    parts.objective = {1.0, 1.0};
    parts.columnLower = {0.0, 0.0};
    parts.columnUpper = {10.0, 10.0};
    parts.rowLower = {3.0, -1e30};
    parts.rowUpper = {1e30, 1.0};
    parts.starts = {0, 2, 4};
    parts.rows = {0, 1, 0, 1};
    parts.values = {1.0, 1.0, 1.0, 1.0};
    simplextest::SimplexRun infeasible(parts.linear());
    infeasible.logger.setMuted(true);
    findFeasibleStartBasis(infeasible.ctx());
    ASSERT_NE(infeasible.result, nullptr);
    EXPECT_EQ(infeasible.result->status, ModelStatus::Infeasible);
    EXPECT_DOUBLE_EQ(infeasible.problem->objective()[0], 1.0);
}
