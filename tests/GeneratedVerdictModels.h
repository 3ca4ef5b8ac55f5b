#pragma once
// Small seeded linear and quadratic models that are infeasible or unbounded by construction,
// with the certificate the construction leaves (row multipliers, or a point and a ray) in the
// form the independent certificate checker reads, and convex QPs with Q = LᵀL and a planted
// optimum (a point and multipliers that meet the optimality conditions) with the measure of
// answers on the model's own data, computed here and not by the library. Bounds and sides of
// +-1e20 are infinite, as the interface reads them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "tarvex.h"

namespace verdictmodels {

constexpr double kInf = 1e20;

inline bool finite(double bound) { return std::fabs(bound) < kInf; }

struct GeneratedModel {
    std::string name;
    bool quadratic = false;
    bool infeasible = false;  // unbounded (and feasible) when none of these is set
    bool optimal = false;     // a planted optimum
    bool bounded = false;     // feasible with an optimum, not planted (the tolerance edge families)
    bool minimize = true;
    int n = 0, m = 0;
    std::vector<double> a;  // dense m x n, row-major
    std::vector<double> colLower, colUpper, rowLower, rowUpper;
    std::vector<double> cost;  // as given to the model (the sense applied)
    std::vector<double> q;     // dense n x n, as given (objective cᵀx + ½ xᵀQx); empty for an LP
    // The construction's certificate: multipliers (infeasible), or a point and a ray.
    std::vector<double> multipliers, point, ray;
    // A planted optimum: the point, the row duals and reduced costs (signs as the interface
    // reports them for the model's sense) and the objective value in the model's sense.
    std::vector<double> solution, rowDuals, reducedCosts;
    double optimum = 0.0;
    // A feasible model's optimum known exactly (NaN where it is not stated), and whether a
    // solve may end SUB-OPTIMAL there (a cost far below the dual tolerance that no run prices).
    double knownOptimum = NAN;
    bool mayEndSubOptimal = false;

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

// Loads the model into a handle through the interface (Q's entries of both triangles). 0 or the
// first failing call's code.
inline TvxResult loadModel(Tvx_Mdl* model, const GeneratedModel& g) {
    std::vector<int> starts, rows;
    std::vector<double> values;
    g.columnArrays(starts, rows, values);
    TvxResult code = Tvx_loadModel(model, g.n, g.m, starts.data(), rows.data(), values.data(), g.colLower.data(),
                                   g.colUpper.data(), g.cost.data(), nullptr, 0.0, g.minimize ? 1 : 0,
                                   g.rowLower.data(), g.rowUpper.data(), nullptr, nullptr);
    if (code != 0 || !g.quadratic) return code;
    std::vector<int> is, js;
    std::vector<double> qs;
    for (int i = 0; i < g.n; ++i)
        for (int j = 0; j < g.n; ++j)
            if (g.q[size_t(i) * g.n + j] != 0.0) {
                is.push_back(i);
                js.push_back(j);
                qs.push_back(g.q[size_t(i) * g.n + j]);
            }
    return Tvx_setQuadraticElements(model, int(is.size()), is.data(), js.data(), qs.data());
}

// ---- Measures on the model's own data ------------------------------------------------------

// The model in the independent checker's form (its minimised form, A and Q by columns).
inline certcheck::Model checkerModel(const GeneratedModel& g) {
    certcheck::Model c;
    c.n = g.n;
    c.m = g.m;
    g.columnArrays(c.starts, c.rows, c.values);
    for (int j = 0; j < g.n; ++j) c.cost.push_back(g.minCost(j));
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

// Largest violation of a bound or side by x, relative to 1 + the size of the bound.
inline double pointViolation(const GeneratedModel& g, const std::vector<double>& x) {
    if (x.size() < size_t(g.n)) return 1e300;
    double worst = 0.0;
    auto within = [&](double v, double l, double u) {
        if (finite(l)) worst = std::max(worst, (l - v) / (1.0 + std::fabs(l)));
        if (finite(u)) worst = std::max(worst, (v - u) / (1.0 + std::fabs(u)));
        if (std::isnan(v)) worst = 1e300;
    };
    for (int j = 0; j < g.n; ++j) within(x[j], g.colLower[j], g.colUpper[j]);
    for (int i = 0; i < g.m; ++i) {
        double r = 0.0;
        for (int j = 0; j < g.n; ++j) r += g.at(i, j) * x[j];
        within(r, g.rowLower[i], g.rowUpper[i]);
    }
    return worst;
}

// How far an answer (x, row duals y, reduced costs z, signs as the interface reports them) is
// from optimal, each figure relative: `primal` as pointViolation; `stationarity` the largest
// |c + Q x - Aᵀy - z| relative to 1 + the largest |c + Q x|; `dualSign` a multiplier that
// pushes against an infinite bound or side, on the same scale; `complementarity` a multiplier
// times the distance to the bound or side it pushes toward, relative to (1 + the largest
// |c + Q x|)(1 + the largest |x|), fixed columns and equality rows left out.
struct Shortfall {
    double primal = 0.0, stationarity = 0.0, dualSign = 0.0, complementarity = 0.0;
    double worst() const {
        for (double v : {primal, stationarity, dualSign, complementarity})
            if (std::isnan(v)) return v;
        return std::max(std::max(primal, stationarity), std::max(dualSign, complementarity));
    }
};

inline Shortfall optimalityShortfall(const GeneratedModel& g, const std::vector<double>& x,
                                     const std::vector<double>& yIn, const std::vector<double>& zIn) {
    Shortfall s;
    if (x.size() < size_t(g.n) || yIn.size() < size_t(g.m) || zIn.size() < size_t(g.n)) {
        s.primal = 1e300;
        return s;
    }
    s.primal = pointViolation(g, x);
    const double sense = g.minimize ? 1.0 : -1.0;
    std::vector<double> y(yIn.begin(), yIn.begin() + g.m), z(zIn.begin(), zIn.begin() + g.n);
    for (double& v : y) v *= sense;
    for (double& v : z) v *= sense;
    std::vector<double> gradient(size_t(g.n)), activity(size_t(g.m), 0.0);
    double gradientScale = 0.0, valueScale = 0.0;
    for (int j = 0; j < g.n; ++j) {
        double v = g.minCost(j);
        if (g.quadratic)
            for (int k = 0; k < g.n; ++k) v += g.minQ(j, k) * x[k];
        gradient[j] = v;
        gradientScale = std::max(gradientScale, std::fabs(v));
        valueScale = std::max(valueScale, std::fabs(x[j]));
    }
    gradientScale += 1.0;
    valueScale += 1.0;
    for (int i = 0; i < g.m; ++i)
        for (int j = 0; j < g.n; ++j) activity[i] += g.at(i, j) * x[j];
    // A multiplier d on an entry at value v with sides [lo, hi]: d > 0 pushes toward lo.
    auto judge = [&](double d, double v, double lo, double hi) {
        if (lo == hi || d == 0.0) return;
        const double side = d > 0.0 ? lo : hi;
        if (!finite(side)) s.dualSign = std::max(s.dualSign, std::fabs(d) / gradientScale);
        else s.complementarity = std::max(s.complementarity, std::fabs(d) * std::fabs(v - side) / (gradientScale * valueScale));
    };
    for (int j = 0; j < g.n; ++j) {
        double r = gradient[j] - z[j];
        for (int i = 0; i < g.m; ++i) r -= g.at(i, j) * y[i];
        s.stationarity = std::max(s.stationarity, std::fabs(r) / gradientScale);
        if (std::isnan(r)) s.stationarity = r;
        judge(z[j], x[j], g.colLower[j], g.colUpper[j]);
    }
    for (int i = 0; i < g.m; ++i) judge(y[i], activity[i], g.rowLower[i], g.rowUpper[i]);
    return s;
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
// row that y weighs is moved so that yᵀ(sides) exceeds the largest (Aᵀy)ᵀx by a margin: one
// drawn from [0.5, 2], or with `gap` > 0 that share of 1 + the larger of the two.
inline GeneratedModel makeInfeasible(uint32_t seed, bool quadratic, double gap = 0.0) {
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
    const double drawn = draw.uniform(0.5, 2.0);
    const double margin = gap > 0.0 ? gap * (1.0 + std::max(std::fabs(low), std::fabs(high))) : drawn;
    const double shift = (high - low + margin) / std::fabs(y[lead]);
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
    if (gap > 0.0) g.name += "-gap-1e" + std::to_string(int(std::lround(std::log10(gap))));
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

// Optimal: a convex QP with Q = LᵀL (L with fewer rows than columns at times: Q singular)
// and a planted optimum. The point x*, the row multipliers y* and the reduced costs z* come
// first, with statuses that make them complementary: a column at a bound with the sign its
// bound needs (now and then 0, a degenerate one), between its bounds, free or fixed; a row at
// a side likewise, inside its sides with 0, or an equality with either sign. Then
// c = Aᵀy* + z* - Q x*, so x* meets the optimality conditions of the convex model, and the
// optimum is cᵀx* + ½ x*ᵀQx*. About one model in five is of a hundred columns or so, the rest
// are small; about two in five are badly scaled: columns of A and L scaled by factors over
// three orders of magnitude and multipliers over three more.
// How a planted-optimum QP is made badly scaled, each part off at 0 (powers are decimal):
// one entry of one row becomes ±10^rowCoefficient, its column's value and its row's multiplier
// at the optimum shrink by the same factor (the row pins the column near 0, as a big-M row
// does); Q is multiplied by 10^hessian; Q's columns are scaled so that its entries lie from
// about 1e-12 to 1e-6 (tinyHessian); and the planted model is rescaled, rows and columns by
// factors from 10^-scales to 10^scales (the optimum carried along exactly).
struct Widening {
    double rowCoefficient = 0.0;
    double hessian = 0.0;
    bool tinyHessian = false;
    double scales = 0.0;
};

inline GeneratedModel makeOptimal(uint32_t seed, const Widening& widening = {}) {
    detail::Draw draw(seed);
    GeneratedModel g;
    g.quadratic = true;
    g.optimal = true;
    const bool larger = draw.chance(0.2);
    const bool wide = draw.chance(0.4);
    g.n = larger ? draw.integer(60, 150) : draw.integer(4, 30);
    g.m = larger ? draw.integer(g.n / 3, g.n) : draw.integer(2, g.n + 3);
    g.a.assign(size_t(g.m) * size_t(g.n), 0.0);
    const double density = larger ? 0.06 : 0.5;
    for (int i = 0; i < g.m; ++i) {
        for (int j = 0; j < g.n; ++j)
            if (draw.chance(density)) g.a[size_t(i) * g.n + j] = std::round(draw.uniform(-5.0, 5.0) * 100.0) / 100.0;
        const int j = draw.integer(0, g.n - 1);
        if (g.at(i, j) == 0.0) g.a[size_t(i) * g.n + j] = draw.weight();
    }
    // Q = LᵀL with sparse rows of L, scaled by a factor in [0.1, 10].
    g.q.assign(size_t(g.n) * g.n, 0.0);
    const int rank = draw.chance(0.3) ? draw.integer(1, g.n) : g.n;
    const double scale = std::pow(10.0, draw.uniform(-1.0, 1.0));
    for (int k = 0; k < rank; ++k) {
        std::vector<int> at;
        std::vector<double> l;
        for (int j = 0; j < g.n; ++j)
            if (j == k % g.n || draw.chance(larger ? 0.04 : 0.3)) {
                at.push_back(j);
                l.push_back(draw.uniform(-1.0, 1.0));
            }
        for (size_t p = 0; p < at.size(); ++p)
            for (size_t r = 0; r < at.size(); ++r) g.q[size_t(at[p]) * g.n + at[r]] += scale * l[p] * l[r];
    }
    if (wide) {
        for (int j = 0; j < g.n; ++j) {
            const double f = std::pow(10.0, draw.uniform(-1.5, 1.5));
            for (int i = 0; i < g.m; ++i) g.a[size_t(i) * g.n + j] *= f;
            for (int k = 0; k < g.n; ++k) {
                g.q[size_t(j) * g.n + k] *= f;
                g.q[size_t(k) * g.n + j] *= f;
            }
        }
    }
    // The widening draws from a generator of its own: the model's draws stay those of the
    // plain model of the seed.
    detail::Draw widen(seed * 7919u + 17u);
    int bigRow = -1, bigColumn = -1;
    const double shrink = std::pow(10.0, -widening.rowCoefficient);
    if (widening.rowCoefficient > 0.0) {
        bigRow = widen.integer(0, g.m - 1);
        std::vector<int> entries;
        for (int j = 0; j < g.n; ++j)
            if (g.at(bigRow, j) != 0.0) entries.push_back(j);
        bigColumn = entries[size_t(widen.integer(0, int(entries.size()) - 1))];
        double& v = g.a[size_t(bigRow) * g.n + bigColumn];
        v = (v < 0.0 ? -1.0 : 1.0) / shrink;
    }
    if (widening.hessian != 0.0)
        for (double& e : g.q) e *= std::pow(10.0, widening.hessian);
    if (widening.tinyHessian) {
        std::vector<double> f(size_t(g.n));
        for (double& v : f) v = std::pow(10.0, widen.uniform(-5.0, -3.5));
        for (int j = 0; j < g.n; ++j)
            for (int k = 0; k < g.n; ++k) g.q[size_t(j) * g.n + k] *= f[size_t(j)] * f[size_t(k)];
    }
    // The point and its multipliers (the minimised form).
    std::vector<double> x(size_t(g.n)), y(size_t(g.m), 0.0), z(size_t(g.n), 0.0);
    const double reach = wide ? 3.0 : 0.5;
    auto multiplier = [&] { return draw.chance(0.05) ? 0.0 : std::pow(10.0, draw.uniform(-1.0, reach)); };
    auto eitherSign = [&] { return (draw.chance(0.5) ? 1.0 : -1.0) * multiplier(); };
    g.colLower.assign(g.n, -kInf);
    g.colUpper.assign(g.n, kInf);
    for (int j = 0; j < g.n; ++j) {
        x[j] = std::round(draw.uniform(-5.0, 5.0) * 1000.0) / 1000.0;
        if (j == bigColumn) x[j] *= shrink;
        const double width = draw.uniform(0.5, 6.0);
        switch (draw.integer(0, 7)) {
            case 0: g.colLower[j] = x[j]; z[j] = multiplier(); break;                              // at its lower bound
            case 1: g.colUpper[j] = x[j]; z[j] = -multiplier(); break;                             // at its upper bound
            case 2: g.colLower[j] = x[j]; g.colUpper[j] = x[j] + width; z[j] = multiplier(); break;
            case 3: g.colUpper[j] = x[j]; g.colLower[j] = x[j] - width; z[j] = -multiplier(); break;
            case 4: g.colLower[j] = x[j] - draw.uniform(0.1, 1.0) * width; g.colUpper[j] = g.colLower[j] + width; break;
            case 5: g.colLower[j] = x[j] - width; break;                                           // above its lower bound
            case 6: break;                                                                          // free
            default: g.colLower[j] = g.colUpper[j] = x[j]; z[j] = eitherSign(); break;            // fixed
        }
    }
    const std::vector<double> b = detail::rowProduct(g, x);
    g.rowLower.assign(g.m, -kInf);
    g.rowUpper.assign(g.m, kInf);
    for (int i = 0; i < g.m; ++i) {
        const double width = draw.uniform(0.5, 6.0);
        switch (draw.integer(0, 4)) {
            case 0: g.rowLower[i] = g.rowUpper[i] = b[i]; y[i] = eitherSign(); break;          // equality
            case 1: g.rowLower[i] = b[i]; if (draw.chance(0.3)) g.rowUpper[i] = b[i] + width; y[i] = multiplier(); break;
            case 2: g.rowUpper[i] = b[i]; if (draw.chance(0.3)) g.rowLower[i] = b[i] - width; y[i] = -multiplier(); break;
            default:                                                                              // inside its sides
                if (draw.chance(0.7)) g.rowLower[i] = b[i] - draw.uniform(0.1, 1.0) * width;
                if (draw.chance(0.7) || !finite(g.rowLower[i])) g.rowUpper[i] = b[i] + draw.uniform(0.1, 1.0) * width;
                break;
        }
    }
    if (bigRow >= 0) y[bigRow] *= shrink;
    // c = Aᵀy + z - Q x.
    g.cost.assign(size_t(g.n), 0.0);
    double objective = 0.0;
    for (int j = 0; j < g.n; ++j) {
        double v = z[j];
        for (int i = 0; i < g.m; ++i) v += g.at(i, j) * y[i];
        for (int k = 0; k < g.n; ++k) v -= g.q[size_t(j) * g.n + k] * x[k];
        g.cost[j] = v;
    }
    for (int j = 0; j < g.n; ++j) {
        double qx = 0.0;
        for (int k = 0; k < g.n; ++k) qx += g.q[size_t(j) * g.n + k] * x[k];
        objective += g.cost[j] * x[j] + 0.5 * x[j] * qx;
    }
    if (widening.scales > 0.0) {
        // Rows times r, columns times f: the optimum becomes x / f, y / r, z f.
        std::vector<double> r(size_t(g.m)), f(size_t(g.n));
        for (double& v : r) v = std::pow(10.0, widen.uniform(-widening.scales, widening.scales));
        for (double& v : f) v = std::pow(10.0, widen.uniform(-widening.scales, widening.scales));
        for (int i = 0; i < g.m; ++i) {
            for (int j = 0; j < g.n; ++j) g.a[size_t(i) * g.n + j] *= r[i] * f[j];
            if (finite(g.rowLower[i])) g.rowLower[i] *= r[i];
            if (finite(g.rowUpper[i])) g.rowUpper[i] *= r[i];
            y[i] /= r[i];
        }
        for (int j = 0; j < g.n; ++j) {
            for (int k = 0; k < g.n; ++k) g.q[size_t(j) * g.n + k] *= f[j] * f[k];
            g.cost[j] *= f[j];
            if (finite(g.colLower[j])) g.colLower[j] /= f[j];
            if (finite(g.colUpper[j])) g.colUpper[j] /= f[j];
            x[j] /= f[j];
            z[j] *= f[j];
        }
    }
    detail::applySense(g, draw);
    const double sense = g.minimize ? 1.0 : -1.0;
    g.solution = x;
    g.rowDuals = y;
    g.reducedCosts = z;
    for (double& v : g.rowDuals) v *= sense;
    for (double& v : g.reducedCosts) v *= sense;
    g.optimum = sense * objective;
    g.name = "qp-optimal-" + std::to_string(seed);
    auto power = [](const char* what, double p) { return std::string(what) + std::to_string(int(std::lround(p))); };
    if (widening.rowCoefficient > 0.0) g.name += power("-row-1e", widening.rowCoefficient);
    if (widening.hessian != 0.0) g.name += power("-hessian-1e", widening.hessian);
    if (widening.tinyHessian) g.name += "-tiny-hessian";
    if (widening.scales > 0.0) g.name += power("-scales-1e", widening.scales);
    return g;
}

// `count` planted-optimum QPs, seeds from `firstSeed` on.
inline std::vector<GeneratedModel> optimalQps(int count, uint32_t firstSeed = 1) {
    std::vector<GeneratedModel> models;
    for (int k = 0; k < count; ++k) models.push_back(makeOptimal(firstSeed + uint32_t(k)));
    return models;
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

// ---- Models where the tolerances decide -----------------------------------------------------

namespace detail {

// A model of the given rows (dense, one vector per row) and columns, its truth stated.
inline GeneratedModel edgeModel(std::string name, bool infeasible, const std::vector<std::vector<double>>& rows,
                                std::vector<double> rowLower, std::vector<double> rowUpper,
                                std::vector<double> colLower, std::vector<double> colUpper, std::vector<double> cost) {
    GeneratedModel g;
    g.name = std::move(name);
    g.infeasible = infeasible;
    g.bounded = !infeasible;
    g.n = int(cost.size());
    g.m = int(rows.size());
    for (const std::vector<double>& row : rows) g.a.insert(g.a.end(), row.begin(), row.end());
    g.rowLower = std::move(rowLower);
    g.rowUpper = std::move(rowUpper);
    g.colLower = std::move(colLower);
    g.colUpper = std::move(colUpper);
    g.cost = std::move(cost);
    return g;
}

inline std::string scaleName(const char* family, double scale) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", family, scale);
    return text;
}

}  // namespace detail

// Small models whose truth is known exactly and whose every verdict the tolerances decide, at
// many scales; each is infeasible beyond the tolerances or feasible with an optimum:
// - crossing rows under bounds from 1e4 to 1e12: x + y >= 2 and x + y <= 1 (alone, and beside
//   a free column whose cost falls), and x + y in [1, 2] with min x - y, whose optimum sits at
//   the bounds;
// - sides from 1e15 to 1e19 apart by 1e-3 relative: x + y >= s, x + y <= s (1 - 1e-3), and the
//   two sides the other way round;
// - equal, ranged and free rows and a fixed column, their coefficients scaled from 1e-8 to
//   1e8: k (x + y) = 2k, in [2k, 3k] or beside a free row k (x - y), against k (x + y) <= k,
//   x fixed at 2 against k (x + y) <= k, and the feasible k (x + y) = 2k with k (x + y) <= 3k;
// - leaks from 1e-8 to 1e-10: z - v >= 1 and -(1 - e) z + v >= -0.5 are met only from
//   z = 0.5 / e on (min z), and x - y <= 0 with -(1 - e) x + y <= 0 leaves x = y = 0 alone
//   (min -x), though (1, 1) is a ray but for e;
// - curvature from 1e-9 to 1e-12 under entries of one: min -x2 + ½ xᵀQx with
//   Q = [[1, -1], [-1, 1 + c]], x >= 0, whose optimum -1 / (2c) lies at x = (1/c, 1/c).
inline std::vector<GeneratedModel> toleranceEdgeFamilies() {
    using detail::edgeModel;
    using detail::scaleName;
    std::vector<GeneratedModel> models;
    for (double b : {1e4, 1e6, 1e8, 1e10, 1e12}) {
        const std::vector<std::vector<double>> crossing = {{1, 1}, {1, 1}};
        models.push_back(edgeModel(scaleName("crossing rows, bounds", b), true, crossing, {2, -kInf}, {kInf, 1},
                                   {-b, -b}, {b, b}, {1, -1}));
        models.push_back(edgeModel(scaleName("crossing rows and a free column, bounds", b), true, {{1, 1, 0}, {1, 1, 0}},
                                   {2, -kInf}, {kInf, 1}, {-b, -b, -kInf}, {b, b, kInf}, {1, -1, -1}));
        models.push_back(edgeModel(scaleName("rows met at the bounds", b), false, {{1, 1}}, {1}, {2}, {-b, -b}, {b, b},
                                   {1, -1}));
    }
    for (double side : {1e15, 1e16, 1e17, 1e18, 1e19}) {
        const std::vector<std::vector<double>> rows = {{1, 1}, {1, 1}};
        const double apart = side * (1.0 - 1e-3);
        models.push_back(edgeModel(scaleName("sides apart, side", side), true, rows, {side, -kInf}, {kInf, apart},
                                   {0, 0}, {kInf, kInf}, {1, 1}));
        models.push_back(edgeModel(scaleName("sides met, side", side), false, rows, {apart, -kInf}, {kInf, side},
                                   {0, 0}, {kInf, kInf}, {1, 2}));
    }
    for (double k : {1e-8, 1e-4, 1.0, 1e4, 1e8}) {
        const std::vector<double> sum = {k, k};
        models.push_back(edgeModel(scaleName("equal row, coefficients", k), true, {sum, sum}, {2 * k, -kInf},
                                   {2 * k, k}, {0, 0}, {10, 10}, {1, 2}));
        models.push_back(edgeModel(scaleName("ranged row, coefficients", k), true, {sum, sum}, {2 * k, -kInf},
                                   {3 * k, k}, {0, 0}, {10, 10}, {1, 2}));
        models.push_back(edgeModel(scaleName("free row, coefficients", k), true, {{k, -k}, sum, sum},
                                   {-kInf, 2 * k, -kInf}, {kInf, kInf, k}, {0, 0}, {10, 10}, {1, 2}));
        models.push_back(edgeModel(scaleName("fixed column, coefficients", k), true, {sum}, {-kInf}, {k}, {2, 0},
                                   {2, 10}, {1, 2}));
        models.push_back(edgeModel(scaleName("equal row met, coefficients", k), false, {sum, sum}, {2 * k, -kInf},
                                   {2 * k, 3 * k}, {0, 0}, {10, 10}, {1, 2}));
    }
    for (double e : {1e-8, 1e-9, 1e-10}) {
        models.push_back(edgeModel(scaleName("met through a leak", e), false, {{1, -1}, {-(1 - e), 1}}, {1, -0.5},
                                   {kInf, kInf}, {0, 0}, {kInf, kInf}, {1, 0}));
        models.push_back(edgeModel(scaleName("ray but for", e), false, {{1, -1}, {-(1 - e), 1}}, {-kInf, -kInf},
                                   {0, 0}, {0, 0}, {kInf, kInf}, {-1, 0}));
    }
    for (double c : {1e-9, 1e-10, 1e-11, 1e-12}) {
        GeneratedModel g = edgeModel(scaleName("curvature", c), false, {}, {}, {}, {0, 0}, {kInf, kInf}, {0, -1});
        g.quadratic = true;
        g.q = {1, -1, -1, 1 + c};
        models.push_back(std::move(g));
    }
    return models;
}

// Big-M rows and the rows and costs a tolerance measured in a row's own units decides, each
// infeasible beyond the tolerances or feasible with its optimum known exactly:
// - held at zero: x + y + M z >= 2 with x + y <= 1 (x, y >= 0, min x + 2y) for M from 1e3 to
//   1e10, z fixed at 0, within [0, 0.01 / M] (infeasible either way, by 0.99), within [0, 1]
//   or free (feasible: optimum 0 at z = 2 / M);
// - crossing: x + y + M z >= 2 and x + y + M z <= 2 - g (x, y free, min x) for g from 1e-3 to
//   1 and the same z, infeasible whatever z does;
// - z fixed at 1 in x + y + M z >= M + 2 with x + y <= 1: infeasible by 1, as x + y >= 2 is;
// - min x + 1e9 z with x + 1e6 z >= 2, x <= 1.5, z in [0, 1]: optimum 501.5;
// - tiny coefficients: 1e-5 x + 1e-5 y >= 2e-5 with 1e-5 x + 1e-5 y <= 1e-5, infeasible;
// - costs below the dual tolerance: min -c x with x <= R by the row -(6 / R) x >= -6 or by its
//   bound, R from 1e6 to 1e12: optimum -c R (a solve may end SUB-OPTIMAL at a point within the
//   tolerances where no run prices the cost, never OPTIMAL elsewhere).
inline std::vector<GeneratedModel> bigMFamilies() {
    using detail::edgeModel;
    using detail::scaleName;
    std::vector<GeneratedModel> models;
    auto withOptimum = [](GeneratedModel g, double optimum, bool subOptimal = false) {
        g.knownOptimum = optimum;
        g.mayEndSubOptimal = subOptimal;
        return g;
    };
    struct Column {
        const char* name;
        double lower, upper;  // of z; an upper bound of -1 stands for 0.01 / M
        bool feasible;        // the held-at-zero rows are
    };
    const Column columns[] = {{"fixed", 0, 0, false}, {"short", 0, -1, false}, {"unit", 0, 1, true},
                              {"free", -kInf, kInf, true}};
    for (double bigM : {1e3, 1e6, 1e10})
        for (const Column& z : columns) {
            const double upper = z.upper < 0 ? 0.01 / bigM : z.upper;
            const std::string held = std::string("held at zero, z ") + z.name + ", M";
            GeneratedModel g = edgeModel(scaleName(held.c_str(), bigM), !z.feasible, {{1, 1, bigM}, {1, 1, 0}},
                                         {2, -kInf}, {kInf, 1}, {0, 0, z.lower}, {kInf, kInf, upper}, {1, 2, 0});
            models.push_back(z.feasible ? withOptimum(g, 0.0) : g);
            for (double gap : {1e-3, 1.0}) {
                const std::string crossing = std::string("crossing by ") + std::to_string(gap) + ", z " + z.name + ", M";
                models.push_back(edgeModel(scaleName(crossing.c_str(), bigM), true, {{1, 1, bigM}, {1, 1, bigM}},
                                           {2, -kInf}, {kInf, 2 - gap}, {-kInf, -kInf, z.lower},
                                           {kInf, kInf, upper}, {1, 0, 0}));
            }
        }
    for (double bigM : {1e3, 1e6, 1e10})
        models.push_back(edgeModel(scaleName("z fixed at 1, M", bigM), true, {{1, 1, bigM}, {1, 1, 0}},
                                   {bigM + 2, -kInf}, {kInf, 1}, {0, 0, 1}, {kInf, kInf, 1}, {1, 2, 0}));
    models.push_back(withOptimum(edgeModel("feasible big-M row", false, {{1, 1e6}}, {2}, {kInf}, {0, 0}, {1.5, 1},
                                           {1, 1e9}),
                                 501.5));
    models.push_back(edgeModel("tiny coefficients", true, {{1e-5, 1e-5}, {1e-5, 1e-5}}, {2e-5, -kInf}, {kInf, 1e-5},
                               {0, 0}, {kInf, kInf}, {0, 0}));
    for (double reach : {1e6, 1e9, 1e12})
        for (double cost : {1e-7, 2.1e-8}) {
            models.push_back(withOptimum(edgeModel(scaleName("tiny cost, a row lets it move to", reach), false,
                                                   {{-6 / reach}}, {-6}, {kInf}, {0}, {kInf}, {-cost}),
                                         -cost * reach, true));
            models.push_back(withOptimum(edgeModel(scaleName("tiny cost, its bound lets it move to", reach), false,
                                                   {{1}}, {0}, {kInf}, {0}, {reach}, {-cost}),
                                         -cost * reach, true));
        }
    return models;
}

// The model with each fixed column (lower = upper) taken out and its terms moved into the
// sides, as presolve substitutes it.
inline GeneratedModel substituteFixedColumns(const GeneratedModel& g) {
    GeneratedModel s = g;
    s.name = g.name + ", substituted";
    s.a.clear();
    s.colLower.clear();
    s.colUpper.clear();
    s.cost.clear();
    std::vector<int> kept;
    for (int j = 0; j < g.n; ++j) {
        if (g.colLower[size_t(j)] == g.colUpper[size_t(j)]) {
            for (int i = 0; i < g.m; ++i) {
                const double term = g.at(i, j) * g.colLower[size_t(j)];
                if (finite(s.rowLower[size_t(i)])) s.rowLower[size_t(i)] -= term;
                if (finite(s.rowUpper[size_t(i)])) s.rowUpper[size_t(i)] -= term;
            }
            continue;
        }
        kept.push_back(j);
        s.colLower.push_back(g.colLower[size_t(j)]);
        s.colUpper.push_back(g.colUpper[size_t(j)]);
        s.cost.push_back(g.cost[size_t(j)]);
    }
    s.n = int(kept.size());
    for (int i = 0; i < g.m; ++i)
        for (int j : kept) s.a.push_back(g.at(i, j));
    return s;
}

// The model with column j measured in units of `factor` (x_j = factor · x'_j): its
// coefficients and cost times the factor, its bounds divided by it. Optimum and status stay.
inline GeneratedModel scaleColumn(const GeneratedModel& g, int j, double factor) {
    GeneratedModel s = g;
    char text[48];
    std::snprintf(text, sizeof text, ", column %d scaled by %g", j, factor);
    s.name = g.name + text;
    for (int i = 0; i < g.m; ++i) s.a[size_t(i) * size_t(g.n) + size_t(j)] *= factor;
    s.cost[size_t(j)] *= factor;
    if (finite(g.colLower[size_t(j)])) s.colLower[size_t(j)] /= factor;
    if (finite(g.colUpper[size_t(j)])) s.colUpper[size_t(j)] /= factor;
    return s;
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
