// The bound, deletion and checker filters of the IIS search.
#include <cfloat>
#include <algorithm>

#include "solver/IisFilters.h"
#include "core/Logging.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kCrossingTolerance = 1e-10;
// Passes of the deletion filter over the members it kept on an undecided test.
constexpr int kUndecidedPasses = 3;

// Relaxes a member, solves, and puts the member back unless the relaxed problem stays
// infeasible; an undecided solve leaves it relaxed as well.
IisOutcome testRelaxed(IisFilter& filter, IisSubRun& sub, IisMemberBound member, int firstMethod, int presolve) {
    const double old = *member.slot;
    *member.slot = member.relaxed;
    filter.solveIisSubproblem(sub, firstMethod, presolve);
    const IisOutcome outcome = sub.outcome();
    if (outcome != IisOutcome::Infeasible) *member.slot = old;
    return outcome;
}

// Frees a whole sub-problem row or column (index into the bound arrays) for one test, in the
// same way.
IisOutcome testFreed(IisFilter& filter, IisSubRun& sub, int32_t at, int firstMethod, int presolve) {
    ProblemData& problem = sub.problem();
    const double oldLower = problem.lower()[at], oldUpper = problem.upper()[at];
    problem.lower()[at] = -DBL_MAX;
    problem.upper()[at] = DBL_MAX;
    filter.solveIisSubproblem(sub, firstMethod, presolve);
    const IisOutcome outcome = sub.outcome();
    if (outcome == IisOutcome::Feasible) {
        problem.lower()[at] = oldLower;
        problem.upper()[at] = oldUpper;
    }
    return outcome;
}

}  // namespace

// ------------------------------------------------------------------ bound filter

bool iisColumnCrossed(const ProblemData& problem, int32_t column) {
    return problem.lower()[column] > problem.upper()[column] + kCrossingTolerance;
}

IisIndexLists BoundFilter::runIndexLists(RunContext&, std::vector<int32_t> rows, std::vector<int32_t> columns) {
    return {std::move(rows), std::move(columns)};
}

IisCandidateSet BoundFilter::run(RunContext& ctx, IisCandidateSet candidates, int) {
    reset();
    beginRun(ctx, std::move(candidates));
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns();
    for (int32_t j = 0; j < n; ++j) {
        if (iisColumnCrossed(problem, j)) {
            resultBounds.push_back({j, 1});
            resultBounds.push_back({n + j, 1});
        }
    }
    endRun(ctx, {resultConstraints, resultBounds});
    return {resultConstraints, resultBounds};
}

// ------------------------------------------------------------------ deletion filter

IisCandidateSet DeletionFilter::run(RunContext& ctx, IisCandidateSet candidates, int mode) {
    reset();
    const int32_t m = ctx.currentProblem().numRows();
    IisSubRun sub(ctx, buildCandidateSubproblem(ctx, candidates));
    const std::vector<int32_t> positions = rowPositions(ctx, candidates.constraints);
    sub.zeroObjective();
    beginRun(ctx, candidates);
    try {
        solveIisSubproblem(sub, mode, 2);
        ProblemData& problem = sub.problem();
        if (sub.outcome() == IisOutcome::Feasible || problem.numColumns() + problem.numRows() < 2) {
            endRun(ctx, candidates);
            return candidates;
        }
        // A member whose test is undecided (the set without it neither feasible within the
        // tolerances nor shown infeasible beyond them) stays, in force, and is tested again
        // once the pass is over: on the smaller set the certificate search may settle it.
        struct Undecided {
            bool row;
            IisEntry entry;
            IisMemberBound member;
        };
        std::vector<Undecided> undecided;
        const auto& constraints = candidates.constraints;
        const int32_t total = int32_t(constraints.size());
        for (size_t q = 0; q < constraints.size(); ++q) {
            const int32_t k = constraints[q].index;
            const IisMemberBound side = iisConstraintSide(problem, m, k, positions[q]);
            const IisOutcome outcome = testRelaxed(*this, sub, side, mode, 2);
            if (outcome == IisOutcome::Infeasible) {
                ++deletedConstraints;
            } else {
                resultConstraints.push_back({k, 1});
                if (outcome == IisOutcome::Undecided) undecided.push_back({true, {k, 1}, side});
            }
            if (total - deletedConstraints <= 1) {
                if (resultConstraints.empty()) resultConstraints.push_back({constraints.back().index, 1});
                break;
            }
        }
        for (const IisEntry& entry : candidates.bounds) {
            const IisMemberBound bound = iisColumnBound(problem, entry.index);
            const IisOutcome outcome = testRelaxed(*this, sub, bound, mode, 2);
            if (outcome == IisOutcome::Infeasible) {
                ++deletedBounds;
            } else {
                resultBounds.push_back({entry.index, 1});
                if (outcome == IisOutcome::Undecided) undecided.push_back({false, entry, bound});
            }
        }
        for (int pass = 0; pass < kUndecidedPasses && !undecided.empty(); ++pass) {
            const size_t before = undecided.size();
            std::vector<Undecided> left;
            for (const Undecided& u : undecided) {
                const IisOutcome outcome = testRelaxed(*this, sub, u.member, mode, 2);
                std::vector<IisEntry>& kept = u.row ? resultConstraints : resultBounds;
                if (outcome == IisOutcome::Infeasible && !(u.row && kept.size() <= 1)) {
                    kept.erase(std::find(kept.begin(), kept.end(), u.entry));
                    ++(u.row ? deletedConstraints : deletedBounds);
                } else if (outcome == IisOutcome::Undecided) {
                    left.push_back(u);
                }
            }
            undecided = std::move(left);
            if (undecided.size() == before) break;
        }
    } catch (...) {
        endRun(ctx, candidates);
        rethrowIfSearchEnds();
        return {};
    }
    endRun(ctx, candidates);
    return {resultConstraints, resultBounds};
}

IisIndexLists DeletionFilter::runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) {
    reset();
    IisSubRun sub(ctx, buildIndexSubproblem(ctx, rows, columns));
    sub.zeroObjective();
    beginIndexRun(ctx, rows, columns);
    ProblemData& problem = sub.problem();
    const int32_t n = problem.numColumns(), size = n + problem.numRows();
    solveIisSubproblem(sub, 1, 2);
    if (sub.outcome() == IisOutcome::Feasible || size <= 1) {
        resultRows = rows;
        resultColumns = columns;
    } else {
        // After each test: once at most one column or row is left, the phase ends.
        auto phaseOver = [&](IisOutcome outcome, std::vector<int32_t>& phaseResult, int32_t last) {
            if (size - deletedConstraints - deletedBounds > 1) return false;
            if (outcome == IisOutcome::Feasible) {
                resultRows = rows;
                resultColumns = columns;
            } else if (phaseResult.empty()) {
                phaseResult.push_back(last);
            }
            return true;
        };
        for (size_t i = 0; i < rowMap.size(); ++i) {
            const IisOutcome outcome = testFreed(*this, sub, n + int32_t(i), 0, 2);
            if (outcome == IisOutcome::Undecided) break;
            if (outcome == IisOutcome::Feasible) resultRows.push_back(rowMap[i]);
            else ++deletedConstraints;
            if (phaseOver(outcome, resultRows, rowMap.back())) break;
        }
        for (size_t q = 0; q < boundMap.size(); ++q) {
            const IisOutcome outcome = testFreed(*this, sub, boundMap[q], 0, 2);
            if (outcome == IisOutcome::Undecided) break;
            if (outcome == IisOutcome::Feasible) resultColumns.push_back(boundMap[q]);
            else ++deletedBounds;
            if (phaseOver(outcome, resultColumns, boundMap.back())) break;
        }
    }
    endIndexRun(ctx, rows, columns);
    return {resultRows, resultColumns};
}

// ------------------------------------------------------------------ checker filter

void CheckerFilter::reset() {
    verified = false;
    IisFilter::reset();
}

IisCandidateSet CheckerFilter::run(RunContext& ctx, IisCandidateSet candidates, int mode) {
    verified = true;
    const int32_t m = ctx.currentProblem().numRows();
    IisSubRun sub(ctx, buildCandidateSubproblem(ctx, candidates));
    const std::vector<int32_t> positions = rowPositions(ctx, candidates.constraints);
    sub.zeroObjective();
    beginRun(ctx, candidates);
    try {
        solveIisSubproblem(sub, mode, 2);
        ProblemData& problem = sub.problem();
        if (candidates.constraints.size() + candidates.bounds.size() <= 1) {
            if (sub.outcome() != IisOutcome::Infeasible) verified = false;
        } else if (sub.outcome() == IisOutcome::Feasible) {
            verified = false;
        } else {
            // Every member must be needed: relaxing it alone makes the set feasible.
            for (size_t q = 0; q < candidates.constraints.size(); ++q) {
                const IisMemberBound side = iisConstraintSide(problem, m, candidates.constraints[q].index, positions[q]);
                const double old = *side.slot;
                const IisOutcome outcome = testRelaxed(*this, sub, side, mode, 2);
                if (outcome != IisOutcome::Feasible) verified = false;
                if (outcome == IisOutcome::Undecided) break;
                *side.slot = old;
            }
            for (const IisEntry& entry : candidates.bounds) {
                const IisMemberBound bound = iisColumnBound(problem, entry.index);
                const double old = *bound.slot;
                const IisOutcome outcome = testRelaxed(*this, sub, bound, mode, 2);
                if (outcome != IisOutcome::Feasible) verified = false;
                if (outcome == IisOutcome::Undecided) break;
                *bound.slot = old;
            }
        }
    } catch (...) {
        endRun(ctx, candidates);
        rethrowIfSearchEnds();
        return {};
    }
    endRun(ctx, candidates);
    return candidates;
}

IisIndexLists CheckerFilter::runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) {
    verified = true;
    IisSubRun sub(ctx, buildIndexSubproblem(ctx, rows, columns));
    sub.zeroObjective();
    beginIndexRun(ctx, rows, columns);
    ProblemData& problem = sub.problem();
    const int32_t n = problem.numColumns();
    solveIisSubproblem(sub, 1, 1);
    if (n + problem.numRows() <= 1) {
        if (sub.outcome() != IisOutcome::Infeasible) verified = false;
    } else if (sub.outcome() == IisOutcome::Feasible) {
        verified = false;
    } else {
        // A test that is not feasible fails the check; an undecided one also ends its phase.
        auto phase = [&](size_t count, auto indexAt) {
            for (size_t q = 0; q < count; ++q) {
                const int32_t at = indexAt(q);
                const double oldLower = problem.lower()[at], oldUpper = problem.upper()[at];
                const IisOutcome outcome = testFreed(*this, sub, at, 0, 2);
                if (outcome != IisOutcome::Feasible) verified = false;
                if (outcome == IisOutcome::Undecided) return;
                problem.lower()[at] = oldLower;
                problem.upper()[at] = oldUpper;
            }
        };
        phase(rowMap.size(), [&](size_t i) { return n + int32_t(i); });
        phase(boundMap.size(), [&](size_t q) { return boundMap[q]; });
    }
    ctx.logger->setMuted(false);
    return {std::move(rows), std::move(columns)};
}

}  // namespace Tarvo
