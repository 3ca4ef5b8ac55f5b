#pragma once
// Linear models of two columns and a few rows, written as LP files (which keep bounds and
// sides up to 1e100 finite), with their answer found apart from the solver and a check of a
// solution against the model's own numbers.
//
// The answer: every corner of the feasible set is enumerated in quadruple precision (in which
// 1e20 - 1 and 1e30 - 1 are exact), each bound and side met to a tolerance relative to 1 + its
// size + the size of the row's terms; no corner, and the model is infeasible. Then the
// directions that keep every bound and side are searched for one along which the cost falls:
// the model is unbounded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace twocolumn {

constexpr double kInf = HUGE_VAL;  // an infinite bound or side

struct Row {
    double a[2];
    double lower, upper;
};

// min cost·x subject to rows and column bounds.
struct Model {
    double cost[2];
    double colLower[2], colUpper[2];
    std::vector<Row> rows;
};

constexpr int kOptimal = 1, kInfeasible = 2, kUnbounded = 3;

struct Answer {
    int status = 0;
    double objective = 0.0;
    double x[2] = {0.0, 0.0};  // an optimal corner, rounded
};

namespace detail {

inline std::string number(double v) {
    if (v == kInf) return "inf";
    if (v == -kInf) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// " + 2 x - 1 y"; a zero coefficient is left out unless `zeros` (the objective names both
// columns, so that x is the first column of the model whatever the rows hold).
inline std::string terms(const double* a, bool zeros = false) {
    static const char* names[] = {"x", "y"};
    std::string s;
    for (int j = 0; j < 2; ++j) {
        if (a[j] == 0.0 && !zeros) continue;
        s += (a[j] < 0.0 ? " - " : " + ") + number(std::fabs(a[j])) + " " + names[j];
    }
    return s.empty() ? " 0 x" : s;
}

// Quadruple precision: the sides of 1e20 and 1e30 less 1 are exact in it.
using Quad = __float128;
inline Quad magnitude(Quad v) { return v < 0 ? -v : v; }

// value in [lower, upper] to `tolerance` relative to 1 + |bound| + scale (the size of its terms).
inline bool within(Quad value, double lower, double upper, Quad scale, Quad tolerance) {
    auto slack = [&](double bound) { return tolerance * (1 + scale + magnitude(bound)); };
    return value >= Quad(lower) - slack(lower) && value <= Quad(upper) + slack(upper);
}

}  // namespace detail

// The model as an LP file: x and y, the rows c0, c1, ... by the kind of their sides.
inline std::string lpText(const Model& m) {
    using detail::number;
    std::string s = "Minimize\n obj:" + detail::terms(m.cost, true) + "\nSubject To\n";
    for (size_t i = 0; i < m.rows.size(); ++i) {
        const Row& r = m.rows[i];
        const std::string name = " c" + std::to_string(i) + ":";
        if (r.lower == r.upper)
            s += name + detail::terms(r.a) + " = " + number(r.lower) + "\n";
        else if (r.lower == -kInf)
            s += name + detail::terms(r.a) + " <= " + number(r.upper) + "\n";
        else if (r.upper == kInf)
            s += name + detail::terms(r.a) + " >= " + number(r.lower) + "\n";
        else
            s += name + " " + number(r.lower) + " <=" + detail::terms(r.a) + " <= " + number(r.upper) + "\n";
    }
    s += "Bounds\n";
    static const char* names[] = {"x", "y"};
    for (int j = 0; j < 2; ++j) {
        const double l = m.colLower[j], u = m.colUpper[j];
        if (l == -kInf && u == kInf)
            s += std::string(" ") + names[j] + " free\n";
        else if (l == u)
            s += std::string(" ") + names[j] + " = " + number(l) + "\n";
        else
            s += " " + number(l) + " <= " + names[j] + " <= " + number(u) + "\n";
    }
    return s + "End\n";
}

// The model's answer, bounds and sides met to `tolerance` (relative, see above).
inline Answer reference(const Model& m, double tolerance = 1e-32) {
    struct Line {
        detail::Quad g0, g1, h;
    };
    // The lines of the finite bounds and sides, then x = 0 and y = 0: a set with a line in it
    // (two free columns under one row) meets one of these in its corners.
    std::vector<Line> lines;
    for (int j = 0; j < 2; ++j)
        for (const double b : {m.colLower[j], m.colUpper[j]})
            if (std::isfinite(b)) lines.push_back({detail::Quad(j == 0), detail::Quad(j == 1), b});
    for (const Row& r : m.rows)
        for (const double b : {r.lower, r.upper})
            if (std::isfinite(b)) lines.push_back({r.a[0], r.a[1], b});
    lines.push_back({1, 0, 0});
    lines.push_back({0, 1, 0});
    auto feasible = [&](detail::Quad x, detail::Quad y) {
        const detail::Quad v[2] = {x, y};
        for (int j = 0; j < 2; ++j)
            if (!detail::within(v[j], m.colLower[j], m.colUpper[j], 0, tolerance)) return false;
        for (const Row& r : m.rows) {
            const detail::Quad activity = r.a[0] * x + r.a[1] * y;
            const detail::Quad size = detail::magnitude(r.a[0] * x) + detail::magnitude(r.a[1] * y);
            if (!detail::within(activity, r.lower, r.upper, size, tolerance)) return false;
        }
        return true;
    };
    bool found = false;
    detail::Quad best = 0, bestX = 0, bestY = 0;
    for (size_t p = 0; p < lines.size(); ++p)
        for (size_t q = p + 1; q < lines.size(); ++q) {
            const Line &a = lines[p], &b = lines[q];
            const detail::Quad det = a.g0 * b.g1 - a.g1 * b.g0;
            if (det == 0) continue;
            const detail::Quad x = (a.h * b.g1 - a.g1 * b.h) / det, y = (a.g0 * b.h - a.h * b.g0) / det;
            if (!feasible(x, y)) continue;
            const detail::Quad value = m.cost[0] * x + m.cost[1] * y;
            if (!found || value < best) best = value, bestX = x, bestY = y;
            found = true;
        }
    if (!found) return {kInfeasible, 0.0};
    // Unbounded: a direction d that keeps every finite bound and side (exact in the small
    // coefficients) along which the cost falls. The cone of such directions is spanned by
    // directions along its boundary lines, the normals, the axes and -c.
    std::vector<std::pair<double, double>> directions = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-m.cost[0], -m.cost[1]}};
    for (const Row& r : m.rows)
        for (const double s : {1.0, -1.0}) {
            directions.push_back({-s * r.a[1], s * r.a[0]});
            directions.push_back({s * r.a[0], s * r.a[1]});
        }
    for (const auto& [d0, d1] : directions) {
        if (m.cost[0] * d0 + m.cost[1] * d1 >= 0.0) continue;
        bool keeps = true;
        const double d[2] = {d0, d1};
        for (int j = 0; j < 2; ++j)
            keeps = keeps && !(d[j] < 0.0 && std::isfinite(m.colLower[j])) &&
                    !(d[j] > 0.0 && std::isfinite(m.colUpper[j]));
        for (const Row& r : m.rows) {
            const double slope = r.a[0] * d0 + r.a[1] * d1;
            keeps = keeps && !(slope < 0.0 && std::isfinite(r.lower)) && !(slope > 0.0 && std::isfinite(r.upper));
        }
        if (keeps) return {kUnbounded, 0.0};
    }
    return {kOptimal, double(best), {double(bestX), double(bestY)}};
}

// How far a solution (values x, row duals y, reduced costs d) is from optimal on the model,
// each measure relative: a bound or side broken, relative to 1 + |bound| + the row's terms;
// reduced costs reported against c - Aᵀy, relative to 1 + |c_j| + |Aᵀy|_j; a reduced cost or
// row dual beyond `dualTolerance` that pushes towards a bound the column or row is not at
// (within 1e-9, relative to 1 + |bound| + the row's terms); the objective c·x against the
// answer's, relative to 1 + |objective| + the terms of both points (at 1e50, x - y of 1 and
// of 0 are the same point).
struct Errors {
    double primal = 0.0, reducedCost = 0.0, dualSign = 0.0, objective = 0.0;
    bool within(double tolerance) const {
        return primal <= tolerance && reducedCost <= tolerance && dualSign <= tolerance && objective <= tolerance;
    }
};

inline Errors check(const Model& m, const double* x, const double* y, const double* d, const Answer& answer,
                    double dualTolerance = 1e-7) {
    Errors e;
    auto raise = [](double& field, double value) { field = std::max(field, value); };
    auto relative = [](double violation, double size) { return violation / (1.0 + size); };
    // Within 1e-9 of a finite bound, relative to 1 + |bound| + size (a row's terms).
    auto at = [](double value, double bound, double size) {
        return std::isfinite(bound) && std::fabs(value - bound) <= 1e-9 * (1.0 + std::fabs(bound) + size);
    };
    // The dual of a variable at `value` in [lower, upper]: positive only at the lower bound,
    // negative only at the upper one.
    auto sign = [&](double dual, double value, double lower, double upper, double size) {
        if (dual > dualTolerance && !at(value, lower, size)) raise(e.dualSign, dual);
        if (dual < -dualTolerance && !at(value, upper, size)) raise(e.dualSign, -dual);
    };
    double reduced[2] = {m.cost[0], m.cost[1]}, dualSize[2] = {0.0, 0.0};
    for (size_t i = 0; i < m.rows.size(); ++i) {
        const Row& r = m.rows[i];
        const double activity = r.a[0] * x[0] + r.a[1] * x[1];
        const double size = std::fabs(r.a[0] * x[0]) + std::fabs(r.a[1] * x[1]);
        if (std::isfinite(r.lower)) raise(e.primal, relative(r.lower - activity, size + std::fabs(r.lower)));
        if (std::isfinite(r.upper)) raise(e.primal, relative(activity - r.upper, size + std::fabs(r.upper)));
        sign(y[i], activity, r.lower, r.upper, size);
        for (int j = 0; j < 2; ++j) {
            reduced[j] -= r.a[j] * y[i];
            dualSize[j] += std::fabs(r.a[j] * y[i]);
        }
    }
    double value = 0.0, terms = 0.0;
    for (int j = 0; j < 2; ++j) {
        if (std::isfinite(m.colLower[j])) raise(e.primal, relative(m.colLower[j] - x[j], std::fabs(m.colLower[j])));
        if (std::isfinite(m.colUpper[j])) raise(e.primal, relative(x[j] - m.colUpper[j], std::fabs(m.colUpper[j])));
        raise(e.reducedCost, relative(std::fabs(d[j] - reduced[j]), std::fabs(m.cost[j]) + dualSize[j]));
        sign(reduced[j], x[j], m.colLower[j], m.colUpper[j], 0.0);
        value += m.cost[j] * x[j];
        terms += std::fabs(m.cost[j] * x[j]);
    }
    for (int j = 0; j < 2; ++j) terms += std::fabs(m.cost[j] * answer.x[j]);
    e.objective = relative(std::fabs(value - answer.objective), std::fabs(answer.objective) + terms);
    return e;
}

}  // namespace twocolumn
