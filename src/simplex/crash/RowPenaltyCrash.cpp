#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/crash/PenaltyCrash.h"

namespace Tarvo {

using namespace crash;

namespace {

enum Group { Equality = 0, Signed = 1, Ranged = 2 };

// The smallest penalty weight of the row form; a first weight of 0 would make the first
// multiplier step divide by zero.
constexpr double kPenaltyFloor = 1e-8;

}  // namespace

RowPenaltyCrash::RowPenaltyCrash(const ProblemData& problem) : PenaltyCrash(problem) {
    const int n = numCols, m = numRows;
    const size_t m1 = size_t(m) + 1;
    gradient.assign(m1, 0.0);
    savedRowLower.assign(m1, 0.0);
    savedRowUpper.assign(m1, 0.0);
    problemRow.assign(m1, 0);
    flipped.assign(m1, 0);
    activeOriginal.assign(m1, 0);
    lower.assign(size_t(n) + m1, 0.0);
    rowNormSq.assign(m1, 0.0);
    activeNormSq.assign(m1, 0.0);
    rowLength.assign(m1, 0);
    activeLength.assign(m1, 0);
    rowStart.assign(m1, 0);
    activeStart.assign(m1, 0);
    activeCost.assign(m1, 0.0);
    activeY.assign(m1, 0.0);
    activeLower.assign(m1, 0.0);
    activeUpper.assign(m1, 0.0);
    residual.assign(size_t(n) + 1, 0.0);

    std::copy_n(problem.objective(), n, cost.begin());
    std::copy_n(problem.lower(), n + m, lower.begin());
    std::copy_n(problem.upper(), n + m, upper.begin());
    // Columns shifted to a bound of 0; the shifts move the row bounds.
    for (int j = 0; j < n; ++j) {
        double h = 0.0;
        if (!crashInfinite(lower[size_t(j)])) {
            h = lower[size_t(j)];
            lower[size_t(j)] = 0.0;
            if (!crashInfinite(upper[size_t(j)])) upper[size_t(j)] -= h;
        } else if (!crashInfinite(upper[size_t(j)])) {
            h = upper[size_t(j)];
            upper[size_t(j)] = 0.0;
        }
        shift[size_t(j)] = h;
    }
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* vals = problem.values();
    double* offset = shift.data() + n;
    for (int j = 0; j < n; ++j) {
        const double h = shift[size_t(j)];
        if (h == 0.0) continue;
        for (int p = starts[j]; p < starts[j + 1]; ++p) offset[rows[p]] += h * vals[p];
    }
    for (int i = 0; i < m; ++i) {
        if (!crashInfinite(lower[size_t(n + i)])) lower[size_t(n + i)] -= offset[i];
        if (!crashInfinite(upper[size_t(n + i)])) upper[size_t(n + i)] -= offset[i];
    }
    buildCanonicalForm(problem);
}

RowPenaltyCrash::~RowPenaltyCrash() = default;

void RowPenaltyCrash::setParameters(const ParameterTable& params, const SolverLogger* log) {
    lateSweeps = params.spxInt(SpxInt::CrashLateSweeps).value;
    earlySweeps = params.spxInt(SpxInt::CrashEarlySweeps).value;
    maxPasses = params.spxInt(SpxInt::CrashPasses).value;
    perturbExponent = params.spxInt(SpxInt::CrashPerturbation).value;
    strategy = params.spxInt(SpxInt::CrashStrategy).value;
    primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    penaltyScale = std::pow(10.0, params.spxReal(SpxReal::CrashWeight1 + 6).value);  // the seventh weight
    penaltyFactor = params.spxReal(SpxReal::CrashPenaltyFactor).value;
    multiplierStep = params.spxReal(SpxReal::CrashMultiplierStep).value;
    refreshPeriod = 10;
    logger = log;
}

// ---------------------------------------------------------------------------------------------
// Canonical form: equality rows, then rows with one finite bound (turned into a'x >= b),
// then ranged rows, stored row-wise group after group. Rows with no finite bound take no part.

void RowPenaltyCrash::buildCanonicalForm(const ProblemData& problem) {
    const int n = numCols, m = numRows;
    std::copy_n(lower.begin() + n, m, activeLower.begin());
    std::copy_n(upper.begin() + n, m, activeUpper.begin());
    const std::unique_ptr<CompressedSparseMatrix> rowwise =
        CompressedSparseMatrix::transposeArrays(m, n, problem.numNonzeros(), problem.values(), problem.rowIndices(),
                                                problem.columnStarts());
    const double* lo = problem.lower() + n;
    const double* up = problem.upper() + n;
    auto groupOf = [&](int i) {
        const bool lf = !crashInfinite(lo[i]), uf = !crashInfinite(up[i]);
        if (lf && uf)
            return std::fabs(activeLower[size_t(i)] - activeUpper[size_t(i)]) < 1e-10 ? Equality : Ranged;
        return lf || uf ? Signed : Group(-1);
    };
    auto lengthOf = [&](int i) { return rowwise->columnStarts[size_t(i) + 1] - rowwise->columnStarts[size_t(i)]; };

    unrestrictedCount = twoSidedCount = signedCount = 0;
    unrestrictedNonzeros = twoSidedNonzeros = signedNonzeros = 0;
    for (int i = 0; i < m; ++i) {
        switch (groupOf(i)) {
        case Equality:
            ++unrestrictedCount;
            unrestrictedNonzeros += lengthOf(i);
            break;
        case Signed:
            ++signedCount;
            signedNonzeros += lengthOf(i);
            break;
        case Ranged:
            ++twoSidedCount;
            twoSidedNonzeros += lengthOf(i);
            break;
        default:
            break;
        }
    }
    int position[3] = {0, unrestrictedCount, unrestrictedCount + signedCount};
    int entry[3] = {0, unrestrictedNonzeros, unrestrictedNonzeros + signedNonzeros};
    double* rl = canonicalRowLower();
    double* ru = rowUpper();
    const double* c = problem.objective() + n;
    freeRows.clear();
    freeRowStart.assign(1, 0);
    freeRowIndex.clear();
    freeRowValues.clear();
    for (int i = 0; i < m; ++i) {
        const int g = groupOf(i);
        const int start = rowwise->columnStarts[size_t(i)], len = lengthOf(i);
        if (g < 0) {
            freeRows.push_back(i);
            for (int p = start; p < start + len; ++p) {
                freeRowIndex.push_back(rowwise->rowIndices[size_t(p)]);
                freeRowValues.push_back(rowwise->values[size_t(p)]);
            }
            freeRowStart.push_back(int32_t(freeRowIndex.size()));
            continue;
        }
        const int k = position[g]++;
        const int e = entry[g];
        const bool flip = g == Signed && crashInfinite(lo[i]);
        flipped[size_t(k)] = flip ? 1 : 0;
        problemRow[size_t(k)] = i;
        rowStart[size_t(k)] = e;
        rowLength[size_t(k)] = len;
        rowCost()[k] = c[i];
        if (g == Signed) {
            rl[k] = flip ? -activeUpper[size_t(i)] : activeLower[size_t(i)];
            ru[k] = DBL_MAX;
        } else {
            rl[k] = activeLower[size_t(i)];
            ru[k] = activeUpper[size_t(i)];
        }
        for (int t = 0; t < len; ++t) {
            const double v = rowwise->values[size_t(start + t)];
            values[size_t(e + t)] = flip ? -v : v;
            indices[size_t(e + t)] = rowwise->rowIndices[size_t(start + t)];
        }
        entry[g] += len;
    }
    const int rowsUsed = canonicalRows();
    std::copy_n(rl, rowsUsed, savedRowLower.begin());
    std::copy_n(ru, rowsUsed, savedRowUpper.begin());
}

void RowPenaltyCrash::computeNorms() {
    const int n = numCols, rowsUsed = canonicalRows();
    costNorm = std::sqrt(denseDot(n, cost.data(), cost.data()));
    const double* rl = canonicalRowLower();
    const double* ru = rowUpper();
    double sum = 0.0;
    for (int i = 0; i < unrestrictedCount + signedCount; ++i) sum += rl[i] * rl[i];
    for (int i = unrestrictedCount + signedCount; i < rowsUsed; ++i) sum += (ru[i] - rl[i]) * (ru[i] - rl[i]);
    boundNorm = std::sqrt(sum);
    maxNormSq = -1.0;
    minNormSq = DBL_MAX;
    for (int i = 0; i < rowsUsed; ++i) {
        const double* v = values.data() + rowStart[size_t(i)];
        rowNormSq[size_t(i)] = denseDot(rowLength[size_t(i)], v, v);
        // Rows without entries take no step and do not enter the norm range.
        if (rowNormSq[size_t(i)] == 0.0) continue;
        maxNormSq = std::max(maxNormSq, rowNormSq[size_t(i)]);
        minNormSq = std::min(minNormSq, rowNormSq[size_t(i)]);
    }
    normGeoMean = maxNormSq > 0.0 ? std::sqrt(std::sqrt(minNormSq * maxNormSq)) : 1.0;
}

void RowPenaltyCrash::perturb() {
    if (perturbExponent == 0) return;
    const double size = std::pow(10.0, perturbExponent);
    double* rl = canonicalRowLower();
    double* ru = rowUpper();
    const int firstRanged = unrestrictedCount + signedCount;
    for (int i = unrestrictedCount; i < firstRanged; ++i) rl[i] -= draw() * size;
    for (int i = firstRanged; i < canonicalRows(); ++i) {
        rl[i] -= draw() * size;
        ru[i] += draw() * size;
    }
}

void RowPenaltyCrash::initialize(double* x, double* t, double* y, double* d) {
    const int n = numCols;
    std::copy_n(cost.begin(), n, d);
    std::copy_n(cost.begin(), n, residual.begin());
    std::fill_n(x, n, 0.0);
    std::fill_n(t, n, 0.0);
    std::fill_n(y, numRows, 0.0);
    std::fill(activity.begin(), activity.end(), 0.0);
}

double RowPenaltyCrash::estimatePenalty() {
    if (boundNorm > 1e-6 && costNorm > 1e-6) return normGeoMean * penaltyScale * costNorm / boundNorm;
    if (boundNorm > 1e-6) return penaltyScale / boundNorm;
    return costNorm * penaltyScale;
}

bool RowPenaltyCrash::shouldStop(int) { return false; }

void RowPenaltyCrash::updateMultipliers(double* x, const double* r, double mu) {
    axpy(numCols, r, x, -multiplierStep / mu);
}

void RowPenaltyCrash::gatherProducts(const double* v, double* out, int first, int last) const {
    for (int i = first; i < last; ++i) {
        const int start = rowStart[size_t(i)];
        out[i] += sparseDot(rowLength[size_t(i)], values.data() + start, indices.data() + start, v);
    }
}

void RowPenaltyCrash::scatterProducts(const double* y, double* out) const {
    const int rowsUsed = canonicalRows();
    for (int i = 0; i < rowsUsed; ++i) {
        if (y[i] == 0.0) continue;
        const int start = rowStart[size_t(i)];
        sparseAxpy(rowLength[size_t(i)], values.data() + start, indices.data() + start, out, -y[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Sweeps

double RowPenaltyCrash::rowStep(int group, double g, double mu, double normSq, double rowCostValue, double lo,
                                double up, double y) const {
    double h = (g + mu * lo) / normSq + rowCostValue;
    if (group == Signed) {
        h = std::max(h, -y);
    } else if (group == Ranged && -y > h) {
        // A negative dual prices the upper bound.
        h = std::min((mu * up + g) / normSq + rowCostValue, -y);
    }
    return std::fabs(h) > dualTolerance ? h : 0.0;
}

void RowPenaltyCrash::projectSlacks(double* t, double mu) {
    double* r = residual.data();
    for (int j = 0; j < numCols; ++j) {
        const double a = r[j] + t[j];
        const double top = -mu * lower[size_t(j)], bottom = -mu * upper[size_t(j)];
        if (a > top) {
            r[j] = top;
            t[j] = a - top;
        } else if (a < bottom) {
            r[j] = bottom;
            t[j] = a - bottom;
        } else {
            r[j] = a;
            t[j] = 0.0;
        }
    }
}

void RowPenaltyCrash::sweep(int maxSweeps, double* y, double* t, double mu, double& averageChange) {
    const int m = numRows;
    const int firstSigned = unrestrictedCount, firstRanged = unrestrictedCount + signedCount;
    const int rowsUsed = canonicalRows();
    const double* rl = canonicalRowLower();
    const double* ru = rowUpper();
    const double* rc = rowCost();
    double* r = residual.data();
    int64_t all = 0, best = -1;
    for (int k = 0; k < maxSweeps; ++k) {
        if (k % projectionPeriod == 0) projectSlacks(t, mu);
        int64_t changes = 0;
        for (int i = 0; i < rowsUsed; ++i) {
            const double normSq = rowNormSq[size_t(i)];
            if (normSq == 0.0) continue;  // a row without entries keeps its dual at 0
            const int start = rowStart[size_t(i)], len = rowLength[size_t(i)];
            const double g = sparseDot(len, values.data() + start, indices.data() + start, r);
            const int group = i < firstSigned ? Equality : i < firstRanged ? Signed : Ranged;
            const double h = rowStep(group, g, mu, normSq, rc[i], rl[i], ru[i], y[i]);
            if (h == 0.0) continue;
            y[i] += h;
            sparseAxpy(len, values.data() + start, indices.data() + start, r, -h);
            ++changes;
        }
        all += changes;
        if (double(changes) / m < 1e-5) break;
        best = std::max(best, changes);
        if (double(changes) < 0.2 * double(best)) break;
    }
    if (maxSweeps > 0) averageChange += (double(all) / m) / maxSweeps;
}

void RowPenaltyCrash::updateAndMeasure(double* x, double* t, double* y, double* d, double mu, bool refresh) {
    const int n = numCols;
    double* r = residual.data();
    if (refresh) {
        std::copy_n(cost.begin(), n, d);
        scatterProducts(y, d);
        for (int j = 0; j < n; ++j) r[j] = d[j] - t[j];
    } else {
        for (int j = 0; j < n; ++j) {
            r[j] += mu * x[j];
            d[j] = r[j] + t[j];
        }
    }
    updateMultipliers(x, r, mu);
    for (int j = 0; j < n; ++j) x[j] = std::min(std::max(x[j], lower[size_t(j)]), upper[size_t(j)]);
    const int rowsUsed = canonicalRows();
    std::fill(activity.begin(), activity.end(), 0.0);
    gatherProducts(x, activity.data(), 0, rowsUsed);

    const double tol = primalTolerance;
    const int firstSigned = unrestrictedCount, firstRanged = unrestrictedCount + signedCount;
    double p = 0.0, dual = 0.0;
    for (int j = 0; j < n; ++j) {
        p += std::max(0.0, lower[size_t(j)] - x[j]) + std::max(0.0, x[j] - upper[size_t(j)]);
        if (x[j] < upper[size_t(j)] - tol) dual += std::max(0.0, -d[j]);
        if (x[j] > lower[size_t(j)] + tol) dual += std::max(0.0, d[j]);
    }
    for (int i = 0; i < rowsUsed; ++i) {
        const double a = activity[size_t(i)], lo = savedRowLower[size_t(i)], up = savedRowUpper[size_t(i)];
        const bool isSigned = i >= firstSigned && i < firstRanged;
        p += std::max(0.0, lo - a);
        if (!isSigned) {
            p += std::max(0.0, a - up);
            if (a < up - tol) dual += std::max(0.0, -y[i]);
        }
        if (a > lo + tol) dual += std::max(0.0, y[i]);
    }
    primalInfeasibility = p;
    dualInfeasibility = dual;
}

// ---------------------------------------------------------------------------------------------
// Active set: the signed and ranged rows that can still move (signed part from 0, ranged
// part from signedCount); equality rows are always swept from the full matrix.

void RowPenaltyCrash::appendActive(int i, const double* y) {
    const int len = rowLength[size_t(i)];
    const ActiveSlot slot = claimActive(i < unrestrictedCount + signedCount, rowStart[size_t(i)], len);
    const size_t pos = size_t(slot.position);
    activeOriginal[pos] = i;
    activeNormSq[pos] = rowNormSq[size_t(i)];
    activeCost[pos] = rowCost()[i];
    activeLower[pos] = canonicalRowLower()[i];
    activeUpper[pos] = rowUpper()[i];
    activeLength[pos] = len;
    activeStart[pos] = slot.entry;
    activeY[pos] = y[i];
}

void RowPenaltyCrash::gatherActiveProducts(double mu) {
    const double* r = residual.data();
    forEachActive([&](int pos) {
        const int start = activeStart[size_t(pos)];
        gradient[size_t(pos)] =
            -sparseDot(activeLength[size_t(pos)], activeValues.data() + start, activeIndices.data() + start, r) / mu;
    });
}

void RowPenaltyCrash::buildActiveSet(const double* y, double mu, int mode) {
    const double tol = dualTolerance;
    const int firstRanged = unrestrictedCount + signedCount, rowsUsed = canonicalRows();
    auto wantsToMove = [&](bool ranged, double yi, double g, double lo, double up) {
        if (std::fabs(yi) > tol || g < lo) return true;
        return ranged && g > up;
    };
    if (mode == 0) {
        clearActive();
        std::fill(gradient.begin() + unrestrictedCount, gradient.begin() + rowsUsed, 0.0);
        gatherProducts(residual.data(), gradient.data(), unrestrictedCount, rowsUsed);
        const double* rl = canonicalRowLower();
        const double* ru = rowUpper();
        for (int i = unrestrictedCount; i < rowsUsed; ++i) {
            if (rowNormSq[size_t(i)] == 0.0) continue;
            const double g = -gradient[size_t(i)] / mu;
            if (wantsToMove(i >= firstRanged, y[i], g, rl[i], ru[i])) appendActive(i, y);
        }
    } else {
        gatherActiveProducts(mu);
        const int oldSigned = activeSignedCount, oldRanged = activeTwoSidedCount;
        clearActive();
        // New positions never pass old ones, so each member is read before it is overwritten.
        auto rebuild = [&](int first, int count, bool ranged) {
            for (int pos = first; pos < first + count; ++pos) {
                const int i = activeOriginal[size_t(pos)];
                if (wantsToMove(ranged, y[i], gradient[size_t(pos)], activeLower[size_t(pos)], activeUpper[size_t(pos)]))
                    appendActive(i, y);
            }
        };
        rebuild(0, oldSigned, false);
        rebuild(signedCount, oldRanged, true);
    }
    activeTotal = activeSignedCount + activeTwoSidedCount;
}

void RowPenaltyCrash::sweepActive(int maxSweeps, double* y, double* t, double mu, double& averageChange) {
    const int m = numRows;
    const double* rl = canonicalRowLower();
    const double* rc = rowCost();
    const double* ru = rowUpper();
    double* r = residual.data();
    int64_t all = 0, best = -1;
    auto stepRow = [&](int group, const double* vals, const int32_t* idx, int len, double normSq, double rowCostValue,
                       double lo, double up, double& yValue) {
        const double g = sparseDot(len, vals, idx, r);
        const double h = rowStep(group, g, mu, normSq, rowCostValue, lo, up, yValue);
        if (h == 0.0) return 0;
        yValue += h;
        sparseAxpy(len, vals, idx, r, -h);
        return 1;
    };
    for (int k = 0; k < maxSweeps; ++k) {
        if (k % projectionPeriod == 0) projectSlacks(t, mu);
        int64_t changes = 0;
        for (int i = 0; i < unrestrictedCount; ++i) {
            if (rowNormSq[size_t(i)] == 0.0) continue;
            const int start = rowStart[size_t(i)];
            changes += stepRow(Equality, values.data() + start, indices.data() + start, rowLength[size_t(i)],
                               rowNormSq[size_t(i)], rc[i], rl[i], ru[i], y[i]);
        }
        auto part = [&](int first, int count, int group) {
            for (int pos = first; pos < first + count; ++pos) {
                const int start = activeStart[size_t(pos)];
                changes += stepRow(group, activeValues.data() + start, activeIndices.data() + start,
                                   activeLength[size_t(pos)], activeNormSq[size_t(pos)], activeCost[size_t(pos)],
                                   activeLower[size_t(pos)], activeUpper[size_t(pos)], activeY[size_t(pos)]);
            }
        };
        part(0, activeSignedCount, Signed);
        part(signedCount, activeTwoSidedCount, Ranged);
        all += changes;
        if (double(changes) / m < 1e-5) break;
        best = std::max(best, changes);
        if (double(changes) < 0.2 * double(best)) break;
    }
    if (maxSweeps > 0) averageChange += (double(all) / m) / maxSweeps;
}

// ---------------------------------------------------------------------------------------------
// The pass loop: every pass runs, there is no stop test.

void RowPenaltyCrash::run(ModelResult& result, double& primalOut, double& dualOut) {
    if (!ready()) return;
    const int n = numCols;
    slackWork_.assign(size_t(n), 0.0);
    double* x = result.primal.data();
    double* s = x + n;
    double* d = result.dual.data();
    double* y = d + n;
    double* t = slackWork_.data();
    double* r = residual.data();

    computeNorms();
    perturb();
    initialize(x, t, y, d);
    double mu = estimatePenalty();
    if (!(mu >= kPenaltyFloor)) mu = kPenaltyFloor;
    int sweeps = earlySweeps;
    bool refresh = true;
    auto copyActiveBack = [&]() {
        forEachActive([&](int pos) { y[activeOriginal[size_t(pos)]] = activeY[size_t(pos)]; });
    };
    for (int pass = 1; pass <= maxPasses; ++pass) {
        if (pass > earlyPassLimit) sweeps = lateSweeps;
        axpy(n, x, r, -mu);
        double averageChange = 0.0;
        if (strategy >= 2 || pass <= 2) {
            sweep(sweeps, y, t, mu, averageChange);
        } else if (strategy == 1) {
            sweep(2, y, t, mu, averageChange);
            if (averageChange > 1e-5) {
                const bool scratch = 100 * int64_t(activeTotal) < signedCount + twoSidedCount || refresh;
                buildActiveSet(y, mu, scratch ? 0 : 1);
                sweepActive(sweeps, y, t, mu, averageChange);
                copyActiveBack();
            }
        } else {
            sweep(2, y, t, mu, averageChange);
            if (averageChange > 1e-5) {
                averageChange = 0.0;
                buildActiveSet(y, mu, 0);
                sweepActive(sweeps, y, t, mu, averageChange);
                copyActiveBack();
            }
        }
        refresh = pass % refreshPeriod == 0;
        updateAndMeasure(x, t, y, d, mu, refresh);
        if (pass % refreshPeriod == 0 || averageChange < 1e-5) mu = std::max(mu * penaltyFactor, kPenaltyFloor);
    }
    writeSolution(x, y, s, d);
    primalOut = primalInfeasibility;
    dualOut = dualInfeasibility;
    slackWork_.clear();
}

void RowPenaltyCrash::writeSolution(double* x, double* y, double* s, double*) {
    const int n = numCols, m = numRows, rowsUsed = canonicalRows();
    const std::vector<double> canonical(y, y + rowsUsed);
    std::fill_n(y, m, 0.0);
    for (int i = 0; i < rowsUsed; ++i) {
        const int row = problemRow[size_t(i)];
        const bool flip = flipped[size_t(i)] != 0;
        y[row] = flip ? -canonical[size_t(i)] : canonical[size_t(i)];
        s[row] = flip ? -activity[size_t(i)] : activity[size_t(i)];
    }
    // Rows without a finite bound: their activity from the column values.
    for (size_t f = 0; f < freeRows.size(); ++f) {
        const int start = freeRowStart[f];
        s[freeRows[f]] = sparseDot(freeRowStart[f + 1] - start, freeRowValues.data() + start,
                                   freeRowIndex.data() + start, x);
    }
    const double* offset = shift.data() + n;
    for (int i = 0; i < m; ++i) s[i] += offset[i];
    for (int j = 0; j < n; ++j) x[j] += shift[size_t(j)];
}

}  // namespace Tarvo
