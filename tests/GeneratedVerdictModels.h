#pragma once
// Small seeded linear and quadratic models that are infeasible or unbounded by construction,
// with the certificate the construction leaves (row multipliers, or a point and a ray), in the
// form the independent certificate checker reads. Bounds and sides of +-1e20 are infinite, as
// the interface reads them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CertificateChecker.h"

namespace verdictmodels {

constexpr double kInf = 1e20;

inline bool finite(double bound) { return std::fabs(bound) < kInf; }

struct GeneratedModel {
    std::string name;
    bool quadratic = false;
    bool infeasible = false;  // otherwise unbounded (and feasible)
    bool minimize = true;
    int n = 0, m = 0;
    std::vector<double> a;  // dense m x n, row-major
    std::vector<double> colLower, colUpper, rowLower, rowUpper;
    std::vector<double> cost;  // as given to the model (the sense applied)
    std::vector<double> q;     // dense n x n, as given (objective cᵀx + ½ xᵀQx); empty for an LP
    // The construction's certificate: multipliers (infeasible), or a point and a ray.
    std::vector<double> multipliers, point, ray;

    double at(int i, int j) const { return a[size_t(i) * size_t(n) + size_t(j)]; }
    // The cost and Q of the minimised form.
    double minCost(int j) const { return minimize ? cost[size_t(j)] : -cost[size_t(j)]; }
    double minQ(int i, int j) const { return minimize ? q[size_t(i) * n + j] : -q[size_t(i) * n + j]; }

    // Column-compressed matrix for Tvx_loadModel.
    void columnArrays(std::vector<int>& starts, std::vector<int>& rows, std::vector<double>& values) const {
        starts.assign(1, 0);
        rows.clear();
        values.clear();
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < m; ++i)
                if (at(i, j) != 0.0) {
                    rows.push_back(i);
                    values.push_back(at(i, j));
                }
            starts.push_back(int(rows.size()));
        }
    }
};

// The model in the independent checker's form (its minimised form, A and Q by columns).
inline certcheck::Model checkerModel(const GeneratedModel& g) {
    certcheck::Model c;
    c.n = g.n;
    c.m = g.m;
    for (int j = 0; j < g.n; ++j) {
        for (int i = 0; i < g.m; ++i)
            if (g.at(i, j) != 0.0) {
                c.rows.push_back(i);
                c.values.push_back(g.at(i, j));
            }
        c.starts.push_back(int(c.rows.size()));
        c.cost.push_back(g.minCost(j));
    }
    c.colLower = g.colLower;
    c.colUpper = g.colUpper;
    c.rowLower = g.rowLower;
    c.rowUpper = g.rowUpper;
    if (g.quadratic) {
        c.qStarts.push_back(0);
        for (int j = 0; j < g.n; ++j) {
            for (int i = 0; i < g.n; ++i)
                if (g.minQ(i, j) != 0.0) {
                    c.qRows.push_back(i);
                    c.qValues.push_back(g.minQ(i, j));
                }
            c.qStarts.push_back(int(c.qRows.size()));
        }
    }
    return c;
}

// ---- The generator -------------------------------------------------------------------------

namespace detail {

struct Draw {
    std::mt19937 twister;
    explicit Draw(uint32_t seed) : twister(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(twister); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(twister); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    // A nonzero weight of either sign, magnitude in [0.5, 2].
    double weight() { return (chance(0.5) ? 1.0 : -1.0) * uniform(0.5, 2.0); }
};

inline void randomMatrix(GeneratedModel& g, Draw& draw) {
    g.a.assign(size_t(g.m) * size_t(g.n), 0.0);
    for (int i = 0; i < g.m; ++i) {
        for (int j = 0; j < g.n; ++j)
            if (draw.chance(0.6)) g.a[size_t(i) * g.n + j] = std::round(draw.uniform(-3.0, 3.0) * 100.0) / 100.0;
        const int j = draw.integer(0, g.n - 1);
        if (g.at(i, j) == 0.0) g.a[size_t(i) * g.n + j] = draw.weight();
    }
}

// Q = Σ v vᵀ over n - 1 random vectors v, each made orthogonal to `keep` when it is given.
inline void randomSemidefinite(GeneratedModel& g, Draw& draw, const std::vector<double>* keep) {
    const int n = g.n;
    g.q.assign(size_t(n) * n, 0.0);
    double kk = 0.0;
    if (keep)
        for (double v : *keep) kk += v * v;
    for (int k = 0; k + 1 < n; ++k) {
        std::vector<double> v(static_cast<size_t>(n), 0.0);
        for (double& e : v) e = draw.uniform(-1.0, 1.0);
        if (keep) {
            double vk = 0.0;
            for (int j = 0; j < n; ++j) vk += v[j] * (*keep)[j];
            for (int j = 0; j < n; ++j) v[j] -= vk / kk * (*keep)[j];
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) g.q[size_t(i) * n + j] += v[i] * v[j];
    }
}

inline std::vector<double> rowProduct(const GeneratedModel& g, const std::vector<double>& x) {
    std::vector<double> r(size_t(g.m), 0.0);
    for (int i = 0; i < g.m; ++i)
        for (int j = 0; j < g.n; ++j) r[i] += g.at(i, j) * x[j];
    return r;
}

inline void applySense(GeneratedModel& g, Draw& draw) {
    g.minimize = draw.chance(0.6);
    if (g.minimize) return;
    for (double& c : g.cost) c = -c;
    for (double& e : g.q) e = -e;
}

}  // namespace detail

// Infeasible: multipliers y are drawn first; columns whose Aᵀy entry is made 0 may be free,
// the others get the finite bound their sign needs; the sides hold a point x̄, and then one
// row that y weighs is moved so that yᵀ(sides) exceeds the largest (Aᵀy)ᵀx by a margin.
inline GeneratedModel makeInfeasible(uint32_t seed, bool quadratic) {
    detail::Draw draw(seed);
    GeneratedModel g;
    g.quadratic = quadratic;
    g.infeasible = true;
    g.n = draw.integer(3, 7);
    g.m = draw.integer(2, 5);
    detail::randomMatrix(g, draw);
    std::vector<double> y(size_t(g.m), 0.0);
    for (int i = 0; i < g.m; ++i)
        if (draw.chance(0.7)) y[i] = draw.weight();
    const int lead = draw.integer(0, g.m - 1);
    if (y[lead] == 0.0) y[lead] = draw.weight();

    g.colLower.assign(g.n, -kInf);
    g.colUpper.assign(g.n, kInf);
    std::vector<double> xbar(size_t(g.n));
    for (int j = 0; j < g.n; ++j) {
        double w = 0.0;
        for (int i = 0; i < g.m; ++i) w += g.at(i, j) * y[i];
        if (draw.chance(0.3)) {  // a free column that y leaves out
            g.a[size_t(lead) * g.n + j] -= w / y[lead];
            xbar[j] = draw.uniform(-2.0, 2.0);
            continue;
        }
        const double l = draw.uniform(-5.0, 0.0), u = l + draw.uniform(1.0, 6.0);
        const bool oneSided = draw.chance(0.5);
        g.colLower[j] = (w < 0.0 || !oneSided) ? l : -kInf;
        g.colUpper[j] = (w > 0.0 || !oneSided) ? u : kInf;
        xbar[j] = finite(g.colLower[j]) && finite(g.colUpper[j]) ? draw.uniform(l, u)
                  : finite(g.colLower[j])                       ? l + draw.uniform(0.0, 2.0)
                                                                : u - draw.uniform(0.0, 2.0);
    }
    const std::vector<double> b = detail::rowProduct(g, xbar);
    g.rowLower.assign(g.m, -kInf);
    g.rowUpper.assign(g.m, kInf);
    for (int i = 0; i < g.m; ++i) {
        const double lo = b[i] - draw.uniform(0.0, 2.0), hi = b[i] + draw.uniform(0.0, 2.0);
        if (draw.chance(0.3)) {
            g.rowLower[i] = g.rowUpper[i] = b[i];
        } else {
            g.rowLower[i] = (y[i] > 0.0 || draw.chance(0.5)) ? lo : -kInf;
            g.rowUpper[i] = (y[i] < 0.0 || draw.chance(0.5)) ? hi : kInf;
            if (!finite(g.rowLower[i]) && !finite(g.rowUpper[i])) g.rowUpper[i] = hi;
        }
    }
    // Move the lead row until y's combination leaves no point.
    double low = 0.0, high = 0.0;
    for (int i = 0; i < g.m; ++i)
        if (y[i] != 0.0) low += y[i] * (y[i] > 0.0 ? g.rowLower[i] : g.rowUpper[i]);
    for (int j = 0; j < g.n; ++j) {
        double w = 0.0;
        for (int i = 0; i < g.m; ++i) w += g.at(i, j) * y[i];
        if (finite(g.colLower[j]) || finite(g.colUpper[j])) high += w > 0.0 ? w * g.colUpper[j] : w * g.colLower[j];
    }
    const double shift = (high - low + draw.uniform(0.5, 2.0)) / std::fabs(y[lead]);
    if (y[lead] > 0.0) {
        g.rowLower[lead] += shift;
        if (finite(g.rowUpper[lead])) g.rowUpper[lead] = std::max(g.rowUpper[lead] + shift, g.rowLower[lead]);
    } else {
        g.rowUpper[lead] -= shift;
        if (finite(g.rowLower[lead])) g.rowLower[lead] = std::min(g.rowLower[lead] - shift, g.rowUpper[lead]);
    }
    g.cost.resize(size_t(g.n));
    for (double& c : g.cost) c = draw.uniform(-3.0, 3.0);
    if (quadratic) detail::randomSemidefinite(g, draw, nullptr);
    detail::applySense(g, draw);
    g.multipliers = y;
    g.name = std::string(quadratic ? "qp" : "lp") + "-infeasible-" + std::to_string(seed);
    return g;
}

// Unbounded: a point x̄ and a ray d are drawn first; the bounds let d go from x̄, some rows are
// made orthogonal to d (they may be equalities), the others open toward A d; the cost falls
// along d and Q d = 0.
inline GeneratedModel makeUnbounded(uint32_t seed, bool quadratic) {
    detail::Draw draw(seed);
    GeneratedModel g;
    g.quadratic = quadratic;
    g.n = draw.integer(3, 7);
    g.m = draw.integer(2, 5);
    detail::randomMatrix(g, draw);
    std::vector<double> d(size_t(g.n), 0.0), xbar(size_t(g.n));
    std::vector<int> moving;
    for (int j = 0; j < g.n; ++j) {
        xbar[j] = draw.uniform(-3.0, 3.0);
        if (draw.chance(0.5)) {
            d[j] = draw.weight();
            moving.push_back(j);
        }
    }
    if (moving.empty()) {
        moving.push_back(draw.integer(0, g.n - 1));
        d[moving[0]] = draw.weight();
    }
    g.colLower.assign(g.n, -kInf);
    g.colUpper.assign(g.n, kInf);
    for (int j = 0; j < g.n; ++j) {
        const double below = xbar[j] - draw.uniform(0.0, 2.0), above = xbar[j] + draw.uniform(0.0, 2.0);
        if (d[j] > 0.0) {
            g.colLower[j] = draw.chance(0.7) ? below : -kInf;
        } else if (d[j] < 0.0) {
            g.colUpper[j] = draw.chance(0.7) ? above : kInf;
        } else {
            g.colLower[j] = draw.chance(0.7) ? below : -kInf;
            g.colUpper[j] = draw.chance(0.7) ? above : kInf;
        }
    }
    for (int i = 0; i < g.m; ++i) {
        if (!draw.chance(0.4)) continue;  // this row: orthogonal to d
        double r = 0.0;
        for (int j = 0; j < g.n; ++j) r += g.at(i, j) * d[j];
        const int j = moving[size_t(draw.integer(0, int(moving.size()) - 1))];
        g.a[size_t(i) * g.n + j] -= r / d[j];
    }
    const std::vector<double> b = detail::rowProduct(g, xbar), r = detail::rowProduct(g, d);
    g.rowLower.assign(g.m, -kInf);
    g.rowUpper.assign(g.m, kInf);
    for (int i = 0; i < g.m; ++i) {
        const double lo = b[i] - draw.uniform(0.0, 2.0), hi = b[i] + draw.uniform(0.0, 2.0);
        if (std::fabs(r[i]) < 1e-9) {
            if (draw.chance(0.4)) {
                g.rowLower[i] = g.rowUpper[i] = b[i];
            } else {
                g.rowLower[i] = draw.chance(0.7) ? lo : -kInf;
                g.rowUpper[i] = draw.chance(0.7) ? hi : kInf;
            }
        } else if (r[i] > 0.0) {
            g.rowLower[i] = draw.chance(0.8) ? lo : -kInf;
        } else {
            g.rowUpper[i] = draw.chance(0.8) ? hi : kInf;
        }
        if (!finite(g.rowLower[i]) && !finite(g.rowUpper[i])) (r[i] >= 0.0 ? g.rowLower[i] : g.rowUpper[i]) = r[i] >= 0.0 ? lo : hi;
    }
    g.cost.resize(size_t(g.n));
    for (double& c : g.cost) c = draw.uniform(-3.0, 3.0);
    double slope = 0.0, dd = 0.0;
    for (int j = 0; j < g.n; ++j) {
        slope += g.cost[j] * d[j];
        dd += d[j] * d[j];
    }
    const double fall = draw.uniform(0.5, 2.0);
    for (int j = 0; j < g.n; ++j) g.cost[j] -= (slope + fall) / dd * d[j];
    if (quadratic) detail::randomSemidefinite(g, draw, &d);
    detail::applySense(g, draw);
    g.point = xbar;
    g.ray = d;
    g.name = std::string(quadratic ? "qp" : "lp") + "-unbounded-" + std::to_string(seed);
    return g;
}

namespace detail {

// Appends row `values` with the given sides to the model.
inline void appendRow(GeneratedModel& g, const std::vector<double>& values, double lower, double upper) {
    std::vector<double> a;
    for (int i = 0; i < g.m; ++i) a.insert(a.end(), g.a.begin() + size_t(i) * g.n, g.a.begin() + size_t(i + 1) * g.n);
    a.insert(a.end(), values.begin(), values.end());
    g.a = std::move(a);
    g.rowLower.push_back(lower);
    g.rowUpper.push_back(upper);
    ++g.m;
}

inline std::vector<double> rowOf(const GeneratedModel& g, int i) {
    return std::vector<double>(g.a.begin() + size_t(i) * g.n, g.a.begin() + size_t(i + 1) * g.n);
}

}  // namespace detail

// An infeasible LP of makeInfeasible made degenerate: the rows its multipliers leave out
// become equalities at one of their sides, and its most weighed row comes three times more,
// as it is and scaled by 1e3 and by 1e-3, so that many bases describe the same vertex and rows
// are parallel. Its multipliers, extended by zeros, still show it infeasible.
inline GeneratedModel makeDegenerateInfeasible(uint32_t seed) {
    GeneratedModel g = makeInfeasible(seed, false);
    const int m = g.m;
    for (int i = 0; i < m; ++i)
        if (g.multipliers[size_t(i)] == 0.0) {
            const double side = finite(g.rowLower[i]) ? g.rowLower[i] : g.rowUpper[i];
            g.rowLower[i] = g.rowUpper[i] = side;
        }
    int lead = 0;
    for (int i = 0; i < m; ++i)
        if (std::fabs(g.multipliers[size_t(i)]) > std::fabs(g.multipliers[size_t(lead)])) lead = i;
    detail::appendRow(g, detail::rowOf(g, lead), g.rowLower[lead], g.rowUpper[lead]);
    for (double scale : {1e3, 1e-3}) {
        std::vector<double> row = detail::rowOf(g, lead);
        for (double& v : row) v *= scale;
        detail::appendRow(g, row, finite(g.rowLower[lead]) ? g.rowLower[lead] * scale : -kInf,
                          finite(g.rowUpper[lead]) ? g.rowUpper[lead] * scale : kInf);
    }
    g.multipliers.resize(size_t(g.m), 0.0);
    g.name = "lp-infeasible-degenerate-" + std::to_string(seed);
    return g;
}

// An unbounded LP of makeUnbounded made degenerate: every bound of a column the ray leaves at
// rest and every side the ray moves away from pass through the point, one row comes twice and
// the sum of two rows is a row as well (its sides through the point, open where the ray goes),
// one side 1e-9 from the point. The point and the ray still show it unbounded.
inline GeneratedModel makeDegenerateUnbounded(uint32_t seed) {
    GeneratedModel g = makeUnbounded(seed, false);
    const std::vector<double> b = detail::rowProduct(g, g.point), r = detail::rowProduct(g, g.ray);
    for (int j = 0; j < g.n; ++j) {
        if (finite(g.colLower[j])) g.colLower[j] = g.ray[j] >= 0.0 ? g.point[j] : g.colLower[j];
        if (finite(g.colUpper[j])) g.colUpper[j] = g.ray[j] <= 0.0 ? g.point[j] : g.colUpper[j];
    }
    auto sides = [](double activity, double along, double& lower, double& upper) {
        if (std::fabs(along) < 1e-9) lower = upper = activity;
        else if (along > 0.0) lower = activity, upper = kInf;
        else lower = -kInf, upper = activity;
    };
    for (int i = 0; i < g.m; ++i) sides(b[i], r[i], g.rowLower[i], g.rowUpper[i]);
    if (finite(g.rowLower[0]) && !finite(g.rowUpper[0])) g.rowLower[0] -= 1e-9;
    const int m = g.m;
    detail::appendRow(g, detail::rowOf(g, m - 1), g.rowLower[m - 1], g.rowUpper[m - 1]);
    std::vector<double> sum = detail::rowOf(g, 0);
    const std::vector<double> second = detail::rowOf(g, 1);
    for (int j = 0; j < g.n; ++j) sum[j] += second[j];
    double lower = 0.0, upper = 0.0;
    sides(b[0] + b[1], r[0] + r[1], lower, upper);
    detail::appendRow(g, sum, lower, upper);
    g.name = "lp-unbounded-degenerate-" + std::to_string(seed);
    return g;
}

// `perKind` models of each of the four kinds (infeasible and unbounded, LP and QP), seeds
// from `firstSeed` on.
inline std::vector<GeneratedModel> generatedModels(int perKind, uint32_t firstSeed = 1) {
    std::vector<GeneratedModel> models;
    for (int k = 0; k < perKind; ++k) {
        const uint32_t seed = firstSeed + uint32_t(k);
        models.push_back(makeInfeasible(seed, false));
        models.push_back(makeUnbounded(seed, false));
        models.push_back(makeInfeasible(seed, true));
        models.push_back(makeUnbounded(seed, true));
    }
    return models;
}

}  // namespace verdictmodels
