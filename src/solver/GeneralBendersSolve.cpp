// The decomposed solve of the general two-stage form: groups of blocks solved on worker
// threads at the master's point (and along its ray while the master is unbounded), cuts into
// the master, the assembled point handed to the crossover.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "solver/BlockLpSolver.h"
#include "solver/CutHelpers.h"
#include "solver/GeneralBendersCycle.h"
#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {
namespace {

constexpr double kInfinity = DBL_MAX;

}  // namespace

GeneralBendersCycle::Group::Group() = default;
GeneralBendersCycle::Group::Group(Group&&) noexcept = default;
GeneralBendersCycle::Group::~Group() = default;

void GeneralBendersCycle::Slot::clear() {
    marked = 0;
    constant = 0.0;
    cutColumns.clear();
    cutValues.clear();
    cutConstant = 0.0;
    multipliers.clear();
}

GeneralBendersCycle::GeneralBendersCycle(GeneralBendersDecomposition& module, RunContext& ctx)
    : module(module), ctx(ctx), problem(ctx.currentProblem()), subTable(*ctx.params), quiet(*ctx.logger),
      cycleLogger(*ctx.logger) {}

GeneralBendersCycle::~GeneralBendersCycle() = default;

double GeneralBendersCycle::largestStructural() const {
    double largest = 0.0;
    for (int32_t j = 0; j < structural; ++j) largest = std::max(largest, std::fabs(master->result().primal[size_t(j)]));
    return largest;
}

bool GeneralBendersCycle::setUp() {
    masterTable = makeDecompositionTables(subTable, module.toleranceFloor);
    masterTable->setSpxInt(SpxInt::StoreRays, 1);
    masterTolerance = masterTable->spxReal(SpxReal::PrimalTolerance).value;
    subPrimal = subTable.spxReal(SpxReal::PrimalTolerance).value;
    subDual = subTable.spxReal(SpxReal::DualTolerance).value;
    quiet.setMuted(true);

    const int32_t threads = ctx.params->intValue(kGeneralGroup, GenInt::NumThreads);
    groupCount = std::min(threads >= 2 ? threads : 1, module.blockCount);
    std::unique_ptr<ProblemData> masterProblem = module.buildMaster(problem, groupCount);
    if (masterProblem->numRows() == 0) {
        std::unique_ptr<ProblemData> wider = module.absorbNextBlock(problem, groupCount);
        if (wider) masterProblem = std::move(wider);
    }
    structural = module.blockColumnRange[size_t(module.explicitBlocks)].first;
    masterRows = module.blockRowRange[size_t(module.explicitBlocks)].first;
    master = std::make_unique<BlockLpSolver>(*masterProblem, nullptr, *masterTable);
    master->solve(*ctx.control, quiet);
    masterResult = master->solution();
    if (!masterResult || (masterResult->status != ModelStatus::Optimal &&
                           masterResult->status != ModelStatus::Unbounded))
        return false;
    master->maxColumnScale = 1e4;

    const int32_t n = problem.numColumns(), m = problem.numRows();
    full = makeSlackBasisResult(problem, *ctx.params);
    for (int32_t j = 0; j < structural; ++j) {
        full->basis[size_t(j)] = BasisStatus::Superbasic;
        full->primal[size_t(j)] = masterResult->primal[size_t(j)];
    }

    // Blocks in order, each to the group with the least entries so far (lowest index on ties).
    std::vector<int64_t> load(size_t(groupCount), 0);
    groups.resize(size_t(groupCount));
    for (int32_t k = module.explicitBlocks; k < module.blockCount; ++k) {
        const size_t g = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        groups[g].blocks.push_back(k);
        load[g] += module.blockNonzeroCount[size_t(k)];
    }
    const int64_t maxLoad = *std::max_element(load.begin(), load.end());
    const int64_t minLoad = std::min<int64_t>(*std::min_element(load.begin(), load.end()), problem.numNonzeros());
    if (!(maxLoad < 10 * minLoad)) return false;

    rowGroup.assign(size_t(m), -1);
    rowLocal.assign(size_t(m), -1);
    for (int32_t g = 0; g < groupCount; ++g) {
        Group& group = groups[size_t(g)];
        for (int32_t k : group.blocks) {
            for (int32_t j = module.blockColumnRange[size_t(k)].first; j <= module.blockColumnRange[size_t(k)].second; ++j)
                group.columns.push_back(j);
            for (int32_t i = module.blockRowRange[size_t(k)].first; i <= module.blockRowRange[size_t(k)].second; ++i) {
                rowGroup[size_t(i)] = g;
                rowLocal[size_t(i)] = int32_t(group.rows.size());
                group.rows.push_back(i);
            }
        }
        ParameterTable table(subTable);
        table.setGeneralInt(GenInt::NumThreads, 1);
        table.setSpxInt(SpxInt::StoreRays, 1);
        group.problem = module.buildGroupProblem(problem, group.blocks);
        group.solver = std::make_unique<BlockLpSolver>(*group.problem, nullptr, table);
        group.control = std::make_unique<RunControl>();
        group.logger = std::make_unique<SolverLogger>(quiet);
    }
    slots.resize(size_t(2 * groupCount));
    violation.assign(size_t(groupCount), 0.0);
    pointDual.assign(size_t(m), 0.0);
    rayDual.assign(size_t(m), 0.0);
    rayCode.assign(size_t(m), 0);
    // The point bounds are taken at the master's current values also when it is unbounded:
    // the point pass reads them before any optimal master exists.
    secondStageRowBounds(pointLower, pointUpper, problem, structural, *masterResult);
    if (masterResult->status == ModelStatus::Unbounded) {
        if (!masterResult->primalRay) return false;
        secondStageRayRowBounds(rayLower, rayUpper, problem, structural, *masterResult->primalRay);
        unboundedStructural = largestStructural();
    }
    (void)n;
    return true;
}

std::unique_ptr<ModelResult> GeneralBendersCycle::solveGroup(int32_t g) {
    Group& group = groups[size_t(g)];
    BlockLpSolver& solver = *group.solver;
    solver.parameters().setSpxReal(SpxReal::PrimalTolerance, subPrimal);
    solver.parameters().setSpxReal(SpxReal::DualTolerance, subDual);
    solver.solve(*group.control, *group.logger);
    group.iterations += solver.result().simplexIterations;
    return solver.solution();
}

void GeneralBendersCycle::feasibilityCut(int32_t g, Slot& slot, const std::vector<double>& ray) {
    const Group& group = groups[size_t(g)];
    const int32_t n = problem.numColumns();
    const int32_t rows = int32_t(group.rows.size());
    const double t = subDual / 10.0;
    std::vector<double> z(ray.size());
    for (size_t i = 0; i < ray.size(); ++i) z[i] = -ray[i];
    for (int32_t j = 0; j < rows; ++j)
        if (std::fabs(z[size_t(j)]) > t) slot.multipliers.emplace_back(group.rows[size_t(j)], z[size_t(j)]);
    if (slot.multipliers.empty()) return stop();
    double constant = 0.0;
    for (size_t i = 0; i < group.columns.size(); ++i) {
        const int32_t c = group.columns[i];
        if (!addBoundTerm(z[size_t(rows) + i], problem.lower()[c], problem.upper()[c], t, constant)) return stop();
    }
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t r = n + group.rows[size_t(j)];
        if (!addBoundTerm(z[size_t(j)], problem.lower()[r], problem.upper()[r], t, constant)) return stop();
    }
    slot.cutConstant = constant;
    const int32_t* starts = problem.columnStarts();
    for (int32_t l = 0; l < module.firstStageColumns; ++l) {
        double sum = 0.0;
        for (int32_t p = starts[l]; p < starts[l + 1]; ++p) {
            const int32_t r = problem.rowIndices()[p];
            if (rowGroup[size_t(r)] == g) sum += problem.values()[p] * z[size_t(rowLocal[size_t(r)])];
        }
        if (std::fabs(sum) > 1e-14) {
            slot.cutColumns.push_back(l);
            slot.cutValues.push_back(sum);
        }
    }
    if (slot.cutColumns.empty()) stop();
}

void GeneralBendersCycle::recordOptimal(int32_t g, const ModelResult& s, Slot& slot, bool point) {
    std::vector<double>& rowDual = point ? pointDual : rayDual;
    const Group& group = groups[size_t(g)];
    const int32_t n = problem.numColumns();
    const size_t cols = group.columns.size();
    const auto active = [&](uint8_t code, double value, int32_t index) {
        if (code == BasisStatus::AtLower || code == BasisStatus::Fixed) slot.constant += value * problem.lower()[index];
        else if (code == BasisStatus::AtUpper) slot.constant += value * problem.upper()[index];
    };
    for (size_t j = 0; j < group.rows.size(); ++j) {
        const int32_t r = group.rows[j];
        double y = s.dual[cols + j];
        if (std::fabs(y) <= 1e-14) y = 0.0;
        rowDual[size_t(r)] = y;
        const uint8_t code = s.basis[cols + j];
        if (point) {
            full->dual[size_t(n + r)] = y;
            full->primal[size_t(n + r)] = s.primal[cols + j];
            full->basis[size_t(n + r)] = code;
        } else {
            rayCode[size_t(r)] = code;
        }
        active(code, y, n + r);
    }
    for (size_t i = 0; i < cols; ++i) {
        const int32_t c = group.columns[i];
        if (point) {
            full->primal[size_t(c)] = s.primal[i];
            full->basis[size_t(c)] = s.basis[i];
        }
        active(s.basis[i], s.dual[i], c);
    }
}

void GeneralBendersCycle::pointWorker(int32_t g) {
    const OpenMpThreadScope one(1);
    Group& group = groups[size_t(g)];
    Slot& slot = slots[size_t(g)];
    group.iterations = 0;
    violation[size_t(g)] = 0.0;
    if (masterResult->status == ModelStatus::Unbounded && unboundedStructural > 1e6) {
        slot.marked = 1;
        return;
    }
    const int32_t n = problem.numColumns();
    double shift = 0.0;
    for (size_t j = 0; j < group.rows.size(); ++j) {
        const size_t r = size_t(group.rows[j]);
        group.solver->setRowBounds(int32_t(j), pointLower[r], pointUpper[r]);
        const double y = full->primal[size_t(n) + r];
        shift = std::max({shift, pointLower[r] - y, y - pointUpper[r]});
    }
    violation[size_t(g)] = shift;
    solveAndRecord(g, slot, true);
}

void GeneralBendersCycle::rayWorker(int32_t g) {
    const OpenMpThreadScope one(1);
    Group& group = groups[size_t(g)];
    Slot& slot = slots[size_t(groupCount + g)];
    if (masterResult->status != ModelStatus::Unbounded) {
        slot.marked = 1;
        return;
    }
    for (size_t j = 0; j < group.rows.size(); ++j) {
        const size_t r = size_t(group.rows[j]);
        group.solver->setRowBounds(int32_t(j), rayLower[r], rayUpper[r]);
    }
    solveAndRecord(g, slot, false);
}

void GeneralBendersCycle::solveAndRecord(int32_t g, Slot& slot, bool point) {
    std::unique_ptr<ModelResult> s = solveGroup(g);
    if (!s) return stop();
    if (s->status == ModelStatus::Infeasible) {
        slot.marked = 1;
        if (s->dualRay) feasibilityCut(g, slot, *s->dualRay);
    } else if (s->status == ModelStatus::Optimal) {
        recordOptimal(g, *s, slot, point);
    } else {
        stop();
    }
}

bool GeneralBendersCycle::runPass(bool ray) {
    // Every exception of a worker is kept for the coordinator (the first one stays) and stops
    // the solve; none leaves its thread.
    const auto body = [this, ray](int32_t g) {
        try {
            ray ? rayWorker(g) : pointWorker(g);
        } catch (...) {
            stop();
            const std::lock_guard<std::mutex> lock(errorMutex_);
            if (!error_) error_ = std::current_exception();
        }
    };
    if (groupCount == 1) {
        body(0);
    } else {
        std::vector<std::thread> started;
        started.reserve(size_t(groupCount));
        try {
            // The groups hear Ctrl-C as the solve that starts them does.
            const int64_t listening = ctrlCStartOfThisThread();
            for (int32_t g = 0; g < groupCount; ++g)
                started.emplace_back([&body, g, listening] {
                    const CtrlCListening heard(listening);
                    body(g);
                });
        } catch (...) {
            // A joinable thread must not be destroyed: wait for the ones that started.
            for (std::thread& thread : started) thread.join();
            throw;
        }
        for (std::thread& thread : started) thread.join();
    }
    if (error_) std::rethrow_exception(error_);
    return !stopFlag_.load();
}

int32_t GeneralBendersCycle::formCuts(std::vector<CutRecord>& records) {
    const int32_t g2 = 2 * groupCount;
    const bool unbounded = masterResult->status == ModelStatus::Unbounded;
    const std::vector<double>& x = masterResult->primal;
    const std::vector<double>* r = unbounded ? &*masterResult->primalRay : nullptr;
    const auto rayValue = [&](int32_t j) { return r ? (*r)[size_t(j)] : 0.0; };
    const auto counts = [&](int32_t s) { return !slots[size_t(s)].marked && (s < groupCount || unbounded); };
    const double target = std::min(0.001, 100.0 * masterTolerance);
    const int32_t n = problem.numColumns();
    int32_t added = 0;

    if (!std::all_of(slots.begin(), slots.end(), [](const Slot& s) { return s.marked; })) {
        std::vector<double> accumulated(size_t(g2), 0.0), c(size_t(g2), 0.0);
        std::vector<std::vector<int32_t>> columns(static_cast<size_t>(g2));
        std::vector<std::vector<double>> values(static_cast<size_t>(g2));
        const int32_t* starts = problem.columnStarts();
        for (int32_t l = 0; l < module.firstStageColumns; ++l) {
            std::fill(c.begin(), c.end(), 0.0);
            for (int32_t p = starts[l]; p < starts[l + 1]; ++p) {
                const int32_t i = problem.rowIndices()[p], g = rowGroup[size_t(i)];
                if (g < 0) continue;
                const double e = problem.values()[p];
                const uint8_t code = full->basis[size_t(n + i)], rayRowCode = rayCode[size_t(i)];
                const auto active = [](uint8_t k) {
                    return k == BasisStatus::AtUpper || k == BasisStatus::AtLower || k == BasisStatus::Fixed;
                };
                if (!slots[size_t(g)].marked && active(code)) c[size_t(g)] += e * pointDual[size_t(i)];
                if (counts(groupCount + g) && active(rayRowCode)) c[size_t(groupCount + g)] += e * rayDual[size_t(i)];
            }
            for (int32_t s = 0; s < g2; ++s) {
                if (!counts(s) || !(std::fabs(c[size_t(s)]) > 1e-14)) continue;
                accumulated[size_t(s)] += (s < groupCount ? x[size_t(l)] : rayValue(l)) * c[size_t(s)];
                columns[size_t(s)].push_back(l);
                values[size_t(s)].push_back(c[size_t(s)]);
            }
        }
        for (int32_t s = 0; s < g2; ++s) {
            if (!counts(s)) continue;
            Slot& slot = slots[size_t(s)];
            const int32_t g = s % groupCount, t = structural + g;
            const double w = master->problem().objective()[t];
            const double v = s < groupCount ? slot.constant - accumulated[size_t(s)] - w * x[size_t(t)]
                                             : -accumulated[size_t(s)] - w * rayValue(t);
            columns[size_t(s)].push_back(t);
            values[size_t(s)].push_back(w);
            if (!(v > masterTolerance / 10.0)) continue;
            double largest = 0.0;
            const double f = cutScaleFactor(values[size_t(s)], v, target, largest, 1e-4, 1e4);
            double constant = slot.constant;
            if (f != 1.0) {
                for (double& value : values[size_t(s)]) value *= f;
                constant *= f;
            }
            master->addRow(int32_t(columns[size_t(s)].size()), values[size_t(s)].data(), columns[size_t(s)].data(),
                            constant, kInfinity);
            ++added;
            ++module.statistics.optimalityCuts;
            const std::vector<double>& dual = s < groupCount ? pointDual : rayDual;
            CutRecord record;
            for (int32_t row : groups[size_t(g)].rows)
                if (std::fabs(dual[size_t(row)]) > 1e-14) record.emplace_back(row, dual[size_t(row)] * f);
            records.push_back(std::move(record));
        }
    }
    if (std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.marked; })) {
        store.clear();
        for (int32_t s = 0; s < g2; ++s) {
            Slot& slot = slots[size_t(s)];
            if (!slot.marked || slot.cutColumns.empty()) continue;
            double v = 0.0;
            for (size_t q = 0; q < slot.cutColumns.size(); ++q)
                v += slot.cutValues[q] * (s < groupCount ? x[size_t(slot.cutColumns[q])] : rayValue(slot.cutColumns[q]));
            v = s < groupCount ? slot.cutConstant - v : -v;
            if (!(v > masterTolerance / 10.0)) continue;
            if (s < groupCount && maxCutCosine(store, int32_t(slot.cutColumns.size()), slot.cutColumns.data(),
                                                slot.cutValues.data()) > 0.99)
                continue;
            double largest = 0.0;
            const double f = cutScaleFactor(slot.cutValues, v, target, largest, 1e-4, 1e4);
            if (f != 1.0) {
                for (double& value : slot.cutValues) value *= f;
                slot.cutConstant *= f;
                for (auto& entry : slot.multipliers) entry.second *= f;
            }
            master->addRow(int32_t(slot.cutColumns.size()), slot.cutValues.data(), slot.cutColumns.data(),
                            slot.cutConstant, kInfinity);
            ++added;
            ++module.statistics.feasibilityCuts;
            records.push_back(slot.multipliers);
            SparseCut stored(slot.cutColumns.size());
            for (size_t q = 0; q < stored.size(); ++q) stored[q] = {slot.cutColumns[q], slot.cutValues[q]};
            store.push_back(std::move(stored));
        }
    }
    return added;
}

bool GeneralBendersCycle::assemble() {
    assembleFromMaster(problem, *master->solution(), masterRows, history, *full);
    if (judgeAssembledPoint(problem, *full) == AssembledPoint::Rejected) return false;
    full->status = ModelStatus::Unknown;
    *ctx.result = std::move(full);
    return true;
}

void GeneralBendersCycle::run() {
    ctx.result->reset();
    if (!setUp()) return;
    module.statistics.threads = groupCount;
    int32_t consecutiveOptimal = masterResult->status == ModelStatus::Optimal ? 1 : 0, unchanged = 0;
    double lastLine = -100.0;
    const double sense = problem.maximise ? -1.0 : 1.0;
    const double factor = ctx.params->spxReal(SpxReal::ObjectiveScale).value;
    for (int32_t cycle = 1;; ++cycle) {
        module.statistics.passes = cycle;
        for (Slot& slot : slots) slot.clear();
        std::fill(pointDual.begin(), pointDual.end(), 0.0);
        if (!runPass(false)) return;
        const double shift = *std::max_element(violation.begin(), violation.end());
        std::fill(rayDual.begin(), rayDual.end(), 0.0);
        if (!runPass(true)) return;
        std::vector<CutRecord> records;
        const int32_t added = formCuts(records);
        if (added == 0 || (consecutiveOptimal >= 2 && unchanged >= 6) || cycle > 3000) break;
        master->applyPendingRows();
        for (CutRecord& record : records) history.push_back(std::move(record));
        checkDecompositionLimits(ctx, totalIterations);
        if (masterResult->status == ModelStatus::Unbounded) unboundedStructural = largestStructural();
        try {
            master->solve(*ctx.control, quiet);
        } catch (const SimplexNumericalException&) {
            return;
        }
        std::unique_ptr<ModelResult> next = master->solution();
        if (!next || (next->status != ModelStatus::Optimal && next->status != ModelStatus::Unbounded)) return;
        bool same = masterResult->status == ModelStatus::Optimal && next->status == ModelStatus::Optimal;
        for (int32_t j = 0; same && j < next->numColumns(); ++j) {
            const double now = next->primal[size_t(j)];
            same = std::fabs(now - masterResult->primal[size_t(j)]) <= std::fabs(now) * 1e-14 + 1e-14;
        }
        const bool bothOptimal = masterResult->status == ModelStatus::Optimal && next->status == ModelStatus::Optimal;
        unchanged = bothOptimal && same ? unchanged + 1 : 0;
        masterResult = std::move(next);
        if (masterResult->status == ModelStatus::Optimal) {
            ++consecutiveOptimal;
            std::copy_n(masterResult->primal.begin(), structural, full->primal.begin());
        } else {
            consecutiveOptimal = 0;
        }
        totalIterations += masterResult->simplexIterations;
        for (const Group& group : groups) totalIterations += group.iterations;
        module.statistics.iterations = totalIterations;
        full->simplexIterations = int32_t(std::min<int64_t>(totalIterations, INT32_MAX));
        const double seconds = ctx.control->elapsedSeconds();
        if (seconds - lastLine > 0.5) {
            lastLine = seconds;
            const double objective = (master->result().primalObjective - problem.objectiveConstant) * sense * factor;
            cycleLogger.logIteration(full->simplexIterations, objective, 0.0, shift, seconds, "");
        }
        if (masterResult->status == ModelStatus::Optimal) {
            secondStageRowBounds(pointLower, pointUpper, problem, structural, *masterResult);
        } else {
            if (!masterResult->primalRay) return;
            secondStageRayRowBounds(rayLower, rayUpper, problem, structural, *masterResult->primalRay);
        }
    }
    assemble();
}

void GeneralBendersDecomposition::solveDecomposed(RunContext& ctx, bool& trouble) {
    statistics = DecompositionStatistics();
    ctx.currentProblem();
    // The assembled point comes from cuts of limited accuracy: the careful crossover finishes it.
    trouble = true;
    try {
        GeneralBendersCycle(*this, ctx).run();
    } catch (...) {
        ctx.result->reset();
        throw;
    }
}

}  // namespace Tarvo
