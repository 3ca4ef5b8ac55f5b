#include "solver/PresolveModulesA.h"

#include <algorithm>
#include <cmath>

#include "core/BackgroundRelease.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunStop.h"
#include "core/platform/Platform.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PresolverA.h"

namespace Tarvo {

namespace {

// Marks every cone column removed, so that no pass touches it.
void lockConeColumns(LpPresolver& s) {
    for (int32_t j = 0; j < s.numCols; ++j) {
        RunStop::count(1);
        if (s.coneKind(j) != ConeKind::None) {
            s.colFlags[size_t(j)] |= LineFlag::Removed;
            s.anyRemoved = true;
        }
    }
}

// Whether every column of the model lies in a cone (none without cone records).
bool everyColumnInCone(const ProblemData& p) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&p);
    if (!conic || conic->columnCones.size() < size_t(p.numColumns())) return false;
    for (int32_t j = 0; j < p.numColumns(); ++j) {
        RunStop::count(1);
        if (conic->columnCones[size_t(j)].kind == ConeKind::None) return false;
    }
    return true;
}

// The equality rounds only run on models without entries, bounds or sides of magnitude
// 1e-8 or less (a model without a nonzero finite bound or without entries counts as such).
bool equalityWorkAllowed(const ProblemData& p) {
    if (p.numColumns() >= 45000000) return false;
    double smallestBound = 0.0, smallestEntry = 0.0;
    auto take = [](double& smallest, double v) {
        const double a = std::fabs(v);
        if (a == 0.0 || a > kProblemInfinity) return;
        if (smallest == 0.0 || a < smallest) smallest = a;
    };
    const int32_t all = p.numColumns() + p.numRows();
    for (int32_t k = 0; k < all; ++k) {
        take(smallestBound, p.lower()[k]);
        take(smallestBound, p.upper()[k]);
    }
    for (int32_t e = 0; e < p.numNonzeros(); ++e) take(smallestEntry, p.values()[e]);
    return smallestBound > 1e-8 && smallestEntry > 1e-8;
}

// The state of a model of millions of columns takes a fair part of a second to free: a thread
// of its own does it, so that the next step (and a stop request there) does not wait.
void dropState(std::unique_ptr<LpPresolver>& state) {
    if (state && state->origNumCols >= (int32_t(1) << 22)) releaseInBackground(std::move(state));
    state.reset();
}

}  // namespace

PresolveBase::PresolveBase() = default;
PresolveBase::PresolveBase(int32_t flags) : optionFlags(flags) {}
PresolveBase::~PresolveBase() = default;

void PresolveBase::reset() {
    postsolveChain.reset();
    presolver.reset();
    lastAttempts = 0;
    lastGaveUp = false;
}

StepPtr PresolveBase::runRounds(LpPresolver& state, bool secondForm) {
    FullScheduleSettings settings;
    settings.optionFlags = optionFlags;
    settings.dominatedPass = dominatedPass;
    settings.impliedFreePass = impliedFreePass;
    settings.shortStartLimit = shortStartLimit;
    settings.secondForm = secondForm;
    settings.afterPass = afterPass;
    return runFullSchedule(state, nullptr, settings);
}

StepPtr PresolveBase::schedule(LpPresolver& state, const ProblemData&) { return runRounds(state, true); }

void PresolveBase::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    if (optionFlags < 0 || handedOver()) return;
    const int32_t type = problem.modelType();
    if (guardsCones() && type == ModelType::Conic && hasSpecialConicStructure(problem)) return;
    reset();
    const bool lockCones = guardsCones() && (type == ModelType::Conic || type == ModelType::Semidefinite);
    PresolveAttemptA attempt;
    attempt.growthFactor = growthFactor();
    attempt.capacityLimit = capacityLimit;
    attempt.restart = restartsWhenFull();
    // With every column locked no pass can add an entry, so the state needs no room for fill.
    attempt.fillFree = lockCones && everyColumnInCone(problem);
    PresolveRunA run = runPresolveAttemptsA(problem, result, *ctx.params, optionFlags, attempt, [&](LpPresolver& s) {
        if (lockCones) lockConeColumns(s);
        s.collectActiveRows();
        s.collectActiveColumns();
        return schedule(s, problem);
    });
    lastAttempts = run.attempts;
    lastGaveUp = run.gaveUp;
    if (run.gaveUp)
        ctx.logger->writeLine("Presolve stopped: its working storage cannot hold the fill-in; the model is solved "
                              "without it.");
    if (!run.state) return;  // given up: model and result stay as they were
    presolver = std::move(run.state);
    postsolveChain = std::move(run.chain);
    if (silentWithoutSteps() && !postsolveChain) {
        dropState(presolver);
        return;
    }
    handOver(ctx, problem);
}

void PresolveBase::handOver(RunContext& ctx, ProblemData& problem) {
    ResultSlot local;
    ResultSlot& slot = ctx.result ? *ctx.result : local;
    std::unique_ptr<ProblemData> reduced = finishPresolveA(problem, *presolver, postsolveChain, slot, *ctx.params);
    if (!reduced) {
        // Nothing handed over, so backward has nothing to replay: the state (a copy of the
        // model's size) goes now rather than at the end of the solve, and its pages go back
        // to the system rather than staying resident under the solver's own arrays.
        dropState(presolver);
        postsolveChain.reset();
        platform::releaseFreedMemory();
        return;
    }
    // Backward needs only the index maps of the state; the rest goes before the solve.
    presolver->releaseForPostsolve();
    savedProblem_ = &problem;
    if (ctx.matrix) savedMatrix_ = std::move(*ctx.matrix);
    if (ctx.factor) ctx.factor->reset();  // it factored the model's basis
    reducedProblem_ = std::move(reduced);
    *ctx.problem = reducedProblem_.get();
}

void PresolveBase::backward(RunContext& ctx) {
    if (!savedProblem_) return;
    const ModelResult* reducedResult = ctx.currentResult();
    if (!reducedResult) throw ArgumentNullException();
    std::unique_ptr<ModelResult> restored;
    if (optionFlags < 0) {
        // Switched off since forward: nothing is restored, but the run gets its model back
        // (the reduced one is deleted with the stage), with a result of that model's size
        // that carries no solution.
        restored = makeSlackBasisResult(*savedProblem_, *ctx.params);
        restored->simplexIterations = reducedResult->simplexIterations;
        restored->interiorIterations = reducedResult->interiorIterations;
        postsolveChain.reset();
    } else {
        restored = restoreResultA(*presolver, postsolveChain, *savedProblem_, ctx.currentProblem(), *reducedResult,
                                  *ctx.params);
    }
    *ctx.problem = savedProblem_;
    if (ctx.matrix) *ctx.matrix = std::move(savedMatrix_);
    if (ctx.factor) ctx.factor->reset();
    *ctx.result = std::move(restored);
    savedProblem_ = nullptr;
    reducedProblem_.reset();
}

StepPtr PresolveFull::schedule(LpPresolver& state, const ProblemData&) { return runRounds(state, false); }

StepPtr PresolveFixedAndEmpty::schedule(LpPresolver& s, const ProblemData&) {
    StepPtr chain = s.removeFixedColumns(nullptr);
    if (s.presolveStatus == 0) chain = s.checkRowActivities(std::move(chain));
    if (s.presolveStatus == 0) chain = s.removeEmptyRows(std::move(chain));
    return chain;
}

StepPtr PresolveEqualityRounds::schedule(LpPresolver& s, const ProblemData& problem) {
    auto ok = [&] { return s.presolveStatus == 0; };
    StepPtr chain = s.removeFixedColumns(nullptr);
    if (ok()) chain = s.checkRowActivities(std::move(chain));
    if (ok() && equalityWorkAllowed(problem)) {
        chain = s.removeDuplicateRows(std::move(chain));
        if (ok()) chain = s.removeParallelRows(std::move(chain));
        for (int round = 0; round < 5 && ok(); ++round) {
            RunStop::poll();
            const int32_t rows = s.numRows;
            int32_t eliminated = 0, sparsified = 0;
            chain = s.subtractUniformEqualityRows(std::move(chain), eliminated);
            if (ok()) chain = s.substituteDoubletonEquations(std::move(chain));
            if (!ok()) break;
            chain = s.substituteTripletonEquations(std::move(chain));
            if (!ok()) break;
            chain = s.sparsifyByEqualities(std::move(chain), sparsified);
            if (rows > 0 && double(eliminated + sparsified) / double(rows) < 0.1) break;
        }
        if (ok()) {
            int32_t ignored = 0;
            chain = s.subtractUniformEqualityRows(std::move(chain), ignored);
        }
        if (ok() && problem.numColumns() < 40000000) chain = s.removeDependentRows(std::move(chain));
    }
    // A status found so far leaves the model unreduced: the closing passes would not matter.
    if (ok()) chain = dropTinyEntriesEverywhere(s, std::move(chain));
    if (ok()) chain = s.removeEmptyRows(std::move(chain));
    return chain;
}

StepPtr PresolveEqualitySubstitution::schedule(LpPresolver& s, const ProblemData&) {
    auto ok = [&] { return s.presolveStatus == 0; };
    StepPtr chain = s.removeFixedColumns(nullptr);
    for (int32_t round = 0; round < roundLimit && ok(); ++round) {
        RunStop::poll();
        const int32_t rows = s.numRows;
        int32_t eliminated = 0;
        chain = s.subtractUniformEqualityRows(std::move(chain), eliminated);
        if (rows > 0 && double(eliminated) / double(rows) < 0.1) break;
    }
    if (!chain) return chain;
    if (ok()) chain = dropTinyEntriesEverywhere(s, std::move(chain));
    if (ok()) chain = s.removeConicRestrictions(std::move(chain));
    if (ok()) chain = s.removeEmptyRows(std::move(chain));
    return chain;
}

StepPtr PresolveFreeColumns::schedule(LpPresolver& s, const ProblemData&) {
    auto ok = [&] { return s.presolveStatus == 0; };
    s.substitutionThreshold = 15;
    int32_t limit = 15;
    StepPtr chain = s.removeFixedColumns(nullptr);
    for (int32_t round = 0; round < roundLimit && ok(); ++round) {
        RunStop::poll();
        const PostsolveStep* before = chain.get();
        chain = s.substituteImpliedFreeColumns(std::move(chain), limit, true);
        if (chain.get() == before) break;
    }
    if (ok()) chain = s.checkRowActivities(std::move(chain));
    if (ok()) chain = dropTinyEntriesEverywhere(s, std::move(chain));
    if (ok()) chain = s.removeConicRestrictions(std::move(chain));
    if (ok()) chain = s.removeEmptyRows(std::move(chain));
    return chain;
}

StepPtr PresolveRowPatterns::schedule(LpPresolver& s, const ProblemData&) {
    StepPtr chain = s.removeFixedColumns(nullptr);
    if (s.presolveStatus != 0) return chain;
    int32_t changed = 0;
    return s.matchRowPatternPairs(std::move(chain), changed, INT32_MAX);
}

StepPtr PresolvePairedRows::schedule(LpPresolver& s, const ProblemData&) {
    return s.contractOrderingChains(nullptr);
}

ModulePtr createInteriorPresolveModuleA(RunContext& ctx, int32_t optionFlags) {
    const ProblemData& problem = ctx.currentProblem();
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return nullptr;
    const int32_t rows = problem.numRows();
    if (rows <= 1000) return nullptr;
    int32_t reducible = 0;
    const int32_t sampled = std::min(rows, 3000);
    {
        std::unique_ptr<LpPresolver> state = buildLpPresolver(problem, result, *ctx.params, 2.5);
        state->options = uint32_t(optionFlags);
        state->collectActiveRows();
        state->collectActiveColumns();
        StepPtr chain = state->matchRowPatternPairs(nullptr, reducible, sampled);
    }
    if (double(reducible) / double(sampled) > 0.2) return std::make_unique<PresolveRowPatterns>(31);
    return nullptr;
}

}  // namespace Tarvo
