#include "solver/PrimalRepair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "solver/MatrixProducts.h"
#include "solver/ToleranceRule.h"

namespace Tarvo {
namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// A violation below this, relative to 1 + the size of its bound or side, counts as met.
constexpr double kMet = 1e-13;

// Refinement steps of a vertex from its basis: one removes the engine's error, the others
// what the first step's own solve left.
constexpr int kRefinements = 3;

// Violation of entry i (a column, or row i - n) at `value`, relative to 1 + |bound|.
double boundViolation(const ProblemData& problem, int32_t i, double value) {
    double v = 0.0;
    if (problem.hasFiniteLower(i)) v = std::max(v, (problem.lower()[i] - value) / (1.0 + std::fabs(problem.lower()[i])));
    if (problem.hasFiniteUpper(i)) v = std::max(v, (value - problem.upper()[i]) / (1.0 + std::fabs(problem.upper()[i])));
    return std::isnan(value) ? value : v;
}

std::vector<double> activities(const ProblemData& problem, const std::vector<double>& x) {
    std::vector<double> a(static_cast<size_t>(problem.numRows()), 0.0);
    for (int32_t j = 0; j < problem.numColumns(); ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            a[size_t(problem.rowIndices()[k])] += problem.values()[k] * x[size_t(j)];
    return a;
}

double largestViolation(const ProblemData& problem, const std::vector<double>& x) {
    const int32_t n = problem.numColumns();
    const std::vector<double> a = activities(problem, x);
    double worst = 0.0;
    auto raise = [&](double v) { worst = std::isnan(v) || std::isnan(worst) ? std::nan("") : std::max(worst, v); };
    for (int32_t j = 0; j < n; ++j) raise(boundViolation(problem, j, x[size_t(j)]));
    for (int32_t i = 0; i < problem.numRows(); ++i) raise(boundViolation(problem, n + i, a[size_t(i)]));
    return worst;
}

// The least-squares move of one pass: rows `held` change their activity by `target`
// (0 for the rows that stay), columns move by Δx = W Aᵀλ with (A W Aᵀ) λ = target over the
// held rows, solved by conjugate gradients with the diagonal as preconditioner.
class WeightedMove {
public:
    WeightedMove(const ProblemData& problem, const std::vector<double>& weights, const std::vector<uint8_t>& held)
        : problem_(problem), w_(weights), held_(held) {}

    // Δx for `target`; the iterate with the smallest residual is the one used.
    std::vector<double> solve(const std::vector<double>& target) {
        const int32_t m = problem_.numRows();
        const size_t rows = static_cast<size_t>(m);
        diagonal_.assign(rows, 0.0);
        forEachEntry([&](int32_t, int32_t i, double a, double w) { diagonal_[size_t(i)] += a * a * w; });
        std::vector<double> lambda(rows, 0.0), best(rows, 0.0), r(target), z(rows, 0.0), p(rows), q(rows);
        for (int32_t i = 0; i < m; ++i)
            if (!(diagonal_[size_t(i)] > 0.0)) r[size_t(i)] = 0.0;  // no column moves the row
        auto precondition = [&] {
            for (int32_t i = 0; i < m; ++i)
                z[size_t(i)] = held_[size_t(i)] && diagonal_[size_t(i)] > 0.0 ? r[size_t(i)] / diagonal_[size_t(i)] : 0.0;
        };
        auto dot = [&](const std::vector<double>& s, const std::vector<double>& t) {
            double sum = 0.0;
            for (int32_t i = 0; i < m; ++i) sum += s[size_t(i)] * t[size_t(i)];
            return sum;
        };
        auto largest = [&](const std::vector<double>& v) {
            double big = 0.0;
            for (double e : v) big = std::max(big, std::fabs(e));
            return big;
        };
        const double start = largest(r);
        double bestResidual = start;
        precondition();
        p = z;
        double rz = dot(r, z);
        int32_t heldRows = 0;
        for (uint8_t h : held_) heldRows += h;
        const int32_t limit = std::min<int32_t>(5000, 4 * heldRows + 50);
        for (int32_t k = 0; k < limit && rz > 0.0; ++k) {
            apply(p, q);
            const double pq = dot(p, q);
            if (!(pq > 0.0)) break;
            const double alpha = rz / pq;
            for (int32_t i = 0; i < m; ++i) {
                lambda[size_t(i)] += alpha * p[size_t(i)];
                r[size_t(i)] -= alpha * q[size_t(i)];
            }
            const double residual = largest(r);
            if (residual < bestResidual) {
                bestResidual = residual;
                best = lambda;
            }
            if (residual <= 1e-15 * start || residual > 1e6 * bestResidual) break;
            precondition();
            const double next = dot(r, z);
            const double beta = next / rz;
            rz = next;
            for (int32_t i = 0; i < m; ++i) p[size_t(i)] = z[size_t(i)] + beta * p[size_t(i)];
        }
        std::vector<double> dx(static_cast<size_t>(problem_.numColumns()), 0.0);
        forEachEntry([&](int32_t j, int32_t i, double a, double w) { dx[size_t(j)] += w * a * best[size_t(i)]; });
        return dx;
    }

private:
    // visit(column, weight, first entry, end) for the columns that move.
    template <class Visit>
    void forEachWeightedColumn(Visit visit) const {
        const int32_t* starts = problem_.columnStarts();
        for (int32_t j = 0; j < problem_.numColumns(); ++j)
            if (w_[size_t(j)] != 0.0) visit(j, w_[size_t(j)], starts[j], starts[j + 1]);
    }
    // visit(column, row, entry, weight) for the entries of held rows in the columns that move.
    template <class Visit>
    void forEachEntry(Visit visit) const {
        const int32_t* rows = problem_.rowIndices();
        const double* a = problem_.values();
        forEachWeightedColumn([&](int32_t j, double w, int32_t begin, int32_t end) {
            for (int32_t k = begin; k < end; ++k)
                if (held_[size_t(rows[k])]) visit(j, rows[k], a[k], w);
        });
    }
    // out := (A W Aᵀ) v over the held rows.
    void apply(const std::vector<double>& v, std::vector<double>& out) const {
        std::fill(out.begin(), out.end(), 0.0);
        const int32_t* rows = problem_.rowIndices();
        const double* a = problem_.values();
        forEachWeightedColumn([&](int32_t, double w, int32_t begin, int32_t end) {
            double s = 0.0;
            for (int32_t k = begin; k < end; ++k)
                if (held_[size_t(rows[k])]) s += a[k] * v[size_t(rows[k])];
            s *= w;
            for (int32_t k = begin; k < end; ++k)
                if (held_[size_t(rows[k])]) out[size_t(rows[k])] += a[k] * s;
        });
    }

    const ProblemData& problem_;
    const std::vector<double>& w_;
    const std::vector<uint8_t>& held_;
    std::vector<double> diagonal_;
};

// One pass: the columns into their bounds, then the move that removes the rows' violations.
// Rows the move would push out of their sides are held where they are, and columns it would
// push past a bound are kept still, and the move is worked out again (a few times); what is
// left is taken as far as the bounds allow. A column marked in `leaving` (when given) may
// leave the bound it sits at, with the room to its other bound.
void repairPass(const ProblemData& problem, std::vector<double>& x, const std::vector<uint8_t>* leaving) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double *l = problem.lower(), *u = problem.upper();
    for (int32_t j = 0; j < n; ++j) {
        if (problem.hasFiniteLower(j)) x[size_t(j)] = std::max(x[size_t(j)], l[j]);
        if (problem.hasFiniteUpper(j)) x[size_t(j)] = std::min(x[size_t(j)], u[j]);
    }
    const std::vector<double> activity = activities(problem, x);

    // The rows that take part: those to move onto a side, and those that keep their activity
    // (equal sides, or a side met).
    std::vector<double> target(static_cast<size_t>(m), 0.0);
    std::vector<uint8_t> held(static_cast<size_t>(m), 0);
    bool anyViolated = false;
    for (int32_t i = 0; i < m; ++i) {
        const double lo = l[n + i], up = u[n + i], act = activity[size_t(i)];
        const bool finiteLower = problem.hasFiniteLower(n + i), finiteUpper = problem.hasFiniteUpper(n + i);
        if (finiteLower && act < lo) {
            target[size_t(i)] = lo - act;
            anyViolated |= (lo - act) > kMet * (1.0 + std::fabs(lo));
        } else if (finiteUpper && act > up) {
            target[size_t(i)] = up - act;
            anyViolated |= (act - up) > kMet * (1.0 + std::fabs(up));
        }
        held[size_t(i)] = target[size_t(i)] != 0.0 || (finiteLower && finiteUpper && lo == up) ||
                          (finiteLower && act - lo <= kMet * (1.0 + std::fabs(lo))) ||
                          (finiteUpper && up - act <= kMet * (1.0 + std::fabs(up)));
    }
    if (!anyViolated) return;

    // Column weights: the square of the room to the nearer bound, at most (1 + |x|)²; a column
    // on a bound, or within a relative 1e-9 of it, stays (unless it may leave it: then the
    // room to its other bound counts).
    std::vector<double> w(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        const double size = 1.0 + std::fabs(x[size_t(j)]);
        const double below = problem.hasFiniteLower(j) ? x[size_t(j)] - l[j] : kInfinite;
        const double above = problem.hasFiniteUpper(j) ? u[j] - x[size_t(j)] : kInfinite;
        double room = std::min({below, above, size});
        if (!(room > 1e-9 * size) && leaving && (*leaving)[size_t(j)]) room = std::min(std::max(below, above), size);
        w[size_t(j)] = room > 1e-9 * size ? room * room : 0.0;
    }

    std::vector<double> dx;
    for (int round = 0; round < 6; ++round) {
        WeightedMove move(problem, w, held);
        dx = move.solve(target);
        std::vector<double> moved(x);
        for (int32_t j = 0; j < n; ++j) moved[size_t(j)] += dx[size_t(j)];
        bool again = false;
        for (int32_t j = 0; j < n; ++j)
            if (boundViolation(problem, j, moved[size_t(j)]) > kMet) {
                w[size_t(j)] = 0.0;
                again = true;
            }
        const std::vector<double> after = activities(problem, moved);
        for (int32_t i = 0; i < m; ++i)
            if (!held[size_t(i)] && boundViolation(problem, n + i, after[size_t(i)]) > kMet) {
                held[size_t(i)] = 1;  // stays where it is
                again = true;
            }
        if (!again) break;
    }
    double step = 1.0;
    for (int32_t j = 0; j < n; ++j) {
        const double d = dx[size_t(j)];
        if (d > 0.0 && problem.hasFiniteUpper(j)) step = std::min(step, (u[j] - x[size_t(j)]) / d);
        if (d < 0.0 && problem.hasFiniteLower(j)) step = std::min(step, (l[j] - x[size_t(j)]) / d);
    }
    if (!(step > 0.0)) return;
    for (int32_t j = 0; j < n; ++j) x[size_t(j)] += step * dx[size_t(j)];
}

}  // namespace

double relativePrimalViolation(const ProblemData& problem, const ModelResult& result) {
    return largestViolation(problem,
                            std::vector<double>(result.primal.begin(), result.primal.begin() + problem.numColumns()));
}

namespace {

// The passes of repairPrimalFeasibility, the violation of a point measured by `measure`.
template <class Measure>
bool repairMeasured(const ProblemData& problem, ModelResult& result, double above, Measure measure,
                    const std::vector<uint8_t>* leaving = nullptr, double enough = 0.0) {
    const int32_t n = problem.numColumns();
    if (result.primal.size() < size_t(n) + size_t(problem.numRows())) return false;
    std::vector<double> x(result.primal.begin(), result.primal.begin() + n);
    const double before = measure(x);
    if (!(before > 0.0) || !(before > above)) return false;
    double after = before;  // the violation of x as it now stands
    for (int pass = 0; pass < 3; ++pass) {
        repairPass(problem, x, leaving);
        after = measure(x);
        if (after <= std::max(kMet, enough)) break;
    }
    if (!(after < before)) return false;
    std::copy(x.begin(), x.end(), result.primal.begin());
    result.computeRowActivities(problem);
    return true;
}

}  // namespace

bool repairPrimalFeasibility(const ProblemData& problem, ModelResult& result, double above) {
    const int32_t n = problem.numColumns();
    if (result.primal.size() < size_t(n)) return false;
    // Whether the point needs the move is the final check's question, asked as it measures
    // rows: a row whose fixed columns' terms dwarf its side can miss the side alone by more
    // than the tolerance while the rule, which counts those terms with the side, accepts it.
    if (!(pointMiss(problem, std::vector<double>(result.primal.begin(), result.primal.begin() + n)) > above))
        return false;
    // A point a thousandfold inside the tolerance needs no further pass: the rounding of rows
    // with large terms keeps later passes from going much lower, at the price of the first.
    return repairMeasured(
        problem, result, 0.0, [&](const std::vector<double>& x) { return largestViolation(problem, x); }, nullptr,
        1e-3 * above);
}

bool repairPrimalFeasibilityByRule(const ProblemData& problem, ModelResult& result, double dualTolerance) {
    const auto measure = [&](const std::vector<double>& x) { return pointMiss(problem, x); };
    if (!(dualTolerance > 0.0)) return repairMeasured(problem, result, 0.0, measure);
    // The columns whose reduced cost (the result's column duals) is within the dual tolerance
    // on the scale of the largest cost, as the check measures a dual miss.
    const int32_t n = problem.numColumns();
    double costSize = 0.0;
    for (int32_t j = 0; j < n; ++j) costSize = std::max(costSize, std::fabs(problem.objective()[j]));
    std::vector<uint8_t> leaving(size_t(n), 0);
    for (int32_t j = 0; j < n && size_t(j) < result.dual.size(); ++j)
        leaving[size_t(j)] = std::fabs(result.dual[size_t(j)]) <= dualTolerance * (1.0 + costSize);
    return repairMeasured(problem, result, 0.0, measure, &leaving);
}

bool refineVertexFromBasis(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                           double within) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const size_t total = size_t(n) + size_t(m);
    if (m == 0 || !result.hasShapeOf(problem)) return false;
    // The factorisation rewrites the basis head of the result it is given: a copy's.
    ModelResult vertex(result);
    SimplexBasisFactor factor;
    UnpackedVector work;
    work.reserve(int(total));
    if (factorizeBasis(factor, work, problem, vertex, FactorSettings(params), nullptr, 0) != 0) return false;

    // Columns first, then the row activities s (the slack of row i enters B as c·e_i with the
    // factor's slack coefficient c, so A x + c σ = 0 holds for σ = -s / c).
    std::vector<double>& x = vertex.primal;
    const std::vector<uint8_t>& status = vertex.basis;
    for (size_t v = 0; v < total; ++v) {
        if (status[v] == BasisStatus::AtLower || status[v] == BasisStatus::Fixed) {
            if (problem.hasFiniteLower(int32_t(v))) x[v] = problem.lower()[v];
        } else if (status[v] == BasisStatus::AtUpper) {
            if (problem.hasFiniteUpper(int32_t(v))) x[v] = problem.upper()[v];
        }
    }
    // The residual s - A x by row goes in; B⁻¹ of it comes out by basis position.
    std::vector<double> r(static_cast<size_t>(m));
    for (int step = 0; step < kRefinements; ++step) {
        for (int32_t i = 0; i < m; ++i) r[size_t(i)] = x[size_t(n + i)];
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
                r[size_t(problem.rowIndices()[k])] -= problem.values()[k] * x[size_t(j)];
        if (!allFinite(r)) return false;
        solveDense(factor, r, false);
        for (int32_t p = 0; p < m; ++p) {
            const int32_t v = vertex.basisHeader[size_t(p)];
            if (v < 0 || size_t(v) >= total) return false;
            x[size_t(v)] += v < n ? r[size_t(p)] : -factor.slackCoefficient * r[size_t(p)];
        }
    }
    const std::vector<double> before(result.primal.begin(), result.primal.begin() + n);
    const std::vector<double> after(x.begin(), x.begin() + n);
    const double missAfter = pointMiss(problem, after);
    if (!(missAfter < pointMiss(problem, before)) && !(missAfter <= within)) return false;
    std::copy(after.begin(), after.end(), result.primal.begin());
    result.computeRowActivities(problem);
    return true;
}

}  // namespace Tarvo
