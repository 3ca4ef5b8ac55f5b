#include "solver/SolutionCheck.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Lapack.h"
#include "core/Logging.h"
#include "core/NumberedName.h"
#include "core/ParameterTable.h"
#include "core/Prefetch.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "solver/ToleranceRule.h"

namespace Tarvo {

bool SolutionCheck::passes(const ParameterTable& params) const {
    const double p = params.spxReal(SpxReal::PrimalTolerance).value;
    const double d = params.spxReal(SpxReal::DualTolerance).value;
    return within(p, d, std::max(p, d));
}

bool SolutionCheck::within(double primal, double dual, double gap) const {
    // A value that is not a number fails every comparison: written so that it fails the check.
    return primalInfeasibility <= primal && dualInfeasibility <= dual && relativeGap <= gap && complementarity <= gap;
}

std::string SolutionCheck::describe() const {
    auto place = [](double figure, const std::string& where) {
        return figure != 0.0 && !where.empty() ? " (" + where + ")" : std::string();
    };
    char text[160];
    std::snprintf(text, sizeof text, "primal infeasibility %.1e%s, dual infeasibility %.1e%s, relative gap %.1e",
                  primalInfeasibility, place(primalInfeasibility, primalPlace).c_str(), dualInfeasibility,
                  place(dualInfeasibility, dualPlace).c_str(), relativeGap);
    std::string line = text;
    if (complementarity != 0.0) {
        std::snprintf(text, sizeof text, ", complementarity %.1e%s", complementarity,
                      place(complementarity, complementarityPlace).c_str());
        line += text;
    }
    return line;
}

std::string describeLine(const ProblemData& problem, int32_t i) {
    const int32_t n = problem.numColumns();
    const bool column = i < n;
    const std::vector<std::string>& names = column ? problem.columnNames : problem.rowNames;
    const size_t k = static_cast<size_t>(column ? i : i - n);
    return std::string(column ? "Column [" : "Row [") + (k < names.size() ? names[k] : numberedName("#", int64_t(k))) + "]";
}

bool isCheckedModelType(int32_t modelType) {
    switch (modelType) {
    case ModelType::Linear:
    case ModelType::Quadratic:
    case ModelType::QuadraticallyConstrained:
    case ModelType::Conic:
    case ModelType::Semidefinite: return true;
    default: return false;
    }
}

namespace {

// How far the vector (head; others) falls outside the quadratic cone head >= ‖others‖,
// relative to 1 + `scale` (the caller's scale, or the larger of the two sizes when negative).
double lorentzShortfall(double head, double othersNorm, double scale) {
    const double size = scale >= 0.0 ? scale : std::max(std::fabs(head), othersNorm);
    return (othersNorm - head) / (1.0 + size);
}

}  // namespace

double coneShortfall(int32_t kind, const std::vector<double>& v, double scale) {
    double sum = 0.0;
    for (size_t k = (kind == ConeKind::Quadratic ? 1 : 2); k < v.size(); ++k) sum += v[k] * v[k];
    if (kind == ConeKind::Quadratic) return lorentzShortfall(v.empty() ? 0.0 : v[0], std::sqrt(sum), scale);
    // A rotated cone 2 t u >= ‖w‖², t, u >= 0 is the quadratic cone of ((t + u) / √2; (t - u) / √2, w).
    const double t = v.size() > 0 ? v[0] : 0.0, u = v.size() > 1 ? v[1] : 0.0;
    const double head = (t + u) / std::sqrt(2.0), other = (t - u) / std::sqrt(2.0);
    return lorentzShortfall(head, std::sqrt(sum + other * other), scale);
}

namespace {

// Where a figure was found: an entry (column or row), a cone or a matrix variable.
struct Place {
    enum Kind { Nowhere, Line, Cone, Matrix } kind = Nowhere;
    int32_t index = -1;
};

// The largest figure so far and its place. A NaN propagates: a measure that is not a number
// stays so.
struct Worst {
    double value = 0.0;
    Place place;
    void raise(double figure, Place where) {
        if (std::isnan(figure) || figure > value) {
            value = figure;
            place = where;
        }
    }
};

std::string placeText(const ProblemData& problem, const Place& place) {
    switch (place.kind) {
    case Place::Line: return describeLine(problem, place.index);
    case Place::Cone: return "Cone " + std::to_string(place.index);
    case Place::Matrix: return "Matrix variable " + std::to_string(place.index);
    default: return std::string();
    }
}

// Q x for the objective's Q (both triangles stored, by columns).
std::vector<double> quadraticGradient(const QpProblemData& qp, const double* x) {
    const int32_t n = qp.numColumns();
    std::vector<double> q(size_t(n), 0.0);
    const int32_t* starts = qp.quadColumnStarts();
    const int32_t* rows = qp.quadRowIndices();
    const double* values = qp.quadValues();
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) q[size_t(rows[k])] += values[k] * x[j];
    return q;
}

// The reduced costs s of one cone's members with the multipliers of their finite bounds taken
// out where the cone needs it: s starts as the reduced costs; when it falls outside the cone,
// the other members' reduced costs move toward 0 as far as their bounds allow (a finite lower
// bound takes a positive part, a finite upper bound a negative one), and then a leading member
// with a finite upper bound rises as far as the cone needs. Each multiplier λ_j = d_j - s_j
// enters the dual objective at its bound, so a bound that is not active shows in the gap.
// Where every reduced cost can go to a finite bound of its sign (s = 0: members held by their
// bounds, a point inside the cone), that split is taken instead when its dual objective is
// the higher one, or the other leaves s outside the cone: both are dual points, and the
// higher dual objective is the better bound.
void separateBoundMultipliers(const ProblemData& problem, int32_t kind, const std::vector<int32_t>& members,
                              const std::vector<double>& d, std::vector<double>& s, double& dualObjective) {
    const size_t leads = kind == ConeKind::Quadratic ? 1 : 2;
    bool allToBounds = true;
    double boundsOnly = 0.0;
    for (size_t k = 0; k < d.size() && allToBounds; ++k) {
        const int32_t j = members[k];
        if (d[k] > 0.0) {
            allToBounds = problem.hasFiniteLower(j);
            boundsOnly += d[k] * problem.lower()[j];
        } else if (d[k] < 0.0) {
            allToBounds = problem.hasFiniteUpper(j);
            boundsOnly += d[k] * problem.upper()[j];
        }
    }
    s = d;
    if (coneShortfall(kind, s, 0.0) > 0.0) {
        for (size_t k = leads; k < s.size(); ++k) {
            const int32_t j = members[k];
            if (s[k] > 0.0 && problem.hasFiniteLower(j)) s[k] = 0.0;
            else if (s[k] < 0.0 && problem.hasFiniteUpper(j)) s[k] = 0.0;
        }
    }
    if (coneShortfall(kind, s, 0.0) > 0.0) {
        double others = 0.0;
        for (size_t k = leads; k < s.size(); ++k) others += s[k] * s[k];
        if (kind == ConeKind::Quadratic) {
            if (problem.hasFiniteUpper(members[0])) s[0] = std::max(s[0], std::sqrt(others));
        } else {
            for (size_t k = 0; k < 2; ++k) {
                const double partner = s[1 - k];
                if (problem.hasFiniteUpper(members[k]) && partner > 0.0)
                    s[k] = std::max(s[k], others / (2.0 * partner));
            }
        }
    }
    double separated = 0.0;
    for (size_t k = 0; k < s.size(); ++k) {
        const double lambda = d[k] - s[k];
        const int32_t j = members[k];
        if (lambda > 0.0) separated += lambda * problem.lower()[j];
        else if (lambda < 0.0) separated += lambda * problem.upper()[j];
    }
    if (allToBounds && (boundsOnly > separated || coneShortfall(kind, s, 0.0) > 0.0)) {
        s.assign(d.size(), 0.0);
        separated = boundsOnly;
    }
    dualObjective += separated;
}

// Below this relative figure a matrix counts as semidefinite: finer than the smallest
// tolerance a run may set (1e-9).
constexpr double kSemidefiniteResolution = 1e-10;

// A reduced cost within this share of 1 + the largest cost is the rounding of its sum.
constexpr double kCostRounding = 16.0 * DBL_EPSILON;

// The least gap a run may ask for (the least dual tolerance): a weighed move below this share
// of the objective is no part of any gap the check measures.
constexpr double kLeastGap = 1e-9;

// A reduced cost or dual beyond this (per unit of the entry's largest coefficient) holds its
// entry at its bound for the chain of a fall: the default dual tolerance, which every run's
// pricing sees.
constexpr double kHeldCost = 1e-6;

// max(0, -λmin(M)) relative to 1 + the largest |M_ij| for the symmetric n x n matrix that
// gather(m) writes into m (column-major, lower triangle read; m is overwritten); 0 when it is
// below kSemidefiniteResolution. The test is a Cholesky factorisation of M + δ I with δ that
// resolution on that scale (n³/3 operations, in place); only when it fails is M gathered once
// more and its smallest eigenvalue computed for the figure.
template <class Gather>
double semidefiniteShortfall(int n, std::vector<double>& m, Gather gather) {
    gather(m);
    double largest = 0.0;
    for (double v : m) {
        if (std::isnan(v)) return v;
        largest = std::max(largest, std::fabs(v));
    }
    const double scale = 1.0 + largest;
    for (int t = 0; t < n; ++t) m[size_t(t) * size_t(n) + size_t(t)] += kSemidefiniteResolution * scale;
    if (lapack::potrf('L', n, m.data(), n) == 0) return 0.0;
    gather(m);
    std::vector<int32_t> failed(static_cast<size_t>(n));
    int found = 0;
    double lowest = 0.0;
    if (lapack::syevx('N', 'I', 'L', n, m.data(), n, 0.0, 0.0, 1, 1, 0.0, &found, &lowest, nullptr, 1,
                      failed.data()) != 0 ||
        found != 1)
        return std::numeric_limits<double>::quiet_NaN();
    return std::max(0.0, -lowest) / scale;
}

// <A, B> of two symmetric order-n matrices given by their lower triangles (column-major, the
// strict upper part not read): the diagonal products once, the others twice.
double lowerTriangleProduct(int n, const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (int w = 0; w < n; ++w) {
        const size_t column = size_t(w) * size_t(n);
        sum += a[column + size_t(w)] * b[column + size_t(w)];
        for (int t = w + 1; t < n; ++t) sum += 2.0 * a[column + size_t(t)] * b[column + size_t(t)];
    }
    return sum;
}

// The matrix variables of a semidefinite model: for each, its order and the range of
// columns that hold its entries.
struct MatrixVariable {
    int32_t first = -1, last = -1;
    int64_t entries = 0;
};

std::vector<MatrixVariable> findMatrixVariables(const ConicProblemData& conic) {
    std::vector<MatrixVariable> found;
    const int32_t n = conic.numColumns();
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& cone = conic.columnCones[size_t(j)];
        if (cone.kind != ConeKind::SymMatEntry || cone.coneIndex < 0) continue;
        if (size_t(cone.coneIndex) >= found.size()) found.resize(size_t(cone.coneIndex) + 1);
        MatrixVariable& v = found[size_t(cone.coneIndex)];
        if (v.first < 0) v.first = j;
        v.last = j;
        ++v.entries;
    }
    return found;
}

// The least and greatest activity of each row over its columns' bounds, each as a finite part
// and a count of infinite terms: what a row and its other columns let a column reach, and
// what a row's columns let it reach, on every point within the bounds and sides. Where a
// row's other column has an infinite bound, that column's own reach through its rows passes
// on (chainThroughRows): x ≤ y with y free and y ≤ 1e9 lets x reach 1e9.
class ActivityRanges {
public:
    // An entry (a column, or row i - n) held at its value on one side (its upper bound or
    // side where `up`): for a measure of how far the objective falls, an entry whose cost or
    // dual opposes the move stops a chain there.
    struct Held {
        int32_t entry;
        bool up;
        double value;
    };

    // The ranges over the model's bounds and sides, with the `held` entries' sides at their
    // values.
    explicit ActivityRanges(const ProblemData& problem, const std::vector<Held>& held = {}) : problem_(problem) {
        const int32_t n = problem.numColumns(), m = problem.numRows();
        lower_.resize(size_t(n));
        upper_.resize(size_t(n));
        for (int32_t j = 0; j < n; ++j) {
            lower_[size_t(j)] = problem.hasFiniteLower(j) ? problem.lower()[j] : -kNoLimit;
            upper_[size_t(j)] = problem.hasFiniteUpper(j) ? problem.upper()[j] : kNoLimit;
        }
        sideLower_.resize(size_t(m));
        sideUpper_.resize(size_t(m));
        for (int32_t i = 0; i < m; ++i) {
            sideLower_[size_t(i)] = problem.hasFiniteLower(n + i) ? problem.lower()[n + i] : -kNoLimit;
            sideUpper_[size_t(i)] = problem.hasFiniteUpper(n + i) ? problem.upper()[n + i] : kNoLimit;
        }
        for (const Held& h : held) {
            if (h.entry < n) (h.up ? upper_ : lower_)[size_t(h.entry)] = h.value;
            else (h.up ? sideUpper_ : sideLower_)[size_t(h.entry - n)] = h.value;
        }
        low_.assign(size_t(m), {});
        high_.assign(size_t(m), {});
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
                const size_t i = size_t(problem.rowIndices()[k]);
                low_[i].add(term(j, problem.values()[k], false));
                high_[i].add(term(j, problem.values()[k], true));
            }
    }

    // The bound that entry i (a column, or row i - n) cannot pass upward (`up`) or downward on
    // any point within the bounds and sides: for a column the tightest its own bound (as far
    // as a chain has found one) and each row with its other columns give, for a row the reach
    // of its columns. Infinite where nothing bounds it.
    double implied(int32_t i, bool up) const {
        const int32_t n = problem_.numColumns();
        if (i >= n) {
            const Sum& reach = up ? high_[size_t(i - n)] : low_[size_t(i - n)];
            return reach.infinite == 0 ? reach.finite : (up ? kNoLimit : -kNoLimit);
        }
        double best = up ? upper_[size_t(i)] : lower_[size_t(i)];
        for (int32_t k = problem_.columnStarts()[i]; k < problem_.columnStarts()[i + 1]; ++k) {
            const double limit = rowLimit(problem_.rowIndices()[k], i, problem_.values()[k], up);
            best = up ? std::min(best, limit) : std::max(best, limit);
        }
        return best;
    }

    // The same after the rows' chain (chainThroughRows, followed once, on first use): where a
    // row's other column has an infinite bound, the bound that column's own rows imply.
    double chained(int32_t i, bool up) {
        if (!chained_) chainThroughRows();
        return implied(i, up);
    }

private:
    static constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    // A chained bound at or beyond the interface's infinity is none: through big coefficients
    // a chain of rows can imply bounds of 1e37 that say nothing of a move.
    static constexpr double kFarthestChain = 1e20;
    struct Term {
        double value;
        bool infinite;
    };
    struct Sum {
        double finite = 0.0;
        int32_t infinite = 0;
        void add(const Term& t) {
            if (t.infinite) ++infinite;
            else finite += t.value;
        }
    };

    // How far row r with its other columns at their least (or greatest) lets column j (its
    // coefficient a) move upward (`up`) or downward; infinite where the row does not stop it.
    // Up along a > 0 (or down along a < 0) the row's upper side stops the column, the others
    // at their least; otherwise its lower side, the others at their greatest.
    double rowLimit(int32_t r, int32_t j, double a, bool up) const {
        const double none = up ? kNoLimit : -kNoLimit;
        const bool upperSide = up == (a > 0.0);
        const double side = upperSide ? sideUpper_[size_t(r)] : sideLower_[size_t(r)];
        if (!std::isfinite(side)) return none;
        const Sum& all = upperSide ? low_[size_t(r)] : high_[size_t(r)];
        const Term own = term(j, a, !upperSide);
        if (all.infinite - (own.infinite ? 1 : 0) != 0) return none;
        const double rest = all.finite - (own.infinite ? 0.0 : own.value);
        return (side - rest) / a;
    }

    // Gives the columns with an infinite bound the bound their rows imply, row after row: a
    // bound found enters the activity ranges of the column's rows, and a row whose ranges are
    // left with at most one infinite term is read again. Each bound turns finite once, and a
    // row is read again only when a count of its infinite terms falls to one or zero, so the
    // whole costs a few passes over the matrix.
    void chainThroughRows() {
        chained_ = true;
        const int32_t n = problem_.numColumns(), m = problem_.numRows();
        const int32_t* starts = problem_.columnStarts();
        const int32_t* rows = problem_.rowIndices();
        const double* a = problem_.values();
        // The matrix by rows: each row's columns and entries.
        const size_t stored = size_t(starts[n]);
        std::vector<int32_t> rowStarts(size_t(m) + 1, 0);
        for (size_t k = 0; k < stored; ++k) ++rowStarts[size_t(rows[k]) + 1];
        for (int32_t i = 0; i < m; ++i) rowStarts[size_t(i) + 1] += rowStarts[size_t(i)];
        std::vector<int32_t> next(rowStarts.begin(), rowStarts.end() - 1);
        std::vector<int32_t> columns(stored);
        std::vector<double> entries(stored);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
                const int32_t at = next[size_t(rows[k])]++;
                columns[size_t(at)] = j;
                entries[size_t(at)] = a[k];
            }
        auto useful = [&](int32_t i) {
            return (low_[size_t(i)].infinite <= 1 && std::isfinite(sideUpper_[size_t(i)])) ||
                   (high_[size_t(i)].infinite <= 1 && std::isfinite(sideLower_[size_t(i)]));
        };
        std::vector<int32_t> queue;
        std::vector<uint8_t> queued(size_t(m), 0);
        for (int32_t i = 0; i < m; ++i)
            if (useful(i)) {
                queue.push_back(i);
                queued[size_t(i)] = 1;
            }
        // A bound of column j turned finite: its term enters the sums of its rows.
        auto settle = [&](int32_t j, bool up, double bound) {
            (up ? upper_ : lower_)[size_t(j)] = bound;
            for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
                const int32_t i = rows[k];
                // The upper bound gives the greatest term where a > 0, the least where a < 0.
                Sum& sum = (up == (a[k] > 0.0)) ? high_[size_t(i)] : low_[size_t(i)];
                --sum.infinite;
                sum.finite += a[k] * bound;
                if (sum.infinite <= 1 && !queued[size_t(i)] && useful(i)) {
                    queue.push_back(i);
                    queued[size_t(i)] = 1;
                }
            }
        };
        while (!queue.empty()) {
            const int32_t i = queue.back();
            queue.pop_back();
            queued[size_t(i)] = 0;
            for (int32_t k = rowStarts[size_t(i)]; k < rowStarts[size_t(i) + 1]; ++k) {
                const int32_t j = columns[size_t(k)];
                for (const bool up : {true, false}) {
                    if (std::isfinite(up ? upper_[size_t(j)] : lower_[size_t(j)])) continue;
                    const double limit = rowLimit(i, j, entries[size_t(k)], up);
                    if (std::fabs(limit) < kFarthestChain) settle(j, up, limit);
                }
            }
        }
    }

    // a x_j at the bound of column j that makes it least (or greatest, `high`).
    Term term(int32_t j, double a, bool high) const {
        const bool atUpper = high == (a > 0.0);
        const double bound = atUpper ? upper_[size_t(j)] : lower_[size_t(j)];
        if (!std::isfinite(bound)) return {0.0, true};
        return {a * bound, false};
    }

    const ProblemData& problem_;
    std::vector<double> lower_, upper_;          // the columns' bounds, infinite as ±∞
    std::vector<double> sideLower_, sideUpper_;  // the rows' sides, infinite as ±∞
    std::vector<Sum> low_, high_;
    bool chained_ = false;
};

}  // namespace

SolutionCheck checkSolution(const ProblemData& problem, const ModelResult& result, SolutionQuality* residuals) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (result.numColumns() != n || result.numRows() != m) throw InvalidOperationException();
    if (result.primal.size() < size_t(n) + size_t(m) || result.dual.size() < size_t(n) + size_t(m))
        throw InvalidOperationException();
    if (residuals && (!result.hasShapeOf(problem) || problem.modelType() != ModelType::Linear))
        throw InvalidOperationException();
    const double* l = problem.lower();
    const double* u = problem.upper();
    const double* c = problem.objective();
    const double* x = result.primal.data();
    const double* dual = result.dual.data();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* a = problem.values();
    const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
    const auto* qcp = dynamic_cast<const QcpProblemData*>(&problem);
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    const std::vector<double> q = qp ? quadraticGradient(*qp, x) : std::vector<double>();

    // Row activities with what the tolerance rule reads of a row (the magnitudes of its terms,
    // its largest coefficient of a column that moves, the terms of its fixed columns, how far
    // holding its columns' values moves it, its entries); reduced costs c (+ Q x) - Aᵀy with y
    // the row duals less the rows' costs. A row's figures sit side by side, so an entry of the
    // matrix meets its row in one place in memory.
    struct RowTerms {
        double activity, magnitudes, largestCoefficient, fixedTerms, held, y;
        int64_t entries;
    };
    std::vector<RowTerms> rowTerms(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) rowTerms[size_t(i)] = {0.0, 0.0, 0.0, 0.0, 0.0, dual[n + i] - c[n + i], 0};
    std::vector<double> reduced(size_t(n) + size_t(m));
    double costSize = 0.0;
    const int32_t last = n > 0 ? starts[n] : 0;
    for (int32_t j = 0; j < n; ++j) {
        double d = c[j];
        // The rule sums a row with the column's value held (heldValue): the shift is rare.
        const bool fixed = isFixedColumn(problem, j);
        const double shift = heldValue(x[j], l[j], u[j]) - x[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            prefetchIndexed(rowTerms.data(), rows, k, last, m);
            RowTerms& row = rowTerms[size_t(rows[k])];
            const double term = a[k] * x[j];
            row.activity += term;
            row.magnitudes += std::fabs(term);
            if (fixed) row.fixedTerms += a[k] * l[j];
            else row.largestCoefficient = std::max(row.largestCoefficient, std::fabs(a[k]));
            if (shift != 0.0) row.held += a[k] * shift;
            ++row.entries;
            d -= a[k] * row.y;
        }
        costSize = std::max(costSize, std::fabs(c[j]));
        if (qp) {
            d += q[size_t(j)];
            costSize = std::max(costSize, std::fabs(c[j] + q[size_t(j)]));
        }
        reduced[size_t(j)] = d;
        if (residuals) ModelResult::addColumnResiduals(*residuals, x[j], dual[j], d);
    }
    for (int32_t i = 0; i < m; ++i) reduced[size_t(n + i)] = dual[n + i];
    if (residuals)
        for (int32_t i = 0; i < m; ++i)
            ModelResult::addRowResiduals(*residuals, rowTerms[size_t(i)].activity, x[n + i], dual[n + i]);

    // A quadratic row r reads a_rᵀx + xᵀQ_r x within its sides: the quadratic value joins the
    // activity, and the gradient 2 Q_r x, weighted by the row's dual, joins the reduced costs.
    double quadraticRowTerms = 0.0;
    if (qcp) {
        std::vector<double> v(size_t(n), 0.0);
        std::vector<int32_t> touched;
        for (const QuadraticConstraint& k : qcp->quadConstraints) {
            if (k.row < 0 || k.row >= m || k.columnStarts.size() < size_t(n) + 1) throw InvalidOperationException();
            touched.clear();
            for (int32_t j = 0; j < n; ++j)
                for (int32_t e = k.columnStarts[size_t(j)]; e < k.columnStarts[size_t(j) + 1]; ++e) {
                    const int32_t i = k.rowIndices[size_t(e)];
                    if (v[size_t(i)] == 0.0) touched.push_back(i);
                    v[size_t(i)] += k.values[size_t(e)] * x[j];
                }
            double value = 0.0;
            for (int32_t i : touched) value += x[i] * v[size_t(i)];
            RowTerms& row = rowTerms[size_t(k.row)];
            row.activity += value;
            row.magnitudes += std::fabs(value);
            row.entries += int64_t(touched.size());
            for (int32_t i : touched) {
                reduced[size_t(i)] -= 2.0 * row.y * v[size_t(i)];
                v[size_t(i)] = 0.0;
            }
            quadraticRowTerms += row.y * value;
        }
    }

    // Members of second-order cones, and free entries of matrix variables, have their dual
    // tested by their cone, not by the signs of their bounds.
    std::vector<uint8_t> coneMember;
    if (conic && !conic->columnCones.empty()) {
        coneMember.assign(size_t(n), 0);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t kind = conic->columnCones[size_t(j)].kind;
            coneMember[size_t(j)] = kind == ConeKind::Quadratic || kind == ConeKind::RotatedQuadratic ||
                                    (kind == ConeKind::SymMatEntry && problem.isFree(j));
        }
    }

    // A semidefinite model's rows are measured relative to their sides alone: its matrix
    // entries and duals can reach 1e8 and more, and a tolerance grown with a row's coefficients
    // or with its terms' rounding would pass rows that miss their sides far beyond the primal
    // tolerance, as its solvers measure them.
    bool semidefinite = false;
    if (conic)
        for (const ColumnCone& cone : conic->columnCones)
            if (cone.kind == ConeKind::SymMatEntry) {
                semidefinite = true;
                break;
            }

    SolutionCheck check;
    Worst primal, dualSide, complementarityOf;
    double primalObjective = 0.0, dualObjective = 0.0;
    double objectiveTerms = 0.0;  // the magnitudes of the linear terms of both objectives
    // The entries whose reduced cost pushes toward an infinite bound (with their values), and
    // of those the gap weighs by their reach, |reduced cost| and weight.
    std::vector<std::pair<int32_t, double>> unbounded;
    std::vector<std::pair<double, double>> weighed;
    for (int32_t j = 0; j < n + m; ++j) {
        const bool column = j < n;
        const double value = column ? x[j] : rowTerms[size_t(j - n)].activity;
        const bool finiteLower = problem.hasFiniteLower(j), finiteUpper = problem.hasFiniteUpper(j);
        if (column || semidefinite) {
            // A column beyond a bound is also measured in its rows' rooms (rare: read then).
            double reach = 0.0;
            if (column && (value < l[j] || value > u[j]) && !isFixedColumn(problem, j))
                for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
                    const RowTerms& row = rowTerms[size_t(rows[k])];
                    const double room = rowRoom(l[n + rows[k]], u[n + rows[k]], row.largestCoefficient, row.fixedTerms);
                    if (room > 0.0) reach = std::max(reach, std::fabs(a[k]) / room);
                }
            primal.raise(boundMiss(value, l[j], u[j], reach), {Place::Line, j});
        } else {
            const RowTerms& row = rowTerms[size_t(j - n)];
            primal.raise(rowMiss(value + row.held, l[j], u[j], row.largestCoefficient, row.fixedTerms,
                                 sumRounding(row.magnitudes, row.entries)),
                         {Place::Line, j});
        }
        primalObjective += c[j] * value;
        if (column && !coneMember.empty() && coneMember[size_t(j)]) continue;

        // A positive reduced cost holds the entry at its lower bound, a negative one at its
        // upper bound; against an infinite bound it is dual infeasible.
        const double d = reduced[size_t(j)];
        double bound = value;
        if (d > 0.0) {
            if (finiteLower) bound = l[j];
            else dualSide.raise(d / (1.0 + costSize), {Place::Line, j});
        } else if (d < 0.0) {
            if (finiteUpper) bound = u[j];
            else dualSide.raise(-d / (1.0 + costSize), {Place::Line, j});
        }
        if (std::isnan(d)) dualSide.raise(d, {Place::Line, j});
        if ((d > 0.0 && !finiteLower) || (d < 0.0 && !finiteUpper)) unbounded.push_back({j, value});
        dualObjective += d * bound;
        objectiveTerms += std::fabs(c[j] * value) + std::fabs(d * bound);
    }
    // A reduced cost within the dual tolerance proves nothing where its entry can move far: on
    // every point within the bounds and sides, the entry reaches no further than the bound its
    // rows (or, for a row, its columns) imply, and the dual objective takes it there, so a
    // small cost on a column the rows let move by 1e9 weighs in the gap as the move would.
    // Where its own rows do not bound the entry, the check cannot weigh its cost: beyond the
    // rounding of the costs it is listed (unweighed) for the probe from the answer's basis.
    if (!unbounded.empty() && (problem.modelType() == ModelType::Linear || problem.modelType() == ModelType::Quadratic)) {
        ActivityRanges ranges(problem);
        const double leastWeight = kLeastGap * (1.0 + std::fabs(primalObjective));
        const double rounding = kCostRounding * (1.0 + costSize);
        // An entry's costs are read per unit of its largest coefficient (1 for a row, or a
        // column without entries), the units in which its reduced cost is read.
        auto entryScale = [&](int32_t k) {
            double largest = 0.0;
            if (k < n)
                for (int32_t e = starts[k]; e < starts[k + 1]; ++e) largest = std::max(largest, std::fabs(a[e]));
            return largest > 0.0 ? largest : 1.0;
        };
        // A reduced cost beyond the rounding of the costs, read in the entry's units: a column
        // whose entries are 1e-6 has a millionth of its twin's reduced cost (1e-15 for its
        // twin's 1e-9, that moves by 1e12).
        auto beyondRounding = [&](int32_t k, double d) { return std::fabs(d) > rounding * std::min(1.0, entryScale(k)); };
        // The entries with a cost beyond the rounding of its sum, and the reach their own rows
        // give them (infinite where a row's other column has an infinite bound).
        struct Candidate {
            int32_t entry;
            double cost, value, reach, terms;
        };
        std::vector<Candidate> candidates;
        bool chainNeeded = false;
        for (const auto& [j, value] : unbounded) {
            const double d = reduced[size_t(j)];
            // A column's reduced cost within the rounding of its sum c_j - Σ a_ij y_i is no
            // cost: with entries of 1e10 it reaches 1e-6 however exact the duals.
            double terms = costSize;  // a row's dual is read against the largest cost
            if (j < n) {
                terms = std::fabs(c[j]) + (qp ? std::fabs(q[size_t(j)]) : 0.0);
                for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
                    terms += std::fabs(a[k] * rowTerms[size_t(rows[k])].y);
                if (!(std::fabs(d) > sumRounding(terms, int64_t(starts[j + 1] - starts[j]) + 1))) continue;
            }
            const double reach = ranges.implied(j, d < 0.0);
            if (std::isfinite(reach) ? std::fabs(d * (reach - value)) > leastWeight : beyondRounding(j, d))
                chainNeeded = true;
            candidates.push_back({j, d, value, reach, terms});
        }
        // The rows' chain (through columns of infinite bound) only tightens a reach the entry's
        // own rows give, and bounds for the probe an entry they do not: an entry the gap does
        // not weigh by its own rows stays out of the gap, where a far chained bound times the
        // small dual misses of a degenerate vertex would make up a gap its objective does not
        // have. Followed only where some weight or probe reads it.
        //
        // Where the chain does not bound an entry, the entries whose cost or dual opposes
        // their move hold it at their values (built on first use): a column or row with a
        // finite bound or side on one side and a reduced cost or dual beyond the default dual
        // tolerance (1e-6) that holds it there; a far move that costs them more than it gains
        // is no fall. The cost is read in the entry's own units: a column of entries 1e-6 has
        // costs a millionth of its twin's and holds as its twin does.
        std::optional<ActivityRanges> held;
        auto heldChain = [&](int32_t j, bool up) {
            if (!held) {
                std::vector<ActivityRanges::Held> list;
                for (int32_t k = 0; k < n + m; ++k) {
                    const double dk = reduced[size_t(k)];
                    const double least = kHeldCost * entryScale(k);
                    const double at = k < n ? x[k] : rowTerms[size_t(k - n)].activity;
                    if (dk > least && problem.hasFiniteLower(k) && !problem.hasFiniteUpper(k))
                        list.push_back({k, true, at});
                    else if (dk < -least && problem.hasFiniteUpper(k) && !problem.hasFiniteLower(k))
                        list.push_back({k, false, at});
                }
                held.emplace(problem, list);
            }
            return held->chained(j, up);
        };
        for (const Candidate& e : candidates) {
            const bool up = e.cost < 0.0;
            if (!std::isfinite(e.reach)) {
                if (!beyondRounding(e.entry, e.cost)) continue;
                double chain = ranges.chained(e.entry, up) - e.value;
                if (!std::isfinite(chain)) chain = heldChain(e.entry, up) - e.value;
                check.unweighed.push_back({e.entry, e.cost, chain, e.terms});
                continue;
            }
            const double reach = chainNeeded ? ranges.chained(e.entry, up) : e.reach;
            dualObjective += e.cost * (reach - e.value);
            objectiveTerms += std::fabs(e.cost * reach);
            weighed.push_back({std::fabs(e.cost), std::fabs(e.cost * (reach - e.value))});
        }
    }

    if (conic && !coneMember.empty()) {
        // Second-order cones: the values inside, the reduced costs inside after the bound
        // multipliers are taken out.
        int32_t cones = 0;
        std::vector<int32_t> coneStarts, members, kinds;
        conic->collectCones(cones, coneStarts, members, kinds);
        std::vector<int32_t> list;
        std::vector<double> values, costs, s;
        for (int32_t k = 0; k < cones; ++k) {
            list.assign(members.begin() + coneStarts[size_t(k)], members.begin() + coneStarts[size_t(k) + 1]);
            values.clear();
            costs.clear();
            for (int32_t j : list) {
                values.push_back(x[j]);
                costs.push_back(reduced[size_t(j)]);
            }
            primal.raise(coneShortfall(kinds[size_t(k)], values, -1.0), {Place::Cone, k});
            separateBoundMultipliers(problem, kinds[size_t(k)], list, costs, s, dualObjective);
            dualSide.raise(coneShortfall(kinds[size_t(k)], s, costSize), {Place::Cone, k});
        }

        // Matrix variables: X and Z = C - Σ y_i A_i (the reduced costs of its entries) both
        // semidefinite. Each is gathered as a dense matrix, its lower triangle the mean of the
        // two triangles.
        const std::vector<MatrixVariable> matrices = findMatrixVariables(*conic);
        std::vector<double> dense, primalValues;
        for (size_t b = 0; b < matrices.size(); ++b) {
            const MatrixVariable& v = matrices[b];
            if (v.entries == 0) continue;
            const int order = int(std::lround(std::sqrt(double(v.entries))));
            if (int64_t(order) * order != v.entries) throw InvalidOperationException();
            for (int side = 0; side < 2; ++side) {
                auto gather = [&](std::vector<double>& into) {
                    into.assign(size_t(order) * size_t(order), 0.0);
                    for (int32_t j = v.first; j <= v.last; ++j) {
                        const ColumnCone& cone = conic->columnCones[size_t(j)];
                        if (cone.kind != ConeKind::SymMatEntry || cone.coneIndex != int32_t(b)) continue;
                        const int32_t t = std::max(cone.position, cone.position2);
                        const int32_t w = std::min(cone.position, cone.position2);
                        if (w < 0 || t >= order) throw InvalidOperationException();
                        const double entry = side == 0 ? x[j] : reduced[size_t(j)];
                        into[size_t(t) + size_t(w) * size_t(order)] += t == w ? entry : 0.5 * entry;
                    }
                };
                // X•Z from the two gathered lower triangles, before the test overwrites them.
                if (side == 0) {
                    gather(primalValues);
                } else {
                    gather(dense);
                    complementarityOf.raise(std::fabs(lowerTriangleProduct(order, primalValues, dense)),
                                            {Place::Matrix, int32_t(b)});
                }
                const double shortfall = semidefiniteShortfall(order, dense, gather);
                (side == 0 ? primal : dualSide).raise(shortfall, {Place::Matrix, int32_t(b)});
            }
        }
    }

    if (qp) {
        double quadratic = 0.0;
        for (int32_t j = 0; j < n; ++j) quadratic += x[j] * q[size_t(j)];
        primalObjective += 0.5 * quadratic;
        dualObjective -= 0.5 * quadratic;
    }
    dualObjective += quadraticRowTerms;

    check.primalInfeasibility = primal.value;
    check.dualInfeasibility = dualSide.value;
    check.primalObjective = primalObjective;
    for (const auto& [cost, weight] : weighed)
        if (weight > kLeastGap * (1.0 + std::fabs(primalObjective)) &&
            (check.weighingCost == 0.0 || cost < check.weighingCost))
            check.weighingCost = cost;
    check.primalPlace = placeText(problem, primal.place);
    check.dualPlace = placeText(problem, dualSide.place);
    // The matrices' complementarity on the scale of the objective the user reads, as a
    // semidefinite solver measures its gap.
    check.complementarity =
        complementarityOf.value / (1.0 + std::fabs(primalObjective + problem.lpObjectiveConstant()));
    check.complementarityPlace = placeText(problem, complementarityOf.place);
    // The dual objective of min cᵀx over Ax - r = 0 and the bounds is Σ d_j b_j: its difference
    // to the primal objective is the complementarity Σ d_j (x_j - b_j). What rounding may have
    // left in the two sums is no gap: with bounds of 2e20, 2e20/3 - 2e20/3 of two terms is a
    // few units of the last place of 1e20, however optimal the point.
    const double rounding = double(n + m) * DBL_EPSILON * objectiveTerms;
    check.relativeGap = std::max(0.0, std::fabs(primalObjective - dualObjective) - rounding) /
                        (1.0 + std::fabs(primalObjective) + std::fabs(dualObjective));
    if (std::isnan(primalObjective) || std::isnan(dualObjective)) check.relativeGap = primalObjective + dualObjective;
    return check;
}

namespace {

// At most this many unweighed entries are probed from a basis, the largest reduced costs first.
constexpr size_t kProbedEntries = 16;

// How far the objective falls from a vertex along one unweighed entry, and which.
struct Fall {
    double value = 0.0;
    int32_t entry = -1;
    double cost = 0.0;  // the entry's reduced cost
};

// The largest fall of the objective from the answer's vertex along the unweighed entries of
// `check` (nonbasic ones): each moved alone toward its infinite bound, the way its reduced
// cost improves, while the basic entries follow (B Δ = -a_j) until the first of them meets a
// bound; infinite where none does (a ray). The slope is c·Δ itself, not the reduced cost, so
// the fall holds whatever the duals. Nothing (0) where the result has no basis that
// factorises with the LU settings of `params`.
Fall fallAlongUnweighedCosts(const ProblemData& problem, const ModelResult& result, const SolutionCheck& check,
                             const ParameterTable& params) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    Fall worst;
    if (check.unweighed.empty() || problem.modelType() != ModelType::Linear || !result.hasShapeOf(problem) ||
        result.basisHeader.size() < size_t(m))
        return worst;
    // A basic entry with a reduced cost beyond the accuracy of duals (kLeastGap of the terms
    // of its sum: duals that do not price it at zero) has no step from the basis: it can move
    // as far as the rows' chain allows, at its reduced cost. Below that, its reduced cost is
    // the duals' error (7e-11 at a degenerate vertex of qap15, whose chains reach 1e9).
    std::vector<SolutionCheck::Unweighed> entries;
    for (const SolutionCheck::Unweighed& entry : check.unweighed) {
        if (result.basis[size_t(entry.entry)] != BasisStatus::Basic) {
            entries.push_back(entry);
            continue;
        }
        const bool priced = std::fabs(entry.cost) > kLeastGap * entry.terms;
        const double fall = priced && std::isfinite(entry.chain) ? std::fabs(entry.cost * entry.chain) : 0.0;
        if (fall > worst.value) worst = {fall, entry.entry, entry.cost};
    }
    if (entries.empty()) return worst;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::fabs(a.cost) > std::fabs(b.cost); });
    if (entries.size() > kProbedEntries) entries.resize(kProbedEntries);
    // The factorisation rewrites the basis head of the result it is given: a copy's.
    ModelResult vertex(result);
    SimplexBasisFactor factor;
    if (m > 0) {
        UnpackedVector work;
        work.reserve(int(n + m));
        if (factorizeBasis(factor, work, problem, vertex, FactorSettings(params), nullptr, 0) != 0) return worst;
    }
    const double* c = problem.objective();
    std::vector<double> r(static_cast<size_t>(m));
    for (const auto& [j, d, chain, terms] : entries) {
        const double g = d < 0.0 ? 1.0 : -1.0;
        std::fill(r.begin(), r.end(), 0.0);
        if (j < n) {
            for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
                r[size_t(problem.rowIndices()[k])] = -g * problem.values()[k];
        } else {
            r[size_t(j - n)] = g;
        }
        if (m > 0) solveDense(factor, r, false);
        double largest = 0.0;
        for (double v : r) largest = std::max(largest, std::fabs(v));
        double slope = g * c[j], slopeTerms = std::fabs(c[j]), step = std::numeric_limits<double>::infinity();
        for (int32_t p = 0; p < m; ++p) {
            const int32_t v = vertex.basisHeader[size_t(p)];
            if (v < 0 || v >= n + m) return worst;
            const double delta = v < n ? r[size_t(p)] : -factor.slackCoefficient * r[size_t(p)];
            slope += c[v] * delta;
            slopeTerms += std::fabs(c[v] * delta);
            if (!(std::fabs(delta) > 1e-12 * std::max(1.0, largest))) continue;
            const double x = result.primal[size_t(v)];
            if (delta > 0.0 && problem.hasFiniteUpper(v))
                step = std::min(step, std::max(0.0, problem.upper()[v] - x) / delta);
            else if (delta < 0.0 && problem.hasFiniteLower(v))
                step = std::min(step, std::max(0.0, x - problem.lower()[v]) / -delta);
        }
        // A slope within the rounding of its sum is none: along a ray of the model's own
        // (A Δ = 0 within the bounds' directions) the objective of a bounded model is flat.
        if (!(slope < -sumRounding(slopeTerms, int64_t(m) + 1))) continue;
        // The step ends where the first basic entry meets a bound; the rows' chain goes on
        // past it (the blocking entry's own rows let it follow), so the entry can move as far
        // as the chain allows, at its reduced cost: the larger of the two. Where nothing
        // bounds the chain, only the step is known of the move.
        const double along = std::isfinite(chain) ? std::fabs(d * chain) : 0.0;
        if (step == 0.0 && along == 0.0) continue;
        const double fall = std::max(step > 0.0 ? -slope * step : 0.0, along);
        if (std::isnan(fall) || fall > worst.value) worst = {fall, j, d};
    }
    return worst;
}

// The fall above which the check refuses an answer: the gap's tolerance on the scale of the
// objective.
double refusedFall(const ProblemData& problem, const SolutionCheck& check, const ParameterTable& params) {
    const double gap = std::max(params.spxReal(SpxReal::PrimalTolerance).value,
                                params.spxReal(SpxReal::DualTolerance).value);
    return gap * (1.0 + std::fabs(check.primalObjective + problem.lpObjectiveConstant()));
}

}  // namespace

double leastWeighingCost(const ProblemData& problem, const ModelResult& result, const ParameterTable& params) {
    const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
    if (result.numColumns() != problem.numColumns() || result.numRows() != problem.numRows() ||
        result.primal.size() < entries || result.dual.size() < entries)
        return 0.0;
    const SolutionCheck check = checkSolution(problem, result);
    double least = check.weighingCost;
    const double refused = refusedFall(problem, check, params);
    auto take = [&least](double cost) {
        if (least == 0.0 || std::fabs(cost) < least) least = std::fabs(cost);
    };
    const Fall fall = fallAlongUnweighedCosts(problem, result, check, params);
    if (fall.value > refused) take(fall.cost);
    // Every cost whose move along the rows' chain weighs, not only the largest fall: a run
    // that prices the largest alone stops at a vertex where the next one still weighs.
    for (const SolutionCheck::Unweighed& entry : check.unweighed)
        if (std::isfinite(entry.chain) && std::fabs(entry.cost * entry.chain) > refused) take(entry.cost);
    return least;
}

bool optimalResultPassesCheck(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                              SolverLogger& logger, std::optional<SolutionQuality>* residuals) {
    if (result.status != ModelStatus::Optimal || !isCheckedModelType(problem.modelType())) return true;
    const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
    if (result.primal.size() < entries || result.dual.size() < entries) {
        logger.writeLine("Solution check failed on the original model: the result holds no solution.");
        return false;
    }
    // A result without the model's shape is not measured here: its completion meets the fault
    // as it would without the check.
    const bool measure =
        residuals && problem.modelType() == ModelType::Linear && result.hasShapeOf(problem);
    const SolutionCheck check = checkSolution(problem, result, measure ? &residuals->emplace() : nullptr);
    if (!check.passes(params)) {
        logger.writeLine("Solution check failed on the original model: " + check.describe() + ".");
        return false;
    }
    // A cost the gap could not weigh, measured by how far the objective falls from the
    // answer's vertex along it, on the scale of the gap.
    const Fall fall = fallAlongUnweighedCosts(problem, result, check, params);
    if (!(fall.value > refusedFall(problem, check, params))) return true;
    char text[96];
    std::snprintf(text, sizeof text, "the objective can fall by %.1e from the answer's vertex along ", fall.value);
    logger.writeLine("Solution check failed on the original model: " + std::string(text) + describeLine(problem, fall.entry) +
                     ", whose reduced cost is within the dual tolerance.");
    return false;
}

}  // namespace Tarvo
