// Two passes that make the matrix sparser with equality rows, and their undo:
// - sparsification: a multiple of an equality row is subtracted from each row that holds
//   all its columns, so that at least the first common entry cancels;
// - uniform equality rows: a row holding one common value g over the whole column set S of
//   an equality E·Σ_S x = b drops those entries, the constant g·b/E moving into its sides.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {
namespace {

constexpr double kBoundLimit = 1e20;

// Shifts a row side by delta. A side beyond ±1e20 counts as infinite and stays as it is; a
// side that a shift carries beyond ±1e20 is an inconsistency the run cannot go past.
void shiftSide(double& side, double delta, const char* format) {
    if (std::fabs(side) > kBoundLimit) return;
    side += delta;
    if (std::fabs(side) > kBoundLimit) {
        std::printf(format, side);
        throw ErrorException();
    }
}

void shiftSides(double& lower, double& upper, double delta) {
    shiftSide(lower, delta, "Invalid LO = %e\n");
    shiftSide(upper, delta, "Invalid UP = %e\n");
}

// Removes the entries of row i at the given positions (ascending), keeping the order of
// the others.
void removeRowPositions(LpPresolver& s, int32_t i, const std::vector<int32_t>& positions) {
    const int32_t begin = s.rowStart[size_t(i)], end = begin + s.rowLength[size_t(i)];
    int32_t out = begin;
    size_t next = 0;
    for (int32_t e = begin; e < end; ++e) {
        if (next < positions.size() && positions[next] == e) {
            ++next;
            continue;
        }
        s.rowCol[size_t(out)] = s.rowCol[size_t(e)];
        s.rowValue[size_t(out)] = s.rowValue[size_t(e)];
        ++out;
    }
    s.rowLength[size_t(i)] = out - begin;
    if (out == begin) s.unlinkRow(i);
}

// Position in column j's storage of row i's entry, searched from the cursor on and then
// from the column's start; the cursor moves to the place found.
int32_t findFromCursor(const LpPresolver& s, int32_t j, int32_t i, int32_t& cursor) {
    const int32_t begin = s.colStart[size_t(j)], length = s.colLength[size_t(j)];
    if (cursor >= length) cursor = 0;
    for (int32_t k = 0; k < length; ++k) {
        const int32_t at = (cursor + k) % length;
        if (s.colRow[size_t(begin + at)] == i) {
            cursor = at;
            return begin + at;
        }
    }
    return -1;
}

// Slot of row i's entry in column j's chain of the postsolve state, or -1.
int32_t findSlot(LpPresolver& s, int32_t j, int32_t i) {
    int32_t found = -1;
    s.forEachSlot(j, [&](int32_t slot) {
        if (found < 0 && s.colRow[size_t(slot)] == i) found = slot;
    });
    return found;
}

}  // namespace

StepPtr LpPresolver::sparsifyByEqualities(StepPtr chain, int32_t& changedCount) {
    std::vector<std::pair<int32_t, int32_t>> order;
    order.reserve(size_t(numRows));
    for (int32_t i = 0; i < numRows; ++i) order.emplace_back(i, rowLength[size_t(i)]);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    auto step = std::make_unique<RowSparsifyStep>();
    std::vector<int32_t> cursor(size_t(numCols), 0);
    std::vector<int32_t> candidates, matched, cancelled;
    for (const auto& entry : order) {
        const int32_t p = entry.first;
        const int32_t length = rowLength[size_t(p)];
        if (length < 2 || isRemovedRow(p) || rowLower[size_t(p)] != rowUpper[size_t(p)]) continue;
        const double rhs = rowLower[size_t(p)];
        const int32_t pBegin = rowStart[size_t(p)];
        int32_t sparsest = rowCol[size_t(pBegin)];
        for (int32_t e = pBegin + 1; e < pBegin + length; ++e)
            if (colLength[size_t(rowCol[size_t(e)])] < colLength[size_t(sparsest)]) sparsest = rowCol[size_t(e)];
        if (colLength[size_t(sparsest)] < 2) continue;
        for (int32_t e = pBegin; e < pBegin + length; ++e) cursor[size_t(rowCol[size_t(e)])] = 0;

        // The column changes as entries cancel: take its rows first.
        candidates.assign(colRow.begin() + colStart[size_t(sparsest)],
                          colRow.begin() + colStart[size_t(sparsest)] + colLength[size_t(sparsest)]);
        RowSparsifyStep::Record record;
        for (const int32_t q : candidates) {
            if (q == p || rowLength[size_t(q)] < length) continue;
            // Every column of p must occur in q, in storage order.
            const int32_t qBegin = rowStart[size_t(q)], qEnd = qBegin + rowLength[size_t(q)];
            matched.clear();
            int32_t at = qBegin;
            for (int32_t e = pBegin; e < pBegin + length && at < qEnd; ++e) {
                while (at < qEnd && rowCol[size_t(at)] != rowCol[size_t(e)]) ++at;
                if (at < qEnd) matched.push_back(at++);
            }
            if (int32_t(matched.size()) != length) continue;
            const double n = rowValue[size_t(matched[0])] / rowValue[size_t(pBegin)];
            if (std::fabs(n) < 0.001 || std::fabs(n) > 1000.0) continue;

            cancelled.clear();
            for (int32_t k = 0; k < length; ++k) {
                const int32_t c = rowCol[size_t(pBegin + k)];
                double v = rowValue[size_t(matched[size_t(k)])] - n * rowValue[size_t(pBegin + k)];
                if (std::fabs(v) < 1e-10) {
                    v = 0.0;
                    cancelled.push_back(matched[size_t(k)]);
                }
                rowValue[size_t(matched[size_t(k)])] = v;
                const int32_t inColumn = findFromCursor(*this, c, q, cursor[size_t(c)]);
                if (inColumn >= 0) colValue[size_t(inColumn)] = v;
            }
            for (const int32_t position : cancelled) removeColumnEntry(rowCol[size_t(position)], q);
            removeRowPositions(*this, q, cancelled);
            shiftSides(rowLower[size_t(q)], rowUpper[size_t(q)], -n * rhs);
            record.rows.push_back(q);
            record.multipliers.push_back(n);
        }
        if (record.rows.empty()) continue;
        changedCount += int32_t(record.rows.size());
        record.rhs = rhs;
        record.columns.assign(rowCol.begin() + pBegin, rowCol.begin() + pBegin + length);
        record.values.assign(rowValue.begin() + pBegin, rowValue.begin() + pBegin + length);
        record.rows.push_back(p);
        record.multipliers.push_back(0.0);
        step->records.push_back(std::move(record));
    }
    if (step->records.empty()) return chain;
    step->next = std::move(chain);
    return step;
}

void RowSparsifyStep::undo(LpPresolver& s) {
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const int32_t p = r->rows.back();
        for (size_t i = 0; i + 1 < r->rows.size(); ++i) {
            const int32_t q = r->rows[i];
            const double t = r->multipliers[i];
            s.rowDual[size_t(p)] -= t * s.rowDual[size_t(q)];
            for (size_t e = 0; e < r->columns.size(); ++e) {
                const int32_t c = r->columns[e];
                const int32_t slot = findSlot(s, c, q);
                if (slot >= 0) s.colValue[size_t(slot)] += t * r->values[e];
                else s.pushColumnEntry(c, q, t * r->values[e]);
            }
            s.rowActivity[size_t(q)] += t * r->rhs;
            shiftSides(s.rowLower[size_t(q)], s.rowUpper[size_t(q)], t * r->rhs);
        }
    }
}

StepPtr LpPresolver::subtractUniformEqualityRows(StepPtr chain, int32_t& reducedRows) {
    const bool quadratic = numQuadNonzeros > 0;
    auto hasQuadraticColumn = [&](int32_t i) {
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)]; ++e)
            if (hasQuadratic(rowCol[size_t(e)])) return true;
        return false;
    };
    std::vector<uint8_t> marked(size_t(numCols), 0);
    std::vector<int32_t> touched, count(size_t(numRows), 0), positions;
    std::vector<double> common(size_t(numRows), 0.0);
    auto step = std::make_unique<UniformEqualityStep>();

    for (int32_t k = 0; k < numRows; ++k) {
        RunStop::count(1 + rowLength[size_t(k)]);
        const int32_t size = rowLength[size_t(k)];
        if (size < 2 || isRemovedRow(k) || rowLower[size_t(k)] != rowUpper[size_t(k)]) continue;
        const int32_t kBegin = rowStart[size_t(k)], kEnd = kBegin + size;
        const double b = rowLower[size_t(k)];
        const double E = rowValue[size_t(kBegin)];
        bool uniform = true;
        for (int32_t e = kBegin; e < kEnd && uniform; ++e) uniform = rowValue[size_t(e)] == E;
        if (!uniform || (quadratic && hasQuadraticColumn(k))) continue;
        int32_t cheapest = rowCol[size_t(kBegin)];
        for (int32_t e = kBegin + 1; e < kEnd; ++e)
            if (colLength[size_t(rowCol[size_t(e)])] < colLength[size_t(cheapest)]) cheapest = rowCol[size_t(e)];
        bool worthIt = false;
        for (int32_t e = colStart[size_t(cheapest)]; e < colStart[size_t(cheapest)] + colLength[size_t(cheapest)]; ++e)
            if (colRow[size_t(e)] != k && rowLength[size_t(colRow[size_t(e)])] >= size) worthIt = true;
        if (!worthIt) continue;

        // Count, per other row, the entries on S that carry its first value met.
        for (int32_t e = kBegin; e < kEnd; ++e) marked[size_t(rowCol[size_t(e)])] = 1;
        touched.clear();
        for (int32_t e = kBegin; e < kEnd; ++e) {
            const int32_t j = rowCol[size_t(e)];
            for (int32_t f = colStart[size_t(j)]; f < colStart[size_t(j)] + colLength[size_t(j)]; ++f) {
                const int32_t r = colRow[size_t(f)];
                if (r == k) continue;
                if (count[size_t(r)] == 0) {
                    common[size_t(r)] = colValue[size_t(f)];
                    count[size_t(r)] = 1;
                    touched.push_back(r);
                } else if (colValue[size_t(f)] == common[size_t(r)]) {
                    ++count[size_t(r)];
                }
            }
        }

        UniformEqualityStep::Record record;
        for (const int32_t r : touched) {
            const double g = common[size_t(r)];
            const double delta = b / E * g;
            if (count[size_t(r)] != size || std::fabs(delta) >= 1000.0 || (quadratic && hasQuadraticColumn(r))) continue;
            for (int32_t e = kBegin; e < kEnd; ++e) removeColumnEntry(rowCol[size_t(e)], r);
            positions.clear();
            for (int32_t e = rowStart[size_t(r)]; e < rowStart[size_t(r)] + rowLength[size_t(r)]; ++e)
                if (marked[size_t(rowCol[size_t(e)])]) positions.push_back(e);
            removeRowPositions(*this, r, positions);
            if (rowLower[size_t(r)] > -kBoundLimit) rowLower[size_t(r)] -= delta;
            if (rowUpper[size_t(r)] < kBoundLimit) rowUpper[size_t(r)] -= delta;
            record.rows.push_back(r);
            record.factors.push_back(g);
        }
        if (!record.rows.empty()) {
            reducedRows += int32_t(record.rows.size());
            record.rhs = b;
            record.rows.push_back(k);
            record.factors.push_back(E);
            record.columns.assign(rowCol.begin() + kBegin, rowCol.begin() + kEnd);
            step->records.push_back(std::move(record));
        }
        for (const int32_t r : touched) {
            count[size_t(r)] = 0;
            common[size_t(r)] = 0.0;
        }
        for (int32_t e = kBegin; e < kEnd; ++e) marked[size_t(rowCol[size_t(e)])] = 0;
    }
    if (step->records.empty()) return chain;
    step->next = std::move(chain);
    return step;
}

void UniformEqualityStep::undo(LpPresolver& s) {
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->rows.size() < 2) continue;
        const int32_t k = r->rows.back();
        const double E = r->factors.back();
        for (size_t i = 0; i + 1 < r->rows.size(); ++i) {
            const int32_t row = r->rows[i];
            const double g = r->factors[i];
            s.rowDual[size_t(k)] -= g * s.rowDual[size_t(row)] / E;
            const double delta = r->rhs / E * g;
            s.rowActivity[size_t(row)] += delta;
            if (s.rowLower[size_t(row)] > -kBoundLimit) s.rowLower[size_t(row)] += delta;
            if (s.rowUpper[size_t(row)] < kBoundLimit) s.rowUpper[size_t(row)] += delta;
            for (const int32_t j : r->columns) s.pushColumnEntry(j, row, g);
        }
    }
}

}  // namespace Tarvo
