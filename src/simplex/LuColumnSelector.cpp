#include "simplex/LuColumnSelector.h"

#include <colamd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "core/AbandonableCall.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"

namespace Tarvo {
namespace {

// The lower factor of the selection, column by column in pivot order; the first entry of
// each column is its unit diagonal.
struct LowerFactor {
    std::vector<int32_t> start;  // pivots + 1 entries
    std::vector<int32_t> index;
    std::vector<double> value;
    int32_t used = 0;

    void ensureRoom(int k) {
        if (int64_t(index.size()) >= int64_t(used) + k) return;
        const size_t capacity = size_t(k) + 2 * index.size();
        index.resize(capacity);
        value.resize(capacity);
    }
    void append(int32_t i, double v) {
        index[size_t(used)] = i;
        value[size_t(used)] = v;
        ++used;
    }
};

// Depth-first reach of the pattern of column c of T through the lower factor; the reach is
// left in out[top .. k) in topological order (nodes finished later first).
class Reach {
public:
    explicit Reach(int k) : stack_(size_t(k)), pstack_(size_t(k)), marked_(size_t(k), 0), out(size_t(k)) {}

    int compute(const CompressedSparseMatrix& t, int c, const LowerFactor& l, const std::vector<int32_t>& pinv) {
        int top = int(out.size());
        for (int32_t p = t.columnStarts[size_t(c)]; p < t.columnStarts[size_t(c) + 1]; ++p) {
            const int32_t i = t.rowIndices[size_t(p)];
            if (!marked_[size_t(i)]) top = depthFirst(i, top, l, pinv);
        }
        return top;
    }
    void unmark(int top) {
        for (size_t q = size_t(top); q < out.size(); ++q) marked_[size_t(out[q])] = 0;
    }

    std::vector<int32_t> stack_;
    std::vector<int32_t> pstack_;
    std::vector<uint8_t> marked_;
    std::vector<int32_t> out;

private:
    int depthFirst(int32_t root, int top, const LowerFactor& l, const std::vector<int32_t>& pinv) {
        int head = 0;
        stack_[0] = root;
        while (head >= 0) {
            const int32_t j = stack_[size_t(head)];
            const int32_t column = pinv[size_t(j)];
            if (!marked_[size_t(j)]) {
                marked_[size_t(j)] = 1;
                pstack_[size_t(head)] = column < 0 ? 0 : l.start[size_t(column)];
            }
            bool done = true;
            const int32_t end = column < 0 ? 0 : l.start[size_t(column) + 1];
            for (int32_t p = pstack_[size_t(head)]; p < end; ++p) {
                const int32_t i = l.index[size_t(p)];
                if (marked_[size_t(i)]) continue;
                pstack_[size_t(head)] = p;
                stack_[size_t(++head)] = i;
                done = false;
                break;
            }
            if (done) {
                --head;
                out[size_t(--top)] = j;
            }
        }
        return top;
    }
};

// One COLAMD ordering of the transposed candidates, with the arrays it owns: COLAMD cannot be
// interrupted, so a large one runs where a stop request of the run need not wait for it.
struct ColamdCall {
    std::vector<int> work, order;
    int columns = 0, rows = 0;
    bool ok = false;

    void run() {
        double knobs[COLAMD_KNOBS];
        int stats[COLAMD_STATS];
        colamd_set_defaults(knobs);
        ok = colamd(columns, rows, int(work.size()), work.data(), order.data(), knobs, stats) != 0;
    }
};
// Orderings of fewer entries than this take well under a millisecond: they run on the caller.
constexpr int64_t kColamdEntriesOnCaller = 20000;

// The selection on A with every row uncovered or covered as marked.
int selectCore(LuColumnSelector& selector, const CompressedSparseMatrix& a, uint8_t* rowCovered,
               uint8_t* columnCandidate, const uint8_t* rowAllowsAnyColumn, const uint8_t* columnPriority) {
    const int m = a.numRows, n = a.numColumns;
    std::vector<int32_t> candidates;
    int64_t entries = 0;
    for (int j = 0; j < n; ++j) {
        if (!columnCandidate[j]) continue;
        candidates.push_back(j);
        entries += a.columnStarts[size_t(j) + 1] - a.columnStarts[size_t(j)];
    }
    const int k = int(candidates.size());
    if (entries > INT_MAX) return -1;
    std::vector<int32_t> starts(size_t(k) + 1, 0), rows(static_cast<size_t>(entries));
    std::vector<double> values(static_cast<size_t>(entries));
    for (int c = 0; c < k; ++c) {
        const int j = candidates[size_t(c)];
        const int32_t first = a.columnStarts[size_t(j)], len = a.columnStarts[size_t(j) + 1] - first;
        std::copy_n(a.rowIndices.begin() + first, len, rows.begin() + starts[size_t(c)]);
        std::copy_n(a.values.begin() + first, len, values.begin() + starts[size_t(c)]);
        starts[size_t(c) + 1] = starts[size_t(c)] + len;
    }
    std::vector<uint8_t> priority(size_t(k), 1), flags(size_t(m), 1);
    if (columnPriority)
        for (int c = 0; c < k; ++c) priority[size_t(c)] = columnPriority[candidates[size_t(c)]];
    const std::unique_ptr<CompressedSparseMatrix> t =
        CompressedSparseMatrix::transposeArrays(m, k, int32_t(entries), values.data(), rows.data(), starts.data());

    std::vector<int32_t> order(size_t(m) + 1);
    if (selector.useOrdering) {
        const int64_t wanted = std::min<int64_t>(2 * (25 * (int64_t(k) + m + 2) + entries),
                                                 std::max<int64_t>(entries, 1000000000));
        const int64_t length = std::max<int64_t>(wanted, int64_t(colamd_recommended(int(entries), k, m)));
        if (length > INT_MAX) return -1;
        auto call = std::make_shared<ColamdCall>();
        call->work.assign(size_t(length), 0);
        std::copy(t->rowIndices.begin(), t->rowIndices.begin() + entries, call->work.begin());
        call->order.assign(t->columnStarts.begin(), t->columnStarts.end());
        call->columns = k;
        call->rows = m;
        if (entries < kColamdEntriesOnCaller) {
            call->run();
        } else if (!runAbandonable([call] { call->run(); }, [] { return RunStop::requested(); })) {
            RunStop::poll();  // throws the request's exception
            return -1;
        }
        if (!call->ok) return -1;
        std::copy(call->order.begin(), call->order.end(), order.begin());
    } else {
        for (int i = 0; i < m; ++i) order[size_t(i)] = i;
    }
    if (rowAllowsAnyColumn)
        for (int pos = 0; pos < m; ++pos) flags[size_t(pos)] = rowAllowsAnyColumn[order[size_t(pos)]];

    selector.candidatePriority = priority.data();
    selector.rowFlags = flags.data();
    const std::optional<std::vector<int32_t>> pinv = selector.factorColumns(*t, order.data(), selector.relativeThreshold);
    selector.candidatePriority = nullptr;
    selector.rowFlags = nullptr;
    if (!pinv) return -1;
    for (int c = 0; c < k; ++c) columnCandidate[candidates[size_t(c)]] = (*pinv)[size_t(c)] >= 0 ? 1 : 0;
    for (int pos = 0; pos < m; ++pos)
        if (order[size_t(pos)] < 0) rowCovered[~order[size_t(pos)]] = 1;
    return 0;
}

}  // namespace

std::optional<std::vector<int32_t>> LuColumnSelector::factorColumns(const CompressedSparseMatrix& t, int32_t* p,
                                                                    double relative) {
    const int k = t.numRows, m = t.numColumns;
    const int64_t entries = t.columnStarts[size_t(m)];
    work = 0.0;
    largestPivot = 0.0;
    std::vector<double> x(size_t(k), 0.0);
    std::vector<int32_t> count(size_t(k), 0);
    for (int64_t q = 0; q < entries; ++q) ++count[size_t(t.rowIndices[size_t(q)])];
    LowerFactor l;
    l.start.assign(size_t(k) + 1, 0);
    const int64_t capacity = std::max<int64_t>(1, int64_t(k) + 4 * entries);
    if (capacity > INT_MAX) return std::nullopt;
    l.index.resize(size_t(capacity));
    l.value.resize(size_t(capacity));
    std::vector<int32_t> pinv(size_t(k), -1);
    Reach reach(k);
    int processed = 0, pivots = 0, small = 0;
    double meanPivot = 1.0, growth = 1e-15;

    for (int pos = 0; pos < m; ++pos, ++processed) {
        const int32_t c = p[pos];
        if (work > workLimit && (double(pivots) / (processed + 1) < 0.8 || pivots < 0.5 * k)) {
            p[pos] = ~c;
            continue;
        }
        l.ensureRoom(k);
        // x = L \ T(:, c) on the reach of T(:, c).
        const int top = reach.compute(t, c, l, pinv);
        for (int32_t q = t.columnStarts[size_t(c)]; q < t.columnStarts[size_t(c) + 1]; ++q)
            x[size_t(t.rowIndices[size_t(q)])] = t.values[size_t(q)];
        int64_t applied = 0;
        for (int q = top; q < k; ++q) {
            const int32_t i = reach.out[size_t(q)];
            const int32_t column = pinv[size_t(i)];
            if (column < 0) continue;
            const double xi = x[size_t(i)];
            for (int32_t e = l.start[size_t(column)] + 1; e < l.start[size_t(column) + 1]; ++e)
                x[size_t(l.index[size_t(e)])] -= l.value[size_t(e)] * xi;
            applied += l.start[size_t(column) + 1] - l.start[size_t(column)] - 1;
        }
        work += double(k - top) + double(applied);
        RunStop::count(int64_t(k - top) + applied + 1);  // tens of milliseconds on large models

        auto finish = [&](bool pivoted) {
            for (int q = top; q < k; ++q) x[size_t(reach.out[size_t(q)])] = 0.0;
            reach.unmark(top);
            if (!pivoted) p[pos] = ~c;
        };
        int32_t best = -1;
        double largest = 0.0;
        for (int q = top; q < k; ++q) {
            const int32_t i = reach.out[size_t(q)];
            if (pinv[size_t(i)] >= 0) continue;
            if (best < 0 || std::fabs(x[size_t(i)]) > largest) {
                best = i;
                largest = std::fabs(x[size_t(i)]);
            }
        }
        if (best < 0 || largest < absoluteThreshold) {
            finish(false);
            continue;
        }
        if (growth > largest && pivots > 50 && largest < 0.05 * meanPivot) {
            if (small > 0.01 * m) {
                finish(false);
                continue;
            }
            ++small;
        }
        largestPivot = std::max(largestPivot, largest);

        // Among acceptable pivots the row of T with the fewest remaining entries.
        const double acceptable = relative * largest;
        int32_t chosen = -1;
        int32_t referenceCount = count[size_t(best)];
        double referenceMagnitude = 0.99 * largest;
        auto choose = [&](bool priorityOnly) {
            for (int q = top; q < k; ++q) {
                const int32_t i = reach.out[size_t(q)];
                if (pinv[size_t(i)] >= 0 || (priorityOnly && !candidatePriority[i])) continue;
                const double magnitude = std::fabs(x[size_t(i)]);
                if (!(magnitude > acceptable)) continue;
                if (count[size_t(i)] < referenceCount ||
                    (count[size_t(i)] == referenceCount && magnitude > referenceMagnitude)) {
                    chosen = i;
                    referenceCount = count[size_t(i)];
                    referenceMagnitude = magnitude;
                }
            }
        };
        choose(true);
        if (chosen < 0) {
            if (!rowFlags[pos]) {
                finish(false);
                continue;
            }
            chosen = best;
            referenceCount = count[size_t(best)];
            referenceMagnitude = largest;
            choose(false);
        }

        const double pivotValue = x[size_t(chosen)];
        growth = std::clamp(growth / std::fabs(pivotValue), 1e-15, 1e50);
        pinv[size_t(chosen)] = pivots;
        l.append(chosen, 1.0);
        for (int q = top; q < k; ++q) {
            const int32_t i = reach.out[size_t(q)];
            if (i == chosen || pinv[size_t(i)] >= 0) continue;
            if (!(std::fabs(x[size_t(i)]) > 1e-25 * largest)) continue;
            l.append(i, x[size_t(i)] / pivotValue);
            ++count[size_t(i)];
        }
        l.start[size_t(pivots) + 1] = l.used;
        finish(true);
        for (int32_t q = t.columnStarts[size_t(c)]; q < t.columnStarts[size_t(c) + 1]; ++q)
            --count[size_t(t.rowIndices[size_t(q)])];
        ++pivots;
        meanPivot += (std::fabs(pivotValue) - meanPivot) / pivots;
    }
    return pinv;
}

int selectIndependentColumns(LuColumnSelector& selector, const CompressedSparseMatrix& a, uint8_t* rowCovered,
                             uint8_t* columnCandidate, const uint8_t* rowAllowsAnyColumn,
                             const uint8_t* columnPriority) {
    const int m = a.numRows, n = a.numColumns;
    int covered = 0;
    for (int i = 0; i < m; ++i) covered += rowCovered[i] != 0;
    if (covered == m) {
        std::fill_n(columnCandidate, n, uint8_t(0));
        return 0;
    }
    if (covered == 0) return selectCore(selector, a, rowCovered, columnCandidate, rowAllowsAnyColumn, columnPriority);

    int64_t open = 0;
    for (int64_t q = 0; q < a.columnStarts[size_t(n)]; ++q) open += rowCovered[a.rowIndices[size_t(q)]] == 0;
    if (open == 0) {
        std::fill_n(columnCandidate, n, uint8_t(0));
        std::fill_n(rowCovered, m, uint8_t(1));
        return 0;
    }
    std::vector<int32_t> removed, kept;
    for (int i = 0; i < m; ++i) (rowCovered[i] ? removed : kept).push_back(i);
    const std::unique_ptr<CompressedSparseMatrix> s =
        CompressedSparseMatrix::removeRows(a, int32_t(removed.size()), removed.data());
    std::vector<uint8_t> keptCovered(kept.size(), 0), keptAllows;
    if (rowAllowsAnyColumn)
        for (int32_t i : kept) keptAllows.push_back(rowAllowsAnyColumn[i]);
    const int status = selectCore(selector, *s, keptCovered.data(), columnCandidate,
                                  rowAllowsAnyColumn ? keptAllows.data() : nullptr, columnPriority);
    if (status == 0)
        for (size_t r = 0; r < kept.size(); ++r) rowCovered[kept[r]] = keptCovered[r];
    return status;
}

}  // namespace Tarvo
