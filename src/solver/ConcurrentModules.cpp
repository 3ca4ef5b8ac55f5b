#include "solver/ConcurrentModules.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "solver/Dualization.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

constexpr double kLowThreshold = 0.01;
constexpr double kHighThreshold = 0.3;
constexpr int kTimeLimitCode = -9001;       // code minus sub-code of the time limit
constexpr int kIterationLimitCode = -9000;  // and of the iteration limit
constexpr int kCtrlCCode = -9002;           // and of Ctrl-C

// A copy of the run's snapshot with the LU pivot threshold and the thread count written.
std::unique_ptr<ParameterTable> optimizerTable(const RunContext& ctx, double threshold, int threads) {
    auto table = std::make_unique<ParameterTable>(*ctx.params);
    table->setSpxReal(SpxReal::LuPivotThreshold, threshold);
    table->setGeneralInt(GenInt::NumThreads, threads);
    return table;
}

void addOptimizer(ConcurrentBase& race, std::unique_ptr<ParameterTable> table, ModulePtr optimizer) {
    race.parameterTables.push_back(std::move(table));
    race.optimizers.push_back(std::move(optimizer));
}

ModulePtr crossoverWithVariant(bool variant) {
    auto crossover = std::make_unique<Crossover>();
    crossover->variant = variant ? 1 : 0;
    return crossover;
}

int halfBudget(const ConcurrentBase& race) { return std::max(1, race.threadBudget / 2); }

bool isSettled(const ModelResult* result) {
    return result && (result->status == ModelStatus::Infeasible || result->status == ModelStatus::Unbounded ||
                      result->status == ModelStatus::InfeasibleOrUnbounded);
}

bool isLimit(const SolverBaseException& e, int code) { return e.code() - e.subCode() == code; }

// The time limit and the user's interrupt end the whole run; the repair absorbs other failures.
bool stopsTheRun(const SolverBaseException& e) { return isLimit(e, kTimeLimitCode) || isLimit(e, kCtrlCCode); }

// Runs `step` inside the pushing-free transformation; the pushed bounds go back whichever
// way the step ends.
template <class Step>
void insidePushingFree(RunContext& ctx, Step step) {
    PushingFree pushing;
    pushing.forward(ctx);
    try {
        step();
    } catch (...) {
        pushing.backward(ctx);
        throw;
    }
    pushing.backward(ctx);
}

// Primal simplex, then primal simplex again with the free entries pushed onto bounds.
void primalAroundPush(RunContext& ctx) {
    PrimalSimplex primal;
    primal.backward(ctx);
    insidePushingFree(ctx, [&] { primal.backward(ctx); });
}

}  // namespace

void ConcurrentSimplex::registerOptimizers(RunContext& ctx, ModelResult*) {
    if (!optimizers.empty()) return;
    const int h = halfBudget(*this);
    if (mode == -1) {
        addOptimizer(*this, optimizerTable(ctx, kLowThreshold, h), std::make_unique<PrimalSimplex>());
        addOptimizer(*this, optimizerTable(ctx, kHighThreshold, h), std::make_unique<PrimalSimplex>());
        return;
    }
    const double x = mode == 1 ? kHighThreshold : kLowThreshold;
    auto primalTable = optimizerTable(ctx, x, h);
    primalTable->setSpxInt(SpxInt::PrimalSnapMode, 2);
    primalTable->setSpxInt(SpxInt::DualSnapMode, 1);
    auto dualTable = optimizerTable(ctx, x, h);
    dualTable->setSpxInt(SpxInt::DualPricingInUse, -1);
    dualTable->setSpxInt(SpxInt::PrimalSnapMode, 2);
    dualTable->setSpxInt(SpxInt::DualSnapMode, 1);
    addOptimizer(*this, std::move(primalTable), std::make_unique<PrimalSimplex>());
    addOptimizer(*this, std::move(dualTable), std::make_unique<DualSimplex>());
}

void ConcurrentCrossover::registerOptimizers(RunContext& ctx, ModelResult*) {
    if (!optimizers.empty()) return;
    const int h = halfBudget(*this);
    if (mode == -1) {
        addOptimizer(*this, optimizerTable(ctx, kLowThreshold, h), crossoverWithVariant(variantFlag != 0));
        addOptimizer(*this, optimizerTable(ctx, kHighThreshold, std::max(1, threadBudget)),
                     crossoverWithVariant(variantFlag != 0));
        return;
    }
    const double x = mode == 1 ? kHighThreshold : kLowThreshold;
    addOptimizer(*this, optimizerTable(ctx, x, h), crossoverWithVariant(variantFlag != 0));
    addOptimizer(*this, optimizerTable(ctx, x, h), crossoverWithVariant(variantFlag == 0));
}

void ConcurrentCrossover::backward(RunContext& ctx) {
    run(ctx);
    // The race of the two thresholds decides the threshold of later races.
    if (mode == -1) mode = (winnerIndex & ~2) != 0 ? 1 : 0;
}

void ConcurrentPushingFree::registerOptimizers(RunContext& ctx, ModelResult*) {
    if (!optimizers.empty()) return;
    const int h = halfBudget(*this);
    const double y = (mode == 0 || mode == -1) ? kLowThreshold : kHighThreshold;
    addOptimizer(*this, optimizerTable(ctx, y, h), crossoverWithVariant(false));
    addOptimizer(*this, optimizerTable(ctx, y, h), std::make_unique<PrimalSimplex>());
}

void ConcurrentPushingFree::backward(RunContext& ctx) {
    if (isSettled(ctx.currentResult())) return;
    insidePushingFree(ctx, [&] { run(ctx); });
}

void ConcurrentFinalCleanUp::repair(RunContext& ctx, int attempt, const SolutionQuality& violations) {
    if (attempt == 1) {
        primalAroundPush(ctx);
        return;
    }
    if (attempt == 2 && violations.countBetweenBounds >= 1) throw SimplexVertexException();
    if (attempt != 0) throw NotImplementedException();
    if (!ctx.currentResult()) throw ArgumentNullException();

    ParameterTable& params = *ctx.params;
    const int m = params.intValue(kSimplexGroup, SpxInt::MaxIterations);
    const double o = params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold);
    const double t = params.realValue(kGeneralGroup, GenReal::MaxTime);
    const ModelResult saved(*ctx.currentResult());
    auto k = [&] { return ctx.currentResult()->simplexIterations; };
    auto limits = [&](int iterations, double threshold, double seconds) {
        params.setSpxInt(SpxInt::MaxIterations, iterations);
        params.setSpxReal(SpxReal::LuPivotThreshold, threshold);
        params.setReal(kGeneralGroup, GenReal::MaxTime, seconds);
    };
    auto restore = [&] {
        simplex->setIterationLimit(m);
        limits(m, o, t);
    };
    auto rollBack = [&](int iterations) {
        **ctx.result = saved;
        (*ctx.result)->simplexIterations += iterations;
    };
    // A short attempt: solver failures end it quietly, foreign ones become ErrorException;
    // the limits are put back either way. An attempt that ends without failure but leaves a
    // result outside the clean-up's tolerances on the model has not repaired anything: the
    // engine judged its values with tolerances widened by the residual of its factor, which a
    // small LU pivot threshold can make as large as the values themselves. Such a result is
    // refused and the pass goes on from the saved one.
    bool refused = false;
    auto tryAttempt = [&](double threshold, auto body) {
        bool succeeded = false;
        try {
            limits(k() + 1000, threshold, ctx.control->elapsedSeconds() + 10.0);
            body();
            succeeded = true;
        } catch (const CtrlCException&) {
            restore();
            throw;  // the user's interrupt ends the run, it is no failed attempt
        } catch (const SolverBaseException&) {
        } catch (...) {
            restore();
            throwAsSolverFailure();
        }
        restore();
        if (succeeded && !FinalCleanUp::meetsTolerances(ctx)) {
            rollBack(k() - saved.simplexIterations);
            succeeded = false;
            refused = true;
        }
        return succeeded;
    };

    bool repaired = o == kHighThreshold && tryAttempt(kHighThreshold, [&] { primalAroundPush(ctx); });
    const bool highTried = o == kHighThreshold;
    if (!repaired) repaired = tryAttempt(1e-4, [&] { PrimalSimplex().backward(ctx); });
    // A refused attempt at the small threshold asks for a more stable factor: the attempt at
    // 0.3 follows when it has not run.
    if (!repaired && refused && !highTried)
        repaired = tryAttempt(kHighThreshold, [&] { primalAroundPush(ctx); });
    if (!repaired) {
        simplex->setIterationLimit(k() + 10000);
        try {
            simplex->backward(ctx);
        } catch (const SolverBaseException& e) {
            if (stopsTheRun(e)) throw;
            rollBack(10000);
        } catch (...) {
            throwAsSolverFailure();
        }
        params.setSpxInt(SpxInt::MaxIterations, k() + 1000);
        params.setSpxReal(SpxReal::LuPivotThreshold, 1e-4);
        auto putBack = [&] {
            params.setSpxReal(SpxReal::LuPivotThreshold, o);
            params.setSpxInt(SpxInt::MaxIterations, m);
        };
        try {
            PrimalSimplex().backward(ctx);
        } catch (const SolverBaseException& e) {
            if (stopsTheRun(e)) {
                putBack();
                throw;
            }
            rollBack(1000);
        } catch (...) {
            putBack();
            throwAsSolverFailure();
        }
        simplex->setIterationLimit(m);
        putBack();
    }

    try {
        simplex->backward(ctx);
        pushingFree->backward(ctx);
        simplex->setIterationLimit(m);
    } catch (const SolverBaseException& e) {
        if (stopsTheRun(e)) throw;
        rollBack(10000);
        simplex->setIterationLimit(m);
        primalAroundPush(ctx);  // the races did not complete
    } catch (...) {
        throwAsSolverFailure();
    }
}

namespace {

// The trial of at most 100 iterations beyond the result's count; `saved` is what the result
// goes back to when the iterations run out.
void runSimplexTrial(ConcurrentSimplex& simplex, RunContext& ctx, const ModelResult& saved) {
    const int k = ctx.currentResult()->simplexIterations;
    const int limit = ctx.params->intValue(kSimplexGroup, SpxInt::MaxIterations);
    simplex.setIterationLimit(k + 100);
    try {
        simplex.backward(ctx);
    } catch (const SolverBaseException& e) {
        if (!isLimit(e, kIterationLimitCode)) throw;
        **ctx.result = saved;
        (*ctx.result)->simplexIterations += 100;
    } catch (...) {
        throwAsSolverFailure();
    }
    simplex.setIterationLimit(limit);
    ctx.params->setSpxInt(SpxInt::MaxIterations, limit);
}

}  // namespace

void ConcurrentTrial::forward(RunContext&) { throw ErrorException(); }

void ConcurrentTrial::backward(RunContext& ctx) {
    if (!ctx.currentResult()) throw ArgumentNullException();
    const ModelResult saved(*ctx.currentResult());
    runSimplexTrial(*simplex, ctx, saved);
}

void ConcurrentDualization::forward(RunContext&) { throw ErrorException(); }

void ConcurrentDualization::backward(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem || !ctx.currentResult()) throw ArgumentNullException();
    ModelResult saved(*ctx.currentResult());
    if (dualization) mapDualForConcurrentTrial(*dualization, ctx, saved);
    runSimplexTrial(*simplex, ctx, saved);
}

void mapDualForConcurrentTrial(DualizationModule& dualization, RunContext& ctx, ModelResult& saved) {
    if (!dualization.primalProblem) return;
    if (!ctx.problem || !*ctx.problem || !ctx.currentResult()) throw ArgumentNullException();
    if (dualization.dualPresolve) dualization.dualPresolve->backward(ctx);

    const ProblemData& dual = ctx.currentProblem();
    const ModelResult& dualResult = *ctx.currentResult();
    const ProblemData& primal = *dualization.primalProblem;
    const int32_t nD = dual.numColumns();
    const int32_t mD = std::min(dual.numRows(), primal.numColumns());
    const int32_t entries = primal.numColumns() + primal.numRows();
    const double* l = primal.lower();
    const double* u = primal.upper();
    const double* c = primal.objective();
    const double tol = ctx.params->realValue(kSimplexGroup, SpxReal::PrimalTolerance);

    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<ModelResult> p = makeSlackBasisResult(primal, *ctx.params);
        std::fill(p->basis.begin(), p->basis.end(), BasisStatus::Basic);
        for (int32_t k = 0; k < nD && size_t(k) < dualization.dualColumnOrigin.size(); ++k) {
            const int32_t origin = dualization.dualColumnOrigin[size_t(k)];
            if (dualResult.basis[size_t(k)] != BasisStatus::Basic || origin < 0 || origin >= entries) continue;
            p->basis[size_t(origin)] = dualization.dualColumnSign[size_t(k)] > 0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
        }
        for (int32_t j = 0; j < mD; ++j) {
            if (dualResult.basis[size_t(nD + j)] != BasisStatus::Basic || p->basis[size_t(j)] != BasisStatus::Basic) continue;
            const bool freeBelow = l[j] < -1e100, freeAbove = u[j] > 1e100;
            uint8_t& code = p->basis[size_t(j)];
            if (pass == 0) {
                if (c[j] > 1e-13) code = BasisStatus::AtLower;
                else if (c[j] < -1e-13) code = BasisStatus::AtUpper;
                else if (freeBelow && freeAbove) code = BasisStatus::Free;
                else if (freeBelow) code = BasisStatus::AtUpper;
                else code = BasisStatus::AtLower;
            } else {
                const double shift = size_t(j) < dualization.shift.size() ? dualization.shift[size_t(j)] : 0.0;
                p->primal[size_t(j)] = dualResult.dual[size_t(nD + j)] + shift;
                const double x = p->primal[size_t(j)];
                if (freeBelow && freeAbove) code = BasisStatus::Free;
                else if (std::fabs(x - l[j]) < tol) code = BasisStatus::AtLower;
                else if (std::fabs(x - u[j]) < tol) code = BasisStatus::AtUpper;
                else code = BasisStatus::Superbasic;
            }
        }
        p->simplexIterations = dualResult.simplexIterations;
        p->interiorIterations = dualResult.interiorIterations;
        if (dualResult.status == ModelStatus::Infeasible || dualResult.status == ModelStatus::InfeasibleOrUnbounded)
            p->status = ModelStatus::InfeasibleOrUnbounded;
        else if (dualResult.status == ModelStatus::Unbounded)
            p->status = ModelStatus::Infeasible;
        else
            p->status = ModelStatus::Unknown;

        if (pass == 0) {
            saved = *p;
        } else {
            *ctx.problem = dualization.primalProblem;
            dualization.primalProblem = nullptr;
            *ctx.result = std::move(p);
            ctx.matrix->reset();
        }
    }
}

}  // namespace Tarvo
