// Closing passes: empty columns get their best values, empty rows are checked, and both
// are renumbered out of the model.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

// The chain of `links` (count nodes and the sentinel) in the numbering `map` (-1 for a node
// that goes, which is on no chain; map[count] = kept). The nodes are visited in index order,
// not along the chain: after substitutions moved lines, the chain order jumps through memory
// and each step would wait for the last. A node is on the chain when its successor points
// back to it; every other node keeps no links, as the sentinel's walk would leave it.
void renumberChain(std::vector<LinkPair>& links, const int32_t* map, int32_t count, int32_t kept) {
    auto renumbered = [&](int32_t node) { return node == NO_LINK ? NO_LINK : map[size_t(node)]; };
    std::vector<LinkPair> out(static_cast<size_t>(kept) + 1);
    for (int32_t node = 0; node < count; ++node) {
        const LinkPair link = links[size_t(node)];
        if (map[size_t(node)] < 0 || link.next == NO_LINK || links[size_t(link.next)].prev != node) continue;
        out[size_t(map[size_t(node)])] = LinkPair{renumbered(link.prev), renumbered(link.next)};
    }
    out[size_t(kept)] = LinkPair{renumbered(links[size_t(count)].prev), renumbered(links[size_t(count)].next)};
    links = std::move(out);
}

}  // namespace


namespace {

void releaseFromCone(ColumnCone& cone) {
    cone.kind = ConeKind::None;
    cone.coneIndex = -1;
    cone.position = 3;
}

// Marks the lines that the records re-insert among the `total` lines of the undo.
template <class Record>
std::vector<uint8_t> markRecorded(const std::vector<Record>& records, int32_t total, int32_t Record::*line) {
    std::vector<uint8_t> removed(size_t(total), 0);
    for (const Record& record : records) {
        if (record.*line < 0 || record.*line >= total) throw ErrorException();
        removed[size_t(record.*line)] = 1;
    }
    return removed;
}

// Moves the kept lines, packed at [0, kept), last first to the positions that are not
// marked removed; move(from, to) moves one line.
template <class Move>
void spreadKeptLines(const std::vector<uint8_t>& removed, int32_t kept, Move move) {
    int32_t from = kept - 1;
    for (int32_t to = int32_t(removed.size()) - 1; to >= 0 && from >= 0; --to) {
        if (removed[size_t(to)]) continue;
        if (from != to) move(size_t(from), size_t(to));
        --from;
    }
}

}  // namespace

void SimplexPresolver::releaseEmptyConeMembers(int32_t& count, int32_t* list) {
    if (colCone.empty()) return;
    for (int32_t c = 0; c < numCones; ++c) {
        const int32_t leading = coneKind[size_t(c)] == ConeKind::Quadratic ? 1 : 2;
        const int32_t base = coneStart[size_t(c)];
        int32_t& size = coneSize[size_t(c)];
        for (int32_t i = 0; i < size;) {
            const int32_t j = coneMember[size_t(base + i)];
            const bool candidate = i >= leading && j >= 0 && colLength[size_t(j)] == 0 && cost[size_t(j)] == 0.0 &&
                                   colLower[size_t(j)] <= 1e-11 && colUpper[size_t(j)] >= -1e-11;
            if (!candidate) {
                ++i;
                continue;
            }
            list[count++] = j;
            releaseFromCone(colCone[size_t(j)]);
            --size;
            if (size == leading) {
                // Only the leading members are left, and with every other member at 0 the
                // cone asks no more of them than to be non-negative: that stays as a bound.
                for (int32_t p = 0; p < leading; ++p) {
                    const int32_t lead = coneMember[size_t(base + p)];
                    if (lead < 0) continue;
                    releaseFromCone(colCone[size_t(lead)]);
                    colLower[size_t(lead)] = std::max(colLower[size_t(lead)], 0.0);
                    hasFiniteLower[size_t(lead)] = 1;
                }
                size = 0;
                break;
            }
            if (i < size) coneMember[size_t(base + i)] = coneMember[size_t(base + size)];
        }
    }
}

PresolveActionPtr SimplexPresolver::removeEmptyColumns(const PresolveSettings& settings, PresolveActionPtr previous) {
    std::vector<int32_t> list(static_cast<size_t>(numCols));
    int32_t count = 0;
    releaseEmptyConeMembers(count, list.data());
    const int32_t released = count;
    std::vector<uint8_t> listed(static_cast<size_t>(numCols), 0);
    for (int32_t k = 0; k < count; ++k) listed[size_t(list[size_t(k)])] = 1;
    int64_t nonzeros = 0;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1 + colLength[size_t(j)]);
        nonzeros += colLength[size_t(j)];
        if (colLength[size_t(j)] != 0 || listed[size_t(j)] || coneKindOf(j) != ConeKind::None) continue;
        // A quadratic entry is allowed only on the diagonal: an off-diagonal one ties the
        // column to another.
        const int32_t q = qLen(j);
        if (q > 1 || (q == 1 && qRowIndex[size_t(qStart[size_t(j)])] != j)) continue;
        list[size_t(count++)] = j;
    }
    numNonzeros = int32_t(nonzeros);
    if (count == 0) return previous;
    return eliminateEmptyColumns(settings, list.data(), count, released, std::move(previous));
}

PresolveActionPtr SimplexPresolver::eliminateEmptyColumns(const PresolveSettings&, const int32_t* columns,
                                                          int32_t count, int32_t releasedCount,
                                                          PresolveActionPtr previous) {
    using Record = EmptyColumnsAction::EmptyColumnRecord;
    std::vector<int32_t> map(static_cast<size_t>(numCols) + 1, 0);
    std::vector<Record> records(static_cast<size_t>(count));
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t j = columns[k];
        map[size_t(j)] = -1;
        Record& record = records[size_t(k)];
        const double lower = colLower[size_t(j)], upper = colUpper[size_t(j)], c = cost[size_t(j)];
        record.lower = lower;
        record.upper = upper;
        record.costSaved = c;
        record.column = j;
        // A column whose bounds cross has no value at all.
        if (lower > upper + boundTol) throw PresolvePrimalInfeasibleException();
        const bool withQ = qLen(j) == 1;
        const double q = withQ ? qValue[size_t(qStart[size_t(j)])] : 0.0;
        const bool lowerFinite = lower > -DBL_MAX, upperFinite = upper < DBL_MAX;
        double value = 0.0;
        if (k < releasedCount) {
            value = 0.0;
        } else if (withQ && std::fabs(c) < dualTol) {
            cost[size_t(j)] = 0.0;
            record.qDiagonal = q;
            value = lower > 0.0 ? lower : upper < 0.0 ? upper : 0.0;
            objConstant += value * value * 0.5 * q;
        } else if (withQ) {
            record.qDiagonal = q;
            value = -c / q;
            if (lower > value) value = lower;
            if (value > upper) value = upper;
            objConstant += 0.5 * value * value * q + value * c;
        } else {
            // The cost drives the column to its bound in the improving direction, however
            // small the cost: a cost within the dual tolerance times a bound as far out as
            // 1e20 is no small part of the objective. When that bound is infinite the model
            // is dual infeasible, unless the cost is within the tolerances: then the column
            // takes a finite bound (its lower one first, for a cost below the dual
            // tolerance, which counts as 0), else 0.
            const bool towardsLower = c > 0.0;
            const bool improvingFinite = towardsLower ? lowerFinite : upperFinite;
            if (c != 0.0 && improvingFinite) {
                value = towardsLower ? lower : upper;
            } else if (std::fabs(c) < dualTol) {
                cost[size_t(j)] = 0.0;
                value = lowerFinite ? lower : upperFinite ? upper : 0.0;
            } else {
                if (std::fabs(c) > 1e-6) throw PresolveDualInfeasibleException();
                const bool otherFinite = towardsLower ? upperFinite : lowerFinite;
                value = otherFinite ? (towardsLower ? upper : lower) : 0.0;
            }
            // The objective of the column at its value, whatever cost the reduced model keeps.
            objConstant += value * c;
            if (c != 0.0 && value != (towardsLower ? lower : upper)) acceptedCostSlack = true;
        }
        record.value = value;
    }

    // Renumber the kept columns compactly.
    const bool quadratic = hasQuadratic(), conic = hasCones();
    int32_t next = 0;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (map[size_t(j)] < 0) continue;
        map[size_t(j)] = next;
        if (j != next) {
            const size_t from = size_t(j), to = size_t(next);
            colStart[to] = colStart[from];
            colLength[to] = colLength[from];
            colLower[to] = colLower[from];
            colUpper[to] = colUpper[from];
            cost[to] = cost[from];
            colOrigIndex[to] = colOrigIndex[from];
            if (conic) colCone[to] = colCone[from];
            if (quadratic) {
                qStart[to] = qStart[from];
                qLength[to] = qLength[from];
            }
        }
        ++next;
    }
    map[size_t(numCols)] = next;
    colStart[size_t(next)] = colStart[size_t(numCols)];
    colLength[size_t(next)] = 0;
    if (quadratic) {
        qStart[size_t(next)] = qStart[size_t(numCols)];
        qLength[size_t(next)] = 0;
        for (int32_t j = 0; j < next; ++j)
            for (int32_t p = qStart[size_t(j)]; p < qStart[size_t(j)] + qLength[size_t(j)]; ++p)
                qRowIndex[size_t(p)] = map[size_t(qRowIndex[size_t(p)])];
    }
    renumberChain(colLink, map.data(), numCols, next);
    numCols = next;
    return std::make_shared<EmptyColumnsAction>(std::move(previous), std::move(records));
}

void EmptyColumnsAction::undo(PresolveProblem& w) {
    const int32_t n = w.numCols, total = n + int32_t(records.size());
    uint8_t* colBasis = w.colBasis();
    spreadKeptLines(markRecorded(records, total, &EmptyColumnRecord::column), n, [&](size_t from, size_t to) {
        w.colStart[to] = w.colStart[from];
        w.colLength[to] = w.colLength[from];
        w.colLower[to] = w.colLower[from];
        w.colUpper[to] = w.colUpper[from];
        w.cost[to] = w.cost[from];
        w.colPrimal[to] = w.colPrimal[from];
        w.reducedCost[to] = w.reducedCost[from];
        if (colBasis) setBasisBits(colBasis[to], basisBits(colBasis[from]));
    });
    const double t = w.primalTol;
    for (const EmptyColumnRecord& record : records) {
        const size_t j = size_t(record.column);
        w.colLength[j] = 0;
        w.colStart[j] = NO_LINK;
        w.colLower[j] = record.lower;
        w.colUpper[j] = record.upper;
        w.cost[j] = record.costSaved;
        w.colPrimal[j] = record.value;
        const double d = record.qDiagonal * record.value + record.costSaved;
        w.reducedCost[j] = d;
        if (colBasis) setBasisBits(colBasis[j], basisStatusFromValue(record.lower, record.upper, record.value, d, t));
    }
    w.numCols = total;
}

// ---------------------------------------------------------------------------------------------
// Empty rows

PresolveActionPtr SimplexPresolver::removeEmptyRows(PresolveActionPtr previous) {
    int32_t empty = 0;
    for (int32_t i = 0; i < numRows; ++i) empty += rowLength[size_t(i)] == 0;
    if (empty == 0) return previous;
    std::vector<int32_t> map(static_cast<size_t>(numRows), -1);
    std::vector<EmptyRowsAction::EmptyRowRecord> records;
    records.reserve(size_t(empty));
    const double t = 10.0 * boundTol;
    int32_t next = 0;
    for (int32_t i = 0; i < numRows; ++i) {
        RunStop::count(1);
        if (rowLength[size_t(i)] > 0) {
            map[size_t(i)] = next;
            rowLower[size_t(next)] = rowLower[size_t(i)];
            rowUpper[size_t(next)] = rowUpper[size_t(i)];
            rowOrigIndex[size_t(next)] = rowOrigIndex[size_t(i)];
            ++next;
            continue;
        }
        double lower = rowLower[size_t(i)], upper = rowUpper[size_t(i)];
        if (lower > 0.0 || upper < 0.0) {
            if (lower <= t && upper >= -t) lower = upper = 0.0;
            else throw PresolvePrimalInfeasibleException();
        }
        records.push_back({lower, upper, i});
    }
    for (int32_t j = 0; j < numCols; ++j)
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + colLength[size_t(j)]; ++p)
            colRowIndex[size_t(p)] = map[size_t(colRowIndex[size_t(p)])];
    numRows = next;
    return std::make_shared<EmptyRowsAction>(std::move(previous), std::move(records));
}

void EmptyRowsAction::undo(PresolveProblem& w) {
    const int32_t m = w.numRows, total = m + int32_t(records.size());
    uint8_t* rowBasis = w.rowBasis();
    spreadKeptLines(markRecorded(records, total, &EmptyRowRecord::row), m, [&](size_t from, size_t to) {
        w.rowLower[to] = w.rowLower[from];
        w.rowUpper[to] = w.rowUpper[from];
        w.rowActivity[to] = w.rowActivity[from];
        w.rowDual[to] = w.rowDual[from];
        if (rowBasis) setBasisBits(rowBasis[to], basisBits(rowBasis[from]));
    });
    for (const EmptyRowRecord& record : records) {
        const size_t i = size_t(record.row);
        w.rowLower[i] = record.lower;
        w.rowUpper[i] = record.upper;
        w.rowActivity[i] = 0.0;
        w.rowDual[i] = 0.0;
        if (rowBasis) setBasisBits(rowBasis[i], 1);
    }
    w.numRows = total;
}

}  // namespace Tarvo
