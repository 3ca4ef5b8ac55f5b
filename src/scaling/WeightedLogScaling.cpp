// The extended log fit of the model scaler: three extra rows (objective, column upper and
// column lower bounds) and two extra columns (row upper and row lower bounds) join the
// matrix, each group with its own weight.
#include <algorithm>
#include <cmath>

#include "model/ProblemData.h"
#include "scaling/LogFit.h"
#include "scaling/ModelScaler.h"

namespace Tarvo {
namespace {

// Which bounds take part: finite and strictly inside the scaler's window.
struct BoundFilter {
    double lower, upper;
    bool inWindow(double b) const {
        const double v = std::fabs(b);
        return v > lower && v < upper;
    }
    bool upperCounts(double b) const { return b <= kProblemInfinity && inWindow(b); }
    bool lowerCounts(double b) const { return b >= -kProblemInfinity && inWindow(b); }
};

BoundFilter boundFilter(const ModelScaler& scaler) {
    return {scaler.boundWindowLower, scaler.boundWindowUpper};
}

// Calls visit(row, column, weight, log value) for every included entry of the extended
// fit, row by row for rows-major order or column by column otherwise. Rows m, m+1, m+2
// are the objective, column upper and column lower bounds; columns n and n+1 the row
// upper and row lower bounds. `endLine` closes each line of the chosen order.
template <class Visit, class EndLine>
void visitExtended(const ModelScaler& scaler, const ModelArrays& a, const ScalingWeights& w,
                   bool rowMajor, Visit visit, EndLine endLine) {
    const int32_t m = a.numRows, n = a.numColumns;
    const BoundFilter filter = boundFilter(scaler);
    if (rowMajor) {
        for (int32_t i = 0; i < m; ++i) {
            for (int32_t k = a.rowStarts[i]; k < a.rowStarts[i + 1]; ++k) {
                const double v = std::fabs(a.rowValues[k]);
                if (v > 0.0) visit(i, a.columnIndices[k], w.matrix, std::log(v));
            }
            if (filter.upperCounts(a.rowUpper[i]))
                visit(i, n, w.rowUpper, std::log(std::fabs(a.rowUpper[i])));
            if (filter.lowerCounts(a.rowLower[i]))
                visit(i, n + 1, w.rowLower, std::log(std::fabs(a.rowLower[i])));
            endLine();
        }
        for (int32_t j = 0; j < n; ++j)
            if (a.objective[j] != 0.0) visit(m, j, w.objective, std::log(std::fabs(a.objective[j])));
        endLine();
        for (int32_t j = 0; j < n; ++j)
            if (filter.upperCounts(a.columnUpper[j]))
                visit(m + 1, j, w.columnUpper, -std::log(std::fabs(a.columnUpper[j])));
        endLine();
        for (int32_t j = 0; j < n; ++j)
            if (filter.lowerCounts(a.columnLower[j]))
                visit(m + 2, j, w.columnLower, -std::log(std::fabs(a.columnLower[j])));
        endLine();
        return;
    }
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) {
            const double v = std::fabs(a.values[k]);
            if (v > 0.0) visit(a.rowIndices[k], j, w.matrix, std::log(v));
        }
        if (a.objective[j] != 0.0) visit(m, j, w.objective, std::log(std::fabs(a.objective[j])));
        if (filter.upperCounts(a.columnUpper[j]))
            visit(m + 1, j, w.columnUpper, -std::log(std::fabs(a.columnUpper[j])));
        if (filter.lowerCounts(a.columnLower[j]))
            visit(m + 2, j, w.columnLower, -std::log(std::fabs(a.columnLower[j])));
        endLine();
    }
    for (int32_t i = 0; i < m; ++i)
        if (filter.upperCounts(a.rowUpper[i]))
            visit(i, n, w.rowUpper, std::log(std::fabs(a.rowUpper[i])));
    endLine();
    for (int32_t i = 0; i < m; ++i)
        if (filter.lowerCounts(a.rowLower[i]))
            visit(i, n + 1, w.rowLower, std::log(std::fabs(a.rowLower[i])));
    endLine();
}

double cappedFloor(double value) { return std::min(100.0, std::floor(value)); }

}  // namespace

ScalingWeights computeScalingWeights(const ModelScaler& scaler, const ModelArrays& a) {
    const BoundFilter filter = boundFilter(scaler);
    double nA = 0.0, nC = 0.0, nb = 0.0, nr = 0.0;
    for (int32_t k = 0; k < a.numNonzeros; ++k)
        if (std::fabs(a.values[k]) > 0.0) ++nA;
    for (int32_t j = 0; j < a.numColumns; ++j) {
        if (a.objective[j] != 0.0) ++nC;
        nb += filter.upperCounts(a.columnUpper[j]) + filter.lowerCounts(a.columnLower[j]);
    }
    for (int32_t i = 0; i < a.numRows; ++i)
        nr += filter.upperCounts(a.rowUpper[i]) + filter.lowerCounts(a.rowLower[i]);
    const double nBR = nb + nr;
    const double A = nA * nBR, Bp = nA * nC, C = nBR * nC;
    const double K = std::max({A, Bp, C});
    const double D = std::min(A, Bp) + 1.0;
    // With column bounds but no row bounds the matrix and the row-bound group lean on 100·K.
    const bool onlyColumnBounds = nb > 0.0 && nr == 0.0;
    ScalingWeights w;
    w.matrix = cappedFloor(((onlyColumnBounds ? 100.0 * K : K) + 1.0) / D);
    w.objective = cappedFloor((A + 1.0) / D);
    w.columnUpper = w.columnLower = nb == 0.0 ? cappedFloor((K + 1.0) / D) : cappedFloor((Bp + 1.0) / D);
    w.rowUpper = w.rowLower =
        onlyColumnBounds ? cappedFloor((100.0 * K + 1.0) / D) : cappedFloor((Bp + 1.0) / D);
    return w;
}

double weightedLogNorm(const ModelScaler& scaler, const ModelArrays& a,
                       const ScalingWeights& weights) {
    double norm = 0.0;
    visitExtended(
        scaler, a, weights, false,
        [&](int32_t, int32_t, double w, double l) { norm += w * l * l; }, [] {});
    return norm;
}

void solveExtendedLogScaling(ModelScaler& scaler, const ModelArrays& a, bool columnsFirst,
                             const ScalingWeights& weights) {
    const int32_t m = a.numRows, n = a.numColumns;
    LogFitSystem system;
    system.rows.reserve(size_t(m) + 3, size_t(a.numNonzeros) + 2 * size_t(m) + 3 * size_t(n));
    system.columns.reserve(size_t(n) + 2, size_t(a.numNonzeros) + 2 * size_t(m) + 3 * size_t(n));
    visitExtended(
        scaler, a, weights, true,
        [&](int32_t, int32_t j, double w, double l) { system.rows.add(j, w, l); },
        [&] { system.rows.endLine(); });
    visitExtended(
        scaler, a, weights, false,
        [&](int32_t i, int32_t, double w, double l) { system.columns.add(i, w, l); },
        [&] { system.columns.endLine(); });
    std::vector<double> rho, gamma;
    solveLogFit(system, columnsFirst, rho, gamma);
    logFitFactors(rho, system.rows.held, m, scaler.rowFactors.data());
    logFitFactors(gamma, system.columns.held, n, scaler.columnFactors.data());
}

}  // namespace Tarvo
