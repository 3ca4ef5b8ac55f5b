#include "solver/ReorderModule.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <cmath>
#include <map>
#include <utility>

#include "core/BackgroundRelease.h"
#include "core/Exceptions.h"
#include "core/PolledFill.h"
#include "core/RunStop.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool finite(double v) { return v >= -kProblemInfinity && v <= kProblemInfinity; }

ConicProblemData* conicData(ProblemData& problem) { return dynamic_cast<ConicProblemData*>(&problem); }

// new[p[i]] := old[i] over the first n entries of v: through a copy (a scattered write per
// entry) up to `budget` bytes, else in place by the cycles of p (`seen` is scratch of n
// flags), so that a matrix variable of many millions of entries needs no second copy.
template <class T>
void movePart(T* v, const std::vector<int32_t>& p, int32_t n, std::vector<bool>& seen, size_t budget) {
    if (size_t(n) * sizeof(T) <= budget) {
        const std::vector<T> old(v, v + n);
        for (int32_t i = 0; i < n; ++i) v[p[size_t(i)]] = old[size_t(i)];
        return;
    }
    seen.assign(size_t(n), false);
    for (int32_t i = 0; i < n; ++i) {
        if (seen[size_t(i)]) continue;
        T carried = v[i];
        for (int32_t k = p[size_t(i)];; k = p[size_t(k)]) {
            std::swap(carried, v[k]);
            seen[size_t(k)] = true;
            if (k == i) break;
        }
    }
}

// Moves the matrix's columns so that new column p[j] is incoming column j (q the inverse), in
// place: each entry goes straight to its new slot along the cycles of the entry permutation,
// with one flag per entry and the new column starts as scratch. A copy of the matrix would
// be the largest allocation of the solve's end for semidefinite models.
// With `polled` a stop request ends the move (RunStop::count) before any entry moves, and
// `keep` receives the incoming starts; `given` (when of n + 1 entries) holds the new starts.
void moveMatrixColumns(ProblemData& problem, const std::vector<int32_t>& p, const std::vector<int32_t>& q,
                       bool polled, std::vector<int32_t>* keep, std::vector<int32_t>* given) {
    const int32_t n = problem.numColumns();
    const size_t count = size_t(problem.numNonzeros());
    int32_t* starts = problem.editColumnStarts();
    std::vector<int32_t> newStarts;
    if (given && given->size() == size_t(n) + 1) {
        newStarts.swap(*given);
    } else {
        // The new column lengths from a pass in incoming order (only columns with entries are
        // written out of order), then their running sums.
        if (polled) assignCounted(newStarts, size_t(n) + 1, 0);
        else newStarts.assign(size_t(n) + 1, 0);
        for (int32_t j = 0; j < n; ++j) {
            if (polled && (j & 0xFFFF) == 0) RunStop::count(0x10000);
            if (const int32_t length = starts[j + 1] - starts[j]) newStarts[size_t(p[size_t(j)]) + 1] = length;
        }
        for (int32_t k = 0; k < n; ++k) {
            if (polled && (k & 0xFFFF) == 0) RunStop::count(0x10000);
            newStarts[size_t(k) + 1] += newStarts[size_t(k)];
        }
    }
    if (keep) assignCounted(*keep, starts, size_t(n) + 1);
    int32_t* rows = problem.editRowIndices();
    double* values = problem.editMatrixValues();
    // The slot of the entry now at position e: its column by the incoming starts.
    auto target = [&](int32_t e) {
        const int32_t j = int32_t(std::upper_bound(starts, starts + n + 1, e) - starts) - 1;
        return newStarts[size_t(p[size_t(j)])] + (e - starts[j]);
    };
    std::vector<bool> placed(count, false);
    for (size_t e0 = 0; e0 < count; ++e0) {
        if (placed[e0]) continue;
        int32_t row = rows[e0];
        double value = values[e0];
        for (int32_t e = int32_t(e0);;) {
            const int32_t to = target(e);
            std::swap(row, rows[to]);
            std::swap(value, values[to]);
            placed[size_t(to)] = true;
            if (to == int32_t(e0)) break;
            e = to;
        }
    }
    std::copy(newStarts.begin(), newStarts.end(), starts);
}

}  // namespace

void Reorder::settle() {
    std::vector<ColumnCone>().swap(savedCones_);
    std::vector<int32_t>().swap(savedStarts_);
}

void Reorder::release() {
    settle();
    movedParts_.clear();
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
    applyColumnOrder(ctx, newPosition, oldIndex, true);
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
    // On a refusal the module is left empty and the model untouched.
    struct Refusal {
        Reorder& module;
        bool armed = true;
        ~Refusal() {
            if (armed) module.release();
        }
    } refusal{*this};

    // The cones of each kind by ascending index: member counts, leading members, and later
    // the next free slots of their blocks. A matrix variable of a million entries is one
    // record here, so that the order costs a few passes over the columns and nothing per entry.
    struct Cone {
        int32_t size = 0, leading = 0, start = 0, lead = 0, other = 0, order = 0;
    };
    std::map<int32_t, Cone> kinds[4];
    int32_t counts[3] = {0, 0, 0};  // free, one-sided, boxed linear columns
    auto boundClass = [&](int32_t j) {
        const int finiteCount = int(finite(p.lower()[j])) + int(finite(p.upper()[j]));
        return finiteCount == 0 ? 0 : finiteCount == 1 ? 1 : 2;
    };
    Cone* last = nullptr;
    int32_t lastKind = -1, lastIndex = 0;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const ColumnCone c = record(j);
        if (c.kind == ConeKind::None) {
            ++linearColumns;
            ++counts[boundClass(j)];
            continue;
        }
        if (c.kind < ConeKind::Quadratic || c.kind > ConeKind::SymMatEntry) throw ErrorException();
        if (!last || c.kind != lastKind || c.coneIndex != lastIndex) {
            last = &kinds[c.kind][c.coneIndex];
            lastKind = c.kind;
            lastIndex = c.coneIndex;
        }
        ++last->size;
        if (c.kind != ConeKind::SymMatEntry && c.position == 0) ++last->leading;
    }
    // Records that do not describe a cone would leave holes or overlaps in the order: a
    // quadratic cone needs one leading member, a rotated cone two, a matrix variable a square
    // member count (its entries are checked as they are placed).
    int32_t start = linearColumns;
    for (int32_t kind = ConeKind::Quadratic; kind <= ConeKind::SymMatEntry; ++kind)
        for (auto& [index, cone] : kinds[kind]) {
            if (kind == ConeKind::SymMatEntry) {
                cone.order = int32_t(std::sqrt(double(cone.size)));
                while (int64_t(cone.order + 1) * (cone.order + 1) <= cone.size) ++cone.order;
                while (int64_t(cone.order) * cone.order > cone.size) --cone.order;
                if (int64_t(cone.order) * cone.order != cone.size) throw ErrorException();
            } else if (cone.leading != kind) {
                throw ErrorException();
            }
            cone.start = cone.lead = start;
            cone.other = start + kind;
            start += cone.size;
        }
    coneCount1 = int32_t(kinds[1].size());
    coneCount2 = int32_t(kinds[2].size());
    coneCount3 = int32_t(kinds[3].size());
    for (const auto& [index, cone] : kinds[1]) coneSizes1.push_back(cone.size);
    for (const auto& [index, cone] : kinds[2]) coneSizes2.push_back(cone.size);
    for (const auto& [index, cone] : kinds[3]) coneSizes3.push_back(cone.size);

    // Every column at its slot, in incoming order within each class and cone; a slot taken
    // twice is a repeated matrix entry.
    int32_t next[3] = {0, counts[0], counts[0] + counts[1]};
    assignCounted(oldIndex, size_t(n), -1);
    bool identity = true;
    last = nullptr;
    lastKind = -1;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const ColumnCone c = record(j);
        int32_t slot = 0;
        if (c.kind == ConeKind::None) {
            slot = next[boundClass(j)]++;
        } else {
            if (!last || c.kind != lastKind || c.coneIndex != lastIndex) {
                last = &kinds[c.kind][c.coneIndex];
                lastKind = c.kind;
                lastIndex = c.coneIndex;
            }
            if (c.kind != ConeKind::SymMatEntry) {
                slot = c.position == 0 ? last->lead++ : last->other++;
            } else {
                const int32_t d = last->order;
                if (c.position < 0 || c.position >= d || c.position2 < 0 || c.position2 >= d) throw ErrorException();
                slot = last->start + c.position2 + d * c.position;
            }
        }
        if (oldIndex[size_t(slot)] != -1) throw ErrorException();
        oldIndex[size_t(slot)] = j;
        identity = identity && slot == j;
    }
    refusal.armed = false;
    if (identity) {
        oldIndex.clear();
        oldIndex.shrink_to_fit();
        return;
    }
    assignCounted(newPosition, size_t(n), 0);
    for (int32_t k = 0; k < n; ++k) {
        RunStop::count(1);
        newPosition[size_t(oldIndex[size_t(k)])] = k;
    }
}

void Reorder::applyColumnOrder(RunContext& ctx, const std::vector<int32_t>& p, const std::vector<int32_t>& q,
                               bool stoppable) {
    if (p.empty()) return;
    ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns();
    std::vector<bool> seen;
    // The arrays that move, each by the order given (forward true) or by its inverse: the
    // problem's five first (the ones that a backward step moves only when forward moved them),
    // then the solution's.
    struct Part {
        std::function<bool()> changes;  // false when the order leaves the array as it is
        std::function<void(bool)> move;
    };
    std::vector<Part> parts;
    const auto stopAsked = [&](int32_t i) { return stoppable && (i & 0xFFFF) == 0 && RunStop::requested(); };
    bool stopped = false;
    // The way in keeps the incoming column starts until settle: the way back then needs no
    // pass over the columns to find them.
    parts.push_back({[] { return true; }, [&](bool forward) {
                         if (stoppable && forward) moveMatrixColumns(problem, p, q, true, &savedStarts_, nullptr);
                         else if (forward) moveMatrixColumns(problem, p, q, false, nullptr, &savedStarts_);
                         else moveMatrixColumns(problem, q, p, false, nullptr, &savedStarts_);
                     }});
    // Whether an array's bits change along the order.
    auto changes = [&](auto* v) {
        using T = std::remove_pointer_t<decltype(v)>;
        return [&, v] {
            // Equal bits along every cycle of the order: nothing would move (a
            // matrix variable's bounds, or its symmetric objective). One value
            // throughout is seen by a pass in order, without the scattered reads.
            int32_t i = 0;
            while (i < n && std::memcmp(&v[i], &v[0], sizeof(T)) == 0)
                if (stopAsked(i++)) return stopped = true;
            if (i == n) return false;
            for (i = 0; i < n; ++i) {
                if (stopAsked(i)) return stopped = true;
                if (std::memcmp(&v[i], &v[p[size_t(i)]], sizeof(T)) != 0) return true;
            }
            return false;
        };
    };
    auto add = [&](auto* v) {
        parts.push_back({changes(v), [&, v](bool forward) { movePart(v, forward ? p : q, n, seen, copyBudget); }});
    };
    add(problem.objective());
    add(problem.lower());
    add(problem.upper());
    if (ConicProblemData* conic = conicData(problem); conic && !conic->columnCones.empty()) {
        // The way in gathers the records into a new array and keeps the incoming one aside
        // until settle, so that a stop in the presolve gets them back by a swap rather than
        // by a walk over the cycles of tens of millions of records.
        std::vector<ColumnCone>& cones = conic->columnCones;
        parts.push_back({changes(cones.data()), [&](bool forward) {
                             if (stoppable && forward) {
                                 std::vector<ColumnCone> gathered;
                                 gathered.reserve(cones.size());
                                 for (int32_t k = 0; k < n; ++k) {
                                     if (stopAsked(k)) {
                                         stopped = true;
                                         releaseInBackground(std::move(gathered));
                                         return;
                                     }
                                     gathered.push_back(cones[size_t(q[size_t(k)])]);
                                 }
                                 gathered.insert(gathered.end(), cones.begin() + n, cones.end());
                                 savedCones_ = std::move(cones);
                                 cones = std::move(gathered);
                             } else if (savedCones_.size() == cones.size()) {
                                 cones.swap(savedCones_);
                                 settle();
                             } else {
                                 movePart(cones.data(), forward ? p : q, n, seen, copyBudget);
                             }
                         }});
    }
    const size_t problemParts = parts.size();
    if (ModelResult* result = ctx.currentResult();
        result && (result->status == ModelStatus::Optimal || result->status == ModelStatus::SubOptimal)) {
        if (int32_t(result->primal.size()) >= n) add(result->primal.data());
        if (int32_t(result->dual.size()) >= n) add(result->dual.data());
    }
    std::vector<bool> moved(parts.size(), false);
    for (size_t k = 0; k < parts.size(); ++k) {
        if (!stoppable && k < problemParts) {
            // The way back moves what the way in moved.
            if (k < movedParts_.size() && movedParts_[k]) parts[k].move(true);
            continue;
        }
        // A model of many millions of columns takes seconds here: a stop request puts back
        // the arrays already moved and ends the run with the model as it came.
        moved[k] = parts[k].changes();
        if (stopped || (stoppable && RunStop::requested())) {
            for (size_t b = k; b-- > 0;)
                if (moved[b]) parts[b].move(false);
            RunStop::poll();
        }
        if (moved[k]) parts[k].move(true);
        if (stopped) {
            // The move saw the request and left its array as it was.
            moved[k] = false;
            for (size_t b = k; b-- > 0;)
                if (moved[b]) parts[b].move(false);
            RunStop::poll();
        }
    }
    if (stoppable) movedParts_.assign(moved.begin(), moved.begin() + long(problemParts));
}

}  // namespace Tarvo
