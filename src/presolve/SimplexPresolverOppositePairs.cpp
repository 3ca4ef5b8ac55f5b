// Merging of opposite column pairs tied together by zero rows of four unit entries, and
// its undo.
#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

using Merge = OppositePairMergeAction::OppositePairMerge;

constexpr double kCancel = 1e-11;

// A + added with cancellation: the sum counts as 0 when it is within the rounding of added.
double addWithCancellation(double sum, double added) {
    const double s = sum + added;
    return std::fabs(added) * 1e-13 + kCancel > std::fabs(s) ? 0.0 : s;
}

}  // namespace

// Applies the records [first, end) to the row-wise copy: in every row that holds a merged
// column, its value moves to the column it merged into. A row never grows.
// `touched` lists the rows of their entries once (flag set in `listed`); both are emptied.
static void applyPairMergesToRows(SimplexPresolver& s, const std::vector<Merge>& records, size_t first, size_t end,
                                  std::vector<int32_t>& touched, std::vector<uint8_t>& listed) {
    // Records by row.
    std::vector<int32_t> start(touched.size() + 1, 0), slot(size_t(s.numRows), -1);
    for (size_t k = 0; k < touched.size(); ++k) slot[size_t(touched[k])] = int32_t(k);
    const auto forEachRow = [&](const Merge& rec, auto&& f) {
        for (const LineCopy* copy : {&rec.minusEntries, &rec.plusEntries})
            for (int32_t k = 0; k < copy->count; ++k) f(copy->indices()[k]);
    };
    for (size_t r = first; r < end; ++r) forEachRow(records[r], [&](int32_t i) { ++start[size_t(slot[size_t(i)]) + 1]; });
    for (size_t k = 0; k < touched.size(); ++k) start[k + 1] += start[k];
    std::vector<int32_t> fill(start.begin(), start.end() - 1), bucket(size_t(start.back()));
    for (size_t r = first; r < end; ++r)
        forEachRow(records[r], [&](int32_t i) { bucket[size_t(fill[size_t(slot[size_t(i)])]++)] = int32_t(r); });

    std::vector<double> value(size_t(s.numCols), 0.0);
    std::vector<uint8_t> present(size_t(s.numCols), 0);
    std::vector<int32_t> columns;
    for (size_t k = 0; k < touched.size(); ++k) {
        const int32_t i = touched[k];
        const int32_t begin = s.rowStart[size_t(i)], length = s.rowLength[size_t(i)];
        if (length == 0) continue;  // emptied meanwhile
        columns.clear();
        for (int32_t q = begin; q < begin + length; ++q) {
            const int32_t c = s.rowColIndex[size_t(q)];
            columns.push_back(c);
            present[size_t(c)] = 1;
            value[size_t(c)] = s.rowValue[size_t(q)];
        }
        const auto move = [&](int32_t from, int32_t to) {
            if (!present[size_t(from)]) return;
            const double v = value[size_t(from)];
            value[size_t(from)] = 0.0;
            if (present[size_t(to)]) {
                value[size_t(to)] = addWithCancellation(value[size_t(to)], v);
            } else {
                present[size_t(to)] = 1;
                value[size_t(to)] = v;
                columns.push_back(to);
            }
        };
        int32_t last = -1;
        for (int32_t b = start[k]; b < start[k + 1]; ++b) {
            const int32_t r = bucket[size_t(b)];
            if (r == last) continue;  // a record lists a row once per column it holds there
            last = r;
            move(records[size_t(r)].minusColumn, records[size_t(r)].minusTarget);
            move(records[size_t(r)].plusColumn, records[size_t(r)].plusTarget);
        }
        int32_t kept = 0;
        for (int32_t c : columns) {
            if (std::fabs(value[size_t(c)]) > kCancel) {
                s.rowColIndex[size_t(begin + kept)] = c;
                s.rowValue[size_t(begin + kept)] = value[size_t(c)];
                ++kept;
            }
            present[size_t(c)] = 0;
            value[size_t(c)] = 0.0;
        }
        s.rowLength[size_t(i)] = kept;
        if (kept == 0) unlinkVector(s.rowLink.data(), i);
        s.queueRow(i);
    }
    for (int32_t i : touched) listed[size_t(i)] = 0;
    touched.clear();
}

PresolveActionPtr SimplexPresolver::mergeOppositePairs(PresolveSettings& settings, PresolveActionPtr previous) {
    if (!settings.enableOppositePairMerge) return previous;
    const auto bothSides = [&](int32_t i) { return rowHasFiniteLower(i) && rowHasFiniteUpper(i); };
    const auto zeroLink = [&](int32_t i) {
        return rowLength[size_t(i)] == 4 && std::fabs(rowLower[size_t(i)]) < 1e-11 &&
               std::fabs(rowUpper[size_t(i)]) < 1e-11;
    };
    // Candidates: hashes over the two-sided rows of columns that have a link.
    std::vector<double> hashes;
    std::vector<int32_t> candidates;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (cost[size_t(j)] < 0.0 || !hasFiniteLower[size_t(j)] || colLength[size_t(j)] < 1 ||
            colUpper[size_t(j)] - colLower[size_t(j)] < 1e-11)
            continue;
        double hash = 0.0;
        bool rejected = false, linked = false;
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + colLength[size_t(j)] && !rejected; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const double a = colValue[size_t(p)];
            if (bothSides(i)) {
                hash += a * randomWeight[size_t(i)];
                linked = linked || zeroLink(i);
            } else if (!settings.oppositePairsAcrossOneSidedRows) {
                rejected = true;
            } else if (rowHasFiniteLower(i)) {
                rejected = a > 0.0;
            } else if (rowHasFiniteUpper(i)) {
                rejected = a < 0.0;
            }
        }
        if (rejected || !linked) continue;
        hashes.push_back(hash);
        candidates.push_back(j);
    }
    if (candidates.size() < 2) return previous;
    sortValuesWithIndices(hashes.data(), hashes.data() + hashes.size(), candidates.data());

    // Pairing from both ends of the sorted hashes.
    std::vector<int32_t> partner(size_t(numCols), -1);
    std::vector<std::pair<int32_t, int32_t>> found;
    std::vector<double> valueOfRow(size_t(numRows), 0.0);
    std::vector<uint8_t> marked(size_t(numRows), 0);
    const auto opposite = [&](int32_t A, int32_t B) {
        if (colLength[size_t(A)] != colLength[size_t(B)]) return false;
        const int32_t aBegin = colStart[size_t(A)], aEnd = aBegin + colLength[size_t(A)];
        for (int32_t p = aBegin; p < aEnd; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            if (bothSides(i)) {
                marked[size_t(i)] = 1;
                valueOfRow[size_t(i)] = colValue[size_t(p)];
            }
        }
        bool ok = true;
        for (int32_t p = colStart[size_t(B)]; p < colStart[size_t(B)] + colLength[size_t(B)] && ok; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const double b = colValue[size_t(p)];
            if (bothSides(i))
                ok = marked[size_t(i)] && std::fabs(b + valueOfRow[size_t(i)]) <= 1e-13 * std::fabs(b) + 1e-11;
        }
        for (int32_t p = aBegin; p < aEnd; ++p) marked[size_t(colRowIndex[size_t(p)])] = 0;
        return ok;
    };
    for (size_t lo = 0, hi = hashes.size() - 1; lo < hi;) {
        const double s = hashes[lo], t = hashes[hi];
        if (std::fabs(s + t) < 1e-13 * std::fabs(s) + 1e-13) {
            const int32_t A = candidates[lo], B = candidates[hi];
            if (opposite(A, B)) {
                partner[size_t(A)] = B;
                partner[size_t(B)] = A;
                found.emplace_back(A, B);
            }
            ++lo;
            --hi;
        } else if (std::fabs(s) < std::fabs(t)) {
            --hi;
        } else {
            ++lo;
        }
    }
    if (found.empty()) return previous;

    std::vector<Merge> records;
    size_t applied = 0;  // records [0, applied) are in the row-wise copy
    std::vector<int32_t> touched;
    std::vector<uint8_t> listed(size_t(numRows), 0);
    int64_t pendingEntries = 0;
    std::vector<uint8_t> inUse(size_t(numCols), 0);
    const auto flushRows = [&] {
        applyPairMergesToRows(*this, records, applied, records.size(), touched, listed);
        applied = records.size();
        pendingEntries = 0;
    };
    std::vector<double> work(size_t(numRows), 0.0);
    std::vector<int32_t> list;
    for (const auto& [A, B] : found) {
        if (inUse[size_t(A)] || inUse[size_t(B)]) continue;
        inUse[size_t(A)] = inUse[size_t(B)] = 1;
        const size_t chainFirst = records.size();
        std::deque<std::pair<int32_t, int32_t>> queue{{A, B}};
        while (!queue.empty()) {
            const auto [v, w] = queue.front();
            queue.pop_front();
            for (int32_t p = colStart[size_t(w)]; p < colStart[size_t(w)] + colLength[size_t(w)]; ++p) {
                const int32_t R = colRowIndex[size_t(p)];
                if (!zeroLink(R)) continue;
                int32_t J = -1, I = -1, O = -1, P = -1;
                bool passed = false;
                for (int32_t q = rowStart[size_t(R)]; q < rowStart[size_t(R)] + 4 && !passed; ++q) {
                    const int32_t c = rowColIndex[size_t(q)];
                    const double a = rowValue[size_t(q)];
                    if (a != 1.0 && a != -1.0) continue;
                    const bool own = c == v || c == w;
                    if (!own && (partner[size_t(c)] < 0 || inUse[size_t(c)])) passed = true;
                    else if (a == 1.0) (own ? J : O) = c;
                    else (own ? I : P) = c;
                }
                if (passed || J < 0 || I < 0 || O < 0 || P < 0 || partner[size_t(O)] != P) continue;
                if (!(cost[size_t(J)] + cost[size_t(P)] >= 0.0 || cost[size_t(I)] + cost[size_t(O)] >= 0.0)) continue;
                if (std::fabs(colLower[size_t(O)] - colLower[size_t(I)]) >= 1e-11 ||
                    std::fabs(colLower[size_t(P)] - colLower[size_t(J)]) >= 1e-11)
                    continue;
                const auto sameUpper = [&](int32_t x, int32_t y) {
                    if (hasFiniteUpper[size_t(x)] != hasFiniteUpper[size_t(y)]) return false;
                    return !hasFiniteUpper[size_t(x)] || std::fabs(colUpper[size_t(x)] - colUpper[size_t(y)]) < 1e-11;
                };
                if (!sameUpper(P, J) || !sameUpper(O, I)) continue;

                const int64_t extra = int64_t(colLength[size_t(P)] - 1) + (colLength[size_t(O)] - 1);
                if (pendingEntries + extra > workCapacity && applied < records.size()) flushRows();
                Merge rec;
                rec.minusCost = cost[size_t(P)];
                rec.plusCost = cost[size_t(O)];
                rec.minusEntries = copyLineWithout(colValue.data(), colRowIndex.data(), colLength[size_t(P)],
                                                   colStart[size_t(P)], R);
                rec.plusEntries = copyLineWithout(colValue.data(), colRowIndex.data(), colLength[size_t(O)],
                                                  colStart[size_t(O)], R);
                rec.minusColumn = P;
                rec.plusColumn = O;
                rec.minusTarget = J == v ? A : B;
                rec.plusTarget = J == v ? B : A;
                rec.linkRow = R;
                rec.minusLength = colLength[size_t(P)];
                rec.plusLength = colLength[size_t(O)];
                cost[size_t(rec.minusTarget)] += cost[size_t(P)];
                cost[size_t(rec.plusTarget)] += cost[size_t(O)];
                inUse[size_t(P)] = inUse[size_t(O)] = 1;
                rowLength[size_t(R)] = 0;
                unlinkVector(rowLink.data(), R);
                for (const LineCopy* copy : {&rec.minusEntries, &rec.plusEntries}) {
                    for (int32_t k = 0; k < copy->count; ++k) {
                        const int32_t i = copy->indices()[k];
                        if (!listed[size_t(i)]) {
                            listed[size_t(i)] = 1;
                            touched.push_back(i);
                        }
                    }
                    pendingEntries += copy->count;
                }
                records.push_back(std::move(rec));
                if (J == v) queue.emplace_back(P, O);
                else queue.emplace_back(O, P);
            }
        }
        inUse[size_t(A)] = inUse[size_t(B)] = 0;
        if (records.size() == chainFirst) continue;

        // Rebuild B's column and then A's with the entries of the columns merged into them.
        for (const int32_t target : {B, A}) {
            list.clear();
            for (int32_t p = colStart[size_t(target)]; p < colStart[size_t(target)] + colLength[size_t(target)]; ++p) {
                const int32_t i = colRowIndex[size_t(p)];
                if (rowLength[size_t(i)] == 0) continue;
                marked[size_t(i)] = 1;
                work[size_t(i)] = colValue[size_t(p)];
                list.push_back(i);
            }
            for (size_t r = chainFirst; r < records.size(); ++r) {
                Merge& rec = records[r];
                if (target == B) {
                    for (const int32_t c : {rec.minusColumn, rec.plusColumn}) {
                        colLower[size_t(c)] = colUpper[size_t(c)] = cost[size_t(c)] = 0.0;
                        colLength[size_t(c)] = 0;
                        unlinkVector(colLink.data(), c);
                    }
                }
                const LineCopy* copy = rec.minusTarget == target ? &rec.minusEntries
                                       : rec.plusTarget == target ? &rec.plusEntries
                                                                  : nullptr;
                if (!copy) continue;
                for (int32_t k = 0; k < copy->count; ++k) {
                    const int32_t i = copy->indices()[k];
                    if (rowLength[size_t(i)] == 0) continue;
                    const double a = copy->values()[k];
                    if (marked[size_t(i)]) {
                        work[size_t(i)] = addWithCancellation(work[size_t(i)], a);
                    } else {
                        marked[size_t(i)] = 1;
                        work[size_t(i)] = a;
                        list.push_back(i);
                    }
                }
            }
            int32_t kept = 0;
            for (int32_t i : list) {
                if (std::fabs(work[size_t(i)]) > kCancel) list[size_t(kept++)] = i;
                else marked[size_t(i)] = 0;
            }
            list.resize(size_t(kept));
            const int32_t had = colLength[size_t(target)];
            if (kept > had && reserveLineSpace(colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(),
                                               colLink.data(), numCols, target, kept - had)) {
                for (int32_t i : list) marked[size_t(i)] = 0;
                throw NoMemoryException();
            }
            const int32_t begin = colStart[size_t(target)];
            for (int32_t k = 0; k < kept; ++k) {
                const int32_t i = list[size_t(k)];
                colRowIndex[size_t(begin + k)] = i;
                colValue[size_t(begin + k)] = work[size_t(i)];
                marked[size_t(i)] = 0;
            }
            colLength[size_t(target)] = kept;
            if (kept == 0) unlinkVector(colLink.data(), target);
            queueColumn(target);
        }
        if (cost[size_t(A)] < 1e-10 && cost[size_t(B)] < 1e-10) {
            cost[size_t(A)] += 0.01 * boundTol;
            cost[size_t(B)] += 0.01 * boundTol;
        }
    }
    if (records.empty()) return previous;
    flushRows();
    settings.enableDependentRows = 1;
    return std::make_shared<OppositePairMergeAction>(std::move(previous), std::move(records));
}

void OppositePairMergeAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    std::vector<double>& x = w.colPrimal;
    std::vector<double>& d = w.reducedCost;
    std::vector<double>& y = w.rowDual;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const Merge& rec = *it;
        const size_t P = size_t(rec.minusColumn), TP = size_t(rec.minusTarget), O = size_t(rec.plusColumn),
                     TO = size_t(rec.plusTarget), R = size_t(rec.linkRow);
        x[P] = x[TP];
        x[O] = x[TO];
        w.colLower[P] = w.colLower[TP];
        w.colUpper[P] = w.colUpper[TP];
        w.colLower[O] = w.colLower[TO];
        w.colUpper[O] = w.colUpper[TO];
        w.cost[P] = rec.minusCost;
        w.cost[O] = rec.plusCost;
        w.cost[TP] -= rec.minusCost;
        w.cost[TO] -= rec.plusCost;
        const auto priced = [&](double c, const LineCopy& copy) {
            for (int32_t k = 0; k < copy.count; ++k) c -= y[size_t(copy.indices()[k])] * copy.values()[k];
            return c;
        };
        const double hP = priced(rec.minusCost, rec.minusEntries), hO = priced(rec.plusCost, rec.plusEntries);
        const double l = d[TP] - hP, m = d[TO] - hO;
        double yR = 0.0;
        bool rowBasic = false;
        if (colBasis) {
            const auto set = [&](size_t j, uint8_t code) { setBasisBits(colBasis[j], code); };
            const uint8_t sTP = basisBits(colBasis[TP]), sTO = basisBits(colBasis[TO]);
            const bool tpKnown = sTP >= 1 && sTP <= 3, toKnown = sTO >= 1 && sTO <= 3;
            if (sTP == 3 && sTO == 3) {
                set(P, 3);
                set(O, 3);
                if (hO < 0.0 || l < 0.0) {
                    yR = std::min(hO, l);
                    if (hO < l) set(O, 1);
                    else set(TP, 1);
                } else if (hP < 0.0 || m < 0.0) {
                    if (hP < m) {
                        yR = -hP;
                        set(P, 1);
                    } else {
                        yR = -m;
                        set(TO, 1);
                    }
                } else {
                    rowBasic = true;
                }
            } else if (sTP == 3 && sTO == 1) {
                set(P, 3);
                set(O, 1);
                yR = hO;
            } else if (sTP == 3 && sTO == 2) {
                set(P, 3);
                set(O, 2);
                if (m > 0.0) {
                    yR = -m;
                    set(TO, 1);
                } else if (hO > 0.0) {
                    yR = hO;
                    set(O, 1);
                } else {
                    rowBasic = true;
                }
            } else if (sTP == 1 && sTO == 3) {
                set(P, 1);
                set(O, 3);
                yR = -hP;
            } else if (sTP == 1 && (sTO == 1 || sTO == 2)) {
                // TP basic: P is the one more basic variable, O follows TO.
                set(P, 1);
                if (sTO == 2) set(O, 2);
                yR = -hP;
            } else if (sTP == 2 && (sTO == 1 || sTO == 2)) {
                set(P, 2);
                set(O, 1);
                yR = hO;
            } else if (sTP == 2 && sTO == 3) {
                set(P, 2);
                set(O, 3);
                if (l > 0.0) {
                    yR = l;
                    set(TP, 1);
                } else if (hP > 0.0) {
                    yR = -hP;
                    set(P, 1);
                } else {
                    rowBasic = true;
                }
            } else if (tpKnown && !toKnown) {
                set(P, sTP);
            }
        } else {
            const double tol = w.dualTol;
            if (d[TP] < -tol) {
                yR = l < -tol ? l : -hP;
            } else if (d[TO] < -tol) {
                yR = m < -tol ? -m : hO;
            } else {
                const double q = std::min({l, hO, 0.0});
                yR = q <= hP && q <= m ? q : -std::min(hP, m);
            }
        }
        y[R] = yR;
        if (rowBasis) setBasisBits(rowBasis[R], rowBasic ? 1 : (yR > 0.0 ? 3 : 2));
        d[TP] = l - yR;
        d[TO] = m + yR;
        d[P] = hP + yR;
        d[O] = hO - yR;
    }
}

}  // namespace Tarvo
