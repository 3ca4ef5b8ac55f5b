// The IIS filters on small problems: sub-problem construction, the solve attempts, and the
// bound, deletion, checker and elastic filters with the simplex flow or a scripted oracle.
#include <cfloat>
#include <stdexcept>
#include <tuple>

#include "IisTestSupport.h"
#include "core/Exceptions.h"
#include "solver/ToleranceRule.h"

using namespace iistest;
using Tarvo::IisCandidateSet;
using Tarvo::IisOutcome;
using Tarvo::RunContext;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

constexpr double kInf = 1e101;

// x in [0, 10], y in [0, 10]; r0: x >= 2, r1: x <= 1, r2: 1 <= x + y <= 10.
fixtures::LinearParts threeRows() {
    return denseLp({{0, 10}, {0, 10}}, {{2, kInf, {1}}, {-kInf, 1, {1}}, {1, 10, {1, 1}}});
}

}  // namespace

TEST(IisSubproblem, CandidateSubproblemKeepsOnlyTheCandidates) {
    IisRun run(threeRows());
    Tarvo::DeletionFilter filter;

    // No constraint entry: every row free; only the candidate bounds stay.
    auto sub = filter.buildCandidateSubproblem(run.ctx(), {{}, entries({3})});  // upper bound of y
    ASSERT_EQ(sub->numRows(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sub->lower()[2 + i], -DBL_MAX);
        EXPECT_EQ(sub->upper()[2 + i], DBL_MAX);
    }
    EXPECT_EQ(sub->lower()[0], -DBL_MAX);
    EXPECT_EQ(sub->upper()[0], DBL_MAX);
    EXPECT_EQ(sub->lower()[1], -DBL_MAX);
    EXPECT_EQ(sub->upper()[1], 10.0);
    EXPECT_TRUE(filter.rowMap.empty());
    EXPECT_EQ(filter.boundMap, std::vector<int32_t>{3});

    // Upper side of r2, then lower side of r0 and both sides of r2; no bound entry keeps all bounds.
    sub = filter.buildCandidateSubproblem(run.ctx(), {entries({5, 0, 2}), {}});
    ASSERT_EQ(sub->numRows(), 2);
    EXPECT_EQ(filter.rowMap, (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(filter.boundMap.empty());
    EXPECT_EQ(sub->lower()[2], 2.0);
    EXPECT_EQ(sub->upper()[2], DBL_MAX);
    EXPECT_EQ(sub->lower()[3], 1.0);
    EXPECT_EQ(sub->upper()[3], 10.0);
    EXPECT_EQ(sub->numNonzeros(), 3);  // x in r0, x and y in r2
    EXPECT_EQ(sub->upper()[0], 10.0);
    EXPECT_EQ(sub->lower()[1], 0.0);

    sub = filter.buildCandidateSubproblem(run.ctx(), {entries({4}), entries({2, 1})});
    EXPECT_EQ(sub->lower()[2], -DBL_MAX);  // r1 upper side only
    EXPECT_EQ(sub->upper()[2], 1.0);
    EXPECT_EQ(filter.boundMap, (std::vector<int32_t>{1, 2}));

    // Index lists, both empty: the whole problem with identity maps.
    sub = filter.buildIndexSubproblem(run.ctx(), {}, {});
    EXPECT_EQ(filter.rowMap, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(filter.boundMap, (std::vector<int32_t>{0, 1}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sub->lower()[i], run.problem->lower()[i]);
        EXPECT_EQ(sub->upper()[i], run.problem->upper()[i]);
    }
    // Rows listed, no column: the listed rows with both sides, every column free.
    sub = filter.buildIndexSubproblem(run.ctx(), {2}, {});
    ASSERT_EQ(sub->numRows(), 1);
    EXPECT_EQ(sub->lower()[2], 1.0);
    EXPECT_EQ(sub->upper()[2], 10.0);
    EXPECT_EQ(sub->lower()[0], -DBL_MAX);
    EXPECT_TRUE(filter.boundMap.empty());

    // Bad entries are refused, not used as indices.
    EXPECT_THROW(filter.buildCandidateSubproblem(run.ctx(), {entries({6}), {}}), Tarvo::ErrorException);
    EXPECT_THROW(filter.buildCandidateSubproblem(run.ctx(), {{}, entries({-1})}), Tarvo::ErrorException);
}

TEST(IisSubproblem, AttemptScheduleAndOutcome) {
    IisRun run(threeRows());
    for (int first : {0, 1}) {
        Tarvo::DeletionFilter filter;
        Tarvo::IisSubRun sub(run.ctx(), filter.buildCandidateSubproblem(run.ctx(), {}));
        std::vector<std::tuple<int, int, int, bool>> attempts;
        filter.setSubproblemRunner([&](RunContext& ctx) {
            attempts.emplace_back(ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Method),
                                  ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Presolve),
                                  ctx.params->spxInt(Tarvo::SpxInt::CrashStart).value, ctx.logger->muted());
            throw Tarvo::SimplexConvergenceException();
        });
        filter.solveIisSubproblem(sub, first, 2);
        const std::vector<std::tuple<int, int, int, bool>> expected = {
            {first, 2, 0, true}, {1 - first, 2, 0, false}, {-1, 0, 1, false}};
        EXPECT_EQ(attempts, expected) << first;
        EXPECT_FALSE(run.logger.muted());
        EXPECT_EQ(sub.outcome(), IisOutcome::Undecided);
    }

    // Anything but a solver failure in the last attempt is an internal error.
    Tarvo::DeletionFilter filter;
    Tarvo::IisSubRun sub(run.ctx(), filter.buildCandidateSubproblem(run.ctx(), {}));
    int calls = 0;
    filter.setSubproblemRunner([&](RunContext&) {
        ++calls;
        throw std::runtime_error("oracle");
    });
    EXPECT_THROW(filter.solveIisSubproblem(sub, 0, 2), Tarvo::ErrorException);
    EXPECT_EQ(calls, 3);

    // A normal return ends the attempts; the result's status alone decides.
    const std::pair<int, IisOutcome> outcomes[] = {
        {ModelStatus::Optimal, IisOutcome::Feasible},         {ModelStatus::Infeasible, IisOutcome::Infeasible},
        {ModelStatus::Unbounded, IisOutcome::Infeasible},     {ModelStatus::InfeasibleOrUnbounded, IisOutcome::Infeasible},
        {ModelStatus::Unknown, IisOutcome::Undecided},        {ModelStatus::SubOptimal, IisOutcome::Undecided},
        {ModelStatus::Terminated, IisOutcome::Undecided}};
    for (const auto& [status, outcome] : outcomes) {
        calls = 0;
        filter.setSubproblemRunner([&, status = status](RunContext& ctx) {
            ++calls;
            if (!*ctx.result) *ctx.result = Tarvo::makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
            (*ctx.result)->status = status;
        });
        filter.solveIisSubproblem(sub, 1, 2);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(sub.outcome(), outcome) << status;
    }
}

TEST(IisSubproblem, OptimalAnswersAreHeldToTheRule) {
    // x0, x1 free, z >= 0; r0: 5e4 x0 - 5e4 x1 + z = 0, r1: x0 + x1 = 2000, r2: x0 - x1 + z = 0.
    // The vertex x0 = x1 = 1000 (x0, x1, z basic, the rows on their sides), as an engine
    // solving in a scaled space returns it: r0 missed by 1e-5, beyond what the rule allows a
    // row of side 0.
    IisRun run(denseLp({{-kInf, kInf}, {-kInf, kInf}, {0, kInf}},
                       {{0, 0, {5e4, -5e4, 1}}, {2000, 2000, {1, 1}}, {0, 0, {1, -1, 1}}}));
    namespace Basis = Tarvo::BasisStatus;
    auto vertex = [&](const std::vector<double>& x) {
        run.result = Tarvo::makeSlackBasisResult(*run.problem, run.params);
        Tarvo::ModelResult& r = *run.result;
        r.status = ModelStatus::Optimal;
        std::copy(x.begin(), x.end(), r.primal.begin());
        r.computeRowActivities(*run.problem);
        r.basis = {Basis::Basic, Basis::Basic, Basis::Basic, Basis::Fixed, Basis::Fixed, Basis::Fixed};
        return &r;
    };
    const std::vector<double> off = {1000.0 + 1e-10, 1000.0 - 1e-10, 0.0};
    ASSERT_GT(Tarvo::pointMiss(*run.problem, off), 1e-6);
    Tarvo::ModelResult* answer = vertex(off);
    // Its values worked out again on the problem itself meet the rule: the answer stands, with
    // its basis (no search replaced it).
    EXPECT_TRUE(Tarvo::judgeInfeasibility(run.ctx()));
    ASSERT_EQ(run.result.get(), answer);
    EXPECT_EQ(answer->status, ModelStatus::Optimal);
    EXPECT_LE(Tarvo::pointMiss(*run.problem, std::vector<double>(answer->primal.begin(), answer->primal.begin() + 3)),
              1e-9);
    EXPECT_EQ(answer->basis[2], Basis::Basic);

    // An OPTIMAL claim on rows that admit no point (r1 now asks x0 + x1 = 2000 and r3
    // x0 + x1 <= 1000): nothing mends it, and the certificate makes it INFEASIBLE.
    IisRun wrong(denseLp({{-kInf, kInf}, {-kInf, kInf}}, {{2000, 2000, {1, 1}}, {-kInf, 1000, {1, 1}}}));
    wrong.result = Tarvo::makeSlackBasisResult(*wrong.problem, wrong.params);
    Tarvo::ModelResult& claim = *wrong.result;
    claim.status = ModelStatus::Optimal;
    claim.primal[0] = claim.primal[1] = 750.0;
    claim.computeRowActivities(*wrong.problem);
    claim.basis = {Basis::Basic, Basis::Basic, Basis::Fixed, Basis::AtUpper};
    EXPECT_TRUE(Tarvo::judgeInfeasibility(wrong.ctx()));
    EXPECT_EQ(wrong.result->status, ModelStatus::Infeasible);
}

TEST(IisFilters, BoundFilterReportsCrossedColumns) {
    // Columns 0 and 2 cross; column 1 has lower = upper + 1e-10 exactly, which is not crossing.
    const double upper1 = 3.0, lower1 = upper1 + 1e-10;
    IisRun run(denseLp({{5, 1}, {lower1, upper1}, {2, -2}}, {{0, 1, {1, 1, 1}}}));
    Tarvo::BoundFilter filter;
    const IisCandidateSet result = filter.run(run.ctx(), Tarvo::buildIisCandidates(*run.problem), 0);
    EXPECT_TRUE(result.constraints.empty());
    EXPECT_EQ(result.bounds, entries({0, 3, 2, 5}));
}

TEST(IisFilters, DeletionFilter) {
    // x in [5, 10]; r0: x >= 0 is not needed, r1: x <= 1 is.
    IisRun run(denseLp({{5, 10}}, {{0, kInf, {1}}, {-kInf, 1, {1}}}));
    Tarvo::DeletionFilter filter;
    CountingRunner counter;
    filter.setSubproblemRunner(counter.runner());
    IisCandidateSet result = filter.run(run.ctx(), {entries({0, 3}), entries({0})}, 0);
    // The second side is reported without a test of its own: the full set, r0 relaxed, x's bound.
    EXPECT_EQ(result.constraints, entries({3}));
    EXPECT_EQ(result.bounds, entries({0}));
    EXPECT_EQ(counter.solves, 3);
    EXPECT_EQ(filter.deletedConstraints, 1);

    // A single unnecessary side, the infeasibility lying in the crossed bounds: still reported.
    IisRun crossed(denseLp({{5, 1}}, {{0, kInf, {1}}}));
    result = filter.run(crossed.ctx(), {entries({0}), entries({0, 1})}, 1);
    EXPECT_EQ(result.constraints, entries({0}));
    EXPECT_EQ(result.bounds, entries({0, 1}));

    // A feasible candidate set comes back as it was.
    IisRun feasible(threeRows());
    const IisCandidateSet input{entries({0, 5}), entries({0, 2})};
    result = filter.run(feasible.ctx(), input, 0);
    EXPECT_EQ(result.constraints, input.constraints);
    EXPECT_EQ(result.bounds, input.bounds);
    EXPECT_FALSE(feasible.logger.muted());

    // A failing solve gives the empty set, and the run's problem is never touched.
    filter.setSubproblemRunner([](RunContext&) { throw std::runtime_error("oracle"); });
    IisRun failing(threeRows());
    EXPECT_TRUE(filter.run(failing.ctx(), {entries({0, 4}), {}}, 0).empty());
    EXPECT_FALSE(failing.logger.muted());
    EXPECT_EQ(failing.problem->lower()[2], 2.0);
    EXPECT_EQ(failing.problem->upper()[3], 1.0);
}

TEST(IisFilters, CheckerFilter) {
    Tarvo::CheckerFilter checker;
    // One crossed column's bound pair: infeasible, and either bound alone is needed.
    IisRun crossed(denseLp({{5, 1}}, {{0, kInf, {1}}}));
    const IisCandidateSet pair{{}, entries({0, 1})};
    IisCandidateSet result = checker.run(crossed.ctx(), pair, 0);
    EXPECT_TRUE(checker.verified);
    EXPECT_EQ(result.bounds, pair.bounds);

    // r0: x >= 2, r1: x <= 1 and r2 (x + y <= 10, not needed): dropping r2 leaves it infeasible.
    IisRun run(threeRows());
    const IisCandidateSet tooMany{entries({0, 4, 5}), {}};
    result = checker.run(run.ctx(), tooMany, 1);
    EXPECT_FALSE(checker.verified);
    EXPECT_EQ(result.constraints, tooMany.constraints);
    // The irreducible pair passes; a feasible set does not.
    checker.run(run.ctx(), {entries({0, 4}), {}}, 0);
    EXPECT_TRUE(checker.verified);
    checker.run(run.ctx(), {entries({0, 5}), {}}, 0);
    EXPECT_FALSE(checker.verified);
    // A single member passes only when it is infeasible by itself.
    checker.run(run.ctx(), {entries({0}), {}}, 0);
    EXPECT_FALSE(checker.verified);
}

TEST(IisFilters, ElasticCostsAndQuietFirstSolution) {
    // Three constraint sides and one bound: costs 2500, 5000, 7500 and 10000 by position.
    IisRun run(threeRows());
    Tarvo::ElasticFilter filter;
    std::vector<double> costs;
    filter.setSubproblemRunner([&](RunContext& ctx) {
        Tarvo::ProblemData& e = ctx.currentProblem();
        costs.assign(e.objective(), e.objective() + e.numColumns());
        *ctx.result = Tarvo::makeSlackBasisResult(e, *ctx.params);
        (*ctx.result)->status = ModelStatus::Optimal;
        std::fill((*ctx.result)->primal.begin(), (*ctx.result)->primal.end(), 0.0);
    });
    const IisCandidateSet input{entries({0, 4, 5}), entries({2})};
    const IisCandidateSet result = filter.run(run.ctx(), input, 0);
    EXPECT_EQ(costs, (std::vector<double>{0, 0, 2500, 5000, 7500, 10000}));
    // Nothing violated: the loop does not run and the input comes back.
    EXPECT_EQ(result.constraints, input.constraints);
    EXPECT_EQ(result.bounds, input.bounds);
}

TEST(IisFilters, ElasticFilterMakesViolatedSidesHard) {
    // x in [0, 10]; r0: x = 5, r1: x >= 7. Violating r0's upper side is cheapest, so that side
    // and then r1 are made hard; r0's lower side stays out.
    IisRun run(denseLp({{0, 10}}, {{5, 5, {1}}, {7, kInf, {1}}}));
    Tarvo::ElasticFilter filter;
    IisCandidateSet result = filter.run(run.ctx(), Tarvo::buildIisCandidates(*run.problem), 0);
    EXPECT_EQ(result.constraints, entries({2, 1}));
    EXPECT_TRUE(result.bounds.empty());

    // A first elastic solve that is not optimal: the error line and the empty set.
    filter.setSubproblemRunner([](RunContext& ctx) {
        *ctx.result = Tarvo::makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
        (*ctx.result)->status = ModelStatus::InfeasibleOrUnbounded;
    });
    result = filter.run(run.ctx(), Tarvo::buildIisCandidates(*run.problem), 0);
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(run.logger.has("Error: Elastic LP solved with an nonoptimal status (4)."));
    EXPECT_FALSE(run.logger.muted());
}

TEST(IisFilters, IndexListVariants) {
    // r0: x >= 2, r1: x <= 1, r2: 1 <= x + y <= 10 over whole rows and columns.
    IisRun run(threeRows());
    Tarvo::DeletionFilter deletion;
    auto [rows, columns] = deletion.runIndexLists(run.ctx(), {0, 1, 2}, {});
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(columns.empty());

    Tarvo::CheckerFilter checker;
    std::tie(rows, columns) = checker.runIndexLists(run.ctx(), {0, 1}, {});
    EXPECT_TRUE(checker.verified);
    checker.runIndexLists(run.ctx(), {0, 1, 2}, {});
    EXPECT_FALSE(checker.verified);

    Tarvo::ElasticFilter elastic;
    std::tie(rows, columns) = elastic.runIndexLists(run.ctx(), {0, 1, 2}, {});
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1}));

    Tarvo::BoundFilter bound;
    std::tie(rows, columns) = bound.runIndexLists(run.ctx(), {2, 0}, {1});
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(columns, std::vector<int32_t>{1});
}
