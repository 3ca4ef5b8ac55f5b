#pragma once
// A checker of INFEASIBLE and UNBOUNDED certificates written from first principles, apart from
// the library's own measures: every sum is carried as an interval whose ends are rounded
// outward, so what it accepts holds for the exact numbers of the model and the certificate.
// At the end, a plain check of a linear model's answer within the tolerances.
//
// "Within the primal tolerance p" means here: every column bound and row side met to
// p·(1 + |bound|). A floating-point certificate is never exact (A d of a ray is 0 only to the
// rounding of its entries), so the claims are checked out to a horizon, far beyond the size of
// the models' data and points:
// - INFEASIBLE (row multipliers y): no x within the tolerance with |x_j| <= kHorizon meets the
//   rows, because yᵀ(Ax), bounded below through the sides, exceeds (Aᵀy)ᵀx, bounded above
//   over those x. A weight on a column without a bound therefore counts with the horizon.
// - UNBOUNDED (a point x and a direction d): x within the tolerance, every point x + t·d out
//   to t·max|d_j| = kRayHorizon within the tolerance too (shorter: the rounding of A d, about
//   1e-16 of its terms, must stay within the tolerance out there), the objective's slope at x
//   along d negative, and the objective still falling out to t·max|d_j| = kCurvatureHorizon
//   (a Hessian entry of 1e-12 along d has turned it up again before that).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "model/ProblemData.h"

namespace certcheck {

constexpr double kInfinity = 1e20;  // a bound or side of this size or more is infinite
constexpr double kHorizon = 1e9;
constexpr double kRayHorizon = 1e8;
constexpr double kCurvatureHorizon = 1e13;

// A model in its minimised form, min cᵀx + ½ xᵀQx, with A and Q column-compressed (Q with
// both triangles; empty for a linear model).
struct Model {
    int n = 0, m = 0;
    std::vector<int> starts{0}, rows;
    std::vector<double> values;
    std::vector<double> colLower, colUpper, rowLower, rowUpper, cost;
    std::vector<int> qStarts, qRows;
    std::vector<double> qValues;

    bool quadratic() const { return !qValues.empty(); }
};

// The model of problem data, read from its arrays (its infinite bounds are the largest double).
inline Model fromProblemData(const Tarvo::ProblemData& p) {
    Model g;
    g.n = p.numColumns();
    g.m = p.numRows();
    g.starts.assign(p.columnStarts(), p.columnStarts() + g.n + 1);
    g.rows.assign(p.rowIndices(), p.rowIndices() + g.starts.back());
    g.values.assign(p.values(), p.values() + g.starts.back());
    g.colLower.assign(p.lower(), p.lower() + g.n);
    g.colUpper.assign(p.upper(), p.upper() + g.n);
    g.rowLower.assign(p.lower() + g.n, p.lower() + g.n + g.m);
    g.rowUpper.assign(p.upper() + g.n, p.upper() + g.n + g.m);
    g.cost.assign(p.objective(), p.objective() + g.n);
    if (const auto* qp = dynamic_cast<const Tarvo::QpProblemData*>(&p)) {
        g.qStarts.assign(qp->quadColumnStarts(), qp->quadColumnStarts() + g.n + 1);
        g.qRows.assign(qp->quadRowIndices(), qp->quadRowIndices() + g.qStarts.back());
        g.qValues.assign(qp->quadValues(), qp->quadValues() + g.qStarts.back());
    }
    return g;
}

// ---- Interval arithmetic with outward rounding -------------------------------------------

struct Interval {
    double lo = 0.0, hi = 0.0;
};

inline double down(double v) { return std::isfinite(v) ? std::nextafter(v, -HUGE_VAL) : v; }
inline double up(double v) { return std::isfinite(v) ? std::nextafter(v, HUGE_VAL) : v; }
inline Interval exact(double v) { return {v, v}; }
inline Interval operator+(Interval a, Interval b) { return {down(a.lo + b.lo), up(a.hi + b.hi)}; }
inline Interval operator-(Interval a, Interval b) { return {down(a.lo - b.hi), up(a.hi - b.lo)}; }
// 0 times an infinite end is 0: the end of a range, not a value.
inline double product(double a, double b) { return a == 0.0 || b == 0.0 ? 0.0 : a * b; }
inline Interval operator*(Interval a, Interval b) {
    const double p[] = {product(a.lo, b.lo), product(a.lo, b.hi), product(a.hi, b.lo), product(a.hi, b.hi)};
    return {down(*std::min_element(p, p + 4)), up(*std::max_element(p, p + 4))};
}

inline bool finite(double bound) { return std::fabs(bound) < kInfinity; }
inline double relaxedLower(double l, double p) { return finite(l) ? down(l - up(p * up(1.0 + std::fabs(l)))) : -HUGE_VAL; }
inline double relaxedUpper(double u, double p) { return finite(u) ? up(u + up(p * up(1.0 + std::fabs(u)))) : HUGE_VAL; }

// Σ_i a_ij v_i for column j.
inline Interval columnTimes(const Model& g, int j, const std::vector<Interval>& v) {
    Interval s;
    for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) s = s + exact(g.values[k]) * v[size_t(g.rows[k])];
    return s;
}
// A v over the rows.
inline std::vector<Interval> rowsTimes(const Model& g, const std::vector<Interval>& v) {
    std::vector<Interval> r(size_t(g.m));
    for (int j = 0; j < g.n; ++j)
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) r[size_t(g.rows[k])] = r[size_t(g.rows[k])] + exact(g.values[k]) * v[size_t(j)];
    return r;
}
// Q v.
inline std::vector<Interval> hessianTimes(const Model& g, const std::vector<Interval>& v) {
    std::vector<Interval> q(size_t(g.n));
    if (!g.quadratic()) return q;
    for (int j = 0; j < g.n; ++j)
        for (int k = g.qStarts[j]; k < g.qStarts[j + 1]; ++k) q[size_t(g.qRows[k])] = q[size_t(g.qRows[k])] + exact(g.qValues[k]) * v[size_t(j)];
    return q;
}
inline std::vector<Interval> exactly(const std::vector<double>& v) {
    std::vector<Interval> r;
    for (double e : v) r.push_back(exact(e));
    return r;
}
inline Interval dot(const std::vector<Interval>& a, const std::vector<Interval>& b) {
    Interval s;
    for (size_t k = 0; k < a.size(); ++k) s = s + a[k] * b[k];
    return s;
}

struct Verdict {
    bool holds = false;
    std::string why;  // what failed, or the figure that holds
};

inline std::string figure(const char* what, double v) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %.3e", what, v);
    return text;
}

// ---- INFEASIBLE ----------------------------------------------------------------------------

inline Verdict provesInfeasible(const Model& g, const std::vector<double>& y, double p) {
    if (y.size() < size_t(g.m)) return {false, "fewer multipliers than rows"};
    for (int i = 0; i < g.m; ++i)
        if (!std::isfinite(y[size_t(i)])) return {false, "a multiplier is not finite"};
    // yᵀr >= Σ y_i·(the side its sign meets, moved by the tolerance) for every r within the sides.
    std::vector<Interval> yi(size_t(g.m));
    Interval rows;
    for (int i = 0; i < g.m; ++i) {
        const double v = y[size_t(i)];
        yi[size_t(i)] = exact(v);
        if (v == 0.0) continue;
        const double side = v > 0.0 ? relaxedLower(g.rowLower[i], p) : relaxedUpper(g.rowUpper[i], p);
        if (!std::isfinite(side)) return {false, "a weight on an infinite side (row " + std::to_string(i) + ")"};
        rows = rows + exact(v) * exact(side);
    }
    // (Aᵀy)ᵀx <= Σ_j the largest w_j x_j over the column's range (within the tolerance and the
    // horizon).
    Interval columns;
    for (int j = 0; j < g.n; ++j) {
        const Interval w = columnTimes(g, j, yi);
        const Interval range{std::max(relaxedLower(g.colLower[j], p), -kHorizon),
                             std::min(relaxedUpper(g.colUpper[j], p), kHorizon)};
        if (range.lo > range.hi) return {true, "column " + std::to_string(j) + " has no value within its bounds"};
        columns = columns + w * range;
    }
    if (rows.lo > columns.hi) return {true, figure("margin", rows.lo - columns.hi)};
    return {false, figure("no margin: rows", rows.lo) + figure(" against columns", columns.hi)};
}

// ---- UNBOUNDED -----------------------------------------------------------------------------

// Whether the column values v and the row values r lie within the tolerance of every bound
// and side.
inline Verdict withinTolerance(const Model& g, const std::vector<Interval>& v, const std::vector<Interval>& r, double p,
                               const std::string& where) {
    for (int j = 0; j < g.n; ++j)
        if (v[size_t(j)].lo < relaxedLower(g.colLower[j], p) || v[size_t(j)].hi > relaxedUpper(g.colUpper[j], p))
            return {false, where + ": column " + std::to_string(j) + " outside its bounds"};
    for (int i = 0; i < g.m; ++i)
        if (r[size_t(i)].lo < relaxedLower(g.rowLower[i], p) || r[size_t(i)].hi > relaxedUpper(g.rowUpper[i], p))
            return {false, where + ": row " + std::to_string(i) + " outside its sides"};
    return {true, ""};
}

inline Verdict provesUnbounded(const Model& g, const std::vector<double>& x, const std::vector<double>& d, double p) {
    if (x.size() < size_t(g.n) || d.size() < size_t(g.n)) return {false, "the point or the ray is short"};
    double size = 0.0;
    for (int j = 0; j < g.n; ++j) {
        if (!std::isfinite(x[size_t(j)]) || !std::isfinite(d[size_t(j)])) return {false, "an entry is not finite"};
        size = std::max(size, std::fabs(d[size_t(j)]));
    }
    if (!(size > 0.0)) return {false, "the ray is zero"};
    const std::vector<Interval> xi = exactly(std::vector<double>(x.begin(), x.begin() + g.n));
    const std::vector<Interval> di = exactly(std::vector<double>(d.begin(), d.begin() + g.n));
    const std::vector<Interval> ax = rowsTimes(g, xi), ad = rowsTimes(g, di);
    Verdict point = withinTolerance(g, xi, ax, p, "the point");
    if (!point.holds) return point;
    // Along x + t d everything is linear in t: the far end decides.
    const Interval far{down(kRayHorizon / size), up(kRayHorizon / size)};
    std::vector<Interval> end(size_t(g.n)), rowEnd(size_t(g.m));
    for (int j = 0; j < g.n; ++j) end[size_t(j)] = xi[size_t(j)] + far * di[size_t(j)];
    for (int i = 0; i < g.m; ++i) rowEnd[size_t(i)] = ax[size_t(i)] + far * ad[size_t(i)];
    Verdict along = withinTolerance(g, end, rowEnd, p, "the ray's far end");
    if (!along.holds) return along;
    // f(x + t d) = f(x) + t·s + ½ t²·q with s = (c + Q x)ᵀd and q = dᵀQd: falling while t·q < -s.
    const std::vector<Interval> qx = hessianTimes(g, xi), qd = hessianTimes(g, di);
    std::vector<Interval> gradient(size_t(g.n));
    for (int j = 0; j < g.n; ++j) gradient[size_t(j)] = exact(g.cost[size_t(j)]) + qx[size_t(j)];
    const Interval s = dot(gradient, di), q = dot(di, qd);
    if (!(s.hi < 0.0)) return {false, figure("the objective does not fall along the ray: slope up to", s.hi)};
    const Interval curvatureFar{down(kCurvatureHorizon / size), up(kCurvatureHorizon / size)};
    const Interval turn = curvatureFar * q + s;
    if (!(turn.hi < 0.0)) return {false, figure("the objective turns up along the ray: dᵀQd up to", q.hi)};
    return {true, figure("slope", s.hi)};
}

// ---- An answer within the tolerances --------------------------------------------------------

// Column values x of a model, held as the check of an OPTIMAL answer holds a point, in plain
// arithmetic: every bound missed by at most p·(1 + |bound|), every side by at most
// p·(1 + max(|side|, the row's largest term |a_ij x_j|)). The figure is the largest miss.
inline Verdict pointWithinTolerance(const Model& g, const std::vector<double>& x, double p) {
    if (x.size() < size_t(g.n)) return {false, "the point is short"};
    std::vector<double> activity(size_t(g.m), 0.0), largest(size_t(g.m), 0.0);
    for (int j = 0; j < g.n; ++j) {
        if (!std::isfinite(x[size_t(j)])) return {false, "an entry is not finite"};
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) {
            const size_t i = size_t(g.rows[k]);
            activity[i] += g.values[k] * x[size_t(j)];
            largest[i] = std::max(largest[i], std::fabs(g.values[k] * x[size_t(j)]));
        }
    }
    double worst = 0.0;
    auto miss = [&](double value, double lower, double upper, double scale) {
        if (finite(lower)) worst = std::max(worst, (lower - value) / (1.0 + std::max(std::fabs(lower), scale)));
        if (finite(upper)) worst = std::max(worst, (value - upper) / (1.0 + std::max(std::fabs(upper), scale)));
    };
    for (int j = 0; j < g.n; ++j) miss(x[size_t(j)], g.colLower[size_t(j)], g.colUpper[size_t(j)], 0.0);
    for (int i = 0; i < g.m; ++i) miss(activity[size_t(i)], g.rowLower[size_t(i)], g.rowUpper[size_t(i)], largest[size_t(i)]);
    if (!(worst <= p)) return {false, figure("a bound or side missed by", worst)};
    return {true, figure("largest miss", worst)};
}

// A linear model's answer: column values x and row duals y (the minimisation's, y_i >= 0
// where a row's lower side holds it). The point held by pointWithinTolerance; the reduced
// costs c - Aᵀy and the row duals of a sign only where the bound or side they push against is
// finite (beyond the dual tolerance q relative to 1 + the column's cost).
inline Verdict answerWithinTolerance(const Model& g, const std::vector<double>& x, const std::vector<double>& y,
                                     double p, double q) {
    if (x.size() < size_t(g.n) || y.size() < size_t(g.m)) return {false, "the answer is short"};
    const Verdict point = pointWithinTolerance(g, x, p);
    if (!point.holds) return point;
    std::vector<double> reduced(g.cost);
    for (int j = 0; j < g.n; ++j)
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) reduced[size_t(j)] -= g.values[k] * y[size_t(g.rows[k])];
    for (int j = 0; j < g.n; ++j) {
        const double d = reduced[size_t(j)], limit = q * (1.0 + std::fabs(g.cost[size_t(j)]));
        if ((d > limit && !finite(g.colLower[size_t(j)])) || (d < -limit && !finite(g.colUpper[size_t(j)])))
            return {false, "column " + std::to_string(j) + figure(": reduced cost of the wrong sign", d)};
    }
    for (int i = 0; i < g.m; ++i) {
        const double v = y[size_t(i)];
        if ((v > q && !finite(g.rowLower[size_t(i)])) || (v < -q && !finite(g.rowUpper[size_t(i)])))
            return {false, "row " + std::to_string(i) + figure(": dual of the wrong sign", v)};
    }
    return point;
}

// |primal - dual objective| / (1 + |primal| + |dual|) of a linear model's answer, the dual
// objective taking each row dual and reduced cost at the side or bound its sign meets (none
// where that one is infinite: answerWithinTolerance holds such values within the tolerance).
inline double relativeGap(const Model& g, const std::vector<double>& x, const std::vector<double>& y) {
    double primal = 0.0, dual = 0.0;
    std::vector<double> reduced(g.cost);
    for (int j = 0; j < g.n; ++j) {
        primal += g.cost[size_t(j)] * x[size_t(j)];
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) reduced[size_t(j)] -= g.values[k] * y[size_t(g.rows[k])];
    }
    auto at = [](double v, double lower, double upper) {
        return v > 0.0 && finite(lower) ? v * lower : v < 0.0 && finite(upper) ? v * upper : 0.0;
    };
    for (int i = 0; i < g.m; ++i) dual += at(y[size_t(i)], g.rowLower[size_t(i)], g.rowUpper[size_t(i)]);
    for (int j = 0; j < g.n; ++j) dual += at(reduced[size_t(j)], g.colLower[size_t(j)], g.colUpper[size_t(j)]);
    return std::fabs(primal - dual) / (1.0 + std::fabs(primal) + std::fabs(dual));
}

}  // namespace certcheck
