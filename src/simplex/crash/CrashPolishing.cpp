#include "simplex/crash/CrashPolishing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/crash/PenaltyCrash.h"

namespace Tarvo {
namespace {

constexpr uint32_t kPolishSeed = 666;

bool infinite(double bound) { return crashInfinite(bound); }

// A reduced problem under construction, column by column.
struct ReducedColumns {
    std::vector<double> cost, lower, upper, values;
    std::vector<int32_t> rows, starts{0};

    void add(double c, double l, double u) {
        cost.push_back(c);
        lower.push_back(l);
        upper.push_back(u);
        starts.push_back(int32_t(values.size()));
    }
    void entry(int32_t row, double value) {
        rows.push_back(row);
        values.push_back(value);
        starts.back() = int32_t(values.size());
    }
    int32_t count() const { return int32_t(cost.size()); }

    std::unique_ptr<ProblemData> build(int32_t numRows, const std::vector<double>& rowLower,
                                       const std::vector<double>& rowUpper) const {
        return std::make_unique<ProblemData>(count(), numRows, cost.data(), upper.data(), lower.data(),
                                             rowUpper.data(), rowLower.data(), int32_t(values.size()), values.data(),
                                             starts.data(), rows.data(), 0.0);
    }
};

void runCrash(const ProblemData& reduced, ModelResult& result, const ParameterTable& parameters,
              const SolverLogger* logger) {
    const ParameterTable copy = polishingParameters(parameters);
    ColumnPenaltyCrash crash(reduced);
    crash.setParameters(copy, logger);
    double primal = 0.0, dual = 0.0;
    crash.run(result, primal, dual);
}

}  // namespace

ParameterTable polishingParameters(const ParameterTable& parameters) {
    ParameterTable copy(parameters);
    copy.setSpxInt(SpxInt::CrashLateSweeps, 20);
    copy.setSpxInt(SpxInt::CrashPasses, 80);
    copy.setSpxInt(SpxInt::CrashStrategy, 5);
    copy.setSpxInt(SpxInt::CrashSignFix, 0);
    copy.setSpxReal(SpxReal::CrashPenaltyFactor, 0.15);
    return copy;
}

bool adoptPolish(const PrimalPolishResult& record, ModelResult& result) {
    if (!(record.violationBeyondTolerance < 1e-100)) return false;
    for (size_t k = 0; k < record.indexMap.size(); ++k)
        if (record.indexMap[k] >= 0) result.primal[k] = record.reducedResult->primal[size_t(record.indexMap[k])];
    return true;
}

bool adoptPolish(const DualPolishResult& record, ModelResult& result) {
    if (!(record.violationBeyondTolerance < 1e-100)) return false;
    for (size_t k = 0; k < record.indexMap.size(); ++k)
        if (record.indexMap[k] >= 0) result.dual[k] = record.duals[size_t(record.indexMap[k])];
    return true;
}

std::unique_ptr<PrimalPolishResult> polishPrimalByCrash(const ProblemData& problem, const ModelResult& result,
                                                        const ParameterTable& parameters, const SolverLogger* logger) {
    const int n = problem.numColumns(), m = problem.numRows();
    const double tolP = parameters.spxReal(SpxReal::PrimalTolerance).value;
    const double tolD = parameters.spxReal(SpxReal::DualTolerance).value;
    const double near = 0.1 * tolP;
    const double* l = problem.lower();
    const double* u = problem.upper();
    const double* x = result.primal.data();
    const double* z = result.dual.data();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* vals = problem.values();
    auto isFixed = [&](int v) {
        return std::fabs(z[v]) > tolD || u[v] > 10000.0 || l[v] < -10000.0 || std::fabs(x[v] - l[v]) < near ||
               std::fabs(x[v] - u[v]) < near;
    };

    MarkedIndexSet fixedSet;
    fixedSet.reset(n + m);
    std::vector<double> rhs(size_t(m), 0.0);
    for (int j = 0; j < n; ++j) {
        if (!isFixed(j)) continue;
        fixedSet.add(j);
        for (int p = starts[j]; p < starts[j + 1]; ++p) rhs[size_t(rows[p])] -= x[j] * vals[p];
    }
    for (int i = 0; i < m; ++i) {
        if (!isFixed(n + i)) continue;
        fixedSet.add(n + i);
        rhs[size_t(i)] += x[n + i];
    }

    auto record = std::make_unique<PrimalPolishResult>();
    record->indexMap.assign(size_t(n) + size_t(m), -1);
    std::mt19937 generator(kPolishSeed);
    auto draw = [&]() { return double(generator()) / 4294967295.0; };
    ReducedColumns columns;
    for (int j = 0; j < n; ++j) {
        if (fixedSet.contains(j)) continue;
        record->indexMap[size_t(j)] = columns.count();
        columns.add(draw(), l[j], u[j]);
        for (int p = starts[j]; p < starts[j + 1]; ++p) columns.entry(rows[p], vals[p]);
    }
    for (int i = 0; i < m; ++i) {
        if (fixedSet.contains(n + i)) continue;
        record->indexMap[size_t(n + i)] = columns.count();
        columns.add(draw(), l[n + i], u[n + i]);
        columns.entry(i, -1.0);
    }
    if (columns.count() == 0 || m == 0) return nullptr;

    const std::unique_ptr<ProblemData> reduced = columns.build(m, rhs, rhs);
    record->reducedResult = makeSlackBasisResult(*reduced, parameters);
    runCrash(*reduced, *record->reducedResult, parameters, logger);

    const int k = columns.count();
    const double* xr = record->reducedResult->primal.data();
    double violation = 0.0, beyond = 0.0;
    auto add = [&](double term) {
        violation += term;
        beyond += std::max(0.0, term - tolP);
    };
    for (int c = 0; c < k; ++c) {
        add(std::max(0.0, xr[c] - columns.upper[size_t(c)]));
        add(std::max(0.0, columns.lower[size_t(c)] - xr[c]));
    }
    for (int i = 0; i < m; ++i) add(std::fabs(xr[k + i] - rhs[size_t(i)]));
    record->violation = violation;
    record->violationBeyondTolerance = beyond;
    return record;
}

std::unique_ptr<DualPolishResult> polishDualByCrash(ProblemData& problem, const ModelResult& result,
                                                    const ParameterTable& parameters, const SolverLogger* logger) {
    const int n = problem.numColumns(), m = problem.numRows();
    const double tolP = parameters.spxReal(SpxReal::PrimalTolerance).value;
    const double tolD = parameters.spxReal(SpxReal::DualTolerance).value;
    const double* l = problem.lower();
    const double* u = problem.upper();
    const double* x = result.primal.data();
    const double* d = result.dual.data();

    // Columns: settled ones keep their reduced cost; the others get the sign range that
    // their position at a bound requires (+1: w <= 0, -1: w >= 0).
    MarkedIndexSet settled;
    settled.reset(n + m);
    std::vector<double> g(problem.objective(), problem.objective() + n);
    std::vector<int8_t> sign(size_t(n), 0);
    for (int j = 0; j < n; ++j) {
        const double dist = std::min(x[j] - l[j], u[j] - x[j]);
        bool isSettled = std::fabs(d[j]) < tolD || (infinite(l[j]) && infinite(u[j]));
        if (!isSettled) {
            if (dist <= std::fabs(d[j])) sign[size_t(j)] = d[j] > 0.0 ? -1 : 1;
            else if (dist > tolP) isSettled = true;
            else sign[size_t(j)] = std::fabs(x[j] - l[j]) > std::fabs(x[j] - u[j]) ? 1 : -1;
        }
        if (isSettled) {
            sign[size_t(j)] = 0;
            settled.add(j);
            g[size_t(j)] -= d[j];
        }
    }
    // Rows: settled rows keep their dual; open rows become the reduced problem's columns.
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    std::vector<int32_t> openRows;
    for (int i = 0; i < m; ++i) {
        const int v = n + i;
        const double y = d[v];
        const double dist = std::min(x[v] - l[v], u[v] - x[v]);
        if (std::fabs(y) < tolD || (infinite(l[v]) && infinite(u[v])) || (dist > std::fabs(y) && dist > tolP)) {
            settled.add(v);
            for (int p = rowwise->columnStarts[size_t(i)]; p < rowwise->columnStarts[size_t(i) + 1]; ++p)
                g[size_t(rowwise->rowIndices[size_t(p)])] -= rowwise->values[size_t(p)] * y;
        } else {
            openRows.push_back(i);
        }
    }
    const int k = int(openRows.size());
    if (k == 0 || n == 0) return nullptr;

    std::mt19937 generator(kPolishSeed);
    ReducedColumns columns;
    std::vector<uint8_t> nonPositive(size_t(k), 0);
    for (int c = 0; c < k; ++c) {
        const int i = openRows[size_t(c)], v = n + i;
        const double y = d[v];
        const double dist = std::min(x[v] - l[v], u[v] - x[v]);
        nonPositive[size_t(c)] = (dist <= std::fabs(y) && y <= 0.0) ||
                                 (dist > std::fabs(y) && std::fabs(u[v] - x[v]) <= std::fabs(x[v] - l[v]));
        const double r = double(generator());
        if (nonPositive[size_t(c)]) columns.add(r / -4294967295.0, -DBL_MAX, 0.0);
        else columns.add(r / 4294967295.0, 0.0, DBL_MAX);
        for (int p = rowwise->columnStarts[size_t(i)]; p < rowwise->columnStarts[size_t(i) + 1]; ++p)
            columns.entry(rowwise->rowIndices[size_t(p)], rowwise->values[size_t(p)]);
    }
    std::vector<double> rowLower(static_cast<size_t>(n)), rowUpper(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        rowLower[size_t(j)] = sign[size_t(j)] < 0 ? -DBL_MAX : g[size_t(j)];
        rowUpper[size_t(j)] = sign[size_t(j)] > 0 ? DBL_MAX : g[size_t(j)];
    }
    const std::unique_ptr<ProblemData> reduced = columns.build(n, rowLower, rowUpper);
    ModelResult reducedResult(n, k);
    runCrash(*reduced, reducedResult, parameters, logger);

    auto record = std::make_unique<DualPolishResult>();
    record->duals.assign(size_t(n) + size_t(k), 0.0);
    double* w = record->duals.data();
    std::copy(g.begin(), g.end(), w);
    double violation = 0.0, beyond = 0.0;
    auto add = [&](double term) {
        violation += term;
        beyond += std::max(0.0, term - tolD);
    };
    for (int c = 0; c < k; ++c) {
        const double yc = reducedResult.primal[size_t(c)];
        w[n + c] = yc;
        const int i = openRows[size_t(c)];
        for (int p = rowwise->columnStarts[size_t(i)]; p < rowwise->columnStarts[size_t(i) + 1]; ++p)
            w[rowwise->rowIndices[size_t(p)]] -= yc * rowwise->values[size_t(p)];
        add(nonPositive[size_t(c)] ? std::max(0.0, yc) : std::max(0.0, -yc));
    }
    // A settled column's row is an equality: a violation on either side counts.
    for (int j = 0; j < n; ++j)
        add(sign[size_t(j)] < 0 ? std::max(0.0, -w[j]) : sign[size_t(j)] > 0 ? std::max(0.0, w[j]) : std::fabs(w[j]));
    record->violation = violation;
    record->violationBeyondTolerance = beyond;
    record->indexMap.assign(size_t(n) + size_t(m), -1);
    for (int j = 0; j < n; ++j)
        if (!settled.contains(j)) record->indexMap[size_t(j)] = j;
    for (int c = 0; c < k; ++c) record->indexMap[size_t(n + openRows[size_t(c)])] = n + c;
    return record;
}

}  // namespace Tarvo
