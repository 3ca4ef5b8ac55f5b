#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/crash/PenaltyCrash.h"

namespace Tarvo {

using namespace crash;

namespace {

enum Group { Unrestricted = 0, Signed = 1, TwoSided = 2 };

// Euclidean norm of p over [first, last).
double rangeNorm(const std::vector<double>& p, int first, int last) {
    return std::sqrt(denseDot(last - first, p.data() + first, p.data() + first));
}

}  // namespace

ColumnPenaltyCrash::ColumnPenaltyCrash(const ProblemData& problem) : PenaltyCrash(problem) {
    if (!ready()) return;
    const size_t n1 = size_t(numCols) + 1, m1 = size_t(numRows) + 1;
    gradient.assign(n1, 0.0);
    inactiveScore.assign(n1, 0.0);
    problemIndex.assign(n1, 0);
    flipped.assign(n1, 0);
    activeOriginal.assign(n1, 0);
    activeFlag.assign(n1, 0);
    rowLower.assign(m1, 0.0);
    colNormSq.assign(n1, 0.0);
    activeNormSq.assign(n1, 0.0);
    colLength.assign(n1, 0);
    activeLength.assign(n1, 0);
    colStart.assign(n1, 0);
    activeStart.assign(n1, 0);
    activeX.assign(n1, 0.0);
    activeCost.assign(n1, 0.0);
    savedCost.assign(n1, 0.0);
    activeUpper.assign(n1, 0.0);
    savedResidual.assign(m1, 0.0);
    residual.assign(m1, 0.0);
    std::copy_n(problem.upper() + numCols, numRows, rowUpper());
    std::copy_n(problem.lower() + numCols, numRows, rowLower.data());
    buildCanonicalForm(problem);
}

ColumnPenaltyCrash::~ColumnPenaltyCrash() = default;

void ColumnPenaltyCrash::setParameters(const ParameterTable& params, const SolverLogger* log) {
    lateSweeps = params.spxInt(SpxInt::CrashLateSweeps).value;
    earlySweeps = params.spxInt(SpxInt::CrashEarlySweeps).value;
    maxPasses = params.spxInt(SpxInt::CrashPasses).value;
    perturbExponent = params.spxInt(SpxInt::CrashPerturbation).value;
    strategy = params.spxInt(SpxInt::CrashStrategy).value;
    signFix = params.spxInt(SpxInt::CrashSignFix).value == 1;
    primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    for (int k = 0; k < 7; ++k) weights[k] = params.spxReal(SpxReal::CrashWeight1 + k).value;
    penaltyFactor = params.spxReal(SpxReal::CrashPenaltyFactor).value;
    multiplierStep = params.spxReal(SpxReal::CrashMultiplierStep).value;
    stopPrimalRatio = std::pow(10.0, params.spxReal(SpxReal::CrashStopPrimal).value);
    stopDualRatio = std::pow(10.0, params.spxReal(SpxReal::CrashStopDual).value);
    refreshPeriod = 10;
    logger = log;
}

// ---------------------------------------------------------------------------------------------
// Canonical form: free columns, then columns with one finite bound (flipped to x' >= 0 when
// only the upper one is finite), then columns with two; every column shifted to start at 0.

void ColumnPenaltyCrash::buildCanonicalForm(const ProblemData& problem) {
    const int n = numCols, m = numRows;
    const double* lo = problem.lower();
    const double* up = problem.upper();
    const double* c = problem.objective();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* vals = problem.values();
    auto groupOf = [&](int j) {
        const bool lowerFinite = !crashInfinite(lo[j]), upperFinite = !crashInfinite(up[j]);
        if (!lowerFinite && !upperFinite) return Unrestricted;
        return lowerFinite && upperFinite ? TwoSided : Signed;
    };

    unrestrictedCount = twoSidedCount = signedCount = 0;
    unrestrictedNonzeros = twoSidedNonzeros = signedNonzeros = 0;
    for (int j = 0; j < n; ++j) {
        const int len = starts[j + 1] - starts[j];
        const Group g = groupOf(j);
        if (g == Unrestricted) {
            ++unrestrictedCount;
            unrestrictedNonzeros += len;
        } else if (g == TwoSided) {
            ++twoSidedCount;
            twoSidedNonzeros += len;
        }
    }
    signedCount = n - unrestrictedCount - twoSidedCount;
    signedNonzeros = numNonzeros - unrestrictedNonzeros - twoSidedNonzeros;
    std::fill_n(shift.begin(), n + m, 0.0);

    int position[3] = {0, unrestrictedCount, unrestrictedCount + signedCount};
    int entry[3] = {0, unrestrictedNonzeros, unrestrictedNonzeros + signedNonzeros};
    for (int j = 0; j < n; ++j) {
        const Group g = groupOf(j);
        const int k = position[g]++;
        const int e = entry[g];
        const int len = starts[j + 1] - starts[j];
        const bool flip = g == Signed && crashInfinite(lo[j]);
        flipped[size_t(k)] = flip ? 1 : 0;
        problemIndex[size_t(k)] = j;
        colStart[size_t(k)] = e;
        colLength[size_t(k)] = len;
        switch (g) {
        case Unrestricted:
            upper[size_t(k)] = up[j];
            shift[size_t(k)] = 0.0;
            cost[size_t(k)] = c[j];
            break;
        case Signed:
            upper[size_t(k)] = DBL_MAX;
            shift[size_t(k)] = flip ? up[j] : lo[j];
            cost[size_t(k)] = flip ? -c[j] : c[j];
            break;
        case TwoSided:
            upper[size_t(k)] = up[j] - lo[j];
            shift[size_t(k)] = lo[j];
            cost[size_t(k)] = c[j];
            break;
        }
        for (int t = 0; t < len; ++t) {
            const int p = starts[j] + t;
            values[size_t(e + t)] = flip ? -vals[p] : vals[p];
            indices[size_t(e + t)] = rows[p];
        }
        entry[g] += len;
    }

    double* offset = shift.data() + n;
    for (int k = 0; k < n; ++k) {
        const double h = shift[size_t(k)];
        if (h == 0.0) continue;
        const int j = problemIndex[size_t(k)];
        for (int p = starts[j]; p < starts[j + 1]; ++p) offset[rows[p]] += h * vals[p];
    }
    for (int i = 0; i < m; ++i) {
        if (offset[i] == 0.0) continue;
        if (!crashInfinite(lo[n + i])) rowLower[size_t(i)] -= offset[i];
        if (!crashInfinite(up[n + i])) rowUpper()[i] -= offset[i];
    }
    colStart[size_t(n)] = numNonzeros;
    std::copy_n(cost.begin(), n, savedCost.begin());
    std::copy_n(c + n, m, rowCost());
}

double ColumnPenaltyCrash::computeNorms() {
    const int n = numCols;
    for (int k = 0; k < n; ++k) {
        const double* v = values.data() + colStart[size_t(k)];
        const int len = colLength[size_t(k)];
        colNormSq[size_t(k)] = denseDot(len, v, v);
        double sum = 0.0;
        for (int t = 0; t < len; ++t) sum += std::fabs(v[t]);
        colAbsSum[size_t(k)] = sum;
    }
    costNorm = rangeNorm(cost, 0, n);
    return costNorm;
}

void ColumnPenaltyCrash::perturb() {
    if (perturbExponent == 0) return;
    const double size = std::pow(10.0, perturbExponent);
    for (int k = 0; k < numCols; ++k) cost[size_t(k)] += size * (2.0 * draw() - 1.0);
}

void ColumnPenaltyCrash::initialize(double* x, double* s, double* y, double* d) {
    const int n = numCols, m = numRows;
    std::copy_n(savedCost.begin(), n, d);
    std::fill_n(x, n, 0.0);
    std::fill_n(y, m, 0.0);
    std::fill_n(activity.begin(), m, 0.0);
    const double* ru = rowUpper();
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        const double lo = rowLower[size_t(i)], up = ru[i];
        s[i] = lo > 0.0 ? lo : up < 0.0 ? up : 0.0;
        residual[size_t(i)] = s[i];
        double b;
        if (crashInfinite(lo)) b = up;
        else if (crashInfinite(up)) b = lo;
        else if (std::fabs(lo - up) < 1e-10) b = lo;
        else b = up - lo;
        sum += b * b;
    }
    boundNorm = std::sqrt(sum);
}

double ColumnPenaltyCrash::weightedLogAverage(std::initializer_list<std::pair<double, double>> pairs) {
    double sum = 0.0, weight = 0.0;
    for (const auto& [value, w] : pairs) {
        if (!(value > 1e-6)) continue;
        sum += w * std::log10(value);
        weight += w;
    }
    return weight >= 1e-6 ? std::pow(10.0, sum / weight) : 0.0;
}

double ColumnPenaltyCrash::estimateInitialPenalty(const double* s) {
    const int n = numCols, m = numRows;
    std::vector<double> uB(size_t(n), 0.0), q(size_t(m), 0.0), vB(size_t(n), 0.0);
    for (int k = unrestrictedCount + signedCount; k < n; ++k) uB[size_t(k)] = upper[size_t(k)];
    scatterProducts(uB.data(), q.data());
    gatherProducts(q.data(), vB.data(), 0, n);

    std::vector<double> lR(size_t(m), 0.0), uR(size_t(m), 0.0), l1(size_t(m), 0.0), u1(size_t(m), 0.0);
    const double* ru = rowUpper();
    for (int i = 0; i < m; ++i) {
        const bool lf = !crashInfinite(rowLower[size_t(i)]), uf = !crashInfinite(ru[i]);
        if (lf && uf) {
            lR[size_t(i)] = rowLower[size_t(i)];
            uR[size_t(i)] = ru[i];
        } else if (lf) {
            l1[size_t(i)] = rowLower[size_t(i)];
        } else if (uf) {
            u1[size_t(i)] = ru[i];
        }
    }
    auto minusTransposed = [&](const double* v) {
        std::vector<double> out(size_t(n), 0.0);
        gatherProducts(v, out.data(), 0, n);
        return out;
    };
    const std::vector<double> pLR = minusTransposed(lR.data()), pUR = minusTransposed(uR.data());
    const std::vector<double> pL1 = minusTransposed(l1.data()), pU1 = minusTransposed(u1.data());
    const std::vector<double> pS = minusTransposed(s);

    const double* w = weights;
    const int bounds[4] = {0, unrestrictedCount, unrestrictedCount + signedCount, n};
    const int counts[3] = {unrestrictedCount, signedCount, twoSidedCount};
    double ratio[3], costPart[3];
    for (int g = 0; g < 3; ++g) {
        const int first = bounds[g], last = bounds[g + 1];
        const double c = rangeNorm(cost, first, last);
        const double sNorm = rangeNorm(pS, first, last);
        const double bNorm = rangeNorm(vB, first, last);
        const double lo = std::hypot(rangeNorm(pL1, first, last), rangeNorm(pLR, first, last));
        const double up = std::hypot(rangeNorm(pU1, first, last), rangeNorm(pUR, first, last));
        const double t = weightedLogAverage({{sNorm, w[0]}, {lo, w[1]}, {up, w[2]}});
        const double v = weightedLogAverage({{t, w[3]}, {bNorm, w[4] * (m + 100.0) / (n + 100.0)}});
        const double limit = std::pow(10.0, w[5]);
        ratio[g] = std::clamp((v + 1e-5) / (c + 1e-5), 1.0 / limit, limit);
        costPart[g] = counts[g] * std::clamp(c, 0.01, 1.0);
    }
    return std::pow(10.0, w[6]) *
           weightedLogAverage({{ratio[0], costPart[0]}, {ratio[1], costPart[1]}, {ratio[2], costPart[2]}});
}

double ColumnPenaltyCrash::estimatePenalty() {
    std::vector<double> s(size_t(numRows), 0.0);
    const double* ru = rowUpper();
    for (int i = 0; i < numRows; ++i) {
        const double lo = rowLower[size_t(i)], up = ru[i];
        s[size_t(i)] = lo > 0.0 ? lo : up < 0.0 ? up : 0.0;
    }
    return estimateInitialPenalty(s.data());
}

// ---------------------------------------------------------------------------------------------
// Sweeps

void ColumnPenaltyCrash::sweep(int maxSweeps, double* x, double* s, double mu, double& averageChange) {
    const int n = numCols;
    double* r = residual.data();
    const int firstTwoSided = unrestrictedCount + signedCount;
    int64_t changes = 0;
    auto stepOf = [&](int k) {
        const int start = colStart[size_t(k)];
        return (sparseDot(colLength[size_t(k)], values.data() + start, indices.data() + start, r) -
                mu * cost[size_t(k)]) /
               colNormSq[size_t(k)];
    };
    auto move = [&](int k, double h) {
        const int start = colStart[size_t(k)];
        x[k] += h;
        sparseAxpy(colLength[size_t(k)], values.data() + start, indices.data() + start, r, -h);
        ++changes;
    };
    for (int pass = 0; pass < maxSweeps; ++pass) {
        // A column without entries has no step; it stays at its shift.
        for (int k = 0; k < unrestrictedCount; ++k) {
            if (colNormSq[size_t(k)] == 0.0) continue;
            const double h = stepOf(k);
            if (h != 0.0) move(k, h);
        }
        for (int k = unrestrictedCount; k < firstTwoSided; ++k) {
            if (colNormSq[size_t(k)] == 0.0) continue;
            const double h = std::max(stepOf(k), -x[k]);
            if (h != 0.0) move(k, h);
        }
        projectSlacks(s, mu);
        for (int k = firstTwoSided; k < n; ++k) {
            if (colNormSq[size_t(k)] == 0.0) continue;
            const double h = stepOf(k);
            const double t = -x[k] > h ? -x[k] : std::min(upper[size_t(k)] - x[k], h);
            if (t != 0.0) move(k, t);
        }
    }
    if (maxSweeps > 0) averageChange += (double(changes) / n) / maxSweeps;
}

void ColumnPenaltyCrash::projectSlacks(double* s, double mu) {
    const double* ru = rowUpper();
    const double* rc = rowCost();
    double* r = residual.data();
    for (int i = 0; i < numRows; ++i) {
        const double t = s[i] - r[i] - mu * rc[i];
        if (t < rowLower[size_t(i)]) {
            s[i] = rowLower[size_t(i)];
            r[i] = rowLower[size_t(i)] - t;
        } else if (t > ru[i]) {
            s[i] = ru[i];
            r[i] = ru[i] - t;
        } else {
            s[i] = t;
            r[i] = 0.0;
        }
    }
}

void ColumnPenaltyCrash::updateMultipliers(double* y, const double* r, double mu) {
    axpy(numRows, r, y, multiplierStep / mu);
}

void ColumnPenaltyCrash::gatherProducts(const double* v, double* out, int first, int last) const {
    for (int k = first; k < last; ++k) {
        const int start = colStart[size_t(k)];
        out[k] -= sparseDot(colLength[size_t(k)], values.data() + start, indices.data() + start, v);
    }
}

void ColumnPenaltyCrash::scatterProducts(const double* x, double* out) const {
    for (int k = 0; k < numCols; ++k) {
        if (x[k] == 0.0) continue;
        const int start = colStart[size_t(k)];
        sparseAxpy(colLength[size_t(k)], values.data() + start, indices.data() + start, out, x[k]);
    }
}

double ColumnPenaltyCrash::measureDual(const double* x, const double* y, const double* d) const {
    const double tol = primalTolerance;
    const int firstTwoSided = unrestrictedCount + signedCount;
    double sum = 0.0;
    for (int k = 0; k < unrestrictedCount; ++k) sum += std::fabs(d[k]);
    for (int k = unrestrictedCount; k < firstTwoSided; ++k) {
        sum += std::max(0.0, -d[k]);
        if (x[k] > tol) sum += std::max(0.0, d[k]);
    }
    for (int k = firstTwoSided; k < numCols; ++k) {
        if (x[k] > tol) sum += std::max(0.0, d[k]);
        if (x[k] < upper[size_t(k)] - tol) sum += std::max(0.0, -d[k]);
    }
    const double* ru = rowUpper();
    for (int i = 0; i < numRows; ++i) {
        if (activity[size_t(i)] < ru[i] - tol) sum += std::max(0.0, -y[i]);
        if (activity[size_t(i)] > rowLower[size_t(i)] + tol) sum += std::max(0.0, y[i]);
    }
    return sum;
}

void ColumnPenaltyCrash::updateAndMeasure(double* x, double* s, double* y, double* d, double mu, bool refresh) {
    const int n = numCols, m = numRows;
    double* r = residual.data();
    if (refresh) {
        std::fill_n(activity.begin(), m, 0.0);
        scatterProducts(x, activity.data());
        axpyInto(m, activity.data(), s, -1.0, r);
    } else {
        for (int i = 0; i < m; ++i) {
            r[i] -= mu * y[i];
            activity[size_t(i)] = s[i] - r[i];
        }
    }
    updateMultipliers(y, r, mu);
    std::copy_n(savedCost.begin(), n, d);
    gatherProducts(y, d, 0, n);
    const double* ru = rowUpper();
    double p = 0.0;
    for (int i = 0; i < m; ++i)
        p += std::max(0.0, rowLower[size_t(i)] - activity[size_t(i)]) + std::max(0.0, activity[size_t(i)] - ru[i]);
    primalInfeasibility = p;
    dualInfeasibility = measureDual(x, y, d);
}

bool ColumnPenaltyCrash::shouldStop(int pass) {
    const double p = primalInfeasibility, d = dualInfeasibility, ref = referenceInfeasibility;
    const double pRel = p / (boundNorm + 1.0), dRel = d / (costNorm + 1.0), pRef = p / (ref + 1.0);
    if (pRel < stopPrimalRatio && dRel < stopDualRatio) return true;
    if (strategy >= 3) return false;
    if ((pass >= 51 && dRel > 6.5 * pRel) || (pass >= 41 && dRel > 100.0 * pRel) ||
        (pass >= 42 && pRel > 40.0 * dRel) || (pass >= 31 && dRel > 325.0 * pRel))
        return true;
    if (pass >= 21) {
        if (dRel > 800.0 * pRel) return true;
        if (pass <= 30 && dRel > 3000.0 * pRef && dRel > 100.0 && pRef > 0.001) return true;
    }
    if (pass >= 11 && pass <= 21 && p < 0.001 * ref && dRel < 1.2) return true;
    if (pass < 5) return false;
    return p > 1000.0 * std::max(ref, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Active set: the signed and two-sided columns that can still move, copied into compact
// arrays (signed part from position 0, two-sided part from signedCount).

void ColumnPenaltyCrash::appendActive(int k, const double* x) {
    const int len = colLength[size_t(k)];
    const ActiveSlot slot = claimActive(k < unrestrictedCount + signedCount, colStart[size_t(k)], len);
    const size_t pos = size_t(slot.position);
    activeOriginal[pos] = k;
    activeNormSq[pos] = colNormSq[size_t(k)];
    activeLength[pos] = len;
    activeStart[pos] = slot.entry;
    activeCost[pos] = cost[size_t(k)];
    activeUpper[pos] = upper[size_t(k)];
    activeX[pos] = x[k];
    activeFlag[size_t(k)] = 1;
}

void ColumnPenaltyCrash::gatherActiveProducts(double mu) {
    const double* r = residual.data();
    forEachActive([&](int pos) {
        const int start = activeStart[size_t(pos)];
        gradient[size_t(pos)] =
            activeCost[size_t(pos)] -
            sparseDot(activeLength[size_t(pos)], activeValues.data() + start, activeIndices.data() + start, r) / mu;
    });
}

void ColumnPenaltyCrash::buildActiveSet(const double* x, double mu, int mode, double tol, double drift) {
    const int n = numCols;
    const int firstTwoSided = unrestrictedCount + signedCount;
    const double* r = residual.data();
    auto wantsToMove = [&](int k, double g) {
        if (colNormSq[size_t(k)] == 0.0) return false;  // nothing to move without entries
        if (k < firstTwoSided) return x[k] > tol || g < 0.0;
        return (g < 0.0 && x[k] < upper[size_t(k)] - tol) || (g > 0.0 && x[k] > tol);
    };
    auto scoreOf = [&](int k, double g) {
        return colAbsSum[size_t(k)] > 0.0 ? std::fabs(g) / colAbsSum[size_t(k)] : DBL_MAX;
    };
    if (mode == 0) {
        std::fill_n(activeFlag.begin(), n, uint8_t(0));
        clearActive();
        for (int k = unrestrictedCount; k < n; ++k) {
            const int start = colStart[size_t(k)];
            const double g =
                savedCost[size_t(k)] -
                sparseDot(colLength[size_t(k)], values.data() + start, indices.data() + start, r) / mu;
            if (wantsToMove(k, g)) appendActive(k, x);
            else inactiveScore[size_t(k)] = scoreOf(k, g);
        }
    } else if (mode == 1) {
        gatherActiveProducts(mu);
        const int oldSigned = activeSignedCount, oldTwoSided = activeTwoSidedCount;
        clearActive();
        // New positions never pass old ones, so each member is read before it is overwritten.
        auto rebuild = [&](int first, int count) {
            for (int pos = first; pos < first + count; ++pos) {
                const int k = activeOriginal[size_t(pos)];
                const double g = gradient[size_t(pos)];
                if (wantsToMove(k, g)) {
                    appendActive(k, x);
                } else {
                    activeFlag[size_t(k)] = 0;
                    inactiveScore[size_t(k)] = scoreOf(k, g) + drift;
                }
            }
        };
        rebuild(0, oldSigned);
        rebuild(signedCount, oldTwoSided);
    } else {
        for (int k = unrestrictedCount; k < n; ++k)
            if (!activeFlag[size_t(k)] && colNormSq[size_t(k)] > 0.0 && inactiveScore[size_t(k)] < drift)
                appendActive(k, x);
    }
    activeTotal = activeSignedCount + activeTwoSidedCount;
}

void ColumnPenaltyCrash::sweepActive(int maxSweeps, double* x, double* s, double mu, double& averageChange,
                                     int firstSigned, int firstTwoSided) {
    const int n = numCols;
    const double tol = primalTolerance;
    double* r = residual.data();
    int64_t all = 0;
    int64_t best = -1;
    auto activeStep = [&](int pos) {
        const int start = activeStart[size_t(pos)];
        return (sparseDot(activeLength[size_t(pos)], activeValues.data() + start, activeIndices.data() + start, r) -
                mu * activeCost[size_t(pos)]) /
               activeNormSq[size_t(pos)];
    };
    auto moveActive = [&](int pos, double h) {
        const int start = activeStart[size_t(pos)];
        activeX[size_t(pos)] += h;
        sparseAxpy(activeLength[size_t(pos)], activeValues.data() + start, activeIndices.data() + start, r, -h);
    };
    for (int pass = 0; pass < maxSweeps; ++pass) {
        int64_t changes = 0;
        for (int k = 0; k < unrestrictedCount; ++k) {
            if (colNormSq[size_t(k)] == 0.0) continue;
            const int start = colStart[size_t(k)];
            const double h =
                (sparseDot(colLength[size_t(k)], values.data() + start, indices.data() + start, r) -
                 mu * cost[size_t(k)]) /
                colNormSq[size_t(k)];
            if (!(std::fabs(h) > tol)) continue;
            x[k] += h;
            sparseAxpy(colLength[size_t(k)], values.data() + start, indices.data() + start, r, -h);
            ++changes;
        }
        for (int pos = firstSigned; pos < activeSignedCount; ++pos) {
            const double h = std::max(activeStep(pos), -activeX[size_t(pos)]);
            if (!(std::fabs(h) > tol)) continue;
            moveActive(pos, h);
            ++changes;
        }
        projectSlacks(s, mu);
        for (int pos = signedCount + firstTwoSided; pos < signedCount + activeTwoSidedCount; ++pos) {
            const double h = activeStep(pos), xk = activeX[size_t(pos)];
            const double t = -xk > h ? -xk : std::min(activeUpper[size_t(pos)] - xk, h);
            if (!(std::fabs(t) > tol)) continue;
            moveActive(pos, t);
            ++changes;
        }
        all += changes;
        if (double(changes) / n < 1e-5) break;
        best = std::max(best, changes);
        if (double(changes) < 0.1 * double(best)) break;
    }
    if (maxSweeps > 0) averageChange += (double(all) / maxSweeps) / n;
}

void ColumnPenaltyCrash::copyActiveBack(double* x) const {
    forEachActive([&](int pos) { x[activeOriginal[size_t(pos)]] = activeX[size_t(pos)]; });
}

// ---------------------------------------------------------------------------------------------
// The pass loop

void ColumnPenaltyCrash::run(ModelResult& result, double& primalOut, double& dualOut) {
    if (!ready()) return;
    const int n = numCols, m = numRows;
    double* x = result.primal.data();
    double* s = x + n;
    double* d = result.dual.data();
    double* y = d + n;
    double* r = residual.data();

    computeNorms();
    perturb();
    initialize(x, s, y, d);
    double mu = estimateInitialPenalty(s);
    int sweeps = earlySweeps;
    double previous = 0.0, drift = 0.0;
    bool refresh = true;
    for (int pass = 1; pass <= maxPasses; ++pass) {
        const double a = previous;
        if (pass > earlyPassLimit) {
            if (a < 0.1 || strategy >= 5) sweeps = lateSweeps;
            else if (a > 0.5) sweeps = 16;
            else if (a > 0.4) sweeps = 17;
            else if (a > 0.3) sweeps = 18;
            else if (a > 0.2) sweeps = 20;
            else if (a > 0.1) sweeps = 25;
        } else {
            if (a < 0.15 || strategy >= 5) sweeps = earlySweeps;
            else if (a > 0.25) sweeps = 12;
            else if (a > 0.15) sweeps = 14;
        }
        axpy(m, y, r, mu);
        std::copy_n(residual.begin(), m, savedResidual.begin());

        double averageChange = 0.0;
        if (strategy >= 4 || pass <= 2 || a >= 0.15) {
            sweep(sweeps, x, s, mu, averageChange);
            drift += maxAbsDifference(m, r, savedResidual.data());
        } else {
            sweep(2, x, s, mu, averageChange);
            if (averageChange > 1e-5) {
                averageChange = 0.0;
                int mode = 1;
                if (100 * int64_t(activeTotal) < n || refresh) {
                    mode = 0;
                    drift = 0.0;
                }
                buildActiveSet(x, mu, mode, primalTolerance, drift);
                sweepActive(sweeps, x, s, mu, averageChange, 0, 0);
                const double first = maxAbsDifference(m, r, savedResidual.data());
                if (mu < 0.01) {
                    drift += first;
                    const int filledSigned = activeSignedCount, filledTwoSided = activeTwoSidedCount;
                    buildActiveSet(x, mu, 2, primalTolerance, drift);
                    sweepActive(sweeps, x, s, mu, averageChange, filledSigned, filledTwoSided);
                    const double second = maxAbsDifference(m, r, savedResidual.data());
                    drift += second - first;
                    copyActiveBack(x);
                } else {
                    copyActiveBack(x);
                    drift += first;
                }
            }
        }
        refresh = pass % refreshPeriod == 0;
        updateAndMeasure(x, s, y, d, mu, refresh);
        if (shouldStop(pass)) break;
        previous = averageChange;
        if (pass % refreshPeriod == 0 || previous < 1e-5) mu = std::max(mu * penaltyFactor, 1e-6);
    }
    writeSolution(x, y, s, d);
    primalOut = primalInfeasibility;
    dualOut = dualInfeasibility;
}

void ColumnPenaltyCrash::writeSolution(double* x, double* y, double* s, double* d) {
    const int n = numCols, m = numRows;
    const double* ru = rowUpper();
    if (signFix) {
        for (int i = 0; i < m; ++i) {
            const double lo = rowLower[size_t(i)], up = ru[i];
            if (!(std::fabs(up - lo) >= 1e-10)) continue;
            // A ranged row takes the sign of the side its activity is nearer to.
            const bool upperSide = up <= kProblemInfinity &&
                                   (lo < -kProblemInfinity || up - activity[size_t(i)] <= activity[size_t(i)] - lo);
            if (upperSide) y[i] = std::min(y[i], 0.0);
            else if (lo >= -kProblemInfinity) y[i] = std::max(y[i], 0.0);
        }
        std::copy_n(savedCost.begin(), n, d);
        gatherProducts(y, d, 0, n);
        dualInfeasibility = measureDual(x, y, d);
    }
    const double* offset = shift.data() + n;
    for (int i = 0; i < m; ++i) s[i] = offset[i] + activity[size_t(i)];
    // x' and d are in canonical order in the same arrays: go through copies.
    const std::vector<double> xc(x, x + n), dc(d, d + n);
    for (int k = 0; k < n; ++k) {
        const int j = problemIndex[size_t(k)];
        const bool flip = flipped[size_t(k)] != 0;
        x[j] = flip ? shift[size_t(k)] - xc[size_t(k)] : shift[size_t(k)] + xc[size_t(k)];
        d[j] = flip ? -dc[size_t(k)] : dc[size_t(k)];
    }
}

}  // namespace Tarvo
