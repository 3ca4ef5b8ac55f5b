// Rows whose coefficients are proportional: one row keeps the intersection of both pairs of
// sides and the other is removed.
#include <cmath>
#include <limits>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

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
    sortValuesWithIndices(hash.data(), hash.data() + n, rows.data(), sortWork);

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
        const bool sameHash =
            std::fabs(hash[size_t(p)] - hash[size_t(p) - 1]) < 1e-13 * std::fabs(hash[size_t(p) - 1]) + 1e-13;
        const int32_t length = sameHash ? rowLength[size_t(f)] : 0;
        if (sameHash && length > 1 && length == rowLength[size_t(h)]) {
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
