#include "solver/QpCertificates.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/IisFilters.h"

namespace Tarvo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// r = A v over the problem's columns.
std::vector<double> times(const ProblemData& p, const std::vector<double>& v) {
    std::vector<double> r(size_t(p.numRows()), 0.0);
    for (int32_t j = 0; j < p.numColumns(); ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            r[size_t(p.rowIndices()[k])] += p.values()[k] * v[size_t(j)];
    return r;
}

// w = Aᵀ y.
std::vector<double> transposeTimes(const ProblemData& p, const std::vector<double>& y) {
    std::vector<double> w(size_t(p.numColumns()), 0.0);
    for (int32_t j = 0; j < p.numColumns(); ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            w[size_t(j)] += p.values()[k] * y[size_t(p.rowIndices()[k])];
    return w;
}

// Sum of |a| per row.
std::vector<double> rowWeights(const ProblemData& p) {
    std::vector<double> s(size_t(p.numRows()), 0.0);
    for (int32_t k = 0; k < p.numNonzeros(); ++k) s[size_t(p.rowIndices()[k])] += std::fabs(p.values()[k]);
    return s;
}

double largest(const std::vector<double>& v) {
    double r = 0.0;
    for (double e : v) r = std::max(r, std::fabs(e));
    return r;
}

const QpProblemData* quadraticOf(const ProblemData& p) { return dynamic_cast<const QpProblemData*>(&p); }

// The simplex flow on a linear problem built from the run's own, with the run's parameters
// and a muted log. The result, or null when the solve ended without one or by a numerical
// failure; limits and interrupts pass through.
std::unique_ptr<ModelResult> solveLinear(RunContext& ctx, std::unique_ptr<ProblemData> lp) {
    IisSubRun sub(ctx, std::move(lp));
    const bool wasMuted = ctx.logger->muted();
    ctx.logger->setMuted(true);
    try {
        runSimplexFlowOnSubproblem(sub.context());
    } catch (const SolverBaseException& e) {
        ctx.logger->setMuted(wasMuted);
        if (endsIisSearch(e)) throw;
        return nullptr;
    } catch (...) {
        ctx.logger->setMuted(wasMuted);
        throw;
    }
    ctx.logger->setMuted(wasMuted);
    sub.recoverSlots();
    ModelResult* r = sub.result();
    if (!r || r->status != ModelStatus::Optimal) return nullptr;
    return std::make_unique<ModelResult>(*r);
}

// The constraints with a pair of deviations per row that has a finite side, each costing 1.
std::unique_ptr<ProblemData> elasticCopy(const ProblemData& p) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<double> values(p.values(), p.values() + p.numNonzeros());
    std::vector<int32_t> rows(p.rowIndices(), p.rowIndices() + p.numNonzeros());
    std::vector<int32_t> starts(p.columnStarts(), p.columnStarts() + n + 1);
    std::vector<double> cost(size_t(n), 0.0), lower(p.lower(), p.lower() + n), upper(p.upper(), p.upper() + n);
    for (int32_t i = 0; i < m; ++i) {
        if (p.isFree(n + i)) continue;
        for (double sign : {1.0, -1.0}) {
            values.push_back(sign);
            rows.push_back(i);
            starts.push_back(int32_t(values.size()));
            cost.push_back(1.0);
            lower.push_back(0.0);
            upper.push_back(DBL_MAX);
        }
    }
    const int32_t columns = int32_t(cost.size());
    return std::make_unique<ProblemData>(columns, m, cost.data(), upper.data(), lower.data(), p.upper() + n,
                                         p.lower() + n, std::move(values), std::move(starts), std::move(rows), 0.0);
}

// The directions every bound and row allows, each entry in [-1, 1], with Qd = 0 as rows, and
// the objective's slope (in the minimised sense) as cost.
std::unique_ptr<ProblemData> rayProblem(const ProblemData& p) {
    const int32_t n = p.numColumns(), m = p.numRows();
    const QpProblemData* qp = quadraticOf(p);
    // Rows of Qd = 0: one per column with an entry in Q (both triangles are stored).
    std::vector<int32_t> qRow(size_t(n), -1);
    int32_t qRows = 0;
    if (qp)
        for (int32_t j = 0; j < n; ++j)
            if (qp->quadColumnStarts()[j + 1] > qp->quadColumnStarts()[j]) qRow[size_t(j)] = m + qRows++;
    std::vector<double> values;
    std::vector<int32_t> rows, starts{0};
    std::vector<double> cost(static_cast<size_t>(n)), lower(static_cast<size_t>(n)), upper(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            values.push_back(p.values()[k]);
            rows.push_back(p.rowIndices()[k]);
        }
        if (qp)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                const int32_t r = qRow[size_t(qp->quadRowIndices()[k])];
                if (r < 0 || qp->quadValues()[k] == 0.0) continue;
                values.push_back(qp->quadValues()[k]);
                rows.push_back(r);
            }
        starts.push_back(int32_t(values.size()));
        cost[size_t(j)] = p.objective()[j];
        lower[size_t(j)] = p.hasFiniteLower(j) ? 0.0 : -1.0;
        upper[size_t(j)] = p.hasFiniteUpper(j) ? 0.0 : 1.0;
    }
    const int32_t total = m + qRows;
    std::vector<double> rowLower(size_t(total), 0.0), rowUpper(size_t(total), 0.0);
    for (int32_t i = 0; i < m; ++i) {
        rowLower[size_t(i)] = p.hasFiniteLower(n + i) ? 0.0 : -DBL_MAX;
        rowUpper[size_t(i)] = p.hasFiniteUpper(n + i) ? 0.0 : DBL_MAX;
    }
    // Rows sorted within each column, as the matrix arrays expect.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t a = starts[size_t(j)], b = starts[size_t(j) + 1];
        std::vector<std::pair<int32_t, double>> entries;
        for (int32_t k = a; k < b; ++k) entries.emplace_back(rows[size_t(k)], values[size_t(k)]);
        std::sort(entries.begin(), entries.end());
        for (int32_t k = a; k < b; ++k) {
            rows[size_t(k)] = entries[size_t(k - a)].first;
            values[size_t(k)] = entries[size_t(k - a)].second;
        }
    }
    return std::make_unique<ProblemData>(n, total, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                         rowLower.data(), std::move(values), std::move(starts), std::move(rows), 0.0);
}

// Entries below 1e-12 of the largest set to zero.
void tidy(std::vector<double>& v) {
    const double cut = 1e-12 * largest(v);
    for (double& e : v)
        if (std::fabs(e) <= cut) e = 0.0;
}

}  // namespace

bool checksFarkasCertificate(const ProblemData& p, const std::vector<double>& y) {
    const int32_t n = p.numColumns(), m = p.numRows();
    if (int32_t(y.size()) != m) return false;
    const double ymax = largest(y);
    if (!(ymax > 0.0) || !std::isfinite(ymax)) return false;
    double amax = 0.0;
    for (int32_t k = 0; k < p.numNonzeros(); ++k) amax = std::max(amax, std::fabs(p.values()[k]));
    // The least value of yᵀr over the row bounds.
    double rowLeast = 0.0, magnitude = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const double v = y[size_t(i)];
        if (v == 0.0) continue;
        const bool lowerSide = v > 0.0;
        if (lowerSide ? !p.hasFiniteLower(n + i) : !p.hasFiniteUpper(n + i)) return false;
        const double term = v * (lowerSide ? p.lower()[n + i] : p.upper()[n + i]);
        rowLeast += term;
        magnitude += std::fabs(term);
    }
    // The largest value of wᵀx over the column bounds.
    const std::vector<double> w = transposeTimes(p, y);
    const double negligible = 1e-9 * (1.0 + ymax) * std::max(amax, 1.0);
    double columnMost = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double v = w[size_t(j)];
        if (v == 0.0) continue;
        const bool upperSide = v > 0.0;
        if (upperSide ? !p.hasFiniteUpper(j) : !p.hasFiniteLower(j)) {
            if (std::fabs(v) <= negligible) continue;
            return false;
        }
        const double term = v * (upperSide ? p.upper()[j] : p.lower()[j]);
        columnMost += term;
        magnitude += std::fabs(term);
    }
    return rowLeast - columnMost > 1e-7 * std::max(1.0, magnitude);
}

bool checksUnboundedRay(const ProblemData& p, const std::vector<double>& x, const std::vector<double>& d) {
    const int32_t n = p.numColumns(), m = p.numRows();
    if (int32_t(x.size()) != n || int32_t(d.size()) != n) return false;
    const double dmax = largest(d);
    if (!(dmax > 0.0) || !std::isfinite(dmax)) return false;
    auto off = [](double value, double lower, double upper) {
        const double below = std::isfinite(lower) && lower > -kProblemInfinity ? lower - value : -kInf;
        const double above = std::isfinite(upper) && upper < kProblemInfinity ? value - upper : -kInf;
        return std::max(below - 1e-6 * std::max(1.0, std::fabs(lower)), above - 1e-6 * std::max(1.0, std::fabs(upper)));
    };
    const std::vector<double> ax = times(p, x), ad = times(p, d), weights = rowWeights(p);
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(x[size_t(j)]) || off(x[size_t(j)], p.lower()[j], p.upper()[j]) > 0.0) return false;
        const double slack = 1e-9 * dmax;
        if ((p.hasFiniteLower(j) && d[size_t(j)] < -slack) || (p.hasFiniteUpper(j) && d[size_t(j)] > slack)) return false;
    }
    for (int32_t i = 0; i < m; ++i) {
        if (off(ax[size_t(i)], p.lower()[n + i], p.upper()[n + i]) > 0.0) return false;
        const double slack = 1e-9 * dmax * std::max(1.0, weights[size_t(i)]);
        if ((p.hasFiniteLower(n + i) && ad[size_t(i)] < -slack) || (p.hasFiniteUpper(n + i) && ad[size_t(i)] > slack))
            return false;
    }
    if (const QpProblemData* qp = quadraticOf(p)) {
        std::vector<double> qd(size_t(n), 0.0), qWeights(size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                qd[size_t(qp->quadRowIndices()[k])] += qp->quadValues()[k] * d[size_t(j)];
                qWeights[size_t(qp->quadRowIndices()[k])] += std::fabs(qp->quadValues()[k]);
            }
        for (int32_t j = 0; j < n; ++j)
            if (std::fabs(qd[size_t(j)]) > 1e-9 * dmax * std::max(1.0, qWeights[size_t(j)])) return false;
    }
    double slope = 0.0, cmax = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        slope += p.objective()[j] * d[size_t(j)];
        cmax = std::max(cmax, std::fabs(p.objective()[j]));
    }
    return slope < -1e-7 * std::max(1.0, cmax * dmax);
}

int32_t proveNoOptimum(RunContext& ctx, ModelResult& result) {
    const ProblemData& p = ctx.currentProblem();
    const int32_t n = p.numColumns(), m = p.numRows();
    if (n == 0) return ModelStatus::Unknown;
    const std::unique_ptr<ModelResult> elastic = solveLinear(ctx, elasticCopy(p));
    if (!elastic || elastic->dual.size() < size_t(elastic->numColumns()) + size_t(m)) return ModelStatus::Unknown;
    double deviation = 0.0;
    for (int32_t j = n; j < elastic->numColumns(); ++j) deviation += elastic->primal[size_t(j)];
    if (deviation > 1e-9) {
        std::vector<double> y(elastic->dual.begin() + elastic->numColumns(), elastic->dual.begin() + elastic->numColumns() + m);
        tidy(y);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (checksFarkasCertificate(p, y)) {
                std::vector<double> ray(y);
                const std::vector<double> w = transposeTimes(p, y);
                ray.insert(ray.end(), w.begin(), w.end());
                result.status = ModelStatus::Infeasible;
                result.dualRay = std::move(ray);
                return ModelStatus::Infeasible;
            }
            for (double& v : y) v = -v;
        }
        return ModelStatus::Unknown;
    }
    const std::vector<double> x(elastic->primal.begin(), elastic->primal.begin() + n);
    const std::unique_ptr<ModelResult> rays = solveLinear(ctx, rayProblem(p));
    if (!rays || rays->primal.size() < size_t(n)) return ModelStatus::Unknown;
    std::vector<double> d(rays->primal.begin(), rays->primal.begin() + n);
    tidy(d);
    if (!checksUnboundedRay(p, x, d)) return ModelStatus::Unknown;
    const std::vector<double> ax = times(p, x), ad = times(p, d);
    result.status = ModelStatus::Unbounded;
    std::copy(x.begin(), x.end(), result.primal.begin());
    std::copy(ax.begin(), ax.end(), result.primal.begin() + n);
    std::vector<double> ray(d);
    ray.insert(ray.end(), ad.begin(), ad.end());
    result.primalRay = std::move(ray);
    return ModelStatus::Unbounded;
}

}  // namespace Tarvo
