#include "simplex/crossover/CrossoverEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/platform/Platform.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"
#include "simplex/SimplexLogger.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {
namespace {

constexpr uint32_t kPushKeySeed = 88;
// Spread-weight threshold of the central rows and columns.
constexpr double kCentralThreshold = 18.0;
// Cycles in a row that end without any push before the run gives up on the pushes left.
constexpr int kIdleCycleLimit = 2;
// Largest bound violation of a basic value recomputed by the start basis from the nonbasic
// ones, relative to 1 + the size of the point's value; beyond it the start basis is refused.
constexpr double kStartViolationLimit = 1.0;

// Pool vectors of the pushes.
namespace Vector {
enum : int { Rho = 0, Entering = 1, PivotRow = 1, DualEntering = 2, RowWork = 5, Solve = 6 };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pivot threshold tuner

void PivotToleranceTuner::reset(ParameterTable& params) {
    windowStart = platform::tickCount();
    windowCount = -1;
    totalIterations = 0;
    warmupIterations = 5000;
    windowIterations = 2000;
    std::fill(std::begin(timePerIteration), std::end(timePerIteration), 0.0);
    if (params.spxReal(SpxReal::LuPivotThreshold).value != 0.0) {
        done = true;
        return;
    }
    params.setSpxReal(SpxReal::LuPivotThreshold, levelValue[0]);
    done = false;
}

void PivotToleranceTuner::update(ParameterTable& params, int updates) {
    totalIterations += updates;
    if (done || totalIterations <= warmupIterations) return;
    if (windowCount == -1) {
        windowStart = platform::tickCount();
        windowCount = 0;
    }
    windowCount += updates;
    if (windowCount <= windowIterations) return;
    const int64_t now = platform::tickCount();
    const double elapsed = double(now - windowStart) / platform::kTicksPerSecond;
    windowStart = lastTime = now;
    const double t = params.spxReal(SpxReal::LuPivotThreshold).value;
    const double perIteration = elapsed / windowCount;
    if (t < levelValue[1]) {
        timePerIteration[0] = perIteration;
        params.setSpxReal(SpxReal::LuPivotThreshold, levelValue[1]);
    } else if (t >= levelValue[2]) {
        timePerIteration[2] = perIteration;
        int fastest = 0;
        for (int k = 1; k < levels; ++k)
            if (timePerIteration[k] < timePerIteration[fastest]) fastest = k;
        params.setSpxReal(SpxReal::LuPivotThreshold, levelValue[fastest]);
        done = true;
    } else {
        timePerIteration[1] = perIteration;
        params.setSpxReal(SpxReal::LuPivotThreshold, levelValue[2]);
    }
    windowCount = 0;
}

void CrossoverSettings::read(const ParameterTable& parameters) {
    updateErrorBound = parameters.spxInt(SpxInt::UpdateErrorBound).value;
    phaseOrder = parameters.spxInt(SpxInt::CrossoverPhaseOrder).value;
    simplePushDirection = parameters.spxInt(SpxInt::SimplePushDirection).value > 0;
    centralSetsOff = parameters.spxInt(SpxInt::CentralSetsOff).value != 0;
    smallPivot = parameters.spxReal(SpxReal::SmallPivot).value;
    infiniteStep = parameters.spxReal(SpxReal::InfiniteStep).value;
}

// ---------------------------------------------------------------------------------------------
// Engine

CrossoverEngine::CrossoverEngine(int rows, int columns, int startVariant)
    : SimplexEngine(rows, columns), variant(startVariant) {
    logInterval = 2.0;
    const size_t total = size_t(rows) + size_t(columns);
    ratioCandidates.resize(total);
    tinyRatioCandidates.resize(total);
    dualPushSet.assign(total, 0);
    unpushable.assign(total, 0);
}

CrossoverEngine::~CrossoverEngine() { dualRatioTest.reset(); }

uint8_t CrossoverEngine::classifyStatus(double x, double d, double l, double u) {
    if (u > kProblemInfinity && l < -kProblemInfinity) return BasisStatus::Free;
    if (std::fabs(l - u) < 1e-10 * std::fabs(l) + 1e-10) return BasisStatus::Fixed;
    if (u - l > std::fabs(d)) return x - l > u - x ? BasisStatus::AtUpper : BasisStatus::AtLower;
    return d < 0.0 ? BasisStatus::AtUpper : BasisStatus::AtLower;
}

int CrossoverEngine::columnLength(int j) const {
    if (j >= columnCount) return 1;
    const int32_t* starts = problem->columnStarts();
    return starts[j + 1] - starts[j];
}

bool CrossoverEngine::isFree(int j) const { return lowerOf(j) < -kProblemInfinity && upperOf(j) > kProblemInfinity; }

void CrossoverEngine::run(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                          SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                          RunControl* control, const SolverLogger& solverLogger) {
    if (problemData.numColumns() != columnCount || problemData.numRows() != rowCount ||
        resultObject.numColumns() != columnCount || resultObject.numRows() != rowCount)
        throw InvalidOperationException();
    const int total = totalVariables();
    settings.read(table);
    history = std::make_unique<SolutionHistory>(total, table.spxInt(SpxInt::HistoryCapacity).value,
                                                table.spxInt(SpxInt::HistoryInitialRestores).value);
    {
        const double* lower = problemData.lower();
        const double* upper = problemData.upper();
        for (int j = 0; j < total; ++j) {
            uint8_t& s = resultObject.basis[size_t(j)];
            if (s != BasisStatus::Basic)
                s = classifyStatus(resultObject.primal[size_t(j)], resultObject.dual[size_t(j)], lower[j], upper[j]);
        }
    }
    history->push(resultObject);
    polishStart(problemData, resultObject, table, solverLogger);
    // The start point, kept for a start basis that cannot carry it.
    const std::vector<double> startPrimal = resultObject.primal, startDual = resultObject.dual;
    chooseStartBasis(problemData, resultObject, table, solverLogger);

    setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, false);
    if (variant != 0 && !startBasisCarriesPoint(startPrimal)) {
        // The selected columns are independent by the selector's pivots, yet their basis is too
        // ill-conditioned to carry the point: the basic values it recomputes lie far outside
        // their bounds, and the pushes would start from there. Like a failed selection, the
        // run starts from the slack basis.
        resultObject.primal = startPrimal;
        resultObject.dual = startDual;
        slackStart(problemData, resultObject);
        setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, false);
    }
    try {
        toleranceTuner.reset(table);
        rereadFactorSettings();
        centralRows.assign(size_t(rowCount), 0);
        centralColumns.assign(size_t(columnCount), 0);
        if (!settings.centralSetsOff) {
            const std::unique_ptr<BlockPartition> central = findCentralRowsAndColumns(problemData, kCentralThreshold);
            for (int32_t i : central->linkingRows) centralRows[size_t(i)] = 1;
            for (int32_t j : central->linkingColumns) centralColumns[size_t(j)] = 1;
        }
        std::fill(unpushable.begin(), unpushable.end(), uint8_t(0));
        idleCycles = 0;
        rebuildPushLists();
        dualRatioTest = std::make_unique<DualPushRatioTest>(problem, result, parameters);
        mainLoop();
    } catch (CannotFindEnteringVarException&) {
        throw;  // the normal end: the main loop has finished the solution
    } catch (CannotFindLeavingVarException&) {
        throw;
    } catch (...) {
        restoreCosts();
        restoreBounds();
        throw;
    }
}

bool CrossoverEngine::startBasisCarriesPoint(const std::vector<double>& point) {
    recomputePrimals();
    const double* x = result->primal.data();
    const double* lower = problem->lower();
    const double* upper = problem->upper();
    double worst = 0.0;
    for (int j = 0; j < totalVariables(); ++j) {
        if (result->basis[size_t(j)] != BasisStatus::Basic) continue;
        const double outside = std::max({lower[j] - x[j], x[j] - upper[j], 0.0});
        worst = std::max(worst, outside / (1.0 + std::fabs(point[size_t(j)])));
    }
    return !(worst > kStartViolationLimit);
}

// The normal end: the run's cannot-find exception leaves the main loop after the solution
// has been finished on the problem's own costs and bounds.
void CrossoverEngine::mainLoop() {
    ParameterTable& table = *parameters;
    for (;;) {
        recomputePrimals();
        computeDuals(1e100);
        primalScanPos = dualScanPos = 0;
        dualSecondPass = false;
        result->primalResidual = result->dualResidual = -1.0;
        result->measureInfeasibilities(savedCost, savedUpper, savedLower, table, true);
        if (primalPushesLeft > 0 || dualPushesLeft > 0) {
            setLogSuffix(formatPushCounts(primalPushesLeft, dualPushesLeft));
            logProgress(true);
        }

        const bool dualPhase = settings.phaseOrder >= 1 ? dualPushesLeft != 0 : primalPushesLeft <= 0;
        const int iterationsBefore = result->simplexIterations;
        bool completed = false, refactor = true;
        try {
            if (dualPhase) {
                dualRatioTest->refreshColumnSplit();
                dualPushPhase();
            } else {
                primalPushPhase();
            }
            completed = true;
        } catch (SimplexSlightError&) {
        } catch (FactorizationMajorError&) {
            if (basisFactor->updateCount < settings.updateErrorBound) {
                tightenFactorParameters();
                const int variable = dualPhase ? leavingVariable : enteringVariable;
                if (variable >= 0) markVariableRejected(*result, variable);
            }
        } catch (CannotFindEnteringVarException&) {
            if (endsRun(iterationsBefore)) throw;
            refactor = false;
            completed = true;
        } catch (CannotFindLeavingVarException&) {
            if (endsRun(iterationsBefore)) throw;
            refactor = false;
            completed = true;
        }
        if (result->simplexIterations != iterationsBefore) idleCycles = 0;
        toleranceTuner.update(table, basisFactor->updateCount);
        rereadFactorSettings();
        if (refactor) refactorizeCycle();
        if (completed) clearRejectedVariables(*result);
        prepareHyperSparse();
    }
}

bool CrossoverEngine::endsRun(int iterationsBefore) {
    ParameterTable& table = *parameters;
    idleCycles = result->simplexIterations == iterationsBefore ? idleCycles + 1 : 0;
    const bool nothingLeft = primalPushesLeft <= 0 && dualPushesLeft <= 0;
    // Pushes that stay impossible cycle after cycle are given up as well.
    if ((nothingLeft && !boundFreeVariables()) || idleCycles >= kIdleCycleLimit) {
        result->remeasureInfeasibilities(savedCost, savedUpper, savedLower, table);
        restoreProblemData(true, true);
        logFinalProgress();
        return true;
    }
    if (nothingLeft) idleCycles = 0;  // the bounded free variables are new pushes
    if (result->numMarks == 0 && !toleranceTuner.done) {
        table.setSpxReal(SpxReal::LuPivotThreshold, 0.0);
        toleranceTuner.reset(table);
        rereadFactorSettings();
    }
    return false;
}

void CrossoverEngine::refactorizeCycle() {
    int status = factorize(0);
    while (status != 0) {
        if (factorize(5) == 0) {
            restoreCosts();
            restoreBounds();
            rebuildPushLists();
            return;
        }
        tightenFactorParameters();
        history->restore(*result);
        restoreCosts();
        restoreBounds();
        rebuildPushLists();
        status = factorize(0);
    }
}

void CrossoverEngine::rebuildPushLists() {
    const int n = columnCount, m = rowCount, total = totalVariables();
    const double tolP = primalTolerance(), tolD = dualTolerance();
    double* x = result->primal.data();
    const double* d = result->dual.data();
    uint8_t* status = result->basis.data();
    primalPushesLeft = dualPushesLeft = 0;
    primalPushList.clear();
    std::mt19937 generator(kPushKeySeed);
    double largestPrimal = 0.0, largestDual = 0.0;
    for (int j = 0; j < n; ++j) largestPrimal = std::max(largestPrimal, std::fabs(x[j]));
    for (int j = n; j < total; ++j) largestDual = std::max(largestDual, std::fabs(d[j]));
    const double dualScale = (largestPrimal + 1000.0) / (largestDual + 1000.0);
    for (int j = 0; j < total; ++j) {
        if (status[j] == BasisStatus::Basic || isFree(j)) continue;
        const double l = lowerOf(j), u = upperOf(j);
        if (wantsPrimalPush(x[j], d[j], l, u, tolP)) {
            status[j] = BasisStatus::Superbasic;
            if (unpushable[size_t(j)]) continue;
            ++primalPushesLeft;
            double key = double(generator()) / 4294967295.0;
            if (j < n) key += columnLength(j) + (centralColumns[size_t(j)] ? 2.0 * m : 0.0);
            else key += 1.0 - (centralRows[size_t(j - n)] ? 2.0 * m : 0.0);
            primalPushList.emplace_back(j, key);
        } else {
            status[j] = classifyStatus(x[j], dualScale * d[j], l, u);
        }
    }
    std::fill(dualPushSet.begin(), dualPushSet.end(), uint8_t(0));
    for (int j = 0; j < total; ++j) {
        if (status[j] != BasisStatus::Basic) continue;
        if (wantsDualPush(x[j], d[j], lowerOf(j), upperOf(j), tolD)) {
            dualPushSet[size_t(j)] = 1;
            ++dualPushesLeft;
        }
    }
    std::stable_sort(primalPushList.begin(), primalPushList.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
}

bool CrossoverEngine::boundFreeVariables() {
    const double tolP = primalTolerance();
    const double* x = result->primal.data();
    uint8_t* status = result->basis.data();
    bool changed = false;
    for (int j = 0; j < totalVariables(); ++j) {
        if (status[j] != BasisStatus::Free || !(std::fabs(x[j]) > tolP)) continue;
        status[j] = BasisStatus::Superbasic;
        if (x[j] > 0.0) problem->lower()[j] = 0.0;
        else problem->upper()[j] = 0.0;
        changed = true;
    }
    if (changed) rebuildPushLists();
    return changed;
}

// ---------------------------------------------------------------------------------------------
// Primal pushes

void CrossoverEngine::primalPushPhase() {
    for (auto& v : workspace->packed) v->clear();
    for (auto& v : workspace->unpacked) v->clear();
    leavingVariable = enteringVariable = -1;
    PackedVector& column = packed(Vector::Entering);
    UnpackedVector& solveWork = unpacked(Vector::Solve);
    double* x = result->primal.data();
    const uint8_t* status = result->basis.data();
    const int32_t* head = result->basisHeader.data();
    for (;;) {
        checkTermination();
        int q = -1;
        for (; primalScanPos < int(primalPushList.size()); ++primalScanPos) {
            const int v = primalPushList[size_t(primalScanPos)].first;
            if (status[v] != BasisStatus::Superbasic || result->marks[size_t(v)] || unpushable[size_t(v)]) continue;
            q = v;
            break;
        }
        if (q < 0) throw CannotFindEnteringVarException();
        enteringVariable = q;
        loadColumn(column, q);
        basisFactor->ftranForUpdate(solveWork, column);

        PushRecord up, down;
        const bool hasUp = primalRatioTest(1, column, up);
        const bool hasDown = primalRatioTest(-1, column, down);
        const PushRecord* chosen = choosePrimalDirection(hasUp ? &up : nullptr, hasDown ? &down : nullptr,
                                                             settings.simplePushDirection);
        if (!chosen) {
            // Nothing blocks and both bounds are beyond half the infinite step: the variable
            // cannot be pushed; it stays superbasic instead of being picked again every cycle.
            unpushable[size_t(q)] = 1;
            --primalPushesLeft;
            column.clear();
            continue;
        }
        leavingRow = chosen->position;
        leavingVariable = chosen->leaving;
        step = chosen->step;
        pivot = chosen->pivot;

        bool slight = false;
        if (leavingRow >= 0) {
            if (std::fabs(pivot) < 1e-6 && basisFactor->updateCount > settings.updateErrorBound) {
                column.clear();
                throw FactorizationMajorError();
            }
            basisFactor->uGrowthBase += columnLength(q) - columnLength(leavingVariable);
            const int code = basisFactor->updateFactor(solveWork, leavingRow, pivot);
            if (!checkPivot(code, slight)) {
                column.clear();
                return;
            }
        }
        if (step != 0.0)
            for (int k = 0; k < column.count; ++k) x[head[column.indices[k]]] -= column.values[k] * step;
        x[q] += step;
        --primalPushesLeft;
        if (dualPushSet[size_t(leavingVariable)]) {
            dualPushSet[size_t(leavingVariable)] = 0;
            --dualPushesLeft;
        }
        updateBasisStatus();
        column.clear();
        if (slight) throw SimplexSlightError();
        if (basisFactor->shouldRefactorize(*parameters)) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Dual pushes

bool CrossoverEngine::nextDualPushCandidate(int& position, int& variable) {
    const int n = columnCount, m = rowCount;
    const int32_t* head = result->basisHeader.data();
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (; dualScanPos < m; ++dualScanPos) {
            const int v = head[dualScanPos];
            if (result->marks[size_t(v)] || !dualPushSet[size_t(v)]) continue;
            if (dualSecondPass || v < n || !centralRows[size_t(v - n)]) {
                position = leavingRow = dualScanPos;
                variable = leavingVariable = v;
                return true;
            }
        }
        if (dualSecondPass) break;
        // The slacks of central rows are accepted on a second pass only.
        dualSecondPass = true;
        dualScanPos = 0;
    }
    return false;
}

void CrossoverEngine::dualPushPhase() {
    for (auto& v : workspace->packed) v->clear();
    for (auto& v : workspace->unpacked) v->clear();
    leavingRow = leavingVariable = -1;
    checkTermination();
    const int n = columnCount;
    PackedVector& rho = packed(Vector::Rho);
    PackedVector& row = packed(Vector::PivotRow);
    PackedVector& column = packed(Vector::DualEntering);
    UnpackedVector& solveWork = unpacked(Vector::Solve);
    double* d = result->dual.data();
    const uint8_t* status = result->basis.data();
    auto clearAll = [&]() {
        rho.clear();
        row.clear();
        column.clear();
    };
    int p = -1, v = -1;
    while (nextDualPushCandidate(p, v)) {
        rho.clear();
        rho.indices[0] = p;
        rho.values[0] = 1.0;
        rho.count = 1;
        basisFactor->btranPacked(solveWork, rho);
        PushRecord record;
        if (!dualRatioTest->chooseEntering(settings.smallPivot, v, rho, row, unpacked(Vector::RowWork), record)) {
            clearAll();
            throw CannotFindEnteringVarException();
        }
        const double sigma = record.direction;
        const int q = record.entering;
        const double theta = record.step;
        enteringVariable = q;
        step = theta;
        pivot = -sigma * record.pivot;

        bool slight = false;
        if (q != v) {
            if (std::fabs(pivot) < 1e-6 && basisFactor->updateCount > settings.updateErrorBound) {
                clearAll();
                throw FactorizationMajorError();
            }
            loadColumn(column, q);
            basisFactor->ftranForUpdate(solveWork, column);
            basisFactor->uGrowthBase += columnLength(q) - columnLength(v);
            const int code = basisFactor->updateFactor(solveWork, p, pivot);
            if (!checkPivot(code, slight)) {
                clearAll();
                return;
            }
        }
        if (theta != 0.0) {
            auto movesWithRow = [&](int j) {
                return status[j] == BasisStatus::Free || status[j] == BasisStatus::AtUpper ||
                       status[j] == BasisStatus::AtLower;
            };
            for (int k = 0; k < rho.count; ++k) {
                const int j = n + rho.indices[k];
                if (movesWithRow(j)) d[j] -= rho.values[k] * sigma * theta;
            }
            for (int k = 0; k < row.count; ++k) {
                const int j = row.indices[k];
                if (movesWithRow(j)) d[j] -= row.values[k] * sigma * theta;
            }
        }
        clearAll();
        d[v] += sigma > 0.0 ? theta : -theta;
        dualPushSet[size_t(v)] = 0;
        --dualPushesLeft;
        if (status[q] == BasisStatus::Superbasic && !unpushable[size_t(q)]) --primalPushesLeft;
        updateBasisStatus();
        if (slight) throw SimplexSlightError();
        if (basisFactor->shouldRefactorize(*parameters)) return;
        checkTermination();
    }
    throw CannotFindLeavingVarException();
}

}  // namespace Tarvo
