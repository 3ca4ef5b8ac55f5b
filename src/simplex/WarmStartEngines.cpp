#include "simplex/WarmStartEngines.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/Exceptions.h"
#include "model/ProblemData.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {
namespace {

// Both engines refuse a start that is not an optimal result of a problem of their size.
void requireOptimalStart(const ProblemData& problem, const ModelResult& result, int rows, int columns) {
    if (problem.numRows() != rows || problem.numColumns() != columns || result.numRows() != rows ||
        result.numColumns() != columns)
        throw InvalidOperationException();
    if (result.status != ModelStatus::Optimal) throw InvalidOperationException();
}

// Nothing to do: no variable to bring in and no basic variable to take out.
bool nothingToDo(const ModelResult& result, int rows, const MarkedIndexSet& enter, const MarkedIndexSet& leave) {
    if (enter.count > 0) return false;
    for (int p = 0; p < rows; ++p)
        if (leave.contains(result.basisHeader[size_t(p)])) return false;
    return true;
}

// Shuffles entries [first, last) of the list in place with draws of the run's generator.
void shuffleRange(std::vector<int32_t>& list, size_t first, size_t last, std::mt19937& random) {
    const size_t size = last - first;
    for (size_t k = 0; k < size; ++k) {
        const double r = double(random()) * 2.3283064365386963e-10;  // 2^-32
        const size_t j = k + size_t(r * double(size - k));
        std::swap(list[first + k], list[first + std::min(j, size - 1)]);
    }
}

// A start with an infeasibility or a variable between its bounds is not on the optimal face.
bool offTheFace(const ModelResult& r) {
    return r.sumPrimalInfeasibilities > 0.0 || r.sumDualInfeasibilities > 0.0 || r.auxCode > 0;
}

// The refactorisation after an iteration loop; on failure the data goes back and the run
// ends, there being no snapshot to fall back on.
void refactorizeOrEnd(SimplexEngine& engine, bool tighten) {
    if (engine.factorize(0) == 0) return;
    if (tighten) engine.tightenFactorParameters();
    engine.restoreCosts();
    engine.restoreBounds();
    throw SimplexHistoryException();
}

int columnLength(const ProblemData& problem, int j) {
    if (j >= problem.numColumns()) return 1;
    return problem.columnStarts()[j + 1] - problem.columnStarts()[j];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primal engine

PrimalWarmStartSimplexEngine::PrimalWarmStartSimplexEngine(int rows, int columns)
    : SimplexEngine(rows, columns), largeRecords(size_t(std::max(rows, 0))), smallRecords(size_t(std::max(rows, 0))) {}

PrimalWarmStartSimplexEngine::~PrimalWarmStartSimplexEngine() = default;

void PrimalWarmStartSimplexEngine::solve(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                                         SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                                         RunControl* control, const SolverLogger& solverLogger, int /*budget*/,
                                         const MarkedIndexSet& enter, const MarkedIndexSet& leave) {
    requireOptimalStart(problemData, resultObject, rowCount, columnCount);
    if (nothingToDo(resultObject, rowCount, enter, leave)) return;
    setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, true);
    const SavedDataRestorer restorer{*this};
    try {
        if (offTheFace(*result)) throw CannotFindEnteringVarException();
        selectionBudget = 50;
        enterSet = &enter;
        leaveSet = &leave;
        buildCandidates();
        for (;;) {
            snapNonbasic();
            recomputePrimals();
            recomputeDuals();
            result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, false);
            logProgress(true);
            if (offTheFace(*result)) throw CannotFindEnteringVarException();
            runIterationLoop([this] { iterate(); }, enteringVariable);
            refactorizeOrEnd(*this, true);
            prepareHyperSparse();
        }
    } catch (CannotFindEnteringVarException&) {
        restoreCosts();
        restoreBounds();
        clearRejectedVariables(*result);
        logProgress(false);
        throw;
    }
}

void PrimalWarmStartSimplexEngine::buildCandidates() {
    const int total = totalVariables();
    const uint8_t* status = result->basis.data();
    basicLeaveCount = 0;
    for (int p = 0; p < rowCount; ++p) basicLeaveCount += leaveSet->contains(result->basisHeader[size_t(p)]);
    candidateList.clear();
    for (int j = 0; j < total; ++j)
        if (status[j] != BasisStatus::Basic && enterSet->contains(j)) candidateList.push_back(j);
    const size_t firstGroup = candidateList.size();
    for (int j = 0; j < total; ++j)
        if (status[j] != BasisStatus::Basic && !enterSet->contains(j) && !leaveSet->contains(j))
            candidateList.push_back(j);
    shuffleRange(candidateList, 0, firstGroup, *random);
    shuffleRange(candidateList, firstGroup, candidateList.size(), *random);
    cursor = 0;
}

bool PrimalWarmStartSimplexEngine::nextEnteringCandidate() {
    if (--selectionBudget < 0) return false;
    enteringVariable = -1;
    const double zero = 0.01 * dualTolerance();
    const uint8_t* status = result->basis.data();
    const double* d = result->dual.data();
    const int size = int(candidateList.size());
    for (; cursor < size; ++cursor) {
        const int j = candidateList[size_t(cursor)];
        if (result->marks[size_t(j)]) continue;
        if (basicLeaveCount == 0 && !enterSet->contains(j)) return false;
        if ((status[j] == BasisStatus::AtUpper || status[j] == BasisStatus::AtLower) && std::fabs(d[j]) < zero &&
            savedUpper[j] - savedLower[j] > std::fabs(savedLower[j]) * 1e-5 + 1e-5) {
            enteringVariable = j;
            break;
        }
    }
    if (enteringVariable < 0) return false;
    const int q = enteringVariable;
    const double x = result->primal[size_t(q)];
    enteringDirection = std::fabs(upperOf(q) - x) > std::fabs(x - lowerOf(q)) ? 1.0 : -1.0;
    return true;
}

void PrimalWarmStartSimplexEngine::iterate() {
    beginIterationLoop(result->primalResidual);
    const double tau = workingTolerance;
    enteringVariable = leavingVariable = -1;
    checkTermination();
    PackedVector& column = packed(PoolVector::Column);
    UnpackedVector& solveWork = unpacked(PoolVector::SolveWork);
    double* x = result->primal.data();
    const int32_t* head = result->basisHeader.data();
    for (;;) {
        if (!nextEnteringCandidate()) throw CannotFindEnteringVarException();
        const int q = enteringVariable;
        loadColumn(column, q);
        const int enteringLength = column.count;
        basisFactor->ftranForUpdate(solveWork, column);
        if (!ratioTest(tau)) {
            column.clear();
            checkTermination();
            continue;
        }
        for (int k = 0; k < column.count; ++k) x[head[column.indices[k]]] -= column.values[k] * step;
        x[q] += step;
        result->dual[size_t(leavingVariable)] = 0.0;

        basisFactor->uGrowthBase += enteringLength - columnLength(*problem, leavingVariable);
        bool slight = false;
        const int code = basisFactor->updateFactor(solveWork, leavingRow, pivot);
        if (!checkPivot(code, slight)) return;
        updateBasisStatus();
        column.clear();
        if (slight) throw SimplexSlightError();
        if (basisFactor->shouldRefactorize(settings.refactor)) return;
        checkTermination();
    }
}

bool PrimalWarmStartSimplexEngine::ratioTest(double tau) {
    const PackedVector& column = packed(PoolVector::Column);
    const double delta = primalTolerance();
    const double deltaInside = delta - delta * delta;
    const double a = settings.smallPivot;
    const int q = enteringVariable;
    const double sigma = enteringDirection;
    const double* x = result->primal.data();
    const int32_t* head = result->basisHeader.data();

    const double room = std::min(sigma > 0.0 ? upperOf(q) - x[q] : x[q] - lowerOf(q), settings.infiniteStep);
    const double reach = room < 1.0 ? 1.1 * room : room;
    largeCount = smallCount = 0;
    for (int k = 0; k < column.count; ++k) {
        const int i = column.indices[k];
        const int b = head[i];
        const double mu = column.values[k] * sigma;
        RatioRecord record;
        if (mu > 0.0) {
            if (lowerOf(b) + deltaInside < x[b] - mu * reach) continue;
            record = {x[b] - lowerOf(b), std::fabs(mu), i, 1};
        } else {
            if (x[b] - mu * reach < upperOf(b) - deltaInside) continue;
            record = {upperOf(b) - x[b], std::fabs(mu), i, -1};
        }
        if (record.magnitude > a) largeRecords[size_t(largeCount++)] = record;
        else smallRecords[size_t(smallCount++)] = record;
    }
    if (largeCount + smallCount == 0) return false;

    double lambda = room;
    for (int k = 0; k < largeCount; ++k) {
        const RatioRecord& r = largeRecords[size_t(k)];
        const double reachable = r.magnitude > 1e-4 ? tau + r.distance : std::max(tau / 100.0, tau + r.distance);
        lambda = std::min(lambda, reachable / r.magnitude);
    }
    // The entering variable would reach its other bound first: no bound flips here.
    if (lambda > room - 1e-13 - 1e-13 * room) return false;

    auto eligible = [lambda](const RatioRecord& r) {
        const double move = lambda * r.magnitude;
        return r.distance < std::fabs(move) * 1e-13 + move + 1e-13;
    };
    double largest = a;
    for (int k = 0; k < largeCount; ++k)
        if (eligible(largeRecords[size_t(k)])) largest = std::max(largest, largeRecords[size_t(k)].magnitude);
    const double threshold = std::max(largest * settings.degeneratePivotShare, 1e-4);

    auto mark = [](const MarkedIndexSet* set, int j) { return set->contains(j) ? 1 : 0; };
    const int entering = mark(enterSet, q) - mark(leaveSet, q);
    const RatioRecord* held = nullptr;
    int best = 0;
    for (int k = 0; k < largeCount; ++k) {
        const RatioRecord& r = largeRecords[size_t(k)];
        if (!eligible(r) || !(r.magnitude > threshold)) continue;
        const int b = head[r.row];
        const int score = entering - mark(enterSet, b) + mark(leaveSet, b);
        if (score > best || (score == best && score > 0 && held && r.magnitude > held->magnitude)) {
            held = &r;
            best = score;
        }
    }
    if (!held) return false;

    step = held->distance / held->magnitude;
    if (held->distance < deltaInside) step = 0.0;
    if (sigma < 0.0) step = -step;
    leavingRow = held->row;
    pivot = held->sign * held->magnitude * sigma;
    leavingVariable = head[held->row];
    if (leaveSet->contains(leavingVariable)) --basicLeaveCount;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dual engine

DualWarmStartSimplexEngine::DualWarmStartSimplexEngine(int rows, int columns)
    : SimplexEngine(rows, columns), records(size_t(std::max(rows + columns, 0))) {}

DualWarmStartSimplexEngine::~DualWarmStartSimplexEngine() = default;

void DualWarmStartSimplexEngine::solve(ProblemData& problemData, ModelResult& resultObject, SimplexBasisFactor& factor,
                                       SimplexMatrix& matrixOperator, SolveStatistics& pool, ParameterTable& table,
                                       RunControl* control, const SolverLogger& solverLogger, int budget,
                                       const MarkedIndexSet& enter, const MarkedIndexSet& leave) {
    requireOptimalStart(problemData, resultObject, rowCount, columnCount);
    if (nothingToDo(resultObject, rowCount, enter, leave)) return;
    const int total = totalVariables();
    for (int j = 0; j < total; ++j) {
        const uint8_t s = resultObject.basis[size_t(j)];
        if ((s == BasisStatus::AtLower && problemData.lower()[j] < -kProblemInfinity) ||
            (s == BasisStatus::AtUpper && problemData.upper()[j] > kProblemInfinity) || s == BasisStatus::Free ||
            s == BasisStatus::Superbasic)
            throw CannotFindLeavingVarException();
    }
    setup(problemData, resultObject, factor, matrixOperator, pool, table, control, solverLogger, true);
    const SavedDataRestorer restorer{*this};
    try {
        if (offTheFace(*result)) throw CannotFindLeavingVarException();
        selectionBudget = budget;
        leavingCandidates.assign(size_t(total), false);
        enterRemaining = 0;
        for (int j = 0; j < total; ++j) {
            const bool basic = result->basis[size_t(j)] == BasisStatus::Basic;
            if (enter.contains(j)) enterRemaining += !basic;
            else if (basic) leavingCandidates[size_t(j)] = true;
        }
        enterSet = &enter;
        leaveSet = &leave;
        for (;;) {
            recomputeDuals();
            snapNonbasic();
            recomputePrimals();
            result->measureInfeasibilities(savedCost, savedUpper, savedLower, *parameters, false);
            logProgress(true);
            if (offTheFace(*result)) throw CannotFindLeavingVarException();
            buildCandidates();
            runIterationLoop([this] { iterate(); }, leavingVariable);
            refactorizeOrEnd(*this, false);
            prepareHyperSparse();
        }
    } catch (CannotFindLeavingVarException&) {
        restoreCosts();
        restoreBounds();
        recomputeDuals();
        logProgress(false);
        clearRejectedVariables(*result);
        throw;
    }
}

void DualWarmStartSimplexEngine::buildCandidates() {
    cursor = 0;
    candidateList.clear();
    const int32_t* head = result->basisHeader.data();
    for (int r = 0; r < rowCount; ++r)
        if (leavingCandidates[size_t(head[r])] && leaveSet->contains(head[r])) candidateList.push_back(r);
    const size_t firstGroup = candidateList.size();
    for (int r = 0; r < rowCount; ++r)
        if (leavingCandidates[size_t(head[r])] && !leaveSet->contains(head[r])) candidateList.push_back(r);
    shuffleRange(candidateList, 0, firstGroup, *random);
    shuffleRange(candidateList, firstGroup, candidateList.size(), *random);
}

bool DualWarmStartSimplexEngine::nextLeavingCandidate() {
    leavingRow = -1;
    nearFixed = false;
    if (--selectionBudget < 0) return false;
    const double near = 0.01 * primalTolerance();
    const int32_t* head = result->basisHeader.data();
    const double* x = result->primal.data();
    const int size = int(candidateList.size());
    for (; cursor < size; ++cursor) {
        const int r = candidateList[size_t(cursor)];
        const int b = head[r];
        if (result->marks[size_t(b)]) continue;
        if (enterRemaining == 0 && !leaveSet->contains(b)) return false;
        if (std::fabs(lowerOf(b) - x[b]) < near || std::fabs(upperOf(b) - x[b]) < near) {
            leavingRow = r;
            break;
        }
    }
    if (leavingRow < 0) return false;
    const int b = head[leavingRow];
    const double l = lowerOf(b), u = upperOf(b);
    leavingVariable = b;
    nearFixed = std::fabs(l) * 1e-10 + 1e-9 > std::fabs(u - l);
    leavingSide = std::fabs(u - x[b]) > std::fabs(l - x[b]) ? 1.0 : -1.0;
    leavingCandidates[size_t(b)] = false;
    ++cursor;
    return true;
}

void DualWarmStartSimplexEngine::iterate() {
    beginIterationLoop(result->dualResidual);
    const double tau = workingTolerance;
    leavingRow = leavingVariable = -1;
    checkTermination();
    PackedVector& rho = packed(PoolVector::Row);
    PackedVector& row = packed(PoolVector::Product);
    PackedVector& column = packed(PoolVector::Column);
    UnpackedVector& solveWork = unpacked(PoolVector::SolveWork);
    const int n = columnCount;
    double* d = result->dual.data();
    for (;;) {
        if (!nextLeavingCandidate()) throw CannotFindLeavingVarException();
        rho.clear();
        rho.indices[0] = leavingRow;
        rho.values[0] = leavingSide;
        rho.count = 1;
        basisFactor->btranPacked(solveWork, rho);
        row.clear();
        matrix->pivotRowPacked(result, settings.rowProduct(), -1.0, rho, unpacked(PoolVector::RowScratch), row);

        bool found = ratioTest(tau, rho, row);
        if (!found && nearFixed) {
            leavingSide = -leavingSide;
            for (int k = 0; k < rho.count; ++k) rho.values[k] = -rho.values[k];
            for (int k = 0; k < row.count; ++k) row.values[k] = -row.values[k];
            found = ratioTest(tau, rho, row);
        }
        if (!found) {
            rho.clear();
            row.clear();
            checkTermination();
            continue;
        }
        const int q = enteringVariable;
        const uint8_t entering = result->basis[size_t(q)];
        if (std::fabs(pivot) < 1e-5 && (entering == BasisStatus::Free || entering == BasisStatus::Superbasic) &&
            settings.factor.dropTolerance > 1e-20) {
            markVariableRejected(*result, leavingVariable);
            setDropTolerance(std::min(settings.factor.dropTolerance, 1e-30));
            rho.clear();
            row.clear();
            throw FactorizationMajorError();
        }

        loadColumn(column, q);
        const int enteringLength = column.count;
        basisFactor->storeEnteringSpike(solveWork, column);
        const double thetaD = step;
        updateReducedCosts(rho, n, thetaD);
        updateReducedCosts(row, 0, thetaD);
        rho.clear();
        row.clear();

        basisFactor->uGrowthBase += enteringLength - columnLength(*problem, leavingVariable);
        bool slight = false;
        const int code = basisFactor->updateFactor(solveWork, leavingRow, -pivot * leavingSide);
        if (!checkPivot(code, slight)) return;
        column.clear();
        d[q] = 0.0;
        d[leavingVariable] = leavingSide > 0.0 ? thetaD : -thetaD;
        updateBasisStatus();
        if (slight) throw SimplexSlightError();
        if (basisFactor->shouldRefactorize(settings.refactor)) return;
        checkTermination();
    }
}

void DualWarmStartSimplexEngine::collectRatioCandidates(double tau, const PackedVector& part, int offset) {
    const double cap = settings.infiniteStep;
    const uint8_t* status = result->basis.data();
    const double* d = result->dual.data();
    for (int k = 0; k < part.count; ++k) {
        const int j = offset + part.indices[k];
        const double alpha = part.values[k];
        const double moved = d[j] - alpha * cap;
        double cost = d[j];
        bool take;
        switch (status[j]) {
        case BasisStatus::Free:
            take = std::fabs(alpha) > 1e-10;
            cost = 0.0;
            break;
        case BasisStatus::AtUpper: take = moved > tau; break;
        case BasisStatus::AtLower: take = moved < -tau; break;
        case BasisStatus::Fixed: take = (d[j] <= 0.0 && moved > tau) || (d[j] >= 0.0 && moved < -tau); break;
        default: take = false; break;
        }
        if (!take) continue;
        const int sign = alpha > 0.0 ? 1 : -1;
        const double magnitude = std::fabs(alpha);
        const double signedCost = sign * cost;
        records[size_t(recordCount++)] = {signedCost, magnitude, j, sign,
                                          (std::max(signedCost, 0.0) + tau) / magnitude, signedCost / magnitude};
    }
}

bool DualWarmStartSimplexEngine::ratioTest(double tau, const PackedVector& slackPart,
                                           const PackedVector& structuralPart) {
    recordCount = 0;
    enteringVariable = -1;
    const double a = settings.smallPivot;
    collectRatioCandidates(tau, slackPart, columnCount);
    collectRatioCandidates(tau, structuralPart, 0);
    if (recordCount == 0) return false;

    double bound = settings.infiniteStep;
    for (int k = 0; k < recordCount; ++k)
        if (records[size_t(k)].magnitude > a) bound = std::min(bound, records[size_t(k)].harrisBound);
    double largest = a;
    for (int k = 0; k < recordCount; ++k)
        if (records[size_t(k)].ratio < bound) largest = std::max(largest, records[size_t(k)].magnitude);
    const double threshold = std::max(0.1 * largest, 1e-7);
    const double limit = std::fabs(bound) * 1e-13 + bound + 1e-13;

    const RatioRecord* held = nullptr;
    int best = -1;
    for (int k = 0; k < recordCount; ++k) {
        const RatioRecord& r = records[size_t(k)];
        if (!(r.ratio < limit) || !(r.magnitude > threshold)) continue;
        const int score = (enterSet->contains(r.variable) ? 1 : 0) - (leaveSet->contains(r.variable) ? 1 : 0);
        if (score > best || (score == best && score >= 0 && held && r.magnitude > held->magnitude)) {
            held = &r;
            best = score;
        }
    }
    // The pivot must bring in a variable of E or take out one of L.
    if (!held || best + (leaveSet->contains(leavingVariable) ? 1 : 0) <= 0) return false;
    pivot = held->sign * held->magnitude;
    step = std::max(held->signedCost / held->magnitude, 0.0);
    enteringVariable = held->variable;
    if (enterSet->contains(enteringVariable)) --enterRemaining;
    return true;
}

void DualWarmStartSimplexEngine::updateReducedCosts(const PackedVector& part, int offset, double thetaD) {
    const uint8_t* status = result->basis.data();
    double* d = result->dual.data();
    for (int k = 0; k < part.count; ++k) {
        const int j = offset + part.indices[k];
        if (status[j] != BasisStatus::Basic) d[j] -= part.values[k] * thetaD;
    }
}

}  // namespace Tarvo
