// The IIS computation: candidates, the filter chain that "IISMethod" selects, the two passes
// and the marks in the result's basis codes.
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

#include "solver/BaseFlow.h"
#include "solver/IisFilters.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kCandidateLimit = 1e100;

// Marks one entry: the lower side (or bound) gives 3, the upper 2, both 5.
void markEntry(uint8_t& code, bool lower) {
    if (lower) code = code == BasisStatus::AtUpper ? BasisStatus::Fixed : BasisStatus::AtLower;
    else code = code == BasisStatus::AtLower ? BasisStatus::Fixed : BasisStatus::AtUpper;
}

void markResult(ModelResult& result, const ProblemData& problem, const IisCandidateSet& iis) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const size_t rowOffset = size_t(result.numColumns());
    for (const IisEntry& entry : iis.constraints)
        markEntry(result.basis[rowOffset + size_t(entry.index % m)], entry.index < m);
    for (const IisEntry& entry : iis.bounds) markEntry(result.basis[size_t(entry.index % n)], entry.index < n);
}

// A set of crossed columns alone (what the bound filter reports) whose bounds cross by more
// than the primal tolerance: infeasible by its bounds, as the solve of a model finds it, with
// nothing to solve.
bool onlyCrossedColumns(const ProblemData& problem, const IisCandidateSet& set, double tolerance) {
    if (!set.constraints.empty() || set.bounds.empty()) return false;
    const int32_t n = problem.numColumns();
    for (const IisEntry& entry : set.bounds) {
        const int32_t j = entry.index % n;
        if (!iisColumnCrossed(problem, j) || !(problem.lower()[j] - problem.upper()[j] > tolerance)) return false;
    }
    return true;
}

// Whether the set holds the entry.
bool holds(const std::vector<IisEntry>& list, int32_t index) {
    for (const IisEntry& entry : list)
        if (entry.index == index) return true;
    return false;
}

// Adds to `set` the candidates of `list` outside it that the point violates by more than
// `threshold`; returns how many joined.
size_t addViolated(const ProblemData& problem, const std::vector<IisEntry>& list, bool rows,
                   const std::vector<double>& point, double threshold, std::vector<IisEntry>& set) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    std::vector<double> activity;
    if (rows) {
        activity.assign(size_t(m), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
                activity[size_t(problem.rowIndices()[k])] += problem.values()[k] * point[size_t(j)];
    }
    size_t added = 0;
    for (const IisEntry& entry : list) {
        const int32_t size = rows ? m : n, at = entry.index % size;
        const double value = rows ? activity[size_t(at)] : point[size_t(at)];
        const int32_t slot = rows ? n + at : at;
        const double excess = entry.index < size ? lower[slot] - value : value - upper[slot];
        if (excess > threshold && !holds(set, entry.index)) {
            set.push_back(entry);
            ++added;
        }
    }
    return added;
}

// A feasible point of the set violates some candidate outside it (the whole problem is
// infeasible): those join. Column bounds come first, since a set the chain checked with every
// column bound in force lacks only bounds; row sides join when no bound is violated, and
// violations within the tolerance count only when nothing is violated beyond it. Returns how
// many joined.
size_t growByViolated(const ProblemData& problem, const IisCandidateSet& candidates, const std::vector<double>& point,
                      double tolerance, IisCandidateSet& set) {
    for (const double threshold : {tolerance, 0.0}) {
        if (size_t added = addViolated(problem, candidates.bounds, false, point, threshold, set.bounds)) return added;
        if (size_t added = addViolated(problem, candidates.constraints, true, point, threshold, set.constraints))
            return added;
    }
    return 0;
}

// Row multipliers that show the sub-problem of a sub-run infeasible: the solve's own
// certificate when it passes its measure, else one the certificate search finds; empty when
// neither does.
std::optional<std::vector<double>> subproblemCertificate(RunContext& ctx, IisSubRun& sub) {
    const ProblemData& problem = sub.problem();
    const size_t m = size_t(problem.numRows()), n = size_t(problem.numColumns());
    const ModelResult* result = sub.result();
    if (result && result->dualRay && result->dualRay->size() == m + n) {
        std::vector<double> y(result->dualRay->begin(), result->dualRay->begin() + std::ptrdiff_t(m));
        if (std::optional<std::vector<double>> certified = certifiedMultipliers(problem, y, sub.params()))
            return certified;
    }
    return gatherEvidence(problem, sub.params(), false, ctx.control).multipliers;
}

// Below this share of the sum of its terms' sizes, a column's weight in a certificate is none.
constexpr double kWeightResolution = 1e-12;

// The members of `set` that the certificate y (one multiplier per row of the problem) leans
// on: the side of each weighed row and the bound of each weighed column that their signs meet.
IisCandidateSet certificateSupport(const ProblemData& problem, const IisCandidateSet& set,
                                   const std::vector<double>& y) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    IisCandidateSet support;
    for (const IisEntry& entry : set.constraints) {
        const double v = y[size_t(entry.index % m)];
        if (entry.index < m ? v > 0.0 : v < 0.0) support.constraints.push_back(entry);
    }
    for (const IisEntry& entry : set.bounds) {
        const int32_t j = entry.index % n;
        double w = 0.0, size = 0.0;
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double term = problem.values()[k] * y[size_t(problem.rowIndices()[k])];
            w += term;
            size += std::fabs(term);
        }
        if (!(std::fabs(w) > kWeightResolution * size)) continue;
        if (entry.index < n ? w < 0.0 : w > 0.0) support.bounds.push_back(entry);
    }
    return support;
}

// The members the certificate y of the set leans on, when they are fewer and y shows them
// alone infeasible beyond the rounding of its sums (a side or bound it does not weigh is
// none of the reason); else the set as it is. Such a member is not needed even where the
// tolerances let the rest be missed by enough to look feasible.
IisCandidateSet keepCertificateSupport(RunContext& ctx, IisFilter& filter, IisCandidateSet set,
                                       const std::vector<double>& y) {
    const ProblemData& problem = ctx.currentProblem();
    if (y.size() != size_t(problem.numRows())) return set;
    IisCandidateSet support = certificateSupport(problem, set, y);
    if (support.constraints.size() == set.constraints.size() && support.bounds.size() == set.bounds.size())
        return set;
    if (support.empty()) return set;
    const std::unique_ptr<ProblemData> alone = filter.buildCandidateSubproblem(ctx, support, true);
    std::vector<double> rows(filter.rowMap.size());
    for (size_t r = 0; r < rows.size(); ++r) rows[r] = y[size_t(filter.rowMap[r])];
    const FarkasMeasure measure = measureFarkas(*alone, rows, 0.0);
    if (measure.leak == 0.0 && measure.margin > measure.allowance) return support;
    return set;
}

// Where the chain's tests leave it undecided: the members that a certificate of the whole
// problem leans on, narrowed by the deletion filter on them alone (a small problem, which its
// tests decide), for the final check to settle. IISNumericalException when no certificate
// is found.
IisCandidateSet narrowCertificateSupport(RunContext& ctx, IisFilterSet& filters, const IisCandidateSet& candidates) {
    std::vector<double> point, y;
    if (checkExactSet(ctx, filters.checker, candidates, point, &y) != IisOutcome::Infeasible || y.empty())
        throw IISNumericalException("IIS internal error");
    IisCandidateSet support = certificateSupport(ctx.currentProblem(), candidates, y);
    if (support.empty()) throw IISNumericalException("IIS internal error");
    IisCandidateSet narrowed = filters.deletion.run(ctx, support, 0);
    return narrowed.empty() ? support : narrowed;
}

// At most this many passes of the deletion under the final check, and this many rounds of
// growth and deletion (the check of the reduced set is made again, and a disagreement with
// the deletion's own checks starts another round).
constexpr int kExactDeletionPasses = 4;
constexpr int kReductionRounds = 2;

// Drops each member in turn, in list order, when the final check finds the set without it
// (and without the members dropped before) still infeasible. Another pass follows a pass that
// dropped something (dropping members changes what the earlier tests saw), up to the limit.
IisCandidateSet deleteUnderExactCheck(RunContext& ctx, IisFilter& filter, IisCandidateSet set) {
    std::vector<double> point;
    auto pass = [&](std::vector<IisEntry> IisCandidateSet::*list) {
        bool dropped = false;
        for (size_t q = 0; q < (set.*list).size();) {
            IisCandidateSet trial = set;
            (trial.*list).erase((trial.*list).begin() + std::ptrdiff_t(q));
            if (checkExactSet(ctx, filter, trial, point) == IisOutcome::Infeasible) {
                set = std::move(trial);
                dropped = true;
            } else {
                ++q;
            }
        }
        return dropped;
    };
    for (int round = 0; round < kExactDeletionPasses; ++round) {
        const bool rows = pass(&IisCandidateSet::constraints);
        const bool bounds = pass(&IisCandidateSet::bounds);
        if (!rows && !bounds) break;
    }
    return set;
}

}  // namespace

IisOutcome checkExactSet(RunContext& ctx, IisFilter& filter, const IisCandidateSet& set, std::vector<double>& point,
                         std::vector<double>* multipliers) {
    IisSubRun sub(ctx, filter.buildCandidateSubproblem(ctx, set, true));
    sub.zeroObjective();
    filter.solveAsModel(sub, *ctx.params);
    const IisOutcome outcome = sub.outcome();
    if (outcome == IisOutcome::Feasible) {
        const ModelResult& result = *sub.result();
        const size_t n = size_t(sub.problem().numColumns());
        if (result.primal.size() < n) return IisOutcome::Undecided;
        point.assign(result.primal.begin(), result.primal.begin() + std::ptrdiff_t(n));
    }
    if (outcome == IisOutcome::Infeasible && multipliers) {
        multipliers->clear();
        if (std::optional<std::vector<double>> y = subproblemCertificate(ctx, sub)) {
            multipliers->assign(size_t(ctx.currentProblem().numRows()), 0.0);
            for (size_t r = 0; r < filter.rowMap.size(); ++r) (*multipliers)[size_t(filter.rowMap[r])] = (*y)[r];
        }
    }
    return outcome;
}

IisCandidateSet settleExactSet(RunContext& ctx, IisFilterSet& filters, IisCandidateSet iis,
                               const IisCandidateSet& candidates) {
    const ProblemData& problem = ctx.currentProblem();
    const double tolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const size_t growthRounds = candidates.constraints.size() + candidates.bounds.size();
    size_t grown = 0;
    int reductions = 0;
    bool changed = false;
    std::vector<double> point;
    std::vector<double> multipliers;
    while (true) {
        const IisOutcome outcome = checkExactSet(ctx, filters.checker, iis, point, &multipliers);
        if (outcome == IisOutcome::Infeasible) {
            if (!changed) return keepCertificateSupport(ctx, filters.checker, std::move(iis), multipliers);
            // Grown until it held: irreducible again under the same check.
            if (++reductions > kReductionRounds) break;
            iis = deleteUnderExactCheck(ctx, filters.checker, std::move(iis));
            changed = false;
            continue;
        }
        if (outcome == IisOutcome::Undecided || ++grown > growthRounds) break;
        if (growByViolated(problem, candidates, point, tolerance, iis) == 0) break;
        changed = true;
    }
    throw IISNumericalException("IIS internal error");
}

void IisFilterSet::setSubproblemRunner(const IisSubproblemRunner& runner) {
    bound.setSubproblemRunner(runner);
    deletion.setSubproblemRunner(runner);
    elastic.setSubproblemRunner(runner);
    checker.setSubproblemRunner(runner);
}

IisCandidateSet buildIisCandidates(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    IisCandidateSet candidates;
    for (int32_t i = 0; i < m; ++i) {
        if (!(problem.lower()[n + i] < -kCandidateLimit)) candidates.constraints.push_back({i, 1});
        if (!(problem.upper()[n + i] > kCandidateLimit)) candidates.constraints.push_back({m + i, 1});
    }
    for (int32_t j = 0; j < n; ++j) {
        if (!(problem.lower()[j] < -kCandidateLimit)) candidates.bounds.push_back({j, 1});
        if (!(problem.upper()[j] > kCandidateLimit)) candidates.bounds.push_back({n + j, 1});
    }
    return candidates;
}

IisCandidateSet runIisFilterChain(RunContext& ctx, IisFilterSet& filters, IisCandidateSet candidates, int mode,
                                  int& method, bool& verified) {
    const bool check = verified;
    IisCandidateSet crossed = filters.bound.run(ctx, candidates, mode);
    if (!crossed.bounds.empty()) return crossed;

    // A filter that fails returns an empty set; from non-empty candidates that is no IIS,
    // so the chain reports it unverified.
    const bool hadCandidates = !candidates.empty();
    auto failed = [&](IisCandidateSet set) {
        if (hadCandidates) verified = false;
        return set;
    };
    const IisCandidateSet pool = std::move(candidates);
    // The checker with `first`, once more with `second` when it failed or found the set wanting.
    auto checkStep = [&](const IisCandidateSet& set, int first, int second) {
        IisCandidateSet checked = filters.checker.run(ctx, set, first);
        if (checked.empty() || !filters.checker.verified) checked = filters.checker.run(ctx, set, second);
        return checked;
    };

    IisCandidateSet current;
    for (int trial = -1; trial <= 2; ++trial) {
        const int chosen = method;
        if (chosen == 0 || trial == 0) {
            current = filters.elastic.run(ctx, pool, mode);
            if (current.empty()) current = pool;
            current = filters.deletion.run(ctx, std::move(current), mode);
            if (current.empty()) return failed(std::move(current));
            if (check && checkStep(current, mode, 1 - mode).empty()) return failed({});
            if (trial != 0 || filters.checker.verified) {
                method = 0;
                break;
            }
        } else if (chosen == 1 || trial == 1) {
            current = filters.deletion.run(ctx, pool, mode);
            if (current.empty()) return failed(std::move(current));
            if (check && checkStep(current, mode, 1 - mode).empty()) return failed({});
            if (trial != 1 || filters.checker.verified) {
                method = 1;
                break;
            }
        } else if (chosen == 2 || trial == 2) {
            IisCandidateSet base = pool;
            base.bounds.clear();
            current = filters.elastic.run(ctx, base, 0);
            if (current.empty()) current = std::move(base);
            current = filters.deletion.run(ctx, std::move(current), 0);
            if (current.empty()) return failed(std::move(current));
            if (check && checkStep(current, 0, 0).empty()) return failed({});
            if (trial != 2 || filters.checker.verified) {
                method = 2;
                break;
            }
        }
    }
    if (check) verified = filters.checker.verified;
    return current;
}

IisCandidateSet runIisFilterChain(RunContext& ctx, IisCandidateSet candidates, int mode, int& method, bool& verified) {
    IisFilterSet filters;
    return runIisFilterChain(ctx, filters, std::move(candidates), mode, method, verified);
}

void computeIis(BaseFlow& flow, RunContext& ctx) {
    IisFilterSet filters;
    computeIis(flow, ctx, filters);
}

void computeIis(BaseFlow& flow, RunContext& ctx, IisFilterSet& filters) {
    flow.printModelSummary(ctx, "");
    RunControl& control = *ctx.control;
    control.setOptimizerName(flow.name());
    const ProblemData& problem = ctx.currentProblem();
    if (!*ctx.result) {
        *ctx.result = makeSlackBasisResult(problem, *ctx.params);
        (*ctx.result)->status = ModelStatus::Infeasible;
    }
    ModelResult& result = **ctx.result;
    std::fill(result.basis.begin() + result.numColumns(), result.basis.end(), BasisStatus::NoBasis);
    std::fill(result.basis.begin(), result.basis.begin() + result.numColumns(), BasisStatus::NoBasis);
    control.logPhaseStart(*ctx.logger, "Solver");
    const int64_t started = control.phaseStartTicks();
    int method = ctx.params->intValue(kGeneralGroup, GenInt::IISMethod);
    const IisCandidateSet candidates = buildIisCandidates(problem);

    // The sub-problem solves run phases of their own on the shared run control: the IIS
    // phase takes its name and start back before it ends.
    auto resumeOwnPhase = [&] {
        control.setOptimizerName(flow.name());
        control.resumePhase(started);
    };
    IisCandidateSet iis;
    try {
        bool verified = true;
        iis = runIisFilterChain(ctx, filters, candidates, 0, method, verified);
        if (iis.empty() || !verified) {
            verified = true;
            iis = runIisFilterChain(ctx, filters, candidates, 1, method, verified);
            // An empty set stands for an IIS only when there was nothing to choose from; a set
            // the chain could not verify is sought again from a certificate of the problem.
            if (!verified || (iis.empty() && !candidates.empty()))
                iis = narrowCertificateSupport(ctx, filters, candidates);
        }
        // Success is claimed only for a set that, written out alone, is infeasible.
        if (!onlyCrossedColumns(problem, iis, ctx.params->spxReal(SpxReal::PrimalTolerance).value))
            iis = settleExactSet(ctx, filters, std::move(iis), candidates);
        markResult(result, problem, iis);
    } catch (const SolverBaseException& e) {
        resumeOwnPhase();
        control.logPhaseEnd(*ctx.logger, "Solver");
        ctx.result->reset();
        throw SolverBaseException(e.code(), e.subCode(), e.what());
    } catch (...) {
        resumeOwnPhase();
        control.logPhaseEnd(*ctx.logger, "Solver");
        ctx.result->reset();
        throwAsSolverFailure();
    }

    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "IIS computed: " << iis.constraints.size() << " constraints and " << iis.bounds.size() << " bounds";
    ctx.logger->writeLine(line.str());
    resumeOwnPhase();
    control.logPhaseEnd(*ctx.logger, "IIS");
}

}  // namespace Tarvo
