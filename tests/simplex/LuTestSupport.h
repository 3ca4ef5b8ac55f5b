#pragma once
// Random bases, basis setups and test-only checks for the basis LU tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "simplex/lu/BasisFactor.h"

namespace lutest {

using namespace Tarvo;

// A problem with n = m structural columns; column j has a large entry in row rowOf[j] and
// a few small others, so every basis that takes, for each row, its slack or the column
// whose large entry lies there is nonsingular. Optionally the last `dense` columns are
// dense over the last `dense` rows.
struct RandomProblem {
    int m = 0;
    int n = 0;
    std::vector<int32_t> colStart;
    std::vector<int32_t> rowIndex;
    std::vector<double> values;
    std::vector<int> rowOf;
    std::vector<double> lower, upper;

    RandomProblem(int rows, int dense, uint32_t seed, int perColumn = 3) : m(rows), n(rows) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> small(-1.0, 1.0);
        std::uniform_int_distribution<int> anyRow(0, m - 1);
        rowOf.resize(n);
        for (int j = 0; j < n; ++j) rowOf[j] = j;
        std::shuffle(rowOf.begin(), rowOf.begin() + (n - dense), rng);
        colStart.push_back(0);
        for (int j = 0; j < n; ++j) {
            std::vector<std::pair<int, double>> entries;
            const bool denseColumn = j >= n - dense;
            if (denseColumn) {
                for (int i = m - dense; i < m; ++i)
                    entries.push_back({i, i == rowOf[j] ? 2.0 * dense : small(rng)});
            } else {
                entries.push_back({rowOf[j], 10.0 + small(rng)});
                for (int k = 0; k < perColumn; ++k) {
                    const int i = anyRow(rng);
                    bool seen = false;
                    for (auto& e : entries) seen |= e.first == i;
                    if (!seen) entries.push_back({i, small(rng)});
                }
            }
            std::sort(entries.begin(), entries.end());
            for (auto& e : entries) {
                rowIndex.push_back(e.first);
                values.push_back(e.second);
            }
            colStart.push_back(int32_t(rowIndex.size()));
        }
        lower.assign(n + m, 0.0);
        upper.assign(n + m, 10.0);
    }

    BasisProblemView view() const {
        BasisProblemView v;
        v.numCols = n;
        v.numRows = m;
        v.nonzeros = int64_t(values.size());
        v.colStart = colStart.data();
        v.rowIndex = rowIndex.data();
        v.values = values.data();
        v.lower = lower.data();
        v.upper = upper.data();
        return v;
    }

    // Column of variable var (slack of row i = n + i) as (row, value) pairs.
    std::vector<std::pair<int, double>> column(int var) const {
        std::vector<std::pair<int, double>> out;
        if (var >= n) {
            out.push_back({var - n, -1.0});
            return out;
        }
        for (int k = colStart[var]; k < colStart[var + 1]; ++k) out.push_back({rowIndex[k], values[k]});
        return out;
    }
};

// Solution arrays of a basis over a random problem.
struct BasisState {
    std::vector<uint8_t> status;
    std::vector<double> primal, dual;
    std::vector<int32_t> head;

    BasisState(const RandomProblem& p, double structuralShare, uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        status.assign(p.n + p.m, 3);
        primal.assign(p.n + p.m, 0.0);
        dual.assign(p.n + p.m, 0.0);
        head.assign(p.m, -1);
        std::vector<int> columnOfRow(p.m);
        for (int j = 0; j < p.n; ++j) columnOfRow[p.rowOf[j]] = j;
        for (int i = 0; i < p.m; ++i) {
            const int j = columnOfRow[i];
            const bool denseRow = p.colStart[j + 1] - p.colStart[j] > 8;
            if (denseRow || u(rng) < structuralShare)
                status[j] = 1;
            else
                status[p.n + i] = 1;
        }
    }
    BasisSolutionView view() {
        BasisSolutionView v;
        v.status = status.data();
        v.primal = primal.data();
        v.dual = dual.data();
        v.basisHead = head.data();
        return v;
    }
};

inline ParameterTable defaultParams() { return ParameterTable(); }

// A random problem, a basis over it and its factor.
struct Factored {
    RandomProblem problem;
    BasisState state;
    SimplexBasisFactor factor;
    UnpackedVector work;
    Factored(int m, int dense, double share, uint32_t seed)
        : problem(m, dense, seed), state(problem, share, seed + 1) {
        work.reserve(m + 10000);
    }
    int factorize(const ParameterTable& params, int repairs = 0, RunControl* control = nullptr) {
        BasisSolutionView view = state.view();
        return factorizeBasis(factor, work, problem.view(), view, params, control, repairs);
    }
};

// B̃ = L · diag(I, A_d) · U' rebuilt column by column in pivot-sequence space and compared
// with the basis columns; returns the largest absolute difference.
inline double reconstructionError(BasisFactor& f, const RandomProblem& p, const std::vector<int32_t>& head) {
    const int m = f.rowCount;
    const int d = f.denseSize;
    const int b = m - d;
    double worst = 0.0;
    std::vector<double> w(m), expect(m), tmp(d);
    for (int s = 0; s < m; ++s) {
        std::fill(w.begin(), w.end(), 0.0);
        // U' e_s: the diagonal pivot and the column's entries times the pivot.
        const double pivot = 1.0 / f.pivotReciprocal[s];
        w[s] = pivot;
        for (int k = f.uColumnStart[s]; k < f.uColumnStart[s] + f.uColumnLength[s]; ++k)
            w[f.uRowIndex[k]] += f.uValues[k] * pivot;
        if (d > 0) {
            // Multiply the block part by A_d = P^T L_d U_d.
            const double* a = f.denseBlockAligned;
            for (int i = 0; i < d; ++i) {
                double sum = 0.0;
                for (int j = i; j < d; ++j) sum += a[int64_t(j) * d + i] * w[b + j];
                tmp[i] = sum;
            }
            for (int i = d - 1; i >= 0; --i) {
                double sum = tmp[i];
                for (int j = 0; j < i; ++j) sum += a[int64_t(j) * d + i] * tmp[j];
                tmp[i] = sum;
            }
            for (int i = d - 1; i >= 0; --i) std::swap(tmp[i], tmp[f.denseRowPivots[i] - 1]);
            for (int i = 0; i < d; ++i) w[b + i] = tmp[i];
        }
        // Apply L = product of (I + l_s e_s^T), last eta first.
        for (int e = f.lFirstEta + f.lEtaCount - 1; e >= f.lFirstEta; --e) {
            const double z = w[e];
            if (z == 0.0) continue;
            for (int k = f.lEtaStart[e]; k < f.lEtaStart[e + 1]; ++k) w[f.lRowIndex[k]] += f.lValues[k] * z;
        }
        std::fill(expect.begin(), expect.end(), 0.0);
        const int var = head[f.sequenceToRow[s]];
        for (auto& [row, value] : p.column(var)) expect[f.permute[row]] = value;
        for (int i = 0; i < m; ++i) worst = std::max(worst, std::fabs(w[i] - expect[i]));
    }
    return worst;
}

// Largest |B x - b| over the rows, with B given by the basis head.
inline double ftranResidual(const RandomProblem& p, const std::vector<int32_t>& head, const std::vector<double>& x,
                            const std::vector<double>& rhs) {
    std::vector<double> bx(p.m, 0.0);
    for (int r = 0; r < p.m; ++r)
        for (auto& [row, value] : p.column(head[r])) bx[row] += value * x[r];
    double worst = 0.0;
    for (int i = 0; i < p.m; ++i) worst = std::max(worst, std::fabs(bx[i] - rhs[i]));
    return worst;
}

// Largest |B^T y - c| over the basis positions.
inline double btranResidual(const RandomProblem& p, const std::vector<int32_t>& head, const std::vector<double>& y,
                            const std::vector<double>& c) {
    double worst = 0.0;
    for (int r = 0; r < p.m; ++r) {
        double dot = 0.0;
        for (auto& [row, value] : p.column(head[r])) dot += value * y[row];
        worst = std::max(worst, std::fabs(dot - c[r]));
    }
    return worst;
}

// Dense copy of an unpacked vector, checking that every non-zero is listed exactly once.
inline std::vector<double> denseOf(const UnpackedVector& v, int m) {
    std::vector<double> out(m, 0.0);
    std::vector<int> seen(m, 0);
    for (int k = 0; k < v.count; ++k) {
        const int i = v.indices[k];
        EXPECT_TRUE(i >= 0 && i < m);
        EXPECT_EQ(seen[i], 0) << "position " << i << " listed twice";
        seen[i] = 1;
        out[i] = v.values[i];
    }
    for (int i = 0; i < m; ++i)
        if (!seen[i]) { EXPECT_EQ(v.values[i], 0.0) << "unlisted non-zero at " << i; }
    return out;
}

inline void fillUnpacked(UnpackedVector& v, const std::vector<double>& dense) {
    v.clear();
    for (int i = 0; i < int(dense.size()); ++i)
        if (dense[i] != 0.0) {
            v.indices[v.count++] = i;
            v.values[i] = dense[i];
        }
}

inline std::vector<double> randomSparse(int m, int nonzeros, std::mt19937& rng) {
    std::vector<double> out(m, 0.0);
    std::uniform_int_distribution<int> pos(0, m - 1);
    std::uniform_real_distribution<double> val(-5.0, 5.0);
    for (int k = 0; k < nonzeros; ++k) out[pos(rng)] = val(rng);
    return out;
}

inline bool workAreaClear(BasisFactor& f, int slot) {
    if (!f.hasWorkArea(slot)) return true;
    const WorkArea w = f.workArea(slot);
    for (int s = 0; s < f.rowSlotCapacity; ++s)
        if (w.bytes[s] != 0) return false;
    return true;
}

}  // namespace lutest
