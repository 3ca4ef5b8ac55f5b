// The IIS computation: candidates, the chain that "IISMethod" selects, the marks, the log
// lines, and the failures of the search.
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "IisTestSupport.h"
#include "solver/Flows.h"
#include "core/Exceptions.h"

using namespace iistest;
using Tarvo::BasisStatus::AtLower;
using Tarvo::BasisStatus::AtUpper;
using Tarvo::BasisStatus::Fixed;
using Tarvo::BasisStatus::NoBasis;
using Tarvo::RunContext;

namespace {

constexpr double kInf = 1e101;

std::vector<int> codes(const Tarvo::ModelResult& result) { return {result.basis.begin(), result.basis.end()}; }

// The IIS flow's computation with the given filters.
void compute(IisRun& run, Tarvo::IisFilterSet& filters, int method = -1) {
    run.params.setGeneralInt(Tarvo::GenInt::IISMethod, method);
    Tarvo::LpFlowIIS flow;
    Tarvo::computeIis(flow, run.ctx(), filters);
}

}  // namespace

TEST(IisComputation, CandidatesByMagnitude) {
    // Row 0 in [-1e100, 5]: both sides; row 1 in [-1e101, 5]: upper only; row 2 free: none.
    // Column 0 in [-1e100, 1e101]: lower only.
    IisRun run(denseLp({{-1e100, 1e101}}, {{-1e100, 5, {1}}, {-1e101, 5, {1}}, {-kInf, kInf, {1}}}));
    const Tarvo::IisCandidateSet candidates = Tarvo::buildIisCandidates(*run.problem);
    EXPECT_EQ(candidates.constraints, entries({0, 3, 4}));
    EXPECT_EQ(candidates.bounds, entries({0}));
}

TEST(IisComputation, CrossedColumnsEndTheSearch) {
    // Column 1 crosses; the rows are infeasible as well, but no filter after the bound filter runs.
    IisRun run(denseLp({{0, 10}, {4, 3}}, {{2, kInf, {1}}, {-kInf, 1, {1}}}));
    Tarvo::IisFilterSet filters;
    CountingRunner counter;
    filters.setSubproblemRunner(counter.runner());
    compute(run, filters);
    EXPECT_EQ(counter.solves, 0);
    EXPECT_EQ(codes(*run.result), (std::vector<int>{NoBasis, Fixed, NoBasis, NoBasis}));
    EXPECT_EQ(run.result->status, Tarvo::ModelStatus::Infeasible);
    EXPECT_TRUE(run.logger.has("IIS computed: 0 constraints and 2 bounds"));
}

TEST(IisComputation, MethodsAndMarks) {
    // x in [0, 10], y in [0, 10]; r0: x + y >= 25 needs both upper bounds; r1: x - y <= 100 is free to go.
    const auto parts = denseLp({{0, 10}, {0, 10}}, {{25, kInf, {1, 1}}, {-kInf, 100, {1, -1}}});
    for (int method : {-1, 0, 1, 3}) {
        IisRun run(parts);
        Tarvo::IisFilterSet filters;
        compute(run, filters, method);
        EXPECT_EQ(codes(*run.result), (std::vector<int>{AtUpper, AtUpper, AtLower, NoBasis})) << method;
        EXPECT_TRUE(run.logger.has("IIS computed: 1 constraints and 2 bounds")) << method;
    }
    // Method 2 searches the rows with every column bound in force; r0 alone is feasible once
    // the bounds are free, so the final check brings back the two bounds it needs.
    IisRun rowsOnly(parts);
    Tarvo::IisFilterSet filters;
    compute(rowsOnly, filters, 2);
    EXPECT_EQ(codes(*rowsOnly.result), (std::vector<int>{AtUpper, AtUpper, AtLower, NoBasis}));
    EXPECT_TRUE(rowsOnly.logger.has("IIS computed: 1 constraints and 2 bounds"));
}

TEST(IisComputation, BothSidesOfARowCountTwice) {
    // A row whose sides cross: both sides form the IIS (code 5) and count as two constraints.
    IisRun run(denseLp({{0, 10}, {0, 10}}, {{0, 4, {1}}, {5, 3, {1, 1}}}));
    Tarvo::IisFilterSet filters;
    compute(run, filters);
    EXPECT_EQ(codes(*run.result), (std::vector<int>{NoBasis, NoBasis, NoBasis, Fixed}));
    EXPECT_TRUE(run.logger.has("IIS computed: 2 constraints and 0 bounds"));
}

TEST(IisComputation, ElasticFailureFallsBackToTheFullSet) {
    // The elastic program's first solve fails; the deletion filter works on every candidate.
    IisRun run(denseLp({{0, 10}, {0, 10}}, {{2, kInf, {1}}, {-kInf, 1, {1}}, {-kInf, 10, {1, 1}}}));
    Tarvo::IisFilterSet filters;
    filters.elastic.setSubproblemRunner([](RunContext& sub) {
        *sub.result = Tarvo::makeSlackBasisResult(sub.currentProblem(), *sub.params);
        (*sub.result)->status = Tarvo::ModelStatus::SubOptimal;
    });
    compute(run, filters, 0);
    EXPECT_TRUE(run.logger.has("Error: Elastic LP solved with an nonoptimal status (5)."));
    EXPECT_EQ(codes(*run.result), (std::vector<int>{NoBasis, NoBasis, AtLower, AtUpper, NoBasis}));
}

TEST(IisComputation, FailingSolvesAreNoIis) {
    // Every sub-problem solve fails: the filters return empty sets, which must not pass as an
    // empty IIS. The search fails with -30000 and leaves no result behind.
    IisRun run(denseLp({{0, 10}}, {{2, kInf, {1}}, {-kInf, 1, {1}}}));
    Tarvo::IisFilterSet filters;
    filters.setSubproblemRunner([](RunContext&) { throw std::runtime_error("oracle"); });
    try {
        compute(run, filters);
        FAIL() << "no exception";
    } catch (const Tarvo::SolverBaseException& e) {
        EXPECT_EQ(e.resultCode(), -30000);
        EXPECT_STREQ(e.what(), "IIS internal error");
    }
    EXPECT_FALSE(run.result);
    for (const std::string& line : run.logger.lines) EXPECT_EQ(line.rfind("IIS computed", 0), std::string::npos);
    EXPECT_TRUE(run.logger.has("IIS method started."));
    EXPECT_FALSE(run.logger.muted());

    // A time limit or an interrupt in any solve of the search ends it with its own code.
    for (int code : {-9001, -9002}) {
        IisRun limited(denseLp({{0, 10}}, {{2, kInf, {1}}, {-kInf, 1, {1}}}));
        Tarvo::IisFilterSet limitedFilters;
        int solves = 0;
        limitedFilters.setSubproblemRunner([&](RunContext&) {
            ++solves;
            if (code == -9001) throw Tarvo::TimeLimitException();
            throw Tarvo::CtrlCException();
        });
        try {
            compute(limited, limitedFilters);
            ADD_FAILURE() << "no exception";
        } catch (const Tarvo::SolverBaseException& e) {
            EXPECT_EQ(e.resultCode(), code);
        }
        EXPECT_EQ(solves, 1);
        EXPECT_FALSE(limited.result);
        EXPECT_FALSE(limited.logger.muted());
    }
}

TEST(IisComputation, SetThatTheFinalCheckCannotConfirmIsNoIis) {
    // The final check solves the marked set as a model on its own, with the snapshot's method
    // (-1 here; the filters force 0 or 1). When it finds the set feasible at a point that
    // violates no other candidate, nothing can be restored: no IIS, -30000. A time limit in
    // the check ends the search with its own code.
    const auto parts = denseLp({{0, 10}, {0, 10}}, {{25, kInf, {1, 1}}, {-kInf, 100, {1, -1}}});
    struct Case {
        std::function<void(RunContext&)> check;
        int code;
    };
    const Case cases[] = {
        {[](RunContext& sub) {
             Tarvo::ModelResult& result = *(*sub.result = Tarvo::makeSlackBasisResult(sub.currentProblem(), *sub.params));
             result.status = Tarvo::ModelStatus::Optimal;
             std::fill(result.primal.begin(), result.primal.end(), 0.0);
         },
         -30000},
        {[](RunContext&) { throw Tarvo::TimeLimitException(); }, -9001},
    };
    for (const Case& c : cases) {
        IisRun run(parts);
        Tarvo::IisFilterSet filters;
        filters.setSubproblemRunner([&](RunContext& sub) {
            if (sub.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Method) == -1) c.check(sub);
            else Tarvo::runSimplexFlowOnSubproblem(sub);
        });
        try {
            compute(run, filters);
            ADD_FAILURE() << "no exception";
        } catch (const Tarvo::SolverBaseException& e) {
            EXPECT_EQ(e.resultCode(), c.code);
        }
        EXPECT_FALSE(run.result);
        for (const std::string& line : run.logger.lines) EXPECT_EQ(line.rfind("IIS computed", 0), std::string::npos);
    }
}
