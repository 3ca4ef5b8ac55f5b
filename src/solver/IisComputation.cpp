// The IIS computation: candidates, the filter chain that "IISMethod" selects, the two passes
// and the marks in the result's basis codes.
#include <locale>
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

}  // namespace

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
            // An empty set stands for an IIS only when there was nothing to choose from.
            if (!verified || (iis.empty() && !candidates.empty())) throw IISNumericalException("IIS internal error");
        }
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
