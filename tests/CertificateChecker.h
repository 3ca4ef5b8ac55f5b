#pragma once
// A checker of INFEASIBLE and UNBOUNDED certificates and of points within the tolerances,
// written from first principles, apart from the library's own measures: every sum is carried
// as an interval whose ends are rounded outward, so what it accepts holds for the exact numbers
// of the model and the certificate, over the model's own bounds (no horizon: a column without a
// bound ranges without end).
//
// What the primal tolerance p allows, as the solver states it for its users:
// - a column bound b may be missed by p·(1 + |b|);
// - a row side s by p·(c + |s - f|), c the row's largest |a_ij| over its columns that are not
//   fixed (lower bound = upper bound) but at most one, f the sum of the fixed columns' terms,
//   and a point's row activity besides by the rounding of its sum: a few units in the last
//   place of Σ_j |a_ij x_j| per term (kUnitsPerTerm · (terms + 1) · ulp of that sum, ulp read
//   off the sum's exponent);
// - a row is summed with each column's value held within its bounds widened by its range (a
//   fixed column at its value): a column moves a row by no more than its range lets it; a
//   value beyond a bound b by a few units in the last place of 1 + |b| counts at b;
// - a certificate's sum (Aᵀy of a column, A d or Q d of a row, the certificate of largest entry
//   one) is zero when it lies within those units of the larger of its terms' sum and the line's
//   largest coefficient: a weight no larger toward an infinite bound is none.
// INFEASIBLE (row multipliers y): every x within the tolerances would have yᵀ(Ax) = (Aᵀy)ᵀx;
// the rows' least value of it, bounded below through the sides moved by their tolerance,
// must exceed the columns' largest, bounded above over the bounds moved by theirs (by no more
// than the column's range).
// UNBOUNDED (a point x and a direction d): x within the tolerances, d keeps every bound
// exactly, the rows' finite sides and Q d = 0 within rounding (so every x + t·d, t >= 0, stays
// where x is: within the tolerances), and the objective's slope (c + Q x)ᵀd is negative.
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
constexpr double kUnitsPerTerm = 4.0;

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
    double magnitude() const { return std::max(std::fabs(lo), std::fabs(hi)); }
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

// The unit in the last place of v (0 for 0), read off its binary exponent.
inline double ulp(double v) {
    if (!(std::fabs(v) > 0.0)) return 0.0;
    int exponent = 0;
    (void)std::frexp(v, &exponent);
    return std::ldexp(1.0, exponent - 53);
}
// The rounding a sum of `terms` terms whose magnitudes add up to at most `size` may carry.
inline double rounding(double size, int terms) { return up(kUnitsPerTerm * (terms + 1) * up(ulp(size) * 2.0)); }

// What the tolerance lets a bound b, or a row side s with largest coefficient c (of the
// columns that are not fixed) and fixed columns' terms f, be missed by.
inline double boundTolerance(double b, double p) { return up(p * up(1.0 + std::fabs(b))); }
inline double sideTolerance(double s, double c, double f, double p) {
    return up(p * up(std::min(1.0, c) + up(std::fabs(s - f) + ulp(s - f))));
}

inline bool fixedColumn(const Model& g, int j) {
    return g.colLower[size_t(j)] == g.colUpper[size_t(j)] && finite(g.colLower[size_t(j)]);
}
// The value a row is summed with for column j at v: a bound v passes by at most
// kBoundUnits units in the last place of 1 + |bound| is that bound; otherwise v is held
// within the bounds widened by the range.
constexpr double kBoundUnits = 4.0;
inline double heldValue(const Model& g, int j, double v) {
    const double l = g.colLower[size_t(j)], u = g.colUpper[size_t(j)];
    if (finite(u) && v > u && v - u <= kBoundUnits * DBL_EPSILON * (1.0 + std::fabs(u))) return u;
    if (finite(l) && v < l && l - v <= kBoundUnits * DBL_EPSILON * (1.0 + std::fabs(l))) return l;
    if (!finite(l) || !finite(u)) return v;
    return std::min(std::max(v, l - (u - l)), u + (u - l));
}
// Each row's largest |a_ij| over the columns that are not fixed, and its fixed columns' terms.
struct RowParts {
    std::vector<double> largest, fixedTerms;
};
inline RowParts rowParts(const Model& g) {
    RowParts r{std::vector<double>(size_t(g.m), 0.0), std::vector<double>(size_t(g.m), 0.0)};
    for (int j = 0; j < g.n; ++j)
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) {
            const size_t i = size_t(g.rows[k]);
            if (fixedColumn(g, j)) r.fixedTerms[i] += g.values[k] * g.colLower[size_t(j)];
            else r.largest[i] = std::max(r.largest[i], std::fabs(g.values[k]));
        }
    return r;
}

// A column range [l, u] or a row range widened by `allowance` at its finite ends (the
// allowance of each end computed from it).
template <class Allowance>
inline Interval widened(double l, double u, Allowance allowance) {
    return {finite(l) ? down(l - allowance(l)) : -HUGE_VAL, finite(u) ? up(u + allowance(u)) : HUGE_VAL};
}

// One line (a column of A, a row of A or of Q) times v: the sum, its terms' magnitudes, the
// line's largest coefficient and its entry count.
struct LineSum {
    Interval sum;
    double magnitudes = 0.0, largest = 0.0;
    int terms = 0;
};
inline void addTerm(LineSum& s, double coefficient, Interval v) {
    const Interval term = exact(coefficient) * v;
    s.sum = s.sum + term;
    s.magnitudes = up(s.magnitudes + term.magnitude());
    s.largest = std::max(s.largest, std::fabs(coefficient));
    ++s.terms;
}
// Σ_i a_ij v_i for every column j.
inline std::vector<LineSum> columnSums(const Model& g, const std::vector<Interval>& v) {
    std::vector<LineSum> s(size_t(g.n));
    for (int j = 0; j < g.n; ++j)
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) addTerm(s[size_t(j)], g.values[k], v[size_t(g.rows[k])]);
    return s;
}
// A v over the rows.
inline std::vector<LineSum> rowSums(const Model& g, const std::vector<Interval>& v) {
    std::vector<LineSum> r(size_t(g.m));
    for (int j = 0; j < g.n; ++j)
        for (int k = g.starts[j]; k < g.starts[j + 1]; ++k) addTerm(r[size_t(g.rows[k])], g.values[k], v[size_t(j)]);
    return r;
}
// Q v.
inline std::vector<LineSum> hessianSums(const Model& g, const std::vector<Interval>& v) {
    std::vector<LineSum> q(size_t(g.n));
    if (!g.quadratic()) return q;
    for (int j = 0; j < g.n; ++j)
        for (int k = g.qStarts[j]; k < g.qStarts[j + 1]; ++k) addTerm(q[size_t(g.qRows[k])], g.qValues[k], v[size_t(j)]);
    return q;
}
// How far a certificate's line sum may stray from zero and still be zero: the rounding of the
// larger of its terms' sum and its largest coefficient times the certificate's largest entry.
inline double certificateRounding(const LineSum& s, double largestEntry) {
    return rounding(std::max(s.magnitudes, up(s.largest * largestEntry)), s.terms);
}

inline std::vector<Interval> exactly(const std::vector<double>& v, size_t count) {
    std::vector<Interval> r;
    for (size_t k = 0; k < count; ++k) r.push_back(exact(v[k]));
    return r;
}
inline Interval dot(const std::vector<Interval>& a, const std::vector<Interval>& b) {
    Interval s;
    for (size_t k = 0; k < a.size(); ++k) s = s + a[k] * b[k];
    return s;
}
inline double largestEntry(const std::vector<double>& v, size_t count) {
    double size = 0.0;
    for (size_t k = 0; k < count; ++k) size = std::max(size, std::fabs(v[k]));
    return size;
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
    const double size = largestEntry(y, size_t(g.m));
    if (!(size > 0.0)) return {false, "the multipliers are zero"};
    const std::vector<Interval> yi = exactly(y, size_t(g.m));
    const RowParts parts = rowParts(g);
    // yᵀr >= Σ y_i·(the side its sign meets, moved by its tolerance) for every r within them.
    Interval rows;
    for (int i = 0; i < g.m; ++i) {
        const double v = y[size_t(i)];
        if (v == 0.0) continue;
        const Interval range = widened(g.rowLower[i], g.rowUpper[i], [&](double s) {
            return sideTolerance(s, parts.largest[size_t(i)], parts.fixedTerms[size_t(i)], p);
        });
        const double side = v > 0.0 ? range.lo : range.hi;
        if (!std::isfinite(side)) return {false, "a weight on an infinite side (row " + std::to_string(i) + ")"};
        rows = rows + exact(v) * exact(side);
    }
    // (Aᵀy)ᵀx <= Σ_j the largest w_j x_j over the column's range moved by its tolerance, but by
    // no more than the range; a weight within its rounding counts as none toward a bound the
    // column does not have.
    Interval columns;
    const std::vector<LineSum> w = columnSums(g, yi);
    for (int j = 0; j < g.n; ++j) {
        const double l = g.colLower[j], u = g.colUpper[j];
        const double width = finite(l) && finite(u) ? up(u - l) : HUGE_VAL;
        const Interval range = widened(l, u, [&](double b) { return std::min(boundTolerance(b, p), width); });
        if (range.lo > range.hi) return {true, "column " + std::to_string(j) + " has no value within its bounds"};
        Interval weight = w[size_t(j)].sum;
        const double tiny = certificateRounding(w[size_t(j)], size);
        if (!finite(g.colUpper[j]) && weight.hi > 0.0) {
            if (weight.hi > tiny)
                return {false, "column " + std::to_string(j) + figure(" weighs toward an infinite upper bound:", weight.hi)};
            weight = {std::min(weight.lo, 0.0), 0.0};
        }
        if (!finite(g.colLower[j]) && weight.lo < 0.0) {
            if (weight.lo < -tiny)
                return {false, "column " + std::to_string(j) + figure(" weighs toward an infinite lower bound:", weight.lo)};
            weight = {0.0, std::max(weight.hi, 0.0)};
        }
        columns = columns + weight * range;
    }
    if (rows.lo > columns.hi) return {true, figure("margin", down(rows.lo - columns.hi))};
    return {false, figure("no margin: rows", rows.lo) + figure(" against columns", columns.hi)};
}

// ---- Points ----------------------------------------------------------------------------------

// Whether the column values x lie within the tolerances: every bound and side missed by at
// most what it allows, a row's activity (exact, between the ends of its interval, the values
// held) besides by the rounding of its sum. The figure is the largest miss relative to the
// size its tolerance is measured against (1 + |b| for a bound, min(1, c) + |s - f| for a side;
// beyond the rounding, for a row).
inline Verdict pointWithinTolerance(const Model& g, const std::vector<double>& x, double p) {
    if (x.size() < size_t(g.n)) return {false, "the point is short"};
    for (int j = 0; j < g.n; ++j)
        if (!std::isfinite(x[size_t(j)])) return {false, "an entry is not finite"};
    double worst = 0.0;
    bool within = true;
    auto judge = [&](double miss, double size) {
        if (!(miss > 0.0)) return;
        worst = std::max(worst, size > 0.0 ? miss / size : HUGE_VAL);
        if (miss > up(p * size)) within = false;
    };
    for (int j = 0; j < g.n; ++j) {
        const double v = x[size_t(j)];
        if (finite(g.colLower[j])) judge(up(g.colLower[j] - v), up(1.0 + std::fabs(g.colLower[j])));
        if (finite(g.colUpper[j])) judge(up(v - g.colUpper[j]), up(1.0 + std::fabs(g.colUpper[j])));
    }
    std::vector<double> held(size_t(g.n));
    for (int j = 0; j < g.n; ++j) held[size_t(j)] = heldValue(g, j, x[size_t(j)]);
    const std::vector<LineSum> r = rowSums(g, exactly(held, size_t(g.n)));
    const std::vector<LineSum> plain = rowSums(g, exactly(x, size_t(g.n)));
    const RowParts parts = rowParts(g);
    for (int i = 0; i < g.m; ++i) {
        const LineSum& s = r[size_t(i)];
        const double slack = rounding(std::max(s.magnitudes, plain[size_t(i)].magnitudes), s.terms);
        const double c = std::min(1.0, parts.largest[size_t(i)]), f = parts.fixedTerms[size_t(i)];
        if (finite(g.rowLower[i]))
            judge(up(up(g.rowLower[i] - s.sum.lo) - slack), up(c + up(std::fabs(g.rowLower[i] - f))));
        if (finite(g.rowUpper[i]))
            judge(up(up(s.sum.hi - g.rowUpper[i]) - slack), up(c + up(std::fabs(g.rowUpper[i] - f))));
    }
    if (!within) return {false, figure("a bound or side missed by", worst)};
    return {true, figure("largest miss", worst)};
}

// ---- UNBOUNDED -----------------------------------------------------------------------------

inline Verdict provesUnbounded(const Model& g, const std::vector<double>& x, const std::vector<double>& d, double p) {
    if (x.size() < size_t(g.n) || d.size() < size_t(g.n)) return {false, "the point or the ray is short"};
    for (int j = 0; j < g.n; ++j)
        if (!std::isfinite(x[size_t(j)]) || !std::isfinite(d[size_t(j)])) return {false, "an entry is not finite"};
    const double size = largestEntry(d, size_t(g.n));
    if (!(size > 0.0)) return {false, "the ray is zero"};
    const Verdict point = pointWithinTolerance(g, x, p);
    if (!point.holds) return {false, "the point: " + point.why};
    // Along x + t d every bound and side stays as it is at x when d keeps them.
    for (int j = 0; j < g.n; ++j) {
        if (finite(g.colLower[j]) && d[size_t(j)] < 0.0) return {false, "column " + std::to_string(j) + " leaves its lower bound"};
        if (finite(g.colUpper[j]) && d[size_t(j)] > 0.0) return {false, "column " + std::to_string(j) + " leaves its upper bound"};
    }
    const std::vector<Interval> di = exactly(d, size_t(g.n));
    const std::vector<LineSum> ad = rowSums(g, di);
    for (int i = 0; i < g.m; ++i) {
        const LineSum& s = ad[size_t(i)];
        const double tiny = certificateRounding(s, size);
        if (finite(g.rowLower[i]) && s.sum.lo < -tiny) return {false, "row " + std::to_string(i) + figure(" leaves its lower side:", s.sum.lo)};
        if (finite(g.rowUpper[i]) && s.sum.hi > tiny) return {false, "row " + std::to_string(i) + figure(" leaves its upper side:", s.sum.hi)};
    }
    // f(x + t d) = f(x) + t·s + ½ t²·dᵀQd: Q d = 0 (within rounding), and the slope s falls.
    const std::vector<LineSum> qd = hessianSums(g, di);
    for (int j = 0; j < g.n && g.quadratic(); ++j)
        if (qd[size_t(j)].sum.magnitude() > certificateRounding(qd[size_t(j)], size))
            return {false, figure("the objective turns up along the ray: (Q d)_j", qd[size_t(j)].sum.magnitude())};
    const std::vector<LineSum> qx = hessianSums(g, exactly(x, size_t(g.n)));
    std::vector<Interval> gradient(size_t(g.n));
    for (int j = 0; j < g.n; ++j) gradient[size_t(j)] = exact(g.cost[size_t(j)]) + qx[size_t(j)].sum;
    const Interval s = dot(gradient, di);
    if (!(s.hi < 0.0)) return {false, figure("the objective does not fall along the ray: slope up to", s.hi)};
    return {true, figure("slope", s.hi)};
}

// ---- An answer within the tolerances --------------------------------------------------------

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
