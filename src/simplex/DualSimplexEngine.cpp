#include "simplex/DualSimplexEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Checks.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "simplex/DualColumnSubset.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/pricing/DualPricing.h"
#include "simplex/pricing/RowCostBias.h"

namespace Tarvo {
DualSimplexEngine::DualSimplexEngine(int rows, int columns) : SimplexEngine(rows, columns) {
    flipSet.reset(std::max(rows + columns, 1));
}

DualSimplexEngine::~DualSimplexEngine() {
    columnSubset.reset();
    rowCostBias.reset();
    workStats.reset();
    pricing.reset();
}

double DualSimplexEngine::boundRangeInUse(int j) const {
    const double range = useCurrentBounds ? upperOf(j) - lowerOf(j) : savedUpper[j] - savedLower[j];
    return std::min(range, 1e100);
}

// ---------------------------------------------------------------------------------------------
// Solve

void throwDualRunEnd(DualRunEnd end) {
    switch (end) {
        case DualRunEnd::NoLeavingRow: throw CannotFindLeavingVarException();
        case DualRunEnd::NoEnteringColumn: throw CannotFindEnteringVarException();
        case DualRunEnd::AlgorithmSwitch: throw AlgorithmSwitchException();
        case DualRunEnd::Returned: break;
    }
}

void DualSimplexEngine::solve(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                              SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                              RunControl* control, const SolverLogger& solverLogger, double factorGiven) {
    throwDualRunEnd(
        solveToEnd(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, factorGiven));
    throw FatalException();  // the engine's run always meets one of its ends
}

DualRunEnd DualSimplexEngine::solveToEnd(ProblemData& problemData, ModelResult& resultObject,
                                         SimplexBasisFactor& factor, SimplexMatrix& matrixOperator,
                                         SolveStatistics& pool, ParameterTable& table, RunControl* control,
                                         const SolverLogger& solverLogger, double factorGiven) {
    if (problemData.numRows() != rowCount || problemData.numColumns() != columnCount ||
        resultObject.numRows() != rowCount || resultObject.numColumns() != columnCount)
        throw InvalidOperationException();
    const SolveTimer solveTimer(pool.profile.get());
    parkEmptyColumns(problemData, resultObject);
    setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, true);
    const SavedDataRestorer restorer{*this};
    perturbationCountdown = settings.perturbationDelay;
    infiniteBoundInUse = 0;
    workStats.reset();
    // A run that starts optimal, or whose passes return, found no leaving row.
    const bool startsOptimal = noLargeInfeasibility() && (settings.pushedFree == 0 || !hasStatus4Variable());
    try {
        if (!startsOptimal) runPassLoop(factorGiven);
    } catch (CannotFindEnteringVarException&) {
        restoreProblemData(false, true);
        if (settings.strictPivots != 0) result->status = ModelStatus::Infeasible;
        else proveRowInfeasible(leavingRow);
        logFinalProgress();
        return DualRunEnd::NoEnteringColumn;
    } catch (CannotFindLeavingVarException&) {
        // thrown by a stage of the passes other than the loop's own finish
    } catch (AlgorithmSwitchException&) {
        clearRejectedVariables(*result);
        return DualRunEnd::AlgorithmSwitch;
    }
    restoreProblemData(true, settings.setupFlags <= 0);
    if (!hasPrimalInfeasibility()) placeEmptyColumnsByCost();
    if (hasDualInfeasibility()) proveUnbounded(-1);
    logFinalProgress();
    clearRejectedVariables(*result);
    const bool artificialBound = workStats && workStats->infiniteBoundInUse;
    return artificialBound || !hasPrimalInfeasibility() ? DualRunEnd::NoLeavingRow : DualRunEnd::AlgorithmSwitch;
}

void DualSimplexEngine::runPassLoop(double factorGiven) {
    const int total = totalVariables();
    breakpoints = workspace->breakpoints.get();
    boxed = workspace->bytes.get();
    perturbationFactor = factorGiven;
    freeNonbasicSeen = 0;
    for (int j = 0; j < total; ++j) {
        const bool lowerFinite = savedLower[j] >= -kProblemInfinity, upperFinite = savedUpper[j] <= kProblemInfinity;
        boxed[j] = lowerFinite && upperFinite;
        if (!lowerFinite && !upperFinite) freeNonbasicSeen = 1;
    }
    if (!pricing) pricing = createDualPricing(settings.dualPricing);
    boxSize = settings.boxWidth;
    workStats = std::make_unique<DualWorkStats>(settings, columnCount, rowCount);
    if (settings.useRowCostBias) rowCostBias = std::make_unique<RowCostBias>(columnCount, rowCount, settings);
    else rowCostBias.reset();
    pricing->initialize(*problem, *basisFactor, *result, settings, unpacked(PoolVector::Unit),
                        unpacked(PoolVector::SolveWork), workStats.get(), rowCostBias.get(), *random);
    bool zeroRowCosts = true;
    for (int i = 0; i < rowCount; ++i)
        if (savedCost[columnCount + i] != 0.0) zeroRowCosts = false;
    stallCheckEnabled_ = settings.dualStallCheck && zeroRowCosts;
    useCurrentBounds = 1;
    recomputeCosts_ = true;
    lastObjective = -1e100;
    lastCheckIteration = -10000;
    stallCount = 0;
    passLoop();
}

void DualSimplexEngine::passLoop() {
    const int total = totalVariables();
    bool freshStart = true;
    for (int pass = 1;; ++pass) {
        for (int j = 0; j < total; ++j) resetBounds(j);
        if (recomputeCosts_) std::copy_n(savedCost, total, problem->objective());
        const int flags = settings.setupFlags;
        if (!(pass == 1 && (flags & 2))) recomputeDuals();
        if (recomputeCosts_) {
            if (perturbationCountdown < 1) {
                const double tol = dualTolerance() + std::max(result->dualResidual, 0.0);
                for (int j = 0; j < total; ++j) {
                    uint8_t& s = result->basis[size_t(j)];
                    const double d = result->dual[size_t(j)];
                    if (s == BasisStatus::AtUpper && d >= tol) s = BasisStatus::AtLower;
                    else if (s == BasisStatus::AtLower && d <= -tol) s = BasisStatus::AtUpper;
                }
                perturbCosts();
            }
            recomputeCosts_ = false;
            infeasibilityHistory.clear();
        }
        if (!(pass == 1 && (flags & 4))) {
            snapNonbasic();
            recomputePrimals();
        }
        infiniteBoundInUse = 0;
        for (int j = 0; j < total; ++j) {
            const uint8_t s = result->basis[size_t(j)];
            if ((s == BasisStatus::AtLower && savedLower[j] < -kProblemInfinity) ||
                (s == BasisStatus::AtUpper && savedUpper[j] > kProblemInfinity))
                infiniteBoundInUse = 1;
        }
        workStats->infiniteBoundInUse = infiniteBoundInUse;
        result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, false);
        if (optimalAtPassStart()) return;
        if (!hasDualInfeasibility()) useCurrentBounds = 0;
        if (stallCheckEnabled_) checkStall();
        pricing->rebuildInfeasibilities();
        logProgress(true);
        snapshotAtPassStart(freshStart);

        const int n = columnCount, m = rowCount;
        if (settings.dualColumnSubset && flags == 0 && result->simplexIterations - startIteration > 500 &&
            largestRowEntry < 50.0 && accumulatedChange < 0.1 && m > 10000 &&
            double(problem->numNonzeros()) / 50.0 > m && m < n / 15) {
            subsetLimit = 1.5 * accumulatedChange;
            columnSubset = buildDualColumnSubset(*problem, result->dual.data(), subsetLimit);
            subsetActive_ = columnSubset != nullptr;
        } else {
            columnSubset.reset();
            subsetActive_ = false;
        }
        accumulatedChange = 0.0;
        largestStep = 0.0;
        largestRowEntry = 0.0;

        freshStart = false;
        bool clearMarks = false;
        try {
            if (runIterationLoop([this] { iterationLoop(); }, leavingVariable)) {
                freshStart = true;
                clearMarks = true;
            }
        } catch (CannotFindLeavingVarException&) {
            const int k = basisFactor->updateCount;
            if (settings.setupFlags != 0 || k <= settings.majorErrorUpdateLimit) return;
            clearMarks = true;
        } catch (CannotFindEnteringVarException&) {
            const int k = basisFactor->updateCount;
            const bool retry = ((result->primalResidual > primalTolerance() || infiniteBoundInUse) && k > 0) ||
                               k > settings.majorErrorUpdateLimit || (subsetActive_ && k > 0);
            if (!retry) throw;
            clearMarks = true;
            if (subsetActive_) recomputeCosts_ = true;
        }
        if (!refactorize()) {
            freshStart = false;
            clearMarks = false;
            recomputeCosts_ = true;
            pricing->resetWeights(unpacked(PoolVector::Unit), unpacked(PoolVector::SolveWork));
        }
        if (clearMarks) clearRejectedVariables(*result);
        prepareHyperSparse();
    }
}

void DualSimplexEngine::resetBounds(int j) {
    double& lower = problem->lower()[j];
    double& upper = problem->upper()[j];
    lower = savedLower[j];
    upper = savedUpper[j];
    const uint8_t s = result->basis[size_t(j)];
    if (!(upper - lower >= boxSize)) return;
    if (s != BasisStatus::AtUpper && s != BasisStatus::AtLower && s != BasisStatus::Superbasic) return;
    if (lower < -kProblemInfinity && upper > kProblemInfinity) {
        lower = -boxSize / 2.0;
        upper = boxSize / 2.0;
        return;
    }
    const double x = result->primal[size_t(j)];
    if (std::fabs(x - upper) > std::fabs(x - lower)) upper = lower + boxSize;
    else lower = upper - boxSize;
}

void DualSimplexEngine::perturbCosts() {
    const int total = totalVariables();
    const double s = (freeNonbasicSeen || settings.factor.pivotThreshold > 0.45) ? 1e-18 : 1e-13;
    double* cost = problem->objective();
    for (int j = 0; j < total; ++j) {
        const double u = uniform();
        double value;
        switch (result->basis[size_t(j)]) {
        case BasisStatus::Basic:
            value = u - 0.5;
            if (savedLower[j] < -kProblemInfinity && savedUpper[j] > kProblemInfinity) value *= 0.001;
            break;
        case BasisStatus::Free:
        case BasisStatus::Superbasic: value = u - 0.5; break;
        case BasisStatus::AtUpper: value = savedUpper[j] > kProblemInfinity ? -0.1 * u : -u; break;
        case BasisStatus::AtLower: value = savedLower[j] < -kProblemInfinity ? 0.1 * u : u; break;
        default: value = 0.0; break;
        }
        const double change = value * (1e-13 * std::fabs(cost[j]) + s);
        result->dual[size_t(j)] += change;
        cost[j] += change;
    }
}

void DualSimplexEngine::checkStall() {
    if (settings.crashStart == 0) return;
    const int since = result->simplexIterations - startIteration;
    const int m = rowCount, n = columnCount;
    if (result->simplexIterations - lastCheckIteration < 200 || since > 20 * m || m < 8000 || n < 100 || n < 10 * m)
        return;
    const double objective = result->primalObjective;
    if (std::fabs(objective - lastObjective) < 1e-6 * std::fabs(lastObjective)) ++stallCount;
    else stallCount = 0;
    lastObjective = objective;
    lastCheckIteration = result->simplexIterations;
    const int f = result->numPrimalInfeasibilities + result->numDualInfeasibilities +
                  result->numFreeDualInfeasibilities + result->numSuperbasicDualInfeasibilities;
    infeasibilityHistory.push_back(f);
    if (infeasibilityHistory.size() > 5) {
        const int largest = *std::max_element(infeasibilityHistory.begin(), infeasibilityHistory.end());
        if (infeasibilityHistory.size() > 60) infeasibilityHistory.pop_front();
        if (largest > 1.5 * f) return;
    }
    if (stallCount > 5 && largestStep < 10.0 * dualTolerance()) {
        setCrashStart(0);
        if (!crashSwitch_) return;
        std::unique_ptr<ProblemData> copy = problem->clone();
        const int total = totalVariables();
        std::copy_n(savedCost, total, copy->objective());
        std::copy_n(savedLower, total, copy->lower());
        std::copy_n(savedUpper, total, copy->upper());
        crashSwitch_(std::move(copy), *this);
    }
}

// ---------------------------------------------------------------------------------------------
// Iterations

bool DualSimplexEngine::chooseLeavingRow() {
    const int total = totalVariables();
    if (!freeNonbasicSeen) {
        while (scanPosition < total) {
            const uint8_t s = result->basis[size_t(scanPosition)];
            if (s == BasisStatus::Free || s == BasisStatus::Superbasic) {
                freeNonbasicSeen = 1;
                setDropTolerance(std::min(settings.factor.dropTolerance, 1e-30));
                break;
            }
            ++scanPosition;
        }
    }
    leavingRow = pricing->selectLeaving(leavingRow);
    if (leavingRow < 0) return false;
    leavingVariable = result->basisHeader[size_t(leavingRow)];
    const double x = result->primal[size_t(leavingVariable)];
    const double l = lowerOf(leavingVariable), u = upperOf(leavingVariable);
    if (x <= u && (x < l || u - x > x - l)) {
        leavingSide = 1.0;
        delta = l - x;
    } else {
        leavingSide = -1.0;
        delta = x - u;
    }
    return true;
}

bool DualSimplexEngine::rowProduct(const PackedVector& rho, PackedVector& row) {
    const KernelTimer timer(profile, Kernel::PivotRow);
    row.clear();
    UnpackedVector& scratch = unpacked(PoolVector::RowScratch);
    if (columnSubset) {
        columnSubset->matrix->pivotRowPacked(nullptr, settings.rowProduct(), -1.0, rho, scratch, row);
        for (int k = 0; k < row.count; ++k) row.indices[k] = columnSubset->columns[size_t(row.indices[k])];
    } else {
        matrix->pivotRowPacked(result, settings.rowProduct(), -1.0, rho, scratch, row);
    }
    workStats->work[0] += (row.count / (columnCount + 1.0) + rho.count / (rowCount + 1.0)) *
                          double(problem->numNonzeros());
    return true;
}

void DualSimplexEngine::iterationLoop() {
    beginIterationLoop(result->dualResidual);
    leavingRow = -1;
    scanPosition = 0;
    freeNonbasicSeen = 0;
    leavingVariable = -1;
    workStats->startPeriod(basisFactor->lLength, basisFactor->uLength);
    if (rowCostBias)
        rowCostBias->startPass(result->primalObjective, int(basisFactor->lLength + basisFactor->uLength));
    basisFactor->checkRelaxation = result->primalResidual > 10.0 ? std::min(result->primalResidual / 10.0, 100.0) : 1.0;
    basisFactor->checkRelaxation2 =
        workStats->roughUpdates > settings.roughUpdateLimit ? settings.roughRelaxation : 1.0;

    PackedVector& rho = packed(PoolVector::Row);
    PackedVector& row = packed(PoolVector::Product);
    PackedVector& column = packed(PoolVector::Column);
    UnpackedVector& tau = unpacked(PoolVector::Tau);
    UnpackedVector& flips = unpacked(PoolVector::Flips);
    UnpackedVector& solveWork = unpacked(PoolVector::SolveWork);
    const int n = columnCount, m = rowCount;
    double* x = result->primal.data();
    double* d = result->dual.data();
    // The pivot rows read only nonbasic columns; updateBasisStatus keeps the partition.
    const NonbasicRowScope nonbasicRows(*matrix, result->basis.data());

    checkTermination();
    if (!timedChooseLeavingRow()) throw CannotFindLeavingVarException();
    for (;;) {
        rho.clear();
        rho.indices[0] = leavingRow;
        rho.values[0] = leavingSide;
        rho.count = 1;
        {
            const KernelTimer timer(profile, Kernel::Btran);
            basisFactor->btranPacked(solveWork, rho);
        }
        workStats->work[0] += workStats->factorSize() * rho.count / (m + 1.0);
        flipSet.clear();

        bool found = false;
        if (columnSubset) {
            rowProduct(rho, row);
            found = timedRatioTest();
            if (!found) {
                columnSubset.reset();
                enteringVariable = -1;
                recomputeDuals();
            }
        }
        if (!found) {
            flipSet.clear();
            rowProduct(rho, row);
            if (!timedRatioTest()) throw CannotFindEnteringVarException();
        }
        const int e = enteringVariable;

        const double p = std::fabs(pivot);
        if (p < 1e-5) {
            const int k = basisFactor->updateCount;
            if (settings.factor.pivotThreshold > 0.45 && k > settings.updateErrorBound)
                throw FactorizationMajorError();
            if (std::fabs(step) > 1e5 && std::fabs(step * delta) > 1e9) {
                if (settings.strictPivots > 0) throw CannotFindEnteringVarException();
                if (k > settings.updateErrorBound) throw FactorizationMajorError();
            }
            // Factor trouble: refactorise, and on a fresh factor the row is set aside.
            if (primalStepTooLarge(p, delta / p, std::max(row.largestMagnitude(), rho.largestMagnitude())))
                throw FactorizationMajorError();
            const uint8_t s = result->basis[size_t(e)];
            if ((s == BasisStatus::Free || s == BasisStatus::Superbasic) && settings.factor.dropTolerance > 1e-20) {
                markVariableRejected(*result, leavingVariable);
                setDropTolerance(std::min(settings.factor.dropTolerance, 1e-30));
                throw FactorizationMajorError();
            }
        }

        if (rowCostBias) {
            rowCostBias->violation = delta;
            rowCostBias->step = std::fabs(step);
            int a = 0, b = 0;
            if (leavingRow < basisFactor->rowToSequence.size) {
                const int s = basisFactor->rowToSequence[leavingRow];
                if (s >= 0 && s < basisFactor->uRowLength.size) a = basisFactor->uRowLength[s];
                if (s >= 0 && s < basisFactor->uColumnLength.size) b = basisFactor->uColumnLength[s];
            }
            rowCostBias->leavingURowCount = a;
            rowCostBias->leavingUColumnCount = b;
        }

        loadColumn(column, e);
        const int enteringLength = column.count;
        {
            const KernelTimer timer(profile, Kernel::Ftran);
            pricing->prepareWeightUpdate(rho, tau, solveWork, unpacked(PoolVector::Unit), column, pivot, leavingRow, e);
        }

        double change;
        {
            const KernelTimer timer(profile, Kernel::Values);
            updateDuals(rho, n, flips);
            change = updateDuals(row, 0, flips);
        }
        workStats->work[1] += rho.count + row.count;
        accumulatedChange += change;
        largestStep = std::max(largestStep, std::fabs(step));
        if (columnSubset && accumulatedChange > subsetLimit) {
            columnSubset.reset();
            recomputeDuals();
        }
        if (rowCostBias) raiseVariableMultipliers(column);

        if (flipSet.count > 0) {
            if (flips.count > 0) {
                {
                    const KernelTimer timer(profile, Kernel::Ftran);
                    basisFactor->ftranUnpacked(solveWork, flips);
                }
                workStats->work[2] += workStats->factorSize() * flips.count / (m + 1.0);
                const KernelTimer timer(profile, Kernel::Values);
                pricing->updateBasicValues(flips, 1.0, leavingRow);
                const double xl = x[leavingVariable];
                delta = leavingSide > 0.0 ? lowerOf(leavingVariable) - xl : xl - upperOf(leavingVariable);
            }
        }
        flips.clear();

        const double theta = delta / pivot;
        int leavingLength = 1;
        if (leavingVariable < n) {
            const int32_t* starts = problem->columnStarts();
            leavingLength = starts[leavingVariable + 1] - starts[leavingVariable];
        }
        basisFactor->uGrowthBase += enteringLength - leavingLength;
        int code;
        {
            const KernelTimer timer(profile, Kernel::Update);
            code = basisFactor->updateFactor(solveWork, leavingRow, -pivot * leavingSide);
        }
        if (code == 1) ++workStats->roughUpdates;
        bool slight = false;
        if (!checkPivot(code, slight)) return;
        workStats->work[2] += basisFactor->lastSpikeLength / (m + 1.0) * workStats->uSize;
        workStats->addUpdate(basisFactor->lastRowEtaLength, basisFactor->lastSpikeLength,
                             basisFactor->lastReplacedLength);

        workStats->endIteration();
        if (rowCostBias) {
            rowCostBias->lastRowEtaLength = int(basisFactor->lastRowEtaLength);
            rowCostBias->update();
        }
        {
            const KernelTimer timer(profile, Kernel::Values);
            flipBounds();
            pricing->updateBasicValuesAlongColumn(column, theta, leavingRow);
            d[e] = 0.0;
            x[e] += theta;
            d[leavingVariable] = leavingSide > 0.0 ? step : -step;
            updateBasisStatus();
            pricing->finishWeightUpdate(tau, column);
        }

        problem->lower()[e] = savedLower[e];
        problem->upper()[e] = savedUpper[e];
        resetBounds(leavingVariable);
        rho.clear();
        row.clear();
        column.clear();

        if constexpr (kChecksEnabled)
            if (!slight) checkIterationInvariants(!columnSubset);  // a subset leaves other costs stale
        if (slight) throw SimplexSlightError();
        if (settings.hyperSparseAtUpdateLimit && basisFactor->updateCount >= basisFactor->maxUpdates - 1) {
            const double nnz = problem->numNonzeros();
            if (nnz / (m + 1.0) < 10.0 && double(n) / (m + 1.0) < 10.0) {
                basisFactor->hyperSparseUpdates = 1;
                setMaxUpdates(10000);
            }
            return;
        }
        if ((settings.setupFlags > 0 && basisFactor->shouldRefactorize(settings.refactor)) || workStats->monitorFlag) {
            pricing->beforeRefactorization();
            return;
        }
        checkTermination();
        if (!timedChooseLeavingRow()) throw CannotFindLeavingVarException();
    }
}

bool DualSimplexEngine::timedChooseLeavingRow() {
    const KernelTimer timer(profile, Kernel::Pricing);
    return chooseLeavingRow();
}

bool DualSimplexEngine::timedRatioTest() {
    const KernelTimer timer(profile, Kernel::RatioTest);
    return ratioTest();
}

void DualSimplexEngine::raiseVariableMultipliers(const PackedVector& column) {
    RowCostBias& bias = *rowCostBias;
    const double stepLength = std::fabs(step);
    if (!(stepLength <= 1e-4 && delta <= 1e5)) return;
    bool raise;
    if (rowCount > 9999) {
        const bool bothLarge = bias.smoothedViolation > 10000.0 && bias.smoothedStep > 10000.0 &&
                               std::fabs(bias.objectiveAtPassStart) < 1e5;
        raise = bias.smoothedViolation >= 20.0 && !bothLarge && bias.factorElementsAtPassStart / 20.0 <= rowCount;
    } else {
        raise = bias.smoothedStep <= 0.1;
    }
    if (!raise) return;
    const int32_t* head = result->basisHeader.data();
    for (int k = 0; k < column.count; ++k) bias.variableMultipliers[size_t(head[column.indices[k]])] += bias.bump;
}

double DualSimplexEngine::updateDuals(const PackedVector& v, int offset, UnpackedVector& flips) {
    double* d = result->dual.data();
    const uint8_t* status = result->basis.data();
    const double limit = 50.0 * workingToleranceMax;
    // Engine fields in locals: the stores into d cannot then force their reloads.
    const double t = step;
    const bool freeSeen = freeNonbasicSeen;
    const uint8_t* isBoxed = boxed;
    const uint8_t* flipped = flipSet.marks.get();
    const int32_t* indices = v.indices;
    const double* values = v.values;
    double largestEntry = largestRowEntry;
    double largest = 0.0;
    for (int k = 0; k < v.count; ++k) {
        const int j = offset + indices[k];
        const double a = values[k];
        largestEntry = std::max(largestEntry, std::fabs(a));
        const uint8_t s = status[j];
        const bool nonbasic = s == BasisStatus::AtUpper || s == BasisStatus::AtLower ||
                              (freeSeen && (s == BasisStatus::Free || s == BasisStatus::Superbasic));
        if (nonbasic) {
            const double dj = d[j] - a * t;
            d[j] = dj;
            if (isBoxed[j] && ((s == BasisStatus::AtLower && dj < -limit) || (s == BasisStatus::AtUpper && dj > limit)))
                flipSet.add(j);
            if (!freeSeen) largest = std::max(largest, std::fabs(a * t));
        }
        if (freeSeen) largest = std::max(largest, std::fabs(a * t));
        if (flipped[j]) {
            const double range = upperOf(j) - lowerOf(j);
            addScaledColumn(flips, j, s == BasisStatus::AtLower ? range : -range);
        }
    }
    largestRowEntry = largestEntry;
    return largest;
}

void DualSimplexEngine::flipBounds() {
    uint8_t* status = result->basis.data();
    double* x = result->primal.data();
    for (int k = 0; k < flipSet.count; ++k) {
        const int j = flipSet.items[k];
        if (status[j] == BasisStatus::AtLower) {
            status[j] = BasisStatus::AtUpper;
            x[j] = upperOf(j);
        } else if (status[j] == BasisStatus::AtUpper) {
            status[j] = BasisStatus::AtLower;
            x[j] = lowerOf(j);
        }
    }
    flipSet.clear();
}

// ---------------------------------------------------------------------------------------------
// Ratio test

void DualSimplexEngine::collectBreakpoints(const PackedVector& v, int offset) {
    const double delta0 = workingTolerance;
    const double scale = settings.infiniteStep;
    const double* d = result->dual.data();
    const uint8_t* status = result->basis.data();
    // Bounds of the ranges and the record list in locals: the loop calls nothing and its
    // stores cannot force reloads of the engine's fields.
    const double* lower = useCurrentBounds ? problem->lower() : savedLower;
    const double* upper = useCurrentBounds ? problem->upper() : savedUpper;
    const bool freeSeen = freeNonbasicSeen;
    BreakpointRecord* records = breakpoints;
    int count = breakpointCount;
    const int32_t* indices = v.indices;
    const double* values = v.values;
    const int n = v.count;
    for (int k = 0; k < n; ++k) {
        const int j = offset + indices[k];
        const double a = values[k];
        const uint8_t s = status[j];
        const double dj = d[j];
        bool take;
        if (!freeSeen) {
            take = (s == BasisStatus::AtUpper && a < 0.0 && a * scale - dj < -delta0) ||
                   (s == BasisStatus::AtLower && a > 0.0 && dj - a * scale < -delta0);
        } else {
            take = ((s == BasisStatus::Free || s == BasisStatus::Superbasic) &&
                    ((a < 0.0 && a * scale - dj < -delta0) || (a > 0.0 && dj - a * scale < -delta0))) ||
                   (s == BasisStatus::AtUpper && dj - a * scale > delta0) ||
                   (s == BasisStatus::AtLower && dj - a * scale < -delta0);
        }
        if (!take) continue;
        BreakpointRecord& r = records[count++];
        const double magnitude = std::fabs(a);
        const double reducedCost = a > 0.0 ? dj : -dj;
        r.reducedCost = reducedCost;
        r.magnitude = magnitude;
        r.variable = j;
        r.slope = magnitude * std::min(upper[j] - lower[j], 1e100);
        r.sign = a > 0.0 ? 1 : -1;
        r.harrisRatio = std::max(reducedCost + delta0, delta0 / 10.0) / magnitude;
        r.ratio = reducedCost / magnitude;
    }
    breakpointCount = count;
}

int DualSimplexEngine::passBreakpoints(double target) {
    BreakpointRecord* r = breakpoints;
    int low = 0, high = breakpointCount;
    double passed = 0.0;
    for (;;) {
        const int width = high - low;
        if (width == 0) return low;
        if (width == 1) return passed + r[low].slope >= target ? low : low + 1;
        const int chosen = low + int(double((*random)()) * width / 4294967296.0);
        std::swap(r[chosen], r[high - 1]);
        const double pivotRatio = r[high - 1].harrisRatio;
        int store = low;
        double leftSlope = 0.0;
        for (int k = low; k < high - 1; ++k) {
            if (r[k].harrisRatio < pivotRatio) {
                leftSlope += r[k].slope;
                std::swap(r[k], r[store++]);
            }
        }
        std::swap(r[store], r[high - 1]);
        if (passed + leftSlope < target) {
            passed += leftSlope + r[store].slope;
            if (passed < target) low = store + 1;
            else return store;
        } else {
            high = store;
        }
    }
}

void DualSimplexEngine::perturbBreakpoints(int f) {
    const double o = dualTolerance();
    const double base = settings.perturbationBase * perturbationFactor;
    const double spread = settings.perturbationSpread * perturbationFactor;
    const double farSpread = settings.farSpread;
    const double share = settings.perturbationShare;
    BreakpointRecord* r = breakpoints;
    const double window = settings.nearWindow + r[f].ratio;
    const double t = uniform() * spread * o + base * o;
    double* d = result->dual.data();
    double* cost = problem->objective();
    auto shift = [&](BreakpointRecord& b, double amount) {
        d[b.variable] += amount;
        cost[b.variable] += amount;
    };
    for (int k = 0; k < f; ++k) {
        r[k].ratio += t;
        r[k].harrisRatio += t;
        shift(r[k], -r[k].sign * r[k].magnitude * t);
    }
    const double w = t * share;
    r[f].ratio += w;
    r[f].harrisRatio += w;
    r[f].reducedCost += w * r[f].magnitude;
    shift(r[f], r[f].sign * w * r[f].magnitude);
    for (int k = f + 1; k < breakpointCount; ++k) {
        const double wk = r[k].ratio < window ? t : uniform() * farSpread * o;
        r[k].ratio += wk;
        r[k].harrisRatio += wk;
        r[k].reducedCost += wk * r[k].magnitude;
        shift(r[k], r[k].sign * wk * r[k].magnitude);
    }
}

bool DualSimplexEngine::ratioTest() {
    const PackedVector& rho = packed(PoolVector::Row);
    const PackedVector& row = packed(PoolVector::Product);
    double pivotTolerance = settings.smallPivot;
    if (settings.strictPivots > 0) pivotTolerance = std::max(pivotTolerance, 1e-8);
    const double td = dualTolerance();
    breakpointCount = 0;
    enteringVariable = -1;
    collectBreakpoints(rho, columnCount);
    collectBreakpoints(row, 0);
    if (breakpointCount == 0) return false;
    BreakpointRecord* r = breakpoints;
    const int count = breakpointCount;
    int choice = -1;

    if (settings.preferenceIterations < result->simplexIterations - startIteration) result->extraArray.reset();
    if (settings.degeneratePreferences && result->extraArray) {
        const std::vector<double>& preference = *result->extraArray;
        double f = DBL_MAX;
        for (int k = 0; k < count; ++k) f = std::min(f, r[k].harrisRatio);
        if (f < settings.degenerateRatio * td) {
            double g = pivotTolerance;
            for (int k = 0; k < count; ++k)
                if (r[k].ratio < f) g = std::max(g, r[k].magnitude);
            const double floor = std::max(settings.degeneratePivotShare * g, 0.001);
            double best = 0.9 * preference[size_t(leavingVariable)] + 0.2;
            double bestMagnitude = 0.0;
            for (int k = 0; k < count; ++k) {
                if (!(r[k].ratio < f) || !(r[k].magnitude > floor)) continue;
                const double value = preference[size_t(r[k].variable)];
                if (value > best + 1e-5 || (std::fabs(value - best) <= 1e-5 && r[k].magnitude > bestMagnitude)) {
                    best = value;
                    bestMagnitude = r[k].magnitude;
                    choice = k;
                }
            }
            if (choice >= 0) {
                pivot = r[choice].sign * r[choice].magnitude;
                step = r[choice].reducedCost / r[choice].magnitude;
                enteringVariable = r[choice].variable;
            }
        }
    }

    if (choice < 0) {
        const int f = passBreakpoints(std::fabs(delta));
        workStats->work[0] += 3.0 * count;
        double h = pivotTolerance;
        for (int k = 0; k < f && k < count; ++k) h = std::max(h, r[k].magnitude);
        const double floor = std::max(0.001, settings.degeneratePivotShare * h);
        if (f >= 0 && f < count && r[f].magnitude > floor) {
            const double threshold = settings.degenerateRatio * td;
            const bool degenerate = r[f].ratio < threshold;
            if (degenerate && perturbationCountdown > 0) --perturbationCountdown;
            if (perturbationCountdown == 0 && degenerate) perturbBreakpoints(f);
            choice = f;
            pivot = r[f].sign * r[f].magnitude;
            step = r[f].reducedCost / r[f].magnitude;
            enteringVariable = r[f].variable;
            for (int k = 0; k < f; ++k)
                if (r[k].magnitude > pivotTolerance) flipSet.add(r[k].variable);
        }
        if (choice < 0 && f >= 0) {
            int best = -1;
            for (int k = 0; k < f && k < count; ++k)
                if (r[k].magnitude > floor && (best < 0 || r[k].ratio >= r[best].ratio)) best = k;
            const double objectiveScale = std::min(1e-8 * std::fabs(result->primalObjective), 1e-8);
            if (best >= 0 && r[best].reducedCost > -objectiveScale) {
                for (int k = 0; k < f && k < count; ++k)
                    if (k != best && r[k].ratio <= r[best].ratio && r[k].magnitude > pivotTolerance)
                        flipSet.add(r[k].variable);
                choice = best;
                pivot = r[best].sign * r[best].magnitude;
                step = r[best].reducedCost / r[best].magnitude;
                enteringVariable = r[best].variable;
            }
        }
        if (choice < 0) {
            double smallest = 1e100;
            for (int k = 0; k < count; ++k)
                if (r[k].magnitude > pivotTolerance) smallest = std::min(smallest, r[k].harrisRatio);
            const double limit = smallest + 1e-13 + 1e-13 * std::fabs(smallest);
            for (int k = 0; k < count; ++k) {
                if (!(r[k].ratio < limit) || !(r[k].magnitude > pivotTolerance)) continue;
                if (choice < 0 || r[k].magnitude > r[choice].magnitude) choice = k;
            }
            if (choice < 0) return false;
            pivot = r[choice].sign * r[choice].magnitude;
            step = r[choice].reducedCost / r[choice].magnitude;
            enteringVariable = r[choice].variable;
        }
    }

    if (settings.tinyPivotCheck && std::fabs(pivot) < 1e-5) {
        double sum = 0.0;
        for (int k = 0; k < count && !(sum > delta); ++k) {
            const int j = r[k].variable;
            sum += r[k].magnitude * std::max(0.0, std::min(savedUpper[j] - savedLower[j], 1e15));
        }
        if (sum < delta - 0.001 - 0.001 * std::fabs(delta)) return false;
    }
    if (std::fabs(pivot) < 1e5) step = std::max(step, settings.leastStep);
    if (perturbationCountdown == 0) {
        const int e = enteringVariable;
        const double shift = step * pivot - result->dual[size_t(e)];
        result->dual[size_t(e)] += shift;
        problem->objective()[e] += shift;
    }
    enteringDirection = pivot > 0.0 ? 1.0 : -1.0;
    return true;
}

}  // namespace Tarvo
