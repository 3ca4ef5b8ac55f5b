// Equality rows with two or three entries: one column is expressed through the others and
// substituted into every other row and into the objective.
#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

SavedColumn copyColumnWithout(const double* values, const int32_t* indices, int32_t count, int32_t start,
                              int32_t skipRow) {
    SavedColumn saved;
    const int32_t kept = skipRow >= 0 ? count - 1 : count;
    if (kept < 0) throw ErrorException();
    saved.values.reserve(size_t(kept));
    saved.rows.reserve(size_t(kept));
    bool skipped = false;
    for (int32_t e = start; e < start + count; ++e) {
        if (!skipped && skipRow >= 0 && indices[e] == skipRow) {
            skipped = true;
            continue;
        }
        if (int32_t(saved.rows.size()) == kept) throw ErrorException();
        saved.values.push_back(values[e]);
        saved.rows.push_back(indices[e]);
    }
    if (skipRow >= 0 && !skipped) throw ErrorException();
    return saved;
}

namespace {

// Rows that hold an entry of a removed column or of a column with more than one quadratic
// entry: no short equation touching them is substituted.
std::vector<uint8_t> blockedRows(const LpPresolver& s) {
    std::vector<uint8_t> blocked(static_cast<size_t>(s.numRows), 0);
    if (!s.anyRemoved && s.quadLength.empty()) return blocked;
    for (int32_t j = 0; j < s.numCols; ++j) {
        const bool removed = s.colFlags[size_t(j)] & LineFlag::Removed;
        const bool quad = !s.quadLength.empty() && s.quadLength[size_t(j)] > 1;
        if (!removed && !quad) continue;
        const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) blocked[size_t(s.colRow[size_t(e)])] = 1;
    }
    return blocked;
}

bool touchesBlocked(const LpPresolver& s, int32_t j, const std::vector<uint8_t>& blocked) {
    const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
    for (int32_t e = begin; e < end; ++e)
        if (blocked[size_t(s.colRow[size_t(e)])]) return true;
    return false;
}

bool hasSingletonRow(const LpPresolver& s, int32_t j) {
    const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
    for (int32_t e = begin; e < end; ++e)
        if (s.rowLength[size_t(s.colRow[size_t(e)])] == 1) return true;
    return false;
}

void queueRowsOf(LpPresolver& s, int32_t j) {
    const int32_t begin = s.colStart[size_t(j)], end = begin + s.colLength[size_t(j)];
    for (int32_t e = begin; e < end; ++e) s.queueRow(s.colRow[size_t(e)]);
}

// Walks the first `length` slots of column j's chain in the postsolve storage.
// Adds w[r] to the entries of column j's chain (w cleared there), freeing results below
// `drop` in magnitude; rows left in `rows` with |w| >= drop get new entries. Returns
// sum of value * y over the entries on rows other than `skipRow`.
double repairColumn(LpPresolver& s, int32_t j, std::vector<double>& w, const std::vector<int32_t>& rows,
                    double drop, int32_t skipRow) {
    double used = 0.0;
    int32_t slot = s.colStart[size_t(j)], previous = NO_LINK, kept = 0, head = NO_LINK;
    const int32_t length = s.colLength[size_t(j)];
    for (int32_t k = 0; k < length && slot >= 0; ++k) {
        const int32_t following = s.colNext[size_t(slot)];
        const int32_t r = s.colRow[size_t(slot)];
        const double v = s.colValue[size_t(slot)] + w[size_t(r)];
        w[size_t(r)] = 0.0;
        if (std::fabs(v) < drop) {
            s.releaseSlot(slot);
        } else {
            s.colValue[size_t(slot)] = v;
            if (previous >= 0) s.colNext[size_t(previous)] = slot;
            else head = slot;
            previous = slot;
            ++kept;
            if (r != skipRow) used += v * s.rowDual[size_t(r)];
        }
        slot = following;
    }
    if (previous >= 0) s.colNext[size_t(previous)] = NO_LINK;
    s.colStart[size_t(j)] = head;
    s.colLength[size_t(j)] = kept;
    for (const int32_t r : rows) {
        const double v = w[size_t(r)];
        if (std::fabs(v) < drop) {
            w[size_t(r)] = 0.0;
            continue;
        }
        w[size_t(r)] = 0.0;
        s.pushColumnEntry(j, r, v);
        if (r != skipRow) used += v * s.rowDual[size_t(r)];
    }
    return used;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Doubleton equations

StepPtr LpPresolver::substituteDoubletonEquations(StepPtr chain) {
    const std::vector<uint8_t> blocked = blockedRows(*this);
    const bool quadPart = !quadLength.empty();
    const bool statuses = hasStatus() && !colSolution.empty();
    const bool keepGoing = options & PresolveOption::KeepGoing;
    std::vector<DoubletonStep::DoubletonRecord> records;
    std::vector<int32_t> keptList, fixedList;
    for (int32_t a = 0; a < numActiveRows && presolveStatus == 0; ++a) {
        RunStop::count(2);
        const int32_t i = activeRows[size_t(a)];
        if (rowLength[size_t(i)] != 2 || std::fabs(rowUpper[size_t(i)] - rowLower[size_t(i)]) > 1e-11) continue;
        const double b = rowLower[size_t(i)];
        const int32_t start = rowStart[size_t(i)];
        const int32_t c0 = rowCol[size_t(start)], c1 = rowCol[size_t(start) + 1];
        if (c0 == c1) continue;
        if (colLength[size_t(c0)] == 1 && colLength[size_t(c1)] == 1) continue;
        const bool removed0 = colFlags[size_t(c0)] & LineFlag::Removed;
        const bool removed1 = colFlags[size_t(c1)] & LineFlag::Removed;
        if (removed0 && removed1) continue;
        const bool quad0 = hasQuadratic(c0), quad1 = hasQuadratic(c1);
        if (quadPart && ((quad0 && quad1) || (quad0 && removed1) || (quad1 && removed0))) continue;
        if (std::fabs(rowValue[size_t(start)]) < 1e-10 || std::fabs(rowValue[size_t(start) + 1]) < 1e-10) continue;
        if (std::fabs(colUpper[size_t(c0)] - colLower[size_t(c0)]) < 1e-11 ||
            std::fabs(colUpper[size_t(c1)] - colLower[size_t(c1)]) < 1e-11)
            continue;
        if (touchesBlocked(*this, c0, blocked) || touchesBlocked(*this, c1, blocked)) continue;
        const int32_t p0 = findInColumn(c0, i), p1 = findInColumn(c1, i);
        if (p0 < 0 || p1 < 0) continue;
        const double a0 = colValue[size_t(p0)], a1 = colValue[size_t(p1)];
        // A restricted column may only be kept: the quadratic one, a removed one, a cone member.
        bool restricted0 = false, restricted1 = false;
        if (quadPart && quad0 != quad1) {
            restricted0 = quad0;
            restricted1 = quad1;
        } else if (anyRemoved) {
            restricted0 = removed0;
            restricted1 = removed1;
        }
        restricted0 = restricted0 || isConeMember(c0);
        restricted1 = restricted1 || isConeMember(c1);
        if (restricted0 && restricted1) continue;
        int32_t k, e;
        if (restricted0) k = c0, e = c1;
        else if (restricted1) k = c1, e = c0;
        else if (std::fabs(a0) > std::fabs(a1)) e = c0, k = c1;
        else e = c1, k = c0;
        if (hasSingletonRow(*this, e) || isRemovedColumn(e)) continue;
        const double ak = k == c0 ? a0 : a1, ae = k == c0 ? a1 : a0;

        DoubletonStep::DoubletonRecord rec;
        rec.keptLower = colLower[size_t(k)];
        rec.keptUpper = colUpper[size_t(k)];
        rec.keptCost = cost[size_t(k)];
        rec.eliminatedCost = cost[size_t(e)];
        rec.rhs = b;
        rec.keptValue = ak;
        rec.eliminatedValue = ae;
        rec.keptColumn = k;
        rec.eliminatedColumn = e;
        rec.row = i;
        if (colLength[size_t(e)] < colLength[size_t(k)]) {
            rec.eliminatedLength = colLength[size_t(e)];
            rec.savedColumn = copyColumnWithout(colValue.data(), colRow.data(), colLength[size_t(e)],
                                                colStart[size_t(e)], i);
        } else {
            rec.keptLength = colLength[size_t(k)];
            rec.savedColumn = copyColumnWithout(colValue.data(), colRow.data(), colLength[size_t(k)],
                                                colStart[size_t(k)], i);
        }
        if (quadPart && quadLength[size_t(k)] > 0) {
            const int32_t kb = quadStart[size_t(k)], eb = quadStart[size_t(e)];
            rec.keptQuadRows.assign(quadRow.begin() + kb, quadRow.begin() + kb + quadLength[size_t(k)]);
            rec.keptQuadValues.assign(quadValue.begin() + kb, quadValue.begin() + kb + quadLength[size_t(k)]);
            rec.eliminatedQuadRows.assign(quadRow.begin() + eb, quadRow.begin() + eb + quadLength[size_t(e)]);
            rec.eliminatedQuadValues.assign(quadValue.begin() + eb, quadValue.begin() + eb + quadLength[size_t(e)]);
        }

        // Bounds that e's bounds imply on x_k.
        double lo = -kStoreInfinity, up = kStoreInfinity;
        if (colLower[size_t(e)] > -kStoreInfinity) {
            const double t = (ae * colLower[size_t(e)] - b) / (-ak);
            (ae * ak < 0 ? lo : up) = t;
        }
        if (colUpper[size_t(e)] < kStoreInfinity) {
            const double t = (ae * colUpper[size_t(e)] - b) / (-ak);
            (ae * ak < 0 ? up : lo) = t;
        }
        cost[size_t(k)] -= ak * cost[size_t(e)] / ae;
        objectiveShift += b * cost[size_t(e)] / ae;
        double L = std::max(colLower[size_t(k)], lo), U = std::min(colUpper[size_t(k)], up);
        if (L > U) {
            if (L <= U + tinyTolerance || keepGoing) {
                const double F = std::floor(L + 0.5);
                if (std::fabs(F - L) < 2 * tinyTolerance) L = U = F;
                else L = U;
            } else {
                presolveStatus |= 1;
                break;
            }
        }
        colLower[size_t(k)] = L;
        colUpper[size_t(k)] = U;
        records.push_back(std::move(rec));

        if (statuses) {
            const double s = primalTolerance;
            double x = colSolution[size_t(k)];
            const int basicCount = (statusOfColumn(k) == 1) + (statusOfColumn(e) == 1) + (statusOfRow(i) == 1);
            if (x <= L + s) {
                x = L;
                setColumnStatus(k, 3);
            } else if (x >= U - s) {
                x = U;
                setColumnStatus(k, 2);
            }
            if (basicCount >= 2) setColumnStatus(k, 1);
            const double delta = x - colSolution[size_t(k)];
            if (delta != 0.0) {
                for (int32_t p = colStart[size_t(k)]; p < colStart[size_t(k)] + colLength[size_t(k)]; ++p)
                    if (rowLength[size_t(colRow[size_t(p)])] > 0) rowActivity[size_t(colRow[size_t(p)])] += delta * colValue[size_t(p)];
                colSolution[size_t(k)] = x;
            }
            const double d = (-ak * x) / ae - colSolution[size_t(e)];
            if (d != 0.0)
                for (int32_t p = colStart[size_t(e)]; p < colStart[size_t(e)] + colLength[size_t(e)]; ++p)
                    if (rowLength[size_t(colRow[size_t(p)])] > 0) rowActivity[size_t(colRow[size_t(p)])] += d * colValue[size_t(p)];
        }
        if (L == U) fixedList.push_back(k);
        queueColumn(k);
        queueRowsOf(*this, e);
        queueRowsOf(*this, k);

        removeColumnEntry(k, i);
        removeColumnEntry(e, i);
        rowLength[size_t(i)] = 0;
        unlinkRow(i);

        // Substitute x_e = g + f x_k into the other rows of e.
        const double f = -ak / ae, g = b / ae;
        const SavedColumn rest = copyColumnWithout(colValue.data(), colRow.data(), colLength[size_t(e)],
                                                   colStart[size_t(e)], -1);
        for (int32_t q = 0; q < rest.size(); ++q) {
            const int32_t r = rest.rows[size_t(q)];
            const double are = rest.values[size_t(q)];
            const double u = are * f;
            const int32_t pk = findInColumn(k, r);
            if (pk >= 0) {
                const double v = colValue[size_t(pk)] + u;
                colValue[size_t(pk)] = v;
                const int32_t rk = findInRow(r, k);
                if (rk >= 0) rowValue[size_t(rk)] = v;
                removeRowEntry(r, e);
            } else {
                appendToColumn(k, r, u);
                const int32_t re = findInRow(r, e);
                if (re < 0) throw ErrorException();
                rowCol[size_t(re)] = k;
                rowValue[size_t(re)] = u;
            }
            if (g != 0.0) shiftFiniteSides(rowLower[size_t(r)], rowUpper[size_t(r)], -are * g);
        }
        colLength[size_t(e)] = 0;
        unlinkColumn(e);
        cost[size_t(e)] = 0.0;
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
        keptList.push_back(k);
    }
    if (records.empty() || presolveStatus != 0) return chain;
    auto step = std::make_unique<DoubletonStep>();
    step->records = std::move(records);
    step->next = std::move(chain);
    chain = std::move(step);
    int32_t keptCount = int32_t(keptList.size());
    chain = dropTinyEntries(keptList.data(), keptCount, std::move(chain));
    int32_t fixedCount = int32_t(fixedList.size());
    if (fixedCount > 0)
        if (auto fixed = eliminateFixedColumns(fixedList.data(), fixedCount, chain)) chain = std::move(fixed);
    return chain;
}

void DoubletonStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    std::vector<double> w(static_cast<size_t>(s.origNumRows), 0.0);
    std::vector<int32_t> rows;
    for (size_t n = records.size(); n-- > 0;) {
        const DoubletonRecord& r = records[n];
        const int32_t k = r.keptColumn, e = r.eliminatedColumn, i = r.row;
        const double b = r.rhs, ak = r.keptValue, ae = r.eliminatedValue, sigma = s.objectiveSense;
        double qk = 0.0, qe = 0.0;
        for (size_t t = 0; t < r.keptQuadRows.size(); ++t) qk += s.colSolution[size_t(r.keptQuadRows[t])] * r.keptQuadValues[t];
        for (size_t t = 0; t < r.eliminatedQuadRows.size(); ++t)
            qe += s.colSolution[size_t(r.eliminatedQuadRows[t])] * r.eliminatedQuadValues[t];
        s.rowLower[size_t(i)] = s.rowUpper[size_t(i)] = b;
        s.colLower[size_t(k)] = r.keptLower;
        s.colUpper[size_t(k)] = r.keptUpper;
        s.cost[size_t(k)] = r.keptCost;
        s.cost[size_t(e)] = r.eliminatedCost;
        const double xk = s.colSolution[size_t(k)];
        s.colSolution[size_t(e)] = std::fabs(b - ak * xk) < 1e-12 ? 0.0 : (b - ak * xk) / ae;
        s.rowActivity[size_t(i)] = b;
        if (statuses) s.setRowStatus(i, 3);
        double Fe = (qe + s.cost[size_t(e)]) * sigma;
        double Jk = (qk + s.cost[size_t(k)]) * sigma;
        rows.clear();
        if (r.eliminatedLength != 0) {
            s.colLength[size_t(e)] = 0;
            for (int32_t q = 0; q < r.savedColumn.size(); ++q) {
                const int32_t row = r.savedColumn.rows[size_t(q)];
                const double are = r.savedColumn.values[size_t(q)];
                const double shift = are * b / ae;
                shiftFiniteSides(s.rowLower[size_t(row)], s.rowUpper[size_t(row)], shift);
                s.rowActivity[size_t(row)] += shift;
                s.pushColumnEntry(e, row, are);
                w[size_t(row)] = are * ak / ae;
                rows.push_back(row);
                Fe -= are * s.rowDual[size_t(row)];
            }
            s.pushColumnEntry(e, i, ae);
            w[size_t(i)] = ak;
            rows.push_back(i);
            Jk -= repairColumn(s, k, w, rows, 1e-15, i);
        } else {
            s.forEachSlot(k, [&](int32_t slot) {
                const double v = s.colValue[size_t(slot)];
                if (v == 0.0) return;
                const int32_t row = s.colRow[size_t(slot)];
                if (w[size_t(row)] == 0.0) rows.push_back(row);
                w[size_t(row)] = -(ae * v) / ak;
            });
            s.forEachSlot(k, [&](int32_t slot) { s.releaseSlot(slot); });
            s.colLength[size_t(k)] = 0;
            for (int32_t q = 0; q < r.savedColumn.size(); ++q) {
                const int32_t row = r.savedColumn.rows[size_t(q)];
                const double ark = r.savedColumn.values[size_t(q)];
                s.pushColumnEntry(k, row, ark);
                w[size_t(row)] += ark * ae / ak;
                rows.push_back(row);
                Jk -= ark * s.rowDual[size_t(row)];
            }
            s.pushColumnEntry(k, i, ak);
            w[size_t(i)] = ae;
            rows.push_back(i);
            s.colLength[size_t(e)] = 0;
            for (const int32_t row : rows) {
                const double v = w[size_t(row)];
                w[size_t(row)] = 0.0;
                if (std::fabs(v) < 1e-12) continue;
                s.pushColumnEntry(e, row, v);
                if (row == i) continue;
                const double shift = v * b / ae;
                shiftFiniteSides(s.rowLower[size_t(row)], s.rowUpper[size_t(row)], shift);
                s.rowActivity[size_t(row)] += shift;
                Fe -= v * s.rowDual[size_t(row)];
            }
        }
        if (!statuses) {
            s.rowDual[size_t(i)] = Fe / ae;
            s.reducedCost[size_t(e)] = 0.0;
            continue;
        }
        const double t = s.primalTolerance, delta = s.dualTolerance;
        const double dk = s.reducedCost[size_t(k)];
        const bool atLower = t > std::fabs(r.keptLower - xk) && dk >= -delta;
        const bool atUpper = t > std::fabs(r.keptUpper - xk) && dk <= delta;
        const bool keptBasic = s.statusOfColumn(k) == 1;
        // From an interior solution: the column whose bound carries the reduced cost better
        // keeps it, the other goes free (both inside: k stays free, as by status).
        bool keptFree = !keptBasic && !atLower && !atUpper;
        if (s.statusesFromValues) {
            const double yKeptFree = Jk / ak, yEliminatedFree = Fe / ae;
            const double keptFreeShortfall = s.dualShortfall(e, Fe - yKeptFree * ae);
            const double eliminatedFreeShortfall = s.dualShortfall(k, Jk - yEliminatedFree * ak);
            keptFree = keptFreeShortfall <= eliminatedFreeShortfall;
        }
        if (keptFree) {
            s.rowDual[size_t(i)] = Jk / ak;
            s.reducedCost[size_t(e)] = Fe - (Jk / ak) * ae;
            s.reducedCost[size_t(k)] = 0.0;
            s.setColumnStatus(k, 1);
            s.setColumnStatusFromValue(e);
        } else {
            if (!keptBasic) s.setColumnStatus(k, atLower ? 3 : 2);
            s.setColumnStatus(e, 1);
            s.rowDual[size_t(i)] = Fe / ae;
            s.reducedCost[size_t(k)] = Jk - (Fe / ae) * ak;
            s.reducedCost[size_t(e)] = 0.0;
        }
        s.setRowStatusFromActivity(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Tripleton equations

StepPtr LpPresolver::substituteTripletonEquations(StepPtr chain) {
    const std::vector<uint8_t> blocked = blockedRows(*this);
    const bool statuses = hasStatus();
    const double t = primalTolerance;
    std::vector<TripletonStep::TripletonRecord> records;
    std::vector<int32_t> tinyList;
    std::vector<uint8_t> listed(static_cast<size_t>(numCols), 0);
    for (int32_t a = 0; a < numActiveRows; ++a) {
        RunStop::count(2);
        const int32_t i = activeRows[size_t(a)];
        if (rowLength[size_t(i)] != 3 || std::fabs(rowUpper[size_t(i)] - rowLower[size_t(i)]) > 1e-11 || blocked[size_t(i)])
            continue;
        const double b = rowLower[size_t(i)];
        const int32_t start = rowStart[size_t(i)];
        int32_t cols[3];
        double vals[3];
        bool ok = true;
        for (int q = 0; q < 3; ++q) {
            cols[q] = rowCol[size_t(start + q)];
            vals[q] = rowValue[size_t(start + q)];
            if (isRemovedColumn(cols[q]) || touchesBlocked(*this, cols[q], blocked) || std::fabs(vals[q]) < 1e-10) ok = false;
        }
        if (!ok || cols[0] == cols[1] || cols[0] == cols[2] || cols[1] == cols[2]) continue;
        const int positive = (vals[0] > 0) + (vals[1] > 0) + (vals[2] > 0);
        if (positive == 0 || positive == 3) continue;
        int odd = 0;
        for (int q = 0; q < 3; ++q)
            if ((vals[q] > 0) == (positive == 1)) odd = q;
        const int first = odd == 0 ? 1 : 0, second = odd == 2 ? 1 : 2;
        const int32_t c = cols[odd], x1 = cols[first], x2 = cols[second];
        const double ac = vals[odd], a1 = vals[first], a2 = vals[second];
        bool anyFixed = false;
        for (const int32_t j : {x1, c, x2}) anyFixed = anyFixed || std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) < 1e-11;
        if (anyFixed || hasQuadratic(c) || isConeMember(c)) continue;
        const double L = -a1 / ac, M = -a2 / ac, P = b / ac;
        if (colLower[size_t(c)] > -1e30) {
            if (colLower[size_t(x1)] < -1e30 || colLower[size_t(x2)] < -1e30) continue;
            if (!(colLower[size_t(c)] - t <= L * colLower[size_t(x1)] + M * colLower[size_t(x2)] + P)) continue;
        }
        if (colUpper[size_t(c)] < 1e30) {
            if (colUpper[size_t(x1)] > 1e30 || colUpper[size_t(x2)] > 1e30) continue;
            if (!(L * colUpper[size_t(x1)] + M * colUpper[size_t(x2)] + P <= colUpper[size_t(c)] + t)) continue;
        }
        // Fill limit.
        const int32_t cb = colStart[size_t(c)], ce = cb + colLength[size_t(c)];
        bool singletonRow = false;
        for (int32_t p = cb; p < ce; ++p) {
            const int32_t r = colRow[size_t(p)];
            if (rowLength[size_t(r)] == 1) singletonRow = true;
            if (r != i) rowFlags[size_t(r)] |= LineFlag::Mark;
        }
        int32_t Y = 0;
        for (const int32_t j : {x1, x2}) {
            for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + colLength[size_t(j)]; ++p) {
                const int32_t r = colRow[size_t(p)];
                if (r != i && (rowFlags[size_t(r)] & LineFlag::Mark)) ++Y;
            }
        }
        for (int32_t p = cb; p < ce; ++p) rowFlags[size_t(colRow[size_t(p)])] &= uint8_t(~LineFlag::Mark);
        const int32_t n = colLength[size_t(c)];
        if (singletonRow || n - Y - 3 > 2 || (n == 1 && (colLength[size_t(x1)] == 1 || colLength[size_t(x2)] == 1)))
            continue;

        TripletonStep::TripletonRecord rec;
        rec.keptColumn1 = x1;
        rec.keptColumn2 = x2;
        rec.row = i;
        rec.eliminatedColumn = c;
        rec.eliminatedLower = colLower[size_t(c)];
        rec.eliminatedUpper = colUpper[size_t(c)];
        rec.eliminatedCost = cost[size_t(c)];
        rec.rowLower = rowLower[size_t(i)];
        rec.rowUpper = rowUpper[size_t(i)];
        rec.value1 = a1;
        rec.eliminatedValue = ac;
        rec.value2 = a2;
        rec.savedColumn = copyColumnWithout(colValue.data(), colRow.data(), n, cb, -1);
        cost[size_t(x1)] += L * cost[size_t(c)];
        cost[size_t(x2)] += M * cost[size_t(c)];
        objectiveShift += b * cost[size_t(c)] / ac;
        if (statuses && statusOfColumn(c) == 1 && statusOfRow(i) == 1) {
            if (statusOfColumn(x1) != 1) setColumnStatus(x1, 1);
            else setColumnStatus(x2, 1);
        }
        queueColumn(x1);
        queueColumn(x2);
        queueRowsOf(*this, c);
        queueRowsOf(*this, x1);
        queueRowsOf(*this, x2);

        // Substitute x_c = L x1 + M x2 + P into the other rows of c.
        for (int32_t q = 0; q < rec.savedColumn.size(); ++q) {
            const int32_t r = rec.savedColumn.rows[size_t(q)];
            if (r == i) continue;
            const double arc = rec.savedColumn.values[size_t(q)];
            if (P != 0.0) {
                shiftFiniteSides(rowLower[size_t(r)], rowUpper[size_t(r)], -P * arc);
                if (!rowActivity.empty()) rowActivity[size_t(r)] -= P * arc;
            }
            bool reused = false;
            for (int which = 0; which < 2; ++which) {
                const int32_t j = which == 0 ? x1 : x2;
                const double add = (which == 0 ? L : M) * arc;
                const int32_t pj = findInColumn(j, r);
                if (pj >= 0) {
                    const double v = colValue[size_t(pj)] + add;
                    colValue[size_t(pj)] = v;
                    const int32_t rj = findInRow(r, j);
                    if (rj >= 0) rowValue[size_t(rj)] = v;
                    continue;
                }
                appendToColumn(j, r, add);
                if (!reused) {
                    const int32_t rc = findInRow(r, c);
                    if (rc < 0) throw ErrorException();
                    rowCol[size_t(rc)] = j;
                    rowValue[size_t(rc)] = add;
                    reused = true;
                } else {
                    appendToRow(r, j, add);
                }
            }
            if (!reused) removeRowEntry(r, c);
        }
        colLength[size_t(c)] = 0;
        removeColumnEntry(x1, i);
        removeColumnEntry(x2, i);
        rowLength[size_t(i)] = 0;
        unlinkRow(i);
        unlinkColumn(c);
        cost[size_t(c)] = 0.0;
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
        for (const int32_t j : {x1, x2}) {
            if (listed[size_t(j)]) continue;
            listed[size_t(j)] = 1;
            tinyList.push_back(j);
        }
        records.push_back(std::move(rec));
    }
    if (records.empty()) return chain;
    auto step = std::make_unique<TripletonStep>();
    step->records = std::move(records);
    step->next = std::move(chain);
    chain = std::move(step);
    int32_t count = int32_t(tinyList.size());
    return dropTinyEntries(tinyList.data(), count, std::move(chain));
}

void TripletonStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    std::vector<double> w1(static_cast<size_t>(s.origNumRows), 0.0), w2(static_cast<size_t>(s.origNumRows), 0.0);
    std::vector<int32_t> rows;
    for (size_t n = records.size(); n-- > 0;) {
        const TripletonRecord& r = records[n];
        const int32_t i = r.row, c = r.eliminatedColumn, x1 = r.keptColumn1, x2 = r.keptColumn2;
        const double a1 = r.value1, ac = r.eliminatedValue, a2 = r.value2, sigma = s.objectiveSense;
        s.rowLower[size_t(i)] = r.rowLower;
        s.rowUpper[size_t(i)] = r.rowUpper;
        s.colLower[size_t(c)] = r.eliminatedLower;
        s.colUpper[size_t(c)] = r.eliminatedUpper;
        s.cost[size_t(c)] = r.eliminatedCost;
        s.cost[size_t(x1)] += a1 * r.eliminatedCost / ac;
        s.cost[size_t(x2)] += a2 * r.eliminatedCost / ac;
        s.colSolution[size_t(c)] =
            (r.rowLower - a1 * s.colSolution[size_t(x1)] - a2 * s.colSolution[size_t(x2)]) / ac;
        s.rowActivity[size_t(i)] = r.rowLower;
        if (statuses) s.setRowStatus(i, 3);
        double v = sigma * r.eliminatedCost;
        rows.clear();
        s.colLength[size_t(c)] = 0;
        for (int32_t q = 0; q < r.savedColumn.size(); ++q) {
            const int32_t row = r.savedColumn.rows[size_t(q)];
            const double arc = r.savedColumn.values[size_t(q)];
            s.pushColumnEntry(c, row, arc);
            if (row != i) {
                const double shift = arc * r.rowLower / ac;
                shiftFiniteSides(s.rowLower[size_t(row)], s.rowUpper[size_t(row)], shift);
                s.rowActivity[size_t(row)] += shift;
                v -= arc * s.rowDual[size_t(row)];
            }
            w1[size_t(row)] = arc * a1 / ac;
            w2[size_t(row)] = arc * a2 / ac;
            rows.push_back(row);
        }
        const double J1 = sigma * s.cost[size_t(x1)] - repairColumn(s, x1, w1, rows, 1e-15, i);
        const double J2 = sigma * s.cost[size_t(x2)] - repairColumn(s, x2, w2, rows, 1e-15, i);
        double& y = s.rowDual[size_t(i)];
        if (!statuses) {
            y = v / ac;
            s.reducedCost[size_t(c)] = 0.0;
            continue;
        }
        const double t = s.primalTolerance, delta = s.dualTolerance;
        const double x = s.colSolution[size_t(x1)], d1 = s.reducedCost[size_t(x1)];
        const uint8_t st1 = s.statusOfColumn(x1);
        bool settled = st1 == 1 || (t > std::fabs(s.colLower[size_t(x1)] - x) && d1 >= -delta) ||
                       (t > std::fabs(s.colUpper[size_t(x1)] - x) && d1 <= delta) ||
                       (st1 == 0 && std::fabs(d1) <= delta);
        if (s.statusesFromValues) {
            // From an interior solution: the row dual that leaves the three reduced costs
            // closest to complementary, with the eliminated column or a kept one free.
            auto shortfall = [&](double yy) {
                return std::max({s.dualShortfall(x1, J1 - yy * a1), s.dualShortfall(x2, J2 - yy * a2),
                                 s.dualShortfall(c, v - yy * ac)});
            };
            const double byEliminated = shortfall(v / ac), byFirst = shortfall(J1 / a1), bySecond = shortfall(J2 / a2);
            if (bySecond < byEliminated && bySecond < byFirst) {
                s.setColumnStatus(x2, 1);
                s.setColumnStatusFromValue(c);
                y = J2 / a2;
                s.reducedCost[size_t(x1)] = J1 - a1 * y;
                s.reducedCost[size_t(x2)] = 0.0;
                s.reducedCost[size_t(c)] = v - ac * y;
                s.setRowStatus(i, y > 0 ? 3 : 2);
                continue;
            }
            settled = byEliminated <= byFirst;
        }
        if (settled) {
            s.setColumnStatus(c, 1);
            y = v / ac;
            s.reducedCost[size_t(x1)] = J1 - y * a1;
            s.reducedCost[size_t(x2)] = J2 - a2 * y;
            s.reducedCost[size_t(c)] = 0.0;
        } else {
            s.setColumnStatus(x1, 1);
            s.setColumnStatusFromValue(c);
            y = J1 / a1;
            s.reducedCost[size_t(x1)] = 0.0;
            s.reducedCost[size_t(x2)] = J2 - a2 * y;
            s.reducedCost[size_t(c)] = v - ac * y;
        }
        s.setRowStatus(i, y > 0 ? 3 : 2);
    }
}

}  // namespace Tarvo
