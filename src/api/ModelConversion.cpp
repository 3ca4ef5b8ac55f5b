// Conversion between the editable store and typed problem data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "api/IndexedColumns.h"
#include "api/Model.h"
#include "core/Exceptions.h"
#include "model/ProblemClass.h"

namespace Tarvo {

namespace {

// Negates the column part of the objective, the constant and a quadratic objective: problem
// data keeps a maximising model in minimisation form.
void negateObjective(ProblemData& data) {
    for (int32_t j = 0; j < data.numColumns(); ++j) data.objective()[j] = -data.objective()[j];
    data.objectiveConstant = -data.objectiveConstant;
    if (auto* qp = dynamic_cast<QpProblemData*>(&data))
        for (int32_t k = 0; k < qp->quadNumNonzeros(); ++k) qp->quadValues()[k] = -qp->quadValues()[k];
}


// Problem data holds bounds and sides up to 1e100 in magnitude as finite ones (a file may give
// them); the interface calls that loaded them into the store took those from 1e20 on as
// infinite. They are set again as they are, so that the store (and a file written from it)
// holds the model that was read.
void keepLargeFiniteBounds(ModelStore& store, const ProblemData& data) {
    const int32_t n = data.numColumns(), m = data.numRows();
    const double* lower = data.lower();
    const double* upper = data.upper();
    const auto large = [](double x) { return std::fabs(x) >= kInterfaceInfinity && std::fabs(x) <= kProblemInfinity; };
    for (int32_t j = 0; j < n; ++j) {
        if (large(lower[j])) store.setColumnLower(j, lower[j]);
        if (large(upper[j])) store.setColumnUpper(j, upper[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        if (large(lower[n + i])) store.setRowLower(i, lower[n + i]);
        if (large(upper[n + i])) store.setRowUpper(i, upper[n + i]);
    }
}

}  // namespace

TvxResult addColumnsWithIndexedNames(Model& model, int32_t n, const double* lower, const double* upper,
                                     const double* objective, const int32_t* starts,
                                     const int32_t* rowIndices, const double* values,
                                     const std::string& prefix,
                                     const std::function<void()>& betweenChunks) {
    model.ensureStoreLoaded();
    ModelStore& store = *model.store;
    store.useIndexedColumnNames(prefix.c_str());
    // Exact capacities: the store's list of names is then the columns' list alone, which the
    // problem data built from the store shares.
    const int64_t entries = starts && n > 0 ? int64_t{starts[n]} - starts[0] : 0;
    store.reserve(0, store.columnCount() + n,
                  static_cast<int32_t>(std::min<int64_t>(store.elementSlotCount() + entries, INT32_MAX)));
    constexpr int32_t kChunk = 1 << 14;
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    names.reserve(size_t(std::min(kChunk, n)));
    pointers.reserve(names.capacity());
    const auto at = [](const auto* array, int32_t first) { return array ? array + first : nullptr; };
    for (int32_t first = 0; first < n; first += kChunk) {
        const int32_t count = std::min(kChunk, n - first);
        if (betweenChunks) betweenChunks();
        names.clear();
        pointers.clear();
        for (int32_t j = first; j < first + count; ++j) names.push_back(prefix + std::to_string(j));
        for (const std::string& name : names) pointers.push_back(name.c_str());
        // The starts index the whole arrays of entries.
        if (TvxResult code = model.addColumns(count, at(lower, first), at(upper, first),
                                              at(objective, first), at(starts, first), rowIndices,
                                              values, pointers.data(), nullptr, SideSource::ProblemData))
            return code;
    }
    return 0;
}

TvxResult Model::buildProblemData() {
    try {
        if (!store || (store->columnCount() == 0 && store->symMatCount() == 0))
            return refuse(-2001, "The model has no columns and no symmetric matrices");
        problem.reset();

        // The kind is chosen before anything is expanded, so that a refused model is left
        // as it was.
        int32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0;
        store->countColumnKinds(k0, k1, k2, k3);
        ModelParts parts;
        parts.quadraticObjective = store->countNonzeroQ() > 0;
        parts.quadraticConstraints = store->qcCount();
        parts.cones = k1 > 0 || k2 > 0 || k3 > 0;
        parts.discrete = int64_t{store->indicatorCount()} + store->sosCount() +
                         store->countIntegerColumns();
        const ProblemClass kind = chooseProblemClass(parts);
        if (kind == ProblemClass::QuadraticObjectiveWithConstraints) {
            logError("Cannot solve QCQP!");
            throw ErrorException();
        }
        if (kind == ProblemClass::Unsupported) {
            refuse(-9012, "The model holds " + describeParts(parts) + ", which no solve takes together");
            throw SolverNotAvailableException();
        }

        store->expandSymMats();
        rebuildMatrixCopies();
        if (!columnMatrix || !store->integerFlags()) return -2000;

        const int32_t n = store->columnCount(), m = store->rowCount();
        const CompressedSparseMatrix& a = *columnMatrix;
        const double* c = store->objectives();
        const double* cu = store->columnUppers();
        const double* cl = store->columnLowers();
        const double* ru = store->rowUppers();
        const double* rl = store->rowLowers();
        const double constant = store->objectiveConstant;
        std::unique_ptr<ProblemData> data;
        switch (kind) {
        case ProblemClass::Conic:
            data = std::make_unique<ConicProblemData>(n, m, c, cu, cl, ru, rl, a.numNonzeros,
                                                      a.values.data(), a.columnStarts.data(),
                                                      a.rowIndices.data(), constant,
                                                      store->columnCones());
            break;
        case ProblemClass::Quadratic: {
            const CompressedSparseMatrix& q = *quadraticMatrix;
            data = std::make_unique<QpProblemData>(
                n, m, c, cu, cl, ru, rl, a.numNonzeros, a.values.data(), a.columnStarts.data(),
                a.rowIndices.data(), constant, q.numNonzeros, q.values.data(),
                q.columnStarts.data(), q.rowIndices.data());
            break;
        }
        case ProblemClass::QuadraticallyConstrained: {
            std::vector<std::unique_ptr<CompressedSparseMatrix>> matrices;
            store->buildQcMatrices(matrices);
            std::vector<QuadraticConstraint> constraints;
            constraints.reserve(matrices.size());
            for (int32_t k = 0; k < int32_t(matrices.size()); ++k) {
                const CompressedSparseMatrix& qc = *matrices[size_t(k)];
                constraints.emplace_back(store->qcRow(k), n, qc.numNonzeros, qc.columnStarts.data(),
                                         qc.rowIndices.data(), qc.values.data());
            }
            data = std::make_unique<QcpProblemData>(
                n, m, c, cu, cl, ru, rl, a.numNonzeros, a.values.data(), a.columnStarts.data(),
                a.rowIndices.data(), constant, constraints.data(), int32_t(constraints.size()));
            break;
        }
        case ProblemClass::MixedInteger: {
            std::vector<const SosSet*> sets;
            for (int32_t k = 0; k < store->sosCount(); ++k) sets.push_back(store->getSos(k));
            data = std::make_unique<MilpProblemData>(
                n, m, c, cu, cl, ru, rl, a.numNonzeros, a.values.data(), a.columnStarts.data(),
                a.rowIndices.data(), constant, store->integerFlags(), store->indicatorCount(),
                store->indicators(), int32_t(sets.size()), sets.data());
            break;
        }
        default:
            data = std::make_unique<ProblemData>(n, m, c, cu, cl, ru, rl, a.numNonzeros,
                                                 a.values.data(), a.columnStarts.data(),
                                                 a.rowIndices.data(), constant);
            break;
        }

        data->name = store->problemName();
        if (store->objectiveSense == -1.0) {
            negateObjective(*data);
            data->maximise = 1;
        }
        // Names every line has are shared with the store (a model of millions of matrix
        // entries has as many column names); otherwise those of the named lines are copied.
        if (const LineNames* all = store->everyRowName(m)) {
            data->rowNames = *all;
        } else {
            for (int32_t i = 0; i < m; ++i)
                if (const char* name = store->rowName(i)) data->rowNames.emplace_back(name);
        }
        if (const LineNames* all = store->everyColumnName(n)) {
            data->columnNames = *all;
        } else {
            for (int32_t j = 0; j < n; ++j)
                if (const char* name = store->columnName(j)) data->columnNames.emplace_back(name);
        }
        problem = std::move(data);
        return 0;
    } catch (...) {
        return currentExceptionCode(-2000);
    }
}

TvxResult Model::loadStoreFromProblemData(bool withMatrix, bool withQuadratic) {
    try {
        if (!problem) return -1;
        ProblemData& data = *problem;
        resetStore();
        dropMatrixCopies();
        dropResult();
        const int32_t n = data.numColumns(), m = data.numRows();
        const double* lower = data.lower();
        const double* upper = data.upper();

        TvxResult code = addRows(m, lower + n, upper + n, nullptr, nullptr, nullptr, nullptr, SideSource::ProblemData);
        if (code != 0) return code;
        // Indexed column names stay indexed: their texts are made neither for the store nor,
        // as default names first, for its name table.
        const bool columnNames = int32_t(data.columnNames.size()) == n;
        const std::string* prefix = columnNames ? data.columnNames.indexedPrefix() : nullptr;
        const int32_t* starts = withMatrix ? data.columnStarts() : nullptr;
        const int32_t* rowIndices = withMatrix ? data.rowIndices() : nullptr;
        const double* values = withMatrix ? data.values() : nullptr;
        if (prefix)
            code = addColumnsWithIndexedNames(*this, n, lower, upper, data.objective(), starts, rowIndices,
                                              values, *prefix);
        else
            code = addColumns(n, lower, upper, data.objective(), starts, rowIndices, values, nullptr, nullptr,
                              SideSource::ProblemData);
        if (code != 0) return code;
        keepLargeFiniteBounds(*store, data);

        // A maximising model's quadratic objective is stored negated; the store holds the
        // host's form.
        const double qSign = data.maximise ? -1.0 : 1.0;
        if (data.modelType() == ModelType::Quadratic && withQuadratic) {
            const auto& qp = static_cast<const QpProblemData&>(data);
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t e = qp.quadColumnStarts()[i]; e < qp.quadColumnStarts()[i + 1]; ++e) {
                    const int32_t r = qp.quadRowIndices()[e];
                    const double v = qSign * qp.quadValues()[e];
                    if (i < r) {
                        store->setQElement(r, i, v);
                        store->setQElement(i, r, v);
                    } else if (i == r) {
                        store->setQElement(r, r, v);
                    }
                }
            }
        }
        if (data.modelType() == ModelType::QuadraticallyConstrained) {
            const auto& qcp = static_cast<const QcpProblemData&>(data);
            for (const QuadraticConstraint& qc : qcp.quadConstraints) {
                if (qc.columnStarts.empty()) continue;
                for (int32_t i = 0; i < n; ++i)
                    for (int32_t e = qc.columnStarts[size_t(i)]; e < qc.columnStarts[size_t(i) + 1]; ++e)
                        store->setQcElement(qc.row, qc.rowIndices[size_t(e)], i, qc.values[size_t(e)]);
            }
        }

        setMinObjSense();
        setObjOffset(data.objectiveConstant);
        if (data.maximise) {
            for (int32_t j = 0; j < n; ++j) store->setObjective(j, -store->objective(j));
            store->objectiveSense = -1.0;
            store->objectiveConstant = -store->objectiveConstant;
        }

        store->setProblemName(data.name.c_str());
        if (!data.objectiveName.empty()) store->setObjectiveName(data.objectiveName.c_str());
        // Indexed columns were named as they were added; the other lines are named again here.
        if (prefix) {
            store->clearRowNames();
        } else {
            store->clearNames();
            for (int32_t j = 0; j < n; ++j)
                store->setColumnName(j, columnNames ? data.columnNames[size_t(j)].c_str()
                                                    : defaultLineName("def_c%10.10d", j).c_str());
        }
        const bool rowNames = int32_t(data.rowNames.size()) == m;
        for (int32_t i = 0; i < m; ++i)
            store->setRowName(i, rowNames ? data.rowNames[size_t(i)].c_str()
                                          : defaultLineName("def_r%10.10d", i).c_str());

        if (data.modelType() == ModelType::MixedInteger) {
            const auto& milp = static_cast<const MilpProblemData&>(data);
            for (int32_t j = 0; j < n && j < int32_t(milp.integrality.size()); ++j)
                if (milp.integrality[size_t(j)]) store->setInteger(j, milp.integrality[size_t(j)]);
            for (const IndicatorRecord& record : milp.indicators) store->addIndicator(record);
            for (const auto& set : milp.sosSets)
                if (set) store->addSos(set->count, set->type, set->members.data(), set->weights.data());
        }
        if (data.modelType() == ModelType::Conic || data.modelType() == ModelType::Semidefinite) {
            const auto& conic = static_cast<const ConicProblemData&>(data);
            for (int32_t j = 0; j < n && j < int32_t(conic.columnCones.size()); ++j)
                store->setColumnCone(j, conic.columnCones[size_t(j)]);
            int32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0;
            store->countColumnKinds(k0, k1, k2, k3);
            // Entry columns expanded from matrix variables fold back into them; a model's
            // own entry columns stay columns.
            if (k3 > 0 && !conic.entryColumnsAreOwn) store->setExpandedColumnCount(k3);
        }

        if (!(withMatrix && withQuadratic)) problem.reset();
        return 0;
    } catch (...) {
        return currentExceptionCode(-1);
    }
}

void Model::copyBasisFromRun(const ModelResult* runResult) {
    if (!runResult || !result || !problem) return;
    const int32_t n = problem->numColumns(), m = problem->numRows();
    const int32_t runColumns = runResult->numColumns(), ownColumns = result->numColumns();
    for (int32_t j = 0; j < n && j < runColumns && j < ownColumns; ++j)
        result->basis[size_t(j)] = runResult->basis[size_t(j)];
    for (int32_t i = 0; i < m && i < runResult->numRows() && i < result->numRows(); ++i)
        result->basis[size_t(ownColumns + i)] = runResult->basis[size_t(runColumns + i)];
}

}  // namespace Tarvo
