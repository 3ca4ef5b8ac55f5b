// Second-order cone programs with known optima, for the tests and the benchmarks: a builder of
// conic problem data, seeded families whose optima come in closed form or are planted through
// the optimality conditions, and the check of a point against the rows and cones of the data.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "model/ProblemData.h"

namespace conicfamilies {

using Tarvo::ColumnCone;
namespace ConeKind = Tarvo::ConeKind;
using Tarvo::ConicProblemData;

constexpr double kInf = std::numeric_limits<double>::max();

// A conic model assembled column by column.
struct ConicBuilder {
    std::vector<double> cost, lower, upper, rowLower, rowUpper;
    std::vector<std::vector<std::pair<int32_t, double>>> columns;
    std::vector<ColumnCone> cones;

    int32_t column(double c, double lo, double up, ColumnCone cone = {}) {
        cost.push_back(c);
        lower.push_back(lo);
        upper.push_back(up);
        columns.emplace_back();
        cones.push_back(cone);
        return int32_t(cost.size()) - 1;
    }
    // A cone of the kind over fresh free columns: the heads first (one or two), then members.
    std::vector<int32_t> cone(int32_t kind, int32_t id, int32_t size) {
        std::vector<int32_t> cols;
        const int32_t heads = kind == ConeKind::Quadratic ? 1 : 2;
        for (int32_t k = 0; k < size; ++k)
            cols.push_back(column(0.0, -kInf, kInf, ColumnCone{kind, id, k < heads ? 0 : 1, 3}));
        return cols;
    }
    int32_t row(double lo, double up, const std::vector<std::pair<int32_t, double>>& entries) {
        const int32_t r = int32_t(rowLower.size());
        rowLower.push_back(lo);
        rowUpper.push_back(up);
        for (const auto& [j, v] : entries) columns[size_t(j)].emplace_back(r, v);
        return r;
    }
    std::unique_ptr<ConicProblemData> build() const {
        std::vector<int32_t> starts{0}, rows;
        std::vector<double> values;
        for (const auto& col : columns) {
            for (const auto& [r, v] : col) rows.push_back(r), values.push_back(v);
            starts.push_back(int32_t(rows.size()));
        }
        return std::make_unique<ConicProblemData>(int32_t(cost.size()), int32_t(rowLower.size()), cost.data(),
                                                  upper.data(), lower.data(), rowUpper.data(), rowLower.data(),
                                                  int32_t(values.size()), values.data(), starts.data(), rows.data(),
                                                  0.0, cones.data());
    }
};

// A seeded generator of uniform values in [lo, hi).
struct Uniform {
    explicit Uniform(uint32_t seed) : state(seed) {}
    double operator()(double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(state >> 8) / double(1u << 24);
    }
    uint32_t state;
};

// The largest violation of the point: bounds and rows against their sides (relative to
// max(1, |side|)), quadratic cones as head − ‖members‖, rotated cones through their heads and
// 2·t·v − ‖members‖² (relative to max(1, ‖members‖²)); the objective cᵀx goes to *objective.
inline double conicViolation(const ConicProblemData& p, const std::vector<double>& x, double* objective) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<double> ax(static_cast<size_t>(m), 0.0);
    double worst = 0.0, obj = 0.0;
    auto outside = [&](double v, double lo, double up) {
        if (v < lo) worst = std::max(worst, (lo - v) / std::max(1.0, std::fabs(lo)));
        if (v > up) worst = std::max(worst, (v - up) / std::max(1.0, std::fabs(up)));
    };
    for (int32_t j = 0; j < n; ++j) {
        obj += p.objective()[j] * x[size_t(j)];
        outside(x[size_t(j)], p.lower()[j], p.upper()[j]);
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            ax[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) outside(ax[size_t(i)], p.lower()[n + i], p.upper()[n + i]);
    int32_t count = 0;
    std::vector<int32_t> starts, members, kinds;
    p.collectCones(count, starts, members, kinds);
    for (int32_t c = 0; c < count; ++c) {
        const int32_t* mem = members.data() + starts[size_t(c)];
        const int32_t size = starts[size_t(c) + 1] - starts[size_t(c)];
        const bool rotated = kinds[size_t(c)] != ConeKind::Quadratic;
        double tail = 0.0;
        for (int32_t k = rotated ? 2 : 1; k < size; ++k) tail += x[size_t(mem[k])] * x[size_t(mem[k])];
        const double h0 = x[size_t(mem[0])];
        if (!rotated) {
            worst = std::max(worst, (std::sqrt(tail) - h0) / std::max(1.0, std::fabs(h0)));
        } else {
            const double h1 = x[size_t(mem[1])];
            worst = std::max({worst, -h0, -h1, (tail - 2.0 * h0 * h1) / std::max(1.0, tail)});
        }
    }
    if (objective) *objective = obj;
    return worst;
}

// x of the dense system K x = r (K s × s, row-major), by Gaussian elimination with pivoting.
inline std::vector<double> solveDense(std::vector<double> K, std::vector<double> r) {
    const size_t s = r.size();
    for (size_t c = 0; c < s; ++c) {
        size_t piv = c;
        for (size_t i = c + 1; i < s; ++i)
            if (std::fabs(K[i * s + c]) > std::fabs(K[piv * s + c])) piv = i;
        for (size_t j = 0; j < s; ++j) std::swap(K[c * s + j], K[piv * s + j]);
        std::swap(r[c], r[piv]);
        for (size_t i = c + 1; i < s; ++i) {
            const double f = K[i * s + c] / K[c * s + c];
            if (f == 0.0) continue;
            for (size_t j = c; j < s; ++j) K[i * s + j] -= f * K[c * s + j];
            r[i] -= f * r[c];
        }
    }
    std::vector<double> x(s);
    for (size_t c = s; c-- > 0;) {
        double v = r[c];
        for (size_t j = c + 1; j < s; ++j) v -= K[c * s + j] * x[j];
        x[c] = v / K[c * s + c];
    }
    return x;
}

// min ‖A x − b‖ (rows × columns, a share `density` of A random, plus 1 on a diagonal) with
// x ≥ xLower: the
// cone (t, r) with r − A x = −b. The optimum from the normal equations when x is free, NaN
// otherwise (the bound may be active).
inline double leastSquares(ConicBuilder& b, int32_t rows, int32_t columns, uint32_t seed, double xLower = -kInf,
                           double density = 0.3) {
    Uniform u(seed);
    std::vector<double> A(static_cast<size_t>(rows) * static_cast<size_t>(columns)), rhs(static_cast<size_t>(rows));
    for (double& a : A) a = u(0.0, 1.0) < density ? u(-1.0, 1.0) : 0.0;
    for (int32_t i = 0; i < rows; ++i) A[size_t(i) * columns + size_t(i % columns)] += 1.0;
    for (double& v : rhs) v = u(-2.0, 2.0);
    std::vector<int32_t> x;
    for (int32_t j = 0; j < columns; ++j) x.push_back(b.column(0.0, xLower, kInf));
    const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, 0, rows + 1);
    b.cost[size_t(cone[0])] = 1.0;
    for (int32_t i = 0; i < rows; ++i) {
        std::vector<std::pair<int32_t, double>> entries{{cone[size_t(i) + 1], 1.0}};
        for (int32_t j = 0; j < columns; ++j)
            if (A[size_t(i) * columns + size_t(j)] != 0.0) entries.emplace_back(x[size_t(j)], -A[size_t(i) * columns + size_t(j)]);
        b.row(-rhs[size_t(i)], -rhs[size_t(i)], entries);
    }
    if (xLower > -kInf) return std::nan("");
    std::vector<double> K(static_cast<size_t>(columns) * static_cast<size_t>(columns), 0.0), g(static_cast<size_t>(columns), 0.0);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            const double aij = A[size_t(i) * columns + size_t(j)];
            if (aij == 0.0) continue;
            g[size_t(j)] += aij * rhs[size_t(i)];
            for (int32_t k = 0; k < columns; ++k) K[size_t(j) * columns + size_t(k)] += aij * A[size_t(i) * columns + size_t(k)];
        }
    const std::vector<double> xs = solveDense(K, g);
    double sum = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
        double r = -rhs[size_t(i)];
        for (int32_t j = 0; j < columns; ++j) r += A[size_t(i) * columns + size_t(j)] * xs[size_t(j)];
        sum += r * r;
    }
    return std::sqrt(sum);
}

// min t with 2 t v ≥ ‖x‖², v = 1 (a bound), Σx = 1 over the n members: t = 1/(2n).
inline double rotatedEvenSplit(ConicBuilder& b, int32_t n) {
    const std::vector<int32_t> c = b.cone(ConeKind::RotatedQuadratic, 0, n + 2);
    b.cost[size_t(c[0])] = 1.0;
    b.lower[size_t(c[1])] = b.upper[size_t(c[1])] = 1.0;
    std::vector<std::pair<int32_t, double>> sum;
    for (int32_t k = 0; k < n; ++k) sum.emplace_back(c[size_t(k) + 2], 1.0);
    b.row(1.0, 1.0, sum);
    return 1.0 / (2.0 * n);
}

// min Σ t_i over n rotated cones 2 t_i v_i ≥ x_i², v_i = 1 (a bound), Σx = 1: x_i = 1/n and
// the optimum 1/(2n).
inline double manyRotatedCones(ConicBuilder& b, int32_t n) {
    std::vector<std::pair<int32_t, double>> sum;
    for (int32_t i = 0; i < n; ++i) {
        const std::vector<int32_t> c = b.cone(ConeKind::RotatedQuadratic, i, 3);
        b.cost[size_t(c[0])] = 1.0;
        b.lower[size_t(c[1])] = b.upper[size_t(c[1])] = 1.0;
        sum.emplace_back(c[2], 1.0);
    }
    b.row(1.0, 1.0, sum);
    return 1.0 / (2.0 * n);
}

// A robust LP: min cᵀx over free x with rows a_iᵀx + ‖P_i x‖ ≤ b_i (a_i and P_i sparse, k
// rows in P_i), written as t_i + a_iᵀx = b_i, u_i − P_i x = 0, (t_i, u_i) in a quadratic
// cone. Planted: x*, the first 70 % of the rows active with a dual σ_i (1, −u_i/‖u_i‖) on the
// opposite ray of (t_i, u_i), the others slack by 0.5; c from the dual equations, optimum cᵀx*.
inline double robustLp(ConicBuilder& b, int32_t n, int32_t rowsCount, int32_t k, uint32_t seed) {
    Uniform u(seed);
    // About 12 entries in a_i and 6 in each row of P_i (all of a_i, half of P_i when n is small).
    const double aDensity = std::min(1.0, 12.0 / n), pDensity = std::min(0.5, 6.0 / n);
    std::vector<double> xs(static_cast<size_t>(n)), c(static_cast<size_t>(n), 0.0);
    for (double& v : xs) v = u(-1.0, 1.0);
    std::vector<int32_t> x;
    for (int32_t j = 0; j < n; ++j) x.push_back(b.column(0.0, -kInf, kInf));
    for (int32_t i = 0; i < rowsCount; ++i) {
        std::vector<double> a(static_cast<size_t>(n)), P(static_cast<size_t>(k) * static_cast<size_t>(n)), ui(static_cast<size_t>(k), 0.0);
        for (double& v : a) v = u(0.0, 1.0) < aDensity ? u(-1.0, 1.0) : 0.0;
        for (double& v : P) v = u(0.0, 1.0) < pDensity ? u(-1.0, 1.0) : 0.0;
        double ax = 0.0, norm = 0.0;
        for (int32_t j = 0; j < n; ++j) ax += a[size_t(j)] * xs[size_t(j)];
        for (int32_t r = 0; r < k; ++r) {
            for (int32_t j = 0; j < n; ++j) ui[size_t(r)] += P[size_t(r) * n + size_t(j)] * xs[size_t(j)];
            norm += ui[size_t(r)] * ui[size_t(r)];
        }
        norm = std::sqrt(norm);
        const bool active = 10 * i < 7 * rowsCount && norm > 0.0;
        const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, i, k + 1);
        std::vector<std::pair<int32_t, double>> head{{cone[0], 1.0}};
        for (int32_t j = 0; j < n; ++j)
            if (a[size_t(j)] != 0.0) head.emplace_back(x[size_t(j)], a[size_t(j)]);
        const double side = ax + norm + (active ? 0.0 : 0.5);
        b.row(side, side, head);
        for (int32_t r = 0; r < k; ++r) {
            std::vector<std::pair<int32_t, double>> entries{{cone[size_t(r) + 1], 1.0}};
            for (int32_t j = 0; j < n; ++j)
                if (P[size_t(r) * n + size_t(j)] != 0.0) entries.emplace_back(x[size_t(j)], -P[size_t(r) * n + size_t(j)]);
            b.row(0.0, 0.0, entries);
        }
        if (!active) continue;
        // y_t = −σ, y_u = σ u/‖u‖; the reduced costs of x vanish: c = y_t a − Pᵀ y_u.
        const double sigma = u(0.5, 2.0);
        for (int32_t j = 0; j < n; ++j) {
            c[size_t(j)] -= sigma * a[size_t(j)];
            for (int32_t r = 0; r < k; ++r) c[size_t(j)] -= P[size_t(r) * n + size_t(j)] * sigma * ui[size_t(r)] / norm;
        }
    }
    double optimum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        b.cost[size_t(x[size_t(j)])] = c[size_t(j)];
        optimum += c[size_t(j)] * xs[size_t(j)];
    }
    return optimum;
}

// A portfolio: min −μᵀx over x ≥ 0 with Σx = 1 and the risk ‖F x‖ ≤ s (F k × n, the head of
// the risk cone fixed at s). Planted: x* with every fourth weight 0, s = ‖F x*‖, a budget dual
// y0 = −0.7, a cone dual σ (1, −u/‖u‖) with σ = 1.3 and reduced costs in [0.1, 1) at the zero
// weights; μ follows, the optimum is −μᵀx*.
inline double portfolio(ConicBuilder& b, int32_t n, int32_t k, uint32_t seed) {
    Uniform u(seed);
    std::vector<double> xs(static_cast<size_t>(n)), F(static_cast<size_t>(k) * static_cast<size_t>(n)), uf(static_cast<size_t>(k), 0.0);
    double total = 0.0;
    for (int32_t j = 0; j < n; ++j) xs[size_t(j)] = j % 4 == 3 ? 0.0 : u(0.2, 1.0), total += xs[size_t(j)];
    for (double& v : xs) v /= total;
    for (double& v : F) v = u(-1.0, 1.0);
    double norm = 0.0;
    for (int32_t r = 0; r < k; ++r) {
        for (int32_t j = 0; j < n; ++j) uf[size_t(r)] += F[size_t(r) * n + size_t(j)] * xs[size_t(j)];
        norm += uf[size_t(r)] * uf[size_t(r)];
    }
    norm = std::sqrt(norm);
    std::vector<int32_t> x;
    for (int32_t j = 0; j < n; ++j) x.push_back(b.column(0.0, 0.0, kInf));
    const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, 0, k + 1);
    b.lower[size_t(cone[0])] = b.upper[size_t(cone[0])] = norm;
    std::vector<std::pair<int32_t, double>> budget;
    for (int32_t j = 0; j < n; ++j) budget.emplace_back(x[size_t(j)], 1.0);
    b.row(1.0, 1.0, budget);
    for (int32_t r = 0; r < k; ++r) {
        std::vector<std::pair<int32_t, double>> entries{{cone[size_t(r) + 1], 1.0}};
        for (int32_t j = 0; j < n; ++j) entries.emplace_back(x[size_t(j)], -F[size_t(r) * n + size_t(j)]);
        b.row(0.0, 0.0, entries);
    }
    // The reduced cost of x_j is c_j − y0 + (Fᵀ y_u)_j with y_u = σ u/‖u‖: 0 where x*_j > 0.
    const double y0 = -0.7, sigma = 1.3;
    double optimum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double fy = 0.0;
        for (int32_t r = 0; r < k; ++r) fy += F[size_t(r) * n + size_t(j)] * sigma * uf[size_t(r)] / norm;
        const double reduced = xs[size_t(j)] > 0.0 ? 0.0 : u(0.1, 1.0);
        b.cost[size_t(x[size_t(j)])] = reduced + y0 - fy;
        optimum += b.cost[size_t(x[size_t(j)])] * xs[size_t(j)];
    }
    return optimum;
}

}  // namespace conicfamilies
