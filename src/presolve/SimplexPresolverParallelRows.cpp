// Rows whose coefficients are proportional: one row keeps the intersection of both pairs of
// sides and the other is removed.
#include <cmath>
#include <limits>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

// Whether the pass compares the row of hash `next` with the row before it, of hash `previous`.
bool sameHash(double previous, double next) { return std::fabs(next - previous) < 1e-13 * std::fabs(previous) + 1e-13; }

// Longest run of rows of like hashes whose pairs are checked one by one; a longer run with
// equal hashes is ordered by comparisons.
constexpr std::ptrdiff_t kLongestCheckedRun = 32;

// Whether rows a and b have the same columns; the marks of the pass are clear before and after.
bool sameColumns(SimplexPresolver& s, int32_t a, int32_t b) {
    const int32_t beginA = s.rowStart[size_t(a)], endA = beginA + s.rowLength[size_t(a)];
    for (int32_t q = beginA; q < endA; ++q) s.colStatus[size_t(s.rowColIndex[size_t(q)])] |= PresolveMark::Removed;
    bool same = s.rowLength[size_t(a)] == s.rowLength[size_t(b)];
    const int32_t beginB = s.rowStart[size_t(b)];
    for (int32_t q = beginB; same && q < beginB + s.rowLength[size_t(b)]; ++q)
        same = s.colStatus[size_t(s.rowColIndex[size_t(q)])] & PresolveMark::Removed;
    for (int32_t q = beginA; q < endA; ++q)
        s.colStatus[size_t(s.rowColIndex[size_t(q)])] &= uint8_t(~PresolveMark::Removed);
    return same;
}

// Whether the order of rows with equal hashes cannot change what the pass does: the pass
// compares neighbours of like hashes only, and two rows can be parallel only when they have
// the same columns, more than one. Within every run of like hashes that holds equal hashes no
// two such rows: the pass then finds nothing in that run whatever the order of its members,
// and every other row has the same place in any order.
bool tiesCannotPair(SimplexPresolver& s, const ValueSortWork::Record* sorted, std::ptrdiff_t n) {
    const auto row = [&](std::ptrdiff_t p) { return int32_t(sorted[p].index); };
    const auto value = [&](std::ptrdiff_t p) { return valueOfOrderedKey(sorted[p].key); };
    for (std::ptrdiff_t begin = 0, end = 1; begin < n; begin = end++) {
        bool tied = false;
        for (; end < n && sameHash(value(end - 1), value(end)); ++end) tied = tied || value(end - 1) == value(end);
        if (!tied) continue;
        if (end - begin > kLongestCheckedRun) return false;
        for (std::ptrdiff_t a = begin; a < end; ++a)
            for (std::ptrdiff_t b = a + 1; b < end; ++b)
                if (s.rowLength[size_t(row(a))] > 1 && sameColumns(s, row(a), row(b))) return false;
    }
    return true;
}

}  // namespace

PresolveActionPtr SimplexPresolver::removeParallelRows(const PresolveSettings&, PresolveActionPtr previous) {
    using Record = PresolveDupRowFullAction::DupRowFullRecord;
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < numRows; ++i)
        if (rowLength[size_t(i)] > 0) rows.push_back(i);
    const int32_t n = int32_t(rows.size());
    if (n == 0) return previous;
    std::vector<double> hash(static_cast<size_t>(n));
    computeRowDotProducts(rowLength.data(), rowStart.data(), rowColIndex.data(), nullptr, randomWeight.data(),
                          rows.data(), hash.data(), n);
    sortValuesWithIndices(hash.data(), hash.data() + n, rows.data(), sortWork,
                          [&](const ValueSortWork::Record* sorted, std::ptrdiff_t count) {
                              return tiesCannotPair(*this, sorted, count);
                          });

    // The reference row's pattern: its columns carry the mark, its values sit in `reference`.
    double* reference = colScratch.data();
    int32_t* loadedColumns = colIntWork.data();
    int32_t numLoaded = 0;
    bool loaded = false;
    auto unload = [&]() {
        for (int32_t k = 0; k < numLoaded; ++k) colStatus[size_t(loadedColumns[k])] &= uint8_t(~PresolveMark::Removed);
        numLoaded = 0;
        loaded = false;
    };

    const double inf = std::numeric_limits<double>::infinity();
    auto lowerOf = [&](int32_t i) { return rowHasFiniteLower(i) ? rowLower[size_t(i)] : -inf; };
    auto upperOf = [&](int32_t i) { return rowHasFiniteUpper(i) ? rowUpper[size_t(i)] : inf; };

    std::vector<Record> records;
    std::vector<int32_t> removal;
    // The rows come in hash order, that is in no order in memory: a row's length is read
    // only once its hash matches the one before.
    for (int32_t p = 1; p < n; ++p) {
        RunStop::count(1);
        const int32_t h = rows[size_t(p) - 1], f = rows[size_t(p)];
        bool keepPattern = false;
        const bool likeHash = sameHash(hash[size_t(p) - 1], hash[size_t(p)]);
        const int32_t length = likeHash ? rowLength[size_t(f)] : 0;
        if (likeHash && length > 1 && length == rowLength[size_t(h)]) {
            RunStop::count(length);
            if (!loaded) {
                const int32_t begin = rowStart[size_t(h)];
                for (int32_t q = begin; q < begin + rowLength[size_t(h)]; ++q) {
                    const int32_t j = rowColIndex[size_t(q)];
                    colStatus[size_t(j)] |= PresolveMark::Removed;
                    loadedColumns[numLoaded++] = j;
                    reference[j] = rowValue[size_t(q)];
                }
                loaded = true;
            }
            const int32_t begin = rowStart[size_t(f)];
            const int32_t first = rowColIndex[size_t(begin)];
            const double u = (colStatus[size_t(first)] & PresolveMark::Removed) ? reference[first] / rowValue[size_t(begin)]
                                                                                 : 0.0;
            bool parallel = u != 0.0;
            for (int32_t q = begin; parallel && q < begin + length; ++q) {
                const int32_t j = rowColIndex[size_t(q)];
                parallel = (colStatus[size_t(j)] & PresolveMark::Removed) &&
                           std::fabs(u - reference[j] / rowValue[size_t(q)]) <= 1e-11;
            }
            if (parallel) {
                // h = u f. In h's scale: h's sides [D, E], f's sides [M, G']; in f's scale
                // h's sides are [L, K].
                const double D = lowerOf(h), E = upperOf(h), F = lowerOf(f), G = upperOf(f);
                const double M = u > 0.0 ? u * F : u * G, Gs = u > 0.0 ? u * G : u * F;
                const double L = u > 0.0 ? D / u : E / u, K = u > 0.0 ? E / u : D / u;
                const double N = (std::fabs(u) + 1.0) * boundTol;
                enum { None, RemoveH, RemoveF } outcome = None;
                int32_t kind = -1;
                // f takes h's upper side (E) or lower side (D) in its own scale.
                auto takeSide = [&](bool hUpper) {
                    const bool fUpper = hUpper == (u > 0.0);
                    if (fUpper) {
                        rowUpper[size_t(f)] = K;
                        setRowFiniteUpper(f, true);
                        kind = 1;
                    } else {
                        rowLower[size_t(f)] = L;
                        setRowFiniteLower(f, true);
                        kind = 0;
                    }
                };
                if (M >= D && E >= Gs) {
                    outcome = RemoveH;
                } else if (M >= D && M - D < 1e-11) {
                    outcome = RemoveF;
                } else if (M >= D) {
                    if (E < M - N) throw PresolvePrimalInfeasibleException();
                    if (E > M - 1e-11) outcome = RemoveH, takeSide(true);
                } else if (E <= Gs) {
                    outcome = RemoveF;
                } else {
                    if (Gs < D - N) throw PresolvePrimalInfeasibleException();
                    if (Gs > D - 1e-11) outcome = RemoveH, takeSide(false);
                }
                if (outcome == RemoveH) {
                    removal.push_back(h);
                    records.push_back({h, f, kind, u});
                } else if (outcome == RemoveF) {
                    removal.push_back(f);
                    records.push_back({f, h, -1, 1.0 / u});
                    // h stays the reference for the next position.
                    std::swap(rows[size_t(p) - 1], rows[size_t(p)]);
                    std::swap(hash[size_t(p) - 1], hash[size_t(p)]);
                    keepPattern = p < n - 1;
                }
            }
        }
        if (!keepPattern && loaded) unload();
    }
    if (loaded) unload();

    PresolveActionPtr head = std::move(previous);
    if (!records.empty()) head = std::make_shared<PresolveDupRowFullAction>(std::move(head), std::move(records));
    if (!removal.empty()) head = removeRows(removal.data(), int32_t(removal.size()), std::move(head), colIntWork.data());
    return head;
}

void PresolveDupRowFullAction::undo(PresolveProblem& w) {
    uint8_t* rowBasis = w.rowBasis();
    const double tau = w.dualTol;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t r = size_t(record->removedRow), k = size_t(record->keptRow);
        const double ratio = record->ratio;
        if (record->kind == 0 || record->kind == 1) {
            // The kept row's side that came from the removed row: at lower (3) for kind 0,
            // at upper (2) for kind 1.
            const uint8_t side = record->kind == 0 ? 3 : 2;
            if (rowBasis) {
                if (basisBits(rowBasis[k]) == side) {
                    w.rowDual[r] = w.rowDual[k] / ratio;
                    w.rowDual[k] = 0.0;
                    setBasisBits(rowBasis[k], 1);
                    setBasisBits(rowBasis[r], ratio > 0.0 ? side : uint8_t(5 - side));
                } else {
                    w.rowDual[r] = 0.0;
                    setBasisBits(rowBasis[r], 1);
                }
            } else {
                w.rowDual[r] = 0.0;
                const bool active = record->kind == 0 ? w.rowDual[k] >= tau : w.rowDual[k] <= -tau;
                if (active) {
                    w.rowDual[r] = w.rowDual[k] / ratio;
                    w.rowDual[k] = 0.0;
                }
            }
        }
        w.rowActivity[r] = w.rowActivity[k] * ratio;
    }
}

}  // namespace Tarvo
