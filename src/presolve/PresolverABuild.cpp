// Building the presolver-A state from a model, the reduced model from the state, and the
// postsolve state with the replay that restores a solution of the input model.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BackgroundRelease.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/PolledFill.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PostsolveSteps.h"
#include "presolve/PresolverA.h"

namespace Tarvo {

namespace {

bool everyColumnIsMatrixEntry(const ConicProblemData& p) {
    if (p.columnCones.size() < size_t(p.numColumns())) return false;
    for (int32_t j = 0; j < p.numColumns(); ++j) {
        RunStop::count(1);
        if (p.columnCones[size_t(j)].kind != ConeKind::SymMatEntry) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<LpPresolver> buildLpPresolver(const ProblemData& problem, const ModelResult* result,
                                              const ParameterTable& params, double growthFactor,
                                              int64_t capacityLimit, bool fillFree) {
    auto state = std::make_unique<LpPresolver>();
    const ReleaseOnUnwind stopped(state);  // a stop leaves without waiting for the frees
    LpPresolver& s = *state;
    const int32_t n = problem.numColumns(), m = problem.numRows(), z = problem.numNonzeros();
    if (n < 0 || m < 0 || z < 0) throw ErrorException();
    s.params = &params;
    s.numCols = s.origNumCols = n;
    s.numRows = s.origNumRows = m;
    s.numNonzeros = z;
    s.growthFactor = growthFactor;
    // Room for fill: the growth factor's share of the entries, one slot per column, and a
    // further slot per column in the column copy. Without fill the entries and the end slot.
    const double growth = fillFree ? 0.0 : growthFactor;
    const int32_t perColumn = fillFree ? 0 : n;
    s.capacity = capacityLimit > 0 ? cappedEntryCapacity(double(z), growth, perColumn, z + 1, capacityLimit)
                                   : entryCapacity(double(z), growth, perColumn, z + 1);
    const size_t columnRoom = size_t(s.capacity) + size_t(perColumn);

    // The arrays of a model of millions of columns take seconds to fill: they fill a part at
    // a time with a stop poll after each (a stop drops the state, the model is untouched).
    assignCounted(s.colStart, size_t(n) + 1, 0);
    assignCounted(s.colLength, size_t(n) + 1, 0);
    assignCounted(s.colRow, columnRoom, 0);
    assignCounted(s.colValue, columnRoom, 0.0);
    assignCounted(s.cost, problem.objective(), size_t(n));
    assignCounted(s.colLower, size_t(n), 0.0);
    assignCounted(s.colUpper, size_t(n), 0.0);
    s.rowLower.resize(size_t(m));
    s.rowUpper.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + problem.columnStarts()[j + 1] - problem.columnStarts()[j]);
        s.colLower[size_t(j)] = storedBound(problem.lower()[j]);
        s.colUpper[size_t(j)] = storedBound(problem.upper()[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        s.rowLower[size_t(i)] = storedBound(problem.lower()[n + i]);
        s.rowUpper[size_t(i)] = storedBound(problem.upper()[n + i]);
    }
    assignCounted(s.colOrigIndex, size_t(n), 0);
    s.rowOrigIndex.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        s.colOrigIndex[size_t(j)] = j;
    }
    for (int32_t i = 0; i < m; ++i) s.rowOrigIndex[size_t(i)] = i;
    s.primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    s.dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    s.tinyTolerance = params.spxReal(SpxReal::PresolveTolerance).value;

    // Column-wise storage, packed in column order.
    std::vector<int32_t> positionOfRow(static_cast<size_t>(m), -1);
    const int32_t* starts = problem.columnStarts();
    int32_t put = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = starts[j], end = starts[j + 1];
        if (begin < 0 || end < begin || end > z) throw ErrorException();
        RunStop::count(1 + end - begin);
        s.colStart[size_t(j)] = put;
        const int32_t kept = copyMergedColumn(problem.rowIndices(), problem.values(), begin, end, z, m, put,
                                              s.colRow.data(), s.colValue.data(), positionOfRow);
        s.colLength[size_t(j)] = kept;
        put += kept;
    }
    s.numNonzeros = put;
    s.colStart[size_t(n)] = s.capacity - 1;

    // Row-wise storage: the transpose of the kept entries, columns ascending in each row.
    s.rowStart.assign(size_t(m) + 1, 0);
    s.rowLength.assign(size_t(m) + 1, 0);
    assignCounted(s.rowValue, size_t(s.capacity), 0.0);
    assignCounted(s.rowCol, size_t(s.capacity), 0);
    for (int32_t e = 0; e < put; ++e) ++s.rowLength[size_t(s.colRow[size_t(e)])];
    int32_t running = 0;
    for (int32_t i = 0; i < m; ++i) {
        s.rowStart[size_t(i)] = running;
        running += s.rowLength[size_t(i)];
    }
    std::vector<int32_t> fill(s.rowStart.begin(), s.rowStart.begin() + m);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
        RunStop::count(1 + end - begin);
        for (int32_t e = begin; e < end; ++e) {
            const int32_t at = fill[size_t(s.colRow[size_t(e)])]++;
            s.rowCol[size_t(at)] = j;
            s.rowValue[size_t(at)] = s.colValue[size_t(e)];
        }
    }
    s.rowStart[size_t(m)] = s.capacity - 1;

    // Quadratic objective.
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem)) {
        const int32_t q = qp->quadNumNonzeros();
        s.numQuadNonzeros = q;
        s.quadCapacity = entryCapacity(double(std::max(q, 0)), 1.0, n, 0);
        s.quadStart.assign(size_t(n) + 1, 0);
        s.quadLength.assign(size_t(n) + 1, 0);
        s.quadRow.assign(size_t(s.quadCapacity) + size_t(n), 0);
        s.quadValue.assign(size_t(s.quadCapacity) + size_t(n), 0.0);
        std::vector<int32_t> positionOfColumn(static_cast<size_t>(n), -1);
        const int32_t* qStarts = qp->quadColumnStarts();
        int32_t qPut = 0;
        for (int32_t j = 0; j < n && q > 0; ++j) {
            const int32_t begin = qStarts[j], end = qStarts[j + 1];
            if (begin < 0 || end < begin || end > q) throw ErrorException();
            s.quadStart[size_t(j)] = qPut;
            const int32_t kept = copyMergedColumn(qp->quadRowIndices(), qp->quadValues(), begin, end, q, n,
                                                  qPut, s.quadRow.data(), s.quadValue.data(), positionOfColumn);
            s.quadLength[size_t(j)] = kept;
            qPut += kept;
        }
        s.quadStart[size_t(n)] = s.quadCapacity - 1;
    }

    // Cone records; none when every column is a locked matrix entry.
    if (problem.modelType() == ModelType::Conic || problem.modelType() == ModelType::Semidefinite) {
        const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
        s.allMatrixEntries = fillFree && conic && everyColumnIsMatrixEntry(*conic);
        if (!s.allMatrixEntries) {
            assignCounted(s.colCones, size_t(n), ColumnCone{});
            if (conic)
                for (int32_t j = 0; j < n && size_t(j) < conic->columnCones.size(); ++j) {
                    RunStop::count(1);
                    s.colCones[size_t(j)] = conic->columnCones[size_t(j)];
                }
        }
    }

    // Start solution.
    if (result) {
        if (result->numColumns() != n || result->numRows() != m) throw InvalidOperationException();
        s.colSolution.assign(result->primal.begin(), result->primal.begin() + n);
        s.reducedCost.assign(result->dual.begin(), result->dual.begin() + n);
        s.rowDual.assign(result->dual.begin() + n, result->dual.begin() + n + m);
        s.rowActivity.assign(size_t(m), 0.0);
        for (int32_t j = 0; j < n; ++j) {
            const double x = s.colSolution[size_t(j)];
            const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
            for (int32_t e = begin; e < end; ++e) s.rowActivity[size_t(s.colRow[size_t(e)])] += s.colValue[size_t(e)] * x;
        }
        s.basisStatus.assign(size_t(n) + size_t(m), 1);
        std::fill(s.basisStatus.begin(), s.basisStatus.begin() + n, 4);
    }

    linkNonEmpty(s.colLink, s.colLength, n);
    linkNonEmpty(s.rowLink, s.rowLength, m);
    assignCounted(s.colFlags, size_t(n), decltype(s.colFlags)::value_type(0));
    s.rowFlags.assign(size_t(m), 0);
    assignCounted(s.activeCols, size_t(n), 0);
    assignCounted(s.changedCols, size_t(n), 0);
    s.activeRows.assign(size_t(m), 0);
    s.changedRows.assign(size_t(m), 0);
    s.allocateWorkArrays(fillFree);
    return state;
}

std::unique_ptr<ProblemData> buildReducedProblemA(const ProblemData& input, const LpPresolver& state) {
    const int32_t n = state.numCols, m = state.numRows;
    std::vector<int32_t> starts(static_cast<size_t>(n) + 1, 0), rows;
    std::vector<double> values;
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) total += state.colLength[size_t(j)];
    if (total > INT32_MAX) throw NoMemoryException();
    rows.reserve(size_t(total));
    values.reserve(size_t(total));
    for (int32_t j = 0; j < n; ++j) {
        starts[size_t(j)] = int32_t(rows.size());
        const int32_t begin = state.colStart[size_t(j)], end = begin + state.colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) {
            rows.push_back(state.colRow[size_t(e)]);
            values.push_back(state.colValue[size_t(e)]);
        }
    }
    starts[size_t(n)] = int32_t(rows.size());
    const int32_t z = int32_t(rows.size());
    const double constant = input.objectiveConstant - state.objectiveShift;
    const double* cost = state.cost.data();
    std::unique_ptr<ProblemData> reduced;
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&input)) {
        // Q restricted to the kept columns, renumbered.
        const int32_t origN = input.numColumns();
        std::vector<int32_t> reducedIndex(static_cast<size_t>(origN), -1);
        for (int32_t j = 0; j < n; ++j) reducedIndex[size_t(state.colOrigIndex[size_t(j)])] = j;
        std::vector<int32_t> qStarts(static_cast<size_t>(n) + 1, 0), qRows;
        std::vector<double> qValues;
        for (int32_t j = 0; j < n; ++j) {
            qStarts[size_t(j)] = int32_t(qRows.size());
            const int32_t o = state.colOrigIndex[size_t(j)];
            for (int32_t e = qp->quadColumnStarts()[o]; e < qp->quadColumnStarts()[o + 1]; ++e) {
                const int32_t r = reducedIndex[size_t(qp->quadRowIndices()[e])];
                if (r < 0) continue;
                qRows.push_back(r);
                qValues.push_back(qp->quadValues()[e]);
            }
        }
        qStarts[size_t(n)] = int32_t(qRows.size());
        auto q = std::make_unique<QpProblemData>(n, m, cost, state.colUpper.data(), state.colLower.data(),
                                                 state.rowUpper.data(), state.rowLower.data(), z, values.data(),
                                                 starts.data(), rows.data(), constant, int32_t(qRows.size()),
                                                 qValues.data(), qStarts.data(), qRows.data());
        q->definiteness = qp->definiteness;
        reduced = std::move(q);
    } else if (input.modelType() == ModelType::Conic || input.modelType() == ModelType::Semidefinite) {
        std::vector<ColumnCone> cones(state.colCones.begin(), state.colCones.begin() + std::min<size_t>(state.colCones.size(), size_t(n)));
        cones.resize(size_t(n));
        const auto* conic = dynamic_cast<const ConicProblemData*>(&input);
        if (state.allMatrixEntries && conic) {
            // The state kept no records: each column's is that of the input column it stands for.
            for (int32_t j = 0; j < n; ++j) {
                const int32_t o = state.colOrigIndex[size_t(j)];
                if (o < 0 || size_t(o) >= conic->columnCones.size()) throw ErrorException();
                cones[size_t(j)] = conic->columnCones[size_t(o)];
            }
        }
        reduced = std::make_unique<ConicProblemData>(n, m, cost, state.colUpper.data(), state.colLower.data(),
                                                     state.rowUpper.data(), state.rowLower.data(), z, values.data(),
                                                     starts.data(), rows.data(), constant, cones.data());
    } else {
        reduced = std::make_unique<ProblemData>(n, m, cost, state.colUpper.data(), state.colLower.data(),
                                                state.rowUpper.data(), state.rowLower.data(), z, values.data(),
                                                starts.data(), rows.data(), constant);
    }
    reduced->maximise = input.maximise;
    reduced->name = input.name;
    return reduced;
}

std::unique_ptr<PostsolveState> buildPostsolveState(LpPresolver& presolver, const ProblemData& input,
                                                    const ProblemData& reduced, const ModelResult& result,
                                                    const ParameterTable& params, double growthFactor) {
    const int32_t n = reduced.numColumns(), m = reduced.numRows(), z = reduced.numNonzeros();
    const int32_t origN = input.numColumns(), origM = input.numRows();
    if (result.numColumns() != n || result.numRows() != m) throw InvalidOperationException();
    if (n > origN || m > origM) throw ErrorException();
    auto state = std::make_unique<PostsolveState>();
    PostsolveState& s = *state;
    s.params = &params;
    s.numCols = n;
    s.numRows = m;
    s.numNonzeros = z;
    s.origNumCols = origN;
    s.origNumRows = origM;
    s.growthFactor = growthFactor;
    s.capacity = entryCapacity(double(std::max(input.numNonzeros(), z)), growthFactor, origN, z);
    s.linkCapacity = s.capacity;
    s.primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    s.dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    s.tinyTolerance = params.spxReal(SpxReal::PresolveTolerance).value;
    s.objectiveSense = 1.0;

    // Statuses: derived from the values for quadratic models, else taken from the result.
    ModelResult recomputed(result);
    const bool quadratic = reduced.modelType() == ModelType::Quadratic;
    if (quadratic) {
        recomputed.computeRowActivities(reduced);
        recomputed.computeReducedCosts(reduced);
    }
    const ModelResult& r = quadratic ? recomputed : result;
    s.statusesFromValues = quadratic;
    s.basisStatus.assign(size_t(origN) + size_t(origM), 1);
    for (int32_t j = 0; j < n; ++j) {
        uint8_t code;
        if (quadratic) {
            code = basisStatusFromValue(storedBound(reduced.lower()[j]), storedBound(reduced.upper()[j]),
                                        r.primal[size_t(j)], r.dual[size_t(j)], s.dualTolerance);
        } else {
            code = r.basis[size_t(j)];
            if (code == 5) code = r.dual[size_t(j)] > 0 ? 3 : 2;
        }
        s.basisStatus[size_t(j)] = code;
    }
    for (int32_t i = 0; i < m; ++i) {
        uint8_t code;
        if (quadratic) {
            code = basisStatusFromValue(storedBound(reduced.lower()[n + i]), storedBound(reduced.upper()[n + i]),
                                        r.primal[size_t(n + i)], r.dual[size_t(n + i)], s.primalTolerance);
        } else {
            code = r.basis[size_t(n + i)];
            if (code == 5) code = r.dual[size_t(n + i)] > 0 ? 3 : 2;
        }
        s.basisStatus[size_t(origN) + size_t(i)] = code;
    }

    s.cost.assign(size_t(origN), 0.0);
    s.colLower.assign(size_t(origN), 0.0);
    s.colUpper.assign(size_t(origN), 0.0);
    s.rowLower.assign(size_t(origM), 0.0);
    s.rowUpper.assign(size_t(origM), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        s.cost[size_t(j)] = reduced.objective()[j];
        s.colLower[size_t(j)] = storedBound(reduced.lower()[j]);
        s.colUpper[size_t(j)] = storedBound(reduced.upper()[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        s.rowLower[size_t(i)] = storedBound(reduced.lower()[n + i]);
        s.rowUpper[size_t(i)] = storedBound(reduced.upper()[n + i]);
    }

    // Index maps and the big column arrays are taken over from the presolve state.
    s.colOrigIndex = std::move(presolver.colOrigIndex);
    s.rowOrigIndex = std::move(presolver.rowOrigIndex);
    s.colOrigIndex.resize(size_t(origN));
    s.rowOrigIndex.resize(size_t(origM));
    s.colStart = std::move(presolver.colStart);
    s.colLength = std::move(presolver.colLength);
    s.colRow = std::move(presolver.colRow);
    s.colValue = std::move(presolver.colValue);
    s.colStart.assign(size_t(origN) + 1, NO_LINK);
    s.colLength.assign(size_t(origN) + 1, 0);
    s.colRow.resize(size_t(s.capacity));
    s.colValue.resize(size_t(s.capacity));
    s.colNext.assign(size_t(s.capacity), NO_LINK);
    const int32_t* starts = reduced.columnStarts();
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = starts[j], end = starts[j + 1];
        if (begin < 0 || end < begin || end > z) throw ErrorException();
        s.colLength[size_t(j)] = end - begin;
        if (end > begin) s.colStart[size_t(j)] = begin;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t row = reduced.rowIndices()[e];
            if (row < 0 || row >= m) throw ErrorException();
            s.colRow[size_t(e)] = row;
            s.colValue[size_t(e)] = reduced.values()[e];
            s.colNext[size_t(e)] = e + 1 < end ? e + 1 : NO_LINK;
        }
    }
    for (int32_t slot = z; slot < s.capacity; ++slot) s.colNext[size_t(slot)] = slot + 1 < s.capacity ? slot + 1 : NO_LINK;
    s.freeHead = z < s.capacity ? z : NO_LINK;

    if (const auto* qp = dynamic_cast<const QpProblemData*>(&reduced)) {
        s.quadStart.assign(size_t(origN) + 1, 0);
        s.quadLength.assign(size_t(origN) + 1, 0);
        s.quadRow.assign(qp->quadRowIndices(), qp->quadRowIndices() + qp->quadNumNonzeros());
        s.quadValue.assign(qp->quadValues(), qp->quadValues() + qp->quadNumNonzeros());
        for (int32_t j = 0; j < n; ++j) {
            s.quadStart[size_t(j)] = qp->quadColumnStarts()[j];
            s.quadLength[size_t(j)] = qp->quadColumnStarts()[j + 1] - qp->quadColumnStarts()[j];
        }
        s.numQuadNonzeros = qp->quadNumNonzeros();
        s.quadProduct.assign(size_t(origN), 0.0);
    }

    s.colSolution.assign(size_t(origN), 0.0);
    s.reducedCost.assign(size_t(origN), 0.0);
    s.rowDual.assign(size_t(origM), 0.0);
    s.rowActivity.assign(size_t(origM), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        s.colSolution[size_t(j)] = r.primal[size_t(j)];
        s.reducedCost[size_t(j)] = r.dual[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) s.rowDual[size_t(i)] = r.dual[size_t(n + i)];
    for (int32_t j = 0; j < n; ++j) {
        const double x = s.colSolution[size_t(j)];
        s.forEachSlot(j, [&](int32_t slot) { s.rowActivity[size_t(s.colRow[size_t(slot)])] += s.colValue[size_t(slot)] * x; });
    }
    s.colPresent.assign(size_t(origN), 255);
    s.rowPresent.assign(size_t(origM), 255);
    return state;
}

void replayPostsolveChain(StepPtr& chain, PostsolveState& state) {
    while (chain) {
        StepPtr older = std::move(chain->next);
        chain->undo(state);
        chain = std::move(older);
    }
}

std::unique_ptr<ModelResult> restoreResultA(LpPresolver& presolver, StepPtr& chain, const ProblemData& input,
                                            const ProblemData& reduced, const ModelResult& result,
                                            const ParameterTable& params) {
    auto state = buildPostsolveState(presolver, input, reduced, result, params, 2.5);
    replayPostsolveChain(chain, *state);
    const int32_t c = input.numColumns(), r = input.numRows();
    if (state->numCols != c || state->numRows != r) throw ErrorException();
    auto restored = makeSlackBasisResult(input, params);
    restored->simplexIterations = result.simplexIterations;
    restored->interiorIterations = result.interiorIterations;
    for (int32_t j = 0; j < c; ++j) {
        restored->primal[size_t(j)] = state->colSolution[size_t(j)];
        restored->dual[size_t(j)] = state->reducedCost[size_t(j)];
        restored->basis[size_t(j)] = state->basisStatus[size_t(j)] & 7;
    }
    for (int32_t i = 0; i < r; ++i) {
        restored->primal[size_t(c + i)] = state->rowActivity[size_t(i)];
        restored->dual[size_t(c + i)] = state->rowDual[size_t(i)];
        restored->basis[size_t(c + i)] = state->rowStatus(i) & 7;
    }
    restored->status = result.status;
    if (result.status == ModelStatus::Optimal || result.status == ModelStatus::SubOptimal) {
        if (input.modelType() != ModelType::Linear || result.auxCode == -9999) {
            restored->computeRowActivities(input);
            restored->computeReducedCosts(input);
        } else {
            restored->status = ModelStatus::Unknown;
        }
    }
    return restored;
}

std::unique_ptr<ProblemData> finishPresolveA(const ProblemData& problem, const LpPresolver& state,
                                             const StepPtr& chain, std::unique_ptr<ModelResult>& result,
                                             const ParameterTable& params) {
    if (state.presolveStatus == 1 || state.presolveStatus == 2) {
        if (!result) result = makeSlackBasisResult(problem, params);
        result->status = ModelStatus::InfeasibleOrUnbounded;
    }
    if (state.presolveStatus != 0 || !chain) return nullptr;
    auto reduced = buildReducedProblemA(problem, state);
    if (result) {
        result = makeSlackBasisResult(*reduced, params);
        const int32_t n = reduced->numColumns(), m = reduced->numRows();
        if (!state.colSolution.empty())
            for (int32_t j = 0; j < n; ++j) result->primal[size_t(j)] = state.colSolution[size_t(j)];
        if (!state.rowDual.empty())
            for (int32_t i = 0; i < m; ++i) result->dual[size_t(n + i)] = state.rowDual[size_t(i)];
    }
    return reduced;
}

}  // namespace Tarvo
