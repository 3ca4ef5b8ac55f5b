#include "simplex/SingletonReduction.h"

#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool isEquality(SingletonCostTarget target, double lower, double upper) {
    if (target == SingletonCostTarget::RowSlack) return !(upper - 1e-10 > lower);
    return lower >= upper - 1e-10 - 1e-10 * std::fabs(upper);
}

// The candidate record of column j, or false when j cannot be removed.
bool candidateOf(const ProblemData& p, int32_t j, const std::vector<uint8_t>& usedRow, SingletonCostTarget target,
                 SingletonColumnRecord& record) {
    const int32_t n = p.numColumns();
    const int32_t* starts = p.columnStarts();
    if (starts[j + 1] - starts[j] != 1) return false;
    const int32_t i = p.rowIndices()[starts[j]];
    const double a = p.values()[starts[j]];
    const double *l = p.lower(), *u = p.upper();
    const double c = p.objective()[j], lj = l[j], uj = u[j], lo = l[n + i], hi = u[n + i];
    if (usedRow[size_t(i)] || std::fabs(a) < 1e-6 || !(std::fabs(c) > 1e-13)) return false;
    if (hi > kProblemInfinity || lo < -kProblemInfinity || !isEquality(target, lo, hi)) return false;
    if (lj > uj - 1e-10) return false;
    // The rest of the row is h - a x_j; its range follows from the bounds of x_j.
    const double forUpper = a > 0.0 ? lj : uj, forLower = a > 0.0 ? uj : lj;
    const bool upperInfinite = a > 0.0 ? lj < -kProblemInfinity : uj > kProblemInfinity;
    const bool lowerInfinite = a > 0.0 ? uj > kProblemInfinity : lj < -kProblemInfinity;
    record = {j, i, lj, uj, hi, c, a, lowerInfinite ? -DBL_MAX : lo - forLower * a,
              upperInfinite ? DBL_MAX : hi - forUpper * a};
    return true;
}

}  // namespace

bool acceptFiniteRowRange(const SingletonColumnRecord& r) {
    return r.newRowLower >= -kProblemInfinity && r.newRowUpper <= kProblemInfinity;
}

bool acceptSmallCostRatio(const SingletonColumnRecord& r) {
    const double ratio = std::fabs(r.cost / r.coefficient);
    if (!(r.newRowLower < 1e-10 && r.newRowUpper > -1e-10 && ratio < 1000.0)) return false;
    if (r.newRowLower < -kProblemInfinity || r.newRowUpper > kProblemInfinity) return ratio < 10.0;
    return true;
}

void buildSingletonReduction(SingletonReduction& out, const ProblemData& p, const ParameterTable& parameters,
                             const SingletonPredicate& accept, SingletonCostTarget target) {
    out.records.clear();
    const int32_t n = p.numColumns(), m = p.numRows();
    if (parameters.intValue(kGeneralGroup, GenInt::SingletonSubstitution) == 0 ||
        parameters.intValue(kGeneralGroup, GenInt::SolutionTarget) == 1 || n < 2 || m < 2)
        return;
    std::vector<uint8_t> usedRow(size_t(m), 0);
    std::vector<uint8_t> removed(size_t(n), 0);
    for (int32_t j = 0; j < n; ++j) {
        SingletonColumnRecord record;
        if (!candidateOf(p, j, usedRow, target, record) || !accept(record)) continue;
        if (target == SingletonCostTarget::RowSlack && !(record.newRowUpper - record.newRowLower > 0.001)) continue;
        usedRow[size_t(record.row)] = 1;
        removed[size_t(j)] = 1;
        out.records.push_back(record);
    }
    if (out.records.empty()) return;

    // Row data: new ranges, the multiplier of the moved cost, the constant.
    const double *l = p.lower(), *u = p.upper(), *c = p.objective();
    std::vector<double> multiplier(size_t(m), 0.0);
    double constantShift = 0.0;
    for (const SingletonColumnRecord& r : out.records) {
        multiplier[size_t(r.row)] = -r.cost / r.coefficient;
        constantShift += r.cost * r.rightHandSide / r.coefficient;
        // The row's own cost is constant on an equality row: it moves into the constant.
        constantShift += c[n + r.row] * r.rightHandSide;
    }
    const int32_t kept = n - int32_t(out.records.size());
    const int32_t* starts = p.columnStarts();
    const int32_t* index = p.rowIndices();
    const double* values = p.values();
    const int32_t nonzeros = p.numNonzeros() - int32_t(out.records.size());
    auto reduced = std::make_unique<ProblemData>(kept, m, nonzeros, p.objectiveConstant - constantShift);
    double *rl = reduced->lower(), *ru = reduced->upper(), *rc = reduced->objective();
    double* rv = reduced->editMatrixValues();
    int32_t* ri = reduced->editRowIndices();
    int32_t* rs = reduced->editColumnStarts();
    int32_t k = 0, next = 0;
    rs[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (removed[size_t(j)]) continue;
        rl[k] = l[j];
        ru[k] = u[j];
        double cost = c[j];
        for (int32_t q = starts[j]; q < starts[j + 1]; ++q) {
            if (target == SingletonCostTarget::OtherColumns) cost += values[q] * multiplier[size_t(index[q])];
            rv[next] = values[q];
            ri[next++] = index[q];
        }
        rc[k] = cost;
        rs[++k] = next;
    }
    for (int32_t i = 0; i < m; ++i) {
        rl[kept + i] = l[n + i];
        ru[kept + i] = u[n + i];
        rc[kept + i] = c[n + i];
    }
    for (const SingletonColumnRecord& r : out.records) {
        rl[kept + r.row] = r.newRowLower;
        ru[kept + r.row] = r.newRowUpper;
        rc[kept + r.row] = target == SingletonCostTarget::RowSlack ? multiplier[size_t(r.row)] : 0.0;
    }
    reduced->maximise = p.maximise;
    out.reduced = std::move(reduced);
}

}  // namespace Tarvo
