#include "AnswerCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <tuple>

namespace answercheck {
namespace {

constexpr double kInfinity = 1e20;  // the interface's infinity
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite(double bound) { return std::fabs(bound) < kInfinity; }

// The largest figure and the name of its place; a NaN stays.
struct Worst {
    double& value;
    std::string& where;
    // `place` names the place; it is asked only when the figure is the new largest.
    template <typename Place>
    void raise(double figure, Place&& place) {
        if (std::isnan(value)) return;
        if (std::isnan(figure) || figure > value) {
            value = figure;
            where = place();
        }
    }
};

std::string name(Tvx_Mdl* model, bool column, int index) {
    char buffer[256] = {0};
    int length = 0;
    const TvxResult code = column ? Tvx_getColName(model, index, buffer, sizeof buffer, &length)
                                  : Tvx_getRowName(model, index, buffer, sizeof buffer, &length);
    return std::string(column ? "col " : "row ") + (code == 0 ? std::string(buffer) : "#" + std::to_string(index));
}

// The model as the interface gives it, in minimisation form.
struct ModelData {
    int n = 0, m = 0;
    bool maximise = false;
    std::vector<int> starts, rows;
    std::vector<double> values, lower, upper, cost, rowLower, rowUpper;
    double constant = 0.0;
    // Q's entries (both triangles) by column.
    std::vector<std::vector<std::pair<int, double>>> q;
};

TvxResult readModel(Tvx_Mdl* model, const ModelExtras& extras, ModelData& d) {
    d.n = Tvx_getNumCols(model);
    d.m = Tvx_getNumRows(model);
    if (d.n < 0 || d.m < 0) return -1;
    d.maximise = Tvx_isMaxObjSense(model) == 1;
    const double sign = d.maximise ? -1.0 : 1.0;
    std::vector<int> cols(static_cast<size_t>(d.n)), rowList(static_cast<size_t>(d.m));
    std::iota(cols.begin(), cols.end(), 0);
    std::iota(rowList.begin(), rowList.end(), 0);
    const int capacity = std::max(Tvx_getNumElements(model), 0);
    d.starts.assign(static_cast<size_t>(d.n) + 1, 0);
    d.rows.assign(static_cast<size_t>(capacity), 0);
    d.values.assign(static_cast<size_t>(capacity), 0.0);
    int total = 0;
    if (d.n > 0) {
        if (TvxResult c = Tvx_getCols(model, d.n, cols.data(), d.starts.data(), d.rows.data(), d.values.data(),
                                      capacity, &total);
            c != 0)
            return c;
        if (total != capacity) return -1;
    }
    d.lower.resize(static_cast<size_t>(d.n));
    d.upper.resize(static_cast<size_t>(d.n));
    d.cost.resize(static_cast<size_t>(d.n));
    d.rowLower.resize(static_cast<size_t>(d.m));
    d.rowUpper.resize(static_cast<size_t>(d.m));
    if (d.n > 0) {
        if (TvxResult c = Tvx_getLbs(model, d.n, cols.data(), d.lower.data()); c != 0) return c;
        if (TvxResult c = Tvx_getUbs(model, d.n, cols.data(), d.upper.data()); c != 0) return c;
        if (TvxResult c = Tvx_getObjs(model, d.n, cols.data(), d.cost.data()); c != 0) return c;
    }
    if (d.m > 0) {
        if (TvxResult c = Tvx_getLhss(model, d.m, rowList.data(), d.rowLower.data()); c != 0) return c;
        if (TvxResult c = Tvx_getRhss(model, d.m, rowList.data(), d.rowUpper.data()); c != 0) return c;
    }
    for (double& c : d.cost) c *= sign;
    // The interface's objective constant counts with a minus sign (the right-hand side of an
    // MPS objective row): the objective is cᵀx + ½ xᵀQx - constant.
    d.constant = -sign * Tvx_getObjOffset(model);

    // Q: the caller's positions, or every pair of a small model.
    std::vector<std::pair<int, int>> pairs;
    if (!extras.quadraticPattern.empty()) {
        for (auto [i, j] : extras.quadraticPattern) pairs.emplace_back(std::max(i, j), std::min(i, j));
    } else if (d.n <= kAllPairsLimit) {
        for (int j = 0; j < d.n; ++j)
            for (int i = j; i < d.n; ++i) pairs.emplace_back(i, j);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    d.q.assign(static_cast<size_t>(d.n), {});
    const size_t chunk = 1 << 20;
    std::vector<int> is, js;
    std::vector<double> qs;
    for (size_t first = 0; first < pairs.size(); first += chunk) {
        const size_t count = std::min(chunk, pairs.size() - first);
        is.resize(count);
        js.resize(count);
        qs.assign(count, 0.0);
        for (size_t k = 0; k < count; ++k) std::tie(is[k], js[k]) = pairs[first + k];
        if (TvxResult c = Tvx_getQuadraticElements(model, int(count), is.data(), js.data(), qs.data()); c != 0)
            return c;
        for (size_t k = 0; k < count; ++k) {
            if (qs[k] == 0.0) continue;
            d.q[static_cast<size_t>(js[k])].emplace_back(is[k], sign * qs[k]);
            if (is[k] != js[k]) d.q[static_cast<size_t>(is[k])].emplace_back(js[k], sign * qs[k]);
        }
    }
    return 0;
}

// Cholesky test of the symmetric order-n matrix a (row-major, both triangles) shifted by s I.
bool choleskyPasses(int n, const std::vector<double>& a, double s) {
    std::vector<double> l(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        double diagonal = a[static_cast<size_t>(j) * n + j] + s;
        for (int k = 0; k < j; ++k) diagonal -= l[static_cast<size_t>(j) * n + k] * l[static_cast<size_t>(j) * n + k];
        if (!(diagonal > 0.0)) return false;
        const double pivot = std::sqrt(diagonal);
        l[static_cast<size_t>(j) * n + j] = pivot;
        for (int i = j + 1; i < n; ++i) {
            double v = a[static_cast<size_t>(i) * n + j];
            for (int k = 0; k < j; ++k) v -= l[static_cast<size_t>(i) * n + k] * l[static_cast<size_t>(j) * n + k];
            l[static_cast<size_t>(i) * n + j] = v / pivot;
        }
    }
    return true;
}

// max(0, -λmin(a)) relative to 1 + the largest |a_ij|, to within a factor of 2 (bisection on the
// shift of a Cholesky test); 0 below 1e-12.
double semidefiniteShortfall(int n, const std::vector<double>& a) {
    double largest = 0.0;
    for (double v : a) {
        if (std::isnan(v)) return kNaN;
        largest = std::max(largest, std::fabs(v));
    }
    const double scale = 1.0 + largest;
    if (choleskyPasses(n, a, 1e-12 * scale)) return 0.0;
    double low = 1e-12, high = 1.0;
    while (!choleskyPasses(n, a, high * scale)) high *= 2.0;
    for (int step = 0; step < 40 && high > 2.0 * low; ++step) {
        const double mid = std::sqrt(low * high);
        (choleskyPasses(n, a, mid * scale) ? high : low) = mid;
    }
    return high;
}

// How far (head; others) falls outside head >= ‖others‖, relative to 1 + `scale`.
double lorentzShortfall(const std::vector<double>& v, int kind, double scale) {
    double others = 0.0;
    for (size_t k = static_cast<size_t>(kind); k < v.size(); ++k) others += v[k] * v[k];
    double head = v.empty() ? 0.0 : v[0];
    if (kind == 2 && v.size() >= 2) {
        // 2 t u >= ‖w‖² with t, u >= 0 is ((t + u)/√2; (t - u)/√2, w) in the quadratic cone.
        const double t = v[0], u = v[1];
        head = (t + u) / std::sqrt(2.0);
        others += (t - u) * (t - u) / 2.0;
    }
    const double norm = std::sqrt(others);
    return std::max(0.0, norm - head) / (1.0 + (scale >= 0.0 ? scale : std::max(std::fabs(head), norm)));
}

}  // namespace

double Report::worst() const {
    double w = 0.0;
    for (double v : {primal, dualSign, complementarity, cone, coneDual, matrix, matrixDual}) {
        if (std::isnan(v)) return v;
        w = std::max(w, v);
    }
    return w;
}

std::string Report::describe() const {
    if (code != 0) return "the model could not be read back: code " + std::to_string(code);
    if (!hasSolution) return "no solution (status " + std::to_string(status) + ")";
    std::ostringstream out;
    out.precision(2);
    out << std::scientific;
    auto item = [&](const char* label, double v, const std::string& where) {
        out << label << " " << v;
        if (v != 0.0 && !where.empty()) out << " (" << where << ")";
        out << ", ";
    };
    item("primal", primal, primalWhere);
    item("dual sign", dualSign, dualSignWhere);
    item("complementarity", complementarity, complementarityWhere);
    item("cone", cone, coneWhere);
    item("cone dual", coneDual, coneWhere);
    item("matrix", matrix, matrixWhere);
    item("matrix dual", matrixDual, matrixDualWhere);
    out << "reduced costs " << reducedCost << ", objective " << objective << " (reported " << reportedObjective
        << ", recomputed " << recomputedObjective << ")";
    return out.str();
}

Report checkAnswer(Tvx_Mdl* model, const ModelExtras& extras) {
    Report r;
    r.status = Tvx_getStatus(model);
    r.hasSolution = r.status == 1 || r.status == 5;
    if (!r.hasSolution) return r;
    ModelData d;
    if ((r.code = readModel(model, extras, d)) != 0) return r;
    const int n = d.n, m = d.m;
    const double sign = d.maximise ? -1.0 : 1.0;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m)), reported(static_cast<size_t>(n));
    if (n > 0) {
        if ((r.code = Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data())) != 0) return r;
        if ((r.code = Tvx_getRealAttrArray(model, "ReducedCost", 0, n, reported.data())) != 0) return r;
    }
    if (m > 0 && (r.code = Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data())) != 0) return r;
    for (double& v : y) v *= sign;
    for (double& v : reported) v *= sign;
    if ((r.code = Tvx_getRealAttr(model, "PrimalObjVal", &r.reportedObjective)) != 0) return r;

    // Activities, the gradient c + Q x and the reduced costs recomputed.
    std::vector<double> activity(static_cast<size_t>(m), 0.0), gradient(d.cost), reduced(static_cast<size_t>(n));
    // Each row's scale: its largest |a_ij|, at least 1 (a row of coefficients far above one is
    // measured as the row divided by its largest; any other as it stands).
    std::vector<double> rowScale(static_cast<size_t>(m), 1.0);
    for (size_t k = 0; k < d.values.size() && k < d.rows.size(); ++k) {
        const int i = d.rows[k];
        if (i >= 0 && i < m) rowScale[static_cast<size_t>(i)] = std::max(rowScale[static_cast<size_t>(i)], std::fabs(d.values[k]));
    }
    double quadratic = 0.0;
    for (int j = 0; j < n; ++j) {
        for (auto [i, v] : d.q[static_cast<size_t>(j)]) gradient[static_cast<size_t>(j)] += v * x[static_cast<size_t>(i)];
        for (auto [i, v] : d.q[static_cast<size_t>(j)]) quadratic += x[static_cast<size_t>(j)] * v * x[static_cast<size_t>(i)];
    }
    double costScale = 0.0, valueScale = 0.0;
    for (int j = 0; j < n; ++j) {
        costScale = std::max(costScale, std::fabs(gradient[static_cast<size_t>(j)]));
        valueScale = std::max(valueScale, std::fabs(x[static_cast<size_t>(j)]));
    }
    costScale = 1.0 + costScale;
    valueScale = 1.0 + valueScale;
    for (int j = 0; j < n; ++j) {
        double dj = gradient[static_cast<size_t>(j)];
        for (int k = d.starts[static_cast<size_t>(j)]; k < d.starts[static_cast<size_t>(j) + 1]; ++k) {
            activity[static_cast<size_t>(d.rows[static_cast<size_t>(k)])] += d.values[static_cast<size_t>(k)] * x[static_cast<size_t>(j)];
            dj -= d.values[static_cast<size_t>(k)] * y[static_cast<size_t>(d.rows[static_cast<size_t>(k)])];
        }
        reduced[static_cast<size_t>(j)] = dj;
        r.reducedCost = std::max(r.reducedCost, std::fabs(dj - reported[static_cast<size_t>(j)]) / costScale);
    }
    r.recomputedObjective = d.constant + std::inner_product(d.cost.begin(), d.cost.end(), x.begin(), 0.0) +
                            0.5 * quadratic;
    r.recomputedObjective *= sign;
    r.objective = std::fabs(r.reportedObjective - r.recomputedObjective) / (1.0 + std::fabs(r.recomputedObjective));

    // Members of cones and entries of matrices held in columns have their duals tested there.
    std::vector<char> inCone(static_cast<size_t>(n), 0);
    for (const Cone& cone : extras.cones)
        for (int j : cone.members)
            if (j >= 0 && j < n) inCone[static_cast<size_t>(j)] = 1;
    for (const ModelExtras::ColumnMatrix& held : extras.columnMatrices)
        for (int j : held.columns)
            if (j >= 0 && j < n) inCone[static_cast<size_t>(j)] = 1;

    Worst primal{r.primal, r.primalWhere}, dualSign{r.dualSign, r.dualSignWhere},
        complementarity{r.complementarity, r.complementarityWhere};
    // One entry: value v within [lo, up]; its dual pushes toward lo when positive, toward up
    // when negative.
    auto measure = [&](bool column, int index, double v, double lo, double up, double dual, bool dualTested) {
        auto where = [&] { return name(model, column, index); };
        const double scale = column ? 1.0 : rowScale[static_cast<size_t>(index)];
        if (finite(lo) && lo - v > 0.0) primal.raise((lo - v) / (scale + std::fabs(lo)), where);
        if (finite(up) && v - up > 0.0) primal.raise((v - up) / (scale + std::fabs(up)), where);
        if (!dualTested) return;
        if (std::isnan(dual)) return dualSign.raise(dual, where);
        // An equality row or a fixed column holds a dual of either sign and has no
        // complementarity to meet: its distance from the value is the primal measure. (A dual
        // of 1e10, as semidefinite problems without a strictly feasible point have, times a
        // residual of rounding size is no fault.)
        if (finite(lo) && lo == up) return;
        if (dual > 0.0) {
            if (!finite(lo)) dualSign.raise(dual / costScale, where);
            else complementarity.raise(dual * std::max(0.0, v - lo) / (costScale * valueScale), where);
        } else if (dual < 0.0) {
            if (!finite(up)) dualSign.raise(-dual / costScale, where);
            else complementarity.raise(-dual * std::max(0.0, up - v) / (costScale * valueScale), where);
        }
    };
    for (int j = 0; j < n; ++j)
        measure(true, j, x[static_cast<size_t>(j)], d.lower[static_cast<size_t>(j)], d.upper[static_cast<size_t>(j)], reduced[static_cast<size_t>(j)], !inCone[static_cast<size_t>(j)]);
    for (int i = 0; i < m; ++i)
        measure(false, i, activity[static_cast<size_t>(i)], d.rowLower[static_cast<size_t>(i)], d.rowUpper[static_cast<size_t>(i)], y[static_cast<size_t>(i)], true);

    // Cones: the values and the members' reduced costs inside. A fixed member's reduced cost
    // can be taken whole by the multiplier of its bounds, which may have either sign: its part
    // of the cone's dual is then 0, and the other members' reduced costs must lie in the cone.
    Worst cone{r.cone, r.coneWhere};
    double coneDual = 0.0;
    std::string coneDualWhere;
    Worst dualOfCone{coneDual, coneDualWhere};
    for (size_t k = 0; k < extras.cones.size(); ++k) {
        const Cone& c = extras.cones[k];
        std::vector<double> values, costs;
        double product = 0.0;
        for (int j : c.members) {
            if (j < 0 || j >= n) continue;
            const size_t jj = static_cast<size_t>(j);
            const bool fixed = finite(d.lower[jj]) && d.lower[jj] == d.upper[jj];
            values.push_back(x[jj]);
            costs.push_back(fixed ? 0.0 : reduced[jj]);
            if (!fixed) product += x[jj] * reduced[jj];
        }
        auto place = [k] { return "cone " + std::to_string(k); };
        cone.raise(lorentzShortfall(values, c.kind, -1.0), place);
        dualOfCone.raise(lorentzShortfall(costs, c.kind, costScale - 1.0), place);
        complementarity.raise(std::fabs(product) / (costScale * valueScale), place);
    }
    r.coneDual = coneDual;

    // Matrix variables: X read through the interface, tested for semidefiniteness.
    Worst matrix{r.matrix, r.matrixWhere};
    for (size_t b = 0; b < extras.matrixOrders.size(); ++b) {
        const int order = extras.matrixOrders[b];
        std::vector<int> is, js;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j) {
                is.push_back(i);
                js.push_back(j);
            }
        std::vector<double> values(is.size(), kNaN);
        if ((r.code = Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", int(b), int(is.size()), is.data(), js.data(),
                                            values.data())) != 0)
            return r;
        // The mean of the two triangles.
        std::vector<double> a(values.size());
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j)
                a[static_cast<size_t>(i) * order + j] = 0.5 * (values[static_cast<size_t>(i) * order + j] + values[static_cast<size_t>(j) * order + i]);
        matrix.raise(semidefiniteShortfall(order, a), [b] { return "matrix " + std::to_string(b); });
    }

    // Matrices held in columns: X from the values, Z from the recomputed reduced costs, an
    // entry without a column from its mirror.
    Worst matrixDual{r.matrixDual, r.matrixDualWhere};
    for (size_t b = 0; b < extras.columnMatrices.size(); ++b) {
        const ModelExtras::ColumnMatrix& held = extras.columnMatrices[b];
        const int order = held.order;
        const size_t size = static_cast<size_t>(order) * static_cast<size_t>(order);
        if (order <= 0 || held.columns.size() != size) continue;
        std::vector<double> xs(size, 0.0), zs(size, 0.0);
        std::vector<char> present(size, 0);
        for (size_t k = 0; k < size; ++k) {
            const int j = held.columns[k];
            if (j < 0 || j >= n) continue;
            xs[k] = x[static_cast<size_t>(j)];
            zs[k] = reduced[static_cast<size_t>(j)];
            present[k] = 1;
        }
        double product = 0.0;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j <= i; ++j) {
                const size_t lower = static_cast<size_t>(i) + static_cast<size_t>(j) * order;
                const size_t upper = static_cast<size_t>(j) + static_cast<size_t>(i) * order;
                const bool both = present[lower] && present[upper] && lower != upper;
                const double xm = both ? 0.5 * (xs[lower] + xs[upper]) : present[lower] ? xs[lower] : xs[upper];
                const double zm = both ? 0.5 * (zs[lower] + zs[upper]) : present[lower] ? zs[lower] : zs[upper];
                xs[lower] = xs[upper] = xm;
                zs[lower] = zs[upper] = zm;
                product += (i == j ? 1.0 : 2.0) * xm * zm;
            }
        auto place = [b] { return "column matrix " + std::to_string(b); };
        matrix.raise(semidefiniteShortfall(order, xs), place);
        matrixDual.raise(semidefiniteShortfall(order, zs), place);
        // X•Z sums the products of all its entries: it is the duality gap of the matrix and is
        // measured as a semidefinite solver measures its gap, relative to the objective.
        complementarity.raise(std::fabs(product) / (1.0 + std::fabs(r.recomputedObjective)), place);
    }
    return r;
}

std::vector<std::pair<int, int>> quadraticPatternOfFile(Tvx_Mdl* model, const std::string& path) {
    std::vector<std::pair<int, int>> pattern;
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '*') continue;
        if (line[0] != ' ' && line[0] != '\t') {
            std::istringstream head(line);
            std::string word;
            head >> word;
            inSection = word == "QUADOBJ" || word == "QMATRIX";
            continue;
        }
        if (!inSection) continue;
        std::istringstream fields(line);
        std::string a, b;
        if (!(fields >> a >> b)) continue;
        const int i = Tvx_getColIndex(model, a.c_str()), j = Tvx_getColIndex(model, b.c_str());
        if (i >= 0 && j >= 0) pattern.emplace_back(i, j);
    }
    return pattern;
}

}  // namespace answercheck
