// Duplicate and negated duplicate columns: columns that act on the rows only through their
// sum (or difference) become one column.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kPatternRow = 0x10;  // row of the loaded reference pattern

bool infinite(double bound) { return std::fabs(bound) >= DBL_MAX; }

}  // namespace

PresolveActionPtr SimplexPresolver::mergeDuplicateColumns(const PresolveSettings& settings, PresolveActionPtr previous,
                                                          uint8_t negatedToo) {
    using Record = PresolveDupColumnAction::DupColumnRecord;
    if (!settings.enableDuplicateColumns) return previous;
    std::vector<int32_t> candidates;
    for (int32_t j : activeCols)
        if (colLength[size_t(j)] > 0 && qLen(j) != 1) candidates.push_back(j);
    if (candidates.size() < 2) return previous;

    // Value hashes over random row weights, candidates sorted by hash; only the columns that
    // changed since the last run are hashed again, and a run where none did finds nothing new.
    // hash[k] stays the hash of candidates[k] (the walks below swap both together), so the
    // walks read the hashes in order instead of by column.
    std::vector<double> hash(candidates.size());
    if (!hashCandidateColumns(candidates.data(), hash.data(), int32_t(candidates.size()))) return previous;
    const auto swapCandidates = [&](size_t a, size_t b) {
        std::swap(candidates[a], candidates[b]);
        std::swap(hash[a], hash[b]);
    };

    std::vector<double> reference(static_cast<size_t>(numRows), 0.0);
    int32_t loaded = -1;
    const auto unload = [&]() {
        if (loaded < 0) return;
        const int32_t begin = colStart[size_t(loaded)], end = begin + colLength[size_t(loaded)];
        for (int32_t p = begin; p < end; ++p) rowStatus[size_t(colRowIndex[size_t(p)])] &= uint8_t(~kPatternRow);
        loaded = -1;
    };
    const auto load = [&](int32_t j) {
        if (loaded == j) return;
        unload();
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end; ++p) {
            rowStatus[size_t(colRowIndex[size_t(p)])] |= kPatternRow;
            reference[size_t(colRowIndex[size_t(p)])] = colValue[size_t(p)];
        }
        loaded = j;
    };
    // Whether column q's entries equal sign x the loaded pattern.
    const auto matches = [&](int32_t q, double sign) {
        const int32_t begin = colStart[size_t(q)], end = begin + colLength[size_t(q)];
        for (int32_t p = begin; p < end; ++p) {
            const size_t i = size_t(colRowIndex[size_t(p)]);
            const double v = colValue[size_t(p)];
            if (!(rowStatus[i] & kPatternRow) || std::fabs(sign * reference[i] - v) > 1e-13 * std::fabs(v) + 1e-11)
                return false;
        }
        return true;
    };

    std::vector<Record> records;
    std::vector<int32_t> fixLower, fixUpper;
    int32_t* counts = rowIntWork.data();
    int32_t* touched = counts + numRows;
    int32_t numTouched = 0;
    // Column q leaves: its rows lose one entry each.
    const auto removeColumn = [&](int32_t q) {
        cost[size_t(q)] = 0.0;
        const int32_t begin = colStart[size_t(q)], end = begin + colLength[size_t(q)];
        for (int32_t p = begin; p < end; ++p) countForDrop(rowStatus.data(), colRowIndex[size_t(p)], touched, numTouched, counts);
        colStatus[size_t(q)] |= PresolveMark::Removed;
        colLength[size_t(q)] = 0;
        unlinkVector(colLink.data(), q);
    };
    // Identical columns.
    const size_t n = candidates.size();
    for (size_t g = 1; g < n; ++g) {
        const double hp = hash[g - 1];
        if (!(std::fabs(hash[g] - hp) < 1e-13 * std::fabs(hp) + 1e-13)) {
            RunStop::count(1);
            unload();
            continue;
        }
        const int32_t p = candidates[g - 1], q = candidates[g];
        RunStop::count(1 + colLength[size_t(q)]);
        if (colLength[size_t(p)] != colLength[size_t(q)]) {
            unload();
            continue;
        }
        load(p);
        if (!matches(q, 1.0)) {
            unload();
            continue;
        }
        if (quadraticColumnsDiffer(q, p, false) || conesForbidMerge(q, p, false)) continue;
        const double cp = cost[size_t(p)], cq = cost[size_t(q)];
        const double lp = colLower[size_t(p)], up = colUpper[size_t(p)], lq = colLower[size_t(q)], uq = colUpper[size_t(q)];
        if (std::fabs(cp - cq) < 1e-12 * std::fabs(cp) + 1e-12) {
            records.push_back({lq, uq, lp, up, q, p, 0, 0});
            // A merged bound is infinite only beyond what problem data holds finite: one of
            // 2e20 taken as infinite would let the merged value go where no split of it fits.
            const bool lowerOk =
                hasFiniteLower[size_t(p)] && hasFiniteLower[size_t(q)] && lp + lq >= -kProblemInfinity;
            const bool upperOk =
                hasFiniteUpper[size_t(p)] && hasFiniteUpper[size_t(q)] && up + uq <= kProblemInfinity;
            colLower[size_t(p)] = lowerOk ? lp + lq : -DBL_MAX;
            colUpper[size_t(p)] = upperOk ? up + uq : DBL_MAX;
            hasFiniteLower[size_t(p)] = lowerOk;
            hasFiniteUpper[size_t(p)] = upperOk;
            // The kept column p takes q's place, so the next one is compared with it.
            swapCandidates(g - 1, g);
            removeColumn(q);
            dropQuadraticColumn(q);
            records.back().coneMerged = mergeConeMembers(q, p) ? 1 : 0;
            if (records.back().coneMerged) unload();  // p's entries were rescaled
            continue;
        }
        // Different costs: weight moves to the cheaper column while the bounds allow.
        if (cp > cq && infinite(uq) && infinite(lp)) throw PresolveDualInfeasibleException();
        if (cp < cq && infinite(lq) && infinite(up)) throw PresolveDualInfeasibleException();
        if (cp < cq && infinite(lq)) {
            fixUpper.push_back(p);
        } else if (cp > cq && infinite(uq)) {
            fixLower.push_back(p);
        } else if (cp < cq && infinite(up)) {
            fixLower.push_back(q);
            swapCandidates(g - 1, g);
        } else if (cp > cq && infinite(lp)) {
            fixUpper.push_back(q);
            swapCandidates(g - 1, g);
        }
    }
    unload();
    std::vector<uint8_t> onFixList(static_cast<size_t>(numCols), 0);
    for (int32_t j : fixLower) onFixList[size_t(j)] = 1;
    for (int32_t j : fixUpper) onFixList[size_t(j)] = 1;
    const auto skipped = [&](int32_t j) {
        return (colStatus[size_t(j)] & PresolveMark::Removed) || onFixList[size_t(j)];
    };

    // Exactly negated columns: hashes of opposite sign meet from both ends of the order.
    if (negatedToo) {
        size_t f = 0, b = n - 1;
        while (true) {
            while (f < n && skipped(candidates[f])) ++f;
            while (b > 0 && skipped(candidates[b])) --b;
            if (f >= b || f >= n) break;
            const int32_t F = candidates[f], B = candidates[b];
            const double hf = hash[f], hb = hash[b];
            if (!(std::fabs(hb + hf) < 1e-13 * std::fabs(hf) + 1e-13) ||
                !(std::fabs(cost[size_t(B)] + cost[size_t(F)]) < 1e-12 * std::fabs(cost[size_t(B)]) + 1e-12)) {
                if (std::fabs(hb) > std::fabs(hf)) --b;
                else ++f;
                continue;
            }
            if (colLength[size_t(F)] == colLength[size_t(B)]) {
                load(F);
                if (matches(B, -1.0) && !quadraticColumnsDiffer(F, B, true) && !conesForbidMerge(F, B, true)) {
                    const double lf = colLower[size_t(F)], uf = colUpper[size_t(F)];
                    const double lb = colLower[size_t(B)], ub = colUpper[size_t(B)];
                    records.push_back({-uf, -lf, lb, ub, F, B, 1, 0});
                    const bool lowerOk =
                        hasFiniteUpper[size_t(F)] && hasFiniteLower[size_t(B)] && lb - uf >= -kProblemInfinity;
                    const bool upperOk =
                        hasFiniteLower[size_t(F)] && hasFiniteUpper[size_t(B)] && ub - lf <= kProblemInfinity;
                    colLower[size_t(B)] = lowerOk ? lb - uf : -DBL_MAX;
                    colUpper[size_t(B)] = upperOk ? ub - lf : DBL_MAX;
                    hasFiniteLower[size_t(B)] = lowerOk;
                    hasFiniteUpper[size_t(B)] = upperOk;
                    unload();
                    removeColumn(F);
                    dropQuadraticColumn(F);
                    records.back().coneMerged = mergeConeMembers(F, B) ? 1 : 0;
                }
                unload();
            }
            ++f;
            --b;
        }
    }

    PresolveActionPtr head = std::move(previous);
    if (numTouched > 0) {
        for (int32_t k = 0; k < numTouched; ++k) {
            const int32_t i = touched[k];
            removeMarkedEntries(i, colStatus.data(), rowStart.data(), rowLength.data(), rowColIndex.data(),
                                rowValue.data(), counts[i]);
            if (rowLength[size_t(i)] == 0) unlinkVector(rowLink.data(), i);
            rowStatus[size_t(i)] &= uint8_t(~(PresolveMark::CacheBits | PresolveMark::Removed));
        }
    }
    if (!records.empty()) head = std::make_shared<PresolveDupColumnAction>(std::move(head), std::move(records));
    if (!fixLower.empty())
        head = fixColumnsAtBound(settings, fixLower.data(), int32_t(fixLower.size()), 1, std::move(head),
                                 rowIntWork.data());
    if (!fixUpper.empty())
        head = fixColumnsAtBound(settings, fixUpper.data(), int32_t(fixUpper.size()), 0, std::move(head),
                                 rowIntWork.data());
    return head;
}

bool SimplexPresolver::quadraticColumnsDiffer(int32_t r, int32_t k, bool negated) {
    if (!hasQuadratic()) return false;
    if (qLen(r) != qLen(k)) return true;
    if (qLen(r) == 0) return false;
    const double s = negated ? -1.0 : 1.0;
    std::vector<double> mark(static_cast<size_t>(numCols), 0.0);  // Q rows are columns
    std::vector<uint8_t> marked(static_cast<size_t>(numCols), 0);
    const int32_t rBegin = qStart[size_t(r)], rEnd = rBegin + qLength[size_t(r)];
    for (int32_t p = rBegin; p < rEnd; ++p) {
        marked[size_t(qRowIndex[size_t(p)])] = 1;
        mark[size_t(qRowIndex[size_t(p)])] = qValue[size_t(p)];
    }
    const int32_t kBegin = qStart[size_t(k)], kEnd = kBegin + qLength[size_t(k)];
    for (int32_t p = kBegin; p < kEnd; ++p) {
        const size_t i = size_t(qRowIndex[size_t(p)]);
        const double q = qValue[size_t(p)];
        if (!marked[i] || std::fabs(s * mark[i] - q) > 1e-13 * std::fabs(q) + 1e-11) return true;
    }
    return false;
}

bool SimplexPresolver::conesForbidMerge(int32_t r, int32_t k, bool negated) const {
    if (!hasCones()) return false;
    const ColumnCone &cr = colCone[size_t(r)], &ck = colCone[size_t(k)];
    // Entries of semidefinite blocks belong to no member list: they stay apart.
    if (cr.kind == ConeKind::SymMatEntry || ck.kind == ConeKind::SymMatEntry) return true;
    const int32_t ir = cr.kind == ConeKind::None ? -1 : cr.coneIndex;
    const int32_t ik = ck.kind == ConeKind::None ? -1 : ck.coneIndex;
    if (ir != ik) return true;
    if (ir == -1) return false;
    const auto near = [](double a, double b) { return std::fabs(a) <= 1e-13 * std::fabs(b) + 1e-11; };
    const size_t R = size_t(r), K = size_t(k);
    bool same;
    if (!negated)
        same = hasFiniteLower[R] == hasFiniteLower[K] && hasFiniteUpper[R] == hasFiniteUpper[K] &&
               near(colLower[K] - colLower[R], colLower[K]) && near(colUpper[K] - colUpper[R], colUpper[K]) &&
               near(cost[K] - cost[R], cost[K]);
    else
        same = hasFiniteLower[R] == hasFiniteUpper[K] && hasFiniteUpper[R] == hasFiniteLower[K] &&
               near(colUpper[R] + colLower[K], colLower[K]) && near(colLower[R] + colUpper[K], colUpper[K]) &&
               near(cost[R] + cost[K], cost[K]);
    if (!same) return true;
    return cr.isLeading() || ck.isLeading();
}

void SimplexPresolver::dropQuadraticColumn(int32_t r) {
    if (!hasQuadratic() || qLen(r) == 0) return;
    qLength[size_t(r)] = 0;
    for (int32_t j = 0; j < numCols; ++j)
        if (qLength[size_t(j)] > 0) removeQEntry(j, r);
}

bool SimplexPresolver::mergeConeMembers(int32_t r, int32_t k) {
    if (!hasCones() || colCone[size_t(r)].kind == ConeKind::None) return false;
    const double c = std::sqrt(2.0);
    const size_t K = size_t(k);
    colStatus[K] &= uint8_t(~PresolveMark::HashValid);  // its entries are rescaled
    if (hasFiniteLower[K]) colLower[K] /= c;
    if (hasFiniteUpper[K]) colUpper[K] /= c;
    cost[K] *= c;
    const int32_t begin = colStart[K], end = begin + colLength[K];
    for (int32_t p = begin; p < end; ++p) {
        colValue[size_t(p)] *= c;
        const int32_t i = colRowIndex[size_t(p)];
        const int32_t rowBegin = rowStart[size_t(i)], rowEnd = rowBegin + rowLength[size_t(i)];
        for (int32_t q = rowBegin; q < rowEnd; ++q)
            if (rowColIndex[size_t(q)] == k) rowValue[size_t(q)] *= c;
    }
    // r's place in its cone's member list goes to the last member.
    for (int32_t cone = 0; cone < numCones; ++cone) {
        const int32_t base = coneStart[size_t(cone)];
        int32_t& size = coneSize[size_t(cone)];
        for (int32_t i = 1; i < size; ++i) {
            if (coneMember[size_t(base + i)] != r) continue;
            coneMember[size_t(base + i)] = coneMember[size_t(base + size - 1)];
            --size;
            cone = numCones;
            break;
        }
    }
    colCone[size_t(r)] = ColumnCone{};
    return true;
}

void PresolveDupColumnAction::undo(PresolveProblem& w) {
    uint8_t* basis = w.colBasis();
    const double t = w.primalTol;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const DupColumnRecord& rec = *it;
        const size_t k = size_t(rec.keptColumn), r = size_t(rec.removedColumn);
        const double s = rec.negated ? -1.0 : 1.0;
        const double b = rec.removedLower, c = rec.removedUpper, kl = rec.keptLower, ku = rec.keptUpper;
        w.colLower[k] = kl;
        w.colUpper[k] = ku;
        w.colLower[r] = rec.negated ? -c : b;
        w.colUpper[r] = rec.negated ? -b : c;
        if (rec.coneMerged) {
            // Both members take the value the scaled member stood for.
            w.colPrimal[k] /= std::sqrt(2.0);
            w.colPrimal[r] = s * w.colPrimal[k];
            w.reducedCost[k] /= std::sqrt(2.0);
            w.reducedCost[r] = s * w.reducedCost[k];
            continue;
        }
        w.cost[r] = s * w.cost[k];
        const double g = w.colPrimal[k];
        const uint8_t atLowerOfR = rec.negated ? 2 : 3, atUpperOfR = rec.negated ? 3 : 2;
        const auto setStatus = [&](size_t j, uint8_t status) {
            if (basis) setBasisBits(basis[j], status);
        };
        const auto keptStatusForR = [&]() -> uint8_t {
            const uint8_t st = basis ? basisBits(basis[k]) : 0;
            if (!rec.negated) return st;
            return st == 3 ? 2 : st == 2 ? 3 : st;
        };
        const auto removedAt = [&](double bound, uint8_t status) {
            w.colPrimal[r] = s * bound;
            w.colPrimal[k] = g - bound;
            setStatus(r, status);
        };
        const auto inKept = [&](double v) { return v >= kl - t && v <= ku + t; };
        const auto inRemoved = [&](double v) { return v >= b - t && v <= c + t; };
        if (b > -DBL_MAX && inKept(g - b)) {
            removedAt(b, atLowerOfR);
        } else if (c < DBL_MAX && inKept(g - c)) {
            removedAt(c, atUpperOfR);
        } else if (kl > -DBL_MAX && inRemoved(g - kl)) {
            w.colPrimal[k] = kl;
            w.colPrimal[r] = s * (g - kl);
            setStatus(r, keptStatusForR());
            setStatus(k, 3);
        } else if (ku < DBL_MAX && inRemoved(g - ku)) {
            w.colPrimal[k] = ku;
            w.colPrimal[r] = s * (g - ku);
            setStatus(r, keptStatusForR());
            setStatus(k, 2);
        } else if (b <= -DBL_MAX && c >= DBL_MAX) {
            w.colPrimal[r] = 0.0;
            w.colPrimal[k] = g;
            setStatus(r, 0);
        } else {
            const auto distance = [&](double bound, bool present) {
                if (!present) return DBL_MAX;
                return std::min(std::fabs(ku - (g - bound)), std::fabs((g - bound) - kl));
            };
            if (distance(b, b > -DBL_MAX) < distance(c, c < DBL_MAX)) removedAt(b, atLowerOfR);
            else removedAt(c, atUpperOfR);
        }
        // A column left free at 0 by the merged one's status that now carries a value lies
        // between its bounds: nonbasic free it would be read back at 0.
        for (size_t j : {k, r})
            if (basis && basisBits(basis[j]) == BasisStatus::Free && std::fabs(w.colPrimal[j]) > t)
                setStatus(j, BasisStatus::Superbasic);
        w.reducedCost[r] = s * w.reducedCost[k];
    }
}

}  // namespace Tarvo
