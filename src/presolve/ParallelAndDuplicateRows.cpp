// Rows that repeat another row: proportional rows, equal rows and negated rows. Rows are
// hashed with random column weights and compared with their neighbours in hash order.
#include <cmath>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

namespace {

// Candidate rows (with entries, not removed) with their entries sorted by column, and their
// hashes sorted ascending with the row list alongside.
struct HashedRows {
    std::vector<int32_t> list;
    std::vector<double> hash;
};

HashedRows hashRows(LpPresolver& s, bool withValues) {
    HashedRows h;
    for (int32_t i = 0; i < s.numRows; ++i) {
        RunStop::count(1 + s.rowLength[size_t(i)]);
        if (s.rowLength[size_t(i)] <= 0 || s.isRemovedRow(i)) continue;
        const int32_t begin = s.rowStart[size_t(i)];
        sortIndicesWithValues(s.rowCol.data() + begin, s.rowCol.data() + begin + s.rowLength[size_t(i)],
                              s.rowValue.data() + begin);
        h.list.push_back(i);
    }
    std::vector<double> local;
    const double* weights = s.randomWeights.data();
    if (s.randomWeights.size() < size_t(s.numCols)) {
        local.resize(size_t(s.numCols));
        fillRandomWeights(local.data(), s.numCols);
        weights = local.data();
    }
    h.hash.resize(h.list.size());
    computeRowDotProducts(s.rowLength.data(), s.rowStart.data(), s.rowCol.data(),
                          withValues ? s.rowValue.data() : nullptr, weights, h.list.data(), h.hash.data(),
                          int32_t(h.list.size()));
    if (!h.list.empty()) sortValuesWithIndices(h.hash.data(), h.hash.data() + h.hash.size(), h.list.data());
    return h;
}

bool sameColumns(const LpPresolver& s, int32_t p, int32_t q) {
    const int32_t n = s.rowLength[size_t(p)];
    if (s.rowLength[size_t(q)] != n) return false;
    const int32_t* a = s.rowCol.data() + s.rowStart[size_t(p)];
    const int32_t* b = s.rowCol.data() + s.rowStart[size_t(q)];
    for (int32_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Moves the dual of kept row k to removed row r when k sits at the bound that r gave it.
void moveBoundDual(LpPresolver& s, int32_t r, int32_t k, uint8_t keptAt, double factor, uint8_t removedAt) {
    if (s.statusOfRow(k) == keptAt) {
        s.rowDual[size_t(r)] = s.rowDual[size_t(k)] * factor;
        s.rowDual[size_t(k)] = 0.0;
        s.setRowStatus(k, 1);
        s.setRowStatus(r, removedAt);
    } else {
        s.rowDual[size_t(r)] = 0.0;
        s.setRowStatus(r, 1);
    }
}

}  // namespace

StepPtr LpPresolver::removeParallelRows(StepPtr chain) {
    if (int32_t(options) < 2) return chain;
    HashedRows h = hashRows(*this, false);
    const double e = tinyTolerance;
    const bool tighten = options & PresolveOption::Tighten;
    const bool keepGoing = options & PresolveOption::KeepGoing;
    auto step = std::make_unique<ParallelRowsStep>();
    std::vector<int32_t> removal;
    for (size_t m = 1; m < h.list.size(); ++m) {
        RunStop::count(1 + rowLength[size_t(h.list[m])]);
        const int32_t q = h.list[m], p = h.list[m - 1];
        if (h.hash[m] != h.hash[m - 1]) continue;
        if (rowLength[size_t(q)] <= 1 || !sameColumns(*this, p, q)) continue;
        const double* ap = rowValue.data() + rowStart[size_t(p)];
        const double* aq = rowValue.data() + rowStart[size_t(q)];
        const double w = ap[0] / aq[0];
        if (w == 0.0) continue;
        bool parallel = true;
        for (int32_t k = 0; k < rowLength[size_t(q)] && parallel; ++k)
            parallel = std::fabs(w - ap[k] / aq[k]) <= 1e-14;
        if (!parallel) continue;

        const double F = rowLower[size_t(p)], G = rowUpper[size_t(p)];
        const double H = rowLower[size_t(q)], I = rowUpper[size_t(q)];
        // q's bounds in p's scale, p's bounds in q's scale.
        double Hs, Is, Lq, Uq;
        if (w >= 0) {
            Hs = H <= -1e20 ? H : H * w;
            Is = I >= 1e20 ? I : I * w;
            Lq = F <= -1e20 ? F : F / w;
            Uq = G >= 1e20 ? G : G / w;
        } else {
            Hs = I >= 1e20 ? -I : I * w;
            Is = H <= -1e20 ? -H : H * w;
            Uq = F <= -1e20 ? -F : F / w;
            Lq = G >= 1e20 ? -G : G / w;
        }
        int32_t removed = -1, kept = -1, side = -1;
        double ratio = w;
        bool infeasible = false;
        if (F <= Hs && G >= Is) {
            removed = p, kept = q;
        } else if (F <= Hs && std::fabs(F - Hs) < 1e-12) {
            removed = q, kept = p, ratio = 1.0 / w;
        } else if (F <= Hs) {
            if (!keepGoing && Hs - e > G) infeasible = true;
            else if (tighten) {
                if (w > 0) rowUpper[size_t(q)] = Uq, side = 1;
                else rowLower[size_t(q)] = Lq, side = 0;
                removed = p, kept = q;
            }
        } else if (G <= Is) {
            removed = q, kept = p, ratio = 1.0 / w;
        } else {
            if (!keepGoing && F - e > Is) infeasible = true;
            else if (tighten) {
                if (w > 0) rowLower[size_t(q)] = Lq, side = 0;
                else rowUpper[size_t(q)] = Uq, side = 1;
                removed = p, kept = q;
            }
        }
        if (infeasible) {
            presolveStatus |= 1;
            break;
        }
        if (removed < 0) continue;
        step->records.push_back({removed, kept, side, ratio});
        removal.push_back(removed);
    }
    if (!step->records.empty()) {
        step->next = std::move(chain);
        chain = std::move(step);
    }
    if (!removal.empty()) chain = removeRows(removal.data(), int32_t(removal.size()), std::move(chain));
    return chain;
}

void ParallelRowsStep::undo(LpPresolver& s) {
    for (size_t k = records.size(); k-- > 0;) {
        const ParallelRowRecord& rec = records[k];
        const int32_t r = rec.removedRow, kept = rec.keptRow;
        const double w = rec.ratio;
        if (rec.tightenedSide == 1) moveBoundDual(s, r, kept, 2, 1.0 / w, w > 0 ? 2 : 3);
        else if (rec.tightenedSide == 0) moveBoundDual(s, r, kept, 3, 1.0 / w, w > 0 ? 3 : 2);
        s.rowActivity[size_t(r)] = w * s.rowActivity[size_t(kept)];
    }
}

StepPtr LpPresolver::removeDuplicateRows(StepPtr chain) { return removeDuplicateRowsImpl(std::move(chain), true); }

StepPtr LpPresolver::removeDuplicateRowsFull(StepPtr chain) {
    return removeDuplicateRowsImpl(std::move(chain), false);
}

StepPtr LpPresolver::removeDuplicateRowsImpl(StepPtr chain, bool withNegated) {
    HashedRows h = hashRows(*this, true);
    const std::vector<int32_t> sorted = h.list;
    const double e = tinyTolerance;
    const bool tighten = options & PresolveOption::Tighten;
    const bool keepGoing = options & PresolveOption::KeepGoing;
    std::vector<DuplicateRowRecord> records;
    std::vector<int32_t> removal;
    std::vector<uint8_t> gone(static_cast<size_t>(numRows), 0);
    auto record = [&](int32_t removed, int32_t kept, int32_t kind) {
        records.push_back({removed, kept, kind});
        removal.push_back(removed);
        gone[size_t(removed)] = 1;
    };

    // Equal rows among hash neighbours.
    std::vector<int32_t>& list = h.list;
    for (size_t m = 1; m < list.size(); ++m) {
        RunStop::count(1 + rowLength[size_t(list[m])]);
        const int32_t p = list[m - 1], q = list[m];
        if (h.hash[m] != h.hash[m - 1] || !sameColumns(*this, p, q)) continue;
        const double* ap = rowValue.data() + rowStart[size_t(p)];
        const double* aq = rowValue.data() + rowStart[size_t(q)];
        bool equal = true;
        for (int32_t k = 0; k < rowLength[size_t(p)] && equal; ++k) equal = std::fabs(ap[k] - aq[k]) <= 1e-14;
        if (!equal) continue;
        const double F = rowLower[size_t(p)], G = rowUpper[size_t(p)];
        const double H = rowLower[size_t(q)], I = rowUpper[size_t(q)];
        bool infeasible = false;
        if (F <= H && G >= I) {
            record(p, q, -1);
        } else if (F <= H && std::fabs(F - H) < 1e-12) {
            record(q, p, -1);
            std::swap(list[m - 1], list[m]);
        } else if (F <= H) {
            if (!keepGoing && G < H - e) infeasible = true;
            else if (tighten) {
                rowUpper[size_t(q)] = G;
                record(p, q, 1);
            }
        } else if (G <= I) {
            record(q, p, -1);
            std::swap(list[m - 1], list[m]);
        } else {
            if (!keepGoing && I < F - e) infeasible = true;
            else if (tighten) {
                rowLower[size_t(q)] = F;
                record(p, q, 0);
            }
        }
        if (infeasible) {
            presolveStatus |= 1;
            break;
        }
    }

    // Negated rows: a walk from both ends of the sorted hashes.
    if (withNegated && !sorted.empty()) {
        int32_t lo = 0, hi = int32_t(sorted.size()) - 1;
        while (true) {
            while (lo < hi && gone[size_t(sorted[size_t(lo)])]) ++lo;
            while (hi > lo && gone[size_t(sorted[size_t(hi)])]) --hi;
            if (lo >= hi) break;
            const double hl = h.hash[size_t(lo)], hh = h.hash[size_t(hi)];
            if (std::fabs(hh + hl) >= 1e-14) {
                if (std::fabs(hh) > std::fabs(hl)) --hi;
                else ++lo;
                continue;
            }
            const int32_t P = sorted[size_t(hi)], O = sorted[size_t(lo)];
            bool negated = sameColumns(*this, P, O);
            const double* aP = rowValue.data() + rowStart[size_t(P)];
            const double* aO = rowValue.data() + rowStart[size_t(O)];
            for (int32_t k = 0; negated && k < rowLength[size_t(P)]; ++k) negated = std::fabs(aP[k] + aO[k]) <= 1e-14;
            if (negated) {
                const double U = rowLower[size_t(P)], V = rowUpper[size_t(P)];
                const double W = -rowUpper[size_t(O)], X = -rowLower[size_t(O)];
                bool infeasible = false;
                if (U >= W && V <= X) {
                    record(O, P, -2);
                } else if (U >= W && std::fabs(W - U) < 1e-12) {
                    record(P, O, -2);
                } else if (U >= W) {
                    if (!keepGoing && U - e > X) infeasible = true;
                    else if (tighten) {
                        rowUpper[size_t(P)] = X;
                        record(O, P, 2);
                    }
                } else if (V >= X) {
                    record(P, O, -2);
                } else {
                    if (!keepGoing && V < W - e) infeasible = true;
                    else if (tighten) {
                        rowLower[size_t(P)] = W;
                        record(O, P, 3);
                    }
                }
                if (infeasible) {
                    presolveStatus |= 1;
                    break;
                }
            }
            ++lo;
            --hi;
        }
    }

    if (!records.empty()) {
        if (withNegated) {
            auto step = std::make_unique<DuplicateRowsStep>();
            step->records = std::move(records);
            step->next = std::move(chain);
            chain = std::move(step);
        } else {
            auto step = std::make_unique<DuplicateRowsFullStep>();
            step->records = std::move(records);
            step->next = std::move(chain);
            chain = std::move(step);
        }
    }
    if (!removal.empty()) chain = removeRows(removal.data(), int32_t(removal.size()), std::move(chain));
    return chain;
}

namespace {
void undoDuplicateRows(LpPresolver& s, const std::vector<DuplicateRowRecord>& records) {
    for (size_t k = records.size(); k-- > 0;) {
        const int32_t r = records[k].removedRow, kept = records[k].keptRow;
        switch (records[k].kind) {
        case 0: moveBoundDual(s, r, kept, 3, 1.0, 3); break;
        case 1: moveBoundDual(s, r, kept, 2, 1.0, 2); break;
        case 2: moveBoundDual(s, r, kept, 2, -1.0, 3); break;
        case 3: moveBoundDual(s, r, kept, 3, -1.0, 2); break;
        default: break;
        }
        const bool negated = records[k].kind == -2 || records[k].kind >= 2;
        s.rowActivity[size_t(r)] = negated ? -s.rowActivity[size_t(kept)] : s.rowActivity[size_t(kept)];
    }
}
}  // namespace

void DuplicateRowsStep::undo(LpPresolver& s) { undoDuplicateRows(s, records); }
void DuplicateRowsFullStep::undo(LpPresolver& s) { undoDuplicateRows(s, records); }

}  // namespace Tarvo
