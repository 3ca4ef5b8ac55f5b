#include "solver/VerdictCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/FlowDispatch.h"
#include "solver/RunObjects.h"

namespace Tarvo {
namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();
// An infinite bound or side of an auxiliary program, as the model store keeps one (the largest
// double): the engines and the presolve measure residuals with it without forming inf - inf.
constexpr double kNoBound = std::numeric_limits<double>::max();
// A Farkas margin above this (relative to the size of its terms) is beyond rounding: the model
// is infeasible, even where a point within the primal tolerance exists.
constexpr double kFarkasResolution = 1e-12;

double primalTolerance(const ParameterTable& params) { return params.spxReal(SpxReal::PrimalTolerance).value; }
double dualTolerance(const ParameterTable& params) { return params.spxReal(SpxReal::DualTolerance).value; }

// Aᵀy over the columns.
std::vector<double> transposedProduct(const ProblemData& problem, const std::vector<double>& y) {
    const int32_t n = problem.numColumns();
    std::vector<double> w(size_t(n), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            w[size_t(j)] += problem.values()[k] * y[size_t(problem.rowIndices()[k])];
    return w;
}

// A d over the rows, with the largest |a_ij d_j| of each row in `largest` when given.
std::vector<double> product(const ProblemData& problem, const std::vector<double>& d,
                            std::vector<double>* largest = nullptr) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<double> r(size_t(m), 0.0);
    if (largest) largest->assign(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double term = problem.values()[k] * d[size_t(j)];
            const size_t i = size_t(problem.rowIndices()[k]);
            r[i] += term;
            if (largest) (*largest)[i] = std::max((*largest)[i], std::fabs(term));
        }
    return r;
}

double largestMagnitude(const std::vector<double>& v) {
    double size = 0.0;
    for (double e : v) size = std::max(size, std::fabs(e));
    return size;
}

// Solves the auxiliary linear program with the simplex flow on one thread, its lines muted;
// null when the run fails or ends without OPTIMAL. Without presolve: only its primal values
// and row duals are read, and the elastic program's paired columns need no reduction. It runs
// on a control of its own (the run's keeps its optimizer name and counts); given the run's,
// it gets the time the run has left, and the time limit, Ctrl-C and running out of memory end
// the run as they would have ended it.
std::unique_ptr<ModelResult> solveAuxiliary(ProblemData& lp, const ParameterTable& params, const RunControl* run) {
    ParameterTable settings(params);
    settings.setGeneralInt(GenInt::Method, -1);
    settings.setGeneralInt(GenInt::Presolve, 0);
    settings.setGeneralInt(GenInt::NumThreads, 1);
    if (run) {
        const double left = params.realValue(kGeneralGroup, GenReal::MaxTime) - run->elapsedSeconds();
        if (!(left > 0.0)) throw TimeLimitException();
        settings.setReal(kGeneralGroup, GenReal::MaxTime, left);
    }
    RunControl control;
    control.setLogging(false);
    SolverLogger quiet;
    quiet.setMuted(true);
    ResultSlot result;
    try {
        RunObjects objects(&lp, result, settings, control, quiet);
        runFlow(FlowKind::Simplex, objects.context());
    } catch (const SolverBaseException& e) {
        const TvxResult code = e.resultCode();
        const bool endsRun = code == CtrlCException().resultCode() || code == NoMemoryException().resultCode() ||
                             (run && code == TimeLimitException().resultCode());
        if (endsRun) throw;
        return nullptr;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
    if (!result || result->status != ModelStatus::Optimal) return nullptr;
    const size_t entries = size_t(lp.numColumns()) + size_t(lp.numRows());
    if (result->primal.size() < entries || result->dual.size() < entries) return nullptr;
    return result;
}

// The columns of an auxiliary program, gathered column by column.
struct Columns {
    std::vector<double> cost, lower, upper, values;
    std::vector<int32_t> starts{0}, rows;
    void add(double c, double l, double u) {
        cost.push_back(c);
        lower.push_back(l);
        upper.push_back(u);
    }
    void entry(int32_t row, double value) {
        rows.push_back(row);
        values.push_back(value);
    }
    void close() { starts.push_back(int32_t(rows.size())); }
    std::unique_ptr<ProblemData> build(const std::vector<double>& rowLower, const std::vector<double>& rowUpper) {
        const int32_t n = int32_t(cost.size()), m = int32_t(rowLower.size());
        return std::make_unique<ProblemData>(n, m, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                             rowLower.data(), std::move(values), std::move(starts), std::move(rows),
                                             0.0);
    }
};

// min Σ (p_i + q_i) over the model's rows made elastic, a_iᵀx + p_i - q_i within the sides,
// x within its bounds. Optimum 0: x is feasible; otherwise its row duals combine the rows
// into a Farkas certificate.
std::unique_ptr<ProblemData> elasticProgram(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    Columns c;
    for (int32_t j = 0; j < n; ++j) {
        c.add(0.0, problem.lower()[j], problem.upper()[j]);
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            c.entry(problem.rowIndices()[k], problem.values()[k]);
        c.close();
    }
    for (int32_t i = 0; i < m; ++i) {
        if (problem.isFree(n + i)) continue;
        for (double sign : {1.0, -1.0}) {
            c.add(1.0, 0.0, kNoBound);
            c.entry(i, sign);
            c.close();
        }
    }
    return c.build(std::vector<double>(problem.lower() + n, problem.lower() + n + m),
                   std::vector<double>(problem.upper() + n, problem.upper() + n + m));
}

// min cᵀd over the recession cone of the model within the unit box: d_j of one sign where
// column j has one finite bound, 0 where it has two; (A d)_i likewise by the sides of row i;
// Q d = 0 for a quadratic objective.
std::unique_ptr<ProblemData> rayProgram(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
    Columns c;
    for (int32_t j = 0; j < n; ++j) {
        c.add(problem.objective()[j], problem.hasFiniteLower(j) ? 0.0 : -1.0, problem.hasFiniteUpper(j) ? 0.0 : 1.0);
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            c.entry(problem.rowIndices()[k], problem.values()[k]);
        if (qp)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k)
                c.entry(m + qp->quadRowIndices()[k], qp->quadValues()[k]);
        c.close();
    }
    const int32_t rows = m + (qp ? n : 0);
    std::vector<double> lower(size_t(rows), 0.0), upper(size_t(rows), 0.0);
    for (int32_t i = 0; i < m; ++i) {
        lower[size_t(i)] = problem.hasFiniteLower(n + i) ? 0.0 : -kNoBound;
        upper[size_t(i)] = problem.hasFiniteUpper(n + i) ? 0.0 : kNoBound;
    }
    return c.build(lower, upper);
}

// An improving ray that passes its measure, from the recession program.
std::optional<std::vector<double>> findRay(const ProblemData& problem, const ParameterTable& params,
                                           const RunControl* run) {
    std::unique_ptr<ProblemData> cone = rayProgram(problem);
    std::unique_ptr<ModelResult> r = solveAuxiliary(*cone, params, run);
    if (!r) return std::nullopt;
    std::vector<double> d(r->primal.begin(), r->primal.begin() + problem.numColumns());
    if (!rayShows(problem, d, params)) return std::nullopt;
    return d;
}

// Puts the certificate of the shown status into the result: multipliers for INFEASIBLE, the
// point and the ray for UNBOUNDED, the ray for "INFEASIBLE or UNBOUNDED".
void recordEvidence(const ProblemData& problem, ModelResult& result, const VerdictEvidence& evidence, int32_t status) {
    const int32_t n = problem.numColumns();
    result.dualRay.reset();
    result.primalRay.reset();
    if (status == ModelStatus::Infeasible && evidence.multipliers) {
        std::vector<double> ray = *evidence.multipliers;
        const std::vector<double> w = transposedProduct(problem, ray);
        ray.insert(ray.end(), w.begin(), w.end());
        result.dualRay = std::move(ray);
    }
    if ((status == ModelStatus::Unbounded || status == ModelStatus::InfeasibleOrUnbounded) && evidence.ray) {
        std::vector<double> ray = *evidence.ray;
        const std::vector<double> r = product(problem, ray);
        ray.insert(ray.end(), r.begin(), r.end());
        result.primalRay = std::move(ray);
    }
    if (status == ModelStatus::Unbounded && evidence.point && result.primal.size() >= size_t(n)) {
        std::copy(evidence.point->begin(), evidence.point->end(), result.primal.begin());
        result.computeRowActivities(problem);
    }
}

// True when the result already holds the certificate of its claim in the stored form and it
// passes its measure: the auxiliary programs would only find it again.
bool carriesItsCertificate(const ProblemData& problem, const ModelResult& result, const ParameterTable& params) {
    const size_t n = size_t(problem.numColumns()), m = size_t(problem.numRows());
    if (result.status == ModelStatus::Infeasible) {
        if (!result.dualRay || result.dualRay->size() != m + n) return false;
        return farkasShows(problem, std::vector<double>(result.dualRay->begin(), result.dualRay->begin() + m), params);
    }
    if (result.status != ModelStatus::Unbounded || !result.primalRay || result.primalRay->size() != n + m ||
        result.primal.size() < n)
        return false;
    const std::vector<double> x(result.primal.begin(), result.primal.begin() + n);
    return pointInfeasibility(problem, x) <= primalTolerance(params) &&
           rayShows(problem, std::vector<double>(result.primalRay->begin(), result.primalRay->begin() + n), params);
}

}  // namespace

double farkasMargin(const ProblemData& problem, const std::vector<double>& yIn, double& leak) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    leak = 0.0;
    if (yIn.size() != size_t(m)) return -kInfinite;
    const double size = largestMagnitude(yIn);
    if (!(size > 0.0) || !std::isfinite(size)) return -kInfinite;
    std::vector<double> y(yIn);
    for (double& e : y) e /= size;
    const std::vector<double> w = transposedProduct(problem, y);
    // Every x within its bounds and sides has yᵀ(Ax) = wᵀx: the rows' least yᵀr above the
    // columns' largest wᵀx leaves no such x.
    double rows = 0.0, columns = 0.0, scale = 0.0;
    auto side = [&](double coefficient, bool finite, double bound, double& sum) {
        if (coefficient == 0.0) return;
        if (!finite) {
            leak = std::max(leak, std::fabs(coefficient));
            return;
        }
        sum += coefficient * bound;
        scale = std::max(scale, std::fabs(coefficient * bound));
    };
    for (int32_t i = 0; i < m; ++i) {
        const double v = y[size_t(i)];
        if (v > 0.0) side(v, problem.hasFiniteLower(n + i), problem.lower()[n + i], rows);
        else side(v, problem.hasFiniteUpper(n + i), problem.upper()[n + i], rows);
    }
    for (int32_t j = 0; j < n; ++j) {
        const double v = w[size_t(j)];
        if (v > 0.0) side(v, problem.hasFiniteUpper(j), problem.upper()[j], columns);
        else side(v, problem.hasFiniteLower(j), problem.lower()[j], columns);
    }
    const double margin = (rows - columns) / (1.0 + scale);
    return std::isnan(margin) ? -kInfinite : margin;
}

bool farkasShows(const ProblemData& problem, const std::vector<double>& y, const ParameterTable& params) {
    double leak = 0.0;
    const double margin = farkasMargin(problem, y, leak);
    return margin > kFarkasResolution && leak <= dualTolerance(params);
}

RayMeasure measureRay(const ProblemData& problem, const std::vector<double>& dIn) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    RayMeasure measure;
    const double size = dIn.size() == size_t(n) ? largestMagnitude(dIn) : 0.0;
    if (!(size > 0.0) || !std::isfinite(size)) {
        measure.violation = kInfinite;
        return measure;
    }
    std::vector<double> d(dIn);
    for (double& e : d) e /= size;
    double violation = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        if (problem.hasFiniteLower(j)) violation = std::max(violation, -d[size_t(j)]);
        if (problem.hasFiniteUpper(j)) violation = std::max(violation, d[size_t(j)]);
    }
    std::vector<double> largest;
    const std::vector<double> r = product(problem, d, &largest);
    for (int32_t i = 0; i < m; ++i) {
        const double scale = 1.0 + largest[size_t(i)];
        if (problem.hasFiniteLower(n + i)) violation = std::max(violation, -r[size_t(i)] / scale);
        if (problem.hasFiniteUpper(n + i)) violation = std::max(violation, r[size_t(i)] / scale);
    }
    // A convex quadratic objective grows along d unless Q d = 0.
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem)) {
        std::vector<double> q(size_t(n), 0.0), qLargest(size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                const double term = qp->quadValues()[k] * d[size_t(j)];
                const size_t i = size_t(qp->quadRowIndices()[k]);
                q[i] += term;
                qLargest[i] = std::max(qLargest[i], std::fabs(term));
            }
        for (int32_t j = 0; j < n; ++j) violation = std::max(violation, std::fabs(q[size_t(j)]) / (1.0 + qLargest[size_t(j)]));
    }
    double slope = 0.0, costSize = 0.0, spread = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        slope += problem.objective()[j] * d[size_t(j)];
        // The costs of the columns the ray moves: a large cost elsewhere changes nothing along it.
        if (d[size_t(j)] != 0.0) costSize = std::max(costSize, std::fabs(problem.objective()[j]));
        spread += std::fabs(d[size_t(j)]);
    }
    measure.violation = std::isnan(violation) ? kInfinite : violation;
    measure.slope = std::isnan(slope) ? kInfinite : slope / (1.0 + costSize);
    measure.unitSlope = std::isnan(slope) ? kInfinite : slope / spread;
    return measure;
}

bool rayShows(const ProblemData& problem, const std::vector<double>& d, const ParameterTable& params) {
    const RayMeasure measure = measureRay(problem, d);
    return measure.violation <= primalTolerance(params) && measure.slope < -dualTolerance(params) &&
           measure.unitSlope < -dualTolerance(params);
}

double pointInfeasibility(const ProblemData& problem, const std::vector<double>& x) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (x.size() < size_t(n)) return kInfinite;
    const std::vector<double> columns(x.begin(), x.begin() + n);
    std::vector<double> largest;
    const std::vector<double> r = product(problem, columns, &largest);
    double worst = 0.0;
    for (int32_t j = 0; j < n + m; ++j) {
        const double value = j < n ? columns[size_t(j)] : r[size_t(j - n)];
        const double scale = j < n ? 0.0 : largest[size_t(j - n)];
        const double l = problem.lower()[j], u = problem.upper()[j];
        if (problem.hasFiniteLower(j)) worst = std::max(worst, (l - value) / (1.0 + std::max(std::fabs(l), scale)));
        if (problem.hasFiniteUpper(j)) worst = std::max(worst, (value - u) / (1.0 + std::max(std::fabs(u), scale)));
        if (std::isnan(value)) return kInfinite;
    }
    return worst;
}

bool isCheckedVerdict(const ProblemData& problem, const ModelResult& result) {
    const int32_t type = problem.modelType();
    return (result.status == ModelStatus::Infeasible || result.status == ModelStatus::Unbounded) &&
           (type == ModelType::Linear || type == ModelType::Quadratic);
}

VerdictEvidence gatherEvidence(const ProblemData& problem, const ParameterTable& params, bool wantRay,
                               const RunControl* run) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    VerdictEvidence evidence;
    std::unique_ptr<ProblemData> elastic = elasticProgram(problem);
    if (std::unique_ptr<ModelResult> e = solveAuxiliary(*elastic, params, run)) {
        // The row duals, with either sign convention of the engine. A model infeasible by less
        // than the tolerance has a point within it as well: the certificate decides.
        const int32_t columns = elastic->numColumns();
        std::vector<double> y(e->dual.begin() + columns, e->dual.begin() + columns + m);
        if (!farkasShows(problem, y, params))
            for (double& v : y) v = -v;
        std::vector<double> x(e->primal.begin(), e->primal.begin() + n);
        if (farkasShows(problem, y, params)) evidence.multipliers = std::move(y);
        else if (pointInfeasibility(problem, x) <= primalTolerance(params)) evidence.point = std::move(x);
    }
    if (wantRay) evidence.ray = findRay(problem, params, run);
    return evidence;
}

int32_t shownStatus(const VerdictEvidence& evidence) {
    if (evidence.multipliers) return ModelStatus::Infeasible;
    if (evidence.ray) return evidence.point ? ModelStatus::Unbounded : ModelStatus::InfeasibleOrUnbounded;
    return ModelStatus::Unknown;
}

bool verdictPassesCheck(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                        SolverLogger& logger, const RunControl* run) {
    if (!isCheckedVerdict(problem, result)) return true;
    const int32_t n = problem.numColumns();
    const int32_t claim = result.status;
    if (carriesItsCertificate(problem, result, params)) return true;
    VerdictEvidence evidence;
    if (claim == ModelStatus::Unbounded) {
        // The result's own point serves when it is feasible; the ray is always sought.
        std::vector<double> x(result.primal.begin(), result.primal.begin() + std::min<size_t>(result.primal.size(), n));
        const bool own = x.size() == size_t(n) && pointInfeasibility(problem, x) <= primalTolerance(params);
        if (own) {
            evidence.point = std::move(x);
            evidence.ray = findRay(problem, params, run);
        } else {
            evidence = gatherEvidence(problem, params, true, run);
        }
    } else {
        evidence = gatherEvidence(problem, params, false, run);
        // A feasible model: whether it is unbounded decides what can be shown.
        if (evidence.point) evidence.ray = findRay(problem, params, run);
    }
    const int32_t shown = shownStatus(evidence);
    if (shown == claim) {
        recordEvidence(problem, result, evidence, shown);
        return true;
    }
    const char* what = claim == ModelStatus::Infeasible
                           ? (evidence.point ? "a point within every bound and side exists"
                                             : "no row combination shows it")
                           : (evidence.point ? "no improving ray within the bounds exists"
                                             : (evidence.multipliers ? "no point within every bound and side exists"
                                                                     : "no point within every bound and side is found"));
    logger.writeLine(std::string("Verdict check failed on the original model: ") + statusText(claim) +
                     " not shown, " + what + "; the status is " + statusText(shown) + ".");
    result.status = shown;
    recordEvidence(problem, result, evidence, shown);
    return false;
}

int32_t certifyNoOptimum(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                         const RunControl* run) {
    if (problem.numColumns() == 0) return ModelStatus::Unknown;
    VerdictEvidence evidence = gatherEvidence(problem, params, false, run);
    if (evidence.point) evidence.ray = findRay(problem, params, run);
    const int32_t shown = shownStatus(evidence);
    if (shown != ModelStatus::Infeasible && shown != ModelStatus::Unbounded) return ModelStatus::Unknown;
    result.status = shown;
    recordEvidence(problem, result, evidence, shown);
    return shown;
}

}  // namespace Tarvo
