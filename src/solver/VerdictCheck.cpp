#include "solver/VerdictCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/Exceptions.h"
#include "core/Lapack.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/BoundChain.h"
#include "solver/FlowDispatch.h"
#include "solver/MatrixProducts.h"
#include "solver/RunObjects.h"
#include "solver/SemidefiniteCertificate.h"
#include "solver/ToleranceRule.h"

namespace Tarvo {
namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();
// An infinite bound or side of an auxiliary program, as the model store keeps one (the largest
// double): the engines and the presolve measure residuals with it without forming inf - inf.
constexpr double kNoBound = std::numeric_limits<double>::max();
// Multipliers (scaled to largest entry 1) below this are rounding and are set to 0.
constexpr double kMultiplierResolution = 1e-12;
// Multipliers up to this size that put weight on a column without a bound are taken out, in
// at most this many rounds.
constexpr double kSmallMultiplier = 1e-6;
constexpr int kLeakRepairs = 4;
// Entries of a ray (scaled to largest entry 1) below this are rounding and are set to 0.
constexpr double kRayResolution = 1e-12;
// The iteration budget of an auxiliary program: this many per row and column, and a floor.
constexpr int64_t kIterationsPerLine = 20;
constexpr int64_t kLeastIterations = 1000;

double primalTolerance(const ParameterTable& params) { return params.spxReal(SpxReal::PrimalTolerance).value; }
double dualTolerance(const ParameterTable& params) { return params.spxReal(SpxReal::DualTolerance).value; }

double largestMagnitude(const std::vector<double>& v) {
    double size = 0.0;
    for (double e : v) size = std::max(size, std::fabs(e));
    return size;
}

// v scaled to largest entry 1; false when v is zero or holds an entry that is not finite.
bool scaleToUnit(std::vector<double>& v) {
    if (!allFinite(v)) return false;
    const double size = largestMagnitude(v);
    if (!(size > 0.0)) return false;
    for (double& e : v) e /= size;
    return true;
}

// What an auxiliary program's certificate is read from: its row duals (the elastic program's
// multipliers) or its primal values (the recession program's ray). That side's tolerance is
// the least the parameter takes: duals within the dual tolerance of 1e-6 put small weights on
// columns without a bound, and the recession program's rows are sign conditions a ray must
// meet, not sides a point may miss. Both: the elastic program's point that misses the sides
// by the least, to be solved with (its misses are then those of its optimum, not up to the
// tolerance more).
enum class Exact { Duals, Primals, Both };

// The auxiliary programs of one check and what they may spend: an iteration budget of their
// own, sized by the program, and what is left of the run's "MaxTime", which counts from the
// start of the call (the run control's clock; each program gets all of "MaxTime" without
// one). The first limit that stops one of them is kept for the log.
class CertificateSearch {
public:
    CertificateSearch(const ParameterTable& params, const RunControl* run)
        : params_(params), run_(run), deadline_(params.realValue(kGeneralGroup, GenReal::MaxTime)) {}

    const ParameterTable& params() const { return params_; }
    CheckStop stop() const { return stop_; }

    // Solves the auxiliary linear program with the simplex flow on one thread, its lines
    // muted; null when the run fails, stops or ends without OPTIMAL. Without presolve: only its
    // primal values and row duals are read, and the elastic program's paired columns need no
    // reduction. It runs on a control of its own (the run's keeps its optimizer name and
    // counts, and its time limit is not this program's); Ctrl-C and running out of memory end
    // the run as they would have ended it.
    std::unique_ptr<ModelResult> solve(ProblemData& lp, Exact exact) {
        const double left = deadline_ - (run_ ? run_->elapsedSeconds() : 0.0);
        if (!(left > 0.0)) {
            note(CheckStop::Time);
            return nullptr;
        }
        ParameterTable settings(params_);
        configure(settings, lp, exact, left);
        RunControl control;
        control.setLogging(false);
        SolverLogger quiet;
        quiet.setMuted(true);
        ResultSlot result;
        try {
            const RunStop limits(&control, settings.realValue(kGeneralGroup, GenReal::MaxTime));
            RunObjects objects(&lp, result, settings, control, quiet);
            runFlow(FlowKind::Simplex, objects.context());
        } catch (const SolverBaseException& e) {
            const TvxResult code = e.resultCode();
            if (code == CtrlCException().resultCode() || code == NoMemoryException().resultCode()) throw;
            if (code == IterationLimitException().resultCode()) note(CheckStop::Iterations);
            if (code == TimeLimitException().resultCode()) note(CheckStop::Time);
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

private:
    // The run's parameters for the program: the simplex method without presolve on one thread,
    // its own iteration budget, `seconds` of time, the tolerance of the values its certificate
    // is read from at its least, and so the engines' relative accuracy.
    static void configure(ParameterTable& settings, const ProblemData& lp, Exact exact, double seconds) {
        settings.setGeneralInt(GenInt::Method, -1);
        settings.setGeneralInt(GenInt::Presolve, 0);
        settings.setGeneralInt(GenInt::NumThreads, 1);
        const int64_t budget = kIterationsPerLine * (int64_t(lp.numColumns()) + lp.numRows()) + kLeastIterations;
        settings.setSpxInt(SpxInt::MaxIterations, int(std::min<int64_t>(budget, INT_MAX)));
        for (const int tolerance : {SpxReal::DualTolerance, SpxReal::PrimalTolerance}) {
            const bool tightened = exact == Exact::Both || (exact == Exact::Duals) == (tolerance == SpxReal::DualTolerance);
            if (tightened) settings.setSpxReal(tolerance, settings.spxReal(tolerance).minimum);
        }
        // The engines' tolerance is not widened with the size of the values: a point far out
        // must meet the rows as the rule measures them.
        settings.setSpxReal(SpxReal::RelativeAccuracy, settings.spxReal(SpxReal::RelativeAccuracy).minimum);
        const double most = settings.realDef(kGeneralGroup, GenReal::MaxTime).maximum;
        settings.setReal(kGeneralGroup, GenReal::MaxTime, std::min(seconds, most));
    }

    void note(CheckStop why) {
        if (stop_ == CheckStop::None) stop_ = why;
    }

    const ParameterTable& params_;
    const RunControl* run_;
    double deadline_;
    CheckStop stop_ = CheckStop::None;
};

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
// x within its bounds, each row divided as the rule measures it (rowDivisors). Optimum 0:
// x is feasible; otherwise its row duals, divided by the same, combine the rows into a Farkas
// certificate.
std::unique_ptr<ProblemData> elasticProgram(const ProblemData& problem, const std::vector<double>& divisor) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    Columns c;
    for (int32_t j = 0; j < n; ++j) {
        c.add(0.0, problem.lower()[j], problem.upper()[j]);
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const int32_t i = problem.rowIndices()[k];
            c.entry(i, problem.values()[k] / divisor[size_t(i)]);
        }
        c.close();
    }
    std::vector<double> lower(static_cast<size_t>(m)), upper(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        lower[size_t(i)] = problem.hasFiniteLower(n + i) ? problem.lower()[n + i] / divisor[size_t(i)] : -kNoBound;
        upper[size_t(i)] = problem.hasFiniteUpper(n + i) ? problem.upper()[n + i] / divisor[size_t(i)] : kNoBound;
        if (problem.isFree(n + i)) continue;
        for (double sign : {1.0, -1.0}) {
            c.add(1.0, 0.0, kNoBound);
            c.entry(i, sign);
            c.close();
        }
    }
    return c.build(lower, upper);
}

// Per column: whether it has an entry in a row with a finite side or in Q (either side of a
// stored entry). A row without a finite side holds nothing back along any direction.
std::vector<char> columnsWithEntries(const ProblemData& problem) {
    const int32_t n = problem.numColumns();
    std::vector<char> touched(size_t(n), 0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const int32_t row = n + problem.rowIndices()[k];
            if (problem.values()[k] != 0.0 && (problem.hasFiniteLower(row) || problem.hasFiniteUpper(row)))
                touched[size_t(j)] = 1;
        }
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem))
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k)
                if (qp->quadValues()[k] != 0.0) touched[size_t(j)] = touched[size_t(qp->quadRowIndices()[k])] = 1;
    return touched;
}

// Whether every column d moves has no entry in a row with a finite side and none in Q: the
// objective falls along such a d by cᵀd per unit exactly, with nothing it must meet within a
// rounding, however small the costs.
bool movesOnlyEmptyColumns(const ProblemData& problem, const std::vector<double>& d) {
    const std::vector<char> touched = columnsWithEntries(problem);
    for (size_t j = 0; j < touched.size(); ++j)
        if (d[j] != 0.0 && touched[j]) return false;
    return true;
}

// A column in no row with a finite side and not in Q whose cost falls toward an infinite bound
// is a ray on its own: d = ∓e_j. The ray program cannot be trusted to find it, for its simplex leaves a cost
// within the dual tolerance unpriced. The column of the largest such cost is taken.
std::optional<std::vector<double>> emptyColumnRay(const ProblemData& problem, const ParameterTable& params) {
    const int32_t n = problem.numColumns();
    const std::vector<char> touched = columnsWithEntries(problem);
    int32_t best = -1;
    for (int32_t j = 0; j < n; ++j) {
        const double c = problem.objective()[j];
        if (c == 0.0 || touched[size_t(j)] || (c > 0.0 ? problem.hasFiniteLower(j) : problem.hasFiniteUpper(j)))
            continue;
        if (best < 0 || std::fabs(c) > std::fabs(problem.objective()[best])) best = j;
    }
    if (best < 0) return std::nullopt;
    std::vector<double> d(size_t(n), 0.0);
    d[size_t(best)] = problem.objective()[best] > 0.0 ? -1.0 : 1.0;
    return certifiedRay(problem, d, params);
}

// min cᵀd over the recession cone of the model within the unit box: d_j of one sign where
// column j has one finite bound, 0 where it has two; (A d)_i likewise by the sides of row i;
// Q d = 0 for a quadratic objective. Each row is divided by its largest entry, so that the
// program's tolerance holds a row to its sign however small its entries are (a Hessian of
// 1e-9 is no zero Hessian).
std::unique_ptr<ProblemData> rayProgram(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
    const int32_t rows = m + (qp ? n : 0);
    std::vector<double> rowSize(size_t(rows), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            double& size = rowSize[size_t(problem.rowIndices()[k])];
            size = std::max(size, std::fabs(problem.values()[k]));
        }
        if (qp)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                double& size = rowSize[size_t(m + qp->quadRowIndices()[k])];
                size = std::max(size, std::fabs(qp->quadValues()[k]));
            }
    }
    auto scaled = [&](int32_t row, double value) { return rowSize[size_t(row)] > 0.0 ? value / rowSize[size_t(row)] : value; };
    Columns c;
    for (int32_t j = 0; j < n; ++j) {
        c.add(problem.objective()[j], problem.hasFiniteLower(j) ? 0.0 : -1.0, problem.hasFiniteUpper(j) ? 0.0 : 1.0);
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            c.entry(problem.rowIndices()[k], scaled(problem.rowIndices()[k], problem.values()[k]));
        if (qp)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k)
                c.entry(m + qp->quadRowIndices()[k], scaled(m + qp->quadRowIndices()[k], qp->quadValues()[k]));
        c.close();
    }
    std::vector<double> lower(size_t(rows), 0.0), upper(size_t(rows), 0.0);
    for (int32_t i = 0; i < m; ++i) {
        lower[size_t(i)] = problem.hasFiniteLower(n + i) ? 0.0 : -kNoBound;
        upper[size_t(i)] = problem.hasFiniteUpper(n + i) ? 0.0 : kNoBound;
    }
    return c.build(lower, upper);
}

// An improving ray that passes its measure, from the recession program.
std::optional<std::vector<double>> findRay(const ProblemData& problem, CertificateSearch& search) {
    if (std::optional<std::vector<double>> own = emptyColumnRay(problem, search.params())) return own;
    std::unique_ptr<ProblemData> cone = rayProgram(problem);
    std::unique_ptr<ModelResult> r = search.solve(*cone, Exact::Primals);
    if (!r) return std::nullopt;
    return certifiedRay(problem, std::vector<double>(r->primal.begin(), r->primal.begin() + problem.numColumns()),
                        search.params());
}

// A row without a column that moves, whose sides exclude its fixed columns' terms, is a
// certificate on its own: y = ±e_i. The elastic program cannot be trusted to find it, for the
// engines hold such a row to their tolerance in its own units while the rule allows it only a
// share of its side.
std::optional<std::vector<double>> emptyRowMultipliers(const ProblemData& problem, const ParameterTable& params) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const RowColumns columns = rowColumns(problem);
    for (int32_t i = 0; i < m; ++i) {
        if (columns.largestCoefficient[size_t(i)] != 0.0) continue;
        const double lower = problem.lower()[n + i], upper = problem.upper()[n + i];
        const double fixed = columns.fixedTerms[size_t(i)];
        if (!(rowMiss(fixed, lower, upper, 0.0, fixed, 0.0) > primalTolerance(params))) continue;
        std::vector<double> y(size_t(m), 0.0);
        y[size_t(i)] = problem.hasFiniteLower(n + i) && lower > fixed ? 1.0 : -1.0;
        if (std::optional<std::vector<double>> shown = certifiedMultipliers(problem, y, params)) return shown;
    }
    return std::nullopt;
}

// The elastic program's point when it lies within the tolerance (it is preferred: a model
// with such a point has no certificate of infeasibility that the check of an OPTIMAL answer
// would agree with), else its row duals as multipliers, with either sign convention of the
// engine, when they pass.
void searchElastic(const ProblemData& problem, CertificateSearch& search, VerdictEvidence& evidence) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if ((evidence.multipliers = emptyRowMultipliers(problem, search.params()))) return;
    const std::vector<double> divisor = rowDivisors(problem);
    std::unique_ptr<ProblemData> elastic = elasticProgram(problem, divisor);
    std::unique_ptr<ModelResult> e = search.solve(*elastic, Exact::Duals);
    if (!e) return;
    std::vector<double> x(e->primal.begin(), e->primal.begin() + n);
    if (pointMiss(problem, x) <= primalTolerance(search.params())) {
        evidence.point = std::move(x);
        return;
    }
    const int32_t columns = elastic->numColumns();
    std::vector<double> y(e->dual.begin() + columns, e->dual.begin() + columns + m);
    for (int32_t i = 0; i < m; ++i) y[size_t(i)] /= divisor[size_t(i)];
    evidence.multipliers = certifiedMultipliers(problem, y, search.params());
    if (evidence.multipliers) return;
    for (double& v : y) v = -v;
    evidence.multipliers = certifiedMultipliers(problem, y, search.params());
}

// When the search for a point or multipliers goes on to look for an improving ray: never;
// unless multipliers show the model infeasible; or only once a feasible point is found.
enum class RaySearch { Never, UnlessInfeasible, AfterPoint };

// The elastic program's point or multipliers, then the ray as `raySearch` asks, and what
// stopped either search.
VerdictEvidence searchEvidence(const ProblemData& problem, CertificateSearch& search, RaySearch raySearch) {
    VerdictEvidence evidence;
    searchElastic(problem, search, evidence);
    if ((raySearch == RaySearch::UnlessInfeasible && !evidence.multipliers) ||
        (raySearch == RaySearch::AfterPoint && evidence.point))
        evidence.ray = findRay(problem, search);
    evidence.stopped = search.stop();
    return evidence;
}

// Puts the certificate of the shown status into the result: multipliers for INFEASIBLE, the
// point and the ray for UNBOUNDED, the ray for "INFEASIBLE or UNBOUNDED". A result of another
// shape (a reduced model's) becomes one of the problem's first, its status and counts kept.
void recordEvidence(const ProblemData& problem, ModelResult& result, const VerdictEvidence& evidence, int32_t status) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (result.numColumns() != n || result.numRows() != m) {
        ModelResult fitted(m, n);
        fitted.status = result.status;
        fitted.simplexIterations = result.simplexIterations;
        fitted.interiorIterations = result.interiorIterations;
        result = fitted;
    }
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
    if (status == ModelStatus::Unbounded && evidence.point) {
        std::copy(evidence.point->begin(), evidence.point->end(), result.primal.begin());
        result.computeRowActivities(problem);
    }
}

// The result's own certificate of its claim, in the stored form, when it passes its measure
// (as evidence, put back in its measured form): the auxiliary programs would only find it
// again.
std::optional<VerdictEvidence> ownCertificate(const ProblemData& problem, const ModelResult& result,
                                              const ParameterTable& params) {
    const size_t n = size_t(problem.numColumns()), m = size_t(problem.numRows());
    VerdictEvidence own;
    if (result.status == ModelStatus::Infeasible) {
        if (!result.dualRay || result.dualRay->size() != m + n) return std::nullopt;
        own.multipliers =
            certifiedMultipliers(problem, std::vector<double>(result.dualRay->begin(), result.dualRay->begin() + m), params);
        if (!own.multipliers) return std::nullopt;
        return own;
    }
    if (result.status != ModelStatus::Unbounded || !result.primalRay || result.primalRay->size() != n + m ||
        result.primal.size() < n)
        return std::nullopt;
    std::vector<double> x(result.primal.begin(), result.primal.begin() + n);
    if (!(pointMiss(problem, x) <= primalTolerance(params))) return std::nullopt;
    own.ray = certifiedRay(problem, std::vector<double>(result.primalRay->begin(), result.primalRay->begin() + n), params);
    if (!own.ray) return std::nullopt;
    own.point = std::move(x);
    return own;
}

// A linear form of a certificate's entries: its (entry, coefficient) pairs.
using Form = std::vector<std::pair<int32_t, double>>;

// The certificates the auxiliary programs and the engines give make the forms they must make
// zero (A d on an equality row, Q d, Aᵀy of a free column) zero only to their tolerance or to
// the rounding of their solves. This moves v by the least change, weighted by v's own entries
// (an entry of 0 stays 0, one far below the largest barely moves), that makes the forms zero:
// δ = V² Fᵀλ with (F V² Fᵀ) λ = -F v, V = diag(|v|), twice for the rounding of the first
// pass. False when there are more forms than kMostForms, the system has no solution, or an
// entry would change by more than half itself (the certificate would be another one).
constexpr size_t kMostForms = 400;

bool zeroForms(std::vector<double>& v, const std::vector<Form>& forms) {
    const size_t t = forms.size();
    if (t == 0) return true;
    if (t > kMostForms) return false;
    // Which forms each entry is in.
    std::vector<std::vector<std::pair<size_t, double>>> in(v.size());
    for (size_t f = 0; f < t; ++f)
        for (const auto& [k, c] : forms[f])
            if (v[size_t(k)] != 0.0 && c != 0.0) in[size_t(k)].push_back({f, c});
    std::vector<double> gram(t * t), rhs(t);
    // A system this small costs a team of threads more than it saves.
    const OpenMpThreadScope oneThread(1);
    for (int pass = 0; pass < 2; ++pass) {
        std::fill(gram.begin(), gram.end(), 0.0);
        for (size_t k = 0; k < v.size(); ++k) {
            const double weight = v[k] * v[k];
            for (const auto& [f, c] : in[k])
                for (const auto& [g, e] : in[k]) gram[f * t + g] += weight * c * e;
        }
        double trace = 0.0;
        for (size_t f = 0; f < t; ++f) {
            double value = 0.0;
            for (const auto& [k, c] : forms[f]) value += c * v[size_t(k)];
            rhs[f] = -value;
            trace = std::max(trace, gram[f * t + f]);
        }
        if (!(trace > 0.0)) return false;
        // Dependent forms make the matrix singular: a shift at the rounding of its diagonal.
        for (size_t f = 0; f < t; ++f) gram[f * t + f] += 1e-14 * trace;
        if (lapack::potrf('L', int(t), gram.data(), int(t)) != 0 ||
            lapack::potrs('L', int(t), 1, gram.data(), int(t), rhs.data(), int(t)) != 0)
            return false;
        for (size_t k = 0; k < v.size(); ++k) {
            if (in[k].empty()) continue;
            double step = 0.0;
            for (const auto& [f, c] : in[k]) step += c * rhs[f];
            step *= v[k] * v[k];
            if (!(std::fabs(step) <= 0.5 * std::fabs(v[k]))) return false;
            v[k] += step;
        }
    }
    return true;
}

// Takes out the weights y puts on the `leaking` columns (each toward a bound it does not
// have): the small multipliers (far below the certificate's largest, of one) that feed a
// leaking column's weight are set to 0, and then y moves by zeroForms so that Aᵀy vanishes on
// every column with an infinite bound whose weight is as small (a millionth of its terms).
// False when y is left as it was.
bool removeLeaks(const ProblemData& problem, const std::vector<int32_t>& leaking, std::vector<double>& y) {
    const int32_t n = problem.numColumns();
    const std::vector<double> before(y);
    const RowSums leaks = columnSums(problem, y);
    for (int32_t j : leaking) {
        const bool rising = leaks.value[size_t(j)] > 0.0;
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            double& v = y[size_t(problem.rowIndices()[k])];
            if (v != 0.0 && std::fabs(v) <= kSmallMultiplier && (problem.values()[k] * v > 0.0) == rising) v = 0.0;
        }
    }
    const RowSums w = columnSums(problem, y);
    std::vector<Form> forms;
    for (int32_t j = 0; j < n; ++j) {
        if (problem.hasFiniteLower(j) && problem.hasFiniteUpper(j)) continue;
        if (!(std::fabs(w.value[size_t(j)]) <= kSmallMultiplier * w.magnitudes[size_t(j)])) continue;
        Form form;
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            form.push_back({problem.rowIndices()[k], problem.values()[k]});
        forms.push_back(std::move(form));
    }
    std::vector<double> moved(y);
    if (zeroForms(moved, forms)) y = std::move(moved);
    return y != before;
}

// Moves the ray d by zeroForms so that (A d)_i vanishes on every row with a finite side whose
// value is as small as a millionth of its scale (the larger of its terms and its largest
// coefficient), and (Q d)_j likewise: the rows the ray keeps, met to a program's tolerance
// rather than to rounding. False when that fails or there is no such row.
bool removeResiduals(const ProblemData& problem, std::vector<double>& d) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    auto small = [](double value, double magnitudes, double largest) {
        return std::fabs(value) <= kSmallMultiplier * std::max(magnitudes, largest);
    };
    std::vector<Form> forms(static_cast<size_t>(m));
    std::vector<uint8_t> kept(size_t(m), 0);
    const RowSums r = directionSums(problem, d);
    for (int32_t i = 0; i < m; ++i)
        kept[size_t(i)] = !problem.isFree(n + i) &&
                          small(r.value[size_t(i)], r.magnitudes[size_t(i)], r.largestCoefficient[size_t(i)]);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            if (kept[size_t(problem.rowIndices()[k])])
                forms[size_t(problem.rowIndices()[k])].push_back({j, problem.values()[k]});
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem)) {
        const RowSums q = quadraticSums(*qp, d);
        std::vector<Form> curvature(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                const int32_t row = qp->quadRowIndices()[k];
                if (small(q.value[size_t(row)], q.magnitudes[size_t(row)], q.largestCoefficient[size_t(row)]))
                    curvature[size_t(row)].push_back({j, qp->quadValues()[k]});
            }
        for (Form& form : curvature) forms.push_back(std::move(form));
    }
    // Forms without an entry of d that moves are already zero.
    std::vector<Form> moving;
    for (Form& form : forms) {
        bool moves = false;
        for (const auto& [k, c] : form) moves = moves || (d[size_t(k)] != 0.0 && c != 0.0);
        if (moves) moving.push_back(std::move(form));
    }
    if (moving.empty()) return false;
    return zeroForms(d, moving);
}

const char* stopText(CheckStop stop) {
    return stop == CheckStop::Time ? "the check stopped at its time limit" : "the check stopped at its iteration limit";
}

}  // namespace

FarkasMeasure measureFarkas(const ProblemData& problem, const std::vector<double>& yIn, double tolerance,
                            std::vector<int32_t>* leaking) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    FarkasMeasure measure;
    measure.margin = -kInfinite;
    std::vector<double> y(yIn);
    if (y.size() != size_t(m) || !scaleToUnit(y)) return measure;
    // Every x within its bounds and the rows within their sides has yᵀ(Ax) = wᵀx with w = Aᵀy:
    // the rows' least yᵀr above the columns' largest wᵀx, by more than the sides and bounds may
    // be missed by and the rounding of the sums, leaves no such x. A weight within its column
    // sum's rounding is none; beyond it, a weight toward an infinite bound lets x escape.
    const RowSums w = columnSums(problem, y);
    const RowColumns rowParts = rowColumns(problem);
    double columns = 0.0, terms = 0.0;
    int64_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double v = w.value[size_t(j)];
        if (v == 0.0) continue;
        const double rounding = w.rounding(j, true);
        if (!(v > 0.0 ? problem.hasFiniteUpper(j) : problem.hasFiniteLower(j))) {
            if (std::fabs(v) <= rounding) continue;
            measure.leak = std::max(measure.leak, rounding > 0.0 ? std::fabs(v) / rounding : kInfinite);
            if (leaking) leaking->push_back(j);
            continue;
        }
        const double bound = v > 0.0 ? problem.upper()[j] : problem.lower()[j];
        columns += v * bound;
        terms += std::fabs(v * bound);
        ++count;
        const double reach = columnRowReach(problem, j, rowParts.largestCoefficient, rowParts.fixedTerms);
        measure.allowance += std::fabs(v) * boundReach(bound, problem.lower()[j], problem.upper()[j], tolerance, reach) +
                             rounding * std::fabs(bound);
    }
    double rows = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const double v = y[size_t(i)];
        if (v == 0.0) continue;
        if (!(v > 0.0 ? problem.hasFiniteLower(n + i) : problem.hasFiniteUpper(n + i))) {
            measure.leak = kInfinite;
            continue;
        }
        const double side = v > 0.0 ? problem.lower()[n + i] : problem.upper()[n + i];
        rows += v * side;
        terms += std::fabs(v * side);
        ++count;
        measure.allowance += std::fabs(v) * tolerance *
                             rowScale(side, rowParts.largestCoefficient[size_t(i)], rowParts.fixedTerms[size_t(i)]);
    }
    measure.allowance += sumRounding(terms, count);
    const double margin = rows - columns;
    measure.margin = std::isnan(margin) ? -kInfinite : margin;
    if (std::isnan(measure.allowance)) measure.allowance = kInfinite;
    if (std::isnan(measure.leak)) measure.leak = kInfinite;
    return measure;
}

std::optional<std::vector<double>> certifiedMultipliers(const ProblemData& problem, const std::vector<double>& yIn,
                                                        const ParameterTable& params) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<double> y(yIn);
    if (y.size() != size_t(m) || !scaleToUnit(y)) return std::nullopt;
    // A weight on an infinite side proves nothing, and weights below rounding are none: the
    // combination without them is measured.
    for (int32_t i = 0; i < m; ++i) {
        double& v = y[size_t(i)];
        if (std::fabs(v) < kMultiplierResolution || (v > 0.0 && !problem.hasFiniteLower(n + i)) ||
            (v < 0.0 && !problem.hasFiniteUpper(n + i)))
            v = 0.0;
    }
    const double tolerance = primalTolerance(params);
    for (int round = 0; round <= kLeakRepairs; ++round) {
        if (!scaleToUnit(y)) return std::nullopt;
        std::vector<int32_t> leaking;
        const FarkasMeasure measure = measureFarkas(problem, y, tolerance, &leaking);
        if (!(measure.margin > measure.allowance)) return std::nullopt;
        if (leaking.empty()) return y;
        // The multipliers of a linear program's solution carry weights of its tolerance and of
        // its solves' rounding onto columns without a bound: they are taken out of the
        // combination (removeLeaks), and what is left is measured again.
        if (!removeLeaks(problem, leaking, y)) return std::nullopt;
    }
    return std::nullopt;
}

bool farkasShows(const ProblemData& problem, const std::vector<double>& y, const ParameterTable& params) {
    return certifiedMultipliers(problem, y, params).has_value();
}

RayMeasure measureRay(const ProblemData& problem, const std::vector<double>& dIn) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    RayMeasure measure;
    std::vector<double> d(dIn);
    if (d.size() != size_t(n) || !scaleToUnit(d)) {
        measure.violation = kInfinite;
        return measure;
    }
    // A ray keeps its bounds exactly, and its rows' finite sides and Q d = 0 within the
    // rounding of their sums (of entries of one at most): far along d, anything more is a miss
    // that grows without end.
    double violation = 0.0;
    for (int32_t j = 0; j < n; ++j)
        if ((problem.hasFiniteLower(j) && d[size_t(j)] < 0.0) || (problem.hasFiniteUpper(j) && d[size_t(j)] > 0.0))
            violation = kInfinite;
    auto beyondRounding = [](double miss, double rounding) {
        if (!(miss > rounding)) return 0.0;
        return rounding > 0.0 ? miss / rounding : kInfinite;
    };
    const RowSums r = directionSums(problem, d);
    for (int32_t i = 0; i < m; ++i) {
        const double rounding = r.rounding(i, true), value = r.value[size_t(i)];
        if (problem.hasFiniteLower(n + i)) violation = std::max(violation, beyondRounding(-value, rounding));
        if (problem.hasFiniteUpper(n + i)) violation = std::max(violation, beyondRounding(value, rounding));
        if (std::isnan(value)) violation = kInfinite;
    }
    // A convex quadratic objective grows along d unless Q d = 0.
    double curvature = 0.0;
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem)) {
        const RowSums q = quadraticSums(*qp, d);
        for (int32_t j = 0; j < n; ++j) {
            const double value = q.value[size_t(j)];
            curvature = std::max(curvature, beyondRounding(std::fabs(value), q.rounding(j, true)));
            if (std::isnan(value)) curvature = kInfinite;
        }
    }
    double slope = 0.0, costSize = 0.0, spread = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        slope += problem.objective()[j] * d[size_t(j)];
        // The costs of the columns the ray moves: a large cost elsewhere changes nothing along it.
        if (d[size_t(j)] != 0.0) costSize = std::max(costSize, std::fabs(problem.objective()[j]));
        spread += std::fabs(d[size_t(j)]);
    }
    measure.violation = violation;
    measure.curvature = curvature;
    measure.slope = std::isnan(slope) ? kInfinite : slope / (1.0 + costSize);
    measure.unitSlope = std::isnan(slope) ? kInfinite : slope / spread;
    return measure;
}

std::optional<std::vector<double>> certifiedRay(const ProblemData& problem, const std::vector<double>& dIn,
                                                const ParameterTable& params) {
    const int32_t n = problem.numColumns();
    std::vector<double> d(dIn);
    if (d.size() != size_t(n) || !scaleToUnit(d)) return std::nullopt;
    // What a bound forbids d, and its rounding, are taken out; the rest is measured as it is.
    for (int32_t j = 0; j < n; ++j) {
        double& e = d[size_t(j)];
        if (std::fabs(e) < kRayResolution || (e < 0.0 && problem.hasFiniteLower(j)) ||
            (e > 0.0 && problem.hasFiniteUpper(j)))
            e = 0.0;
    }
    if (!scaleToUnit(d)) return std::nullopt;
    auto shows = [&](const RayMeasure& measure) {
        return measure.violation == 0.0 && measure.curvature == 0.0 && measure.slope < -dualTolerance(params) &&
               measure.unitSlope < -dualTolerance(params);
    };
    const RayMeasure measure = measureRay(problem, d);
    if (shows(measure)) return d;
    // Along columns in no row with a finite side the fall is exact: any cost below zero shows
    // the ray.
    if (measure.violation == 0.0 && measure.curvature == 0.0 && measure.slope < 0.0 && movesOnlyEmptyColumns(problem, d))
        return d;
    if (!(measure.slope < -dualTolerance(params)) || !std::isfinite(measure.violation)) return std::nullopt;
    // A linear program's ray meets its rows to that program's tolerance: the rows and Q's rows
    // it leaves at about zero are made zero (removeResiduals), and it is measured again.
    if (!removeResiduals(problem, d) || !scaleToUnit(d)) return std::nullopt;
    if (shows(measureRay(problem, d))) return d;
    return std::nullopt;
}

bool rayShows(const ProblemData& problem, const std::vector<double>& d, const ParameterTable& params) {
    return certifiedRay(problem, d, params).has_value();
}

bool isCheckedVerdict(const ProblemData& problem, const ModelResult& result) {
    const int32_t type = problem.modelType();
    return (result.status == ModelStatus::Infeasible || result.status == ModelStatus::Unbounded) &&
           (type == ModelType::Linear || type == ModelType::Quadratic || isSemidefiniteModel(problem));
}

VerdictEvidence gatherEvidence(const ProblemData& problem, const ParameterTable& params, bool wantRay,
                               const RunControl* run) {
    CertificateSearch search(params, run);
    return searchEvidence(problem, search, wantRay ? RaySearch::UnlessInfeasible : RaySearch::Never);
}

int32_t shownStatus(const VerdictEvidence& evidence) {
    if (evidence.multipliers) return ModelStatus::Infeasible;
    if (evidence.ray) return evidence.point ? ModelStatus::Unbounded : ModelStatus::InfeasibleOrUnbounded;
    return ModelStatus::Unknown;
}

namespace {

// verdictPassesCheck for a semidefinite model: its verdict stands on the solver's own
// certificate alone (the auxiliary programs are linear and know no matrix cone). An
// UNBOUNDED verdict of its solvers is a dual infeasibility, which carries a ray and no point.
// A refused verdict leaves the result UNKNOWN without a certificate.
bool semidefiniteVerdictPasses(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                               SolverLogger& logger) {
    const size_t n = size_t(problem.numColumns()), m = size_t(problem.numRows());
    const int32_t claim = result.status;
    VerdictEvidence own;
    if (claim == ModelStatus::Infeasible && result.dualRay && result.dualRay->size() == m + n)
        own.multipliers = certifiedSemidefiniteMultipliers(
            problem, std::vector<double>(result.dualRay->begin(), result.dualRay->begin() + std::ptrdiff_t(m)), params);
    if (claim == ModelStatus::Unbounded && result.primalRay && result.primalRay->size() == n + m)
        own.ray = certifiedSemidefiniteRay(
            problem, std::vector<double>(result.primalRay->begin(), result.primalRay->begin() + std::ptrdiff_t(n)), params);
    // A row without a column that moves, whose sides exclude its fixed terms (a presolver's
    // verdict), needs no cone.
    if (claim == ModelStatus::Infeasible && !own.multipliers) own.multipliers = emptyRowMultipliers(problem, params);
    if (own.multipliers || own.ray) {
        recordEvidence(problem, result, own, claim);
        return true;
    }
    const bool handed = claim == ModelStatus::Infeasible ? result.dualRay.has_value() : result.primalRay.has_value();
    logger.writeLine(std::string("Verdict check failed on the original model: ") + statusText(claim) + " not shown, " +
                     (handed ? "the solver's certificate fails its measure" : "the solver handed back no certificate") +
                     "; the status is UNKNOWN.");
    result.status = ModelStatus::Unknown;
    result.dualRay.reset();
    result.primalRay.reset();
    return false;
}

}  // namespace

bool verdictPassesCheck(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                        SolverLogger& logger, const RunControl* run, std::vector<double>* point) {
    if (point) point->clear();
    if (!isCheckedVerdict(problem, result)) return true;
    if (isSemidefiniteModel(problem)) return semidefiniteVerdictPasses(problem, result, params, logger);
    const int32_t n = problem.numColumns();
    const int32_t claim = result.status;
    if (const std::optional<VerdictEvidence> own = ownCertificate(problem, result, params)) {
        recordEvidence(problem, result, *own, claim);
        return true;
    }
    CertificateSearch search(params, run);
    VerdictEvidence evidence;
    std::vector<double> x(result.primal.begin(), result.primal.begin() + std::min<size_t>(result.primal.size(), n));
    if (claim == ModelStatus::Unbounded && x.size() == size_t(n) &&
        pointMiss(problem, x) <= primalTolerance(params)) {
        // The result's own point serves when it is feasible; the ray is always sought.
        evidence.point = std::move(x);
        evidence.ray = findRay(problem, search);
        evidence.stopped = search.stop();
    } else {
        // Against INFEASIBLE, a feasible model: whether it is unbounded decides what can be shown.
        evidence = searchEvidence(problem, search,
                                  claim == ModelStatus::Unbounded ? RaySearch::UnlessInfeasible : RaySearch::AfterPoint);
    }
    const int32_t shown = shownStatus(evidence);
    if (shown == claim) {
        recordEvidence(problem, result, evidence, shown);
        return true;
    }
    // What shows the claim wrong comes first; short of that, a search cut short says so.
    const bool refuted = claim == ModelStatus::Infeasible ? evidence.point.has_value() : evidence.multipliers.has_value();
    std::string why;
    if (claim == ModelStatus::Infeasible)
        why = evidence.point ? "a point within every bound and side exists" : "no row combination shows it";
    else
        why = evidence.multipliers ? "no point within every bound and side exists"
              : evidence.point     ? "no improving ray within the bounds exists"
                                   : "no point within every bound and side is found";
    if (!refuted && evidence.stopped != CheckStop::None) why = stopText(evidence.stopped);
    const std::string line = std::string("Verdict check failed on the original model: ") + statusText(claim) +
                             " not shown, " + why;
    if (!refuted && evidence.stopped == CheckStop::Time) {
        // The check's time allowance is spent: the solve ends as its time limit ends it.
        logger.writeLine(line + ".");
        throw TimeLimitException();
    }
    logger.writeLine(line + "; the status is " + statusText(shown) + ".");
    result.status = shown;
    recordEvidence(problem, result, evidence, shown);
    if (point && claim == ModelStatus::Infeasible && shown == ModelStatus::Unknown && evidence.point)
        *point = *evidence.point;
    return false;
}

int32_t settleInfeasibleOrUnbounded(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                                    SolverLogger& logger, const RunControl* run, std::vector<double>* point) {
    if (point) point->clear();
    const int32_t type = problem.modelType();
    if (result.status != ModelStatus::InfeasibleOrUnbounded || problem.numColumns() == 0 ||
        (type != ModelType::Linear && type != ModelType::Quadratic))
        return result.status;
    CertificateSearch search(params, run);
    VerdictEvidence evidence = searchEvidence(problem, search, RaySearch::AfterPoint);
    const int32_t shown = shownStatus(evidence);
    const std::string head = "INFEASIBLE or UNBOUNDED ";
    if (shown == ModelStatus::Infeasible || shown == ModelStatus::Unbounded) {
        logger.writeLine(head + "settled on the original model: " +
                         (shown == ModelStatus::Infeasible ? "a row combination shows INFEASIBLE."
                                                           : "a feasible point and an improving ray show UNBOUNDED."));
        result.status = shown;
        recordEvidence(problem, result, evidence, shown);
        return shown;
    }
    if (evidence.point && evidence.stopped == CheckStop::None) {
        logger.writeLine(head + "not settled on the original model: a point within every bound and side exists and "
                                "no improving ray; the status is UNKNOWN.");
        result.status = ModelStatus::Unknown;
        recordEvidence(problem, result, evidence, ModelStatus::Unknown);
        if (point) *point = *evidence.point;
        return result.status;
    }
    logger.writeLine(head + "not settled on the original model: " +
                     (evidence.stopped != CheckStop::None ? stopText(evidence.stopped) : "no certificate is found") + ".");
    return result.status;
}

int32_t settleByReductionCertificate(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                                     SolverLogger& logger) {
    const int32_t type = problem.modelType();
    if (result.status != ModelStatus::InfeasibleOrUnbounded || problem.numColumns() == 0 ||
        (type != ModelType::Linear && type != ModelType::Quadratic))
        return ModelStatus::Unknown;
    const std::string head = "INFEASIBLE or UNBOUNDED settled on the original model: ";
    VerdictEvidence evidence;
    if ((evidence.multipliers = boundChainMultipliers(problem, params))) {
        logger.writeLine(head + "a chain of row bounds shows INFEASIBLE.");
        result.status = ModelStatus::Infeasible;
        recordEvidence(problem, result, evidence, ModelStatus::Infeasible);
        return ModelStatus::Infeasible;
    }
    return ModelStatus::Unknown;
}

std::unique_ptr<ProblemData> movedToPoint(const ProblemData& problem, const std::vector<double>& x) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::unique_ptr<ProblemData> moved = problem.clone();
    if (x.size() < size_t(n)) return moved;
    const std::vector<double> columns(x.begin(), x.begin() + n);
    const std::vector<double> activity = product(problem, columns);
    for (int32_t i = 0; i < n + m; ++i) {
        const double value = i < n ? columns[size_t(i)] : activity[size_t(i - n)];
        if (!std::isfinite(value)) continue;
        if (moved->hasFiniteLower(i) && value < moved->lower()[i]) moved->lower()[i] = value;
        if (moved->hasFiniteUpper(i) && value > moved->upper()[i]) moved->upper()[i] = value;
    }
    return moved;
}

std::optional<std::vector<double>> closestPoint(const ProblemData& problem, const ParameterTable& params,
                                                const RunControl* run) {
    const int32_t n = problem.numColumns();
    CertificateSearch search(params, run);
    std::unique_ptr<ProblemData> elastic = elasticProgram(problem, rowDivisors(problem));
    std::unique_ptr<ModelResult> e = search.solve(*elastic, Exact::Both);
    if (!e) return std::nullopt;
    std::vector<double> x(e->primal.begin(), e->primal.begin() + n);
    if (!(pointMiss(problem, x) <= primalTolerance(params))) return std::nullopt;
    return x;
}

InfeasibilityProof proveInfeasible(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                                   const RunControl* run, std::vector<double>* point) {
    if (point) point->clear();
    if (problem.numColumns() == 0) return InfeasibilityProof::Open;
    if (ownCertificate(problem, result, params)) return InfeasibilityProof::Shown;
    CertificateSearch search(params, run);
    VerdictEvidence evidence = searchEvidence(problem, search, RaySearch::Never);
    if (evidence.point) {
        if (point) *point = std::move(*evidence.point);
        return InfeasibilityProof::Refuted;
    }
    return evidence.multipliers ? InfeasibilityProof::Shown : InfeasibilityProof::Open;
}

int32_t certifyNoOptimum(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                         const RunControl* run, SolverLogger* logger) {
    const int32_t type = problem.modelType();
    if (problem.numColumns() == 0 || (type != ModelType::Linear && type != ModelType::Quadratic))
        return ModelStatus::Unknown;
    CertificateSearch search(params, run);
    VerdictEvidence evidence = searchEvidence(problem, search, RaySearch::AfterPoint);
    const int32_t shown = shownStatus(evidence);
    if (shown != ModelStatus::Infeasible && shown != ModelStatus::Unbounded) {
        if (logger && evidence.stopped != CheckStop::None)
            logger->writeLine(std::string("No certificate on the model: ") + stopText(evidence.stopped) + ".");
        return ModelStatus::Unknown;
    }
    result.status = shown;
    recordEvidence(problem, result, evidence, shown);
    return shown;
}

bool subOptimalPointHolds(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                          SolverLogger& logger, const RunControl* run) {
    const int32_t type = problem.modelType();
    if (type != ModelType::Linear && type != ModelType::Quadratic) return true;
    const size_t n = size_t(problem.numColumns());
    const double miss =
        result.primal.size() < n ? kInfinite
                                 : pointMiss(problem, std::vector<double>(result.primal.begin(), result.primal.begin() + std::ptrdiff_t(n)));
    if (miss <= primalTolerance(params)) return true;
    result.status = ModelStatus::Unknown;
    const int32_t shown = certifyNoOptimum(problem, result, params, run, &logger);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1e", miss);
    logger.writeLine(std::string("SUB-OPTIMAL not shown on the model: its point misses a bound or side by ") + figure +
                     " relative; the status is " + statusText(shown) + ".");
    if (shown == ModelStatus::Unknown) {
        result.dualRay.reset();
        result.primalRay.reset();
    }
    return false;
}

}  // namespace Tarvo
