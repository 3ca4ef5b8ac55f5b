// Doubleton equations of presolver C: an equality row G x_k + H x_e = b writes x_e through
// x_k; x_e's bounds move onto x_k, its cost into x_k's cost and the objective offset, its
// column is added to column k in both copies, and the row and column e leave. With the undo.
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "core/Exceptions.h"
#include "core/SortHelpers.h"
#include "presolve/LpPresolver.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

std::vector<uint8_t> LpPresolver::rowsWithQuadraticColumns() const {
    std::vector<uint8_t> marks;
    if (!isQuadratic()) return marks;
    marks.assign(size_t(numRows), 0);
    for (int32_t j = 0; j < numCols; ++j) {
        if (qpColLength[size_t(j)] <= 1) continue;
        for (int32_t e = colStart[size_t(j)]; e < colStart[size_t(j)] + colLength[size_t(j)]; ++e)
            marks[size_t(colRowIndex[size_t(e)])] = 1;
    }
    return marks;
}

bool LpPresolver::meetsMarkedRow(int32_t j, const std::vector<uint8_t>& marks) const {
    for (int32_t e = colStart[size_t(j)]; e < colStart[size_t(j)] + colLength[size_t(j)]; ++e)
        if (marks[size_t(colRowIndex[size_t(e)])]) return true;
    return false;
}

bool LpPresolver::mergeColumnInto(double multiplier, double constant, int32_t kept, int32_t eliminated) {
    const int32_t eLength = colLength[size_t(eliminated)];
    if (eLength == 0) return false;
    const int32_t kb = colStart[size_t(kept)], eb = colStart[size_t(eliminated)];
    sortIndicesWithValuesBy(colRowIndex.data() + kb, colRowIndex.data() + kb + colLength[size_t(kept)],
                            colValue.data() + kb, std::less<int32_t>());
    sortIndicesWithValuesBy(colRowIndex.data() + eb, colRowIndex.data() + eb + eLength, colValue.data() + eb,
                            std::less<int32_t>());
    // Column e's entries are copied first: making room in column k may move other columns.
    const std::vector<int32_t> eRows(colRowIndex.begin() + eb, colRowIndex.begin() + eb + eLength);
    const std::vector<double> eValues(colValue.begin() + eb, colValue.begin() + eb + eLength);
    const int32_t kLength = colLength[size_t(kept)];
    int32_t pointer = 0;  // offset in column k's sorted original entries
    for (int32_t t = 0; t < eLength; ++t) {
        const int32_t r = eRows[size_t(t)];
        const double a = eValues[size_t(t)];
        while (pointer < kLength && colRowIndex[size_t(colStart[size_t(kept)] + pointer)] < r) ++pointer;
        if (pointer < kLength && colRowIndex[size_t(colStart[size_t(kept)] + pointer)] == r) {
            const int32_t at = colStart[size_t(kept)] + pointer;
            colValue[size_t(at)] += multiplier * a;
            rowValue[size_t(findInRow(r, kept))] = colValue[size_t(at)];
            deleteRowEntry(r, eliminated);
        } else {
            if (expandMajorVector(columnStorage(), kept)) return true;
            const int32_t at = colStart[size_t(kept)] + colLength[size_t(kept)]++;
            colRowIndex[size_t(at)] = r;
            colValue[size_t(at)] = multiplier * a;
            const int32_t inRow = findInRow(r, eliminated);
            rowColIndex[size_t(inRow)] = kept;
            rowValue[size_t(inRow)] = multiplier * a;
        }
        if (constant != 0.0) shiftFiniteSides(rowLower[size_t(r)], rowUpper[size_t(r)], -a * constant);
    }
    return false;
}

PresolveActionPtr LpPresolver::substituteDoubletonEquations(const PresolveOptionsC& options, PresolveActionPtr head) {
    if (!options.enableDoubletons) return head;
    const double tol = feasibilityTolerance;
    // With a quadratic objective, rows that hold a column of several quadratic entries stay.
    const std::vector<uint8_t> excluded = rowsWithQuadraticColumns();
    auto touchesExcluded = [&](int32_t j) { return !excluded.empty() && meetsMarkedRow(j, excluded); };
    using Record = PresolveDoubletonAction0::Record;
    std::vector<Record> records;
    std::vector<int32_t> keptList, fixedList;
    for (const int32_t i : activeRows) {
        RunStop::count(1 + rowLength[size_t(i)]);
        if (rowLength[size_t(i)] != 2 || !(std::fabs(rowUpper[size_t(i)] - rowLower[size_t(i)]) <= 1e-11)) continue;
        const int32_t rb = rowStart[size_t(i)];
        const int32_t p = rowColIndex[size_t(rb)], q = rowColIndex[size_t(rb + 1)];
        if (colLength[size_t(p)] == 1 && colLength[size_t(q)] == 1) continue;
        if (hasQuadratic(p) && hasQuadratic(q)) continue;
        if (!(std::fabs(rowValue[size_t(rb)]) >= 1e-10) || !(std::fabs(rowValue[size_t(rb + 1)]) >= 1e-10)) continue;
        if (!(std::fabs(colUpper[size_t(p)] - colLower[size_t(p)]) >= 1e-11) ||
            !(std::fabs(colUpper[size_t(q)] - colLower[size_t(q)]) >= 1e-11))
            continue;
        if (touchesExcluded(p) || touchesExcluded(q)) continue;
        const double g = colValue[size_t(findInColumn(p, i))], f = colValue[size_t(findInColumn(q, i))];
        bool eliminateQ;
        if (hasQuadratic(p)) eliminateQ = true;
        else if (hasQuadratic(q)) eliminateQ = false;
        else eliminateQ = std::fabs(f) >= std::fabs(g);
        const int32_t k = eliminateQ ? p : q, e = eliminateQ ? q : p;
        const double G = eliminateQ ? g : f, H = eliminateQ ? f : g;
        bool singletonRow = false;
        for (int32_t t = colStart[size_t(e)]; t < colStart[size_t(e)] + colLength[size_t(e)] && !singletonRow; ++t)
            singletonRow = rowLength[size_t(colRowIndex[size_t(t)])] == 1;
        if (singletonRow) continue;

        const double b = rowLower[size_t(i)];
        Record record;
        record.keptLower = colLower[size_t(k)];
        record.keptUpper = colUpper[size_t(k)];
        record.keptCost = cost[size_t(k)];
        record.eliminatedCost = cost[size_t(e)];
        record.rhs = b;
        record.keptCoef = G;
        record.eliminatedCoef = H;
        record.otherEntries = copyLineWithout(colValue.data(), colRowIndex.data(), colLength[size_t(e)],
                                              colStart[size_t(e)], i);
        record.kept = k;
        record.eliminated = e;
        record.row = i;
        record.eliminatedCount = colLength[size_t(e)];

        // Bounds of x_k = (b - H x_e) / G from e's bounds.
        const double le = colLower[size_t(e)], ue = colUpper[size_t(e)];
        double P, Q;
        if (G * H < 0.0) {
            P = le <= -kStoreInfinity ? -kStoreInfinity : (b - H * le) / G;
            Q = ue >= kStoreInfinity ? kStoreInfinity : (b - H * ue) / G;
        } else {
            record.boundOrigin |= PresolveDoubletonAction0::kSameSign;
            Q = le <= -kStoreInfinity ? kStoreInfinity : (b - H * le) / G;
            P = ue >= kStoreInfinity ? -kStoreInfinity : (b - H * ue) / G;
        }
        cost[size_t(k)] -= G * cost[size_t(e)] / H;
        objectiveOffset += b * cost[size_t(e)] / H;
        double R = std::max(P, colLower[size_t(k)]), S = std::min(Q, colUpper[size_t(k)]);
        if (P > colLower[size_t(k)]) record.boundOrigin |= PresolveDoubletonAction0::kLowerFromEliminated;
        if (Q < colUpper[size_t(k)]) record.boundOrigin |= PresolveDoubletonAction0::kUpperFromEliminated;
        if (R > S) {
            if (R > S + tol) {
                status |= PresolveStatusC::PrimalInfeasible;
                return head;
            }
            const double V = std::floor(R + 0.5);
            if (std::fabs(V - R) < 2.0 * tol) R = S = V;
            else R = S;
        }
        colLower[size_t(k)] = R;
        colUpper[size_t(k)] = S;
        if (R == S) fixedList.push_back(k);
        queueColumn(k);
        for (const int32_t j : {e, k})
            for (int32_t t = colStart[size_t(j)]; t < colStart[size_t(j)] + colLength[size_t(j)]; ++t)
                queueRow(colRowIndex[size_t(t)]);
        deleteColumnEntry(k, i);
        deleteColumnEntry(e, i);
        rowLength[size_t(i)] = 0;
        unlinkRow(i);
        if (mergeColumnInto(-G / H, b / H, k, e)) throw NoMemoryException();
        colLength[size_t(e)] = 0;
        unlinkColumn(e);
        cost[size_t(e)] = 0.0;
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
        keptList.push_back(k);
        records.push_back(std::move(record));
    }
    if (records.empty() || status != 0) return head;
    head = std::make_shared<PresolveDoubletonAction0>(std::move(head), std::move(records));
    if (!keptList.empty()) {
        int32_t count = int32_t(keptList.size());
        keptList.resize(std::max<size_t>(keptList.size(), size_t(numCols)));
        head = dropTinyEntries(keptList.data(), count, std::move(head));
    }
    if (!fixedList.empty()) head = removeColumns(options, fixedList.data(), int32_t(fixedList.size()), std::move(head));
    return head;
}

PresolveDoubletonAction0::PresolveDoubletonAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveDoubletonAction0::undo(LpPostsolver& s) {
    for (size_t n = records.size(); n-- > 0;) {
        const Record& record = records[n];
        const int32_t i = record.row, k = record.kept, e = record.eliminated;
        const double b = record.rhs, G = record.keptCoef, H = record.eliminatedCoef;
        s.rowLower[size_t(i)] = s.rowUpper[size_t(i)] = b;
        s.colLower[size_t(k)] = record.keptLower;
        s.colUpper[size_t(k)] = record.keptUpper;
        s.cost[size_t(k)] = record.keptCost;
        s.cost[size_t(e)] = record.eliminatedCost;
        const double t = b - G * s.colPrimal[size_t(k)];
        s.colPrimal[size_t(e)] = std::fabs(t) < 1e-12 ? 0.0 : t / H;
        s.rowActivity[size_t(i)] = b;
        // The reduced cost of e without row i (e never has quadratic entries: a column with
        // them is always the kept one).
        double reduced = s.cost[size_t(e)];
        const LineCopy& other = record.otherEntries;
        for (int32_t q = 0; q < other.count; ++q) {
            const int32_t r = other.indices()[q];
            const double a = other.values()[q], shift = a * b / H;
            shiftFiniteSides(s.rowLower[size_t(r)], s.rowUpper[size_t(r)], shift);
            s.rowActivity[size_t(r)] += shift;
            reduced -= a * s.rowDual[size_t(r)];
        }
        const bool statuses = !s.colStatus.empty();
        const uint8_t st = statuses ? s.colCode(k) : uint8_t(1);
        const bool sameSign = record.boundOrigin & kSameSign;
        bool swapped = false;
        if (statuses) {
            s.setColCode(e, 1);
            if (st == 3 && (record.boundOrigin & kLowerFromEliminated)) {
                s.setColCode(k, 1);
                s.setColCode(e, sameSign ? 2 : 3);
                swapped = true;
            } else if (st == 2 && (record.boundOrigin & kUpperFromEliminated)) {
                s.setColCode(k, 1);
                s.setColCode(e, sameSign ? 3 : 2);
                swapped = true;
            }
        }
        if (swapped) {
            s.rowDual[size_t(i)] = s.reducedCost[size_t(k)] / G + reduced / H;
            s.reducedCost[size_t(e)] = -s.reducedCost[size_t(k)] * H / G;
            s.reducedCost[size_t(k)] = 0.0;
        } else {
            s.rowDual[size_t(i)] = reduced / H;
            s.reducedCost[size_t(e)] = 0.0;
        }
        if (statuses) s.setRowCode(i, s.rowDual[size_t(i)] > 0.0 ? 3 : 2);
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
