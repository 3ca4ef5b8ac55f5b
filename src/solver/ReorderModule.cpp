#include "solver/ReorderModule.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "core/Exceptions.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool finite(double v) { return v >= -kProblemInfinity && v <= kProblemInfinity; }

ConicProblemData* conicData(ProblemData& problem) { return dynamic_cast<ConicProblemData*>(&problem); }

// new[p[i]] := old[i] over the first n entries of v.
template <class T>
void movePart(T* v, const std::vector<int32_t>& p, int32_t n) {
    std::vector<T> old(v, v + n);
    for (int32_t i = 0; i < n; ++i) v[p[size_t(i)]] = old[size_t(i)];
}

}  // namespace

void Reorder::release() {
    newPosition.clear();
    oldIndex.clear();
    linearColumns = coneCount1 = coneCount2 = coneCount3 = 0;
    coneSizes1.clear();
    coneSizes2.clear();
    coneSizes3.clear();
}

void Reorder::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (problem.numColumns() == 0 || problem.numRows() == 0) return;
    if (const ModelResult* result = ctx.currentResult(); result && result->status != 0) return;
    const int32_t type = problem.modelType();
    if (type != ModelType::Conic && type != ModelType::Semidefinite) throw ErrorException();
    buildColumnOrder(ctx);
    applyColumnOrder(ctx, newPosition, oldIndex);
}

void Reorder::backward(RunContext& ctx) {
    if (!newPosition.empty()) applyColumnOrder(ctx, oldIndex, newPosition);
    release();
}

void Reorder::buildColumnOrder(RunContext& ctx) {
    release();
    ConicProblemData* conic = conicData(ctx.currentProblem());
    if (!conic) throw ErrorException();
    const ProblemData& p = *conic;
    const int32_t n = p.numColumns();
    const std::vector<ColumnCone>& cones = conic->columnCones;
    auto record = [&](int32_t j) { return cones.empty() ? ColumnCone{} : cones[size_t(j)]; };

    // The cones of each kind, numbered by ascending index, and their members in incoming order.
    std::map<int32_t, std::vector<int32_t>> members[4];
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone c = record(j);
        if (c.kind == ConeKind::None) {
            ++linearColumns;
        } else if (c.kind >= ConeKind::Quadratic && c.kind <= ConeKind::SymMatEntry) {
            members[c.kind][c.coneIndex].push_back(j);
        } else {
            throw ErrorException();
        }
    }
    // Records that do not describe a cone would leave holes or overlaps in the order.
    for (int32_t kind = ConeKind::Quadratic; kind <= ConeKind::RotatedQuadratic; ++kind)
        for (const auto& [index, list] : members[kind]) {
            const auto leading = std::count_if(list.begin(), list.end(), [&](int32_t j) { return record(j).position == 0; });
            if (leading != kind) throw ErrorException();
        }
    for (const auto& [index, list] : members[ConeKind::SymMatEntry]) {
        const auto d = int32_t(std::sqrt(double(list.size())));
        if (int64_t(d) * d != int64_t(list.size())) throw ErrorException();
        std::set<std::pair<int32_t, int32_t>> seen;
        for (const int32_t j : list) {
            const ColumnCone c = record(j);
            if (c.position < 0 || c.position >= d || c.position2 < 0 || c.position2 >= d ||
                !seen.insert({c.position, c.position2}).second)
                throw ErrorException();
        }
    }
    coneCount1 = int32_t(members[1].size());
    coneCount2 = int32_t(members[2].size());
    coneCount3 = int32_t(members[3].size());
    for (const auto& [index, list] : members[1]) coneSizes1.push_back(int32_t(list.size()));
    for (const auto& [index, list] : members[2]) coneSizes2.push_back(int32_t(list.size()));
    for (const auto& [index, list] : members[3]) coneSizes3.push_back(int32_t(list.size()));

    // Bound classes of the linear columns: free, one-sided, boxed.
    int32_t counts[3] = {0, 0, 0};
    auto boundClass = [&](int32_t j) {
        const int finiteCount = int(finite(p.lower()[j])) + int(finite(p.upper()[j]));
        return finiteCount == 0 ? 0 : finiteCount == 1 ? 1 : 2;
    };
    for (int32_t j = 0; j < n; ++j)
        if (record(j).kind == ConeKind::None) ++counts[boundClass(j)];
    int32_t next[3] = {0, counts[0], counts[0] + counts[1]};
    oldIndex.assign(size_t(n), -1);
    for (int32_t j = 0; j < n; ++j)
        if (record(j).kind == ConeKind::None) oldIndex[size_t(next[boundClass(j)]++)] = j;
    int32_t start = linearColumns;
    for (int32_t kind = ConeKind::Quadratic; kind <= ConeKind::SymMatEntry; ++kind)
        for (const auto& [index, list] : members[kind]) {
            const auto size = int32_t(list.size());
            if (kind == ConeKind::SymMatEntry) {
                const auto d = int32_t(std::sqrt(double(size)));
                for (const int32_t j : list) oldIndex[size_t(start + record(j).position2 + d * record(j).position)] = j;
            } else {
                int32_t lead = start, other = start + kind;
                for (const int32_t j : list) oldIndex[size_t(record(j).position == 0 ? lead++ : other++)] = j;
            }
            start += size;
        }
    std::vector<int32_t> identity(static_cast<size_t>(n));
    std::iota(identity.begin(), identity.end(), 0);
    if (oldIndex == identity) {
        oldIndex.clear();
        return;
    }
    newPosition.assign(size_t(n), 0);
    for (int32_t k = 0; k < n; ++k) newPosition[size_t(oldIndex[size_t(k)])] = k;
}

void Reorder::applyColumnOrder(RunContext& ctx, const std::vector<int32_t>& p, const std::vector<int32_t>& q) {
    if (p.empty()) return;
    ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns();
    // The matrix column by column in the new order.
    const int32_t* starts = problem.columnStarts();
    std::vector<int32_t> newStarts{0}, rows;
    std::vector<double> values;
    rows.reserve(size_t(problem.numNonzeros()));
    values.reserve(size_t(problem.numNonzeros()));
    for (int32_t k = 0; k < n; ++k) {
        const int32_t j = q[size_t(k)];
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) {
            rows.push_back(problem.rowIndices()[e]);
            values.push_back(problem.values()[e]);
        }
        newStarts.push_back(int32_t(rows.size()));
    }
    std::copy(rows.begin(), rows.end(), problem.editRowIndices());
    std::copy(values.begin(), values.end(), problem.editMatrixValues());
    std::copy(newStarts.begin(), newStarts.end(), problem.editColumnStarts());
    movePart(problem.objective(), p, n);
    movePart(problem.lower(), p, n);
    movePart(problem.upper(), p, n);
    if (ConicProblemData* conic = conicData(problem); conic && !conic->columnCones.empty()) {
        std::vector<ColumnCone> moved(conic->columnCones.size());
        for (int32_t i = 0; i < n; ++i) moved[size_t(p[size_t(i)])] = conic->columnCones[size_t(i)];
        conic->columnCones = std::move(moved);
    }
    if (ModelResult* result = ctx.currentResult();
        result && (result->status == ModelStatus::Optimal || result->status == ModelStatus::SubOptimal)) {
        if (int32_t(result->primal.size()) >= n) movePart(result->primal.data(), p, n);
        if (int32_t(result->dual.size()) >= n) movePart(result->dual.data(), p, n);
    }
}

}  // namespace Tarvo
