// Rows of presolver C that state the same hyperplane: equal and opposite rows (the opening
// pass), equal rows (the pass of every round) and parallel rows. Candidates come from a hash
// of every row and a sort of the hashes; neighbours are confirmed entry by entry, their
// ranges merged into one row and the other row removed. With the undo.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

namespace {

// Sorts the entries of every non-empty row by column, lists those rows in index order in
// rowScratch and their hashes (weight of the column times the value, or the weights alone)
// in rowScratchWide, sorted by hash. Returns the number of rows listed.
int32_t hashSortedRows(LpPresolver& s, bool withValues) {
    int32_t* list = s.rowScratch.data();
    double* hash = s.rowScratchWide.data();
    int32_t count = 0;
    for (int32_t i = 0; i < s.numRows; ++i) {
        const int32_t length = s.rowLength[size_t(i)];
        RunStop::count(1 + length);
        if (length == 0) continue;
        int32_t* first = s.rowColIndex.data() + s.rowStart[size_t(i)];
        sortIndicesWithValues(first, first + length, s.rowValue.data() + s.rowStart[size_t(i)]);
        list[count++] = i;
    }
    computeRowDotProducts(s.rowLength.data(), s.rowStart.data(), s.rowColIndex.data(),
                          withValues ? s.rowValue.data() : nullptr, s.randomWeights.data(), list, hash, count);
    sortValuesWithIndices(hash, hash + count, list);
    return count;
}

// True when rows p and q have the same columns (both sorted) and `match(vp, vq)` holds for
// every pair of values.
template <class Match>
bool sameColumns(const LpPresolver& s, int32_t p, int32_t q, Match match) {
    const int32_t length = s.rowLength[size_t(p)];
    if (s.rowLength[size_t(q)] != length) return false;
    const int32_t bp = s.rowStart[size_t(p)], bq = s.rowStart[size_t(q)];
    for (int32_t k = 0; k < length; ++k) {
        if (s.rowColIndex[size_t(bp + k)] != s.rowColIndex[size_t(bq + k)]) return false;
        if (!match(s.rowValue[size_t(bp + k)], s.rowValue[size_t(bq + k)])) return false;
    }
    return true;
}

// A row bound carried into another row's scale by the factor d: bounds of magnitude 1e20 or
// more stay infinite (their sign turns with d).
double scaledBound(double bound, double d) {
    if (std::fabs(bound) >= 1e20) return d < 0.0 ? -bound : bound;
    return bound * d;
}

}  // namespace

PresolveActionPtr LpPresolver::removeDuplicateRows(const PresolveOptionsC&, PresolveActionPtr head) {
    const int32_t count = hashSortedRows(*this, true);
    if (count == 0) return head;
    const double t = feasibilityTolerance;
    int32_t* list = rowScratch.data();
    const double* hash = rowScratchWide.data();
    int32_t* kept = rowScratch.data() + numRows;
    int32_t* removal = rowScratch.data() + 2 * size_t(numRows);
    std::fill(kept, kept + numRows, 1);
    int32_t removalCount = 0;
    std::vector<PresolveDupRowAction20::Record> records;
    auto remove = [&](int32_t removed, int32_t keptRow, int32_t code) {
        kept[removed] = 0;
        removal[removalCount++] = removed;
        records.push_back({removed, keptRow, code});
    };

    // Equal rows: a run of equal hashes merges into one row step by step.
    for (int32_t p = 1; p < count; ++p) {
        if (hash[p] != hash[p - 1]) continue;
        const int32_t o = list[p - 1], m = list[p];
        if (!sameColumns(*this, o, m, [](double a, double b) { return std::fabs(a - b) <= 1e-14; })) continue;
        const double lo = rowLower[size_t(o)], uo = rowUpper[size_t(o)];
        const double lm = rowLower[size_t(m)], um = rowUpper[size_t(m)];
        if (lo <= lm && uo >= um) {
            remove(o, m, -1);
        } else if (lo <= lm && uo < um && std::fabs(lo - lm) < 1e-12) {
            remove(m, o, -1);
            list[p] = o;
        } else if (lo < lm && uo < um) {
            if (uo < lm - t) {
                status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            if (uo > lm - 1e-13 - std::fabs(uo) * 1e-13) {
                rowUpper[size_t(m)] = uo;
                remove(o, m, 1);
            }
        } else if (lo > lm && uo <= um) {
            remove(m, o, -1);
            list[p] = o;
        } else {
            if (um < lo - t) {
                status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            if (um > lo - 1e-13 - std::fabs(um) * 1e-13) {
                rowLower[size_t(m)] = lo;
                remove(o, m, 0);
            }
        }
    }

    // Opposite rows: hashes of opposite sign from both ends of the sorted list.
    for (int32_t i = 0, k = count - 1; i < k;) {
        if (!kept[list[i]]) {
            ++i;
            continue;
        }
        if (!kept[list[k]]) {
            --k;
            continue;
        }
        const double Y = hash[i], Z = hash[k];
        if (std::fabs(Z + Y) >= 1e-14) {
            if (std::fabs(Z) > std::fabs(Y)) --k;
            else ++i;
            continue;
        }
        const int32_t m = list[i], r = list[k];
        ++i;
        --k;
        if (!sameColumns(*this, m, r, [](double a, double b) { return std::fabs(a + b) <= 1e-14; })) continue;
        // m x in [lm, um] is r x in [-um, -lm].
        const double lm = rowLower[size_t(m)], um = rowUpper[size_t(m)];
        const double lr = rowLower[size_t(r)], ur = rowUpper[size_t(r)];
        if (lr >= -um && ur <= -lm) {
            remove(m, r, -2);
        } else if (lr >= -um && ur > -lm && std::fabs(-um - lr) < 1e-12) {
            remove(r, m, -2);
        } else if (lr >= -um) {
            if (lr - t > -lm) {
                status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            if (-lm > lr - 1e-13 - std::fabs(lm) * 1e-13) {
                rowUpper[size_t(r)] = -lm;
                remove(m, r, 2);
            }
        } else if (ur >= -lm) {
            remove(r, m, -2);
        } else {
            if (ur < -um - t) {
                status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            if (ur > -um - 1e-13 - std::fabs(ur) * 1e-13) {
                rowLower[size_t(r)] = -um;
                remove(m, r, 3);
            }
        }
    }

    if (!records.empty()) head = std::make_shared<PresolveDupRowAction20>(std::move(head), std::move(records));
    if (removalCount > 0) head = removeRows(removal, removalCount, std::move(head));
    return head;
}

namespace {

// Equal (parallel = false) or parallel rows merged pairwise along the sorted hashes.
PresolveActionPtr mergeProportionalRows(LpPresolver& s, PresolveActionPtr head, bool parallel) {
    const int32_t count = hashSortedRows(s, !parallel);
    if (count == 0) return head;
    const double tol = s.feasibilityTolerance;
    int32_t* list = s.rowScratch.data();
    const double* hash = s.rowScratchWide.data();
    int32_t* removal = s.rowScratch.data() + s.numRows;
    int32_t removalCount = 0;
    std::vector<DupRowRecord> records;
    for (int32_t g = 1; g < count; ++g) {
        if (hash[g] != hash[g - 1]) continue;
        const int32_t P = list[g - 1], C = list[g];
        double D = 1.0;
        if (parallel) {
            if (s.rowLength[size_t(C)] < 2 || s.rowLength[size_t(P)] != s.rowLength[size_t(C)]) continue;
            D = s.rowValue[size_t(s.rowStart[size_t(P)])] / s.rowValue[size_t(s.rowStart[size_t(C)])];
            if (!std::isfinite(D) || D == 0.0) continue;
            if (!sameColumns(s, P, C, [D](double p, double c) { return std::fabs(D - p / c) <= 1e-14; })) continue;
        } else if (!sameColumns(s, P, C, [](double p, double c) { return std::fabs(p - c) <= 1e-14; })) {
            continue;
        }
        const double lP = s.rowLower[size_t(P)], uP = s.rowUpper[size_t(P)];
        // C's range in P's scale (P = D C).
        const double lC = D > 0.0 ? scaledBound(s.rowLower[size_t(C)], D) : scaledBound(s.rowUpper[size_t(C)], D);
        const double uC = D > 0.0 ? scaledBound(s.rowUpper[size_t(C)], D) : scaledBound(s.rowLower[size_t(C)], D);
        DupRowRecord record{P, C, -1, D};
        if (lC >= lP && uC <= uP) {
            // P contains C.
        } else if (lC >= lP && std::fabs(lP - lC) < 1e-12) {
            record = {C, P, -1, 1.0 / D};
        } else if (lC >= lP) {
            if (lC - tol > uP) {
                s.status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            if (uP <= lC - 1e-13 - 1e-13 * std::fabs(uP)) continue;
            // C's upper bound in P's scale becomes uP.
            const double bound = scaledBound(uP, 1.0 / D);
            if (D > 0.0) s.rowUpper[size_t(C)] = bound, record.code = 1;
            else s.rowLower[size_t(C)] = bound, record.code = 0;
        } else if (uC >= uP) {
            record = {C, P, -1, 1.0 / D};
        } else {
            if (uC < lP - tol) {
                s.status |= PresolveStatusC::PrimalInfeasible;
                break;
            }
            const double X = parallel ? lP : uC;
            if (uC <= lP - (1e-13 + 1e-13 * std::fabs(X))) continue;
            // C's lower bound in P's scale becomes lP.
            const double bound = scaledBound(lP, 1.0 / D);
            if (D > 0.0) s.rowLower[size_t(C)] = bound, record.code = 0;
            else s.rowUpper[size_t(C)] = bound, record.code = 1;
        }
        // The kept row takes position g, to be compared with the next one.
        if (record.kept == P) std::swap(list[g - 1], list[g]);
        removal[removalCount++] = record.removed;
        records.push_back(record);
    }
    if (!records.empty()) {
        if (parallel) head = std::make_shared<PresolveDupRowFullAction0>(std::move(head), std::move(records));
        else head = std::make_shared<PresolveDupRowValueAction0>(std::move(head), std::move(records));
    }
    if (removalCount > 0) head = s.removeRows(removal, removalCount, std::move(head));
    return head;
}

}  // namespace

PresolveActionPtr LpPresolver::removeDuplicateRowsFull(const PresolveOptionsC&, PresolveActionPtr head) {
    return mergeProportionalRows(*this, std::move(head), false);
}

PresolveActionPtr LpPresolver::removeParallelRows(const PresolveOptionsC&, PresolveActionPtr head) {
    return mergeProportionalRows(*this, std::move(head), true);
}

void undoRowPairs(const std::vector<DupRowRecord>& records, LpPostsolver& s) {
    for (size_t k = records.size(); k-- > 0;) {
        const DupRowRecord& r = records[k];
        if (r.code == 0 || r.code == 1) {
            // The kept row took the removed row's bound: when it sits on that bound, the dual
            // belongs to the removed row.
            const uint8_t keptOn = r.code == 1 ? 2 : 3, other = r.code == 1 ? 3 : 2;
            if (s.rowCode(r.kept) == keptOn) {
                s.rowDual[size_t(r.removed)] = s.rowDual[size_t(r.kept)] / r.ratio;
                s.rowDual[size_t(r.kept)] = 0.0;
                s.setRowCode(r.kept, 1);
                s.setRowCode(r.removed, r.ratio > 0.0 ? keptOn : other);
            } else {
                s.rowDual[size_t(r.removed)] = 0.0;
                s.setRowCode(r.removed, 1);
            }
        }
        s.rowActivity[size_t(r.removed)] = s.rowActivity[size_t(r.kept)] * r.ratio;
    }
}

PresolveDupRowAction20::PresolveDupRowAction20(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveDupRowAction20::undo(LpPostsolver& s) {
    // Opposite rows are pairs of ratio -1: codes -2, 2 and 3 are -1, 1 and 0 of that ratio.
    std::vector<DupRowRecord> pairs;
    pairs.reserve(records.size());
    for (const Record& r : records) {
        const bool opposite = r.code == -2 || r.code >= 2;
        const int32_t code = r.code == -2 ? -1 : r.code == 2 ? 1 : r.code == 3 ? 0 : r.code;
        pairs.push_back({r.removed, r.kept, code, opposite ? -1.0 : 1.0});
    }
    undoRowPairs(pairs, s);
}

PresolveDupRowValueAction0::PresolveDupRowValueAction0(PresolveActionPtr previous, std::vector<DupRowRecord> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

PresolveDupRowFullAction0::PresolveDupRowFullAction0(PresolveActionPtr previous, std::vector<DupRowRecord> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

}  // namespace Tarvo018
}  // namespace Tarvo
