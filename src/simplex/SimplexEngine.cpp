#include "simplex/SimplexEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "model/ProblemData.h"
#include "model/TinyRange.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/BasisSolverAdapter.h"

namespace Tarvo {
namespace {

bool infinite(double bound) { return std::fabs(bound) > kProblemInfinity; }

// The placement of parkEmptyColumns (`byCost` false) and placeEmptyColumnsByCost (true) for
// the given costs and bounds. Returns the number of columns moved.
int placeEmptyColumns(const ProblemData& problem, const double* cost, const double* lower, const double* upper,
                      ModelResult& result, bool byCost) {
    if (problem.modelType() != ModelType::Linear) return 0;
    const int32_t* starts = problem.columnStarts();
    const double* values = problem.values();
    int moved = 0;
    for (int32_t j = 0; j < problem.numColumns(); ++j) {
        uint8_t& s = result.basis[size_t(j)];
        const double c = cost[j], l = lower[j], u = upper[j];
        if ((s != BasisStatus::AtLower && s != BasisStatus::AtUpper) || c == 0.0 || !(l < u)) continue;
        if (std::any_of(values + starts[j], values + starts[j + 1], [](double a) { return a != 0.0; })) continue;
        bool atLower;
        if (byCost) {
            atLower = c > 0.0;
            if (infinite(atLower ? l : u)) continue;
        } else {
            if (infinite(l) || infinite(u)) continue;
            atLower = std::fabs(l) <= std::fabs(u);
        }
        const uint8_t code = atLower ? BasisStatus::AtLower : BasisStatus::AtUpper;
        const double value = atLower ? l : u;
        if (s == code && result.primal[size_t(j)] == value) continue;
        s = code;
        result.primal[size_t(j)] = value;
        ++moved;
    }
    return moved;
}

}  // namespace

SimplexEngine::SimplexEngine(int rows, int columns)
    : columnCount(columns), rowCount(rows), maxPrimalResidualSeen(-DBL_MAX), maxDualResidualSeen(-DBL_MAX) {}

SimplexEngine::~SimplexEngine() {
    solver_.reset();
    logSuffix.reset();
    logger.reset();
    history.reset();
}

UnpackedVector& SimplexEngine::unpacked(int k) const { return *workspace->unpacked[size_t(k)]; }
PackedVector& SimplexEngine::packed(int k) const { return *workspace->packed[size_t(k)]; }
double SimplexEngine::lowerOf(int j) const { return problem->lower()[j]; }
double SimplexEngine::upperOf(int j) const { return problem->upper()[j]; }

void SimplexEngine::setHarrisTolerance(double value) {
    parameters->setSpxReal(SpxReal::HarrisTolerance, value);
    settings.harrisTolerance = value;
}

void SimplexEngine::setPivotThreshold(double value) {
    parameters->setSpxReal(SpxReal::LuPivotThreshold, value);
    settings.factor.pivotThreshold = value;
}

void SimplexEngine::setDropTolerance(double value) {
    parameters->setSpxReal(SpxReal::LuDropTolerance, value);
    settings.factor.dropTolerance = value;
}

void SimplexEngine::setMaxUpdates(int value) {
    parameters->setSpxInt(SpxInt::MaxUpdates, value);
    settings.factor.maxUpdates = value;
}

void SimplexEngine::bindParameters(ParameterTable& table) {
    parameters = &table;
    settings = SimplexSettings::read(table);
}

void SimplexEngine::rereadFactorSettings() { settings.factor = FactorSettings(*parameters); }

void SimplexEngine::setCrashStart(int value) {
    parameters->setSpxInt(SpxInt::CrashStart, value);
    settings.crashStart = value;
}

bool SimplexEngine::hasDualInfeasibility() const {
    const int count = result->numDualInfeasibilities + result->numFreeDualInfeasibilities +
                      result->numSuperbasicDualInfeasibilities;
    return count > 0 && result->sumDualInfeasibilities > 0.0;
}

void SimplexEngine::parkEmptyColumns(const ProblemData& problemData, ModelResult& resultObject) {
    placeEmptyColumns(problemData, problemData.objective(), problemData.lower(), problemData.upper(), resultObject,
                      false);
}

void SimplexEngine::placeEmptyColumnsByCost() {
    if (placeEmptyColumns(*problem, savedCost, savedLower, savedUpper, *result, true) > 0)
        result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, true);
}

// ---------------------------------------------------------------------------------------------
// Setup

void SimplexEngine::setup(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                          SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                          RunControl* control, const SolverLogger& solverLogger, bool computeSolution) {
    bindParameters(table);
    pool.reseed(settings.randomSeed);
    result = &resultObject;
    problem = &problemData;
    solver_ = std::make_unique<BasisSolverAdapter>(factor, pool.basisSolveWork, pool.basisSolveRhs);
    basisFactor = &factor;
    matrix = &matrixOperator;
    runControl = control;
    logger = std::make_unique<SimplexLogger>(solverLogger);
    workspace = &pool;
    profile = pool.profile.get();
    random = &pool.random;

    workingTolerance = workingToleranceMax = settings.harrisTolerance;
    maxPrimalResidualSeen = maxDualResidualSeen = -DBL_MAX;
    result->dualRay.reset();
    result->primalRay.reset();
    startIteration = result->simplexIterations;
    lastLogTicks = setupTicks = platform::tickCount();
    loggedOnce = 0;

    const int total = totalVariables();
    pool.grow(rowCount, columnCount);
    savedCost = pool.doubleArrays[0].get();
    savedUpper = pool.doubleArrays[1].get();
    savedLower = pool.doubleArrays[2].get();
    std::copy_n(problem->objective(), total, savedCost);
    std::copy_n(problem->upper(), total, savedUpper);
    std::copy_n(problem->lower(), total, savedLower);

    if (settings.setupFlags == 0) {
        normaliseStatuses();
        if (factorize(computeSolution ? 1 : 0) != 0) {
            if (history) {
                do {
                    history->restore(*result);
                    normaliseStatuses();
                } while (factorize(0) != 0);
            } else {
                logError("Factorization error; creating a new solution.");
                std::unique_ptr<ModelResult> slack = makeSlackBasisResult(*problem, table);
                std::copy(slack->primal.begin(), slack->primal.end(), result->primal.begin());
                std::copy(slack->dual.begin(), slack->dual.end(), result->dual.begin());
                std::copy(slack->basis.begin(), slack->basis.end(), result->basis.begin());
                slack.reset();
                factorize(0);
            }
        }
    }
    prepareHyperSparse();

    if (computeSolution) {
        const int flags = settings.setupFlags;
        if (!(flags & 4)) {
            result->snapNonbasicToBounds(*problem, primalTolerance());
            recomputePrimals();
        }
        if (!(flags & 2)) result->computeDualsFromBasis(*solver_, *problem, *matrix, work1_, work2_, dualTolerance());
        result->measureInfeasibilities(savedCost, savedUpper, savedLower, table, true);
    }
    if (!history)
        history = std::make_unique<SolutionHistory>(total, settings.historyCapacity, settings.historyInitialRestores);
}

int SimplexEngine::factorize(int repairAttempts) {
    const KernelTimer timer(profile, Kernel::Refactor);
    return factorizeBasis(*basisFactor, unpacked(PoolVector::SolveWork), *problem, *result, settings.factor,
                          runControl, repairAttempts);
}

bool SimplexEngine::refactorize() {
    if (factorize(0) == 0) return true;
    do {
        tightenFactorParameters();
        history->restore(*result);
        restoreCosts();
        restoreBounds();
    } while (factorize(0) != 0);
    return false;
}

bool SimplexEngine::optimalAtPassStart() const {
    const double tp = primalTolerance(), td = dualTolerance();
    return noLargeInfeasibility() && result->primalResidual < std::max(tp * 1e-5, 1e-11) &&
           result->dualResidual < std::max(td * 1e-5, 1e-11) &&
           (settings.pushedFree == 0 || !hasStatus4Variable());
}

void SimplexEngine::snapshotAtPassStart(bool freshStart) {
    if (!history->hasInitial() || (freshStart && result->primalResidual < 0.01 && result->dualResidual < 0.01))
        history->push(*result);
}

void SimplexEngine::beginIterationLoop(double residual) {
    workingTolerance = settings.harrisTolerance;
    const double raised = std::min(0.01 * residual, 0.001);
    if (raised > workingTolerance) workingTolerance = raised;
    workingToleranceMax = std::max(workingToleranceMax, workingTolerance);
    for (auto& v : workspace->packed) v->clear();
    for (auto& v : workspace->unpacked) v->clear();
    if (!checkResidualGrowth()) throw FactorizationMajorError();
}

void SimplexEngine::reactToMajorError(int variable) {
    ++majorErrorCount;
    const int k = basisFactor->updateCount;
    if (k < settings.updateErrorBound) {
        if (variable >= 0) markVariableRejected(*result, variable);
        raisePrimalTolerance();
    }
    if (k < settings.majorErrorUpdateLimit) tightenFactorParameters();
}

void SimplexEngine::prepareHyperSparse() {
    if (!settings.hyperSparseSolves) return;
    basisFactor->resetHyperSparse();
    basisFactor->prepareHyperSparse(1);
}

// ---------------------------------------------------------------------------------------------
// Termination

void SimplexEngine::checkTermination() {
    if (runControl) {
        if (runControl->isStopRequested()) throw ConOptimizationTeminationException();
        if (runControl->crossoverFinished()) throw ConCrossoverTeminationException();
    }
    if (result->simplexIterations >= settings.maxIterations)
        throw IterationLimitException();
    const double seconds =
        runControl ? runControl->elapsedSeconds() : platform::secondsSince(setupTicks);
    if (seconds >= settings.maxTime) throw TimeLimitException();
    if (isCtrlCPressed()) throw CtrlCException();
}

// ---------------------------------------------------------------------------------------------
// Statuses and the problem data

void SimplexEngine::normaliseStatuses() {
    const int total = totalVariables();
    const double tol = primalTolerance();
    uint8_t* status = result->basis.data();
    for (int j = 0; j < total; ++j) {
        const uint8_t s = status[j];
        if (s == BasisStatus::NoBasis) throw InvalidOperationException();
        const double l = lowerOf(j), u = upperOf(j);
        const bool rederive = (s == BasisStatus::Fixed && (savedUpper[j] - savedLower[j] > 1e-13 + tol || movesRows(j, tol))) ||
                              (s == BasisStatus::AtLower && l < -kProblemInfinity) ||
                              (s == BasisStatus::AtUpper && u > kProblemInfinity);
        if (!rederive) continue;
        if (l < -kProblemInfinity) status[j] = u > kProblemInfinity ? BasisStatus::Free : BasisStatus::AtUpper;
        else status[j] = BasisStatus::AtLower;
    }
    for (int j = 0; j < total; ++j)
        if (status[j] != BasisStatus::Basic && savedLower[j] > savedUpper[j] - tol && !movesRows(j, tol))
            status[j] = BasisStatus::Fixed;
}

double SimplexEngine::largestCoefficient(int j) const {
    if (j >= columnCount) return 1.0;
    const int32_t* start = problem->columnStarts();
    const double* value = problem->values();
    double largest = 0.0;
    for (int32_t k = start[j]; k < start[j + 1]; ++k) largest = std::max(largest, std::fabs(value[k]));
    return largest;
}

bool SimplexEngine::movesRows(int j, double tolerance) const {
    return rangeMovesRows(savedUpper[j] - savedLower[j], largestCoefficient(j), tolerance);
}

void SimplexEngine::restoreCosts() { std::copy_n(savedCost, totalVariables(), problem->objective()); }

void SimplexEngine::restoreBounds() {
    std::copy_n(savedUpper, totalVariables(), problem->upper());
    std::copy_n(savedLower, totalVariables(), problem->lower());
}

void SimplexEngine::restoreProblemData(bool markBetween, bool recomputePrimalValues) {
    restoreCosts();
    restoreBounds();
    const int total = totalVariables();
    uint8_t* status = result->basis.data();
    for (int j = 0; j < total; ++j) {
        const double l = lowerOf(j), u = upperOf(j);
        const uint8_t s = status[j];
        if (s != BasisStatus::Basic && l < -kProblemInfinity && u > kProblemInfinity) {
            status[j] = BasisStatus::Free;
        } else if (s == BasisStatus::AtUpper && u > kProblemInfinity) {
            status[j] = markBetween ? BasisStatus::Superbasic : l < -kProblemInfinity ? BasisStatus::Free : BasisStatus::AtLower;
        } else if (s == BasisStatus::AtLower && l < -kProblemInfinity) {
            status[j] = markBetween ? BasisStatus::Superbasic : u > kProblemInfinity ? BasisStatus::Free : BasisStatus::AtUpper;
        }
    }
    recomputeDuals();
    if (recomputePrimalValues) {
        snapNonbasic();
        recomputePrimals();
    }
    result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, true);
}

void SimplexEngine::updateBasisStatus() {
    ++result->simplexIterations;
    if (leavingRow >= 0) result->basisHeader[size_t(leavingRow)] = enteringVariable;
    uint8_t* status = result->basis.data();
    auto atBound = [&](int j) {
        const double l = lowerOf(j), u = upperOf(j), x = result->primal[size_t(j)];
        if (std::fabs(u - l) < 1e-13 * (std::fabs(l) + 1.0)) return BasisStatus::Fixed;
        return std::fabs(x - u) > std::fabs(x - l) ? BasisStatus::AtLower : BasisStatus::AtUpper;
    };
    if (enteringVariable == leavingVariable) {
        if (status[enteringVariable] != BasisStatus::Basic) status[enteringVariable] = atBound(enteringVariable);
        return;
    }
    status[enteringVariable] = BasisStatus::Basic;
    status[leavingVariable] = atBound(leavingVariable);
    // A nonbasic row partition kept by the running loop follows the exchange.
    if (matrix) {
        matrix->setColumnBasic(enteringVariable, true);
        matrix->setColumnBasic(leavingVariable, false);
    }
}

void SimplexEngine::tightenFactorParameters() {
    if (basisFactor->searchLimit < 10) basisFactor->searchLimit = 10;
    if (settings.factor.maxUpdates > 4000) setMaxUpdates(4000);
    const double t = settings.factor.pivotThreshold;
    double next;
    if (t < 0.4) next = t * 1.03;
    else if (t < 0.9) next = t * 1.01;
    else next = t + 0.1 * (0.99 - t);
    setPivotThreshold(next);
    setDropTolerance(std::min(settings.factor.dropTolerance, 1e-25));
}

// ---------------------------------------------------------------------------------------------
// Column loaders

void SimplexEngine::loadColumn(PackedVector& out, int j) const {
    out.clear();
    if (j >= columnCount) {
        out.indices[0] = j - columnCount;
        out.values[0] = -1.0;
        out.count = 1;
        return;
    }
    const CompressedSparseMatrix& a = matrix->columnwise();
    int count = 0;
    for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) {
        if (a.values[k] == 0.0) continue;
        out.indices[count] = a.rowIndices[k];
        out.values[count] = a.values[k];
        ++count;
    }
    out.count = count;
}

void SimplexEngine::addColumn(UnpackedVector& acc, int j) const {
    if (j >= columnCount) {
        const int i = j - columnCount;
        if (acc.values[i] == 0.0) acc.indices[acc.count++] = i;
        acc.values[i] = -1.0;
        return;
    }
    const CompressedSparseMatrix& a = matrix->columnwise();
    for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k)
        if (a.values[k] != 0.0) acc.accumulate(a.rowIndices[k], a.values[k]);
}

void SimplexEngine::addScaledColumn(UnpackedVector& acc, int j, double s) const {
    if (j >= columnCount) {
        acc.accumulate(j - columnCount, -s);
        return;
    }
    const CompressedSparseMatrix& a = matrix->columnwise();
    for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k)
        if (a.values[k] != 0.0) acc.accumulate(a.rowIndices[k], s * a.values[k]);
}

// ---------------------------------------------------------------------------------------------
// Progress lines

void SimplexEngine::logProgress(bool rateLimited) {
    if (!logger || logger->muted()) return;
    const int64_t now = platform::tickCount();
    if (rateLimited && loggedOnce && double(now - lastLogTicks) / platform::kTicksPerSecond <= logInterval) return;
    lastLogTicks = now;
    loggedOnce = 1;
    const double scale = settings.objectiveScale;
    const double cx = result->primalObjective;
    const double shown = problem->maximise ? scale * (problem->objectiveConstant - cx)
                                           : scale * (cx - problem->objectiveConstant);
    const double seconds = runControl ? runControl->elapsedSeconds() : platform::secondsSince(setupTicks);
    static const std::string kNone;
    logger->logIteration(result->simplexIterations, shown, result->sumDualInfeasibilities,
                         result->sumPrimalInfeasibilities, seconds, logSuffix ? *logSuffix : kNone);
    if (logSuffix) {
        logSuffix->clear();
        logSuffix.reset();
    }
}

void SimplexEngine::logFinalProgress() {
    const int mode = settings.finalProgressLine;
    if (mode != 0) logProgress(mode != 1);
}

// ---------------------------------------------------------------------------------------------
// Certificates

void SimplexEngine::proveRowInfeasible(int r) {
    const int n = columnCount, m = rowCount;
    const double b = 5.0 * std::max(result->primalResidual, 0.0) + primalTolerance();
    const double c = std::max(dualTolerance(), settings.certificateDualTolerance);
    result->dualRay.reset();
    const double* x = result->primal.data();
    const int32_t* head = result->basisHeader.data();
    if (r < 0) {
        double largest = b;
        for (int p = 0; p < m; ++p) {
            const int j = head[p];
            const double excess = std::max(savedLower[j] - x[j], x[j] - savedUpper[j]);
            if (excess > largest) {
                largest = excess;
                r = p;
            }
        }
        if (r < 0) return;
    }
    const int jr = head[r];
    const double v = x[jr];
    const double below = savedLower[jr] - v, above = v - savedUpper[jr];
    const double limit = b + 1e-14 * std::fabs(v);
    if (!(below > limit) && !(above > limit)) return;
    const double f = std::max(below, above);
    const double sign = above > below ? -1.0 : 1.0;

    PackedVector& y = packed(PoolVector::Row);
    PackedVector& row = packed(PoolVector::Product);
    y.clear();
    row.clear();
    y.indices[0] = r;
    y.values[0] = sign;
    y.count = 1;
    basisFactor->btranPacked(unpacked(PoolVector::SolveWork), y);
    matrix->pivotRowPacked(result, settings.rowProduct(), -1.0, y, unpacked(PoolVector::RowScratch), row);

    const uint8_t* status = result->basis.data();
    bool counted = false;
    double g = 0.0;
    auto consider = [&](int j, double w) {
        // A range too small to count is one that moves the combination by less than b / 10:
        // a tiny range under a large entry still moves it.
        const double range = savedUpper[j] - savedLower[j];
        if (range < 1e-13 * std::fabs(savedLower[j]) + b / (10.0 * std::max(1.0, std::fabs(w)))) return;
        if (status[j] == BasisStatus::Basic) return;
        const double span = std::min(range, 1e15);
        if (w > c) {
            if ((status[j] != BasisStatus::AtUpper && status[j] != BasisStatus::Fixed) || upperOf(j) > kProblemInfinity ||
                x[j] < savedUpper[j] - b) {
                g += span * w;
                counted = true;
            }
        } else if (w < -c) {
            if ((status[j] != BasisStatus::AtLower && status[j] != BasisStatus::Fixed) || lowerOf(j) < -kProblemInfinity ||
                x[j] > savedLower[j] + b) {
                g += span * std::fabs(w);
                counted = true;
            }
        }
    };
    for (int k = 0; k < y.count && (!counted || g <= f); ++k) consider(n + y.indices[k], y.values[k]);
    for (int k = 0; k < row.count && (!counted || g <= f); ++k) consider(row.indices[k], row.values[k]);

    result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, true);
    if (!counted || g < f - b - 0.001 - 0.001 * std::fabs(f)) {
        result->status = ModelStatus::Infeasible;
        if (settings.storeRays) {
            std::vector<double> ray(size_t(n) + size_t(m), 0.0);
            for (int k = 0; k < y.count; ++k) ray[size_t(y.indices[k])] = y.values[k];
            for (int k = 0; k < row.count; ++k) ray[size_t(m) + size_t(row.indices[k])] = row.values[k];
            result->dualRay = std::move(ray);
        }
    }
    y.clear();
    row.clear();
}

void SimplexEngine::proveUnbounded(int j) {
    const int n = columnCount, m = rowCount;
    const double e = primalTolerance();
    const double c = dualTolerance() + std::max(result->dualResidual, 0.0);
    const double residual = std::max(result->primalResidual, 0.0);
    result->primalRay.reset();
    const double* x = result->primal.data();
    const double* d = result->dual.data();
    const int32_t* head = result->basisHeader.data();
    const uint8_t* status = result->basis.data();
    for (int p = 0; p < m; ++p) {
        const int v = head[p];
        if (x[v] > savedUpper[v] + e + residual || x[v] < savedLower[v] - e - residual) return;
    }
    if (j < 0) {
        for (int k = 0; k < n + m && j < 0; ++k) {
            if (status[k] == BasisStatus::Basic) continue;
            if ((d[k] < -c && infinite(savedUpper[k])) || (d[k] > c && infinite(savedLower[k]))) j = k;
        }
        if (j < 0) return;
    }
    const double g = d[j] > 0.0 ? -1.0 : 1.0;
    if (!infinite(g > 0.0 ? savedUpper[j] : savedLower[j])) return;

    UnpackedVector& column = unpacked(PoolVector::Spare);
    column.clear();
    addColumn(column, j);
    double largest = 0.0;
    for (int k = 0; k < column.count; ++k) largest = std::max(largest, std::fabs(column.values[column.indices[k]]));
    double t = 1.0;
    if (largest < 100.0) {
        t = 100.0 / std::max(largest, 1.0);
        for (int k = 0; k < column.count; ++k) column.values[column.indices[k]] *= t;
    }
    basisFactor->ftranUnpacked(unpacked(PoolVector::SolveWork), column);
    for (int k = 0; k < column.count; ++k) {
        const int p = column.indices[k];
        const double w = -column.values[p] * g;
        const int v = head[p];
        if ((w > e && !infinite(savedUpper[v])) || (w < -e && !infinite(savedLower[v]))) {
            column.clear();
            return;
        }
    }
    result->status = ModelStatus::Unbounded;
    if (settings.storeRays) {
        std::vector<double> ray(size_t(n) + size_t(m), 0.0);
        for (int k = 0; k < column.count; ++k) {
            const int p = column.indices[k];
            ray[size_t(head[p])] = -column.values[p] * g;
        }
        ray[size_t(j)] = t * g;
        result->primalRay = std::move(ray);
    }
    column.clear();
}

// ---------------------------------------------------------------------------------------------
// Recomputations

void SimplexEngine::snapNonbasic() {
    const int mode = settings.primalSnapMode;
    double tol = 0.0;
    if (mode == 0) tol = primalTolerance();
    else if (mode == 2 && (result->simplexIterations - startIteration >= 10 || !(result->sumPrimalInfeasibilities > 0.0)))
        tol = primalTolerance();
    result->snapNonbasicToBounds(*problem, tol);
}

void SimplexEngine::recomputeDuals() {
    const int mode = settings.dualSnapMode;
    double tol = 0.0;
    if (mode == 0) tol = dualTolerance();
    else if (mode == 2 && (result->simplexIterations - startIteration >= 10 || !(result->sumDualInfeasibilities > 0.0)))
        tol = dualTolerance();
    computeDuals(tol);
}

void SimplexEngine::computeDuals(double tolerance) {
    result->computeDualsFromBasis(*solver_, *problem, *matrix, work1_, work2_, tolerance);
}

void SimplexEngine::recomputePrimals() {
    result->computeBasicPrimals(*solver_, *matrix, work1_);
}

// ---------------------------------------------------------------------------------------------
// Numerical checks

bool SimplexEngine::checkResidualGrowth() {
    const double primal = result->primalResidual, dual = result->dualResidual;
    if (result->simplexIterations > startIteration &&
        (maxDualResidualSeen < 1e-10 * dual || maxPrimalResidualSeen < 1e-10 * primal)) {
        maxPrimalResidualSeen = std::max(100.0 * maxPrimalResidualSeen, 1e-10);
        maxDualResidualSeen = std::max(100.0 * maxDualResidualSeen, 1e-10);
        return false;
    }
    maxPrimalResidualSeen = std::max({maxPrimalResidualSeen, primal, 1e-8});
    maxDualResidualSeen = std::max({maxDualResidualSeen, dual, 1e-8});
    return true;
}

bool SimplexEngine::checkPivot(int code, bool& slight) {
    slight = false;
    const double p = std::fabs(pivot);
    const int k = basisFactor->updateCount;
    if ((code == 1 || code == 2) && p < 1e-4 && settings.factor.dropTolerance > 1e-19) {
        setDropTolerance(1e-25);
        throw SimplexSlightError();
    }
    if ((code == 1 || p < 1e-5) && k > settings.tinyPivotUpdateLimit) return false;
    if (k == 0 && code == 1 && !raisePrimalTolerance()) {
        slight = true;
        return true;
    }
    switch (code) {
    case 2: throw FactorizationMajorError();
    case 1:
        if (k < settings.majorErrorUpdateLimit) throw FactorizationMajorError();
        throw SimplexSlightError();
    case 3:
        if (0.5 * basisFactor->maxUpdates > k && k < 200) basisFactor->storageFactor *= 1.1;
        return false;
    case 5: return false;
    default: return true;
    }
}

bool SimplexEngine::raisePrimalTolerance() {
    const double cap = settings.harrisToleranceCap;
    const double value = settings.harrisTolerance;
    if (value >= cap) return false;
    setHarrisTolerance(std::min(cap, 2.0 * value));
    return true;
}

}  // namespace Tarvo
