#pragma once
// An independent check of a solution of a linear model: everything is measured from the
// model's own arrays (bounds, sides, matrix, costs), never from what the solver reports
// about itself. Violations are scaled by max(1, |reference|).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace kkt {

struct KktErrors {
    double columnBound = 0.0;     // x outside [l, u]
    double rowSide = 0.0;         // A x outside the row sides
    double activity = 0.0;        // reported row activities against A x
    double reducedCost = 0.0;     // reported reduced costs against c - Aᵀy
    double dualSign = 0.0;        // c - Aᵀy or y of the wrong sign for where x or A x sits
    double objective = 0.0;       // c·x - constant (maximisation undone)
    double costTimesX = 0.0;      // c·x alone (published optima may leave the constant out)

    double primal() const { return std::max({columnBound, rowSide, activity}); }
    double dual() const { return std::max(reducedCost, dualSign); }
    bool within(double tolerance) const { return primal() <= tolerance && dual() <= tolerance; }
};

namespace detail {
inline double scaled(double violation, double reference) { return violation / std::max(1.0, std::fabs(reference)); }

// Sign violation of a dual value d of a variable at value v in [l, u]: d may be positive only
// at the lower bound, negative only at the upper bound (minimisation).
inline double signViolation(double v, double l, double u, double d, double tolerance) {
    const bool finiteLower = l > -Tarvo::kProblemInfinity, finiteUpper = u < Tarvo::kProblemInfinity;
    const bool atLower = finiteLower && std::fabs(v - l) <= tolerance * std::max(1.0, std::fabs(l));
    const bool atUpper = finiteUpper && std::fabs(v - u) <= tolerance * std::max(1.0, std::fabs(u));
    if (atLower && atUpper) return 0.0;
    if (atLower) return std::max(0.0, -d);
    if (atUpper) return std::max(0.0, d);
    return std::fabs(d);
}
}  // namespace detail

// x: n column values, activity: m row activities, d: n reduced costs, y: m row duals.
// `tolerance` decides which bounds count as active for the sign test.
inline KktErrors checkKkt(const Tarvo::ProblemData& p, const double* x, const double* activity, const double* d,
                          const double* y, double tolerance = 1e-6) {
    using detail::scaled;
    const int32_t n = p.numColumns(), m = p.numRows();
    KktErrors e;
    std::vector<double> ax(size_t(m), 0.0), aty(size_t(n), 0.0), dualScale(size_t(n), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            const int32_t i = p.rowIndices()[k];
            const double a = p.values()[k];
            ax[size_t(i)] += a * x[j];
            aty[size_t(j)] += a * y[i];
            dualScale[size_t(j)] = std::max(dualScale[size_t(j)], std::fabs(a * y[i]));
        }
        e.costTimesX += p.objective()[j] * x[j];
    }
    for (int32_t j = 0; j < n; ++j) {
        const double l = p.lower()[j], u = p.upper()[j];
        if (l > -Tarvo::kProblemInfinity) e.columnBound = std::max(e.columnBound, scaled(l - x[j], l));
        if (u < Tarvo::kProblemInfinity) e.columnBound = std::max(e.columnBound, scaled(x[j] - u, u));
        const double c = p.objective()[j];
        const double computed = c - aty[size_t(j)];
        const double reference = std::max(std::fabs(c), dualScale[size_t(j)]);
        e.reducedCost = std::max(e.reducedCost, scaled(std::fabs(d[j] - computed), reference));
        e.dualSign = std::max(e.dualSign, scaled(detail::signViolation(x[j], l, u, computed, tolerance), reference));
    }
    for (int32_t i = 0; i < m; ++i) {
        const double l = p.lower()[n + i], u = p.upper()[n + i];
        if (l > -Tarvo::kProblemInfinity) e.rowSide = std::max(e.rowSide, scaled(l - ax[size_t(i)], l));
        if (u < Tarvo::kProblemInfinity) e.rowSide = std::max(e.rowSide, scaled(ax[size_t(i)] - u, u));
        e.activity = std::max(e.activity, scaled(std::fabs(activity[i] - ax[size_t(i)]), ax[size_t(i)]));
        // A row dual is the reduced cost of the row's slack: positive at the lower side.
        e.dualSign = std::max(e.dualSign, detail::signViolation(ax[size_t(i)], l, u, y[i], tolerance));
    }
    e.objective = e.costTimesX - p.objectiveConstant;
    if (p.maximise) {
        e.objective = -e.objective;
        e.costTimesX = -e.costTimesX;
    }
    return e;
}

// The same on a result laid out as the solver writes it (columns, then rows).
inline KktErrors checkKkt(const Tarvo::ProblemData& p, const Tarvo::ModelResult& r, double tolerance = 1e-6) {
    const size_t n = size_t(p.numColumns());
    return checkKkt(p, r.primal.data(), r.primal.data() + n, r.dual.data(), r.dual.data() + n, tolerance);
}

// Consistency of a result's basis status bytes with its values and duals: a nonbasic value
// on the bound its status names (0 free at zero, 2 at upper, 3 at lower, 5 fixed), duals of
// the sign the status allows (none for 0, 1 and 4), scaled as above; and the basic count.
struct StatusErrors {
    double nonbasicOff = 0.0;
    double dualSign = 0.0;
    int32_t basicCount = 0;

    double largest() const { return std::max(nonbasicOff, dualSign); }
};

inline StatusErrors checkStatuses(const Tarvo::ProblemData& p, const Tarvo::ModelResult& r) {
    using detail::scaled;
    const int32_t n = p.numColumns(), m = p.numRows();
    StatusErrors e;
    std::vector<double> dualScale(size_t(n) + size_t(m), 1.0);
    for (int32_t j = 0; j < n; ++j) {
        dualScale[size_t(j)] = std::max(1.0, std::fabs(p.objective()[j]));
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            dualScale[size_t(j)] = std::max(dualScale[size_t(j)], std::fabs(p.values()[k] * r.dual[size_t(n) + size_t(p.rowIndices()[k])]));
    }
    for (int32_t v = 0; v < n + m; ++v) {
        const double x = r.primal[size_t(v)], d = r.dual[size_t(v)] / dualScale[size_t(v)];
        const double l = p.lower()[v], u = p.upper()[v];
        auto off = [&](double bound) {
            return std::fabs(bound) < Tarvo::kProblemInfinity ? scaled(std::fabs(x - bound), bound) : 1.0;
        };
        switch (r.basis[size_t(v)]) {
        case Tarvo::BasisStatus::Basic:
            ++e.basicCount;
            [[fallthrough]];
        case Tarvo::BasisStatus::Superbasic:
            e.dualSign = std::max(e.dualSign, std::fabs(d));
            break;
        case Tarvo::BasisStatus::AtLower:
            e.nonbasicOff = std::max(e.nonbasicOff, off(l));
            e.dualSign = std::max(e.dualSign, -d);
            break;
        case Tarvo::BasisStatus::AtUpper:
            e.nonbasicOff = std::max(e.nonbasicOff, off(u));
            e.dualSign = std::max(e.dualSign, d);
            break;
        case Tarvo::BasisStatus::Fixed:
            e.nonbasicOff = std::max({e.nonbasicOff, off(l), off(u)});
            break;
        case Tarvo::BasisStatus::Free:
            e.nonbasicOff = std::max(e.nonbasicOff, std::fabs(x));
            e.dualSign = std::max(e.dualSign, std::fabs(d));
            break;
        default:
            e.nonbasicOff = 1.0;
        }
    }
    return e;
}

// Relative difference of an objective from a known optimum.
inline double relativeError(double value, double optimum) {
    return std::fabs(value - optimum) / std::max(1.0, std::fabs(optimum));
}

}  // namespace kkt
