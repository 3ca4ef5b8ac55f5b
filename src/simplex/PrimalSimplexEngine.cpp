#include "simplex/PrimalSimplexEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Checks.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/pricing/PrimalPricing.h"

namespace Tarvo {
namespace {

bool finiteBound(double b) { return std::fabs(b) <= kProblemInfinity; }

}  // namespace

PrimalSimplexEngine::PrimalSimplexEngine(int rows, int columns)
    : SimplexEngine(rows, columns),
      candidates(size_t(std::max(rows, 0))),
      boxLower(size_t(std::max(rows + columns, 0))),
      boxUpper(size_t(std::max(rows + columns, 0))),
      phaseState(size_t(std::max(rows + columns, 0)), 0),
      pendingVariable(size_t(std::max(rows + columns, 0))),
      pendingState(size_t(std::max(rows + columns, 0))) {}

PrimalSimplexEngine::~PrimalSimplexEngine() = default;

double PrimalSimplexEngine::penalty() const { return settings.penalty; }

double PrimalSimplexEngine::phaseTolerance() const {
    const double t = primalTolerance();
    double a = t - t * t;
    if (result->primalResidual > a) a += result->primalResidual;
    return a;
}

bool PrimalSimplexEngine::boxFixed(int j) const {
    return !(boxLower[size_t(j)] < boxUpper[size_t(j)] - 1e-10 - 1e-10 * std::fabs(boxUpper[size_t(j)]));
}

PricingVectors PrimalSimplexEngine::pricingVectors() const {
    return {&packed(PoolVector::Row), &packed(PoolVector::Product), &unpacked(PoolVector::SolveWork),
            &unpacked(PoolVector::RowScratch)};
}

// ---------------------------------------------------------------------------------------------
// Solve

void PrimalSimplexEngine::solve(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                                SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                                RunControl* control, const SolverLogger& solverLogger, double factorGiven) {
    if (problemData.numRows() != rowCount || problemData.numColumns() != columnCount ||
        resultObject.numRows() != rowCount || resultObject.numColumns() != columnCount)
        throw InvalidOperationException();
    const SolveTimer solveTimer(pool.profile.get());
    parkEmptyColumns(problemData, resultObject);
    setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, true);
    const SavedDataRestorer restorer{*this};
    const int total = totalVariables();
    std::copy_n(problem->lower(), total, boxLower.begin());
    std::copy_n(problem->upper(), total, boxUpper.begin());
    std::fill(phaseState.begin(), phaseState.end(), 0);

    try {
        if (noLargeInfeasibility() && (settings.pushedFree == 0 || !hasStatus4Variable()))
            throw CannotFindEnteringVarException();
        perturbationFactor = factorGiven;
        workStats = std::make_unique<PrimalWorkStats>(settings, columnCount, rowCount);
        if (settings.dantzigPricing) pricing = std::make_unique<PrimalDantzigPricing>();
        else if (!pricing) pricing = createPrimalPricing(settings.primalPricing);
        pricing->initialize(*problem, *matrix, *basisFactor, *result, settings, workStats.get(), *random);

        const double tol = primalTolerance();
        for (int j = 0; j < total; ++j) {
            if (result->basis[size_t(j)] != BasisStatus::Superbasic) continue;
            double& x = result->primal[size_t(j)];
            if (x < lowerOf(j) - tol) {
                x = lowerOf(j);
                result->basis[size_t(j)] = BasisStatus::AtLower;
            } else if (x > upperOf(j) + tol) {
                x = upperOf(j);
                result->basis[size_t(j)] = BasisStatus::AtUpper;
            }
        }
        passLoop();
    } catch (CannotFindEnteringVarException&) {
        restoreProblemData(true, true);
        clearRejectedVariables(*result);
        if (hasPrimalInfeasibility()) proveRowInfeasible(-1);
        else placeEmptyColumnsByCost();
        logFinalProgress();
        throw;
    } catch (CannotFindLeavingVarException&) {
        restoreProblemData(true, true);
        if (hasPrimalInfeasibility()) proveRowInfeasible(-1);
        else proveUnbounded(enteringVariable);
        logFinalProgress();
        throw;
    } catch (AlgorithmSwitchException&) {
        restoreProblemData(true, true);
        clearRejectedVariables(*result);
        throw;
    }
}

void PrimalSimplexEngine::passLoop() {
    const int total = totalVariables();
    const bool dantzigMode = settings.dantzigPricing;
    bool rebuildPhase = true, freshStart = true;
    for (;;) {
        if (rebuildPhase) {
            std::copy_n(savedLower, total, boxLower.begin());
            std::copy_n(savedUpper, total, boxUpper.begin());
            std::copy_n(savedLower, total, problem->lower());
            std::copy_n(savedUpper, total, problem->upper());
        }
        if (!dantzigMode) {
            snapNonbasic();
            recomputePrimals();
        }
        if (rebuildPhase) {
            rebuildPhases();
            rebuildPhase = false;
        }
        ++workStats->passes;
        recomputeDuals();
        result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, false);
        if (optimalAtPassStart()) throw CannotFindEnteringVarException();
        if (!dantzigMode) perturbBounds();
        const int fullScan = pricing->rebuildCandidates();
        logProgress(true);
        snapshotAtPassStart(freshStart);
        freshStart = false;
        bool clearMarks = false;
        try {
            if (runIterationLoop([this] { iterationLoop(); }, enteringVariable)) {
                freshStart = true;
                clearMarks = true;
            }
        } catch (CannotFindLeavingVarException&) {
            clearMarks = true;
            if (basisFactor->updateCount < 1) throw;
        } catch (CannotFindEnteringVarException&) {
            clearMarks = true;
            const int k = basisFactor->updateCount;
            if (fullScan) {
                if (dantzigMode) throw;
                if (!((k > 0 && hasPrimalInfeasibility()) || k > settings.majorErrorUpdateLimit)) throw;
            }
        }
        if (!refactorize()) {
            workStats->repairFlag = 1;
            freshStart = false;
            clearMarks = false;
            rebuildPhase = true;
            pricing->resetWeights();
        }
        if (clearMarks) clearRejectedVariables(*result);
        prepareHyperSparse();
    }
}

void PrimalSimplexEngine::rebuildPhases() {
    const int total = totalVariables();
    const double j0 = phaseTolerance();
    std::fill(phaseState.begin(), phaseState.end(), 0);
    const double* x = result->primal.data();
    for (int j = 0; j < total; ++j) {
        int state = 0;
        if (result->basis[size_t(j)] == BasisStatus::Basic) {
            if (x[j] > boxUpper[size_t(j)] + j0) state = 1;
            else if (x[j] < boxLower[size_t(j)] - j0) state = -1;
        }
        applyPhase(j, state);
    }
}

void PrimalSimplexEngine::applyPhase(int i, int state) {
    phaseState[size_t(i)] = state;
    double* lower = problem->lower();
    double* upper = problem->upper();
    double* cost = problem->objective();
    if (state > 0) {
        lower[i] = boxUpper[size_t(i)];
        upper[i] = DBL_MAX;
        cost[i] = savedCost[i] + penalty();
    } else if (state < 0) {
        lower[i] = -DBL_MAX;
        upper[i] = boxLower[size_t(i)];
        cost[i] = savedCost[i] - penalty();
    } else {
        lower[i] = boxLower[size_t(i)];
        upper[i] = boxUpper[size_t(i)];
        cost[i] = savedCost[i];
    }
}

double PrimalSimplexEngine::phaseUpdate(int i, double x) {
    double a = phaseTolerance();
    const int state = phaseState[size_t(i)];
    if (state == 0) a = 50.0 * (a + workingToleranceMax);
    double* lower = problem->lower();
    double* upper = problem->upper();
    if (state > 0) {
        lower[i] = boxUpper[size_t(i)];
    } else if (state < 0) {
        upper[i] = boxLower[size_t(i)];
    } else {
        lower[i] = boxLower[size_t(i)];
        upper[i] = boxUpper[size_t(i)];
    }
    int next = 0;
    if (x > boxUpper[size_t(i)] + a) next = 1;
    else if (x < boxLower[size_t(i)] - a) next = -1;
    const double cost = savedCost[i] + next * penalty();
    if (next != state) {
        pendingVariable[size_t(pendingCount)] = i;
        pendingState[size_t(pendingCount)] = next;
        ++pendingCount;
    }
    return cost - problem->objective()[i];
}

void PrimalSimplexEngine::perturbBounds() {
    const int total = totalVariables();
    const double amount = 0.01 * primalTolerance() * perturbationFactor;
    for (int j = 0; j < total; ++j) {
        if (boxFixed(j)) continue;
        if (result->basis[size_t(j)] == BasisStatus::Basic && phaseState[size_t(j)] == 0) {
            const double down = uniform() * amount;
            const double up = uniform() * amount;
            if (finiteBound(boxLower[size_t(j)])) boxLower[size_t(j)] -= down;
            if (finiteBound(boxUpper[size_t(j)])) boxUpper[size_t(j)] += up;
        }
        const int state = phaseState[size_t(j)];
        if (state > 0) {
            problem->lower()[j] = boxUpper[size_t(j)];
        } else if (state < 0) {
            problem->upper()[j] = boxLower[size_t(j)];
        } else {
            problem->lower()[j] = boxLower[size_t(j)];
            problem->upper()[j] = boxUpper[size_t(j)];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Iterations

void PrimalSimplexEngine::iterationLoop() {
    beginIterationLoop(result->primalResidual);
    enteringVariable = leavingVariable = -1;
    workStats->startPeriod(basisFactor->lLength, basisFactor->uLength);

    PackedVector& column = packed(PoolVector::Column);
    PackedVector& changes = packed(PoolVector::Extra);
    UnpackedVector& solveWork = unpacked(PoolVector::SolveWork);
    const PricingVectors vectors = pricingVectors();
    const int m = rowCount;
    double* x = result->primal.data();
    double* d = result->dual.data();
    // The pricing's pivot rows read only nonbasic columns; updateBasisStatus keeps the partition.
    const NonbasicRowScope nonbasicRows(*matrix, result->basis.data());
    for (;;) {
        checkTermination();
        const int previous = leavingVariable;
        {
            const KernelTimer timer(profile, Kernel::Pricing);
            enteringVariable = pricing->selectEntering(previous, unpacked(PoolVector::Select));
            if (enteringVariable == -2) {
                recomputeDuals();
                pricing->rebuildCandidates();
                enteringVariable = pricing->selectEntering(previous, unpacked(PoolVector::Select));
            }
        }
        if (enteringVariable < 0) throw CannotFindEnteringVarException();
        const int e = enteringVariable;
        const uint8_t status = result->basis[size_t(e)];
        if (status == BasisStatus::Superbasic &&
            std::fabs(d[e]) <= dualTolerance() + std::max(result->dualResidual, 0.0))
            enteringDirection = std::fabs(x[e] - lowerOf(e)) > std::fabs(x[e] - upperOf(e)) ? 1.0 : -1.0;
        else
            enteringDirection = d[e] <= 0.0 ? 1.0 : -1.0;

        loadColumn(column, e);
        const int enteringLength = column.count;
        {
            const KernelTimer timer(profile, Kernel::Ftran);
            basisFactor->ftranForUpdate(solveWork, column);
        }
        workStats->engineWork += workStats->factorSize() * column.count / (m + 1.0);

        bool found;
        {
            const KernelTimer timer(profile, Kernel::RatioTest);
            found = ratioTest();
        }
        if (!found) throw CannotFindLeavingVarException();

        if (leavingRow >= 0 && std::fabs(pivot) < 1e-5) {
            if (std::fabs(step) > 1e5 && basisFactor->updateCount > settings.updateErrorBound)
                throw FactorizationMajorError();
            // Factor trouble: refactorise, and on a fresh factor the column is set aside.
            if (primalStepTooLarge(std::fabs(pivot), step, column.largestMagnitude())) throw FactorizationMajorError();
            if ((status == BasisStatus::Free || status == BasisStatus::Superbasic) &&
                settings.factor.dropTolerance > 1e-20) {
                markVariableRejected(*result, e);
                setDropTolerance(std::min(settings.factor.dropTolerance, 1e-30));
                column.clear();
                throw FactorizationMajorError();
            }
        }

        pendingCount = 0;
        changes.clear();
        KernelTimer valuesTimer(profile, Kernel::Values);
        updateBasicValues();
        x[e] += step;
        const double t = primalTolerance();
        const double length = std::fabs(step);
        if (length < 100.0 * t) ++workStats->smallSteps[0];
        if (length < 10.0 * t) ++workStats->smallSteps[1];
        if (length < t) ++workStats->smallSteps[2];
        if (leavingRow >= 0) d[e] += phaseUpdate(e, x[e]);
        if (e != leavingVariable) d[leavingVariable] = 0.0;

        if (changes.count > 0) {
            pricing->updateForCostChange(changes, column, vectors);
            changes.clear();
        }
        valuesTimer.stop();

        bool slight = false;
        if (leavingRow >= 0) {
            const int leaving = leavingVariable;
            int leavingLength = 1;
            if (leaving < columnCount) {
                const int32_t* starts = problem->columnStarts();
                leavingLength = starts[leaving + 1] - starts[leaving];
            }
            basisFactor->uGrowthBase += enteringLength - leavingLength;
            int code;
            {
                const KernelTimer timer(profile, Kernel::Update);
                code = basisFactor->updateFactor(solveWork, leavingRow, pivot);
            }
            if (!checkPivot(code, slight)) return;
            workStats->engineWork += basisFactor->lastSpikeLength / (m + 1.0) * workStats->uSize;
            workStats->addUpdate(basisFactor->lastRowEtaLength, basisFactor->lastSpikeLength,
                                 basisFactor->lastReplacedLength);
        }

        for (int k = 0; k < pendingCount; ++k) applyPhase(pendingVariable[size_t(k)], pendingState[size_t(k)]);
        pendingCount = 0;

        pricing->recordPivotColumn(pivot, leavingRow >= 0 ? leavingRow : -1, e, leavingVariable, column);
        workStats->endIteration();
        updateBasisStatus();
        if (leavingRow >= 0) {
            const KernelTimer timer(profile, Kernel::Values);
            try {
                pricing->updateAfterPivot(leavingRow, e, leavingVariable, vectors);
            } catch (FactorizationMajorError&) {
            }
            d[e] = 0.0;
        }
        column.clear();
        // Partial pricing keeps only some reduced costs: the basic values are checked.
        if constexpr (kChecksEnabled)
            if (!slight) checkIterationInvariants(false);
        if (slight) throw SimplexSlightError();
        if (basisFactor->shouldRefactorize(settings.refactor)) return;
    }
}

bool PrimalSimplexEngine::ratioTest() {
    const PackedVector& column = packed(PoolVector::Column);
    const int e = enteringVariable;
    const double s = enteringDirection;
    const double* x = result->primal.data();
    const int32_t* head = result->basisHeader.data();
    const double t = primalTolerance();
    const double tau = t - t * t;
    const double delta = workingTolerance;
    const double pivotTolerance = settings.smallPivot;
    const double largestStep = settings.infiniteStep;
    const double xe = x[e];
    const double le = lowerOf(e), ue = upperOf(e);

    double room = s > 0.0 ? ue - xe : xe - le;
    if (!(room < largestStep) || !finiteBound(s > 0.0 ? ue : le)) room = largestStep;
    const double dj =
        result->basis[size_t(e)] == BasisStatus::Superbasic ? 0.0 : (1.0 - 1e-13) * std::fabs(result->dual[size_t(e)]);
    const double reach = room < 1.0 ? 1.1 * room : room;
    workStats->engineWork += column.count;

    candidateCount = 0;
    for (int k = 0; k < column.count; ++k) {
        const double f = column.values[k] * s;
        if (!(std::fabs(f) > pivotTolerance)) continue;
        const int r = column.indices[k];
        const int v = head[r];
        const double xv = x[v];
        if (f > 0.0) {
            const double lv = lowerOf(v);
            if (finiteBound(lv) && lv + tau >= xv - f * reach)
                candidates[size_t(candidateCount++)] = {xv - lv, std::fabs(f), r, 1, 0, phaseState[size_t(v)]};
        } else {
            const double uv = upperOf(v);
            if (finiteBound(uv) && xv - f * reach >= uv - tau)
                candidates[size_t(candidateCount++)] = {uv - xv, std::fabs(f), r, -1, 0, phaseState[size_t(v)]};
        }
    }

    leavingRow = -1;
    leavingPassed_ = false;
    if (candidateCount > 0) {
        const double penaltyValue = penalty();
        const double allowance = std::max(result->dualResidual, 0.0) + dualTolerance();
        double slope = 0.0, largestChosen = 0.0;
        bool accepted = false;
        for (int sweep = 0; sweep < 100; ++sweep) {
            double bound = room;
            for (int k = 0; k < candidateCount; ++k) {
                const RatioCandidate& c = candidates[size_t(k)];
                bound = std::min(bound, std::max(delta / 10.0, c.distance + delta) / c.magnitude);
            }
            int best = -1;
            double bestRatio = 0.0, bestMagnitude = 0.0;
            bool bestPassed = false;
            if (room > 1e10 || bound < room - 1e-13 - 1e-13 * room) {
                for (int k = 0; k < candidateCount; ++k) {
                    RatioCandidate& c = candidates[size_t(k)];
                    const double reachK = bound * c.magnitude;
                    if (c.distance > reachK + 1e-13 + 1e-13 * std::fabs(reachK)) continue;
                    const double ratio = c.distance / c.magnitude;
                    const bool preferLarger = best < 0 || bestMagnitude <= 0.1 || !(bestRatio > 0.0);
                    if (preferLarger ? c.magnitude > bestMagnitude : (c.magnitude > 0.1 && ratio < bestRatio)) {
                        best = k;
                        bestRatio = ratio;
                        bestMagnitude = c.magnitude;
                        bestPassed = c.passed;
                    }
                    const int state = c.phase;
                    if (((c.side > 0 && state > 0) || (c.side < 0 && state < 0)) && !c.passed) {
                        c.passed = 1;
                        const int v = head[c.position];
                        c.distance += boxUpper[size_t(v)] - boxLower[size_t(v)];
                    } else {
                        c.distance = DBL_MAX;
                    }
                    const double absState = std::abs(state);
                    slope += c.magnitude * absState * penaltyValue + (1.0 - absState) * 1e200;
                }
            }
            if (accepted && bestMagnitude < 0.5 * largestChosen && largestChosen > 1e-6 && bestMagnitude < 0.001)
                break;
            if (best < 0 || bound > largestStep) break;
            const RatioCandidate& c = candidates[size_t(best)];
            step = bestRatio;
            leavingRow = c.position;
            pivot = c.side * c.magnitude * s;
            leavingPassed_ = bestPassed;
            accepted = true;
            if (slope + allowance > dj) break;
            largestChosen = std::max(largestChosen, bestMagnitude);
        }
    }
    workStats->engineWork += column.count;
    if (leavingRow >= 0) {
        leavingVariable = head[leavingRow];
        if (std::fabs(pivot) < 1e5) step = std::max(step, settings.leastStep);
        if (s < 0.0) step = -step;
        leavingSide = s * pivot < 0.0 ? 1.0 : -1.0;
        return true;
    }
    if (largestStep > 1.1 * room) {
        leavingVariable = e;
        leavingRow = -2;
        pivot = 0.0;
        leavingSide = s;
        step = s > 0.0 ? ue - xe : le - xe;
        return true;
    }
    return false;
}

void PrimalSimplexEngine::updateBasicValues() {
    const PackedVector& column = packed(PoolVector::Column);
    PackedVector& changes = packed(PoolVector::Extra);
    const double t = primalTolerance();
    const double drift = 50.0 * std::max(result->primalResidual, 0.0) + t;
    const double f = perturbationFactor;
    const double w0 = settings.wideningBase * f;
    const double w1 = settings.wideningSpread * f;
    const bool smallStep = settings.wideningTrigger * t > std::fabs(step) && !settings.dantzigPricing;
    double window;
    const int mode = settings.wideningWindowMode;
    if (mode == 0) {
        window = 20.0 * t;
    } else if (mode == 1) {
        const int k = workStats->iterations;
        const double share = double(workStats->smallSteps[2]) / (k + 1.0);
        window = (share > 0.9 || k < 3000) ? 1000.0 * t : share > 0.75 ? 100.0 * t : 10.0 * t;
    } else {
        window = 10.0 * t;
    }
    window *= f;

    double* x = result->primal.data();
    const int32_t* head = result->basisHeader.data();
    auto record = [&](int r, double change) {
        if (std::fabs(change) > 1e-13) {
            changes.indices[changes.count] = r;
            changes.values[changes.count] = -change;
            ++changes.count;
        }
    };
    for (int k = 0; k < column.count; ++k) {
        const int r = column.indices[k];
        const int v = head[r];
        double& xv = x[v];
        xv -= column.values[k] * step;
        double& lo = boxLower[size_t(v)];
        double& up = boxUpper[size_t(v)];
        if (r == leavingRow) {
            if (!boxFixed(v)) {
                if (xv < lo) lo = xv;
                if (xv > up) up = xv;
            }
            // The bound it reached: an infeasible variable whose breakpoint was passed crossed
            // its whole box and leaves at the far side.
            const int state = phaseState[size_t(v)];
            bool atUpper;
            if (state > 0) atUpper = !leavingPassed_;
            else if (state < 0) atUpper = leavingPassed_;
            else atUpper = leavingSide > 0.0;
            xv = atUpper ? up : lo;
            record(r, phaseUpdate(v, xv));
            continue;
        }
        const int state = phaseState[size_t(v)];
        if (state == 0 && smallStep && !boxFixed(v)) {
            if (up < xv + window) {
                const double widen = uniform() * t * w1 + t * w0;
                up += widen;
                problem->upper()[v] += widen;
            }
            if (xv - window < lo) {
                const double widen = uniform() * t * w1 + t * w0;
                lo -= widen;
                problem->lower()[v] -= widen;
            }
        }
        const double currentLower = lowerOf(v), currentUpper = upperOf(v);
        if (state != 0) {
            if (xv <= currentLower + t / 10.0 || xv >= currentUpper - t / 10.0) record(r, phaseUpdate(v, xv));
        } else if (xv + drift < currentLower || xv - drift > currentUpper) {
            record(r, phaseUpdate(v, xv));
        }
    }
    workStats->engineWork += column.count;
}

}  // namespace Tarvo
