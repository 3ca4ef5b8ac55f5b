#include "solver/SimplexModules.h"

#include <algorithm>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/DualSimplexEngine.h"
#include "simplex/Simplex.h"

namespace Tarvo {
namespace {

constexpr int kCycles = 10;
constexpr int kExtraCycleCount = 5;
constexpr double kScaleFactor = 0.2;
constexpr double kTiny = 1e-13;

// P1 to P5 of every engine run: problem present, a result (made by `makeResult` when there is
// none), no decided status, matrix operator and basis factor in their slots, the crossover
// byte cleared. Returns the result, or null when its status is decided.
template <typename MakeResult>
ModelResult* prepareEngineRun(RunContext& ctx, MakeResult&& makeResult) {
    ProblemData& problem = ctx.currentProblem();
    if (!*ctx.result) *ctx.result = makeResult(problem);
    ModelResult& result = **ctx.result;
    if (result.status != ModelStatus::Unknown) return nullptr;
    if (!*ctx.matrix) ctx.matrix->reset(createSimplexMatrix(problem).release());
    if (!*ctx.factor) ctx.factor->reset(new SimplexBasisFactor());
    ctx.control->setCrossoverFinished(false);
    return &result;
}

ModelResult* prepareEngineRun(RunContext& ctx) {
    return prepareEngineRun(ctx, [&](const ProblemData& problem) { return makeSlackBasisResult(problem, *ctx.params); });
}

bool undecided(const RunContext& ctx) {
    const ModelResult* result = ctx.currentResult();
    return !result || result->status == ModelStatus::Unknown;
}

// Multiplies a real parameter by 5 when the product stays in range; false when it would not.
bool widen(ParameterTable& params, int key) {
    RealParamDef& def = params.spxReal(key);
    if (def.value * 5.0 > def.maximum) return false;
    params.setSpxReal(key, def.value * 5.0);
    return true;
}

// Raises both simplex tolerances to min(their maximum, 1e-4) unless they are above it.
void relaxTolerances(ParameterTable& params) {
    for (int key : {int(SpxReal::PrimalTolerance), int(SpxReal::DualTolerance)}) {
        const RealParamDef& def = params.spxReal(key);
        const double t = std::min(def.maximum, 1e-4);
        if (t > def.value) params.setSpxReal(key, t);
    }
}

void resetPricingInUse(ParameterTable& params) {
    params.setSpxInt(SpxInt::PrimalPricingInUse, -1);
    params.setSpxInt(SpxInt::DualPricingInUse, -1);
}

// Runs a repair solve; only a run that cannot continue is an error.
void runRepairSolve(SimplexEngineSet& engines, RunContext& ctx, ParameterTable& params, const RunLabel& label,
                    double scale, PrimalPricingKind pricing) {
    try {
        engines.solvePrimal(ctx, params, label, scale, pricing);
    } catch (const CannotFindEnteringVarException&) {
    } catch (const CannotFindLeavingVarException&) {
    } catch (const AlgorithmSwitchException&) {
    }
}

// Puts saved bound arrays back into the problem on every way out.
class SavedBounds {
public:
    explicit SavedBounds(ProblemData& problem)
        : problem_(problem),
          lower_(problem.lower(), problem.lower() + size()),
          upper_(problem.upper(), problem.upper() + size()) {}
    ~SavedBounds() {
        std::copy(lower_.begin(), lower_.end(), problem_.lower());
        std::copy(upper_.begin(), upper_.end(), problem_.upper());
    }
    SavedBounds(const SavedBounds&) = delete;
    SavedBounds& operator=(const SavedBounds&) = delete;

private:
    size_t size() const { return size_t(problem_.numColumns()) + size_t(problem_.numRows()); }
    ProblemData& problem_;
    std::vector<double> lower_;
    std::vector<double> upper_;
};

}  // namespace

ScopedRealParam::ScopedRealParam(ParameterTable& params, int spxKey)
    : params_(params), key_(spxKey), saved_(params.spxReal(spxKey).value) {}

// The saved value passed the range check when it was stored.
ScopedRealParam::~ScopedRealParam() { params_.spxReal(key_).value = saved_; }

bool isPrimalClean(const ModelResult& result) {
    return result.numPrimalInfeasibilities == 0 || result.sumWidePrimalInfeasibilities < kTiny;
}

int32_t dualViolationCount(const ModelResult& result) {
    return result.numDualInfeasibilities + result.numFreeDualInfeasibilities +
           result.numSuperbasicDualInfeasibilities;
}

bool isDualClean(const ModelResult& result) {
    return dualViolationCount(result) == 0 || result.sumWideDualInfeasibilities < kTiny;
}

int32_t betweenBoundCount(const ModelResult& result) { return std::max(result.auxCode, 0); }

void PrimalEngineRun::backward(RunContext& ctx) {
    ModelResult* result = prepareEngineRun(ctx);
    if (!result) return;
    std::shared_ptr<SimplexEngineSet> engines = currentSimplexEngines();
    ParameterTable& params = *ctx.params;
    ScopedRealParam penalty(params, SpxReal::Penalty);
    ScopedRealParam costCap(params, SpxReal::FreePricingFactor);
    for (;;) {
        try {
            engines->solvePrimal(ctx, params, label, perturbationScale, PrimalPricingKind::Standard);
            return;
        } catch (const CannotFindEnteringVarException&) {
            if (result->status != ModelStatus::Unknown) return;
            if (isPrimalClean(*result) && isDualClean(*result)) {
                result->status = ModelStatus::Optimal;
                return;
            }
            if (dualViolationCount(*result) == 0) return;
            if (params.spxReal(SpxReal::Penalty).value * 5.0 > params.spxReal(SpxReal::Penalty).maximum) return;
            // Only free-nonbasic or between-bound violations are left.
            if (result->numDualInfeasibilities == 0)
                params.setSpxReal(SpxReal::FreePricingFactor, std::min(params.spxReal(SpxReal::FreePricingFactor).value, 1.0));
            widen(params, SpxReal::Penalty);
        } catch (const CannotFindLeavingVarException&) {
            if (result->status != ModelStatus::Unknown || result->numPrimalInfeasibilities == 0 ||
                dualViolationCount(*result) == 0)
                return;
            if (!widen(params, SpxReal::Penalty)) return;
        } catch (const AlgorithmSwitchException&) {
            return;
        }
    }
}

void DualEngineRun::backward(RunContext& ctx) {
    ModelResult* result = prepareEngineRun(ctx);
    if (!result) return;
    std::shared_ptr<SimplexEngineSet> engines = currentSimplexEngines();
    ParameterTable& params = *ctx.params;
    // The box width goes back to its value on every way out, also after limit exceptions
    // that a caller absorbs.
    ScopedRealParam boxWidth(params, SpxReal::BoxWidth);
    for (;;) {
        switch (engines->runDual(ctx, label, perturbationScale)) {
            case DualRunEnd::NoEnteringColumn:
                if (result->status != ModelStatus::Unknown) return;
                if (dualViolationCount(*result) == 0 && betweenBoundCount(*result) == 0) return;
                if (!widen(params, SpxReal::BoxWidth)) return;
                break;
            case DualRunEnd::NoLeavingRow:
                if (isPrimalClean(*result) && isDualClean(*result) &&
                    (betweenBoundCount(*result) == 0 || params.spxInt(SpxInt::PushedFree).value == 0)) {
                    result->status = ModelStatus::Optimal;
                    return;
                }
                if (result->status != ModelStatus::Unknown || result->numPrimalInfeasibilities == 0) return;
                if (!widen(params, SpxReal::BoxWidth)) return;
                break;
            case DualRunEnd::AlgorithmSwitch:
            case DualRunEnd::Returned:
                return;
        }
    }
}

void PrimalRepairRun::backward(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    ModelResult* result = prepareEngineRun(ctx, [&](const ProblemData& problem) {
        auto made = makeSlackBasisResultFromBounds(problem.numColumns(), problem.numRows(), problem.lower(),
                                                   problem.upper(), problem.objective(), params);
        made->computeRowActivities(problem);
        return made;
    });
    if (!result) return;
    ProblemData& problem = ctx.currentProblem();
    std::shared_ptr<SimplexEngineSet> engines = currentSimplexEngines();
    const int32_t n = problem.numColumns(), total = n + problem.numRows();
    const int32_t repairSetting = params.spxInt(SpxInt::RepairPass).value;

    // Pass A: clear free and between-bound columns with a primal run of tight settings.
    const bool offVertex = std::any_of(result->basis.begin(), result->basis.begin() + n, [](uint8_t code) {
        return code == BasisStatus::Free || code == BasisStatus::Superbasic;
    });
    if (offVertex || repairSetting > 0) {
        params.setSpxInt(SpxInt::PerturbationDelay, 0);
        ParameterTable tight(params);
        if (tight.spxReal(SpxReal::DualTolerance).value > 1e-8) tight.setSpxReal(SpxReal::DualTolerance, 1e-8);
        tight.setSpxReal(SpxReal::SmallPivot, 1e-6);
        tight.setSpxReal(SpxReal::FeasibilityRelaxation, 0.01);
        tight.setSpxReal(SpxReal::LuDropTolerance, 1e-25);
        tight.setSpxReal(SpxReal::HarrisTolerance, 1e-6);
        tight.setSpxReal(SpxReal::Penalty, std::max(tight.spxReal(SpxReal::Penalty).value, 1e15));
        runRepairSolve(*engines, ctx, tight, label, 0.0, PrimalPricingKind::SuperbasicFirst);
        result->status = ModelStatus::Unknown;  // the basis is only the start of the dual runs
    }

    // Pass B: reduced costs that point toward an infinite bound.
    const double tP = params.spxReal(SpxReal::PrimalTolerance).value;
    const double tD = params.spxReal(SpxReal::DualTolerance).value * (repairSetting <= 0 ? 1e-5 : 1.0);
    const double *l = problem.lower(), *u = problem.upper();
    const double *x = result->primal.data(), *d = result->dual.data();
    int64_t violated = 0, pointing = 0;
    for (int32_t j = 0; j < total; ++j) {
        violated += (l[j] > x[j] + tP) + (x[j] - tP > u[j]);
        pointing += (d[j] < -tD && u[j] > kProblemInfinity) + (d[j] > tD && l[j] < -kProblemInfinity);
    }
    if (pointing == 0 || (violated == 0 && repairSetting != 1)) return;
    params.setSpxInt(SpxInt::PerturbationDelay, 0);
    {
        // The relaxed bounds are the model's own data when nothing was presolved: they go
        // back whichever way the run ends.
        SavedBounds saved(problem);
        double *lower = problem.lower(), *upper = problem.upper();
        for (int32_t j = 0; j < total; ++j) {
            lower[j] = std::min(lower[j], x[j]);
            upper[j] = std::max(upper[j], x[j]);
        }
        runRepairSolve(*engines, ctx, params, label, 0.1, PrimalPricingKind::NonBoxed);
    }
    if (result->status == ModelStatus::Optimal) result->status = ModelStatus::Unknown;
    else if (result->status == ModelStatus::Unbounded) result->status = ModelStatus::InfeasibleOrUnbounded;
}

void PrimalSimplex::backward(RunContext& ctx) {
    PrimalEngineRun primal(label, 1.0);
    DualEngineRun dual(label, 1.0);
    ParameterTable& params = *ctx.params;
    params.setSpxInt(SpxInt::CrashStart, 0);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        primal.backward(ctx);
        resetPricingInUse(params);
        dual.backward(ctx);
        primal.perturbationScale *= kScaleFactor;
        dual.perturbationScale *= kScaleFactor;
    }
    if (params.spxInt(SpxInt::ExtraCycles).value > 0 && undecided(ctx)) {
        relaxTolerances(params);
        for (int cycle = 0; cycle < kExtraCycleCount; ++cycle) {
            primal.backward(ctx);
            dual.backward(ctx);
        }
    }
    if (undecided(ctx)) throw SimplexConvergenceException();
}

void DualSimplex::backward(RunContext& ctx) {
    ctx.currentProblem();
    PrimalRepairRun repair(label, 1.0);
    DualEngineRun dual(label, 1.0);
    PrimalEngineRun primal(label, 1.0);
    ParameterTable& params = *ctx.params;
    if (params.spxInt(SpxInt::RepairPass).value != 0) repair.backward(ctx);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        dual.backward(ctx);
        if (!undecided(ctx)) break;
        resetPricingInUse(params);
        primal.backward(ctx);
        dual.perturbationScale *= kScaleFactor;
        primal.perturbationScale *= kScaleFactor;
    }
    if (undecided(ctx) && params.spxInt(SpxInt::ExtraCycles).value > 0) {
        relaxTolerances(params);
        for (int cycle = 0; cycle < kExtraCycleCount; ++cycle) {
            dual.backward(ctx);
            primal.backward(ctx);
        }
    }
    if (undecided(ctx)) throw SimplexConvergenceException();
}

void Crossover::backward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ModelResult* result = ctx.currentResult();
    if (!result) throw ArgumentNullException();
    if (variant != 0 && variant != 1) throw ArgumentOutOfRangeException();
    if (result->status != ModelStatus::Unknown) return;
    if (!*ctx.matrix) ctx.matrix->reset(createSimplexMatrix(problem).release());
    if (!*ctx.factor) ctx.factor->reset(new SimplexBasisFactor());
    ctx.control->setCrossoverFinished(false);
    std::shared_ptr<SimplexEngineSet> engines = currentSimplexEngines();
    // Without a crossover engine the basis is left to the primal simplex run that follows
    // every crossover step.
    if (!engines->hasCrossover()) return;
    ScopedRealParam pivotTolerance(*ctx.params, SpxReal::SmallPivot);
    ScopedRealParam dropTolerance(*ctx.params, SpxReal::LuDropTolerance);
    try {
        engines->crossover(ctx, label, variant);
    } catch (const CannotFindEnteringVarException&) {
    } catch (const CannotFindLeavingVarException&) {
    }
    result->status = result->numPrimalInfeasibilities == 0 && dualViolationCount(*result) == 0
                         ? ModelStatus::Optimal
                         : ModelStatus::Unknown;
}

}  // namespace Tarvo
